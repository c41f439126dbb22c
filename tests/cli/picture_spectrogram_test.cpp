// The built binary's chart with the decoded audio's spectrogram
// (-p chart --decode) on a file made by sox and lame: a transcode, noise
// encoded at 128 kbit/s, decoded and encoded again at 320. The SVG read
// back with libxml2, the PNG decoded by libgd.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plotters/pixels.h"
#include "plotters/svg_reader.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// A 20-second transcode in folder: pink noise encoded at 128 kbit/s
// (whose lowpass is near 17 kHz), decoded, and encoded at 320 (which keeps
// up to 20.5 kHz), all at 44.1 kHz; empty when sox or lame is missing or
// fails.
std::string transcode(const scratch_folder& folder) {
  if (!on_path("sox") || !on_path("lame")) return {};
  const std::string wav = folder.path("noise.wav");
  const std::string low = folder.path("low.mp3");
  const std::string decoded = folder.path("decoded.wav");
  const std::string out = folder.path("transcode.mp3");
  const std::vector<std::vector<std::string>> steps{
      {"sox", "-n", "-r", "44100", "-c", "2", wav, "synth", "20", "pinknoise", "vol", "0.5"},
      {"lame", "--quiet", "-b", "128", "--resample", "44.1", wav, low},
      {"lame", "--quiet", "--decode", low, decoded},
      {"lame", "--quiet", "-b", "320", "--resample", "44.1", decoded, out},
  };
  for (const auto& step : steps)
    if (run_command(step).exit_code != 0) return {};
  return out;
}

// The kHz a label ("content stops at 14.6 kHz") tells.
double khz_in(const std::string& label) {
  const std::size_t at = label.find_last_of("0123456789.", label.rfind(" kHz"));
  const std::size_t from = label.find_last_not_of("0123456789.", at) + 1;
  return std::stod(label.substr(from, at + 1 - from));
}

TEST(picture_spectrogram, a_decoded_transcode_shows_its_wall_below_the_lowpass_on_the_time_axis) {
  const scratch_folder folder;
  const std::string input = transcode(folder);
  if (input.empty()) GTEST_SKIP() << "sox or lame is missing";
  const std::string svg_file = folder.path("chart.svg");
  const std::string png_file = folder.path("chart.png");
  for (const std::string& output : {svg_file, png_file}) {
    const run_result run = run_binary({"-p", "chart", "--decode", "-o", output, input});
    ASSERT_EQ(0, run.exit_code) << run.err;
  }
  const svg_document svg(read_file(svg_file));
  ASSERT_TRUE(svg.valid());
  const auto images = svg.select("//s:image[@class='spectrogram']");
  ASSERT_EQ(1u, images.size()) << "no spectrogram under the chart";
  const auto axes = svg.select("//s:line[@class='axis']");
  ASSERT_EQ(3u, axes.size());
  // The spectrogram's columns span the time chart's.
  EXPECT_DOUBLE_EQ(axes[1].number("x1"), images[0].number("x"));
  EXPECT_DOUBLE_EQ(axes[1].number("x2"), images[0].number("x") + images[0].number("width"));

  // The frequency axis from its ticks' labels: "0" at the bottom, the
  // highest at its height.
  const auto ticks = svg.select("//s:text[@class='frequency-tick']");
  ASSERT_GE(ticks.size(), 3u);
  const double y0 = ticks.front().number("y");
  const double khz_top = std::stod(ticks.back().text);
  const double y_top = ticks.back().number("y");
  const auto y_of_khz = [&](double khz) { return y0 + khz / khz_top * (y_top - y0) - 4; };  // labels sit 4 under

  const std::vector<std::string> wall_label = svg.texts("spectrum-wall-label");
  const std::vector<std::string> lowpass_label = svg.texts("spectrum-lowpass-label");
  ASSERT_EQ(1u, wall_label.size()) << "no wall found in a transcode";
  ASSERT_EQ(1u, lowpass_label.size());
  const double wall_khz = khz_in(wall_label[0]);
  const double lowpass_khz = khz_in(lowpass_label[0]);
  EXPECT_LT(wall_khz, 18.0) << wall_label[0];
  EXPECT_GT(lowpass_khz, 19.5) << lowpass_label[0];
  // The lines stand where the record's spectrum says.
  const run_result json_run = run_binary({"--decode", "--format", "json", input});
  ASSERT_EQ(0, json_run.exit_code) << json_run.err;
  const nlohmann::json spectrum = nlohmann::json::parse(json_run.out)["spectrum"];
  ASSERT_TRUE(spectrum["cutoff_hz"].is_number()) << spectrum;
  EXPECT_NEAR(spectrum["cutoff_hz"].get<double>() / 1000, wall_khz, 0.05) << wall_label[0];
  EXPECT_NEAR(spectrum["encoding_keeps_hz"].get<double>() / 1000, lowpass_khz, 0.05) << lowpass_label[0];
  const auto wall = svg.select("//s:line[@class='spectrum-wall']");
  const auto lowpass = svg.select("//s:line[@class='spectrum-lowpass']");
  ASSERT_EQ(1u, wall.size());
  ASSERT_EQ(1u, lowpass.size());
  EXPECT_NEAR(y_of_khz(wall_khz), wall[0].number("y1"), 1.0);
  EXPECT_NEAR(y_of_khz(lowpass_khz), lowpass[0].number("y1"), 1.0);

  // In the PNG: the wall's line at its row, noise below it lighter than
  // the silence above.
  const decoded_png png(read_file(png_file));
  ASSERT_TRUE(png.valid());
  const int x = static_cast<int>(images[0].number("x") + images[0].number("width") / 2);
  std::optional<int> wall_row;
  for (int y = static_cast<int>(images[0].number("y")); y < images[0].number("y") + images[0].number("height"); ++y) {
    const colour c = png.at(x, y);
    if (c.red > 170 && c.green > 60 && c.green < 130 && c.blue < 60) wall_row = wall_row.value_or(y);
  }
  ASSERT_TRUE(wall_row) << "no wall's line in the PNG";
  EXPECT_NEAR(wall[0].number("y1"), *wall_row + 0.5, 2.0);
  const auto lightness = [](colour c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; };
  const colour below = png.at(x, static_cast<int>(y_of_khz(wall_khz / 2)));
  const colour above = png.at(x, static_cast<int>(y_of_khz((wall_khz + lowpass_khz) / 2)));
  EXPECT_GT(lightness(below), lightness(above) + 40) << below << " under the wall, " << above << " over it";
}

// Noise leaves the spectrogram's pixels all but incompressible, which
// made the PNG's compressor let out more than a batch of rows at once: at
// small sizes the chart failed with "the PNG could not be compressed". The
// picture is written whole at every size.
TEST(picture_spectrogram, a_noisy_spectrogram_makes_a_whole_png_at_every_size) {
  const scratch_folder folder;
  const std::string input = transcode(folder);
  if (input.empty()) GTEST_SKIP() << "sox or lame is missing";
  for (const auto& [size, width] : {std::pair<const char*, int>{"480x360", 480}, {"640x480", 640},
                                    {"900x600", 900}, {"1600x1000", 1600}}) {
    SCOPED_TRACE(size);
    const std::string png_file = folder.path(std::string("chart-") + size + ".png");
    const run_result r = run_binary({"-p", "chart", "--decode", "--size", size, "-o", png_file, input});
    ASSERT_EQ(0, r.exit_code) << r.err;
    const decoded_png png(read_file(png_file));
    ASSERT_TRUE(png.valid());
    EXPECT_EQ(width, png.width());
  }
}

}  // namespace
}  // namespace ratescope::test
