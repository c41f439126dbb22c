// The textual bar chart of frames per bitrate, on standard output.
#ifndef RATESCOPE_PLOTTERS_CONSOLE_PLOTTER_H
#define RATESCOPE_PLOTTERS_CONSOLE_PLOTTER_H

#include <string>

#include "plotters/bitrate_plotter.h"

namespace ratescope {

namespace mp3 {
class bitrate_histogram;
}

/// The average's text: stringify of the float, cut (not rounded) two
/// characters after the decimal point.
std::string average_text(float average);

/// Writes the chart rows, the invalid line and the three summary lines of
/// a histogram to out.
void write_bitrate_chart(std::ostream& out, const mp3::bitrate_histogram& histogram);

class console_plotter : public bitrate_plotter {
 public:
  /// Writes the chart of the stream's histogram (counted on first use) to
  /// standard output.
  void plot(const mp3::stream& stream, const plot_options& options) const override;
  const plotter_type& type() const override;
  const plotter_info& info() const override;
};

}  // namespace ratescope

#endif
