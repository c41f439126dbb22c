// The spectrum probe on encoder-made files: a genuine wideband encode, its
// transcode from 128 kbit/s, a genuine encode of a gently low-passed
// source and one whose content is quiet above 11 kHz.
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/lame_lowpass.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// Has a script make the encoded files once for the suite, then decodes each file a test names with
// ffmpeg, pipes the samples into the probe and checks the JSON line it prints. The folder and the
// script's outcome are static because GoogleTest builds a new fixture object for each test. SetUp
// looks for the tools before it asserts that the script succeeded, so a missing tool skips the
// tests instead of failing them.
class spectrum_probe_files : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new scratch_folder;
    const run_result made = run_command({"bash", RATESCOPE_PROBE_FILES_SCRIPT, folder_->dir()});
    made_ = made.exit_code == 0;
    made_error_ = made.err;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    for (const char* tool : {"sox", "lame", "ffmpeg"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(made_) << "make_probe_files.sh failed: " << made_error_;
  }

  /// The probe's line for a file, decoded by ffmpeg to float32 mono.
  static nlohmann::json probe(const std::string& name) {
    const std::string path = folder_->path(name);
    // The pipeline's status is the probe's, so a failure of ffmpeg shows only through what the
    // probe makes of its input.
    const run_result run = run_command(
        {"sh", "-c", "ffmpeg -v quiet -i " + sh_quote(path) + " -f f32le -ac 1 - | " +
                         sh_quote(RATESCOPE_SPECTRUM_PROBE) + " " + sh_quote(path)});
    // The ASSERT macros need a function that returns void, so these checks record a failure and go
    // on to the parse.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(lines_of(run.out).size(), 1u) << run.out;
    return nlohmann::json::parse(run.out);
  }

  static scratch_folder* folder_;
  static bool made_;
  static std::string made_error_;
};

scratch_folder* spectrum_probe_files::folder_ = nullptr;
bool spectrum_probe_files::made_ = false;
std::string spectrum_probe_files::made_error_;

TEST_F(spectrum_probe_files, calls_the_transcode_and_finds_its_first_encoders_lowpass) {
  const nlohmann::json line = probe("transcode.mp3");
  std::set<std::string> keys;
  for (const auto& item : line.items()) keys.insert(item.key());
  EXPECT_EQ(keys, (std::set<std::string>{"cutoff_hz", "encoding_keeps_hz", "verdict", "typical_source_kbps"}));
  EXPECT_EQ(line["verdict"], "likely transcoded");
  EXPECT_EQ(line["encoding_keeps_hz"], 20500);
  EXPECT_EQ(line["typical_source_kbps"], 128);
  const unsigned first_lowpass =
      audio::find_lame_lowpass(audio::lowpass_mode::cbr, 128, 44100)->lowpass_hz;
  // Reading a null as a number would throw, so this check has to end the test first.
  ASSERT_TRUE(line["cutoff_hz"].is_number()) << line.dump();
  EXPECT_NEAR(line["cutoff_hz"].get<double>(), first_lowpass, 250.0) << line.dump();
}

TEST_F(spectrum_probe_files, calls_genuine_encodes_full_band_and_a_quiet_top_undecided) {
  struct file_case {
    const char* name;
    const char* verdict;
  } const cases[] = {
      {"genuine.mp3", "full band"},
      {"lowpassed.mp3", "full band"},
      {"quiet_top.mp3", "cannot tell"},
  };
  for (const file_case& c : cases) {
    const nlohmann::json line = probe(c.name);
    EXPECT_EQ(line["verdict"], c.verdict) << c.name << ": " << line.dump();
    // A source bitrate is named only for the transcode; a full band or undecided verdict must
    // leave it null.
    EXPECT_TRUE(line["typical_source_kbps"].is_null()) << c.name << ": " << line.dump();
    EXPECT_EQ(line["encoding_keeps_hz"], 20500) << c.name;
  }
}

}  // namespace
}  // namespace ratescope::test
