// The averaged power spectrum and the spectrogram, on KissFFT's real
// transform.
#include "decoding/spectrum.h"

#include <algorithm>  // std::copy_n, std::fill
#include <cmath>      // std::cos, std::log10
#include <new>        // std::bad_alloc

#include <kiss_fftr.h>

namespace ratescope::decoding {

namespace {

constexpr std::size_t bins_per_band = 8;
constexpr double pi = 3.14159265358979323846;
/// The power of a full-scale sine at its bin under the Hann window:
/// (N/2 * the window's mean of 1/2)^2.
constexpr double full_scale_power = (spectrum_block / 4.0) * (spectrum_block / 4.0);

double level_db(double mean_power) {
  if (!(mean_power > 0)) return spectrum_floor_db;
  const double db = 10.0 * std::log10(mean_power / full_scale_power);
  return db < spectrum_floor_db ? spectrum_floor_db : db;
}

/// The band's bins: 8 from band * 8; the last band takes the top bin too.
std::size_t band_end(std::size_t band) {
  return band + 1 == spectrogram_rows ? spectrum_bins : (band + 1) * bins_per_band;
}

}  // namespace

power_spectrum::power_spectrum(unsigned every, std::size_t columns, std::uint64_t expected_samples,
                               std::uint64_t first_sample) noexcept
    : every_(every == 0 ? 1 : every),
      columns_(columns),
      expected_samples_(expected_samples),
      first_sample_(first_sample),
      samples_seen_(first_sample),
      head_needed_(static_cast<std::size_t>((spectrum_block - first_sample % spectrum_block) % spectrum_block)) {
  try {
    head_.resize(head_needed_);
    window_.resize(spectrum_block);
    block_.resize(spectrum_block);
    windowed_.resize(spectrum_block);
    spectrum_.resize(2 * spectrum_bins);
    power_sum_.assign(spectrum_bins, 0.0);
    band_sum_.assign(columns_ * spectrogram_rows, 0.0);
    column_blocks_.assign(columns_, 0);
  } catch (const std::bad_alloc&) {
    return;  // not ready
  }
  // Periodic Hann: the window of a block that repeats, so that its mean is
  // exactly 1/2.
  for (std::size_t n = 0; n < spectrum_block; ++n)
    window_[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(n) / spectrum_block));
  transform_ = kiss_fftr_alloc(static_cast<int>(spectrum_block), 0, nullptr, nullptr);
}

power_spectrum::~power_spectrum() {
  if (transform_ != nullptr) kiss_fftr_free(transform_);
}

void power_spectrum::add(const float* mono, std::size_t count) noexcept {
  if (!ready()) return;
  if (head_fill_ < head_needed_) {
    const std::size_t take = std::min(count, head_needed_ - head_fill_);
    std::copy_n(mono, take, head_.data() + head_fill_);
    head_fill_ += take;
    mono += take;
    count -= take;
    samples_seen_ += take;
  }
  while (count > 0) {
    const std::size_t take = std::min(count, spectrum_block - block_fill_);
    // Blocks left out by every are counted by their place, never copied.
    const bool used = (samples_seen_ / spectrum_block) % every_ == 0;
    if (used) std::copy_n(mono, take, block_.data() + block_fill_);
    block_fill_ += take;
    mono += take;
    count -= take;
    samples_seen_ += take;
    if (block_fill_ == spectrum_block) {
      if (used) transform_block(samples_seen_ - spectrum_block);
      block_fill_ = 0;
    }
  }
}

void power_spectrum::join(power_spectrum& next) noexcept {
  if (!ready() || !next.ready() || next.columns_ != columns_) return;
  // The block cut by the edge: this one's last samples and next's first.
  const bool contiguous = next.first_sample_ == samples_seen_ && block_fill_ == samples_seen_ % spectrum_block &&
                          (head_fill_ == head_needed_ || block_fill_ == 0);
  if (contiguous && next.head_fill_ > 0) {
    const std::uint64_t block_start = samples_seen_ - block_fill_;
    if ((block_start / spectrum_block) % every_ == 0)
      std::copy_n(next.head_.data(), next.head_fill_, block_.data() + block_fill_);
    block_fill_ += next.head_fill_;
    if (block_fill_ == spectrum_block) {
      if ((block_start / spectrum_block) % every_ == 0) transform_block(block_start);
      block_fill_ = 0;
    }
  }
  for (std::size_t bin = 0; bin < spectrum_bins; ++bin) power_sum_[bin] += next.power_sum_[bin];
  for (std::size_t i = 0; i < band_sum_.size(); ++i) band_sum_[i] += next.band_sum_[i];
  for (std::size_t column = 0; column < columns_; ++column) column_blocks_[column] += next.column_blocks_[column];
  columns_in_use_ = std::max(columns_in_use_, next.columns_in_use_);
  blocks_used_ += next.blocks_used_;
  // The samples after next's last whole block wait for the segment after.
  if (next.head_fill_ == next.head_needed_ && next.samples_seen_ > next.first_sample_ + next.head_needed_) {
    block_.swap(next.block_);
    block_fill_ = next.block_fill_;
  } else if (!contiguous) {
    block_fill_ = 0;
  }
  samples_seen_ = next.samples_seen_;
  next.blocks_used_ = 0;
}

void power_spectrum::transform_block(std::uint64_t first_sample) noexcept {
  for (std::size_t n = 0; n < spectrum_block; ++n) windowed_[n] = block_[n] * window_[n];
  kiss_fftr(transform_, windowed_.data(), reinterpret_cast<kiss_fft_cpx*>(spectrum_.data()));
  // The bins' powers go to the mean spectrum, and summed by band to the
  // block's column.
  double* bands = nullptr;
  if (columns_ > 0) bands = band_sum_.data() + column_of(first_sample) * spectrogram_rows;
  std::size_t band = 0;
  double band_power = 0;
  for (std::size_t bin = 0; bin < spectrum_bins; ++bin) {
    const double re = spectrum_[2 * bin], im = spectrum_[2 * bin + 1];
    const double power = re * re + im * im;
    power_sum_[bin] += power;
    band_power += power;
    if (bin + 1 == band_end(band)) {
      if (bands != nullptr) bands[band] += band_power / static_cast<double>(bin + 1 - band * bins_per_band);
      band_power = 0;
      ++band;
    }
  }
  ++blocks_used_;
}

std::size_t power_spectrum::column_of(std::uint64_t first_sample) noexcept {
  std::size_t column;
  if (expected_samples_ > 0) {
    // floor(first sample * columns / expected) without the product: the
    // whole expected lengths, then the rest (below expected, so its
    // product with the columns fits). Blocks past the expected end go to
    // the last column.
    const std::uint64_t whole = first_sample / expected_samples_, rest = first_sample % expected_samples_;
    const std::uint64_t scaled = whole * columns_ + rest * columns_ / expected_samples_;
    column = scaled >= columns_ ? columns_ - 1 : static_cast<std::size_t>(scaled);
  } else {
    const std::uint64_t block = first_sample / spectrum_block;
    while (block / column_span_ >= columns_) merge_columns();
    column = static_cast<std::size_t>(block / column_span_);
    columns_in_use_ = std::max(columns_in_use_, column + 1);
  }
  ++column_blocks_[column];
  return column;
}

void power_spectrum::merge_columns() noexcept {
  // Column i takes old columns 2i and 2i + 1: each now spans twice the
  // blocks, and the upper half is free again.
  for (std::size_t to = 0; to < columns_; ++to) {
    double* into = band_sum_.data() + to * spectrogram_rows;
    std::uint32_t blocks = 0;
    double merged[spectrogram_rows] = {};
    for (std::size_t from = 2 * to; from < std::min(2 * to + 2, columns_); ++from) {
      const double* source = band_sum_.data() + from * spectrogram_rows;
      for (std::size_t row = 0; row < spectrogram_rows; ++row) merged[row] += source[row];
      blocks += column_blocks_[from];
    }
    std::copy_n(merged, spectrogram_rows, into);
    column_blocks_[to] = blocks;
  }
  column_span_ *= 2;
  columns_in_use_ = (columns_in_use_ + 1) / 2;
}

void power_spectrum::average_db(double* out) const noexcept {
  for (std::size_t bin = 0; bin < spectrum_bins; ++bin)
    out[bin] = blocks_used_ == 0 ? spectrum_floor_db : level_db(power_sum_[bin] / static_cast<double>(blocks_used_));
}

std::size_t power_spectrum::spectrogram_columns() const noexcept {
  if (!ready()) return 0;
  return expected_samples_ > 0 ? columns_ : columns_in_use_;
}

void power_spectrum::spectrogram_db(float* out) const noexcept {
  const std::size_t width = spectrogram_columns();
  for (std::size_t column = 0; column < width; ++column) {
    const double* bands = band_sum_.data() + column * spectrogram_rows;
    const std::uint32_t blocks = column_blocks_[column];
    for (std::size_t row = 0; row < spectrogram_rows; ++row) {
      float& level = out[row * width + column];
      if (blocks > 0)
        level = static_cast<float>(level_db(bands[row] / blocks));
      else
        level = column == 0 ? static_cast<float>(spectrum_floor_db) : out[row * width + column - 1];
    }
  }
}

}  // namespace ratescope::decoding
