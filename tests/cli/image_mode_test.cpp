// The built binary in image mode: which file it writes, the picture's pixels
// decoded from that PNG, and the failures to write it.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plotters/pixels.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;
const std::string data_dir = RATESCOPE_TEST_DATA;
const std::string gd_note = "Using the GD output module\n";
const std::string png_warning = "Warning: output filename doesn't end in '.png', but output *will* be PNG\n";

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The bars from left to right, one per bitrate, 61 pixels apart from x 20.
const std::vector<int> bar_bitrates{-1, 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

int bar_position(int bitrate) {
  for (std::size_t i = 0; i < bar_bitrates.size(); ++i)
    if (bar_bitrates[i] == bitrate) return static_cast<int>(i);
  ADD_FAILURE() << "no bar for " << bitrate;
  return 0;
}

int bar_left(int bitrate) { return 20 + 61 * bar_position(bitrate); }

// The header's bitrate index: the bars' order moves "bad" (index 15) first.
unsigned bitrate_index(int bitrate) {
  return bitrate == -1 ? 15 : static_cast<unsigned>(bar_position(bitrate) - 1);
}

std::string label_of(int bitrate) {
  return bitrate == -1 ? "bad" : bitrate == 0 ? "free" : std::to_string(bitrate) + "k";
}

const std::map<int, colour> default_colours{
    {-1, {128, 128, 128}}, {0, {255, 255, 255}}, {32, {64, 0, 0}},   {40, {79, 0, 0}},
    {48, {93, 0, 0}},      {56, {108, 0, 0}},    {64, {123, 0, 0}},  {80, {137, 0, 0}},
    {96, {152, 0, 0}},     {112, {167, 0, 0}},   {128, {182, 0, 0}}, {160, {196, 0, 0}},
    {192, {211, 0, 0}},    {224, {226, 0, 0}},   {256, {240, 0, 0}}, {320, {255, 0, 0}}};
const std::map<int, colour> old_colours{
    {-1, {243, 238, 165}}, {0, {0, 0, 76}},     {32, {0, 0, 102}},  {40, {0, 0, 127}},
    {48, {0, 0, 153}},     {56, {0, 0, 178}},   {64, {0, 76, 0}},   {80, {0, 102, 0}},
    {96, {0, 127, 0}},     {112, {0, 153, 0}},  {128, {0, 178, 0}}, {160, {76, 0, 0}},
    {192, {102, 0, 0}},    {224, {127, 0, 0}},  {256, {153, 0, 0}}, {320, {178, 0, 0}}};

// "" when every pixel of the rectangle (corners included) has colour c,
// otherwise where the first one that does not is and what it holds.
std::string mismatch(const decoded_png& png, int x1, int y1, int x2, int y2, colour c) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x)
      if (png.at(x, y) != c) {
        std::ostringstream text;
        text << "at " << x << "," << y << ": " << png.at(x, y) << " instead of " << c;
        return text.str();
      }
  return "";
}

// The bars of a picture: top row for each bitrate that has a bar, fill
// colours from scheme; every other bitrate must have no bar at all.
void expect_bars(const decoded_png& png, const std::map<int, int>& tops, const std::map<int, colour>& scheme) {
  for (int bitrate : bar_bitrates) {
    SCOPED_TRACE(::testing::Message() << "bar " << bitrate);
    const int left = bar_left(bitrate);
    const int right = left + 61;
    const auto top = tops.find(bitrate);
    if (top == tops.end()) {
      EXPECT_EQ("", mismatch(png, left + 1, 20, right - 1, 697, white));
      continue;
    }
    const int t = top->second;
    EXPECT_EQ("", mismatch(png, left + 1, 19, right - 1, t - 1, white)) << "above the bar";
    EXPECT_EQ("", mismatch(png, left, t, right, t, black)) << "top outline";
    EXPECT_EQ("", mismatch(png, left, t, left, 698, black)) << "left outline";
    EXPECT_EQ("", mismatch(png, right, t, right, 698, black)) << "right outline";
    EXPECT_EQ("", mismatch(png, left + 1, t + 1, right - 1, 697, scheme.at(bitrate))) << "fill";
  }
}

// The strip's column x in the picture, rows 0 to 40 of the strip.
colour strip_column(const decoded_png& png, int x) {
  const colour c = png.at(x, 719);
  return mismatch(png, x, 719, x, 759, c).empty() ? c : colour{-1, -1, -1};
}

// Runs the binary in image mode on bytes, with extra options, and returns
// the PNG it wrote.
std::string draw(const std::string& bytes, const std::vector<std::string>& options = {}) {
  const temp_file input(bytes);
  std::vector<std::string> args{"-g"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(input.path());
  const run_result r = run_binary(args);
  EXPECT_EQ(0, r.exit_code) << r.err;
  return read_file(input.path() + ".png");
}

// ---- Which file is written ----

TEST(image_mode, writes_png_to_the_output_name_or_the_input_name_with_png_added) {
  const temp_file input(mp3_builder{}.frames(byte2(9), 100).str());
  const std::string dir = input.dir();
  const struct {
    std::vector<std::string> args;
    std::string written;
    bool warned;
  } cases[] = {
      {{"-g", input.path()}, input.path() + ".png", false},
      {{"-p", "gd", input.path()}, input.path() + ".png", false},
      {{"-g", "-o", dir + "/picture.png", input.path()}, dir + "/picture.png", false},
      {{"--image", "--output", dir + "/picture.PNG", input.path()}, dir + "/picture.PNG", true},
      {{"-g", "-o", dir + "/picture", input.path()}, dir + "/picture", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const run_result r = run_binary(c.args);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(contains(r.err, gd_note)) << r.err;
    EXPECT_EQ(c.warned, contains(r.err, png_warning)) << r.err;
    EXPECT_FALSE(contains(r.out, "* Bitrate plot:")) << r.out;
    const decoded_png png(read_file(c.written));
    ASSERT_TRUE(png.valid()) << "no PNG at " << c.written;
    EXPECT_EQ(1024, png.width());
    EXPECT_EQ(768, png.height());
    std::remove(c.written.c_str());
  }
}

TEST(image_mode, a_picture_on_standard_output_has_it_alone) {
  const scratch_folder s;
  const std::string in = s.write("in.mp3", mp3_builder{}.frames(byte2(9), 100).frames(byte2(11), 50).str());
  const run_result named = run_binary({"-g", "-o", s.path("named.png"), in});
  ASSERT_EQ(0, named.exit_code) << named.err;
  // Through a pipe into the reader, as `ratescope -g -o - in.mp3 | viewer`.
  const run_result piped = run_binary({"-g", "-o", "-", in});
  ASSERT_EQ(0, piped.exit_code) << piped.err;
  EXPECT_EQ(read_file(s.path("named.png")), piped.out) << "the same picture, and nothing else";
  const decoded_png png(piped.out);
  ASSERT_TRUE(png.valid());
  EXPECT_EQ(1024, png.width());
  // The banner and the report go to standard error instead.
  EXPECT_TRUE(starts_with(piped.err, banner)) << piped.err;
  EXPECT_TRUE(contains(piped.err, "This file doesn't contain an ID3v2 header\n* Information gathered from the first frame:"))
      << piped.err;
  EXPECT_FALSE(contains(piped.err, png_warning));
  EXPECT_EQ((std::vector<std::string>{"in.mp3", "named.png"}), [&] {
    std::vector<std::string> names;
    for (const char* n : {"in.mp3", "named.png", "-"})
      if (exists(s.path(n))) names.push_back(n);
    return names;
  }()) << "no file named -";

  const struct {
    const char* what;
    std::vector<std::string> args;
  } refused[] = {
      {"with --format json", {"--format", "json", "-g", "-o", "-", in}},
      {"with --format csv", {"--format", "csv", "-g", "-o", "-", in}},
      {"with two files", {"-g", "-o", "-", in, in}},
      {"a picture of standard input without -o", {"-g", "-"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const run_result r = run_binary(c.args);
    EXPECT_EQ(64, r.exit_code) << r.err;
    EXPECT_EQ("", r.out);
  }
}

TEST(image_mode, console_plotter_chosen_by_name_prints_the_chart_and_writes_no_file) {
  const temp_file input(mp3_builder{}.frames(byte2(9), 100).str());
  const run_result r = run_binary({"-g", "-p", "console", input.path()});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_TRUE(contains(r.out, "* Bitrate plot:\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[128kbps]: 100 ")) << r.out;
  EXPECT_FALSE(contains(r.err, gd_note)) << r.err;
  EXPECT_FALSE(exists(input.path() + ".png"));
}

// ---- The picture ----

TEST(image_picture, thousand_frames_at_128k_give_axes_one_full_bar_all_labels_and_a_margined_strip) {
  const decoded_png png(draw(mp3_builder{}.frames(byte2(9), 1000).str()));
  ASSERT_TRUE(png.valid());
  ASSERT_EQ(1024, png.width());
  ASSERT_EQ(768, png.height());

  EXPECT_EQ("", mismatch(png, 20, 698, 1004, 698, black)) << "horizontal axis";
  EXPECT_EQ("", mismatch(png, 20, 20, 20, 698, black)) << "vertical axis";
  EXPECT_EQ(white, png.at(1005, 698));
  EXPECT_EQ(white, png.at(19, 698));
  EXPECT_EQ(white, png.at(20, 19));
  EXPECT_EQ("", mismatch(png, 0, 0, 1023, 18, white)) << "nothing above the chart";
  expect_bars(png, {{128, 20}}, default_colours);

  // Each label is large-font text centred 30 pixels right of its bar's left
  // edge on row 708, and nothing else is drawn under the axis.
  std::vector<bool> in_label(1024, false);
  for (int bitrate : bar_bitrates) {
    const int half = 4 * static_cast<int>(label_of(bitrate).size());  // 8-pixel glyphs
    const int centre = bar_left(bitrate) + 30;
    bool inked = false;
    for (int x = centre - half; x < centre + half; ++x) {
      in_label[static_cast<std::size_t>(x)] = true;
      for (int y = 700; y < 716; ++y) inked = inked || png.at(x, y) == black;
    }
    EXPECT_TRUE(inked) << "no label under bar " << bitrate;
  }
  for (int y = 699; y < 718; ++y)
    for (int x = 0; x < 1024; ++x)
      if (png.at(x, y) != white && (!in_label[static_cast<std::size_t>(x)] || y < 700 || y >= 716))
        ADD_FAILURE() << "ink outside the labels at " << x << "," << y;

  EXPECT_EQ("", mismatch(png, 0, 718, 1023, 718, white)) << "the row between chart and strip";
  // 1000 frames and 19 margin columns on each side: 1038 columns scaled to
  // 1024, which leaves 18 white columns on the left and 19 on the right.
  EXPECT_EQ("", mismatch(png, 0, 719, 17, 767, white)) << "left margin";
  EXPECT_EQ("", mismatch(png, 18, 719, 1004, 759, colour{182, 0, 0})) << "frame lines";
  EXPECT_EQ("", mismatch(png, 1005, 719, 1023, 767, white)) << "right margin";
  EXPECT_EQ("", mismatch(png, 0, 760, 1023, 767, white)) << "below the lines";
}

TEST(image_picture, strip_is_scaled_to_1024_columns_unless_it_has_them_already) {
  const struct {
    std::size_t frames;
    int first_line_column, last_line_column;  // after scaling
  } cases[] = {
      {986, 19, 1004},  // 986 + 2 * 19 = 1024: not scaled, margins of 19 columns
      {50, 0, 1023},    // no margin; 50 columns stretched over the whole width
      {987, 18, 1004},  // 1025 columns squeezed by one
      {985, 19, 1003},  // 1023 columns stretched by one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames");
    const decoded_png png(draw(mp3_builder{}.frames(byte2(9), c.frames).str()));
    ASSERT_TRUE(png.valid());
    EXPECT_EQ(1024, png.width());
    EXPECT_EQ(768, png.height());
    // An empty range (first column past the last) is all white trivially.
    EXPECT_EQ("", mismatch(png, 0, 719, c.first_line_column - 1, 767, white));
    EXPECT_EQ("", mismatch(png, c.first_line_column, 719, c.last_line_column, 759, colour{182, 0, 0}));
    EXPECT_EQ("", mismatch(png, c.last_line_column + 1, 719, 1023, 767, white));
  }
}

TEST(image_picture, a_strip_of_over_two_million_frames_is_scaled_exactly) {
  // A free-format header, then 0xFF to 9 MB: 2 250 000 frames of four
  // bytes, all but the first of the bad bitrate, margins of
  // 44 999 columns, 2 339 998 columns in all. 1024 times that passes 2^31,
  // where GD's own scaling loses a column: the lines must still end in
  // column 1024 * 2 294 999 / 2 339 998 - 1 = 1003.
  const decoded_png png(draw(std::string("\xFF\xFF\x00\xFF", 4) + std::string(8'999'996, '\xFF')));
  ASSERT_TRUE(png.valid());
  const colour grey{128, 128, 128};
  EXPECT_EQ(white, strip_column(png, 18));
  EXPECT_EQ(grey, strip_column(png, 19));
  EXPECT_EQ(grey, strip_column(png, 1003));
  EXPECT_EQ(white, strip_column(png, 1004));
}

TEST(image_picture, bars_scale_to_the_largest_count_and_those_under_three_pixels_are_left_out) {
  // 678 frames reach the full 678 pixels, so each frame is one pixel.
  const std::string bytes = mp3_builder{}
                                .frames(byte2(9), 678)
                                .frames(byte2(15), 1)  // bad: 2 pixels
                                .frames(byte2(0), 3)   // free format, after a bad header: 3 pixels
                                .frames(byte2(15), 1)
                                .frames(byte2(1), 1)   // 32k: 1 pixel
                                .frames(byte2(5), 339) // 64k: half
                                .str();
  const decoded_png png(draw(bytes, {"--old-colourscheme"}));
  ASSERT_TRUE(png.valid());
  expect_bars(png, {{128, 20}, {0, 695}, {64, 359}}, old_colours);
}

TEST(image_picture, both_colour_schemes_colour_every_bar_and_strip_line_by_bitrate) {
  // The bar at position i holds 4 (i + 1) frames: 4 to 64, heights 42 to 678.
  // The file starts with its 128k frames, then the others left to right.
  std::vector<int> file_order{128};
  for (int bitrate : bar_bitrates)
    if (bitrate != 128) file_order.push_back(bitrate);
  const auto count_of = [](int bitrate) { return static_cast<std::size_t>(4 * (bar_position(bitrate) + 1)); };
  mp3_builder builder;
  for (int bitrate : file_order) builder.frames(byte2(bitrate_index(bitrate)), count_of(bitrate));
  std::map<int, int> tops;
  for (int bitrate : bar_bitrates) tops[bitrate] = 698 - static_cast<int>(count_of(bitrate) * 678 / 64);

  const struct {
    std::vector<std::string> options;
    const std::map<int, colour>* scheme;
  } cases[] = {
      {{}, &default_colours},
      {{"--old-colourscheme"}, &old_colours},
      {{"--old-colorscheme"}, &old_colours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default scheme" : c.options[0]);
    const decoded_png png(draw(builder.str(), c.options));
    ASSERT_TRUE(png.valid());
    expect_bars(png, tops, *c.scheme);

    // 544 frames and 10 margin columns: 564 strip columns over 1024.
    std::size_t start = 10;
    for (int bitrate : file_order) {
      const std::size_t middle = start + count_of(bitrate) / 2;
      EXPECT_EQ(c.scheme->at(bitrate), strip_column(png, static_cast<int>(middle * 1024 / 564)))
          << "strip lines of " << bitrate;
      start += count_of(bitrate);
    }
  }
}

TEST(image_picture, real_files_count_every_frame_the_vbr_header_frame_included) {
  const struct {
    std::string file;
    std::map<int, int> tops;
    int margin_column, first_line_column, first_bitrate;
  } cases[] = {
      // 186 frames, the first a 128k "Xing" frame; the largest count is 42 (64k).
      {RATESCOPE_SAMPLE,
       {{32, 521}, {40, 392}, {48, 85}, {56, 424}, {64, 20}, {80, 537}, {96, 682}, {112, 682},
        {128, 634}, {160, 456}, {192, 263}, {224, 682}},
       10, 18, 128},
      // 59 frames of 32k, no tag frame; 61 columns over 1024.
      {data_dir + "/cbr32.mp3", {{32, 20}}, 10, 20, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const decoded_png png(draw(read_file(c.file)));
    ASSERT_TRUE(png.valid());
    expect_bars(png, c.tops, default_colours);
    EXPECT_EQ(white, strip_column(png, c.margin_column));
    EXPECT_EQ(default_colours.at(c.first_bitrate), strip_column(png, c.first_line_column));
  }
}

TEST(image_picture, bars_of_another_table_are_labelled_with_it_and_coloured_by_position) {
  // MPEG-2 Layer III: 30 frames of 8 kbit/s (index 1), then 15 of 80 (index
  // 9). Each bar takes the colour of the MPEG-1 Layer III bar in its place.
  const std::string bytes = mp3_builder{}.frames(byte2(1), 30, 0x40, 0xF3).frames(byte2(9), 15, 0x40, 0xF3).str();
  const decoded_png png(draw(bytes));
  ASSERT_TRUE(png.valid());
  expect_bars(png, {{32, 20}, {128, 359}}, default_colours);

  // The extent of a label's ink in glyphs of 8 pixels, centred on the bar.
  const auto expect_label_glyphs = [&png](int bar_left_x, int glyphs) {
    const int centre = bar_left_x + 30;
    int left = 1024;
    int right = -1;
    for (int x = centre - 30; x <= centre + 30; ++x)
      for (int y = 700; y < 716; ++y)
        if (png.at(x, y) == black) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    EXPECT_GE(left, centre - 4 * glyphs) << glyphs << " glyphs at " << centre;
    EXPECT_LT(left, centre - 4 * glyphs + 8) << glyphs << " glyphs at " << centre;
    EXPECT_LT(right, centre + 4 * glyphs) << glyphs << " glyphs at " << centre;
  };
  expect_label_glyphs(bar_left(32), 2);   // "8k", not "32k"
  expect_label_glyphs(bar_left(128), 3);  // "80k", not "128k"
  expect_label_glyphs(bar_left(320), 4);  // "160k"

  // 45 columns, no margin, scaled to 1024.
  EXPECT_EQ(default_colours.at(32), strip_column(png, 100));
  EXPECT_EQ(default_colours.at(128), strip_column(png, 900));
}

// ---- Failures to write ----

// Lowers the file size limit for the processes started while it lives; a
// write past it fails (instead of killing the writer) since SIGXFSZ is ignored.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~file_size_limit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

TEST(image_mode, output_that_cannot_be_written_fails_with_code_73_and_leaves_no_partial_file) {
  const temp_file input(mp3_builder{}.frames(byte2(9), 1000).str());
  const std::string locked_dir = input.dir() + "/locked";
  ASSERT_EQ(0, ::mkdir(locked_dir.c_str(), 0555));
  const bool root = ::geteuid() == 0;  // root may write anywhere
  const bool have_dev_full = exists("/dev/full");

  const struct {
    std::string output;
    bool run;
    bool file_stays;  // a directory or device that was there before
    rlim_t size_limit;
  } cases[] = {
      {input.dir() + "/no/such/dir/out.png", true, false, 0},
      {input.dir(), true, true, 0},
      {locked_dir + "/out.png", !root, false, 0},
      {"/dev/full", have_dev_full, true, 0},
      {input.dir() + "/partial.png", true, false, 1024},  // the disk fills up after 1 KiB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    if (!c.run) continue;
    std::optional<file_size_limit> limit;
    if (c.size_limit != 0) limit.emplace(c.size_limit);
    const run_result r = run_binary({"-g", "-o", c.output, input.path()});
    limit.reset();

    EXPECT_EQ(73, r.exit_code);
    const std::string message = program + ": Failed to write output file " + c.output + "\n";
    EXPECT_TRUE(contains(r.err, gd_note)) << r.err;
    EXPECT_TRUE(contains(r.err, message)) << r.err;
    EXPECT_LT(r.err.find(gd_note), r.err.find(message)) << "the note comes first";
    EXPECT_EQ(c.file_stays, exists(c.output));
  }
  struct stat device {};
  if (have_dev_full) {
    ASSERT_EQ(0, ::stat("/dev/full", &device));
    EXPECT_TRUE(S_ISCHR(device.st_mode));
  }
  ::rmdir(locked_dir.c_str());
}

TEST(image_mode, output_naming_the_input_file_is_refused_before_the_scan) {
  const std::string bytes = mp3_builder{}.frames(byte2(9), 100).str();
  const temp_file input(bytes);
  const std::string hard_link = input.dir() + "/linked.png";
  ASSERT_EQ(0, ::link(input.path().c_str(), hard_link.c_str()));
  const std::string respelled = input.dir() + "/./input.mp3";

  const std::vector<std::vector<std::string>> runs{
      {"-g", "-o", input.path(), input.path()},
      {"-p", "gd", "-o", respelled, input.path()},
      {"-g", "-o", hard_link, input.path()},
  };
  for (const auto& args : runs) {
    const std::string& output = args[args.size() - 2];
    SCOPED_TRACE(output);
    const run_result r = run_binary(args);
    EXPECT_EQ(73, r.exit_code);
    EXPECT_TRUE(contains(r.err, program + ": Refusing to overwrite the input file " + output + "\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "frames read")) << r.err;
    EXPECT_FALSE(contains(r.err, gd_note)) << r.err;
    EXPECT_EQ(bytes, read_file(input.path()));
  }
  std::remove(hard_link.c_str());
}

}  // namespace
}  // namespace ratescope::test
