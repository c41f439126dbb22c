// The readable chart: title and facts, the bars of the distribution, the
// bitrate over time with the findings on it, as PNG, SVG or PDF.
#ifndef RATESCOPE_PLOTTERS_CHART_PLOTTER_H
#define RATESCOPE_PLOTTERS_CHART_PLOTTER_H

#include <optional>
#include <string>

#include "plotters/bitrate_plotter.h"

namespace ratescope {

/// What the chart is written as.
enum class chart_format { png, svg, pdf };

/// The format an output name's extension asks for, in any case; PNG for
/// "-" (standard output); nothing for any other name.
std::optional<chart_format> chart_format_of(const std::string& output_file);

/// The extensions the chart is written by, for messages: ".png, .svg or .pdf".
inline constexpr const char* chart_extensions = ".png, .svg or .pdf";

class chart_plotter : public bitrate_plotter {
 public:
  /// Lays out the chart at options' size, with the panel of
  /// options.spectrum when there is one (see lay_out_chart), and
  /// writes it to options.output_file in the format its extension asks
  /// for. PNG and PDF are drawn by the chart module, loaded on first use:
  /// e_error (69) when it cannot be loaded or fails; e_write_failure (73)
  /// when the file cannot be written, no partial file left behind.
  void plot(const mp3::stream& stream, const plot_options& options) const override;
  const plotter_type& type() const override;
  const plotter_info& info() const override;

  /// --size as WIDTHxHEIGHT within smallest_chart and largest_chart, into
  /// options.chart; -o only with an extension that says the format.
  std::optional<std::string> settle(const plot_request& request, plot_options& options) const override;

  /// For PNG and PDF (options.output_file; empty for PNG beside each
  /// input), the drawing module and its fonts (chart_preparation).
  std::unique_ptr<plot_preparation> prepare(const plot_options& options, std::size_t drawing_threads) const override;
};

}  // namespace ratescope

#endif
