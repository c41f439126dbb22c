#include "audio/decode_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cstdlib>
#include <thread>

#include "errors.h"
#include "mp3/frame.h"

namespace ratescope::audio {

namespace {

// The bytes read again and fed at a time, from a seekable source.
constexpr std::size_t read_chunk = std::size_t{1} << 16;

// The bytes of a pipe held back from the decoder behind the last one read:
// more than the scan reads ahead of itself to find the tags at the pipe's
// end, so that no byte of theirs is decoded. They are fed once it ends, up
// to where the audio does.
constexpr std::size_t pipe_hold_back = std::size_t{1} << 18;

// A seekable file's audio of this many bytes or more is decoded in
// segments at once, one a worker: 32 MiB is about half an hour at 160
// kbit/s, over a second of one core's decoding, where starting a few
// threads costs nothing beside it; a song stays one pass.
constexpr std::int64_t segmented_from_bytes = std::int64_t{32} << 20;
// Workers for the segments: the processors, at most this many; with two
// or fewer, the file is decoded in one pass, as the collection's other
// workers need them.
constexpr unsigned most_segments = 12;
// Frames fed before a segment's first, their samples dropped: Layer III's
// bit reservoir reaches back up to 511 bytes, which is within three frames.
constexpr std::size_t pre_roll_frames = 3;
// Bytes fed past a segment's end, so that its last frame is decoded and
// the one after it tells where it ends: more than two frames of any
// bitrate.
constexpr std::int64_t post_roll_bytes = 8192;
// Bytes of the audio's start decoded on their own to learn how many
// samples the decoder drops at the stream's start (a gapless encoder's
// delay), which places the other segments' samples.
constexpr std::int64_t probe_bytes = std::int64_t{1} << 16;

// Test hooks: RATESCOPE_DECODE_SEGMENT_BYTES lowers the size above which a
// file is decoded in segments, RATESCOPE_DECODE_SEGMENTS sets their
// number, whatever the processors (the suite's small files, on any
// machine). Not for users: the figures are the same either way.
std::int64_t segmented_from() {
  const char* set = std::getenv("RATESCOPE_DECODE_SEGMENT_BYTES");
  if (set == nullptr || *set == '\0') return segmented_from_bytes;
  const long long bytes = std::atoll(set);
  return bytes > 0 ? bytes : segmented_from_bytes;
}

unsigned segment_count() {
  const char* set = std::getenv("RATESCOPE_DECODE_SEGMENTS");
  if (set != nullptr && *set != '\0') {
    const long long count = std::atoll(set);
    if (count > 0) return static_cast<unsigned>(std::min<long long>(count, 64));
  }
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 2 ? 1 : std::min(processors, most_segments);
}

decoding_figures figures_of(const rs_decode_result& result) {
  decoding_figures figures;
  figures.samples = result.samples;
  figures.decode_errors = result.decode_errors;
  figures.sampling_rate = result.sampling_rate;
  figures.channels = result.channels;
  if (result.loudness.measured != 0) {
    loudness_figures loudness;
    if (result.loudness.silent == 0) loudness.integrated_lufs = result.loudness.integrated_lufs;
    loudness.range_lu = result.loudness.range_lu;
    if (result.loudness.has_peak != 0) loudness.true_peak_dbtp = result.loudness.true_peak_dbtp;
    figures.loudness = loudness;
  }
  const rs_decode_spectrum& measured = result.spectrum;
  if (measured.measured != 0 && measured.bins > 0 && measured.average_db != nullptr) {
    spectrum_figures spectrum;
    spectrum.average_db.assign(measured.average_db, measured.average_db + measured.bins);
    spectrum.top_hz = result.sampling_rate / 2.0;
    if (measured.columns > 0 && measured.spectrogram_db != nullptr) {
      spectrum.rows = static_cast<unsigned>(measured.rows);
      spectrum.columns = static_cast<unsigned>(measured.columns);
      spectrum.spectrogram_db.assign(measured.spectrogram_db,
                                     measured.spectrogram_db + measured.rows * measured.columns);
    }
    figures.spectrum = std::move(spectrum);
  }
  return figures;
}

rs_decode_settings settings_of(const decode_request& request, std::uint64_t expected_samples) {
  rs_decode_settings settings{};
  settings.version = RATESCOPE_DECODE_MODULE_VERSION;
  settings.loudness = request.loudness ? 1 : 0;
  settings.spectrum = request.spectrum ? 1 : 0;
  settings.spectrum_columns = request.columns;
  settings.spectrum_every = request.every;
  settings.expected_samples = expected_samples;
  return settings;
}

}  // namespace

/// One segment of a seekable file: the bytes fed its decoder, those of its
/// own frames, where its samples start in the whole stream.
struct decode_pass::segment {
  std::int64_t feed_from = 0;
  std::int64_t keep_from = 0;  ///< the first frame of its own
  std::int64_t keep_to = 0;    ///< the next segment's first frame, or the audio's end
  std::uint64_t first_sample = 0;
};

void decode_pass::feed_range(decoder_module::decoder& decoder, std::int64_t from, std::int64_t to) {
  std::vector<char> chunk(read_chunk);
  for (std::int64_t at = from; at < to;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(to - at, read_chunk));
    const ssize_t n = input_.read_at(at, chunk.data(), wanted);
    if (n < 0) throw e_read_failure("Failed to read from input file " + name_);
    if (n == 0) break;
    decoder.feed(chunk.data(), static_cast<std::size_t>(n));
    at += n;
  }
}

std::vector<decode_pass::segment> decode_pass::plan_segments(std::uint64_t expected_samples,
                                                            std::uint64_t& sample_limit) {
  const mp3::stream::byte_range audio = input_.audio_bytes();
  const unsigned count = segment_count();
  if (count < 2 || expected_samples == 0 || audio.end - audio.begin < segmented_from()) return {};
  // The samples the decoder drops at the stream's start: what it gives of
  // the first frames short of their length.
  rs_decode_settings bare{};
  bare.version = RATESCOPE_DECODE_MODULE_VERSION;
  decoder_module::decoder probe(module_, bare);
  feed_range(probe, audio.begin, std::min(audio.end, audio.begin + probe_bytes));
  const rs_decode_result probed = probe.finish();
  const mp3::frame first = input_.frames.front();
  const unsigned frame_samples = mp3::samples_per_frame(static_cast<unsigned>(first.version),
                                                       static_cast<unsigned>(first.layer));
  if (probed.frames == 0 || frame_samples == 0) return {};
  const std::uint64_t dropped = probed.frames * frame_samples - std::min(probed.frames * frame_samples, probed.samples);
  // A stream whose start was dropped is gapless: its end is the encoder
  // tag's length, past which the decoder drops the samples too.
  sample_limit = 0;
  if (dropped > 0 && input_.vbr.encoder && input_.vbr.has_frame_count) {
    const std::uint64_t whole = std::uint64_t{input_.vbr.frame_count} * frame_samples;
    const std::uint64_t trimmed = std::uint64_t{input_.vbr.encoder->delay} + input_.vbr.encoder->padding;
    if (whole > trimmed) sample_limit = whole - trimmed;
  }

  // Cuts at the frames nearest past even shares of the bytes.
  std::vector<segment> plan(1);
  plan[0].feed_from = plan[0].keep_from = audio.begin;
  const std::int64_t share = (audio.end - audio.begin) / count;
  std::int64_t recent[pre_roll_frames] = {};
  std::size_t seen = 0;
  std::uint64_t samples_before = 0;
  bool header_frame = input_.vbr.header.has_value();
  for (const mp3::frame& f : input_.frames) {
    if (plan.size() == count) break;
    const std::int64_t cut = audio.begin + share * static_cast<std::int64_t>(plan.size());
    if (f.position >= cut && seen >= pre_roll_frames && f.position < audio.end) {
      segment next;
      next.feed_from = recent[seen % pre_roll_frames];
      next.keep_from = f.position;
      next.first_sample = samples_before > dropped ? samples_before - dropped : 0;
      plan.push_back(next);
    }
    recent[seen % pre_roll_frames] = f.position;
    ++seen;
    if (header_frame) {
      header_frame = false;  // carries no audio
      continue;
    }
    samples_before += mp3::samples_per_frame(static_cast<unsigned>(f.version), static_cast<unsigned>(f.layer));
  }
  if (plan.size() < 2) return {};
  for (std::size_t k = 0; k + 1 < plan.size(); ++k) plan[k].keep_to = plan[k + 1].keep_from;
  plan.back().keep_to = audio.end;
  return plan;
}

decoding_figures decode_pass::decode_segments(const std::vector<segment>& plan, std::uint64_t expected_samples,
                                              std::uint64_t sample_limit) {
  const mp3::stream::byte_range audio = input_.audio_bytes();
  std::vector<std::optional<decoder_module::decoder>> decoders(plan.size());
  std::vector<std::exception_ptr> failures(plan.size());
  const auto work = [&](std::size_t k) {
    try {
      const segment& part = plan[k];
      rs_decode_settings settings = settings_of(request_, expected_samples);
      const bool last = k + 1 == plan.size();
      settings.keep_from_byte = static_cast<std::uint64_t>(part.keep_from - part.feed_from);
      settings.keep_to_byte = last ? 0 : static_cast<std::uint64_t>(part.keep_to - part.feed_from);
      settings.first_sample = part.first_sample;
      settings.sample_limit = k == 0 ? 0 : sample_limit;
      decoders[k].emplace(module_, settings);
      feed_range(*decoders[k], part.feed_from, last ? audio.end : std::min(audio.end, part.keep_to + post_roll_bytes));
    } catch (const e_error&) {
      failures[k] = std::current_exception();
    } catch (const std::bad_alloc&) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(plan.size() - 1);
  for (std::size_t k = 1; k < plan.size(); ++k) workers.emplace_back(work, k);
  work(0);
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  for (std::size_t k = 1; k < plan.size(); ++k) decoders[0]->join(*decoders[k]);
  decoders.resize(1);
  return figures_of(decoders[0]->finish());
}

decode_pass::decode_pass(mp3::stream& input, const std::string& name, const decode_request& request)
    : input_(input), name_(name), module_(program_decoder_module()), request_(request) {
  if (input_.seekable()) return;
  // A pipe is decoded as it is read, before its length is known.
  decoder_.emplace(module_, settings_of(request_, 0));
  follows_pipe_ = true;
  input_.follow_pipe([this](std::streamoff offset, const char* data, std::size_t size) {
    take_pipe_bytes(offset, data, size);
  });
}

decode_pass::~decode_pass() {
  if (follows_pipe_) input_.follow_pipe(nullptr);
}

void decode_pass::take_pipe_bytes(std::int64_t offset, const char* data, std::size_t size) {
  // Called from inside the scan's reads, which must not see the decoder's
  // failures: they are kept for finish.
  if (failure_) return;
  try {
    if (held_.empty()) held_from_ = offset;
    held_.append(data, size);
    if (held_.size() < pipe_hold_back + read_chunk) return;
    const std::size_t settled = held_.size() - pipe_hold_back;
    decoder_->feed(held_.data(), settled);
    held_.erase(0, settled);
    held_from_ += static_cast<std::int64_t>(settled);
  } catch (const e_error&) {
    failure_ = std::current_exception();
  } catch (const std::bad_alloc&) {
    failure_ = std::current_exception();
  }
}

decoding_figures decode_pass::finish(std::uint64_t expected_samples) {
  const mp3::stream::byte_range audio = input_.audio_bytes();
  if (follows_pipe_) {
    input_.follow_pipe(nullptr);
    follows_pipe_ = false;
    if (failure_) std::rethrow_exception(failure_);
    // The held bytes up to the end of the audio.
    const std::int64_t end = std::clamp<std::int64_t>(audio.end - held_from_, 0,
                                                      static_cast<std::int64_t>(held_.size()));
    const std::int64_t begin = std::clamp<std::int64_t>(audio.begin - held_from_, 0, end);
    decoder_->feed(held_.data() + begin, static_cast<std::size_t>(end - begin));
    std::string().swap(held_);
  } else {
    std::uint64_t sample_limit = 0;
    const std::vector<segment> plan = plan_segments(expected_samples, sample_limit);
    if (!plan.empty()) return decode_segments(plan, expected_samples, sample_limit);
    decoder_.emplace(module_, settings_of(request_, expected_samples));
    feed_range(*decoder_, audio.begin, audio.end);
  }
  return figures_of(decoder_->finish());
}

}  // namespace ratescope::audio
