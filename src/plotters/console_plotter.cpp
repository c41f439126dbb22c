/*
 * Prints how a stream's frames spread over the bitrates as rows of dots. The plotter reduces the
 * stream to a file_summary, formats that record into one string, and writes and flushes it to
 * options.out. The formatting reads nothing but the record, so it needs no stream.
 */
#include "plotters/console_plotter.h"

#include <cstdint>
#include <iostream>
#include <sstream>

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

std::string bitrate_chart_text(const file_summary& summary) {
  const std::uint32_t max_count = summary.most_frames;
  const unsigned count_width = static_cast<unsigned>(stringify(max_count).size()) + 1;
  // With a largest count of 1500 the count field is 5 wide, leaving 75 - 7 - 5 = 63 dots. Even a
  // ten-digit count leaves 57, so the unsigned subtraction cannot wrap.
  const float bar_width = static_cast<float>(row_budget - label_width() - count_width);

  std::ostringstream out;
  // The invalid row, last, gets a line of its own.
  const std::size_t rows = summary.chart.empty() ? 0 : summary.chart.size() - 1;
  for (std::size_t i = 0; i < rows; ++i) {
    const chart_row& row = summary.chart[i];
    const std::string label = row.kbps == 0 ? "free" : stringify(row.kbps) + "kbps";
    // Fractions are cut off: 750 of 1500 frames give 31 dots, not 31.5. Without the zero test, 0 /
    // 0 would be converted to an integer, which is undefined.
    const auto dots = static_cast<std::size_t>(
        max_count == 0 ? 0.0 : static_cast<double>(row.frames) * bar_width / max_count);
    out << "[" << pad_text(label, label_width(), " ", align_right) << "]: "
        << pad_text(stringify(row.frames), count_width, " ", align_left)
        << pad_text("", dots, ".", align_left) << "\n";
  }
  // An empty chart has no last row to read and prints 0.
  out << "[invalid]: " << (rows < summary.chart.size() ? summary.chart.back().frames : 0) << "\n";
  out << "Average bitrate is " << (summary.chart_frames == 0 ? "0" : mp3::average_text(summary.mean_kbps)) << " kbps\n";
  out << "\twith a total of " << summary.chart_frames << " frames\n";
  out << "\twhich yields a theoretical (audio data) size of " << summary.size_estimate_bytes << " bytes\n";
  return out.str();
}

void console_plotter::plot(const mp3::stream& stream, const plot_options& options) const {
  *options.out << bitrate_chart_text(summarise(options.input_name, stream)) << std::flush;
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
