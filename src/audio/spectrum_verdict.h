// Whether a file's content ends where its encoding does: the averaged
// spectrum of the decoded audio read for a wall (tens of dB lost within a
// few hundred Hz, near silence above) that the encoding itself does not
// explain, as a file decoded from a low bitrate and encoded again shows.
// Pure functions of the spectrum's levels.
#ifndef RATESCOPE_AUDIO_SPECTRUM_VERDICT_H
#define RATESCOPE_AUDIO_SPECTRUM_VERDICT_H

#include <cstddef>
#include <optional>
#include <string>

namespace ratescope::audio {

enum class spectrum_verdict {
  likely_transcoded,  ///< a wall below what the encoding keeps
  full_band,          ///< content up to what the encoding keeps
  cannot_tell,        ///< too little content above 11 kHz to tell
};

/// "likely transcoded", "full band", "cannot tell".
const char* spectrum_verdict_name(spectrum_verdict verdict);

/// What the file's headers say of its encoding.
struct encoding_facts {
  unsigned sampling_rate = 0;
  unsigned tag_lowpass_hz = 0;          ///< the encoder tag's lowpass; 0: none
  unsigned bitrate_kbps = 0;            ///< CBR bitrate or ABR target (else the mean); 0: unknown
  std::optional<unsigned> vbr_quality;  ///< -V n of a VBR encode, when known
};

/// How high the encoding keeps content: the tag's lowpass when there is
/// one, else LAME's default for the VBR quality or the bitrate, else half
/// the sampling rate less 1 kHz; never above half the sampling rate.
unsigned encoding_keeps_hz(const encoding_facts& facts);

/// What the spectrum says.
struct spectrum_judgement {
  /// Where the content stops: the top of the highest wall; none without one.
  std::optional<double> cutoff_hz;
  unsigned encoding_keeps_hz = 0;
  spectrum_verdict verdict = spectrum_verdict::cannot_tell;
  /// For a likely transcode: the bitrate class its wall is typical of,
  /// that bitrate or less.
  std::optional<unsigned> typical_source_kbps;
  /// The bitrate is one at which LAME would keep more at 44.1 kHz than
  /// this sampling rate can hold (320 kbit/s at 32 kHz): a source resampled
  /// down before it was encoded.
  bool sampling_rate_below_bitrate = false;
};

/// Judges an averaged spectrum: bins levels in dB from 0 Hz to half the
/// sampling rate (bin width sampling rate / (2 (bins - 1)), 4096-sample
/// blocks giving 2049 bins), a full-scale sine near 0 dB. A wall that ends
/// within 800 Hz of what the encoding keeps, or above it, is the
/// encoding's own and never makes a file a transcode. Fewer than 3 bins or
/// no sampling rate give cannot_tell.
spectrum_judgement judge_spectrum(const double* db, std::size_t bins, const encoding_facts& facts);

/// The judgement in words: "likely transcoded: the content stops at
/// 16.9 kHz, but this encoding keeps up to 20.5 kHz (typical of 128 kbit/s
/// or less)", "full band: content up to 20.4 kHz" (up to what the encoding
/// keeps where no wall shows), "cannot tell: the audio holds little above
/// 11 kHz".
std::string describe(const spectrum_judgement& judgement);

}  // namespace ratescope::audio

#endif
