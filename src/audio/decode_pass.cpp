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
    decoder_.emplace(module_, settings_of(request_, expected_samples));
    std::vector<char> chunk(read_chunk);
    for (std::int64_t at = audio.begin; at < audio.end;) {
      const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(audio.end - at, read_chunk));
      const ssize_t n = input_.read_at(at, chunk.data(), wanted);
      if (n < 0) throw e_read_failure("Failed to read from input file " + name_);
      if (n == 0) break;
      decoder_->feed(chunk.data(), static_cast<std::size_t>(n));
      at += n;
    }
  }
  return figures_of(decoder_->finish());
}

}  // namespace ratescope::audio
