// A long file decoded in segments at once by the built binary: its
// figures against one pass of the same bytes through a pipe, and its chart
// against one pass of the same file. The size above which a file is cut
// into segments, and their number, are lowered through the pass's test
// hooks (RATESCOPE_DECODE_SEGMENT_BYTES, RATESCOPE_DECODE_SEGMENTS), so
// that a small file is cut the same on any machine.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plotters/pixels.h"
#include "support/encoded_audio.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

using nlohmann::json;

const std::vector<std::string> segmented_env{"RATESCOPE_DECODE_SEGMENT_BYTES=65536", "RATESCOPE_DECODE_SEGMENTS=4"};

run_result run_with(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(RATESCOPE_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

json record_of(const run_result& run) {
  EXPECT_EQ(0, run.exit_code) << run.err;
  return json::parse(run.out);
}

// Two minutes of pink noise swelling and falling, lame-encoded with the
// options; empty when sox or lame is missing.
std::string noise(const scratch_folder& folder, const std::string& name, const std::vector<std::string>& lame_options) {
  return encoded(folder, name, {"120", "pinknoise", "vol", "0.3", "tremolo", "0.2", "60"}, lame_options);
}

void expect_same_figures(const json& segmented, const json& one_pass) {
  EXPECT_EQ(one_pass["decoding"]["samples"], segmented["decoding"]["samples"]);
  EXPECT_EQ(one_pass["decoding"]["decode_errors"], segmented["decoding"]["decode_errors"]);
  EXPECT_EQ(one_pass["spectrum"]["verdict"], segmented["spectrum"]["verdict"]);
  EXPECT_EQ(one_pass["spectrum"]["cutoff_hz"], segmented["spectrum"]["cutoff_hz"]);
  const json& a = segmented["loudness"];
  const json& b = one_pass["loudness"];
  EXPECT_NEAR(b["integrated_lufs"].get<double>(), a["integrated_lufs"].get<double>(), 0.05);
  // The meter keeps its range in steps of 0.1 LU: the segments' joined
  // histogram may put its edge one step from one pass's.
  EXPECT_NEAR(b["range_lu"].get<double>(), a["range_lu"].get<double>(), 0.1 + 1e-9);
  EXPECT_DOUBLE_EQ(b["true_peak_dbtp"].get<double>(), a["true_peak_dbtp"].get<double>());
}

// A gapless file (LAME's tag: the decoder drops its start and end) and one
// without a tag (every sample kept), the second also with junk inside its
// second segment, which is counted once.
TEST(decode_segments, give_the_figures_of_one_pass_through_a_pipe) {
  const scratch_folder folder;
  const std::string tagged = noise(folder, "tagged", {"-V", "2"});
  if (tagged.empty()) GTEST_SKIP() << "sox or lame is missing";
  const std::string untagged = noise(folder, "untagged", {"-t", "-b", "160"});
  ASSERT_FALSE(untagged.empty());
  const std::string whole = read_file(untagged);
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>(i * 13);
  const std::size_t at = whole.size() * 2 / 5;
  const std::string damaged = folder.write("damaged.mp3", whole.substr(0, at) + junk + whole.substr(at));
  for (const std::string& file : {tagged, untagged, damaged}) {
    SCOPED_TRACE(file);
    const json segmented = record_of(run_with(segmented_env, {"--decode", "--loudness", "--format", "json", file}));
    const json piped = record_of(run_binary_on_pipe(file, {"--decode", "--loudness", "--format", "json"}));
    expect_same_figures(segmented, piped);
    EXPECT_GT(segmented["decoding"]["samples"].get<long long>(), 120 * 44100 - 4096);
    if (file == damaged) EXPECT_GT(segmented["decoding"]["decode_errors"].get<int>(), 0);
    else EXPECT_EQ(0, segmented["decoding"]["decode_errors"].get<int>());
  }
}

// The spectrogram's columns: the chart of the file cut into segments is
// that of one pass, pixel for pixel.
TEST(decode_segments, draw_the_spectrogram_of_one_pass) {
  const scratch_folder folder;
  const std::string file = noise(folder, "noise", {"-V", "2"});
  if (file.empty()) GTEST_SKIP() << "sox or lame is missing";
  const std::string cut = folder.path("cut.png"), whole = folder.path("whole.png");
  ASSERT_EQ(0, run_with(segmented_env, {"-p", "chart", "--decode", "-o", cut, file}).exit_code);
  ASSERT_EQ(0, run_with({"RATESCOPE_DECODE_SEGMENTS=1"}, {"-p", "chart", "--decode", "-o", whole, file}).exit_code);
  const decoded_png a(read_file(cut)), b(read_file(whole));
  ASSERT_TRUE(a.valid());
  ASSERT_TRUE(b.valid());
  ASSERT_EQ(b.width(), a.width());
  ASSERT_EQ(b.height(), a.height());
  int differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!(a.at(x, y) == b.at(x, y))) ++differing;
  EXPECT_EQ(0, differing) << "pixels differ between the segmented and the one-pass chart";
}

}  // namespace
}  // namespace ratescope::test
