// The pictures the binary writes keep exactly the pixels of reference
// pictures. With RATESCOPE_UPDATE_PICTURES=1 in the environment the
// references are written anew instead (after a deliberate change of the
// picture).
#include <cstdlib>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plotters/pixels.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string pictures = std::string(RATESCOPE_TEST_DATA) + "/pictures/";

struct picture_case {
  const char* name;
  std::string input;  // bytes; empty to use the shipped sample
  std::vector<std::string> options;
};

// Adds a failure for each pixel of png, a picture the binary wrote, that
// differs from the reference picture name.
void expect_pixels_of(const std::string& png, const std::string& name) {
  const decoded_png expected(read_file(pictures + name));
  ASSERT_TRUE(expected.valid()) << "no reference picture " << pictures << name;
  const decoded_png got(png);
  ASSERT_TRUE(got.valid()) << "the picture is no PNG";
  ASSERT_EQ(expected.width(), got.width());
  ASSERT_EQ(expected.height(), got.height());
  int differing = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (got.at(x, y) != expected.at(x, y) && differing++ < 5)
        ADD_FAILURE() << "at " << x << "," << y << ": " << got.at(x, y) << " instead of " << expected.at(x, y);
  EXPECT_EQ(0, differing) << "pixels differ from " << pictures << name;
}

std::string mixed_bitrates() {
  std::string bytes = mp3_builder{}
                          .frames(byte2(9), 300)
                          .frame(byte2(0))
                          .frames(byte2(15), 40)
                          .frames(byte2(1), 120)
                          .frames(byte2(14), 500)
                          .str();
  // A free-format header where a frame should begin is a frame when a
  // second one follows as far on as a free-format frame reaches: here one
  // in the audio of the first 32 kbit/s frame, 172 bytes on.
  bytes.replace(300 * 417 + 4 + 40 * 4 + 8, 4, std::string("\xFF\xFB\x00\x40", 4));
  return bytes;
}

TEST(picture_golden, pixels_match_the_reference_pictures) {
  const picture_case cases[] = {
      {"sample.png", "", {}},
      {"sample_old.png", "", {"--old-colourscheme"}},
      {"cbr_1000.png", mp3_builder{}.frames(byte2(9), 1000).str(), {}},
      {"cbr_986.png", mp3_builder{}.frames(byte2(11), 986).str(), {}},
      {"mixed_old.png", mixed_bitrates(), {"--old-colorscheme"}},
  };
  const bool update = std::getenv("RATESCOPE_UPDATE_PICTURES") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const temp_file input(c.input);
    const std::string output = input.dir() + "/out.png";
    std::vector<std::string> args{"-g", "-o", output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.input.empty() ? std::string(RATESCOPE_SAMPLE) : input.path());
    const run_result r = run_binary(args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    const std::string png = read_file(output);
    std::remove(output.c_str());
    if (update) {
      std::ofstream(pictures + c.name, std::ios::binary) << png;
      continue;
    }
    expect_pixels_of(png, c.name);
  }
}

TEST(picture_golden, pictures_of_a_collection_match_the_reference_pictures) {
  // One run draws picture after picture on images it made for the ones
  // before, of the same sizes and of others, one file after another and
  // on several threads.
  const scratch_folder folder;
  const std::string cbr_1000 = mp3_builder{}.frames(byte2(9), 1000).str();
  const struct {
    std::string input;
    const char* reference;
  } files[] = {
      {cbr_1000, "cbr_1000.png"},
      {mp3_builder{}.frames(byte2(11), 986).str(), "cbr_986.png"},
      {read_file(RATESCOPE_SAMPLE), "sample.png"},
      {cbr_1000, "cbr_1000.png"},
      {mp3_builder{}.frames(byte2(11), 986).str(), "cbr_986.png"},
      {read_file(RATESCOPE_SAMPLE), "sample.png"},
  };
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(::testing::Message() << "-j " << jobs);
    std::vector<std::string> args{"-g", "-j", jobs};
    for (std::size_t i = 0; i < std::size(files); ++i)
      args.push_back(folder.write("file" + std::to_string(i) + ".mp3", files[i].input));
    const run_result r = run_binary(args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    for (std::size_t i = 0; i < std::size(files); ++i) {
      SCOPED_TRACE(::testing::Message() << "file " << i);
      expect_pixels_of(read_file(folder.path("file" + std::to_string(i) + ".mp3.png")), files[i].reference);
    }
  }
}

// The readable chart of a file, named in.mp3 in a folder of its own so
// that its title is the same in every run, and no spectrum: written by
// the binary in the format of the output's name.
std::string chart_of(const std::string& bytes, const std::vector<std::string>& options, const std::string& output) {
  const scratch_folder folder;
  folder.write("in.mp3", bytes);
  std::string command = "cd " + sh_quote(folder.dir()) + " && exec " + sh_quote(RATESCOPE_BINARY) + " -p chart";
  for (const std::string& option : options) command += " " + sh_quote(option);
  command += " -o " + sh_quote(output) + " in.mp3";
  const run_result r = run_command({"sh", "-c", command});
  EXPECT_EQ(0, r.exit_code) << r.err;
  return read_file(folder.path(output));
}

TEST(picture_golden, charts_without_a_spectrogram_match_the_reference_charts) {
  // The SVG holds every item the layout makes, byte for byte; the PNG is
  // what the drawing module makes of them.
  const std::string crc = read_file(std::string(RATESCOPE_TEST_DATA) + "/damaged/side_flipped_crc.mp3");
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> options;
  } cases[] = {
      {"chart_sample.svg", read_file(RATESCOPE_SAMPLE), {}},
      {"chart_crc_640x480.svg", crc, {"--size", "640x480"}},
      {"chart_sample.png", read_file(RATESCOPE_SAMPLE), {}},
  };
  const bool update = std::getenv("RATESCOPE_UPDATE_PICTURES") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const std::string chart = chart_of(c.input, c.options, name.substr(name.size() - 4) == ".svg" ? "out.svg" : "out.png");
    ASSERT_FALSE(chart.empty());
    if (update) {
      std::ofstream(pictures + c.name, std::ios::binary) << chart;
      continue;
    }
    if (name.substr(name.size() - 4) == ".png") {
      expect_pixels_of(chart, c.name);
      continue;
    }
    const std::string expected = read_file(pictures + c.name);
    ASSERT_FALSE(expected.empty()) << "no reference chart " << pictures << c.name;
    EXPECT_TRUE(expected == chart) << "the SVG differs from " << pictures << c.name;
  }
}

}  // namespace
}  // namespace ratescope::test
