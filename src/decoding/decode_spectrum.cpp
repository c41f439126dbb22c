/*
 * Feeds each block's mono mix to a power_spectrum and, at the finish, turns its sums into decibel
 * arrays the result points into.
 */
#include "decoding/decode_spectrum.h"

#include <new>

namespace ratescope::decoding {

spectrum_meter::spectrum_meter(const rs_decode_settings& settings)
    : spectrum_(settings.spectrum_every, settings.spectrum_columns, settings.expected_samples, settings.first_sample) {
  // The noexcept constructor swallows a failed allocation; only ready() tells of it.
  if (!spectrum_.ready()) throw std::bad_alloc();
}

void spectrum_meter::take(const decoded_block& block) {
  if (block.frames() == 0) return;
  spectrum_.add(block.mono(), block.frames());
}

void spectrum_meter::finish(rs_decode_result& result) {
  rs_decode_spectrum& spectrum = result.spectrum;
  // Cleared first, so a stream under 4096 samples, with no block used, leaves no earlier pointers
  // behind.
  spectrum = rs_decode_spectrum{};
  if (spectrum_.blocks_used() == 0) return;
  average_db_.resize(spectrum_bins);
  spectrum_.average_db(average_db_.data());
  const std::size_t columns = spectrum_.spectrogram_columns();
  // Stored row by row: with 100 columns, row 2 starts at index 200.
  spectrogram_db_.resize(spectrogram_rows * columns);
  if (columns > 0) spectrum_.spectrogram_db(spectrogram_db_.data());
  spectrum.measured = 1;
  spectrum.bins = spectrum_bins;
  spectrum.average_db = average_db_.data();
  spectrum.rows = spectrogram_rows;
  spectrum.columns = columns;
  spectrum.spectrogram_db = columns > 0 ? spectrogram_db_.data() : nullptr;
}

}  // namespace ratescope::decoding
