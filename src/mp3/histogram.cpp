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
  // first frame's row of bitrates keys the counts, and the list's tally by
  // bitrate index gives them.
  std::array<std::uint64_t, 16> tally = frames.bitrate_tally();
  std::vector<std::int16_t> table = bitrate_table();
  if (!frames.empty()) {
    const frame first = frames.front();
    table = bitrate_table(static_cast<unsigned>(first.version), static_cast<unsigned>(first.layer));
    *this = bitrate_histogram(table);
    if (skip_first) --tally[header_layout::get(first.header, header_layout::bitrate_bits)];
  }
  if (!frames.empty()) {
    const frame first = frames.front();
    const auto version = static_cast<unsigned>(first.version);
    const std::uint64_t samples = samples_per_frame(version, static_cast<unsigned>(first.layer));
    // By bitrate index * 4 + rate index, the header frame left out.
    std::array<std::uint64_t, 64> by_rate = frames.header_tally();
    if (skip_first) --by_rate[frame_list::tally_index(first.header)];
    for (unsigned rate = 0; rate < 3; ++rate) {
      const std::uint64_t hz = sampling_rate_from_index(version, static_cast<std::uint8_t>(rate));
      const std::uint64_t milliseconds = (samples * 1000 + hz / 2) / hz;
      for (unsigned index = 0; index < 15; ++index)
        if (table[index] > 0) audio_bits += static_cast<std::uint64_t>(table[index]) * milliseconds * by_rate[index << 2 | rate];
    }
  }
  // Counts wrap in 32 bits as they would frame by frame, and the largest
  // count is the largest a count ever reached.
  for (std::size_t i = 0; i < tally.size(); ++i) {
    if (tally[i] == 0) continue;
    std::uint32_t& count = counts[table[i]];
    const std::uint64_t reached = count + tally[i];
    count = static_cast<std::uint32_t>(reached);
    max_count = static_cast<std::uint32_t>(std::max<std::uint64_t>(max_count, std::min<std::uint64_t>(reached, UINT32_MAX)));
  }
  computed = true;
}

}  // namespace ratescope::mp3
