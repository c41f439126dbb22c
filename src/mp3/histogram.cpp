#include "mp3/histogram.h"

#include <iterator>

namespace ratescope::mp3 {

bitrate_histogram::bitrate_histogram() {
  for (std::int16_t bitrate : bitrate_table()) counts[bitrate] = 0;
}

void bitrate_histogram::count(const frame_list& frames, bool skip_first) {
  auto it = frames.begin();
  if (skip_first && it != frames.end()) ++it;
  // Neighbouring frames mostly share their bitrate: keep the map entry of
  // the last one instead of looking it up for every frame.
  auto slot = counts.end();
  for (; it != frames.end(); ++it) {
    if (slot == counts.end() || slot->first != it->bitrate) slot = counts.try_emplace(it->bitrate, 0).first;
    const std::uint32_t n = ++slot->second;
    if (n > max_count) max_count = n;
  }
  computed = true;
}

}  // namespace ratescope::mp3
