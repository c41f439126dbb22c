#include "audio/decode_pass.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "errors.h"

namespace ratescope::audio {

namespace {

// The bytes read again and fed at a time, from a seekable source.
constexpr std::size_t read_chunk = std::size_t{1} << 16;

// The bytes of a pipe held back from the decoder behind the last one read:
// more than the scan reads ahead of itself to find the tags at the pipe's
// end, so that no byte of theirs is decoded. They are fed once it ends, up
// to where the audio does.
constexpr std::size_t pipe_hold_back = std::size_t{1} << 18;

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
  return figures;
}

rs_decode_settings settings_of(const decode_request& request) {
  rs_decode_settings settings{};
  settings.version = RATESCOPE_DECODE_MODULE_VERSION;
  settings.loudness = request.loudness ? 1 : 0;
  return settings;
}

}  // namespace

decode_pass::decode_pass(mp3::stream& input, const std::string& name, const decode_request& request)
    : input_(input), name_(name), decoder_(program_decoder_module(), settings_of(request)) {
  if (input_.seekable()) return;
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
    decoder_.feed(held_.data(), settled);
    held_.erase(0, settled);
    held_from_ += static_cast<std::int64_t>(settled);
  } catch (const e_error&) {
    failure_ = std::current_exception();
  } catch (const std::bad_alloc&) {
    failure_ = std::current_exception();
  }
}

decoding_figures decode_pass::finish() {
  const mp3::stream::byte_range audio = input_.audio_bytes();
  if (follows_pipe_) {
    input_.follow_pipe(nullptr);
    follows_pipe_ = false;
    if (failure_) std::rethrow_exception(failure_);
    // The held bytes up to the end of the audio.
    const std::int64_t end = std::clamp<std::int64_t>(audio.end - held_from_, 0,
                                                      static_cast<std::int64_t>(held_.size()));
    const std::int64_t begin = std::clamp<std::int64_t>(audio.begin - held_from_, 0, end);
    decoder_.feed(held_.data() + begin, static_cast<std::size_t>(end - begin));
    std::string().swap(held_);
  } else {
    std::vector<char> chunk(read_chunk);
    for (std::int64_t at = audio.begin; at < audio.end;) {
      const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(audio.end - at, read_chunk));
      const ssize_t n = input_.read_at(at, chunk.data(), wanted);
      if (n < 0) throw e_read_failure("Failed to read from input file " + name_);
      if (n == 0) break;
      decoder_.feed(chunk.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }
  return figures_of(decoder_.finish());
}

}  // namespace ratescope::audio
