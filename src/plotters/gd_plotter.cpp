// The image plotter, the GD binding it draws through and the PNG writer.
#include "plotters/gd_plotter.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gd.h>
#include <gdfontl.h>
#include <sys/mman.h>

#include "errors.h"
#include "mp3/frame.h"
#include "mp3/frame_list.h"
#include "mp3/histogram.h"
#include "mp3/stream.h"
#include "plotters/gd_interface.h"
#include "plotters/graphics_lib_interface.h"
#include "util/log_stream.h"
#include "util/replacement_file.h"
#include "util/spinner.h"
#include "util/text.h"

namespace ratescope {

gd_image::gd_image(gdImageStruct* handle, int width, int height, rgb_bytes background)
    : handle_(handle), width_(width), height_(height), background_(background) {}

gd_image::~gd_image() {
  if (handle_ != nullptr) gdImageDestroy(handle_);
}

gd_image::gd_image(gd_image&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      background_(other.background_),
      unfilled_(std::exchange(other.unfilled_, false)),
      fill_colour_(other.fill_colour_),
      pending_(std::exchange(other.pending_, {})) {}

gd_image& gd_image::operator=(gd_image&& other) noexcept {
  if (this != &other) {
    replace(std::exchange(other.handle_, nullptr), other.width_, other.height_);
    background_ = other.background_;
    unfilled_ = std::exchange(other.unfilled_, false);
    fill_colour_ = other.fill_colour_;
    pending_ = std::exchange(other.pending_, {});
  }
  return *this;
}

gdImageStruct* gd_image::handle() const {
  if (unfilled_ || !pending_.colours.empty()) write_pending();
  return handle_;
}

void gd_image::replace(gdImageStruct* handle, int width, int height) {
  if (handle_ != nullptr) gdImageDestroy(handle_);
  handle_ = handle;
  width_ = width;
  height_ = height;
  unfilled_ = false;
  pending_ = {};
}

bool gd_image::draw_vertical_line(int x, int y1, int y2, int colour) {
  gdImagePtr im = handle_;
  if (colour < 0 || im->thick != 1 || im->alphaBlendingFlag || !im->trueColor) return false;
  // The pixels gdImageLine sets for a vertical line of a plain colour
  // without blending, clipped as GD clips.
  if (x < im->cx1 || x > im->cx2) return true;
  const int top = std::max(std::min(y1, y2), im->cy1);
  const int bottom = std::min(std::max(y1, y2), im->cy2);
  if (top > bottom) return true;
  column_run& run = pending_;
  const bool continues = !run.colours.empty() && run.top == top && run.bottom == bottom &&
                         x == run.first + static_cast<int>(run.colours.size());
  if (!continues) {
    if (!run.colours.empty()) write_pending();
    run.first = x;
    run.top = top;
    run.bottom = bottom;
  }
  run.colours.push_back(colour);
  return true;
}

void gd_image::fill(int colour) {
  pending_.colours.clear();
  unfilled_ = true;
  fill_colour_ = colour;
}

int gd_image::pixel(int x, int y) const {
  const column_run& run = pending_;
  if (y >= run.top && y <= run.bottom && x >= run.first && x - run.first < static_cast<int>(run.colours.size()))
    return run.colours[static_cast<std::size_t>(x - run.first)];
  return unfilled_ ? fill_colour_ : handle_->tpixels[y][x];
}

void gd_image::write_pending() const {
  if (unfilled_) {
    for (int y = 0; y < gdImageSY(handle_); ++y)
      std::fill(handle_->tpixels[y], handle_->tpixels[y] + gdImageSX(handle_), fill_colour_);
    unfilled_ = false;
  }
  column_run& run = pending_;
  for (int y = run.top; y <= run.bottom; ++y)
    std::copy(run.colours.begin(), run.colours.end(), handle_->tpixels[y] + run.first);
  run.colours.clear();
}

namespace {

// ---- The GD binding ----

/// Black for box outlines, as GD gave it for one image record.
struct outline_cache {
  const gd_image* image;  // identifies the record; not owned
  int color;
};

// Rows of a wide image are allocated one by one and not yet touched: where
// the system offers huge pages they are asked for, so that writing a strip
// of a million columns, when it must be written, costs a few hundred page
// faults instead of some seventy thousand. Only advice: the pixels are the
// same either way.
void advise_huge_pages(gdImagePtr handle) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const std::uintptr_t row_bytes = static_cast<std::uintptr_t>(gdImageSX(handle)) * sizeof(int);
  if (row_bytes < 2 * huge_page) return;
  for (int y = 0; y < gdImageSY(handle); ++y) {
    const auto start = reinterpret_cast<std::uintptr_t>(handle->tpixels[y]);
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + row_bytes) & ~(huge_page - 1);
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)handle;
#endif
}

// A new true-colour image of background; e_error when GD cannot make it.
// Every colour the program uses is opaque, so blending it onto the image
// would change nothing but the time a strip of a million columns takes;
// it is switched off. GD is asked for the colour as exact or allocated,
// which for a true-colour image is the same value.
gd_image make_image(int width, int height, const gd_image::rgb_bytes& background, bool exact = true) {
  gdImagePtr handle = gdImageCreateTrueColor(width, height);
  if (handle == nullptr) throw e_error();
  gd_image image(handle, width, height, background);
  advise_huge_pages(handle);
  gdImageAlphaBlending(handle, 0);
  image.fill(exact ? gdImageColorExact(handle, background.red, background.green, background.blue)
                   : gdImageColorAllocate(handle, background.red, background.green, background.blue));
  return image;
}

// gdImageCopyResized of the whole of src onto the whole of dst, for a true-
// colour source and destination with blending off: GD's own stretch vectors
// and pixel order, reading only the source pixels that are copied, and
// those as drawn, so that the source is never written whole. Anything else
// goes to GD. GD computes the vectors in int, which overflows once the
// width times the source width passes 2^31 (a strip of over two million
// frames) and leaves the last column of the picture blank; here they are
// exact at every size.
void copy_resized(gd_image& dst_image, const gd_image& src_image) {
  gdImagePtr dst = dst_image.handle();
  const gdImageStruct& src = *src_image.settings();
  const int dst_w = gdImageSX(dst);
  const int dst_h = gdImageSY(dst);
  const int src_w = gdImageSX(&src);
  const int src_h = gdImageSY(&src);
  const bool whole_clip = src.cx1 == 0 && src.cy1 == 0 && src.cx2 == src_w - 1 && src.cy2 == src_h - 1 &&
                          dst->cx1 == 0 && dst->cy1 == 0 && dst->cx2 == dst_w - 1 && dst->cy2 == dst_h - 1;
  if (!src.trueColor || !dst->trueColor || dst->alphaBlendingFlag || !whole_clip) {
    gdImageCopyResized(dst, src_image.handle(), 0, 0, 0, 0, dst_w, dst_h, src_w, src_h);
    return;
  }
  // The source columns GD copies and how many destination columns each
  // fills: dst_w * (i + 1) / src_w - dst_w * i / src_w, of which most are 0
  // when shrinking. The quotients are stepped without dividing.
  struct column {
    int source;
    int repeat;
  };
  std::vector<column> columns;
  int quotient = 0;            // dst_w * i / src_w
  std::int64_t remainder = 0;  // dst_w * i % src_w
  for (int i = 0; i < src_w; ++i) {
    remainder += dst_w;
    int next = quotient;
    while (remainder >= src_w) {
      remainder -= src_w;
      ++next;
    }
    if (next != quotient) columns.push_back({i, next - quotient});
    quotient = next;
  }
  const int transparent = src.transparent;
  int to_y = 0;
  for (int y = 0; y < src_h; ++y) {
    const auto repeat_y =
        static_cast<int>(std::int64_t{dst_h} * (y + 1) / src_h - std::int64_t{dst_h} * y / src_h);
    for (int r = 0; r < repeat_y; ++r, ++to_y) {
      int to_x = 0;
      for (const column& c : columns) {
        const int pixel = src_image.pixel(c.source, y);
        if (pixel == transparent) {
          to_x += c.repeat;
          continue;
        }
        for (int k = 0; k < c.repeat; ++k) dst->tpixels[to_y][to_x++] = pixel;
      }
    }
  }
}

struct gd_interface : graphics_lib_interface<gd_image, int> {
  gd_image create_image(int width, int height) override {
    return make_image(width, height, {255, 255, 255});
  }

  void resize_image(gd_image& image, int width, int height) override {
    if (width == image.width() && height == image.height()) return;
    gd_image resized = make_image(width, height, image.background(), false);
    copy_resized(resized, image);
    image = std::move(resized);
  }

  gd_image stack_images(const gd_image& top, const gd_image& bottom) override {
    gd_image result = make_image(std::max(top.width(), bottom.width()),
                                 top.height() + bottom.height(), top.background());
    gdImageCopy(result.handle(), top.handle(), 0, 0, 0, 0, top.width(), top.height());
    // The bottom starts one row lower, leaving a background row between the
    // two; its own last row falls outside the result and GD clips it.
    gdImageCopy(result.handle(), bottom.handle(), 0, top.height() + 1, 0, 0, bottom.width(),
                bottom.height());
    return result;
  }

  int make_color(const gd_image& image, const rgb& colour) override {
    // Truncated, not rounded: 0.7 gives 178.
    return gdImageColorExact(image.settings(), static_cast<int>(colour.red * 255),
                             static_cast<int>(colour.green * 255),
                             static_cast<int>(colour.blue * 255));
  }

  void draw_line(gd_image& image, int x1, int y1, int x2, int y2, const int& colour) override {
    // A strip line per frame is set without a library call per pixel.
    if (x1 == x2 && image.draw_vertical_line(x1, y1, y2, colour)) return;
    gdImageLine(image.handle(), x1, y1, x2, y2, colour);
  }

  void draw_box(gd_image& image, int x1, int y1, int x2, int y2, const int& fill) override {
    if ((x1 == x2 && y1 == y2) || x1 + 1 >= x2 - 1 || y1 + 1 >= y2 - 1) return;
    // Black is asked of GD once per change of image, not once per box.
    if (outline_ && outline_->image != &image) outline_.reset();
    if (!outline_)
      outline_ = std::make_unique<outline_cache>(
          outline_cache{&image, gdImageColorExact(image.handle(), 0, 0, 0)});
    gdImageRectangle(image.handle(), x1, y1, x2, y2, outline_->color);
    gdImageFilledRectangle(image.handle(), x1 + 1, y1 + 1, x2 - 1, y2 - 1, fill);
  }

  void draw_centered_text(gd_image& image, int x, int y, const int& colour,
                          const std::string& text) override {
    gdFontPtr font = gdFontGetLarge();  // fixed-width: every glyph is w x h
    const int left = x - static_cast<int>(text.size()) * font->w / 2;
    const int top = y - font->h / 2;
    std::string bytes = text;  // GD takes the text as non-const
    gdImageString(image.handle(), font, left, top, reinterpret_cast<unsigned char*>(bytes.data()),
                  colour);
  }

  std::unique_ptr<outline_cache> outline_;
};

// ---- PNG output ----

// GD sink writing into the std::ostream at context; -1 refuses the block.
int ostream_sink(void* context, const char* data, int length) {
  std::ostream& out = *static_cast<std::ostream*>(context);
  if (!out.good()) return -1;
  out.write(data, length);
  return out.bad() ? -1 : length;
}

// ---- The picture ----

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
    graphics.draw_centered_text(chart, x + bar_width / 2, label_centre_y, black,
                                bitrate_label(bitrate));
    // Bars under 3 pixels are left out by draw_box; their labels stay.
    graphics.draw_box(chart, x, baseline - height, x + bar_width, baseline,
                      chart_colours[bitrate]);
    x += bar_width;
  }

  spinner_guard spinner;
  int column = static_cast<int>(margin);
  // Neighbouring frames mostly share their bitrate: the colour is looked
  // up only when it changes.
  auto line_colour = strip_colours.end();
  for (const mp3::frame& f : frames) {
    if (line_colour == strip_colours.end() || line_colour->first != f.bitrate)
      line_colour = strip_colours.try_emplace(f.bitrate, 0).first;
    graphics.draw_line(strip, column, 0, column, strip_line_bottom, line_colour->second);
    ++column;
    spinner_tick();
  }
  graphics.resize_image(strip, picture_width, strip_height);
  spinner_stop();

  return graphics.stack_images(chart, strip);
}

}  // namespace

// Any failure of GD to make an image becomes the plotter's own error, by
// which time the spinner is stopped and every image made so far destroyed.
gd_image draw_picture(const plot_options& options, const mp3::frame_list& frames) {
  try {
    gd_interface graphics;
    return render_plot(options, frames, graphics);
  } catch (const e_error&) {
    throw e_error("Failed to create images in memory.", exit_unavailable);
  }
}

std::unique_ptr<graphics_lib_interface<gd_image, int>> make_gd_interface() {
  return std::make_unique<gd_interface>();
}

void write_png(const gd_image& image, const std::string& file_name) {
  // An old picture stays whole until the new one is complete.
  tallow::file::replacement_file out(file_name);
  if (out.is_open()) {
    gdSink sink{ostream_sink, &out.stream()};
    gdImagePngToSink(image.handle(), &sink);
    if (out.commit()) return;
  }
  throw e_write_failure("Failed to write output file " + file_name);
}

void gd_plotter::plot(const mp3::stream& stream, const plot_options& options) const {
  log_stream() << "Using the GD output module\n";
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
