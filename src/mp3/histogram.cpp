#include "mp3/histogram.h"

#include <iterator>

namespace ratescope::mp3 {

bitrate_histogram::bitrate_histogram() {
  for (std::int16_t bitrate : bitrate_table()) counts[bitrate] = 0;
}

void bitrate_histogram::count(const frame_list& frames, bool skip_first) {
  auto it = frames.begin();
  if (skip_first && it != frames.end()) ++it;
  for (; it != frames.end(); ++it) {
    const std::uint32_t n = ++counts[it->bitrate];
    if (n > max_count) max_count = n;
  }
  computed = true;
}

}  // namespace ratescope::mp3
