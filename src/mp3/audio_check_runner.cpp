#include "mp3/audio_check_runner.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "errors.h"
#include "util/crc16.h"

namespace ratescope::mp3 {

namespace {

// Files from this size on are checked on threads of their own: below it,
// starting them costs more than they save, and a run over many files keeps
// every processor busy with files anyway.
constexpr std::int64_t apart_from_bytes = std::int64_t{16} << 20;
// A large stream's audio CRC is computed in this many parts at once, and
// the parts' values combined: one thread alone reads and folds the bytes
// about as fast as the scan walks them.
constexpr std::size_t music_parts = 2;
// The bytes each read of the audio takes.
constexpr std::size_t music_read_bytes = std::size_t{128} << 10;

checksum_run run_of(const tagged_stream& stream) {
  return checksum_run(stream.position + stream.frame_length,
                      stream.position + static_cast<std::int64_t>(stream.tag.music_length));
}

}  // namespace

audio_check_runner::audio_check_runner(tallow::file::read_buffer& source) : source_(source) {
  apart_ = source.seekable() && source.file_size() >= apart_from_bytes;
  // Checked here, a batch needs only a few frames: a small file, as most
  // are, pays for no more memory than that.
  batch_.resize(apart_ ? batch_frames : batch_frames_here);
  if (!apart_) return;
  try {
    frame_thread_ = std::thread([this] { check_frames_apart(); });
  } catch (const std::system_error&) {
    apart_ = false;  // no thread to be had: the checks run here instead
  }
}

audio_check_runner::~audio_check_runner() {
  stop_threads();
  source_.on_pipe_bytes(nullptr);
  source_.on_seekable_bytes(nullptr);
}

void audio_check_runner::stop_threads() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    no_more_batches_ = true;
  }
  queue_changed_.notify_all();
  if (frame_thread_.joinable()) frame_thread_.join();
  for (std::thread& t : music_threads_)
    if (t.joinable()) t.join();
  music_threads_.clear();
}

void audio_check_runner::start_stream(const tagged_stream& stream) {
  const checksum_run whole = run_of(stream);
  if (!checks_audio(stream.tag)) return;
  // Folded from the scan's reads as they go, but for a large file: read
  // again on threads of its own, which costs the scan nothing.
  if (!apart_ || whole.to - whole.from < apart_from_bytes) {
    add_stream(stream);
    return;
  }
  // The parts and their buffers are made here, so that a thread allocates
  // nothing and cannot fail but in its reads.
  const std::int64_t part_bytes = (whole.to - whole.from) / static_cast<std::int64_t>(music_parts);
  for (std::size_t i = 0; i < music_parts; ++i) {
    const std::int64_t from = whole.from + static_cast<std::int64_t>(i) * part_bytes;
    const std::int64_t to = i + 1 == music_parts ? whole.to : from + part_bytes;
    music_parts_.push_back({checksum_run(from, to)});
    music_buffers_.emplace_back(music_read_bytes);
  }
  first_stream_position_ = stream.position;
  try {
    for (std::size_t i = 0; i < music_parts; ++i)
      music_threads_.emplace_back([this, i] {
        fold_by_reads(source_, music_parts_[i].run, music_buffers_[i], stop_, music_parts_[i].failed);
      });
  } catch (const std::system_error&) {
    // Those started go on; finish reads the parts of those that did not.
  }
}

void audio_check_runner::add_stream(const tagged_stream& stream) {
  if (!checks_audio(stream.tag)) return;
  // What the buffer holds from the run's start on has not been told of
  // yet: a file's goes when the buffer drops it; a pipe's, told as it came
  // in, is folded here.
  checksum_run run = run_of(stream);
  if (!source_.seekable()) {
    const auto [held, size] = source_.held_from(run.from);
    run.fold(run.from, reinterpret_cast<const unsigned char*>(held), size);
  }
  folded_runs_.push_back({stream.position, run});
  const auto fold = [this](std::streamoff offset, const char* data, std::size_t count) {
    fold_into_runs(offset, data, count);
  };
  if (source_.seekable()) source_.on_seekable_bytes(fold);
  else source_.on_pipe_bytes(fold);
}

void audio_check_runner::fold_into_runs(std::streamoff offset, const char* data, std::size_t count) {
  for (folded_run& r : folded_runs_) r.run.fold(offset, reinterpret_cast<const unsigned char*>(data), count);
}

void audio_check_runner::fold_by_reads(tallow::file::read_buffer& source, checksum_run& run, std::vector<char>& into,
                                       const std::atomic<bool>& stop, bool& failed) {
  while (!run.complete() && !stop.load(std::memory_order_relaxed)) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(run.to - run.folded_to, into.size()));
    const ssize_t got = source.read_at(run.folded_to, into.data(), wanted);
    if (got < 0) failed = true;
    if (got <= 0) return;
    run.fold(run.folded_to, reinterpret_cast<const unsigned char*>(into.data()), static_cast<std::size_t>(got));
  }
}

// Folds what of a run no read of the scan brought in (a jump over bytes,
// or what a tag claims past the file's end), reading a file for it; true
// when the run is whole.
bool audio_check_runner::fold_the_rest(checksum_run& run) {
  if (source_.seekable()) {
    std::vector<char> into(music_read_bytes);
    bool failed = false;
    const std::atomic<bool> go_on{false};
    fold_by_reads(source_, run, into, go_on, failed);
    if (failed) throw e_read_failure();
  }
  return run.complete();
}

void audio_check_runner::hand_off() {
  if (!apart_) {
    check_here(source_.seekable() ? std::numeric_limits<std::int64_t>::max() : source_.settled_end());
    // Heads a pipe may still drop stay; the batch grows to hold them.
    if (filled_ == batch_.size()) batch_.resize(2 * batch_.size());
    return;
  }
  std::vector<frame_head> next;
  {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    queue_changed_.wait(lock, [this] { return full_batches_.size() < queued_batches; });
    full_batches_.push_back(std::move(batch_));
    if (!spare_batches_.empty()) {
      next = std::move(spare_batches_.back());
      spare_batches_.pop_back();
    }
  }
  queue_changed_.notify_all();
  next.resize(batch_frames);
  batch_ = std::move(next);
  filled_ = 0;
}

void audio_check_runner::check_here(std::int64_t before) {
  std::size_t taken = 0;
  while (taken < filled_ && batch_[taken].position < before) checker_.take(batch_[taken++]);
  std::move(batch_.begin() + static_cast<std::ptrdiff_t>(taken), batch_.begin() + static_cast<std::ptrdiff_t>(filled_),
            batch_.begin());
  filled_ -= taken;
}

void audio_check_runner::check_frames_apart() {
  for (;;) {
    std::vector<frame_head> batch;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      queue_changed_.wait(lock, [this] { return !full_batches_.empty() || no_more_batches_; });
      if (stop_.load(std::memory_order_relaxed) || full_batches_.empty()) return;
      batch = std::move(full_batches_.front());
      full_batches_.pop_front();
    }
    queue_changed_.notify_all();
    for (const frame_head& head : batch) checker_.take(head);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    spare_batches_.push_back(std::move(batch));
  }
}

audio_check_results audio_check_runner::finish(std::int64_t audio_end, const std::vector<tagged_stream>& streams) {
  // The heads of frames the scan dropped, past the end of the audio, are
  // the last ones kept.
  if (apart_) {
    std::size_t kept = 0;
    while (kept < filled_ && batch_[kept].position < audio_end) ++kept;
    batch_.resize(kept);
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      full_batches_.push_back(std::move(batch_));
      no_more_batches_ = true;
    }
    queue_changed_.notify_all();
    frame_thread_.join();
    batch_.clear();
    filled_ = 0;
  } else {
    check_here(audio_end);
    filled_ = 0;
  }
  checker_.finish(audio_end);

  // What the buffer of a file holds now has not been told of yet.
  if (source_.seekable() && !folded_runs_.empty()) {
    const tallow::file::read_buffer::held_bytes held = source_.held();
    fold_into_runs(held.offset, held.data, held.size);
  }

  audio_check_results results;
  results.frame_crc = checker_.frame_crc;
  results.side_information = checker_.side_information;
  for (const tagged_stream& stream : streams) {
    audio_checksum sum;
    sum.position = stream.position;
    sum.checked = checks_audio(stream.tag);
    sum.expected_length = stream.tag.music_length;
    sum.found_length = static_cast<std::uint64_t>(std::max<std::int64_t>(stream.end - stream.position, 0));
    sum.expected_crc = stream.tag.music_crc;
    const bool compare = sum.checked && sum.found_length == sum.expected_length;
    if (stream.position == first_stream_position_) {
      // Threads read the audio from the start: told to stop when it is no
      // use, waited for when it is.
      if (!compare) stop_ = true;
      for (std::thread& t : music_threads_) t.join();
      music_threads_.clear();
      if (compare) {
        std::uint16_t crc = 0;
        bool whole = true;
        for (std::size_t i = 0; i < music_parts_.size(); ++i) {
          music_part& part = music_parts_[i];
          // Where a thread could not be started, or ended early.
          if (!part.failed) fold_by_reads(source_, part.run, music_buffers_[i], stop_, part.failed);
          if (part.failed) throw e_read_failure();
          whole = whole && part.run.complete();
          crc = crc16_arc_combine(crc, part.run.crc, static_cast<std::uint64_t>(part.run.to - part.run.from));
        }
        if (whole) sum.found_crc = crc;
      }
    } else if (compare) {
      for (folded_run& r : folded_runs_)
        if (r.position == stream.position && fold_the_rest(r.run)) sum.found_crc = r.run.crc;
    }
    results.checksums.push_back(sum);
  }
  source_.on_pipe_bytes(nullptr);
  source_.on_seekable_bytes(nullptr);
  return results;
}

}  // namespace ratescope::mp3
