// The lowpass LAME 3.100 applies by default for each CBR bitrate and -V
// quality, as measured with bench/calibration/measure-lowpass (its output
// is bench/calibration/lame-lowpass.csv). ffmpeg's libmp3lame encoder uses
// LAME's defaults but leaves the tag's lowpass byte 0.
#ifndef RATESCOPE_AUDIO_LAME_LOWPASS_H
#define RATESCOPE_AUDIO_LAME_LOWPASS_H

#include <cstddef>
#include <optional>

namespace ratescope::audio {

enum class lowpass_mode {
  cbr,  ///< setting: the bitrate in kbit/s (-b N)
  vbr,  ///< setting: the quality 0 to 9 (-V N)
};

struct lowpass_entry {
  unsigned sampling_rate;
  lowpass_mode mode;
  unsigned setting;
  /// The lowpass LAME chooses, as its tag stores it (where LAME writes no
  /// tag, at 32 kbit/s and below, the middle of the band); half the
  /// sampling rate where it filters nothing below that.
  unsigned lowpass_hz;
  /// The polyphase filter's transition band as lame --verbose prints it;
  /// both 0 where the filter is off.
  unsigned band_low_hz, band_high_hz;
};

/// The measured table: the rows at 32, 44.1 and 48 kHz, CBR bitrates from
/// 32 to 320 kbit/s, then -V 0 to 9.
const lowpass_entry* lame_lowpass_table(std::size_t& rows);

/// The row for the setting at the rate; nullptr for a rate or setting the
/// table does not hold.
const lowpass_entry* find_lame_lowpass(lowpass_mode mode, unsigned setting, unsigned sampling_rate);

/// The lowpass LAME applies: a CBR bitrate of the table exactly, and an
/// ABR target between two of them by straight-line interpolation (clamped
/// to the table's ends); a VBR quality 0 to 9. nullopt for rates other than
/// 32, 44.1 and 48 kHz and for qualities past 9.
std::optional<unsigned> lame_lowpass_hz(lowpass_mode mode, unsigned setting, unsigned sampling_rate);

/// The bitrate class a content cutoff is typical of: the lowest CBR bitrate
/// whose lowpass at this rate (44.1 kHz's for rates outside the table)
/// reaches at least cutoff_hz - 300 Hz, for a source encoded at it or
/// less. nullopt when the cutoff lies above every bitrate's lowpass.
std::optional<unsigned> typical_bitrate_kbps(double cutoff_hz, unsigned sampling_rate);

}  // namespace ratescope::audio

#endif
