// The textual bar chart of frames per bitrate, on standard output.
#ifndef RATESCOPE_PLOTTERS_CONSOLE_PLOTTER_H
#define RATESCOPE_PLOTTERS_CONSOLE_PLOTTER_H

#include <cstdint>
#include <string>

#include "plotters/bitrate_plotter.h"

namespace ratescope {

namespace mp3 {
class bitrate_histogram;
}

/// The average's text: stringify of the float, cut (not rounded) two
/// characters after the decimal point.
std::string average_text(float average);

/// The figures under a chart: the frames of its rows (the invalid ones
/// left out), their average bitrate as the chart writes it, and the size
/// estimate of each frame's bitrate over its own duration.
struct chart_totals {
  std::uint32_t frames = 0;
  std::string average;  ///< "0" when there are no frames
  std::uint64_t size_bytes = 0;
};
chart_totals chart_totals_of(const mp3::bitrate_histogram& histogram);

/// Writes the chart rows, the invalid line and the three summary lines of
/// a histogram to out.
void write_bitrate_chart(std::ostream& out, const mp3::bitrate_histogram& histogram);

class console_plotter : public bitrate_plotter {
 public:
  /// Writes the chart of the stream's histogram (counted on first use) to
  /// options.out.
  void plot(const mp3::stream& stream, const plot_options& options) const override;
  const plotter_type& type() const override;
  const plotter_info& info() const override;
};

}  // namespace ratescope

#endif
