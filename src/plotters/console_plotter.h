// The textual bar chart of frames per bitrate, on standard output.
#ifndef RATESCOPE_PLOTTERS_CONSOLE_PLOTTER_H
#define RATESCOPE_PLOTTERS_CONSOLE_PLOTTER_H

#include <string>

#include "record/file_summary.h"
#include "plotters/bitrate_plotter.h"

namespace ratescope {

/// The chart rows, the invalid line and the three summary lines of a
/// record's chart, as the text report ends.
std::string bitrate_chart_text(const file_summary& summary);

class console_plotter : public bitrate_plotter {
 public:
  /// Writes the chart of the stream's record to options.out.
  void plot(const mp3::stream& stream, const plot_options& options) const override;
  const plotter_type& type() const override;
  const plotter_info& info() const override;
};

}  // namespace ratescope

#endif
