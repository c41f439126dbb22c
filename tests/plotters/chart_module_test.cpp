// The drawing module, loaded from its build path through the loader:
// pixels and PDF of small scenes, drawing from two threads at once, the
// loader's failures and where the program finds the module; and the RGB
// PNG encoder, whose bytes libgd decodes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "plotters/chart_module.h"
#include "drawing/chart_scene.h"
#include "plotters/pixels.h"
#include "support/expect_error.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

constexpr rs_colour white_paint{255, 255, 255, 255};
constexpr rs_colour black_paint{0, 0, 0, 255};
constexpr rs_colour red_paint{200, 30, 40, 255};
// With alpha 0 this paints nothing, so it stands for "no fill" or "no stroke" in the items below.
// The rectangle drawn as an outline relies on it: its middle pixel must stay white.
constexpr rs_colour none{0, 0, 0, 0};

// The static is built by the first call and shared by the tests after it, so the module is loaded
// once for them. If loading throws, the static stays unbuilt and the next call tries again.
const chart_module& module() {
  static const chart_module loaded(RATESCOPE_CHART_MODULE);
  return loaded;
}

// The scene borrows the vector's storage, so items must outlive the scene and must not grow while
// it is in use. Tables that keep scenes for later therefore fill them from named vectors, while {}
// gives a scene whose item count is 0.
rs_scene scene_of(double width, double height, const std::vector<rs_item>& items) {
  rs_scene scene{};
  scene.version = RATESCOPE_CHART_SCENE_VERSION;
  scene.width = width;
  scene.height = height;
  scene.background = white_paint;
  scene.title = "Bitrate of sample.mp3";
  scene.font_family = "DejaVu Sans";
  scene.items = items.data();
  scene.item_count = items.size();
  return scene;
}

// The values w and h are extents, not an end point: the line case below, at 0, 20 with extents 60
// and 0, runs level along y = 20 and passes through the pixel 30, 20.
rs_item shape(int kind, double x, double y, double w, double h, rs_colour fill, rs_colour stroke,
              double line_width) {
  // Zeroing the item leaves its points, point count and text empty. Polygon and polyline callers
  // fill in the points themselves, and the error test relies on what is left unset.
  rs_item item{};
  item.kind = kind;
  item.x = x;
  item.y = y;
  item.w = w;
  item.h = h;
  item.fill = fill;
  item.stroke = stroke;
  item.line_width = line_width;
  item.role = "test";
  return item;
}

// The item keeps the pointer to content, so the string must live until the drawing is done. The y
// is the baseline, and w and h stay 0 because the size comes from the font.
rs_item text(const char* content, double x, double y, int anchor, double size, bool bold = false) {
  rs_item item = shape(rs_text, x, y, 0, 0, black_paint, none, 0);
  item.text = content;
  item.anchor = anchor;
  item.font_size = size;
  item.bold = bold ? 1 : 0;
  return item;
}

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xC81E28 gives 200, 30,
// 40. The top byte is dropped, so a test that cares about it must look at the raw pixel.
colour colour_of(std::uint32_t pixel) {
  return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF), static_cast<int>(pixel & 0xFF)};
}

// The box of the pixels darker than mid grey, as [left, right] x [top, bottom].
struct box {
  // The starting values are an inverted box: any dark pixel replaces all four. If none is found,
  // right stays -1, which is how a caller tells that nothing was drawn.
  int left = 1 << 30;
  int right = -1;
  int top = 1 << 30;
  int bottom = -1;
};
box dark_box(const std::vector<std::uint32_t>& pixels, int width) {
  box found;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const colour c = colour_of(pixels[i]);
    // The sum of the channels is compared with 384, so a grey of 127 (381) counts as dark and one
    // of 128 does not. Antialiased edges lighter than that do not widen the box.
    if (c.red + c.green + c.blue >= 3 * 128) continue;
    // Pixels run row by row from the top left: at a width of 200, index 8100 is x 100, y 40.
    const int x = static_cast<int>(i) % width;
    const int y = static_cast<int>(i) / width;
    found.left = std::min(found.left, x);
    found.right = std::max(found.right, x);
    found.top = std::min(found.top, y);
    found.bottom = std::max(found.bottom, y);
  }
  return found;
}

// Each shape painted alone on the background: a pixel well inside it has
// its colour, one outside the background's.
TEST(chart_module, shapes_paint_their_colour_and_leave_the_background) {
  // Points are x, y pairs. The slanted side lies on x + y = 60, so 15, 15 is inside and 40, 40 is
  // beyond it. The arrays are static and the items point into them.
  static const double triangle[] = {10, 10, 50, 10, 10, 50};
  // Two arms meeting at 30, 30. The probe at 20, 20 lies between them and would be coloured if the
  // path were filled instead of stroked.
  static const double zigzag[] = {5, 30, 30, 30, 30, 5};
  rs_item polygon = shape(rs_polygon, 0, 0, 0, 0, red_paint, none, 0);
  polygon.points = triangle;
  polygon.point_count = 3;
  rs_item polyline = shape(rs_polyline, 0, 0, 0, 0, none, red_paint, 4);
  polyline.points = zigzag;
  polyline.point_count = 3;
  struct one_case {
    const char* what;
    rs_item item;
    int in_x, in_y, out_x, out_y;
  };
  // A stroke is centred on its path: 4 wide on the edge x = 10 it covers 8 to 12, so 10, 25 is
  // painted and 25, 25 is not. The line covers y from 18 to 22, which leaves 30, 25 white.
  const one_case cases[] = {
      {"filled rectangle", shape(rs_rectangle, 10, 5, 20, 10, red_paint, none, 0), 20, 10, 35, 10},
      {"outline of a rectangle", shape(rs_rectangle, 10, 10, 30, 30, none, red_paint, 4), 10, 25, 25, 25},
      {"line", shape(rs_line, 0, 20, 60, 0, none, red_paint, 4), 30, 20, 30, 25},
      {"polygon", polygon, 15, 15, 40, 40},
      {"polyline", polyline, 30, 18, 20, 20},
  };
  for (const one_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<rs_item> items{c.item};
    const std::vector<std::uint32_t> pixels = module().render_pixels(scene_of(60, 60, items));
    // The size is asserted first because the checks below index the vector directly.
    ASSERT_EQ(60u * 60u, pixels.size());
    EXPECT_EQ((colour{200, 30, 40}), colour_of(pixels[c.in_y * 60 + c.in_x]));
    EXPECT_EQ(white, colour_of(pixels[c.out_y * 60 + c.out_x]));
    // No shape reaches the last pixel, so it shows that the background fills the picture to its
    // far corner.
    EXPECT_EQ(white, colour_of(pixels[59 * 60 + 59]));
  }
}

TEST(chart_module, a_fractional_size_is_rounded_up_and_translucent_paint_blends) {
  // The rectangle covers the whole rounded-up picture of 11 by 7, so the probed pixel at 5, 3 is
  // fully covered. Black at alpha 128 over white leaves 255 - 128 = 127.
  const std::vector<rs_item> items{shape(rs_rectangle, 0, 0, 11, 7, rs_colour{0, 0, 0, 128}, none, 0)};
  const std::vector<std::uint32_t> pixels = module().render_pixels(scene_of(10.2, 6.5, items));
  ASSERT_EQ(11u * 7u, pixels.size());
  const colour c = colour_of(pixels[3 * 11 + 5]);
  EXPECT_NEAR(127, c.red, 2);
  EXPECT_EQ(c.red, c.green);
  EXPECT_EQ(0u, pixels[3 * 11 + 5] >> 24) << "the top byte is cleared";
}

// Capitals (no descender) sit on the baseline at y; the anchor puts the
// text's start, middle or end at x.
TEST(chart_module, a_text_sits_on_its_baseline_at_its_anchor) {
  struct one_case {
    int anchor;
    bool bold;
  };
  for (const one_case c : {one_case{rs_anchor_start, false}, one_case{rs_anchor_middle, true},
                           one_case{rs_anchor_end, false}}) {
    SCOPED_TRACE("anchor " + std::to_string(c.anchor));
    const std::vector<rs_item> items{text("HEH", 100, 40, c.anchor, 20, c.bold)};
    const std::vector<std::uint32_t> pixels = module().render_pixels(scene_of(200, 60, items));
    const box b = dark_box(pixels, 200);
    // Without a dark pixel the box still holds its starting values, and the measurements below
    // would mean nothing.
    ASSERT_GE(b.right, 0) << "the text drew nothing dark";
    // The box's bottom is the last dark row, so one more gives the lower edge that is compared
    // with the baseline.
    EXPECT_NEAR(40, b.bottom + 1, 1) << "the capitals end on the baseline";
    EXPECT_NEAR(40 - 0.73 * 20, b.top, 2) << "DejaVu Sans's capitals are 0.73 em high";
    EXPECT_NEAR(3 * 0.75 * 20, b.right - b.left, 0.25 * 3 * 0.75 * 20) << "three capitals of 20 px";
    // Picks the edge of the box that the anchor should put at x = 100. The right edge is one past
    // the last dark column, and the middle is halfway between the two edges.
    const double at = c.anchor == rs_anchor_start ? b.left : c.anchor == rs_anchor_end ? b.right + 1
                                                                                        : (b.left + b.right + 1) / 2.0;
    EXPECT_NEAR(100, at, 3);
  }
}

TEST(chart_module, bold_text_is_darker_than_regular) {
  // Adds up how far each pixel's blue channel is from white: the background adds 0 and a black
  // pixel 255, so thicker strokes give a larger sum.
  auto ink = [](bool bold) {
    const std::vector<rs_item> items{text("Average bitrate", 10, 40, rs_anchor_start, 20, bold)};
    long sum = 0;
    for (const std::uint32_t p : module().render_pixels(scene_of(240, 60, items))) sum += 255 - (p & 0xFF);
    return sum;
  };
  // Bold must have over a fifth more ink. The multiplication has to come first, since 6 / 5 alone
  // is 1 in integers and would drop the margin.
  EXPECT_GT(ink(true), ink(false) * 6 / 5);
}

// Two threads drawing text-laden scenes at once, each in its own font
// map, draw what one thread alone draws.
TEST(chart_module_threads, two_threads_at_once_draw_what_one_draws) {
  std::vector<rs_item> items;
  std::vector<std::string> labels;
  // The labels are complete before the next loop takes their c_str(). Growing the vector
  // afterwards could move the strings and leave the items with dangling pointers.
  for (int i = 0; i < 12; ++i) labels.push_back(std::to_string(32 * (i + 1)) + " kbit/s");
  for (int i = 0; i < 12; ++i) {
    items.push_back(shape(rs_rectangle, 60, 10 + 15 * i, 10 + 17 * i, 12, red_paint, black_paint, 1));
    items.push_back(text(labels[static_cast<std::size_t>(i)].c_str(), 55, 20 + 15 * i, rs_anchor_end, 11, i % 2 == 0));
  }
  const rs_scene scene = scene_of(300, 200, items);
  // Drawn before the threads start, which gives the reference picture and also loads the shared
  // module outside them.
  const std::vector<std::uint32_t> alone = module().render_pixels(scene);
  std::vector<std::vector<std::uint32_t>> drawn(2);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that is already at its full size, so the
  // references stay valid and no lock is needed. The results are read after the joins.
  for (auto& out : drawn)
    threads.emplace_back([&scene, &out] {
      // Repeating the drawing makes the two threads likely to overlap. Each round replaces the one
      // before, so the last round's pixels are the ones compared.
      for (int round = 0; round < 8; ++round) out = module().render_pixels(scene);
    });
  for (auto& t : threads) t.join();
  for (const auto& out : drawn) EXPECT_TRUE(out == alone);
}

std::string run_pdftotext(const std::string& pdf) {
  const temp_file file(pdf, "chart.pdf");
  const run_result result = run_command({"pdftotext", "-layout", file.path(), "-"});
  EXPECT_EQ(0, result.exit_code) << result.err;
  return result.out;
}

// A field of pdfinfo's output: what follows "name:" and its padding.
std::string pdf_field(const std::string& info, const std::string& name) {
  // The added newline lets the first field match like the others, and searching for newline, name
  // and colon together keeps a name from matching inside another line.
  const std::string lines = "\n" + info;
  const std::size_t at = lines.find("\n" + name + ":");
  if (at == std::string::npos) return "(none)";
  // The match starts at the newline, so the name's length plus 2 skips the newline, the name and
  // the colon. An empty field yields an empty string, because the search stops at the line's own
  // end.
  const std::size_t start = lines.find_first_not_of(' ', at + name.size() + 2);
  return lines.substr(start, lines.find('\n', start) - start);
}

TEST(chart_module, the_pdf_holds_its_texts_as_text_and_its_title) {
  if (!on_path("pdftotext") || !on_path("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  const std::vector<rs_item> items{shape(rs_rectangle, 20, 20, 100, 50, red_paint, none, 0),
                                   text("Bitrate distribution", 150, 30, rs_anchor_middle, 16, true),
                                   text("320 kbit/s – Größe", 280, 90, rs_anchor_end, 10)};
  const std::string pdf = module().render_pdf(scene_of(300, 120, items));
  ASSERT_TRUE(starts_with(pdf, "%PDF-")) << pdf.substr(0, 16);
  const std::string shown = run_pdftotext(pdf);
  EXPECT_TRUE(contains(shown, "Bitrate distribution")) << shown;
  EXPECT_TRUE(contains(shown, "320 kbit/s – Größe")) << shown;
  const temp_file file(pdf, "chart.pdf");
  const run_result info = run_command({"pdfinfo", file.path()});
  EXPECT_EQ("Bitrate of sample.mp3", pdf_field(info.out, "Title"));
  EXPECT_EQ("1", pdf_field(info.out, "Pages"));
  // One scene unit becomes one PDF point, so a scene of 300 by 120 gives a page of that size.
  EXPECT_EQ("300 x 120 pts", pdf_field(info.out, "Page size"));
}

TEST(chart_module, a_scene_it_cannot_draw_is_an_error_not_a_crash) {
  // The vectors here are named because the scenes in the table point into them until the loop has
  // run.
  const std::vector<rs_item> unknown{shape(7, 0, 0, 1, 1, red_paint, none, 0)};
  rs_item pointless = shape(rs_polygon, 0, 0, 0, 0, red_paint, none, 0);
  // The item claims three points while its pointer is still null, so the count alone must not be
  // trusted by the drawing code.
  pointless.point_count = 3;
  const std::vector<rs_item> no_points{pointless};
  const std::vector<rs_item> no_text{text(nullptr, 0, 10, rs_anchor_start, 10)};
  struct one_case {
    rs_scene scene;
    const char* message;
  };
  rs_scene old = scene_of(10, 10, {});
  // Despite the variable's name the version is one higher than the current one; any mismatch would
  // serve.
  old.version = RATESCOPE_CHART_SCENE_VERSION + 1;
  const one_case cases[] = {
      {old, "the scene is of another version"},
      {scene_of(40000, 10, {}), "the scene's size is out of range"},
      {scene_of(10, 10, unknown), "an item is of an unknown kind"},
      {scene_of(10, 10, no_points), "a shape has no points"},
      {scene_of(10, 10, no_text), "a text item has no text"},
  };
  for (const one_case& c : cases) {
    const std::string message = std::string("Failed to draw the chart: ") + c.message;
    EXPECT_ERROR(module().render_pdf(c.scene), e_error, message, exit_software);
    if (c.scene.width < 100)  // the loader itself refuses sizes out of range
      EXPECT_ERROR(module().render_pixels(c.scene), e_error, message, exit_software);
  }
}

TEST(chart_module, a_module_that_does_not_load_is_unavailable) {
  const scratch_folder folder;
  const std::string missing = folder.path("ratescope-chart.so");
  // Builds a fresh object instead of using module(), so the failed load leaves the shared one
  // alone. The missing file is reported in the dynamic loader's words, the text file below in a
  // refusal that names the reason.
  EXPECT_ERROR(chart_module{missing}, e_error,
               "Failed to load the chart module: " + missing + ": cannot open shared object file: No such file or directory",
               exit_unavailable);
  const std::string text_file = folder.write("not-a-module.so", "not a library\n");
  EXPECT_ERROR(chart_module{text_file}, e_error, "refusing the chart module " + text_file + ": it is not an ELF file",
               exit_unavailable);
}

// The executable's ELF dependencies name none of the module's libraries,
// and a console run loads none of them.
TEST(chart_module, the_program_itself_loads_no_drawing_library) {
  if (!on_path("readelf")) GTEST_SKIP() << "readelf is not installed";
  const run_result needed = run_command({"readelf", "-d", RATESCOPE_BINARY});
  ASSERT_EQ(0, needed.exit_code) << needed.err;
  // The dynamic section lists direct dependencies; this run also shows libraries that come in
  // through others or are opened while the program runs.
  const run_result console = run_command({"env", "LD_DEBUG=files", RATESCOPE_BINARY, RATESCOPE_SAMPLE});
  ASSERT_EQ(0, console.exit_code) << console.err;
  // Guards the absence checks below: with no loading output at all they would pass without proving
  // anything.
  ASSERT_TRUE(contains(console.raw_err, "file=")) << "LD_DEBUG showed no loading: " << console.raw_err;
  for (const char* library : {"libcairo", "libpango", "libfontconfig", "libgobject", "ratescope-chart"}) {
    EXPECT_FALSE(contains(needed.out, library)) << library << " is linked:\n" << needed.out;
    EXPECT_FALSE(contains(console.raw_err, std::string("file=") + library)) << library << " was loaded";
  }
}

// The program's own lookup, in a copy of the installed layout and of the
// build tree's: the probe draws a PDF through render_chart_pdf.
TEST(chart_module, the_program_finds_its_module_installed_or_beside_it) {
  namespace fs = std::filesystem;
  const scratch_folder folder;
  const fs::path root = folder.dir();
  // Creates the parent folders first, since copy_file does not. It also throws if the target
  // exists, so each case has a tree of its own.
  const auto place = [](const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to);
  };
  struct one_case {
    const char* layout;
    fs::path probe;
    fs::path module;  // empty: none
  };
  const one_case cases[] = {
      {"installed", root / "installed/bin/probe",
       root / "installed/bin" / RATESCOPE_CHART_MODULE_DIR / "ratescope-chart.so"},
      {"build tree", root / "built/probe", root / "built/ratescope-chart.so"},
      {"none", root / "none/bin/probe", {}},
  };
  for (const one_case& c : cases) {
    SCOPED_TRACE(c.layout);
    place(RATESCOPE_CHART_PROBE, c.probe);
    // Replaces the copy's permissions with read, write and execute for its owner, which makes it
    // runnable whatever mode the copy was given.
    fs::permissions(c.probe, fs::perms::owner_all);
    if (!c.module.empty()) place(RATESCOPE_CHART_MODULE, c.module);
    const run_result result = run_command({c.probe.string()});
    if (c.module.empty()) {
      // With no module in either place, the error names the installed location, worked out from
      // the probe's own folder.
      EXPECT_EQ(exit_unavailable, result.exit_code);
      EXPECT_EQ("Failed to load the chart module: " + (c.probe.parent_path() / RATESCOPE_CHART_MODULE_DIR).string() +
                    "/ratescope-chart.so: cannot open shared object file: No such file or directory\n",
                result.err);
    } else {
      EXPECT_EQ(0, result.exit_code) << result.err;
      EXPECT_TRUE(starts_with(result.out, "%PDF-")) << result.out.substr(0, 16);
    }
  }
}

// The module's PNG decodes to the pixels it draws: antialiased text and
// shapes, one pixel, and a width that is no multiple of anything.
TEST(chart_module, its_png_decodes_to_the_pixels_it_draws) {
  const std::vector<rs_item> items{shape(rs_rectangle, 3.5, 2.5, 20, 9, red_paint, black_paint, 1),
                                   text("128 kbit/s", 30, 20, rs_anchor_start, 13)};
  const struct {
    const char* what;
    rs_scene scene;
  } cases[] = {
      {"antialiased chart", scene_of(120, 30, items)},
      {"one pixel", scene_of(1, 1, {})},
      {"an odd width", scene_of(1001, 7, items)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint32_t> pixels = module().render_pixels(c.scene);
    const std::string png = module().render_png(c.scene);
    // A PNG opens with an 8-byte signature and a 25-byte IHDR chunk, 33 bytes in all, so the byte
    // read next is sure to exist.
    ASSERT_GT(png.size(), 33u);
    // Offset 25 is the signature (8), the chunk's length and type (8), width and height (8) and
    // the bit depth (1).
    EXPECT_EQ('\x02', png[25]) << "IHDR's colour type: RGB";
    const decoded_png decoded(png);
    ASSERT_TRUE(decoded.valid());
    // Sizes come from the scene's own rounding helpers, and both are asserted before the loop so
    // that it stays inside the decoded picture and the pixel vector.
    const int width = scene_pixel_width(c.scene);
    const int height = scene_pixel_height(c.scene);
    ASSERT_EQ(width, decoded.width());
    ASSERT_EQ(height, decoded.height());
    // Mismatches are counted and reported once; a check per pixel could print 7007 failures for
    // the 1001 by 7 scene.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (decoded.at(x, y) != colour_of(pixels[static_cast<std::size_t>(y * width + x)])) ++wrong;
    EXPECT_EQ(0, wrong) << "pixels that decode to another colour";
  }
}

}  // namespace
}  // namespace ratescope::test
