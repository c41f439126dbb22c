/*
 * Turns a frame list's tally by header kind into counts per bitrate, and those into the figures
 * under a chart. Counting goes over the kinds rather than the frames. It also gathers the size
 * estimate and the samples per rate, from which duration and totals are worked out, so it has to
 * run first.
 */
#include "mp3/histogram.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "util/text.h"

namespace ratescope::mp3 {

bitrate_histogram::bitrate_histogram() : bitrate_histogram(bitrate_table()) {}

bitrate_histogram::bitrate_histogram(const std::vector<std::int16_t>& table) {
  for (std::int16_t bitrate : table) counts[bitrate] = 0;
}

void bitrate_histogram::count(const frame_list& frames, bool skip_first, const std::vector<std::uint32_t>& left_out) {
  std::array<std::uint64_t, frame_list::tally_size> tally = frames.header_tally();
  std::vector<std::int16_t> table = bitrate_table();
  if (!frames.empty()) {
    const frame first = frames.front();
    table = bitrate_table(static_cast<unsigned>(first.version), static_cast<unsigned>(first.layer));
    if (skip_first) --tally[frame_list::tally_index(first.header)];
  }
  // Tallies are unsigned, so each header here must be that of a frame still counted: one too many
  // would wrap to a huge count.
  for (const std::uint32_t header : left_out) --tally[frame_list::tally_index(header)];
  *this = bitrate_histogram(table);

  // The list's tally by kind of header gives the counts, each under the
  // bitrate its version and layer read it with.
  std::map<std::int16_t, std::uint64_t> totals;
  for (std::size_t i = 0; i < tally.size(); ++i) {
    if (tally[i] == 0) continue;
    frame kind;
    decode_header(frame_list::header_of_tally_index(i), kind);
    totals[kind.bitrate] += tally[i];
    const std::uint64_t frame_samples =
        samples_per_frame(static_cast<unsigned>(kind.version), static_cast<unsigned>(kind.layer));
    samples += frame_samples * tally[i];
    // A bad bitrate or missing rate still counts in totals and samples but adds no playing time or
    // size; this also keeps a zero rate out of the division below.
    if (kind.bitrate < 0 || kind.sampling_rate == 0) continue;
    samples_by_rate[kind.sampling_rate] += frame_samples * tally[i];
    const std::uint64_t hz = kind.sampling_rate;
    // Adding half the divisor rounds to the nearest: 384 samples at 44100 Hz give 406050 / 44100 =
    // 9 ms, where plain division would give 8.
    const std::uint64_t milliseconds = (frame_samples * 1000 + hz / 2) / hz;
    audio_bits += static_cast<std::uint64_t>(kind.bitrate) * milliseconds * tally[i];
  }
  // Counts wrap in 32 bits as they would frame by frame, and the largest
  // count is the largest a count ever reached.
  for (const auto& [bitrate, total] : totals) {
    std::uint32_t& count = counts[bitrate];
    count = static_cast<std::uint32_t>(std::uint64_t{count} + total);
    max_count = static_cast<std::uint32_t>(std::max<std::uint64_t>(max_count, std::min<std::uint64_t>(total, UINT32_MAX)));
  }
  computed = true;
}

double bitrate_histogram::duration_seconds() const {
  // Whole samples per sampling rate, divided once each: no rounding adds up.
  double seconds = 0;
  for (const auto& [rate, rate_samples] : samples_by_rate) seconds += static_cast<double>(rate_samples) / rate;
  return seconds;
}

std::string average_text(float average) {
  std::string text = stringify(average);
  const std::string::size_type point = text.find('.');
  // "128.456" becomes "128.45"; a shorter fraction, or a text without a point, stays whole.
  if (point != std::string::npos && text.size() - point - 1 > 2) text.erase(point + 3);
  return text;
}

// Needs at least one key in counts, since the first is stepped over unread.
chart_totals chart_totals_of(const bitrate_histogram& histogram) {
  float weighted_sum = 0;
  chart_totals totals;
  auto entry = histogram.counts.begin();
  for (++entry; entry != histogram.counts.end(); ++entry) {  // bitrate -1 is no row
    const auto kbps = static_cast<std::uint64_t>(entry->first);
    const std::uint32_t count = entry->second;
    totals.frames += count;
    // The sum is rounded to float after each row, so row order can affect the mean. 10 frames at
    // 128 and 30 at 192 sum to 7040, a mean of 176.
    weighted_sum = static_cast<float>(static_cast<double>(weighted_sum) + static_cast<double>(kbps * count));
  }
  totals.mean = totals.frames == 0 ? 0.0f : static_cast<float>(static_cast<double>(weighted_sum) / totals.frames);
  totals.average = totals.frames == 0 ? "0" : average_text(totals.mean);
  totals.size_bytes = histogram.audio_bits / 8;
  return totals;
}

}  // namespace ratescope::mp3
