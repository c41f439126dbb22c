// Reading an averaged spectrum for the wall a transcode leaves.
#include "audio/spectrum_verdict.h"

#include <algorithm>  // std::max, std::min
#include <cmath>      // std::floor, std::log10, std::pow
#include <cstdio>     // std::snprintf
#include <vector>

#include "audio/lame_lowpass.h"

namespace ratescope::audio {

namespace {

/// A wall loses this much between the bands either side of it.
constexpr double wall_depth_db = 30.0;
/// ... nothing above it comes within this of the level below it, and the
/// band just above it lies silent_db under the body of the audio (200 Hz
/// to 8 kHz): a fall onto a floor of content (noise under a tone that
/// ends) is no wall, where a lone tone above a wall (a pilot) leaves it
/// one.
constexpr double silence_above_db = 20.0, silent_db = -60.0;
/// The bands either side of a candidate wall: from 150 to 600 Hz off it.
constexpr double wall_gap_hz = 150.0, wall_reach_hz = 600.0;
/// A wall this close below what the encoding keeps, or above, is its own:
/// LAME's filter bands reach some 450 Hz below its nominal lowpass.
constexpr double own_wall_margin_hz = 500.0;
/// Walls typical of this bitrate and above are no sign of a first
/// encoding: the threshold of hearing rises so steeply above 19 kHz that
/// encoders drop quiet content there of their own accord (and 224 kbit/s
/// and 256 kbit/s filter alike).
constexpr unsigned least_telling_kbps = 224;
/// A source resampled down before it was encoded keeps its resampler's
/// wall, close under half the new rate (LAME's own at 32 kHz ends near
/// 15.4 kHz): a wall that high in such a file is the resampling's.
constexpr double resampler_wall_share = 0.955;
/// The content that judges the top: from 11 kHz up to at most 16 kHz.
constexpr double top_from_hz = 11000.0, top_to_hz = 16000.0;
/// Content above 11 kHz this far below the body of the audio (200 Hz to
/// 8 kHz) is too little to judge, as is a wall's content this far below
/// it; and anything below quiet_db is.
constexpr double top_too_quiet_db = -40.0, wall_too_quiet_db = -45.0, quiet_db = -110.0;

const char* const verdict_names[] = {"likely transcoded", "full band", "cannot tell"};

/// The levels as powers with their running sums, to read a band's mean
/// power at once.
class levels {
 public:
  levels(const double* db, std::size_t bins, double bin_hz) : bin_hz_(bin_hz), sums_(bins + 1, 0.0) {
    for (std::size_t i = 0; i < bins; ++i) sums_[i + 1] = sums_[i] + std::pow(10.0, db[i] / 10.0);
  }
  std::size_t bins() const { return sums_.size() - 1; }
  double bin_hz() const { return bin_hz_; }
  /// The bin nearest hz, within the spectrum.
  std::size_t bin(double hz) const {
    const double at = std::floor(hz / bin_hz_ + 0.5);
    if (at < 0) return 0;
    return std::min(static_cast<std::size_t>(at), bins() - 1);
  }
  /// Mean power in dB of bins from .. to, both included.
  double mean_db(std::size_t from, std::size_t to) const {
    if (to < from) return -300.0;
    const double mean = (sums_[to + 1] - sums_[from]) / static_cast<double>(to - from + 1);
    return mean > 0 ? 10.0 * std::log10(mean) : -300.0;
  }
  double mean_db_hz(double from_hz, double to_hz) const { return mean_db(bin(from_hz), bin(to_hz)); }

 private:
  double bin_hz_;
  std::vector<double> sums_;
};

struct wall {
  double cutoff_hz;
  double level_below_db;  ///< of the content just below it
};

/// The highest wall in the spectrum, if there is one.
std::optional<wall> find_wall(const levels& spectrum, double body_db) {
  const std::size_t bins = spectrum.bins();
  const double bin_hz = spectrum.bin_hz();
  const double top_hz = (bins - 1) * bin_hz;
  // The level smoothed over about 100 Hz, and its highest value from each
  // bin up: "near silence above" is a bound on all of it.
  const std::size_t half = std::max<std::size_t>(1, static_cast<std::size_t>(50.0 / bin_hz + 0.5));
  std::vector<double> smooth(bins), highest_above(bins + 1, -300.0);
  for (std::size_t i = 0; i < bins; ++i)
    smooth[i] = spectrum.mean_db(i < half ? 0 : i - half, std::min(bins - 1, i + half));
  for (std::size_t i = bins; i-- > 0;) highest_above[i] = std::max(highest_above[i + 1], smooth[i]);

  const std::size_t lowest = spectrum.bin(4000.0);
  for (std::size_t i = spectrum.bin(top_hz - wall_gap_hz); i > lowest; --i) {
    const double at = i * bin_hz;
    const double below = spectrum.mean_db_hz(at - wall_reach_hz, at - wall_gap_hz);
    // Content too quiet to trust (a pilot tone, a spur) is no wall's.
    if (below < quiet_db || below < body_db + wall_too_quiet_db) continue;
    const double above = spectrum.mean_db_hz(at + wall_gap_hz, std::min(top_hz, at + wall_reach_hz));
    if (below - above < wall_depth_db) continue;
    const double highest = highest_above[spectrum.bin(at + wall_gap_hz)];
    if (below - highest < silence_above_db || above > body_db + silent_db) continue;
    // i is the highest place whose bands straddle the wall; it may lie up
    // to the reach above the wall's top. The level of the content is read
    // below the steepest fall near it, and the content stops where the
    // fall has gone 40 dB below that level (or half way down a shallower
    // wall): the foot of the filter's slope, near its nominal lowpass.
    const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(100.0 / bin_hz + 0.5));
    std::size_t steepest = i;
    double fall = -1e9;
    for (std::size_t j = spectrum.bin(at - wall_reach_hz - 200.0); j <= i && j + step < bins; ++j) {
      if (j < step) continue;
      if (smooth[j - step] - smooth[j + step] > fall) {
        fall = smooth[j - step] - smooth[j + step];
        steepest = j;
      }
    }
    const double steepest_hz = steepest * bin_hz;
    const double level = spectrum.mean_db_hz(steepest_hz - 1000.0, steepest_hz - 300.0);
    const double floor = spectrum.mean_db_hz(steepest_hz + wall_gap_hz, std::min(top_hz, steepest_hz + wall_reach_hz));
    const double foot = level - std::min(40.0, (level - floor) / 2);
    std::size_t end = steepest;
    while (end + 1 < bins && smooth[end + 1] >= foot) ++end;
    return wall{end * bin_hz, level};
  }
  return std::nullopt;
}

std::string khz(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000.0);
  return text;
}

}  // namespace

const char* spectrum_verdict_name(spectrum_verdict verdict) {
  return verdict_names[static_cast<int>(verdict)];
}

unsigned encoding_keeps_hz(const encoding_facts& facts) {
  const unsigned half_rate = facts.sampling_rate / 2;
  std::optional<unsigned> keeps;
  if (facts.tag_lowpass_hz > 0)
    keeps = facts.tag_lowpass_hz;
  else if (facts.vbr_quality)
    keeps = lame_lowpass_hz(lowpass_mode::vbr, *facts.vbr_quality, facts.sampling_rate);
  if (!keeps && facts.bitrate_kbps > 0)
    keeps = lame_lowpass_hz(lowpass_mode::cbr, facts.bitrate_kbps, facts.sampling_rate);
  if (!keeps) keeps = half_rate > 1000 ? half_rate - 1000 : half_rate;
  return std::min(*keeps, half_rate);
}

spectrum_judgement judge_spectrum(const double* db, std::size_t bins, const encoding_facts& facts) {
  spectrum_judgement judgement;
  judgement.encoding_keeps_hz = encoding_keeps_hz(facts);
  if (facts.bitrate_kbps > 0 && facts.sampling_rate > 0) {
    const std::optional<unsigned> at_44100 = lame_lowpass_hz(lowpass_mode::cbr, facts.bitrate_kbps, 44100);
    judgement.sampling_rate_below_bitrate = at_44100 && *at_44100 > facts.sampling_rate / 2;
  }
  if (bins < 3 || facts.sampling_rate == 0) return judgement;

  const levels spectrum(db, bins, facts.sampling_rate / (2.0 * (bins - 1)));
  const double body_db = spectrum.mean_db_hz(200.0, 8000.0);
  const double keeps = judgement.encoding_keeps_hz;
  const std::optional<wall> found = find_wall(spectrum, body_db);
  if (found) judgement.cutoff_hz = found->cutoff_hz;

  // A wall above every bitrate's lowpass is typical of no source: LAME's
  // VBR modes that filter nothing leave one of their own near 21 kHz.
  const std::optional<unsigned> typical =
      found ? typical_bitrate_kbps(found->cutoff_hz, facts.sampling_rate) : std::nullopt;
  const bool resamplers_wall = judgement.sampling_rate_below_bitrate && found &&
                               found->cutoff_hz >= resampler_wall_share * facts.sampling_rate / 2.0;
  if (found && typical && *typical < least_telling_kbps && found->cutoff_hz < keeps - own_wall_margin_hz &&
      !resamplers_wall) {
    // A wall the encoding does not explain, on content loud enough to
    // trust it.
    if (found->level_below_db >= quiet_db && found->level_below_db - body_db >= wall_too_quiet_db) {
      judgement.verdict = spectrum_verdict::likely_transcoded;
      judgement.typical_source_kbps = typical;
    } else {
      judgement.verdict = spectrum_verdict::cannot_tell;
    }
    return judgement;
  }
  const double top_end = std::min({top_to_hz, keeps - 500.0, found ? found->cutoff_hz : keeps});
  const double top_db = spectrum.mean_db_hz(top_from_hz, std::max(top_from_hz, top_end));
  judgement.verdict = top_db < quiet_db || top_db - body_db < top_too_quiet_db ? spectrum_verdict::cannot_tell
                                                                           : spectrum_verdict::full_band;
  return judgement;
}

std::string describe(const spectrum_judgement& judgement) {
  const std::string name = spectrum_verdict_name(judgement.verdict);
  switch (judgement.verdict) {
    case spectrum_verdict::likely_transcoded: {
      std::string words = name + ": the content stops at " + khz(judgement.cutoff_hz.value_or(0)) +
                          ", but this encoding keeps up to " + khz(judgement.encoding_keeps_hz);
      if (judgement.typical_source_kbps)
        words += " (typical of " + std::to_string(*judgement.typical_source_kbps) + " kbit/s or less)";
      return words;
    }
    case spectrum_verdict::full_band:
      return name + ": content up to " + khz(judgement.cutoff_hz.value_or(judgement.encoding_keeps_hz));
    case spectrum_verdict::cannot_tell:
      break;
  }
  return name + ": the audio holds little above 11 kHz";
}

}  // namespace ratescope::audio
