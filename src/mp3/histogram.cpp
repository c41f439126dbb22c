#include "mp3/histogram.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ratescope::mp3 {

bitrate_histogram::bitrate_histogram() : bitrate_histogram(bitrate_table()) {}

bitrate_histogram::bitrate_histogram(const std::vector<std::int16_t>& table) {
  for (std::int16_t bitrate : table) counts[bitrate] = 0;
}

void bitrate_histogram::count(const frame_list& frames, bool skip_first) {
  // Every frame of a file shares the first one's version and layer, so the
  // first frame's row of bitrates keys the counts.
  const frame first = frames.empty() ? frame{} : frames.front();
  const auto version = static_cast<unsigned>(first.version);
  const auto layer = static_cast<unsigned>(first.layer);
  const std::vector<std::int16_t> table = bitrate_table(version, layer);
  if (!frames.empty()) *this = bitrate_histogram(table);

  // Counts wrap in 32 bits as they would frame by frame, and the largest
  // count is the largest a count ever reached.
  const auto add = [this](std::int16_t bitrate, std::uint64_t n) {
    std::uint32_t& count = counts[bitrate];
    const std::uint64_t reached = count + n;
    count = static_cast<std::uint32_t>(reached);
    max_count = static_cast<std::uint32_t>(std::max<std::uint64_t>(max_count, std::min<std::uint64_t>(reached, UINT32_MAX)));
  };
  std::array<std::uint64_t, 16> tally{};
  if (frames.other_bitrates() == 0) {
    // The list knows its frames per bitrate index.
    tally = frames.bitrate_tally();
    if (skip_first && !frames.empty()) --tally[static_cast<std::size_t>(bitrate_index(version, layer, first.bitrate))];
  } else {
    auto it = frames.begin();
    if (skip_first && it != frames.end()) ++it;
    for (; it != frames.end(); ++it) {
      const std::int16_t bitrate = it->bitrate;
      const int index = bitrate_index(version, layer, bitrate);
      if (index >= 0)
        ++tally[static_cast<std::size_t>(index)];
      else
        add(bitrate, 1);
    }
  }
  for (std::size_t i = 0; i < tally.size(); ++i)
    if (tally[i] != 0) add(table[i], tally[i]);
  computed = true;
}

}  // namespace ratescope::mp3
