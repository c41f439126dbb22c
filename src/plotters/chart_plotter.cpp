// The chart plotter: the layout, drawn by the format the name asks for.
#include "plotters/chart_plotter.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "mp3/stream.h"
#include "plotters/chart_layout.h"
#include "plotters/chart_module.h"
#include "plotters/picture_file.h"
#include "plotters/svg_writer.h"
#include "util/text.h"

namespace ratescope {

std::optional<chart_format> chart_format_of(const std::string& output_file) {
  if (output_file == "-") return chart_format::png;
  // Only this lowered copy is compared, so "Song.PDF" is a PDF while the name the file is written
  // under keeps its case.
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
  chart_drawing drawing = lay_out_chart(options.input_name, stream, options.chart, options.spectrum);
  // The picture is complete in memory before write_picture is called, so a module that fails to
  // load or draw throws before the output is begun.
  const std::string bytes = chart_bytes(drawing, format);
  write_picture(options.output_file, [&bytes](std::ostream& out) {
    return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  });
}

namespace {

// The size --size gives, within the chart's bounds; nothing when it gives
// none.
std::optional<chart_size> size_of(const std::string& given) {
  int width = 0;
  int height = 0;
  char x = 0;
  char rest = 0;
  // Eleven characters leave at most nine digits for either number, which fits an int. A count of 3
  // means that nothing followed the height: "800x600x" gives 4 and "800x" gives 2. The character
  // check refuses what %d would let through, such as the sign in "800x+600" or a leading space.
  const bool read = given.size() <= 11 && std::sscanf(given.c_str(), "%d%c%d%c", &width, &x, &height, &rest) == 3 &&
                    (x == 'x' || x == 'X') && given.find_first_not_of("0123456789xX") == std::string::npos;
  // Both bounds are inclusive: 480x360 and 8000x8000 pass, 479x360 does not.
  if (!read || width < smallest_chart.width || height < smallest_chart.height || width > largest_chart.width ||
      height > largest_chart.height)
    return std::nullopt;
  return chart_size{width, height};
}

// The module and its fonts, readied while the files are read.
class chart_warm_up : public plot_preparation {
 public:
  chart_warm_up(chart_size size, std::size_t drawing_threads) : preparing_(lay_out_warm_up(size), drawing_threads) {}

 private:
  // Its constructor starts the threads and its destructor joins them, so destroying this object
  // can block until the module and fonts are ready.
  chart_preparation preparing_;
};

}  // namespace

// A returned text is the complaint; nothing means the request is accepted. A null size or
// output_file is skipped. The size is stored before the name is checked, so options.chart may have
// changed even when the name is refused.
std::optional<std::string> chart_plotter::settle(const plot_request& request, plot_options& options) const {
  if (request.size != nullptr) {
    const std::optional<chart_size> size = size_of(*request.size);
    if (!size)
      return "the argument ('" + *request.size + "') for option '--size' is invalid: give WIDTHxHEIGHT from " +
             std::to_string(smallest_chart.width) + "x" + std::to_string(smallest_chart.height) + " to " +
             std::to_string(largest_chart.width) + "x" + std::to_string(largest_chart.height);
    options.chart = *size;
  }
  if (request.output_file != nullptr && !chart_format_of(*request.output_file))
    return "the chart is written as " + std::string(chart_extensions) + ", by the extension of its name: '" +
           *request.output_file + "' has none of them";
  return std::nullopt;
}

std::unique_ptr<plot_preparation> chart_plotter::prepare(const plot_options& options,
                                                         std::size_t drawing_threads) const {
  // An SVG is written without the module.
  if (chart_format_of(options.output_file.empty() ? ".png" : options.output_file) == chart_format::svg) return nullptr;
  // The size is copied here: a later change to options.chart does not reach the warm-up.
  return std::make_unique<chart_warm_up>(options.chart, drawing_threads);
}

const plotter_type& chart_plotter::type() const {
  // Being static, it is set once, and the returned reference does not depend on this plotter's
  // lifetime.
  static const plotter_type t = graphical | file_output;
  return t;
}

const plotter_info& chart_plotter::info() const {
  static const plotter_info i{"chart", type()};
  return i;
}

}  // namespace ratescope
