// The GD binding of the graphics interface: the image record, the exact
// resize and the drawing operations. With the PNG writer, the only code
// that calls libgd.
#include "plotters/gd_interface.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gd.h>
#include <gdfontl.h>
#include <sys/mman.h>

#include "errors.h"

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

// A new true-colour image, not yet filled; e_error when GD cannot make it.
// Every colour the program uses is opaque, so blending it onto the image
// would change nothing but the time a strip of a million columns takes;
// it is switched off.
gd_image new_image(int width, int height, const gd_image::rgb_bytes& background) {
  gdImagePtr handle = gdImageCreateTrueColor(width, height);
  if (handle == nullptr) throw e_error();
  gd_image image(handle, width, height, background);
  advise_huge_pages(handle);
  gdImageAlphaBlending(handle, 0);
  return image;
}

// A new image filled with background.
gd_image make_image(int width, int height, const gd_image::rgb_bytes& background) {
  gd_image image = new_image(width, height, background);
  image.fill(gdImageColorExact(image.settings(), background.red, background.green, background.blue));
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

// gdImageFilledRectangle: for a plain colour on a true-colour image without
// blending, row by row as GD sets the pixels one by one, clipped as it
// clips; anything else goes to GD.
void fill_rectangle(gdImagePtr im, int x1, int y1, int x2, int y2, int colour) {
  if (colour < 0 || !im->trueColor || im->alphaBlendingFlag || (x1 == x2 && y1 == y2)) {
    gdImageFilledRectangle(im, x1, y1, x2, y2, colour);
    return;
  }
  const int left = std::max({std::min(x1, x2), 0, im->cx1});
  const int right = std::min({std::max(x1, x2), gdImageSX(im) - 1, im->cx2});
  const int top = std::max({std::min(y1, y2), 0, im->cy1});
  const int bottom = std::min({std::max(y1, y2), gdImageSY(im) - 1, im->cy2});
  if (left > right) return;
  for (int y = top; y <= bottom; ++y) std::fill(im->tpixels[y] + left, im->tpixels[y] + right + 1, colour);
}

// True for a true-colour image without a transparent colour, which every
// image of the plotter is: GD copies its pixels unchanged.
bool plain(const gd_image& image) {
  const gdImageStruct& im = *image.settings();
  return im.trueColor && im.transparent == -1;
}

// What stacking with gdImageCopy gives for two plain images: a new image of
// the top's background with top at row 0 and bottom at row top height + 1,
// its last row clipped, blending off. Each pixel is written once, row by
// row, instead of filled and then copied pixel by pixel.
gd_image stacked_plain(const gd_image& top, const gd_image& bottom, int width, int height) {
  gd_image result = new_image(width, height, top.background());
  gdImagePtr dst = result.settings();
  const gd_image::rgb_bytes& bg = top.background();
  const int background = gdImageColorExact(dst, bg.red, bg.green, bg.blue);
  gdImagePtr upper = top.handle();
  gdImagePtr lower = bottom.handle();
  for (int y = 0; y < height; ++y) {
    int* row = dst->tpixels[y];
    const int* from = nullptr;
    int from_width = 0;
    if (y < top.height()) {
      from = upper->tpixels[y];
      from_width = top.width();
    } else if (y > top.height()) {
      from = lower->tpixels[y - top.height() - 1];
      from_width = bottom.width();
    }
    if (from != nullptr) std::copy(from, from + from_width, row);
    std::fill(row + from_width, row + width, background);
  }
  return result;
}

struct gd_interface : graphics_lib_interface<gd_image, int> {
  gd_image create_image(int width, int height) override {
    return make_image(width, height, {255, 255, 255});
  }

  void resize_image(gd_image& image, int width, int height) override {
    if (width == image.width() && height == image.height()) return;
    // GD is asked for the background as allocated here, as exact for a new
    // image: for a true-colour image both give the same value.
    gd_image resized = new_image(width, height, image.background());
    const gd_image::rgb_bytes& bg = image.background();
    resized.fill(gdImageColorAllocate(resized.settings(), bg.red, bg.green, bg.blue));
    copy_resized(resized, image);
    image = std::move(resized);
  }

  gd_image stack_images(const gd_image& top, const gd_image& bottom) override {
    const int width = std::max(top.width(), bottom.width());
    const int height = top.height() + bottom.height();
    if (plain(top) && plain(bottom)) return stacked_plain(top, bottom, width, height);
    gd_image result = make_image(width, height, top.background());
    gdImageCopy(result.handle(), top.handle(), 0, 0, 0, 0, top.width(), top.height());
    // The bottom starts one row lower, leaving a background row between the
    // two; its own last row falls outside the result and GD clips it.
    gdImageCopy(result.handle(), bottom.handle(), 0, top.height() + 1, 0, 0, bottom.width(), bottom.height());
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
    fill_rectangle(image.handle(), x1 + 1, y1 + 1, x2 - 1, y2 - 1, fill);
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

}  // namespace

std::unique_ptr<graphics_lib_interface<gd_image, int>> make_gd_interface() {
  return std::make_unique<gd_interface>();
}

}  // namespace ratescope
