// The averaged power spectrum of a decoded stream and its spectrogram, made
// in one pass over the mono mix. Standard library and KissFFT only: it is
// compiled into the decoding module, so nothing here throws to the caller.
#ifndef RATESCOPE_DECODING_SPECTRUM_H
#define RATESCOPE_DECODING_SPECTRUM_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct kiss_fftr_state;

namespace ratescope::decoding {

/// Samples a block of the transform holds; blocks do not overlap.
inline constexpr std::size_t spectrum_block = 4096;
/// Bins of the averaged spectrum: 0 Hz to half the sampling rate in steps
/// of sampling rate / spectrum_block.
inline constexpr std::size_t spectrum_bins = spectrum_block / 2 + 1;
/// Rows of the spectrogram: linear bands of 8 bins from 0 Hz, the lowest
/// first; the last ends at half the sampling rate (its top bin included).
inline constexpr std::size_t spectrogram_rows = 256;
/// The level that no power, and anything quieter, reads as.
inline constexpr double spectrum_floor_db = -200.0;

/// Fed the mono mix (the mean of the channels, full scale at +-1) in
/// blocks of any length, it transforms each whole block of spectrum_block
/// samples under a periodic Hann window and keeps, over the blocks it
/// uses, the mean power per bin and the spectrogram's band powers per
/// column. A last partial block is left out. Memory is fixed at
/// construction whatever the stream's length.
class power_spectrum {
 public:
  /// every: transform one block in every (1 or 0: all of them), to save
  /// time on long streams. columns: the spectrogram's width (0: none).
  /// expected_samples: the stream's length in samples, which maps blocks to
  /// columns by time; 0 when unknown, the columns then being filled as
  /// blocks come and merged pairwise when full.
  ///
  /// first_sample: the place of the first sample taken in the stream,
  /// for a segment of it measured beside the others (see join): blocks
  /// lie where they would from the stream's start, and the samples before
  /// the first whole block are kept for the segment before.
  ///
  /// Allocation failure leaves the object not ready(): it then takes no
  /// samples and reads as no block used.
  explicit power_spectrum(unsigned every = 1, std::size_t columns = 0, std::uint64_t expected_samples = 0,
                          std::uint64_t first_sample = 0) noexcept;
  ~power_spectrum();
  power_spectrum(const power_spectrum&) = delete;
  power_spectrum& operator=(const power_spectrum&) = delete;

  bool ready() const noexcept { return transform_ != nullptr; }

  /// Takes count more samples of the mono mix.
  void add(const float* mono, std::size_t count) noexcept;

  /// Adds the measure of the segment that follows this one's, made with
  /// the same settings: its sums, and the block cut by the segments' edge,
  /// made whole when next starts where this one's samples end. next is
  /// left spent.
  void join(power_spectrum& next) noexcept;

  /// The place after the last sample taken, in the stream.
  std::uint64_t samples_seen() const noexcept { return samples_seen_; }
  /// Blocks transformed so far.
  std::uint64_t blocks_used() const noexcept { return blocks_used_; }

  /// Writes spectrum_bins levels to out: 10 log10(mean power / (4096/4)^2)
  /// per bin, so that a full-scale sine reads about 0 dB at its bin;
  /// floored at spectrum_floor_db (every bin when no block was used).
  void average_db(double* out) const noexcept;

  /// The spectrogram's width: the columns asked for when the length was
  /// given; when it was not, the columns filled so far (at most those asked
  /// for, and at least half of them once they were first full).
  std::size_t spectrogram_columns() const noexcept;

  /// Writes spectrogram_rows x spectrogram_columns() levels to out, row by
  /// row from the lowest band, each the mean power of the column's blocks
  /// over the band's bins in dB as average_db reads it. A column that no
  /// block reached repeats the one before it (the floor for the first).
  void spectrogram_db(float* out) const noexcept;

 private:
  void transform_block(std::uint64_t first_sample) noexcept;
  std::size_t column_of(std::uint64_t first_sample) noexcept;
  void merge_columns() noexcept;

  unsigned every_;
  std::size_t columns_;
  std::uint64_t expected_samples_;
  kiss_fftr_state* transform_ = nullptr;
  std::vector<float> window_;
  std::vector<float> block_;
  std::size_t block_fill_ = 0;
  std::vector<float> windowed_;
  std::vector<float> spectrum_;  ///< complex pairs out of the transform
  std::vector<double> power_sum_;
  std::vector<double> band_sum_;              ///< columns_ x rows, column by column
  std::vector<std::uint32_t> column_blocks_;  ///< blocks summed per column
  std::uint64_t first_sample_;
  std::uint64_t samples_seen_;
  /// A segment's first samples, up to where the stream's next block starts.
  std::vector<float> head_;
  std::size_t head_needed_ = 0;
  std::size_t head_fill_ = 0;
  std::uint64_t blocks_used_ = 0;
  /// Unknown length: blocks of the stream each column spans, and the
  /// columns in use.
  std::uint64_t column_span_ = 1;
  std::size_t columns_in_use_ = 0;
};

}  // namespace ratescope::decoding

#endif
