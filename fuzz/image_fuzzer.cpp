// Fuzz target over the picture: every file that scans is drawn in memory
// (no file written), in the colour scheme the input's last byte picks, on
// the images of the picture before as in a collection, and the picture
// must come out 1024 x 768, its rows read one by one (as the PNG writer
// reads them) the same as the whole image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <sstream>
#include <vector>

#include <gd.h>

#include "errors.h"
#include "fuzz_support.h"
#include "mp3/stream.h"
#include "plotters/bitrate_plotter.h"
#include "plotters/gd_image.h"
#include "plotters/gd_plotter.h"

namespace ratescope::fuzz {
namespace {

void draw(const std::uint8_t* data, std::size_t size) {
  mp3::stream s("input.mp3", tallow::file::in_memory, std::string(reinterpret_cast<const char*>(data), size));
  try {
    s.scan();
  } catch (const e_error&) {
    return;  // no first frame: nothing to draw
  }
  plot_options options("unused.png");
  options.old_colourscheme = size > 0 && (data[size - 1] & 1) != 0;
  options.reuse_images = true;
  const gd_image picture = draw_picture(options, s.frames);

  FUZZ_CHECK(picture.width() == 1024 && picture.height() == 768);
  std::vector<int> rows;
  std::vector<bool> repeats;
  for (int y = 0; y < 768; ++y) {
    rows.insert(rows.end(), picture.row(y), picture.row(y) + 1024);
    repeats.push_back(y > 0 && picture.repeats_row_above(y));
  }
  gdImagePtr whole = picture.handle();
  const auto row_of = [whole](int y) { return &gdImageTrueColorPixel(whole, 0, y); };
  for (int y = 0; y < 768; ++y) {
    FUZZ_CHECK(std::equal(row_of(y), row_of(y) + 1024, rows.begin() + y * 1024));
    FUZZ_CHECK(y == 0 || repeats[static_cast<std::size_t>(y)] == std::equal(row_of(y), row_of(y) + 1024, row_of(y - 1)));
  }
  FUZZ_CHECK(gdImageSX(picture.handle()) == 1024 && gdImageSY(picture.handle()) == 768);
  // The row between chart and strip keeps the background; the tallest bar
  // reaches row 20 somewhere, in an outline of black.
  for (int x = 0; x < 1024; ++x) FUZZ_CHECK(gdImageGetTrueColorPixel(picture.handle(), x, 718) == 0xFFFFFF);
  bool top_found = false;
  for (int x = 20; x < 1004 && !top_found; ++x)
    top_found = gdImageGetTrueColorPixel(picture.handle(), x, 20) == 0x000000;
  FUZZ_CHECK(top_found);
}

}  // namespace
}  // namespace ratescope::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ratescope::fuzz::draw(data, size);
  return 0;
}
