// The spectrum among the decoder's consumers: the averaged spectrum and the
// spectrogram of the mono mix (see decoding/spectrum.h).
#ifndef RATESCOPE_DECODING_DECODE_SPECTRUM_H
#define RATESCOPE_DECODING_DECODE_SPECTRUM_H

#include <vector>

#include "decoding/decode_block.h"
#include "decoding/decode_module.h"
#include "decoding/spectrum.h"

namespace ratescope::decoding {

/// Takes every block's mono mix; its figures go to result.spectrum, whose
/// arrays are this object's and live as long as it does.
class spectrum_meter : public sample_consumer {
 public:
  /// As the settings ask: their columns, expected samples and every. Throws
  /// std::bad_alloc when the transform's memory cannot be had.
  explicit spectrum_meter(const rs_decode_settings& settings);

  void take(const decoded_block& block) override;
  void finish(rs_decode_result& result) override;
  /// Adds the measure of the segment after this one's (power_spectrum::join).
  void join(spectrum_meter& next) noexcept { spectrum_.join(next.spectrum_); }

 private:
  power_spectrum spectrum_;
  std::vector<double> average_db_;
  std::vector<float> spectrogram_db_;
};

}  // namespace ratescope::decoding

#endif
