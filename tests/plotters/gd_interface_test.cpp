// The GD binding of the graphics interface and the PNG writer, driven
// directly and checked pixel by pixel.
#include "plotters/gd_interface.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gd.h>
#include <gdfontl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "errors.h"
#include "plotters/gd_spy.h"
#include "plotters/pixels.h"
#include "plotters/png_writer.h"
#include "support/expect_error.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

using graphics = graphics_lib_interface<gd_image, int>;

// Fills the whole image with one GD colour.
void paint(graphics& g, gd_image& image, int colour) {
  // GD takes the end point of a line as part of it, so the last column is width - 1. The fill goes
  // through draw_line, row by row, and so also covers what the interface does with horizontal
  // lines.
  for (int y = 0; y < image.height(); ++y) g.draw_line(image, 0, y, image.width() - 1, y, colour);
}

TEST(gd_interface, create_image_makes_a_white_image_of_the_size) {
  const auto g = make_gd_interface(false);
  const gd_image image = g->create_image(1024, 718);
  ASSERT_NE(nullptr, image.handle());
  EXPECT_EQ(1024, image.width());
  EXPECT_EQ(718, image.height());
  EXPECT_EQ(1024, gdImageSX(image.handle()));
  EXPECT_EQ(718, gdImageSY(image.handle()));
  EXPECT_TRUE(gdImageTrueColor(image.handle()));
  EXPECT_EQ(255, image.background().red);
  EXPECT_EQ(255, image.background().green);
  EXPECT_EQ(255, image.background().blue);
  // FAIL() returns from the test at the first pixel that is not white, so a wholly wrong image
  // gives one message and not 735232.
  for (int y = 0; y < 718; ++y)
    for (int x = 0; x < 1024; ++x)
      if (pixel(image.handle(), x, y) != white) FAIL() << "pixel " << x << "," << y << " is not white";
}

TEST(gd_interface, images_gd_cannot_make_raise_the_internal_error) {
  const auto g = make_gd_interface(false);
  EXPECT_ERROR(g->create_image(0, 50), e_error, "Undefined internal error", 70);
  EXPECT_ERROR(g->create_image(1024, -1), e_error, "Undefined internal error", 70);

  // A failed resize must leave its argument usable: the same GD image behind it and the old width.
  // The pointer is taken before the call, as the comparison would otherwise have nothing from
  // before the failure to hold against.
  gd_image image = g->create_image(4, 2);
  gdImageStruct* const before = image.handle();
  EXPECT_ERROR(g->resize_image(image, 0, 2), e_error, "Undefined internal error", 70);
  EXPECT_EQ(before, image.handle());
  EXPECT_EQ(4, image.width());
}

TEST(gd_interface, resize_image_scales_the_whole_image_or_leaves_it_alone) {
  const auto g = make_gd_interface(false);
  gd_image image = g->create_image(4, 2);
  const int red = gdTrueColor(200, 0, 0);
  // The left half, columns 0 and 1, is red in both rows. Doubling the size turns each source
  // column into two, so columns 0 to 3 must come out red and 4 to 7 white, which is the x < 4
  // checked at the end.
  g->draw_line(image, 0, 0, 0, 1, red);
  g->draw_line(image, 1, 0, 1, 1, red);

  gdImageStruct* const before = image.handle();
  g->resize_image(image, 4, 2);
  EXPECT_EQ(before, image.handle()) << "same size must keep the GD image";

  g->resize_image(image, 8, 4);
  EXPECT_EQ(8, image.width());
  EXPECT_EQ(4, image.height());
  EXPECT_EQ(8, gdImageSX(image.handle()));
  EXPECT_EQ(4, gdImageSY(image.handle()));
  EXPECT_EQ(255, image.background().red);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
      EXPECT_EQ((x < 4 ? colour{200, 0, 0} : white), pixel(image.handle(), x, y));
    }
}

// A plain GD image as create_image promises it: white, blending off.
gdImagePtr plain_white_image(int width, int height) {
  gdImagePtr image = gdImageCreateTrueColor(width, height);
  // GD starts a true-colour image black and with blending on. Blending is switched off before the
  // fill, so that drawn values replace the stored ones instead of being mixed with them.
  gdImageAlphaBlending(image, 0);
  gdImageFilledRectangle(image, 0, 0, width - 1, height - 1, gdTrueColor(255, 255, 255));
  return image;
}

// Counts the pixels of a that differ from reference, reporting the first few.
int differing_pixels(const gd_image& a, gdImagePtr reference) {
  // The counter grows for each differing pixel, but a failure is added for the first three alone,
  // as ++wrong is tested against 3 after the comparison. The return value is thus the full count.
  // Colours are compared by red, green and blue; alpha is not looked at.
  int wrong = 0;
  for (int y = 0; y < gdImageSY(reference); ++y)
    for (int x = 0; x < gdImageSX(reference); ++x)
      if (pixel(a.handle(), x, y) != pixel(reference, x, y) && ++wrong <= 3)
        ADD_FAILURE() << "at " << x << "," << y << ": " << pixel(a.handle(), x, y) << ", GD gives "
                      << pixel(reference, x, y);
  return wrong;
}

TEST(gd_interface, lines_in_any_order_give_the_pixels_of_gd_lines) {
  // Runs of strip lines, broken by gaps, repeats, other row ranges, lines
  // outside the image, and lines and boxes of other kinds between them.
  const auto g = make_gd_interface(false);
  gd_image image = g->create_image(300, 50);
  gdImagePtr reference = plain_white_image(300, 50);
  // The seed is fixed, so each run draws the same sequence and a failure can be repeated.
  std::mt19937 random(11);
  int x = -3;
  for (int step = 0; step < 3000; ++step) {
    const int colour = gdTrueColor(random() % 256, random() % 256, random() % 256);
    // Kinds 1 and 2 draw something else and continue, leaving x where it is. Kind 0 moves x and
    // then falls through to the strip line below. Kinds 3 to 6 change the row range of that line,
    // and the other 33 of 40 draw the usual rows 0 to 40, so long runs of neighbouring columns
    // come about.
    const unsigned kind = random() % 40;
    if (kind == 0) {
      x = static_cast<int>(random() % 310) - 5;  // a gap, a step back, or off the image
    } else if (kind == 1) {
      const int y = static_cast<int>(random() % 50);
      g->draw_line(image, 0, y, 299, y, colour);
      gdImageLine(reference, 0, y, 299, y, colour);
      continue;
    } else if (kind == 2) {
      const int left = static_cast<int>(random() % 280);
      g->draw_box(image, left, 5, left + 10, 30, colour);
      // This is what draw_box stands for in GD calls: a black outline on the corners, then the
      // colour one pixel inside them. Here that fills columns left + 1 to left + 9 and rows 6 to
      // 29.
      gdImageRectangle(reference, left, 5, left + 10, 30, gdTrueColor(0, 0, 0));
      gdImageFilledRectangle(reference, left + 1, 6, left + 9, 29, colour);
      continue;
    }
    // The image has rows 0 to 49, so a top of -4 and a bottom of 60 reach outside it and must be
    // cut as GD cuts them. Kind 4 starts at row 7 and kind 6 ends at row 2, which breaks a run by
    // its row range without leaving the image.
    const int top = kind == 3 ? -4 : kind == 4 ? 7 : 0;
    const int bottom = kind == 5 ? 60 : kind == 6 ? 2 : 40;
    g->draw_line(image, x, top, x, bottom, colour);
    gdImageLine(reference, x, top, x, bottom, colour);
    ++x;
    if (step % 500 == 0) {
      // Reading a pixel leaves what waits waiting; both must agree.
      for (int px : {0, 57, 299})
        for (int py : {0, 20, 49})
          ASSERT_EQ(gdImageGetTrueColorPixel(reference, px, py), image.pixel(px, py)) << px << "," << py;
    }
  }
  // The test asks for the handle here for the first time, after the 3000 steps, so whatever
  // drawing still waits has to be in the GD image by the time its pixels are compared.
  EXPECT_EQ(0, differing_pixels(image, reference));
  gdImageDestroy(reference);
}

// Adds a failure for the first row of image whose pixels, read row by row
// without asking for the whole image, differ from reference, or that is
// taken for a repeat of the row above when it is none or the other way.
// The reference's pixels are read as stored: GD's readers answer 0 outside
// the clip rectangle.
void expect_rows_of(const gd_image& image, gdImagePtr reference) {
  const int width = gdImageSX(reference);
  for (int y = 0; y < gdImageSY(reference); ++y) {
    const int* row = image.row(y);
    // The macro names the stored pixel itself, so its address is the start of the reference's row
    // y and can be read like the pointer from image.row(y). The comparison is of whole stored
    // values, alpha included, unlike that in differing_pixels.
    const int* expected = &gdImageTrueColorPixel(reference, 0, y);
    for (int x = 0; x < width; ++x)
      if (row[x] != expected[x])
        return ADD_FAILURE() << "row " << y << " at " << x << ": " << row[x] << ", GD gives " << expected[x];
    if (y == 0) continue;
    // Whether the row repeats is worked out from the reference's pixels, and the image's answer
    // must match in both directions. Row 0 has no row above it, which is why the loop moves on
    // before this line.
    const bool repeats = std::equal(expected, expected + width, &gdImageTrueColorPixel(reference, 0, y - 1));
    if (image.repeats_row_above(y) != repeats)
      return ADD_FAILURE() << "row " << y << (repeats ? " repeats" : " differs from") << " the row above, "
                           << "the image says otherwise";
  }
}

TEST(gd_interface, rows_drawn_once_for_runs_of_alike_rows_give_the_pixels_of_gd) {
  // Lines of every direction, boxes and texts at random places, some
  // reaching off the image, over rows the image keeps as runs of alike
  // ones; read row by row now and then, with a clip rectangle and without.
  const gdFontPtr font = gdFontGetLarge();
  for (const bool clipped : {false, true}) {
    SCOPED_TRACE(clipped ? "clipped" : "unclipped");
    const auto g = make_gd_interface(false);
    gd_image image = g->create_image(120, 60);
    gdImagePtr reference = plain_white_image(120, 60);
    if (clipped) {
      // The clip corners are inclusive: columns 5 to 100 and rows 3 to 50 can be drawn on. Both
      // images get the same rectangle, or the comparison would mean nothing.
      image.set_clip(5, 3, 100, 50);
      gdImageSetClip(reference, 5, 3, 100, 50);
    }
    std::mt19937 random(clipped ? 7 : 5);
    // The values go from -10 to size + 9, so for 120 columns from -10 to 129. Ends of lines,
    // corners of boxes and texts therefore fall off the image on each side now and then.
    const auto coordinate = [&random](int size) { return static_cast<int>(random() % (size + 20)) - 10; };
    for (int step = 0; step < 600; ++step) {
      const int colour = gdTrueColor(random() % 256, random() % 256, random() % 256);
      const int x1 = coordinate(120);
      const int y1 = coordinate(60);
      // About a third of the pairs share their x and about a third their y, so vertical and
      // horizontal lines come up often among the slanted ones, and sometimes a single point.
      const int x2 = random() % 3 == 0 ? x1 : coordinate(120);
      const int y2 = random() % 3 == 0 ? y1 : coordinate(60);
      switch (random() % 4) {
        case 0:
          g->draw_line(image, x1, y1, x2, y2, colour);
          gdImageLine(reference, x1, y1, x2, y2, colour);
          break;
        case 1: {
          // The run is 0 to 39 columns long, and a length of 0 draws nothing on either side.
          // Adding the column to the colour keeps neighbouring lines distinct, so a line put one
          // column off shows.
          const int x = x1 + static_cast<int>(random() % 40);
          for (int column = x1; column < x; ++column) {  // a run of strip lines
            g->draw_line(image, column, y1, column, y2, colour + column);
            gdImageLine(reference, column, y1, column, y2, colour + column);
          }
          break;
        }
        case 2:
          g->draw_box(image, x1, y1, x2, y2, colour);
          // The same rule as the interface's: a box is drawn when its corners are at least 3 apart
          // both ways. From 20 to 23 gives 21 < 22 and is drawn; from 20 to 22 gives 21 < 21 and
          // is not. Swapped corners fail the test too, so the reference stays untouched for them.
          if (x1 + 1 < x2 - 1 && y1 + 1 < y2 - 1) {
            gdImageRectangle(reference, x1, y1, x2, y2, gdTrueColor(0, 0, 0));
            gdImageFilledRectangle(reference, x1 + 1, y1 + 1, x2 - 1, y2 - 1, colour);
          }
          break;
        default: {
          std::string text(random() % 4 + 1, static_cast<char>('A' + random() % 26));
          g->draw_centered_text(image, x1, y1, colour, text);
          // The top left corner of the text for a centre at x1, y1. The product is taken before
          // the halving: three letters of 8 pixels are 24 wide and start 12 to the left of the
          // centre.
          gdImageString(reference, font, x1 - static_cast<int>(text.size()) * font->w / 2, y1 - font->h / 2,
                        reinterpret_cast<unsigned char*>(text.data()), colour);
        }
      }
      if (step % 50 == 0) {
        expect_rows_of(image, reference);
        // One wrong row tends to be followed by more, so the steps end at the first. HasFailure()
        // covers the whole test: after a failure in the unclipped pass, the clipped one stops at
        // its step 0.
        if (HasFailure()) break;
      }
    }
    expect_rows_of(image, reference);
    // The clip rectangles are opened to the full image before the last comparison.
    // differing_pixels reads through GD, which would answer 0 outside the clip on both sides and
    // so hide a difference there.
    image.set_clip(0, 0, 119, 59);
    gdImageSetClip(reference, 0, 0, 119, 59);
    EXPECT_EQ(0, differing_pixels(image, reference));
    gdImageDestroy(reference);
  }
}

TEST(gd_interface, stacked_and_resized_images_read_row_by_row_as_gd_makes_them) {
  // Bars over a strip of lines: the rows of the result, read one by one
  // before the whole image is asked for, are those of GD's copies.
  const auto g = make_gd_interface(false);
  gd_image top = g->create_image(200, 80);
  gd_image strip = g->create_image(700, 20);
  for (int x = 10; x < 190; x += 30) g->draw_box(top, x, 70 - x / 3, x + 20, 75, gdTrueColor(x, 0, 0));
  // Column colours repeat every 7 columns, with greens from 0 to 180, so taking a wrong source
  // column in the scaling from 700 to 200 is likely to show. The lines end at row 15 and leave
  // rows 16 to 19 white, which gives rows that repeat the one above.
  for (int x = 3; x < 690; ++x) g->draw_line(strip, x, 0, x, 15, gdTrueColor(0, x % 7 * 30, 0));

  gdImagePtr top_reference = gdImageCreateTrueColor(200, 80);
  gdImageCopy(top_reference, top.handle(), 0, 0, 0, 0, 200, 80);
  gdImagePtr strip_reference = plain_white_image(200, 20);
  gdImageCopyResized(strip_reference, strip.handle(), 0, 0, 0, 0, 200, 20, 700, 20);
  gdImagePtr reference = plain_white_image(200, 100);
  gdImageCopy(reference, top_reference, 0, 0, 0, 0, 200, 80);
  // Row 80 stays background and the strip starts at row 81. Of its 20 rows 19 fit into the 100,
  // and GD drops the last one, which would be row 100.
  gdImageCopy(reference, strip_reference, 0, 81, 0, 0, 200, 20);

  g->resize_image(strip, 200, 20);
  expect_rows_of(strip, strip_reference);
  const gd_image result = g->stack_images(top, strip);
  expect_rows_of(result, reference);
  EXPECT_EQ(0, differing_pixels(result, reference));
  for (gdImagePtr image : {top_reference, strip_reference, reference}) gdImageDestroy(image);
}

TEST(gd_interface, reused_images_are_as_gd_makes_them) {
  const auto g = make_gd_interface(true);
  gdImageStruct* first = nullptr;
  {
    // The inner block matters: its end destroys this image, and the next create_image of the same
    // size can then take it up again. What follows leaves as many traces as possible on it:
    // pixels, clip, thickness, blending, a transparent colour and interlacing.
    gd_image used = g->create_image(64, 32);
    g->draw_box(used, 2, 2, 40, 30, gdTrueColor(9, 9, 9));
    used.set_clip(3, 4, 20, 21);
    used.set_thickness(4);
    used.set_blending(true);
    gdImageColorTransparent(used.settings(), gdTrueColor(9, 9, 9));
    gdImageInterlace(used.settings(), 1);
    first = used.handle();
  }
  {
    gd_image image = g->create_image(64, 32);
    ASSERT_EQ(first, image.settings()) << "the image of the same size was not reused";
    gdImagePtr got = image.handle();
    int clip[4];
    gdImageGetClip(got, &clip[0], &clip[1], &clip[2], &clip[3]);
    // A new GD image may be drawn on from corner to corner, inclusive, so for 64 x 32 the clip is
    // 0, 0, 63, 31 and not what the earlier user had set.
    EXPECT_EQ((std::vector<int>{0, 0, 63, 31}), std::vector<int>(clip, clip + 4));
    EXPECT_EQ(-1, gdImageGetTransparent(got));
    EXPECT_EQ(0, gdImageGetInterlaced(got));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x)
        if (pixel(got, x, y) != white) FAIL() << "pixel " << x << "," << y << " is not white";
    // One pixel thick and not blended: a half-transparent colour drawn
    // straight through GD replaces the pixels of one column only.
    const int see_through = gdTrueColorAlpha(200, 0, 0, 64);
    // The line goes past the interface to GD, so it shows the state of the GD image itself. With
    // blending left on, the stored value would be a mix with white and not see_through; with a
    // thickness of 4, a column beside column 10 would be coloured too.
    gdImageLine(got, 10, 0, 10, 31, see_through);
    EXPECT_EQ(see_through, gdImageGetTrueColorPixel(got, 10, 5));
    EXPECT_EQ(gdTrueColor(255, 255, 255), gdImageGetTrueColorPixel(got, 11, 5));
    EXPECT_EQ(gdTrueColor(255, 255, 255), gdImageGetTrueColorPixel(got, 9, 5));
  }
  // Only the size asked for is reused; the image of 64 x 32 stays kept.
  for (const auto& [width, height] : {std::pair{63, 32}, std::pair{64, 33}}) {
    const gd_image other = g->create_image(width, height);
    EXPECT_NE(first, other.settings()) << width << "x" << height;
    EXPECT_EQ(width, gdImageSX(other.settings()));
  }
  { EXPECT_EQ(first, g->create_image(64, 32).settings()); }
  // The kept image, given back again, is not lent without asking.
  const gd_image fresh = make_gd_interface(false)->create_image(64, 32);
  EXPECT_NE(first, fresh.settings()) << "an image was reused without asking";
}

TEST(gd_interface, resizing_gives_gds_pixels_at_every_scale) {
  const struct {
    int from_w, from_h, to_w, to_h;
    bool transparent, clipped;
  } cases[] = {
      {1038, 50, 1024, 50, false, false},  // a strip of 1000 frames
      {986, 50, 1024, 50, false, false},   // stretched
      {5003, 50, 1024, 50, false, false},
      {7, 5, 3, 11, false, false},
      {1500, 50, 1024, 50, true, false},   // a transparent colour is skipped
      {1500, 50, 1024, 50, false, true},   // a clipped source goes to GD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from_w << "x" << c.from_h << " to " << c.to_w << "x" << c.to_h);
    const auto g = make_gd_interface(false);
    gd_image image = g->create_image(c.from_w, c.from_h);
    gd_image drawn = g->create_image(c.from_w, c.from_h);
    // Seeded by the width, so each case draws the same columns on each run.
    std::mt19937 random(static_cast<unsigned>(c.from_w));
    const int see_through = gdTrueColor(1, 2, 3);
    for (int x = 0; x < c.from_w; ++x) {
      const int colour = random() % 4 == 0 ? see_through : gdTrueColor(random() % 256, 0, x % 256);
      // Two equal images are drawn: one is resized by the interface, the other goes to GD through
      // its handle. Asking the first for its handle could change the way it is resized. For a
      // height of 50 the lines cover rows 0 to 40 and leave 41 to 49 white; for 5 they cover all
      // the rows.
      for (gd_image* target : {&image, &drawn}) g->draw_line(*target, x, 0, x, c.from_h * 4 / 5, colour);
    }
    for (gd_image* target : {&image, &drawn}) {
      // GD's copy passes over source pixels of the transparent colour, so where such a column,
      // about one in four here, would land, the white of the reference stays.
      if (c.transparent) gdImageColorTransparent(target->settings(), see_through);
      // GD reads pixels outside the source's clip as 0, so columns 0 to 9 arrive black in the
      // reference, and the interface must give the same.
      if (c.clipped) target->set_clip(10, 0, c.from_w - 1, c.from_h - 1);
    }
    gdImagePtr reference = plain_white_image(c.to_w, c.to_h);
    gdImageCopyResized(reference, drawn.handle(), 0, 0, 0, 0, c.to_w, c.to_h, c.from_w, c.from_h);

    g->resize_image(image, c.to_w, c.to_h);
    ASSERT_EQ(c.to_w, gdImageSX(image.handle()));
    EXPECT_EQ(0, differing_pixels(image, reference));
    gdImageDestroy(reference);
  }
}

TEST(gd_interface, resizing_stays_exact_where_gds_arithmetic_overflows) {
  // 46342 x 46341 passes 2^31: GD would leave the last column blank. Each
  // source column fills dst_w * (i + 1) / src_w - dst_w * i / src_w columns,
  // worked out here in 64 bits.
  const int from = 46341;
  // One column more than the source, so the formula gives each source column one column and the
  // last, 46340, two: 46342 * 46341 / 46341 - 46342 * 46340 / 46341 = 46342 - 46340. The first
  // product is 2147534622, above the 2147483647 an int holds.
  const int to = 46342;
  const auto g = make_gd_interface(false);
  gd_image image = g->create_image(from, 2);
  // The pair x % 251 and x / 251 is different for each x below 251 * 256 = 64256, so no two of the
  // 46341 columns share a colour and a column that is off by one cannot pass.
  const auto colour_of = [](int x) { return gdTrueColor(x % 251, x / 251 % 256, 7); };
  for (int x = 0; x < from; ++x) g->draw_line(image, x, 0, x, 1, colour_of(x));
  g->resize_image(image, to, 2);
  int to_x = 0;
  int wrong = 0;
  for (std::int64_t i = 0; i < from; ++i)
    for (std::int64_t k = to * (i + 1) / from - to * i / from; k > 0; --k, ++to_x)
      for (int y = 0; y < 2; ++y)
        if (gdImageGetTrueColorPixel(image.handle(), to_x, y) != colour_of(static_cast<int>(i)) && ++wrong <= 3)
          ADD_FAILURE() << "at " << to_x << "," << y << ": not the colour of source column " << i;
  // The widths add up to the whole target, as the terms of neighbouring columns cancel out. This
  // checks that the loop above has looked at each column of the result once.
  EXPECT_EQ(to, to_x);
  EXPECT_EQ(0, wrong);
}

TEST(gd_interface, a_strip_only_drawn_and_scaled_down_is_never_made_in_gd) {
  // Two million frames' strip lines: the pixels come from the lines as
  // they wait, so GD makes the scaled image alone.
  const auto g = make_gd_interface(false);
  // The count starts from zero here, so it holds what the strip causes and nothing from earlier
  // tests in the same process.
  gd_spy::reset();
  gd_image strip = g->create_image(2'000'000, 50);
  // The red component is the column divided by 10000, so it climbs from 0 to 199, and the ends of
  // the scaled image tell whether the whole width was taken.
  for (int x = 0; x < strip.width(); ++x) g->draw_line(strip, x, 0, x, 40, gdTrueColor(x / 10'000, 0, 0));
  g->resize_image(strip, 1024, 50);
  // The count is read before handle() is called, so it shows what the resize alone left alive.
  EXPECT_EQ(1, gd_spy::live_images()) << "images GD made for the strip";
  EXPECT_EQ(gdTrueColor(0, 0, 0), gdImageGetTrueColorPixel(strip.handle(), 0, 40));
  EXPECT_EQ(gdTrueColor(199, 0, 0), gdImageGetTrueColorPixel(strip.handle(), 1023, 0));
  EXPECT_EQ(gdTrueColor(255, 255, 255), gdImageGetTrueColorPixel(strip.handle(), 500, 41));
}

TEST(gd_interface, stack_images_leaves_a_background_row_and_loses_the_last_bottom_row) {
  const auto g = make_gd_interface(false);
  gd_image top = g->create_image(1024, 718);
  gd_image bottom = g->create_image(1024, 50);
  paint(*g, top, gdTrueColor(0, 0, 90));
  // Each row of the bottom image has its own red, y * 5, from 0 to 245. The rows of the result can
  // so be told apart, and a shift by one row shows.
  for (int y = 0; y < 50; ++y) g->draw_line(bottom, 0, y, 1023, y, gdTrueColor(y * 5, 100, 0));

  const gd_image result = g->stack_images(top, bottom);
  ASSERT_EQ(1024, result.width());
  ASSERT_EQ(768, result.height());
  EXPECT_EQ(768, gdImageSY(result.handle()));
  for (int x : {0, 500, 1023}) {
    SCOPED_TRACE(::testing::Message() << "column " << x);
    EXPECT_EQ((colour{0, 0, 90}), pixel(result.handle(), x, 0));
    EXPECT_EQ((colour{0, 0, 90}), pixel(result.handle(), x, 717));
    EXPECT_EQ(white, pixel(result.handle(), x, 718));
    // The result has 718 + 50 = 768 rows, but the blank row 718 pushes the bottom image down to
    // 719. Its rows 0 to 48 fill 719 to 767, and row 49 has no place left.
    for (int row = 0; row < 49; ++row)
      EXPECT_EQ((colour{row * 5, 100, 0}), pixel(result.handle(), x, 719 + row)) << "bottom row " << row;
  }
  // The inputs are left as they were, the bottom's last row included.
  EXPECT_EQ((colour{245, 100, 0}), pixel(bottom.handle(), 7, 49));
  EXPECT_EQ((colour{0, 0, 90}), pixel(top.handle(), 7, 717));
}

TEST(gd_interface, stack_images_takes_the_wider_width_on_the_top_background) {
  const auto g = make_gd_interface(false);
  gd_image top = g->create_image(100, 10);
  gd_image bottom = g->create_image(200, 10);
  paint(*g, top, gdTrueColor(0, 0, 90));
  paint(*g, bottom, gdTrueColor(90, 0, 0));

  const gd_image result = g->stack_images(top, bottom);
  ASSERT_EQ(200, result.width());
  ASSERT_EQ(20, result.height());
  EXPECT_EQ((colour{0, 0, 90}), pixel(result.handle(), 99, 9));
  // The top image ends at column 99, so columns 100 to 199 beside it show the background. Row 10
  // is the blank row across the full width, and the bottom image starts at row 11.
  EXPECT_EQ(white, pixel(result.handle(), 100, 0));
  EXPECT_EQ(white, pixel(result.handle(), 199, 9));
  EXPECT_EQ(white, pixel(result.handle(), 150, 10));
  EXPECT_EQ((colour{90, 0, 0}), pixel(result.handle(), 0, 11));
  EXPECT_EQ((colour{90, 0, 0}), pixel(result.handle(), 199, 19));
}

TEST(gd_interface, make_color_gives_gds_colour_of_the_truncated_components) {
  // Components are cut, not rounded: 0.3 * 255 = 76.5 gives 76, and 0.999 * 255 = 254.745 gives
  // 254. The fractions written as n / 255.0 must come back as n, so a product that fell just under
  // the whole number would show.
  const struct {
    rgb fractions;
    colour asked;
  } cases[] = {
      {{0.3, 0.5, 0.7}, {76, 127, 178}},
      {{64 / 255.0, 1.0, 0.0}, {64, 255, 0}},
      {{182 / 255.0, 0.4, 0.6}, {182, 102, 153}},
      {{243 / 255.0, 238 / 255.0, 165 / 255.0}, {243, 238, 165}},
      {{0.999, 0.001, 128 / 255.0}, {254, 0, 128}},
  };
  const auto g = make_gd_interface(false);
  const gd_image image = g->create_image(2, 2);
  gdImagePtr reference = gdImageCreateTrueColor(2, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "expecting " << c.asked);
    EXPECT_EQ(gdImageColorExact(reference, c.asked.red, c.asked.green, c.asked.blue),
              g->make_color(image, c.fractions));
  }
  gdImageDestroy(reference);
}

TEST(gd_interface, draw_box_outlines_in_black_and_fills_only_boxes_of_three_pixels_and_more) {
  const struct {
    int x1, y1, x2, y2;
    bool drawn;
  } cases[] = {
      {20, 20, 81, 698, true},   // the tallest bar
      {20, 695, 81, 698, true},  // three rows: outline 695 and 698, fill 696 and 697
      {20, 696, 81, 698, false},
      {20, 697, 81, 698, false},
      {20, 20, 23, 698, true},
      {20, 20, 22, 698, false},
      {81, 698, 20, 20, false},  // corners swapped
      {30, 30, 30, 30, false},
  };
  const int fill = gdTrueColor(10, 200, 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "box " << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    // Each case gets a new image, since a box left from an earlier one would count as wrong
    // pixels.
    const auto g = make_gd_interface(false);
    gd_image image = g->create_image(1024, 718);
    g->draw_box(image, c.x1, c.y1, c.x2, c.y2, fill);
    int wrong = 0;
    for (int y = 0; y < 718; ++y)
      for (int x = 0; x < 1024; ++x) {
        const bool inside = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
        const bool edge = inside && (x == c.x1 || x == c.x2 || y == c.y1 || y == c.y2);
        // A box that must not be drawn expects white everywhere, inside its corners too. Otherwise
        // the four sides, corners included, are black and the rest of the inside has the fill
        // colour.
        const colour expected = !c.drawn || !inside ? white : edge ? black : colour{10, 200, 30};
        if (pixel(image.handle(), x, y) != expected && ++wrong <= 3)
          ADD_FAILURE() << "at " << x << "," << y << ": " << pixel(image.handle(), x, y) << ", expected "
                        << expected;
      }
    EXPECT_EQ(0, wrong);
  }
}

TEST(gd_interface, draw_centered_text_centres_the_large_font_cells_on_the_point) {
  const gdFontPtr font = gdFontGetLarge();
  // The expected corners below hold for cells of 8 x 16: "bad" is 24 wide, so it starts at 111 -
  // 12 = 99, and its top is 708 - 8 = 700.
  ASSERT_EQ(8, font->w);
  ASSERT_EQ(16, font->h);
  const struct {
    const char* text;
    int x, y;
    int left, top;
  } cases[] = {
      {"free", 50, 708, 34, 700},
      {"bad", 111, 708, 99, 700},
      {"128k", 965, 708, 949, 700},
      {"W", 10, 9, 6, 1},
  };
  const int ink = gdTrueColor(0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto g = make_gd_interface(false);
    gd_image drawn = g->create_image(1024, 718);
    gd_image reference = g->create_image(1024, 718);
    g->draw_centered_text(drawn, c.x, c.y, ink, c.text);
    // gdImageString takes a pointer to unsigned char that is not const, so the text is copied into
    // a string that may be handed over.
    std::string bytes = c.text;
    gdImageString(reference.handle(), font, c.left, c.top, reinterpret_cast<unsigned char*>(bytes.data()),
                  ink);

    int inked = 0;
    int wrong = 0;
    for (int y = 0; y < 718; ++y)
      for (int x = 0; x < 1024; ++x) {
        const colour got = pixel(drawn.handle(), x, y);
        if (got != white) ++inked;
        if (got != pixel(reference.handle(), x, y)) ++wrong;
      }
    // Two blank images would also agree with each other, so some ink must be there for the
    // comparison to count.
    EXPECT_GT(inked, 0);
    EXPECT_EQ(0, wrong) << "pixels differing from the text drawn at " << c.left << "," << c.top;
  }
}

// ---- PNG output ----

// A picture with some detail, so that its PNG is not trivial.
gd_image sample_picture(graphics& g) {
  gd_image image = g.create_image(300, 200);
  g.draw_box(image, 10, 10, 100, 150, gdTrueColor(182, 0, 0));
  // The diagonal is drawn after the box and crosses its lower right part. It stays clear of 50, 50
  // and 10, 10, where the writer's test expects the box's fill and outline.
  g.draw_line(image, 0, 199, 299, 0, gdTrueColor(0, 178, 0));
  return image;
}

std::string png_bytes(const gd_image& image) {
  int size = 0;
  // GD allocates the encoded bytes and the caller owns them, so they are copied into the string
  // first and then given back with gdFree.
  void* data = gdImagePngPtr(image.handle(), &size);
  std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(size));
  gdFree(data);
  return bytes;
}

TEST(png_writer, writes_every_pixel_over_a_longer_existing_file) {
  const auto g = make_gd_interface(false);
  const gd_image image = sample_picture(*g);
  // 200000 bytes are more than the 300 * 200 * 3 = 180000 of the picture's raw pixels.
  const temp_file existing(std::string(200000, 'x'), "picture.png");

  write_png(image, existing.path());
  const std::string written = read_file(existing.path());
  const decoded_png decoded(written);
  // The test must stop here when decoding fails, because decoded_png then holds a null image and
  // its width and height would read through it.
  ASSERT_TRUE(decoded.valid());
  EXPECT_EQ(300, decoded.width());
  // Every pixel as the image holds it.
  for (int y = 0; y < decoded.height(); ++y)
    for (int x = 0; x < decoded.width(); ++x)
      ASSERT_EQ(pixel(image.handle(), x, y), decoded.at(x, y)) << "at " << x << "," << y;
  EXPECT_EQ((colour{182, 0, 0}), decoded.at(50, 50));
  EXPECT_EQ(black, decoded.at(10, 10));
}

TEST(png_writer, files_that_cannot_be_written_raise_the_write_failure) {
  const auto g = make_gd_interface(false);
  const gd_image small = sample_picture(*g);
  // Random pixels make a PNG larger than any stream buffer, so writing fails
  // while GD is still encoding, not only when the file is closed.
  gd_image noisy = g->create_image(1024, 768);
  unsigned seed = 12345;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) {
      // Unsigned arithmetic wraps at 2^32, which makes this a repeatable generator. The pixel
      // takes the upper 24 bits, as the lowest bits of such a generator repeat after a few steps.
      seed = seed * 1103515245u + 12345u;
      gdImageSetPixel(noisy.handle(), x, y, static_cast<int>(seed >> 8 & 0xFFFFFF));
    }
  // Guards the premise of the noisy case: were the PNG small, it could fit into a buffer and fail
  // at closing like the small picture.
  ASSERT_GT(png_bytes(noisy).size(), 100000u);

  const temp_file dir_holder("", "unused");
  const std::string missing = dir_holder.dir() + "/no/such/dir/out.png";
  struct stat device {};
  // /dev/full refuses each write for lack of space, but not every system has it. Its cases are
  // skipped where it is absent or no character device.
  const bool have_dev_full = ::stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode);

  const struct {
    std::string name;
    const gd_image* image;
  } cases[] = {
      {missing, &small},
      {dir_holder.dir(), &small},  // a directory
      {"/dev/full", &small},
      {"/dev/full", &noisy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "/dev/full" && !have_dev_full) continue;
    EXPECT_ERROR(write_png(*c.image, c.name), e_write_failure, "Failed to write output file " + c.name, 73);
  }
  struct stat after {};
  // A failed write must leave the file system as it was: nothing made at the missing path, and the
  // directory still a directory. A writer that clears away its unfinished output must not do so to
  // these targets.
  EXPECT_NE(0, ::stat(missing.c_str(), &after));
  ASSERT_EQ(0, ::stat(dir_holder.dir().c_str(), &after));
  EXPECT_TRUE(S_ISDIR(after.st_mode));
  if (have_dev_full) {
    ASSERT_EQ(0, ::stat("/dev/full", &after));
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << "/dev/full must survive a failed write";
  }
}

}  // namespace
}  // namespace ratescope::test
