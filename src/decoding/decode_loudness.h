// The loudness meter among the decoder's consumers: integrated loudness,
// loudness range and true peak by libebur128.
#ifndef RATESCOPE_DECODING_DECODE_LOUDNESS_H
#define RATESCOPE_DECODING_DECODE_LOUDNESS_H

#include <ebur128.h>

#include <vector>

#include "decoding/decode_block.h"
#include "decoding/decode_module.h"

namespace ratescope::decoding {

/// Measures every block it takes; the figures go to result.loudness. Its
/// memory does not grow with the stream (libebur128's histogram mode).
class loudness_meter : public sample_consumer {
 public:
  loudness_meter() = default;
  ~loudness_meter() override;
  loudness_meter(const loudness_meter&) = delete;
  loudness_meter& operator=(const loudness_meter&) = delete;

  void take(const decoded_block& block) override;
  void finish(rs_decode_result& result) override;
  /// Measures next's samples with this one's, as if they were one stream:
  /// the integrated loudness and range over the gating blocks of both
  /// (those across the edge are lost), the higher true peak. next is left
  /// with none.
  void join(loudness_meter& next);

 private:
  ebur128_state* state_ = nullptr;
  /// The states of the segments joined to this one, and their peaks.
  std::vector<ebur128_state*> joined_;
  static double peak_of(ebur128_state* state, int channels);
  double joined_peak_ = 0;
  long rate_ = 0;
  int channels_ = 0;
};

}  // namespace ratescope::decoding

#endif
