// The decoded samples as the decoder hands them to its consumers (the
// loudness meter, and any other measure of the samples), one MPEG frame's
// worth at a time. Inside the module only.
#ifndef RATESCOPE_DECODING_DECODE_BLOCK_H
#define RATESCOPE_DECODING_DECODE_BLOCK_H

#include <cstddef>
#include <vector>

#include "decoding/decode_module.h"

namespace ratescope::decoding {

/// One block of samples: `frames` samples of each of `channels` channels
/// at `rate` Hz, both interleaved (channel after channel within each
/// sample) and mixed down to one channel (their mean), which is made the
/// first time a consumer asks for it.
class decoded_block {
 public:
  decoded_block(const float* interleaved, std::size_t frames, int channels, long rate, std::vector<float>& mix_buffer)
      : interleaved_(interleaved), frames_(frames), channels_(channels), rate_(rate), mix_(mix_buffer) {}

  const float* interleaved() const { return interleaved_; }
  std::size_t frames() const { return frames_; }
  int channels() const { return channels_; }
  long rate() const { return rate_; }
  /// The mean of the channels, one value a sample.
  const float* mono() const;

 private:
  const float* interleaved_;
  std::size_t frames_;
  int channels_;
  long rate_;
  std::vector<float>& mix_;
  mutable bool mixed_ = false;
};

/// A measure of the decoded samples. The decoder calls take with every
/// block in order, then finish once; a consumer keeps bounded state,
/// whatever the stream's length.
class sample_consumer {
 public:
  virtual ~sample_consumer() = default;
  /// The next block. Throws std::bad_alloc when memory runs out, or
  /// consumer_error.
  virtual void take(const decoded_block& block) = 0;
  /// Writes the consumer's figures into its part of result.
  virtual void finish(rs_decode_result& result) = 0;
};

/// A consumer's failure, its message for the caller.
struct consumer_error {
  const char* message;
};

}  // namespace ratescope::decoding

#endif
