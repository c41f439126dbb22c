// --only-problems in text, through the built binary: a clean file's report
// is left out whole, heading and standard error too, and the other files'
// reports are what a run of them alone writes; a one-file run of a clean
// file writes nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

struct files {
  scratch_folder folder;
  std::string clean = folder.write("clean.mp3", mp3_builder{}.frames(byte2(9), 40).str());
  std::string also_clean = folder.write("also clean.mp3", mp3_builder{}.frames(byte2(11), 30).str());
  std::string noted = folder.write("noted.mp3", mp3_builder{}.frames(byte2(9), 40).raw(std::string(50, 'x')).str());
  std::string damaged =
      folder.write("damaged.mp3", mp3_builder{}.frames(byte2(9), 20).zeros(300).frames(byte2(9), 20).str());
  std::string empty = folder.write("empty.mp3", "");
};

std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& names) {
  options.insert(options.end(), names.begin(), names.end());
  return options;
}

TEST(only_problems, leaves_clean_files_out_of_a_text_collection_and_the_rest_as_it_was) {
  const files f;
  const std::vector<std::string> problems{f.empty, f.noted, f.damaged};
  const struct {
    const char* what;
    std::vector<std::string> names;
  } cases[] = {
      {"clean files first, between and last", {f.clean, f.empty, f.noted, f.also_clean, f.damaged, f.clean}},
      {"the problems alone", problems},
  };
  for (const char* jobs : {"1", "4"}) {
    // The problem files alone, without the option: what the run must write.
    const run_result expected = run_binary(with({"-j", jobs}, problems));
    ASSERT_EQ(65, expected.exit_code);
    ASSERT_TRUE(contains(expected.out, "==> " + f.damaged + " <==")) << expected.out;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
      const run_result r = run_binary(with({"--only-problems", "-j", jobs}, c.names));
      EXPECT_EQ(expected.exit_code, r.exit_code);
      EXPECT_EQ(expected.out, r.out);
      EXPECT_EQ(expected.err, r.err);
    }
  }
  // With only clean files the banner stands alone.
  const run_result clean = run_binary({"--only-problems", f.clean, f.also_clean});
  EXPECT_EQ(0, clean.exit_code);
  EXPECT_EQ(banner, clean.out);
  EXPECT_EQ("", clean.err);
}

TEST(only_problems, a_one_file_run_of_a_clean_file_writes_nothing_and_of_another_what_it_did) {
  const files f;
  const run_result clean = run_binary({"--only-problems", f.clean});
  EXPECT_EQ(0, clean.exit_code);
  EXPECT_EQ("", clean.out);
  EXPECT_EQ("", clean.raw_err);
  // Without the option the clean file's report is there, banner first.
  const run_result shown = run_binary({f.clean});
  EXPECT_TRUE(starts_with(shown.out, banner + "This file doesn't contain an ID3v2 header\n")) << shown.out;
  EXPECT_TRUE(contains(shown.err, "40 frames read\n")) << shown.err;
  // Any other file writes what it writes without the option, byte for byte.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"notes", {f.noted}, 0},
      {"damage", {f.damaged}, 0},
      {"a failure", {f.empty}, 65},
      {"notes, strict", {"--strict", f.noted}, 65},
      {"notes, the picture on standard output and the text on standard error", {"-p", "chart", "-o", "-", f.noted}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result without = run_binary(c.args);
    const run_result r = run_binary(with({"--only-problems"}, c.args));
    EXPECT_EQ(c.code, without.exit_code) << without.err;
    EXPECT_EQ(without.exit_code, r.exit_code);
    EXPECT_EQ(without.raw_err, r.raw_err);
    EXPECT_EQ(without.out, r.out);
  }
  // A clean file's picture is still drawn, into a file or onto standard
  // output: only the text is left out.
  const std::string picture = f.folder.path("clean.svg");
  const run_result drawn = run_binary({"--only-problems", "-p", "chart", "-o", picture, f.clean});
  EXPECT_EQ(0, drawn.exit_code) << drawn.err;
  EXPECT_EQ("", drawn.out + drawn.raw_err);
  EXPECT_TRUE(starts_with(read_file(picture), "<?xml")) << "no picture at " << picture;
  const run_result on_output = run_binary({"--only-problems", "-p", "chart", "-o", "-", f.clean});
  EXPECT_EQ(0, on_output.exit_code);
  EXPECT_EQ("", on_output.raw_err);
  EXPECT_EQ(run_binary({"-p", "chart", "-o", "-", f.clean}).out, on_output.out);
  EXPECT_TRUE(starts_with(on_output.out, "\x89PNG")) << "no PNG on standard output";
}

}  // namespace
}  // namespace ratescope::test
