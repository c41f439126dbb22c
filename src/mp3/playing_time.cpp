/*
 * Walks the frames and the sorted positions side by side, adding up frame durations to give each
 * position a time.
 */
#include "mp3/playing_time.h"

#include <algorithm>

#include "mp3/histogram.h"

namespace ratescope::mp3 {

double frame_seconds(const frame& f) {
  if (f.sampling_rate == 0 || f.sampling_rate == 65535 || f.layer == 0) return 0;
  return static_cast<double>(samples_per_frame(static_cast<unsigned>(f.version), static_cast<unsigned>(f.layer))) /
         f.sampling_rate;
}

std::vector<double> playing_times(const stream& scanned, const std::vector<std::int64_t>& sorted_positions) {
  const double duration = scanned.histogram().duration_seconds();
  // Positions that no frame reaches keep this value.
  std::vector<double> times(sorted_positions.size(), duration);
  std::size_t next = 0;
  double at = 0;
  bool first = true;
  for (const frame& f : scanned.frames) {
    if (next == sorted_positions.size()) break;
    const bool header_frame = first && scanned.vbr.header.has_value();
    first = false;
    if (header_frame) continue;
    // Several positions can share a frame. With a header frame at 0 and audio at 417 and 835,
    // positions 0 and 417 both get 0 s.
    for (; next < sorted_positions.size() && sorted_positions[next] <= f.position; ++next)
      times[next] = std::min(at, duration);
    at += frame_seconds(f);
  }
  return times;
}

}  // namespace ratescope::mp3
