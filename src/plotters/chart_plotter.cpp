// The chart plotter: the layout, drawn by the format the name asks for.
#include "plotters/chart_plotter.h"

#include <ostream>

#include "mp3/stream.h"
#include "plotters/chart_layout.h"
#include "plotters/chart_module.h"
#include "plotters/picture_file.h"
#include "plotters/svg_writer.h"
#include "util/text.h"

namespace ratescope {

std::optional<chart_format> chart_format_of(const std::string& output_file) {
  if (output_file == "-") return chart_format::png;
  const std::string name = to_lower(output_file);
  if (ends_with(name, ".png")) return chart_format::png;
  if (ends_with(name, ".svg")) return chart_format::svg;
  if (ends_with(name, ".pdf")) return chart_format::pdf;
  return std::nullopt;
}

namespace {

// The chart's bytes in its format.
std::string chart_bytes(chart_drawing& drawing, chart_format format) {
  const rs_scene& scene = drawing.scene();
  switch (format) {
    case chart_format::svg:
      return svg_document(scene);
    case chart_format::pdf:
      return render_chart_pdf(scene);
    case chart_format::png:
      break;
  }
  return render_chart_png(scene);
}

}  // namespace

void chart_plotter::plot(const mp3::stream& stream, const plot_options& options) const {
  *options.log << "Using the chart output module\n";
  // The driver lets no other name through; a caller that does gets PNG.
  const chart_format format = chart_format_of(options.output_file).value_or(chart_format::png);
  chart_size size;
  if (options.chart_width > 0 && options.chart_height > 0) size = {options.chart_width, options.chart_height};
  chart_drawing drawing = lay_out_chart(options.input_name, stream, size);
  const std::string bytes = chart_bytes(drawing, format);
  write_picture(options.output_file, [&bytes](std::ostream& out) {
    return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  });
}

const plotter_type& chart_plotter::type() const {
  static const plotter_type t = graphical | file_output;
  return t;
}

const plotter_info& chart_plotter::info() const {
  static const plotter_info i{"chart", type()};
  return i;
}

}  // namespace ratescope
