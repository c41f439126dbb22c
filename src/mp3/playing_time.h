// Where a byte of a stream falls in its playing time.
#ifndef RATESCOPE_MP3_PLAYING_TIME_H
#define RATESCOPE_MP3_PLAYING_TIME_H

#include <cstdint>
#include <vector>

#include "mp3/frame.h"
#include "mp3/stream.h"

namespace ratescope::mp3 {

/// The seconds one frame plays; 0 for a header without a usable sampling
/// rate or layer.
double frame_seconds(const frame& f);

/// The playing time of each position of a scanned stream (sorted from the
/// first byte up), in seconds: the start of the first audio frame at or
/// after it, so that a finding between frames is at the frame it stops
/// before. The VBR header frame plays no time; later header frames do,
/// which the stream's duration leaves out, so no time exceeds it: a
/// position past the last frame is at the end. One walk over the frames.
std::vector<double> playing_times(const stream& scanned, const std::vector<std::int64_t>& sorted_positions);

}  // namespace ratescope::mp3

#endif
