// The transcode verdict on synthetic spectra, and LAME's lowpass table it
// reads.
#include "audio/spectrum_verdict.h"

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/lame_lowpass.h"

namespace ratescope::audio {
namespace {

// 2049 is 4096 / 2 + 1, so the bins run from 0 Hz up to and including half the sampling rate. At
// 44100 they lie about 10.8 Hz apart, which puts some nine bins on the slope of a wall_at.
constexpr std::size_t bins = 2049;

/// A spectrum of 2049 bins at rate whose level at each frequency is
/// level(hz).
std::vector<double> spectrum_of(unsigned rate, const std::function<double(double)>& level) {
  std::vector<double> db(bins);
  // Dividing by 4096.0 keeps fractions of a hertz. The last bin, 2048, falls exactly on half the
  // rate: 2048 * 44100 / 4096 = 22050.
  for (std::size_t bin = 0; bin < bins; ++bin) db[bin] = level(bin * rate / 4096.0);
  return db;
}

/// Content at -30 dB that falls 100 dB within 100 Hz, 40 dB down at
/// wall_hz.
std::function<double(double)> wall_at(double wall_hz, double content_db = -30.0) {
  // Captured by copy, because the returned function outlives both parameters.
  return [=](double hz) {
    if (hz < wall_hz - 40) return content_db;
    // One dB a hertz, meeting both flat parts without a step. For a wall at 16900 the level is -30
    // at 16860, -70 at 16900 and -130 from 16960.
    if (hz < wall_hz + 60) return content_db - (hz - (wall_hz - 40));
    return content_db - 100.0;
  };
}

// A lowpass or bitrate of 0 stands for not known. The quality is an optional instead, since 0 is a
// real setting there (-V 0) and must stay distinct from no setting.
encoding_facts facts(unsigned rate, unsigned lowpass, unsigned kbps = 0, std::optional<unsigned> quality = {}) {
  encoding_facts facts;
  facts.sampling_rate = rate;
  facts.tag_lowpass_hz = lowpass;
  facts.bitrate_kbps = kbps;
  facts.vbr_quality = quality;
  return facts;
}

/// -30 dB to 8 kHz, then down 20 dB a kHz (no wall) to -90 dB from 11 kHz.
double quiet_top(double hz) { return hz < 8000 ? -30.0 : hz < 11000 ? -30.0 - 20.0 * (hz - 8000) / 1000 : -90.0; }

// One spectrum, the encoding it is judged under, and all that is expected of the judgement. An
// empty cutoff_hz or typical_kbps is itself an expectation: the judgement must then hold no value.
struct verdict_case {
  const char* what;
  unsigned rate;
  std::function<double(double)> level;
  encoding_facts encoding;
  spectrum_verdict verdict;
  std::optional<double> cutoff_hz;  ///< within 100 Hz; nullopt: none
  std::optional<unsigned> typical_kbps;
};

TEST(spectrum_verdict, judges_synthetic_spectra) {
  // The fixed seed repeats the same jitter on every run with one standard library. Another library
  // may draw other values, as the algorithm behind normal_distribution is left to it.
  std::mt19937 generator(3);
  std::normal_distribution<double> jitter(0.0, 3.0);
  std::vector<double> noise(bins);
  // Drawn once for each bin before any case is built, so a level function gives the same answer
  // whenever it is asked for the same frequency.
  for (double& value : noise) value = jitter(generator);
  // The rate passed here must be that of the case. With 32000 given for a 44100 spectrum, the top
  // frequency would index 22050 * 4096 / 32000 = 2822, past the last bin.
  const auto noisy = [&](std::function<double(double)> level, unsigned rate) {
    // Undoes the bin to hertz step of spectrum_of. Adding 0.5 rounds to the nearest bin, so a
    // product that comes out a hair under a whole number does not slip to the bin below. The
    // function keeps its own copies of the level and the noise.
    return [=](double hz) { return level(hz) + noise[static_cast<std::size_t>(hz * 4096.0 / rate + 0.5)]; };
  };
  // A cutoff is expected wherever a wall is found, even if the encoding explains it, while a
  // typical bitrate goes with likely_transcoded alone. Near the limit at 32 kHz, a wall 800 Hz
  // under the 16000 kept counts as a transcode and one 600 Hz under does not.
  const std::vector<verdict_case> cases = {
      {"a wall at 16.9 kHz under a 320 encoding", 44100, wall_at(16900), facts(44100, 20500, 320),
       spectrum_verdict::likely_transcoded, 16900, 128},
      {"the same wall with a floor that jitters by 3 dB", 44100, noisy(wall_at(16900), 44100),
       facts(44100, 20500, 320), spectrum_verdict::likely_transcoded, 16900, 128},
      {"the same wall where the encoding keeps 17 kHz: its own", 44100, wall_at(16900), facts(44100, 17000, 128),
       spectrum_verdict::full_band, 16900, std::nullopt},
      {"a wall at 15.3 kHz under -V 0", 44100, wall_at(15300), facts(44100, 0, 250, 0u),
       spectrum_verdict::likely_transcoded, 15300, 96},
      {"a wall at 17.6 kHz, the tag saying nothing of a 320 CBR file", 44100, wall_at(17600), facts(44100, 0, 320),
       spectrum_verdict::likely_transcoded, 17600, 160},
      {"a 320 encoding's own wall at 20.3 kHz", 44100, wall_at(20300), facts(44100, 20500, 320),
       spectrum_verdict::full_band, 20300, std::nullopt},
      {"a -V 0 encoding's own wall near 21.3 kHz", 44100, wall_at(21300), facts(44100, 22100, 0, 0u),
       spectrum_verdict::full_band, 21300, std::nullopt},
      {"a wall at 19.6 kHz, typical of 256 kbit/s: no sign of a first encoding", 44100, wall_at(19600),
       facts(44100, 0, 0, 0u), spectrum_verdict::full_band, 19600, std::nullopt},
      {"a gentle slope of 12 dB a kHz from 12 kHz", 44100,
       [](double hz) { return hz < 12000 ? -30.0 : -30.0 - 12.0 * (hz - 12000) / 1000; }, facts(44100, 20500, 320),
       spectrum_verdict::full_band, std::nullopt, std::nullopt},
      {"flat content to the top", 44100, [](double) { return -30.0; }, facts(44100, 0, 0),
       spectrum_verdict::full_band, std::nullopt, std::nullopt},
      {"a quiet top: -60 dB under the body from 11 kHz", 44100, quiet_top, facts(44100, 20500, 320), spectrum_verdict::cannot_tell,
       std::nullopt, std::nullopt},
      {"a wall at 16.9 kHz on content 60 dB under the body", 44100,
       [](double hz) { return hz < 11000 ? quiet_top(hz) : wall_at(16900, -90.0)(hz); }, facts(44100, 20500, 320),
       spectrum_verdict::cannot_tell, std::nullopt, std::nullopt},
      {"a wall with a pilot tone above it, 40 dB under the content", 44100,
       [](double hz) { return std::abs(hz - 19000) < 30 ? -70.0 : wall_at(16900)(hz); }, facts(44100, 20500, 320),
       spectrum_verdict::likely_transcoded, 16900, 128},
      {"a fall of 45 dB onto a floor of content 45 dB under the body", 44100,
       [](double hz) { return hz < 16900 ? -30.0 : -75.0; }, facts(44100, 20500, 320), spectrum_verdict::full_band,
       std::nullopt, std::nullopt},
      {"a wall of only 15 dB", 44100, [](double hz) { return hz < 16900 ? -30.0 : -45.0; }, facts(44100, 20500, 320),
       spectrum_verdict::full_band, std::nullopt, std::nullopt},
      {"a wall at 15.2 kHz at 32 kHz, which keeps to 16 kHz", 32000, wall_at(15200), facts(32000, 16000, 320),
       spectrum_verdict::likely_transcoded, 15200, 96},
      {"a resampler's wall at 15.4 kHz at 32 kHz under 320 kbit/s", 32000, wall_at(15400),
       facts(32000, 16000, 320), spectrum_verdict::full_band, 15400, std::nullopt},
      {"a wall at 16.8 kHz at 48 kHz under 256 kbit/s", 48000, wall_at(16800), facts(48000, 19700, 256),
       spectrum_verdict::likely_transcoded, 16800, 128},
  };
  for (const verdict_case& c : cases) {
    const std::vector<double> db = spectrum_of(c.rate, c.level);
    const spectrum_judgement judged = judge_spectrum(db.data(), db.size(), c.encoding);
    // Names are compared so that a failure prints words, and the std::string makes the comparison
    // go by content.
    EXPECT_EQ(spectrum_verdict_name(judged.verdict), std::string(spectrum_verdict_name(c.verdict))) << c.what;
    EXPECT_EQ(judged.cutoff_hz.has_value(), c.cutoff_hz.has_value()) << c.what;
    // EXPECT_EQ above does not stop the test, so both optionals are checked again before they are
    // read.
    if (judged.cutoff_hz && c.cutoff_hz) {
      // The tolerance matches the 100 Hz over which the wall falls: the cutoff may be placed at
      // any point of the slope.
      EXPECT_NEAR(*judged.cutoff_hz, *c.cutoff_hz, 100.0) << c.what;
    }
    // Two empty optionals compare equal, so this also fails when a bitrate is named where none is
    // expected.
    EXPECT_EQ(judged.typical_source_kbps, c.typical_kbps) << c.what;
  }
}

TEST(spectrum_verdict, says_its_verdict_in_words) {
  const std::vector<double> cut = spectrum_of(44100, wall_at(16900));
  const spectrum_judgement transcoded = judge_spectrum(cut.data(), cut.size(), facts(44100, 20500, 320));
  spectrum_judgement fixed = transcoded;
  fixed.cutoff_hz = 16900;  // the words, free of where the cutoff fell
  // describe is given the judgement alone, so the 20.5 kHz has to be carried in it from the
  // encoding's facts by judge_spectrum.
  EXPECT_EQ(describe(fixed),
            "likely transcoded: the content stops at 16.9 kHz, but this encoding keeps up to 20.5 kHz "
            "(typical of 128 kbit/s or less)");

  // This wall lies just 50 Hz under the tag's 20500, so it counts as the encoding's own.
  const std::vector<double> own = spectrum_of(44100, wall_at(20450));
  spectrum_judgement full = judge_spectrum(own.data(), own.size(), facts(44100, 20500, 320));
  // The wording depends on the verdict, so with another one the texts below would mean nothing and
  // the test stops here.
  ASSERT_EQ(full.verdict, spectrum_verdict::full_band);
  full.cutoff_hz = 20400;
  EXPECT_EQ(describe(full), "full band: content up to 20.4 kHz");
  full.cutoff_hz.reset();  // no wall: up to what the encoding keeps
  EXPECT_EQ(describe(full), "full band: content up to 20.5 kHz");

  // quiet_top reaches its floor at -30 - 20 * 3 = -90 dB at 11 kHz, the frequency the sentence
  // names.
  const std::vector<double> quiet = spectrum_of(44100, quiet_top);
  EXPECT_EQ(describe(judge_spectrum(quiet.data(), quiet.size(), facts(44100, 20500, 320))),
            "cannot tell: the audio holds little above 11 kHz");
}

// The order of sources is the tag, the VBR quality, then the bitrate: 190 kbit/s with -V 2 gives
// the 18500 of the -V 2 row. Without a usable row the answer is half the rate less 1000, so 22050
// Hz gives 11025 - 1000 = 10025. The result is capped at half the rate, which turns a tag of 16500
// at 32 kHz into 16000.
TEST(spectrum_verdict, takes_what_the_encoding_keeps_from_the_tag_then_the_table) {
  struct keeps_case {
    const char* what;
    encoding_facts encoding;
    unsigned keeps_hz;
  } const cases[] = {
      {"the tag's lowpass first", facts(44100, 19500, 128), 19500},
      {"-V 2 at 44.1 kHz", facts(44100, 0, 190, 2u), 18500},
      {"-V 5 at 48 kHz", facts(48000, 0, 130, 5u), 17000},
      {"128 kbit/s CBR", facts(44100, 0, 128), 17000},
      {"an ABR target between 128 and 160", facts(44100, 0, 144), 17250},
      {"a bitrate under the table's", facts(44100, 0, 8), 5400},
      {"nothing known: half the rate less 1 kHz", facts(44100, 0, 0), 21050},
      {"a rate outside the table", facts(22050, 0, 64), 10025},
      {"a tag above half the rate", facts(32000, 16500, 320), 16000},
  };
  for (const keeps_case& c : cases) EXPECT_EQ(encoding_keeps_hz(c.encoding), c.keeps_hz) << c.what;
}

TEST(spectrum_verdict, tells_a_sampling_rate_low_for_its_bitrate) {
  // Flat content has no wall, which leaves the sampling rate and the bitrate as the things that
  // vary between these checks.
  const std::vector<double> flat32 = spectrum_of(32000, [](double) { return -30.0; });
  EXPECT_TRUE(judge_spectrum(flat32.data(), flat32.size(), facts(32000, 0, 320)).sampling_rate_below_bitrate);
  EXPECT_FALSE(judge_spectrum(flat32.data(), flat32.size(), facts(32000, 0, 96)).sampling_rate_below_bitrate);
  const std::vector<double> flat44 = spectrum_of(44100, [](double) { return -30.0; });
  EXPECT_FALSE(judge_spectrum(flat44.data(), flat44.size(), facts(44100, 0, 320)).sampling_rate_below_bitrate);
}

TEST(spectrum_verdict, cannot_tell_without_a_spectrum) {
  const double two[] = {-30.0, -30.0};
  // Two bins are too few to judge, though the encoding's facts are complete.
  EXPECT_EQ(judge_spectrum(two, 2, facts(44100, 0, 320)).verdict, spectrum_verdict::cannot_tell);
  const std::vector<double> flat = spectrum_of(44100, [](double) { return -30.0; });
  // The reverse case: a full spectrum, but with a rate of 0 its bins have no frequencies.
  EXPECT_EQ(judge_spectrum(flat.data(), flat.size(), facts(0, 0, 320)).verdict, spectrum_verdict::cannot_tell);
}

TEST(lame_lowpass, holds_the_measured_defaults) {
  // The band is 0 to 0 in the rows whose lowpass is half the rate. The lowpass need not lie inside
  // the band: for -V 2 it is 18500, below the band's 18671.
  struct row_case {
    lowpass_mode mode;
    unsigned setting, rate, lowpass_hz, band_low_hz, band_high_hz;
  } const cases[] = {
      {lowpass_mode::cbr, 128, 44100, 17000, 16538, 17071}, {lowpass_mode::cbr, 320, 44100, 20500, 20094, 20627},
      {lowpass_mode::cbr, 320, 48000, 20500, 20323, 20903}, {lowpass_mode::vbr, 2, 44100, 18500, 18671, 19205},
      {lowpass_mode::vbr, 0, 44100, 22050, 0, 0},           {lowpass_mode::cbr, 320, 32000, 16000, 0, 0},
  };
  for (const row_case& c : cases) {
    const lowpass_entry* row = find_lame_lowpass(c.mode, c.setting, c.rate);
    // ASSERT rather than EXPECT, because the lines below read through the pointer.
    ASSERT_NE(row, nullptr) << c.setting << " at " << c.rate;
    EXPECT_EQ(row->lowpass_hz, c.lowpass_hz) << c.setting << " at " << c.rate;
    EXPECT_EQ(row->band_low_hz, c.band_low_hz) << c.setting << " at " << c.rate;
    EXPECT_EQ(row->band_high_hz, c.band_high_hz) << c.setting << " at " << c.rate;
  }
  // A rate or setting the table lacks is answered with null or an empty optional, not with the
  // nearest row.
  EXPECT_EQ(find_lame_lowpass(lowpass_mode::cbr, 128, 22050), nullptr);
  EXPECT_EQ(lame_lowpass_hz(lowpass_mode::vbr, 10, 44100), std::nullopt);
  // Each rate's CBR lowpass rises with the bitrate.
  std::size_t rows = 0;
  // The call sets rows to the table's length, which bounds the loop below.
  const lowpass_entry* table = lame_lowpass_table(rows);
  // Starts at 1 because each row is held against the one before it. Pairs that differ in mode or
  // rate are skipped, so the drop where one rate's rows give way to the next is no failure, and
  // equal neighbours pass.
  for (std::size_t i = 1; i < rows; ++i)
    if (table[i].mode == lowpass_mode::cbr && table[i - 1].mode == lowpass_mode::cbr &&
        table[i].sampling_rate == table[i - 1].sampling_rate) {
      EXPECT_GE(table[i].lowpass_hz, table[i - 1].lowpass_hz) << table[i].setting << " at " << table[i].sampling_rate;
    }
}

// A cutoff need not match a row exactly: 16750 and 16900 both give 128, while 17400 already gives
// 160. 21000 is too high to point to any class. At 22050 Hz a class is still named, although
// find_lame_lowpass has no 128 kbit/s row for that rate.
TEST(lame_lowpass, names_the_bitrate_class_a_cutoff_is_typical_of) {
  struct class_case {
    double cutoff_hz;
    unsigned rate;
    std::optional<unsigned> kbps;
  } const cases[] = {
      {16900, 44100, 128u}, {16750, 44100, 128u}, {17400, 44100, 160u}, {15300, 44100, 96u},
      {18900, 44100, 192u}, {21000, 44100, std::nullopt}, {15200, 32000, 96u}, {16800, 22050, 128u},
  };
  for (const class_case& c : cases)
    EXPECT_EQ(typical_bitrate_kbps(c.cutoff_hz, c.rate), c.kbps) << c.cutoff_hz << " Hz at " << c.rate;
}

}  // namespace
}  // namespace ratescope::audio
