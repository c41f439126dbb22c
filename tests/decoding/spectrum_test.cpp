// The averaged spectrum and the spectrogram on generated samples.
#include "decoding/spectrum.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace ratescope::decoding {
namespace {

constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr std::size_t block = spectrum_block;

std::vector<float> sine(double hz, std::size_t count, double amplitude = 1.0) {
  std::vector<float> samples(count);
  for (std::size_t n = 0; n < count; ++n)
    samples[n] = static_cast<float>(amplitude * std::sin(2.0 * pi * hz * static_cast<double>(n) / rate));
  return samples;
}

std::vector<float> white_noise(std::size_t count, unsigned seed, double amplitude = 0.5) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  std::vector<float> samples(count);
  for (float& sample : samples) sample = static_cast<float>(uniform(generator));
  return samples;
}

std::vector<double> levels(const power_spectrum& spectrum) {
  std::vector<double> db(spectrum_bins);
  spectrum.average_db(db.data());
  return db;
}

/// The mean power of the bins from from_hz to to_hz, in dB.
double band_db(const std::vector<double>& db, double from_hz, double to_hz) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t bin = 0; bin < db.size(); ++bin) {
    const double hz = bin * rate / block;
    if (hz < from_hz || hz > to_hz) continue;
    sum += std::pow(10.0, db[bin] / 10.0);
    ++count;
  }
  return 10.0 * std::log10(sum / count);
}

std::vector<float> spectrogram(const power_spectrum& spectrum) {
  std::vector<float> db(spectrogram_rows * spectrum.spectrogram_columns());
  spectrum.spectrogram_db(db.data());
  return db;
}

TEST(power_spectrum, reads_a_full_scale_sine_near_0_db_at_its_bin) {
  // On a bin's centre, in pieces that cross the blocks' edges.
  const std::size_t bin = 372;  // 4005 Hz
  const std::vector<float> samples = sine(bin * rate / block, 10 * block);
  power_spectrum spectrum;
  for (std::size_t at = 0; at < samples.size(); at += 1000)
    spectrum.add(samples.data() + at, std::min<std::size_t>(1000, samples.size() - at));
  EXPECT_EQ(spectrum.blocks_used(), 10u);
  const std::vector<double> db = levels(spectrum);
  EXPECT_NEAR(db[bin], 0.0, 0.05);
  // The Hann window's main lobe is two bins wide either side: the next
  // bin reads -6 dB, three bins off far less.
  EXPECT_NEAR(db[bin + 1], -6.02, 0.1);
  EXPECT_LT(db[bin + 3], -60.0);
  EXPECT_LT(db[bin - 3], -60.0);
  EXPECT_LT(db[100], -100.0);
  // -20 dB of amplitude reads -20 dB.
  power_spectrum quieter;
  const std::vector<float> tenth = sine(bin * rate / block, 4 * block, 0.1);
  quieter.add(tenth.data(), tenth.size());
  EXPECT_NEAR(levels(quieter)[bin], -20.0, 0.05);
}

TEST(power_spectrum, reads_white_noise_flat_and_leaves_a_partial_block_out) {
  const std::vector<float> samples = white_noise(64 * block + 100, 7);
  power_spectrum spectrum;
  spectrum.add(samples.data(), samples.size());
  EXPECT_EQ(spectrum.blocks_used(), 64u);
  EXPECT_EQ(spectrum.samples_seen(), 64 * block + 100);
  const std::vector<double> db = levels(spectrum);
  const double low = band_db(db, 500, 5000), high = band_db(db, 15000, 21000);
  EXPECT_NEAR(low, high, 0.5) << "low band " << low << " dB, high band " << high << " dB";
  // Uniform noise of amplitude 0.5 has a power of 1/12 per sample:
  // 10 log10(1/12 * 3/8 * 4096 / (4096/4)^2) = -39.1 dB a bin.
  EXPECT_NEAR(low, -39.1, 0.5);
}

TEST(power_spectrum, shows_the_wall_where_noise_was_cut) {
  // White noise through a 1023-tap windowed-sinc lowpass at 12 kHz.
  const std::vector<float> noise = white_noise(40 * block + 1023, 11);
  const std::size_t taps = 1023;
  const double cut = 12000.0 / rate;
  std::vector<double> kernel(taps);
  for (std::size_t k = 0; k < taps; ++k) {
    const double m = static_cast<double>(k) - (taps - 1) / 2.0;
    const double sinc = m == 0 ? 2 * cut : std::sin(2 * pi * cut * m) / (pi * m);
    kernel[k] = sinc * (0.42 - 0.5 * std::cos(2 * pi * k / (taps - 1)) + 0.08 * std::cos(4 * pi * k / (taps - 1)));
  }
  std::vector<float> cut_noise(noise.size() - taps);
  for (std::size_t n = 0; n < cut_noise.size(); ++n) {
    double sum = 0;
    for (std::size_t k = 0; k < taps; ++k) sum += kernel[k] * noise[n + k];
    cut_noise[n] = static_cast<float>(sum);
  }
  power_spectrum spectrum;
  spectrum.add(cut_noise.data(), cut_noise.size());
  const std::vector<double> db = levels(spectrum);
  const double below = band_db(db, 9000, 11800), above = band_db(db, 12200, 15000);
  EXPECT_NEAR(below, -39.1, 1.0);
  EXPECT_LT(above, below - 60.0) << "below the cut " << below << " dB, above it " << above << " dB";
}

TEST(power_spectrum, reads_the_floor_without_a_block_and_uses_one_block_in_every) {
  power_spectrum empty;
  const std::vector<float> short_run = sine(1000, block - 1);
  empty.add(short_run.data(), short_run.size());
  for (double level : levels(empty)) ASSERT_EQ(level, spectrum_floor_db);

  // One block in 3: blocks 0, 3, 6 of 8. Blocks 1 and 2 hold another tone,
  // which must not show.
  std::vector<float> samples = sine(1000, 8 * block);
  const std::vector<float> other = sine(5000, 2 * block);
  std::copy(other.begin(), other.end(), samples.begin() + block);
  power_spectrum sparse(3);
  sparse.add(samples.data(), samples.size());
  EXPECT_EQ(sparse.blocks_used(), 3u);
  const std::vector<double> db = levels(sparse);
  EXPECT_GT(db[static_cast<std::size_t>(1000 * block / rate + 0.5)], -3.0);
  EXPECT_LT(db[static_cast<std::size_t>(5000 * block / rate + 0.5)], -60.0);
}

/// The spectrogram's row that a frequency falls in: bands of 8 bins.
std::size_t row_of(double hz) { return static_cast<std::size_t>(hz * block / rate) / 8; }

TEST(power_spectrum_spectrogram, maps_time_to_columns_by_the_expected_length) {
  // 1 kHz for 16 blocks, then 10 kHz for 16: with 8 columns the first 4
  // show the low tone, the last 4 the high one.
  std::vector<float> samples = sine(1000, 16 * block);
  const std::vector<float> high = sine(10000, 16 * block);
  samples.insert(samples.end(), high.begin(), high.end());
  power_spectrum spectrum(1, 8, samples.size());
  spectrum.add(samples.data(), samples.size());
  ASSERT_EQ(spectrum.spectrogram_columns(), 8u);
  const std::vector<float> db = spectrogram(spectrum);
  for (std::size_t column = 0; column < 8; ++column) {
    const float low_level = db[row_of(1000) * 8 + column], high_level = db[row_of(10000) * 8 + column];
    if (column < 4) {
      EXPECT_GT(low_level, -20.0f) << "column " << column;
      EXPECT_LT(high_level, -80.0f) << "column " << column;
    } else {
      EXPECT_LT(low_level, -80.0f) << "column " << column;
      EXPECT_GT(high_level, -20.0f) << "column " << column;
    }
  }
}

TEST(power_spectrum_spectrogram, repeats_the_column_before_where_no_block_fell) {
  // 4 blocks over 8 columns: blocks land in columns 0, 2, 4, 6; each odd
  // column repeats the one before. Each block holds its own tone.
  const double tones[] = {1000, 3000, 6000, 9000};
  std::vector<float> samples;
  for (double hz : tones) {
    const std::vector<float> part = sine(hz, block);
    samples.insert(samples.end(), part.begin(), part.end());
  }
  power_spectrum spectrum(1, 8, samples.size());
  spectrum.add(samples.data(), samples.size());
  const std::vector<float> db = spectrogram(spectrum);
  for (std::size_t b = 0; b < 4; ++b) {
    const std::size_t row = row_of(tones[b]);
    EXPECT_GT(db[row * 8 + 2 * b], -20.0f) << "block " << b;
    for (std::size_t r = 0; r < spectrogram_rows; ++r)
      ASSERT_EQ(db[r * 8 + 2 * b + 1], db[r * 8 + 2 * b]) << "row " << r << ", column " << 2 * b + 1;
  }
}

TEST(power_spectrum_spectrogram, merges_columns_pairwise_when_the_length_is_unknown) {
  // 1 kHz for 300 blocks, then 10 kHz for 300, into 8 columns: however many
  // blocks come, at most 8 columns are held, the low tone before the high
  // one.
  power_spectrum spectrum(1, 8, 0);
  const std::vector<float> low = sine(1000, block), high = sine(10000, block);
  std::size_t widest = 0;
  for (int b = 0; b < 600; ++b) {
    spectrum.add(b < 300 ? low.data() : high.data(), block);
    widest = std::max(widest, spectrum.spectrogram_columns());
  }
  EXPECT_EQ(widest, 8u);
  // 600 blocks: columns of 128 blocks, 5 in use; 300 of them low ones.
  const std::size_t width = spectrum.spectrogram_columns();
  ASSERT_EQ(width, 5u);
  const std::vector<float> db = spectrogram(spectrum);
  EXPECT_GT(db[row_of(1000) * width + 0], -20.0f);
  EXPECT_LT(db[row_of(10000) * width + 0], -80.0f);
  EXPECT_GT(db[row_of(10000) * width + 4], -20.0f);
  EXPECT_LT(db[row_of(1000) * width + 4], -80.0f);
  // Column 2 (blocks 256 to 383) holds both: 44 low blocks, 84 high ones.
  EXPECT_NEAR(db[row_of(1000) * width + 2], db[row_of(1000) * width + 0] + 10 * std::log10(44.0 / 128), 0.1);
}

}  // namespace
}  // namespace ratescope::decoding
