#include "plotters/console_plotter.h"

#include <cstdint>
#include <iostream>

#include "mp3/histogram.h"
#include "mp3/stream.h"
#include "util/text.h"

namespace ratescope {

namespace {

constexpr unsigned row_budget = 75;  // label + count field + bar

unsigned label_width() {
  static const unsigned width = static_cast<unsigned>(std::string("invalid").size());
  return width;
}

}  // namespace

std::string average_text(float average) {
  std::string text = stringify(average);
  const std::string::size_type point = text.find('.');
  if (point != std::string::npos && text.size() - point - 1 > 2) text.erase(point + 3);
  return text;
}

chart_totals chart_totals_of(const mp3::bitrate_histogram& histogram) {
  float weighted_sum = 0;
  chart_totals totals;
  auto entry = histogram.counts.begin();
  for (++entry; entry != histogram.counts.end(); ++entry) {  // bitrate -1 is no row
    const auto kbps = static_cast<std::uint64_t>(entry->first);
    const std::uint32_t count = entry->second;
    totals.frames += count;
    weighted_sum = static_cast<float>(static_cast<double>(weighted_sum) + static_cast<double>(kbps * count));
  }
  totals.average = totals.frames == 0
                       ? "0"
                       : average_text(static_cast<float>(static_cast<double>(weighted_sum) / totals.frames));
  totals.size_bytes = histogram.audio_bits / 8;
  return totals;
}

void write_bitrate_chart(std::ostream& out, const mp3::bitrate_histogram& histogram) {
  const std::uint32_t max_count = histogram.max_count;
  const unsigned count_width = static_cast<unsigned>(stringify(max_count).size()) + 1;
  const float bar_width = static_cast<float>(row_budget - label_width() - count_width);

  auto entry = histogram.counts.begin();
  const std::uint32_t invalid_count = entry->second;  // bitrate -1 gets no row
  for (++entry; entry != histogram.counts.end(); ++entry) {
    const std::int16_t bitrate = entry->first;
    const std::uint32_t count = entry->second;
    const std::string label = bitrate == 0 ? "free" : stringify(bitrate) + "kbps";
    const auto dots = static_cast<std::size_t>(
        max_count == 0 ? 0.0 : static_cast<double>(count) * bar_width / max_count);
    out << "[" << pad_text(label, label_width(), " ", align_right) << "]: "
        << pad_text(stringify(count), count_width, " ", align_left)
        << pad_text("", dots, ".", align_left) << "\n";
  }

  const chart_totals totals = chart_totals_of(histogram);
  out << "[invalid]: " << invalid_count << "\n";
  out << "Average bitrate is " << totals.average << " kbps\n";
  out << "\twith a total of " << totals.frames << " frames" << std::endl;
  out << "\twhich yields a theoretical (audio data) size of " << totals.size_bytes << " bytes" << std::endl;
}

void console_plotter::plot(const mp3::stream& stream, const plot_options& options) const {
  write_bitrate_chart(*options.out, stream.histogram());
}

const plotter_type& console_plotter::type() const {
  static const plotter_type t = textual | printed;
  return t;
}

const plotter_info& console_plotter::info() const {
  static const plotter_info i{"console", type()};
  return i;
}

}  // namespace ratescope
