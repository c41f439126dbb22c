/*
 * Measures decoded samples with libebur128 and turns its states into integrated loudness, range
 * and true peak. The meter makes its state at the first usable block and feeds each later one into
 * it. Joining hands over another meter's states without merging them. Only at the finish are the
 * meter's own state and the joined ones gated together, as one programme.
 */
#include "decoding/decode_loudness.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <new>

namespace ratescope::decoding {

namespace {

// Integrated loudness and range need the gated blocks' history; in
// histogram mode it is kept in fixed bins, not a list that grows with the
// stream's length.
constexpr int meter_mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

void check(int status) {
  if (status == EBUR128_SUCCESS) return;
  if (status == EBUR128_ERROR_NOMEM) throw std::bad_alloc();
  throw consumer_error{"the loudness meter failed"};
}

}  // namespace

loudness_meter::~loudness_meter() {
  // The meter owns its own state and those it took over in join, which next no longer holds.
  if (state_ != nullptr) ebur128_destroy(&state_);
  for (ebur128_state*& joined : joined_) ebur128_destroy(&joined);
}

// The highest true peak of the channels as a linear amplitude, where 1.0 is full scale.
double loudness_meter::peak_of(ebur128_state* state, int channels) {
  double peak = 0;
  for (int channel = 0; channel < channels; ++channel) {
    double channel_peak = 0;
    check(ebur128_true_peak(state, static_cast<unsigned>(channel), &channel_peak));
    if (channel_peak > peak) peak = channel_peak;
  }
  return peak;
}

void loudness_meter::join(loudness_meter& next) {
  // Room for all of next's states is made first, so that no later push or insert can throw halfway
  // through the handover and leave a state with two owners or none.
  joined_.reserve(joined_.size() + next.joined_.size() + 1);
  if (next.state_ != nullptr) {
    joined_peak_ = std::max(joined_peak_, peak_of(next.state_, next.channels_));
    joined_.push_back(next.state_);
    next.state_ = nullptr;
    if (channels_ == 0) {
      channels_ = next.channels_;
      rate_ = next.rate_;
    }
  }
  joined_peak_ = std::max(joined_peak_, next.joined_peak_);
  joined_.insert(joined_.end(), next.joined_.begin(), next.joined_.end());
  next.joined_.clear();
}

void loudness_meter::take(const decoded_block& block) {
  // An empty block makes no state, so a meter given nothing else reports measured as 0.
  if (block.frames() == 0 || block.channels() <= 0 || block.rate() <= 0) return;
  if (state_ == nullptr) {
    state_ = ebur128_init(static_cast<unsigned>(block.channels()), static_cast<unsigned long>(block.rate()), meter_mode);
    if (state_ == nullptr) throw std::bad_alloc();
  } else if (block.channels() != channels_ || block.rate() != rate_) {
    // A stream joined to one of another kind: measured on, at its own
    // rate and channels.
    const int changed = ebur128_change_parameters(state_, static_cast<unsigned>(block.channels()),
                                                  static_cast<unsigned long>(block.rate()));
    if (changed != EBUR128_ERROR_NO_CHANGE) check(changed);
  }
  channels_ = block.channels();
  rate_ = block.rate();
  check(ebur128_add_frames_float(state_, block.interleaved(), block.frames()));
}

void loudness_meter::finish(rs_decode_result& result) {
  rs_decode_loudness& loudness = result.loudness;
  loudness = rs_decode_loudness{};
  std::vector<ebur128_state*> states;
  if (state_ != nullptr) states.push_back(state_);
  states.insert(states.end(), joined_.begin(), joined_.end());
  if (states.empty()) return;
  loudness.measured = 1;
  double integrated = 0;
  check(ebur128_loudness_global_multiple(states.data(), states.size(), &integrated));
  // When no block passes the gate the library gives minus infinity, which is stored as silent with
  // a loudness of 0.
  loudness.silent = std::isfinite(integrated) ? 0 : 1;
  loudness.integrated_lufs = loudness.silent ? 0 : integrated;
  double range = 0;
  check(ebur128_loudness_range_multiple(states.data(), states.size(), &range));
  loudness.range_lu = std::isfinite(range) ? range : 0;
  double peak = joined_peak_;
  // Joined states gave their peaks in join; this meter's own is read only now, after its last
  // block.
  if (state_ != nullptr) peak = std::max(peak, peak_of(state_, channels_));
  loudness.has_peak = peak > 0 ? 1 : 0;
  // An amplitude of 0.5 gives about -6.02 dB; zero has no logarithm, so it is stored as 0 with
  // has_peak unset.
  loudness.true_peak_dbtp = peak > 0 ? 20 * std::log10(peak) : 0;
}

}  // namespace ratescope::decoding
