// The image plotter: the bar chart over the strip of one line per frame,
// its colours and layout, drawn through the graphics interface.
#include "plotters/gd_plotter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "errors.h"
#include "mp3/frame.h"
#include "mp3/frame_list.h"
#include "mp3/histogram.h"
#include "mp3/stream.h"
#include "plotters/graphics_lib_interface.h"
#include "plotters/png_writer.h"
#include "util/spinner.h"
#include "util/text.h"

namespace ratescope {

namespace {

using colour_scheme = std::map<std::int16_t, rgb>;

const colour_scheme& default_colour_scheme() {
  // Dark to full red with rising bitrate; free format white, bad grey.
  static const colour_scheme scheme{
      {0, {1, 1, 1}},
      {32, {64 / 255.0, 0, 0}},
      {40, {79 / 255.0, 0, 0}},
      {48, {93 / 255.0, 0, 0}},
      {56, {108 / 255.0, 0, 0}},
      {64, {123 / 255.0, 0, 0}},
      {80, {137 / 255.0, 0, 0}},
      {96, {152 / 255.0, 0, 0}},
      {112, {167 / 255.0, 0, 0}},
      {128, {182 / 255.0, 0, 0}},
      {160, {196 / 255.0, 0, 0}},
      {192, {211 / 255.0, 0, 0}},
      {224, {226 / 255.0, 0, 0}},
      {256, {240 / 255.0, 0, 0}},
      {320, {1, 0, 0}},
      {-1, {128 / 255.0, 128 / 255.0, 128 / 255.0}},
  };
  return scheme;
}

const colour_scheme& old_colour_scheme() {
  // Blues up to 56, greens from 64 to 128, reds from 160; bad pale yellow.
  static const colour_scheme scheme{
      {0, {0, 0, 0.3}},
      {32, {0, 0, 0.4}},
      {40, {0, 0, 0.5}},
      {48, {0, 0, 0.6}},
      {56, {0, 0, 0.7}},
      {64, {0, 0.3, 0}},
      {80, {0, 0.4, 0}},
      {96, {0, 0.5, 0}},
      {112, {0, 0.6, 0}},
      {128, {0, 0.7, 0}},
      {160, {0.3, 0, 0}},
      {192, {0.4, 0, 0}},
      {224, {0.5, 0, 0}},
      {256, {0.6, 0, 0}},
      {320, {0.7, 0, 0}},
      {-1, {243 / 255.0, 238 / 255.0, 165 / 255.0}},
  };
  return scheme;
}

const rgb& bitrate_colour(std::int16_t bitrate, bool old) {
  return (old ? old_colour_scheme() : default_colour_scheme()).at(bitrate);
}

constexpr int picture_width = 1024;
constexpr int chart_height = 718;
constexpr int strip_height = 50;
constexpr int strip_line_bottom = 40;  // strip rows below stay white
constexpr int chart_left = 20;         // the vertical axis
constexpr int chart_top = 20;
constexpr int chart_right = 1004;      // end of the horizontal axis
constexpr int baseline = 698;          // the horizontal axis; bars stand on it
constexpr int bar_space = 984;
constexpr unsigned bar_height_range = baseline - chart_top;  // 678
constexpr int label_centre_y = 708;
// Kept in single precision: 1000 frames give a margin of 19, not 20.
constexpr float margin_factor = 0.02f;

std::string bitrate_label(std::int16_t bitrate) {
  if (bitrate == -1) return "bad";
  if (bitrate == 0) return "free";
  return stringify(bitrate) + "k";
}

// The bar chart above the strip of one line per frame, 1024 x 768.
// The axes and one bar a bitrate, labelled, over the frames each has.
void draw_bars(gd_image& chart, const mp3::bitrate_histogram& tally, std::map<std::int16_t, int>& colours,
               graphics_lib_interface<gd_image, int>& graphics) {
  const std::map<std::int16_t, std::uint32_t>& counts = tally.counts;
  const std::uint32_t max_count = std::max<std::uint32_t>(tally.max_count, 1);  // never empty anyway
  const int black = graphics.make_color(chart, {0, 0, 0});
  graphics.draw_line(chart, chart_left, baseline, chart_right, baseline, black);
  graphics.draw_line(chart, chart_left, chart_top, chart_left, baseline, black);

  const int bar_width = bar_space / static_cast<int>(counts.size());
  int x = chart_left;
  for (const auto& [bitrate, count] : counts) {
    // In 64 bits: 32 would overflow from about 6.3 million frames.
    const auto height = static_cast<int>(std::uint64_t{count} * bar_height_range / max_count);
    graphics.draw_centered_text(chart, x + bar_width / 2, label_centre_y, black, bitrate_label(bitrate));
    // Bars under 3 pixels are left out by draw_box; their labels stay.
    graphics.draw_box(chart, x, baseline - height, x + bar_width, baseline, colours[bitrate]);
    x += bar_width;
  }
}

// One line a frame, in its bitrate's colour, from column margin on; then
// the strip scaled to the picture's width.
void draw_strip(gd_image& strip, const mp3::frame_list& frames, std::size_t margin,
                std::map<std::int16_t, int>& colours, graphics_lib_interface<gd_image, int>& graphics) {
  spinner_guard spinner;
  int column = static_cast<int>(margin);
  // Neighbouring frames mostly share their bitrate: the colour is looked
  // up only when it changes.
  auto line_colour = colours.end();
  for (const mp3::frame& f : frames) {
    if (line_colour == colours.end() || line_colour->first != f.bitrate)
      line_colour = colours.try_emplace(f.bitrate, 0).first;
    graphics.draw_line(strip, column, 0, column, strip_line_bottom, line_colour->second);
    ++column;
    spinner_tick();
  }
  graphics.resize_image(strip, picture_width, strip_height);
  spinner_stop();
}

gd_image render_plot(const plot_options& options, const mp3::frame_list& frames,
                     graphics_lib_interface<gd_image, int>& graphics) {
  const std::size_t frame_count = frames.size();
  const auto margin =
      static_cast<std::size_t>(static_cast<double>(frame_count) * static_cast<double>(margin_factor));

  gd_image chart = graphics.create_image(picture_width, chart_height);
  gd_image strip = graphics.create_image(static_cast<int>(frame_count + 2 * margin), strip_height);

  // The bars are the first frame's bitrate table; each takes the colour of
  // the MPEG-1 Layer III bitrate at its index.
  const mp3::frame first = frames.empty() ? mp3::frame{} : frames.front();
  const std::vector<std::int16_t> table =
      mp3::bitrate_table(static_cast<unsigned>(first.version), static_cast<unsigned>(first.layer));
  const std::vector<std::int16_t> colour_keys = mp3::bitrate_table();
  std::map<std::int16_t, int> chart_colours;
  std::map<std::int16_t, int> strip_colours;
  for (std::size_t index = 0; index < table.size(); ++index) {
    const rgb& colour = bitrate_colour(colour_keys[index], options.old_colourscheme);
    strip_colours[table[index]] = graphics.make_color(strip, colour);
    chart_colours[table[index]] = graphics.make_color(chart, colour);
  }
  // The picture's own tally: every frame counts, the VBR header frame too.
  mp3::bitrate_histogram tally;
  tally.count(frames, false);

  draw_bars(chart, tally, chart_colours, graphics);
  draw_strip(strip, frames, margin, strip_colours, graphics);
  return graphics.stack_images(chart, strip);
}

}  // namespace

// Any failure of GD to make an image becomes the plotter's own error, by
// which time the spinner is stopped and every image made so far destroyed.
gd_image draw_picture(const plot_options& options, const mp3::frame_list& frames) {
  try {
    const auto graphics = make_gd_interface(options.reuse_images);
    return render_plot(options, frames, *graphics);
  } catch (const e_error&) {
    throw e_error("Failed to create images in memory.", exit_unavailable);
  }
}

void gd_plotter::plot(const mp3::stream& stream, const plot_options& options) const {
  if (options.output_file != "-" && !ends_with(options.output_file, ".png"))
    *options.log << "Warning: output filename doesn't end in '.png', but output *will* be PNG\n";
  *options.log << "Using the GD output module\n";
  const gd_image picture = draw_picture(options, stream.frames);
  write_png(picture, options.output_file);
}

const plotter_type& gd_plotter::type() const {
  static const plotter_type t = graphical | file_output;
  return t;
}

const plotter_info& gd_plotter::info() const {
  static const plotter_info i{"gd", type()};
  return i;
}

}  // namespace ratescope
