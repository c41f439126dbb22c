// The GD binding of the graphics interface: the exact resize, the stacking
// and the drawing operations. With the image record and the PNG writer,
// the only code that calls libgd.
#include "plotters/gd_interface.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gd.h>
#include <gdfontl.h>

#include "plotters/gd_image.h"

namespace ratescope {

namespace {

// The colour of a true-colour image, which every image of the binding is,
// for the components: what gdImageColorExact and gdImageColorAllocate
// give for it, without making the image to ask.
int true_colour(int red, int green, int blue) { return gdTrueColor(red, green, blue); }

// True for a true-colour image without a transparent colour, which every
// image of the plotter is: GD copies its pixels unchanged.
bool plain(const gd_image& image) { return !image.has_transparent_colour(); }

// True when GD may draw on the whole image.
bool unclipped(const gd_image& image) {
  const gd_image::clip_box& clip = image.clip();
  return clip.left == 0 && clip.top == 0 && clip.right == image.width() - 1 && clip.bottom == image.height() - 1;
}

// A new image filled with background, from the thread's pool with reuse.
gd_image make_image(int width, int height, const gd_image::rgb_bytes& background, bool reuse) {
  gd_image image = make_unfilled_image(width, height, background, reuse);
  image.fill(true_colour(background.red, background.green, background.blue));
  return image;
}

// gdImageCopyResized of the whole of src onto the whole of dst, a new image
// not yet filled, for a true-colour source without a transparent colour
// and a true-colour destination with blending off, both unclipped: every
// pixel of dst is then copied from src. GD's own stretch vectors and pixel
// order, reading only the source pixels that are copied, and those as
// drawn, so that the source is never written whole; a source row that
// repeats the one above gives rows marked as copies. Returns false, doing
// nothing, for any other pair. GD computes the vectors in int, which
// overflows once the width times the source width passes 2^31 (a strip of
// over two million frames) and leaves the last column of the picture
// blank; here they are exact at every size.
bool copy_resized_plain(gd_image& dst_image, const gd_image& src_image) {
  if (!plain(src_image) || dst_image.blending() || !unclipped(src_image) || !unclipped(dst_image)) return false;
  gdImagePtr dst = dst_image.settings();
  const int dst_w = dst_image.width();
  const int dst_h = dst_image.height();
  const int src_w = src_image.width();
  const int src_h = src_image.height();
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
  std::vector<int> sources(static_cast<std::size_t>(dst_h));
  int to_y = 0;
  for (int y = 0; y < src_h; ++y) {
    const auto repeat_y =
        static_cast<int>(std::int64_t{dst_h} * (y + 1) / src_h - std::int64_t{dst_h} * y / src_h);
    for (int r = 0; r < repeat_y; ++r, ++to_y) {
      const auto at = static_cast<std::size_t>(to_y);
      if (to_y > 0 && (r > 0 || src_image.repeats_row_above(y))) {
        sources[at] = sources[at - 1];
        continue;
      }
      sources[at] = to_y;
      int* row = &gdImageTrueColorPixel(dst, 0, to_y);
      for (const column& c : columns) row = std::fill_n(row, c.repeat, src_image.pixel(c.source, y));
    }
  }
  dst_image.share_rows(std::move(sources));
  return true;
}

// The pixels a line of GD sets in columns x1 to x2 of rows y1 to y2 (a
// horizontal or vertical one, or a filled rectangle), clipped to the image
// and its clip rectangle, for a plain colour on a true-colour image without
// blending; false, setting nothing, for anything else.
bool set_clipped_span(gd_image& image, int x1, int x2, int y1, int y2, int colour) {
  if (colour < 0 || image.blending()) return false;
  const gd_image::clip_box& clip = image.clip();
  const int left = std::max({std::min(x1, x2), 0, clip.left});
  const int right = std::min({std::max(x1, x2), image.width() - 1, clip.right});
  const int top = std::max({std::min(y1, y2), 0, clip.top});
  const int bottom = std::min({std::max(y1, y2), image.height() - 1, clip.bottom});
  if (left <= right && top <= bottom) image.set_span(left, right, top, bottom, colour);
  return true;
}

// gdImageFilledRectangle, its one-pixel case as GD draws it.
void fill_rectangle(gd_image& image, int x1, int y1, int x2, int y2, int colour) {
  if ((x1 == x2 && y1 == y2) || !set_clipped_span(image, x1, x2, y1, y2, colour))
    gdImageFilledRectangle(image.handle(), x1, y1, x2, y2, colour);
}

// gdImageRectangle of one-pixel lines from (x1, y1) to (x2, y2), x1 < x2
// and y1 < y2: its edges, top and bottom whole, the sides between them.
void draw_rectangle(gd_image& image, int x1, int y1, int x2, int y2, int colour) {
  if (image.thickness() != 1 || !set_clipped_span(image, x1, x2, y1, y1, colour)) {
    gdImageRectangle(image.handle(), x1, y1, x2, y2, colour);
    return;
  }
  set_clipped_span(image, x1, x2, y2, y2, colour);
  set_clipped_span(image, x1, x1, y1 + 1, y2 - 1, colour);
  set_clipped_span(image, x2, x2, y1 + 1, y2 - 1, colour);
}

// What stacking with gdImageCopy gives for two plain images: a new image of
// the top's background with top at row 0 and bottom at row top height + 1,
// its last row clipped, blending off. Each row is written once, instead of
// filled and then copied pixel by pixel, and a row that repeats the one
// above it in its source (most rows of bars and strip lines do) is only
// marked as a copy of the row above.
gd_image stacked_plain(const gd_image& top, const gd_image& bottom, int width, int height, bool reuse) {
  gd_image result = make_unfilled_image(width, height, top.background(), reuse);
  gdImagePtr dst = result.settings();
  const gd_image::rgb_bytes& bg = top.background();
  const int background = true_colour(bg.red, bg.green, bg.blue);
  std::vector<int> sources(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const gd_image* from = nullptr;
    int from_y = 0;
    if (y < top.height()) {
      from = &top;
      from_y = y;
    } else if (y > top.height()) {
      from = &bottom;
      from_y = y - top.height() - 1;
    }
    if (from != nullptr && from_y > 0 && from->repeats_row_above(from_y)) {
      sources[static_cast<std::size_t>(y)] = sources[static_cast<std::size_t>(y - 1)];
      continue;
    }
    sources[static_cast<std::size_t>(y)] = y;
    int* const row = &gdImageTrueColorPixel(dst, 0, y);
    int* const rest = from != nullptr ? std::copy_n(from->row(from_y), from->width(), row) : row;
    std::fill(rest, row + width, background);
  }
  result.share_rows(std::move(sources));
  return result;
}

struct gd_interface : graphics_lib_interface<gd_image, int> {
  explicit gd_interface(bool reuse_images) : reuse(reuse_images) {}

  gd_image create_image(int width, int height) override {
    return make_image(width, height, {255, 255, 255}, reuse);
  }

  void resize_image(gd_image& image, int width, int height) override {
    if (width == image.width() && height == image.height()) return;
    gd_image resized = make_unfilled_image(width, height, image.background(), reuse);
    if (!copy_resized_plain(resized, image)) {
      const gd_image::rgb_bytes& bg = image.background();
      resized.fill(true_colour(bg.red, bg.green, bg.blue));
      gdImageCopyResized(resized.handle(), image.handle(), 0, 0, 0, 0, width, height, image.width(),
                         image.height());
    }
    image = std::move(resized);
  }

  gd_image stack_images(const gd_image& top, const gd_image& bottom) override {
    const int width = std::max(top.width(), bottom.width());
    const int height = top.height() + bottom.height();
    if (plain(top) && plain(bottom)) return stacked_plain(top, bottom, width, height, reuse);
    gd_image result = make_image(width, height, top.background(), reuse);
    gdImageCopy(result.handle(), top.handle(), 0, 0, 0, 0, top.width(), top.height());
    // The bottom starts one row lower, leaving a background row between the
    // two; its own last row falls outside the result and GD clips it.
    gdImageCopy(result.handle(), bottom.handle(), 0, top.height() + 1, 0, 0, bottom.width(), bottom.height());
    return result;
  }

  // Every image is true-colour: a colour is the same value in all of them.
  int make_color(const gd_image&, const rgb& colour) override {
    // Truncated, not rounded: 0.7 gives 178.
    return true_colour(static_cast<int>(colour.red * 255), static_cast<int>(colour.green * 255),
                       static_cast<int>(colour.blue * 255));
  }

  void draw_line(gd_image& image, int x1, int y1, int x2, int y2, const int& colour) override {
    // A strip line per frame is set without a library call per pixel.
    if (x1 == x2 && image.draw_vertical_line(x1, y1, y2, colour)) return;
    // A one-pixel line of a plain colour stays within the rows of its ends.
    const bool plain_line = colour >= 0 && image.thickness() == 1;
    gdImageLine(plain_line ? image.handle_for_rows(std::min(y1, y2), std::max(y1, y2)) : image.handle(), x1, y1,
                x2, y2, colour);
  }

  void draw_box(gd_image& image, int x1, int y1, int x2, int y2, const int& fill) override {
    if ((x1 == x2 && y1 == y2) || x1 + 1 >= x2 - 1 || y1 + 1 >= y2 - 1) return;
    draw_rectangle(image, x1, y1, x2, y2, true_colour(0, 0, 0));
    fill_rectangle(image, x1 + 1, y1 + 1, x2 - 1, y2 - 1, fill);
  }

  void draw_centered_text(gd_image& image, int x, int y, const int& colour,
                          const std::string& text) override {
    gdFontPtr font = gdFontGetLarge();  // fixed-width: every glyph is w x h
    const int left = x - static_cast<int>(text.size()) * font->w / 2;
    const int top = y - font->h / 2;
    std::string bytes = text;  // GD takes the text as non-const
    // The glyphs of a plain colour stay within the font's rows.
    gdImageString(colour >= 0 ? image.handle_for_rows(top, top + font->h - 1) : image.handle(), font, left,
                  top, reinterpret_cast<unsigned char*>(bytes.data()), colour);
  }

  const bool reuse;  // images come from and go back to the thread's pool
};

}  // namespace

std::unique_ptr<graphics_lib_interface<gd_image, int>> make_gd_interface(bool reuse_images) {
  return std::make_unique<gd_interface>(reuse_images);
}

}  // namespace ratescope
