// The decoding pass of one file: the bytes of its audio frames handed to
// the decoding module, and what it found in the samples.
#ifndef RATESCOPE_AUDIO_DECODE_PASS_H
#define RATESCOPE_AUDIO_DECODE_PASS_H

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "audio/decoder_module.h"
#include "audio/spectrum_verdict.h"
#include "mp3/stream.h"

namespace ratescope::audio {

/// The loudness of a file's samples (EBU R 128).
struct loudness_figures {
  /// The integrated loudness in LUFS; none for silence, which has none.
  std::optional<double> integrated_lufs;
  double range_lu = 0;  ///< the loudness range in LU
  /// The highest true peak of any channel in dBTP; none when every sample
  /// is zero.
  std::optional<double> true_peak_dbtp;
};

/// The decoded audio's spectrum: what it says of the encoding, and the
/// spectrogram the chart draws under its time plot.
struct spectrum_figures {
  /// Set once the record holds the encoding's facts (see
  /// record/analyse.h); the pass leaves it as made.
  spectrum_judgement judgement;
  /// The averaged spectrum: levels in dB from 0 Hz to top_hz, evenly
  /// spaced (2049 bins of 4096-sample blocks), what the judgement reads.
  std::vector<double> average_db;
  /// The spectrogram: rows of frequency bands, the lowest first, each of
  /// columns levels in dB (a full-scale sine near 0 dB); the bands split 0
  /// Hz to top_hz evenly, the columns the file's playing time.
  unsigned rows = 0;
  unsigned columns = 0;
  double top_hz = 0;                  ///< half the sampling rate
  std::vector<float> spectrogram_db;  ///< rows x columns, row after row
};

/// What the decoding pass found.
struct decoding_figures {
  std::uint64_t samples = 0;        ///< per channel; 0: nothing could be decoded
  std::uint64_t decode_errors = 0;  ///< places the decoder lost the frames, frames it could not decode
  long sampling_rate = 0;           ///< of the first decoded frame
  int channels = 0;
  /// Asked for and samples decoded: their loudness.
  std::optional<loudness_figures> loudness;
  /// Asked for and samples decoded: their spectrum.
  std::optional<spectrum_figures> spectrum;
};

/// The spectrogram's columns the program asks for, spread over a file's
/// playing time; the chart scales them to its width.
inline constexpr unsigned spectrogram_columns = 512;
/// The program transforms every block of the spectrum: at 1 it adds about
/// a quarter of the decoding time, and a short file keeps all its blocks.
inline constexpr unsigned spectrum_every = 1;

/// What the pass measures besides decoding.
struct decode_request {
  bool loudness = false;
  bool spectrum = false;
  unsigned columns = spectrogram_columns;  ///< of the spectrogram; 0: none
  unsigned every = spectrum_every;         ///< one block transformed in every
};

/// Decodes a file's audio frames: set up before the scan, finished after
/// it. A seekable source (a file, bytes in memory) is read again after the
/// scan, over the byte range the scan found, by a decoder made then, which
/// knows the stream's length (the spectrogram's columns span it); a long
/// one (32 MiB of audio or more, with more than two processors) in
/// segments at frames the scan found, one a thread, whose figures are
/// joined to those of one pass (the loudness's gating blocks across the
/// segments' edges aside); a pipe,
/// read once, is followed
/// as the scan reads it, its bytes handed on once they lie far enough
/// behind the scan that no tag found at its end can take them, and the
/// rest, up to the end of the audio, when the scan is done.
class decode_pass {
 public:
  /// Loads the program's decoding module and, for a pipe, starts a decoder
  /// for input, named name in messages. Throws the module's e_error (69)
  /// when it does not load, and the decoder's (70) when it cannot be made.
  decode_pass(mp3::stream& input, const std::string& name, const decode_request& request);
  ~decode_pass();
  decode_pass(const decode_pass&) = delete;
  decode_pass& operator=(const decode_pass&) = delete;

  /// After a scan that went through: decodes what is left of the audio and
  /// gives the figures. expected_samples, the samples per channel the scan
  /// found the file plays (0: unknown), spreads a seekable source's
  /// spectrogram over its playing time. Throws e_read_failure "Failed to
  /// read from input file NAME" (74) when a read of the file fails, and the
  /// decoder's e_error (70) when it cannot be made or fails.
  decoding_figures finish(std::uint64_t expected_samples);

 private:
  struct segment;
  void take_pipe_bytes(std::int64_t offset, const char* data, std::size_t size);
  void feed_range(decoder_module::decoder& decoder, std::int64_t from, std::int64_t to);
  std::vector<segment> plan_segments(std::uint64_t expected_samples, std::uint64_t& sample_limit);
  decoding_figures decode_segments(const std::vector<segment>& plan, std::uint64_t expected_samples,
                                   std::uint64_t sample_limit);

  mp3::stream& input_;
  std::string name_;
  const decoder_module& module_;
  decode_request request_;
  std::optional<decoder_module::decoder> decoder_;
  bool follows_pipe_ = false;
  std::string held_;              // a pipe's bytes not yet fed
  std::int64_t held_from_ = 0;    // the offset of held_'s first byte
  std::exception_ptr failure_;    // of the decoder, while it followed the pipe
};

}  // namespace ratescope::audio

#endif
