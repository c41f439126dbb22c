// The loudness meter among the decoder's consumers: integrated loudness,
// loudness range and true peak by libebur128.
#ifndef RATESCOPE_DECODING_DECODE_LOUDNESS_H
#define RATESCOPE_DECODING_DECODE_LOUDNESS_H

#include <ebur128.h>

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

 private:
  ebur128_state* state_ = nullptr;
  long rate_ = 0;
  int channels_ = 0;
};

}  // namespace ratescope::decoding

#endif
