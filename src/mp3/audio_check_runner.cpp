#include "mp3/audio_check_runner.h"

#include <algorithm>
#include <cstring>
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
// The runs of frames waiting for a thread: the walk waits while this many
// are. A thread that has caught up with the walk sleeps until several are:
// each wake-up costs the walk a call to the system, which costs more than
// the runs' frames.
constexpr std::size_t queued_runs = 16;
constexpr std::size_t wake_at_runs = 8;
// The bytes each read of the file takes, beside the scan and at the end.
constexpr std::size_t window_bytes = std::size_t{128} << 10;
// A window of the threads reads as many more, for the heads of the frames
// that begin at its end.
constexpr std::size_t window_size = window_bytes + frame_head_bytes;

checksum_run run_of(const tagged_stream& stream) {
  return checksum_run(stream.position + stream.frame_length,
                      stream.position + static_cast<std::int64_t>(stream.tag.music_length));
}

// Two threads check the frames and fold the audio as fast as the scan
// walks them; a machine of two processors or fewer has room for one.
std::size_t checking_threads() { return std::thread::hardware_concurrency() > 2 ? 2 : 1; }

// Takes the lock of the queue, trying for a moment before sleeping on it:
// it is held for a few moves at a time, and a thread that sleeps on it
// costs both it and the one that wakes it a call to the system.
std::unique_lock<std::mutex> lock_soon(std::mutex& m) {
  for (int tries = 0; tries < 100; ++tries) {
    if (m.try_lock()) return std::unique_lock<std::mutex>(m, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock<std::mutex>(m);
}

}  // namespace

audio_check_runner::audio_check_runner(tallow::file::read_buffer& source)
    : source_(source), data_end_(source.data_end()) {
  if (source.seekable() && source.file_size() >= apart_from_bytes) start_threads();
  apart_ = !threads_.empty();
  // Checked here, a batch needs only a few frames: a small file, as most
  // are, pays for no more memory than that.
  if (!apart_) batch_.resize(heads_checked_here);
}

audio_check_runner::~audio_check_runner() {
  stop_threads();
  source_.on_pipe_bytes(nullptr);
  source_.on_seekable_bytes(nullptr);
}

void audio_check_runner::start_threads() {
  const std::size_t count = checking_threads();
  // Everything a thread uses is made here, so that a thread allocates
  // nothing and cannot fail but in its reads.
  // Left unset: a window holds only what its reads put there.
  // The last window is the walk's: it checks the runs left at its end too.
  for (std::size_t i = 0; i <= count; ++i) windows_.emplace_back(new char[window_size]);
  early_results_.reserve(count + queued_runs + 3);
  try {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { check_runs_apart(windows_[i].get()); });
  } catch (const std::system_error&) {
    // Those started do the work; with none, it is done here.
  }
}

void audio_check_runner::stop_threads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  runs_queued_.notify_all();
  room_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

// Whether the stream's CRC can be compared: not where its tag counts
// bytes past the end of a file's data (a cut file), as the lengths will
// differ.
bool audio_check_runner::may_compare(const tagged_stream& stream) const {
  return checks_audio(stream.tag) && (!source_.seekable() || run_of(stream).to <= data_end_);
}

void audio_check_runner::start_stream(const tagged_stream& stream) {
  if (!may_compare(stream)) return;
  if (!apart_) {
    add_stream(stream);
    return;
  }
  // Folded by the threads from the runs of frames, the runs' parts joined
  // in file order.
  first_stream_position_ = stream.position;
  first_stream_ = run_of(stream);
  music_range_ = first_stream_;
}

void audio_check_runner::add_stream(const tagged_stream& stream) {
  if (!may_compare(stream)) return;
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

// Reads and folds the rest of a run from where it was folded to; false when
// a read failed.
bool audio_check_runner::fold_by_reads(tallow::file::read_buffer& source, checksum_run& run) {
  if (run.complete()) return true;
  std::vector<char> into(window_bytes);
  while (!run.complete()) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(run.to - run.folded_to, into.size()));
    const ssize_t got = source.read_at(run.folded_to, into.data(), wanted);
    if (got < 0) return false;
    if (got == 0) break;
    run.fold(run.folded_to, reinterpret_cast<const unsigned char*>(into.data()), static_cast<std::size_t>(got));
  }
  return true;
}

// Folds what of a run no read of the scan brought in (a jump over bytes,
// or what a tag claims past the file's end), reading a file for it; true
// when the run is whole.
bool audio_check_runner::fold_the_rest(checksum_run& run) {
  if (source_.seekable() && !fold_by_reads(source_, run)) throw e_read_failure();
  return run.complete();
}

void audio_check_runner::check_heads() {
  check_here(source_.seekable() ? std::numeric_limits<std::int64_t>::max() : source_.settled_end());
  // Heads a pipe may still drop stay; the batch grows to hold them.
  if (filled_ == batch_.size()) batch_.resize(2 * batch_.size());
}

void audio_check_runner::check_here(std::int64_t before) {
  std::size_t taken = 0;
  while (taken < filled_ && batch_[taken].position < before) ++taken;
  checker_.take(batch_.data(), taken);
  std::move(batch_.begin() + static_cast<std::ptrdiff_t>(taken), batch_.begin() + static_cast<std::ptrdiff_t>(filled_),
            batch_.begin());
  filled_ -= taken;
}

// The frames up to `position` are settled: the run before, which ends at
// the last such frame, goes to the threads, now that the frame after its
// end is known.
void audio_check_runner::end_run_at(std::int64_t position) {
  if (settled_end_ >= 0) queue(settled_end_, settled_end_);
  settled_end_ = position;
}

// Sends the run from run_start_ to the frame at end off, with its bytes up
// to bytes_to, waiting while the threads have enough in hand.
void audio_check_runner::queue(std::int64_t end, std::int64_t bytes_to) {
  frame_run run;
  run.index = runs_handed_++;
  run.start = run_start_;
  run.end = end;
  run.resumes = run_resumes_;
  // The run takes the jumps from its frames; the next one, which resumes
  // after its end, those from that frame on.
  const auto past_end = std::find_if(jumps_.begin(), jumps_.end(), [end](const frame_jump& j) { return j.from > end; });
  run.jumps.assign(jumps_.begin(), past_end);
  jumps_.erase(jumps_.begin(), std::find_if(jumps_.begin(), jumps_.end(), [end](const frame_jump& j) { return j.from >= end; }));
  run.from = next_run_from_;
  if (run.index == 0) {
    run.from = run.start;
    if (first_stream_position_ >= 0) run.from = std::min(run.from, first_stream_.from);
  }
  run.to = bytes_to;
  next_run_from_ = bytes_to;
  run_start_ = end;
  run_resumes_ = true;
  bool wake = false;
  {
    std::unique_lock<std::mutex> lock = lock_soon(mutex_);
    if (queued_.size() >= queued_runs) {
      walk_waits_ = true;
      room_.wait(lock, [this] { return queued_.size() < queued_runs || stopping_; });
      walk_waits_ = false;
    }
    queued_.push_back(std::move(run));
    wake = idle_threads_ > 0 && queued_.size() >= wake_at_runs && !waking_;
    waking_ = waking_ || wake;
  }
  if (wake) runs_queued_.notify_one();
}

void audio_check_runner::check_runs_apart(char* window) {
  for (;;) {
    frame_run run;
    bool wake_another = false;
    bool make_room = false;
    {
      std::unique_lock<std::mutex> lock = lock_soon(mutex_);
      while (queued_.empty() && !no_more_runs_ && !stopping_) {
        ++idle_threads_;
        runs_queued_.wait(lock, [this] { return waking_ || no_more_runs_ || stopping_; });
        --idle_threads_;
        waking_ = false;
      }
      if (stopping_ || queued_.empty()) return;
      run = std::move(queued_.front());
      queued_.pop_front();
      // Woken, a thread wakes the next while runs are left for it: the walk
      // wakes one thread at most.
      wake_another = idle_threads_ > 0 && !queued_.empty() && !waking_;
      waking_ = waking_ || wake_another;
      make_room = walk_waits_;
    }
    // Told with the lock let go, which the one woken takes at once.
    if (wake_another) runs_queued_.notify_one();
    if (make_room) room_.notify_one();
    run_result result;
    result.index = run.index;
    const checksum_run& music = music_range_;
    // The part of the first stream's audio in the run's bytes.
    result.music = checksum_run(std::clamp(music.from, run.from, run.to), std::clamp(music.to, run.from, run.to));
    const bool read = check_run(run, window, result);
    std::lock_guard<std::mutex> lock(results_mutex_);
    if (!read) failed_read_ = true;
    add_result(result);
  }
}

// Judges the frames of a run and folds its bytes, reading the file in
// windows: a window holds frame_head_bytes past the bytes it stands for,
// so that the head of every frame that starts in them is whole. The frames
// are found as the walk took them: each where the one before ends, but at
// a jump. False when a read failed.
bool audio_check_runner::check_run(const frame_run& run, char* window, run_result& result) const {
  frame_checker checker;
  checksum_run& music = result.music;
  std::int64_t at = std::min(run.start, run.from);
  std::size_t got = 0;    // the bytes read at `at`
  std::size_t owned = 0;  // of them, those the window stands for
  const auto read_window = [&](std::int64_t from) {
    at = from;
    const ssize_t n = source_.read_at(at, window, window_size);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    owned = std::min(got, window_bytes);
    return n >= 0;
  };
  // Leaves the window for the next, up to `want` at most when the bytes
  // before it are not folded.
  const auto next_window = [&](std::int64_t want) {
    music.fold(at, reinterpret_cast<const unsigned char*>(window), owned);
    std::int64_t from = at + static_cast<std::int64_t>(owned);
    if (want > from && (music.complete() || music.folded_to >= want)) from = want;
    return read_window(from);
  };
  std::size_t next_jump = 0;
  // Where the frame after the one at `position`, of the given length,
  // begins; -1 for none.
  const auto after = [&](std::int64_t position, std::int32_t length) -> std::int64_t {
    while (next_jump < run.jumps.size() && run.jumps[next_jump].from < position) ++next_jump;
    if (next_jump < run.jumps.size() && run.jumps[next_jump].from == position) return run.jumps[next_jump++].to;
    return length > 4 ? position + length : -1;
  };

  frame f;
  std::int64_t position = run.start;
  for (bool first = true; position >= 0 && position < data_end_; first = false) {
    while (position < at || position >= at + static_cast<std::int64_t>(owned)) {
      if (!next_window(position)) return false;
      if (owned == 0 || position < at) break;  // the file ends (it changed), or the order is broken
    }
    const std::int64_t in_window = position - at;
    const std::size_t held =
        in_window >= 0 && in_window < static_cast<std::int64_t>(got) ? got - static_cast<std::size_t>(in_window) : 0;
    if (held < 4) break;  // no header: the file has changed
    const auto* bytes = reinterpret_cast<const unsigned char*>(window + in_window);
    const std::uint32_t word =
        std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
    decode_header(word, f);
    const std::int32_t header_length = f.length();
    const std::int64_t next = after(position, header_length);
    if (needs_frame_checks(word)) {
      // A free-format frame is as long as the distance to the next one.
      const std::int64_t until = next >= 0 ? next : data_end_;
      const std::int64_t length = header_length > 4 ? header_length : std::max<std::int64_t>(until - position, 0);
      checker.check(position, f, length, {bytes, std::min(held, frame_head_bytes)}, !(first && run.resumes));
    }
    if (position == run.end || next < 0) break;
    if (next <= position) break;  // the order is broken
    position = next;
  }
  for (;;) {
    music.fold(at, reinterpret_cast<const unsigned char*>(window), owned);
    if (music.complete()) break;
    if (!read_window(music.folded_to)) return false;
    if (owned == 0) break;  // the file ends before the run (it changed)
  }
  result.frame_crc = checker.frame_crc;
  result.side_information = checker.side_information;
  return true;
}

// Takes a run's results, under the lock of the results: the tallies add up in any order;
// the parts of the first stream's CRC are joined in file order, those that
// come early kept until the runs before them are in.
void audio_check_runner::add_result(const run_result& result) {
  frame_crc_apart_.add(result.frame_crc);
  side_information_apart_.add(result.side_information);
  const auto join = [this](const checksum_run& part) {
    if (part.from == part.to || part.from != first_stream_.folded_to) return;
    first_stream_.crc =
        crc16_arc_combine(first_stream_.crc, part.crc, static_cast<std::uint64_t>(part.folded_to - part.from));
    first_stream_.folded_to = part.folded_to;
  };
  if (result.index != next_result_) {
    early_results_.push_back(result);
    return;
  }
  join(result.music);
  ++next_result_;
  for (bool found = true; found;) {
    found = false;
    for (auto it = early_results_.begin(); it != early_results_.end(); ++it) {
      if (it->index != next_result_) continue;
      join(it->music);
      ++next_result_;
      early_results_.erase(it);
      found = true;
      break;
    }
  }
}

audio_check_results audio_check_runner::finish(std::int64_t audio_end, std::int64_t last_frame,
                                               const std::vector<tagged_stream>& streams) {
  if (apart_) {
    // The runs left: the one that waits for the frame after its end, then
    // the rest of the frames, with the bytes up to the end of the audio.
    if (settled_end_ >= 0 && settled_end_ < last_frame) queue(settled_end_, settled_end_);
    if (run_start_ >= 0) queue(last_frame, audio_end);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      no_more_runs_ = true;
    }
    runs_queued_.notify_all();
    // The runs the threads have not taken yet, the walk's thread checks
    // beside them.
    check_runs_apart(windows_.back().get());
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    if (failed_read_) throw e_read_failure();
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
  results.frame_crc.add(frame_crc_apart_);
  results.side_information = checker_.side_information;
  results.side_information.add(side_information_apart_);
  for (const tagged_stream& stream : streams) {
    audio_checksum sum;
    sum.position = stream.position;
    sum.checked = checks_audio(stream.tag);
    sum.expected_length = stream.tag.music_length;
    sum.found_length = static_cast<std::uint64_t>(std::max<std::int64_t>(stream.end - stream.position, 0));
    sum.expected_crc = stream.tag.music_crc;
    const bool compare = sum.checked && sum.found_length == sum.expected_length;
    if (compare && stream.position == first_stream_position_) {
      if (fold_the_rest(first_stream_)) sum.found_crc = first_stream_.crc;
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
