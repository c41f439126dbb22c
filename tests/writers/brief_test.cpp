// --format brief through the built binary: a line a file with its verdict
// and what is wrong in words, the run's counts last, nothing on standard
// error; --only-problems leaves clean files out but counts them.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"
#include "util/text.h"
#include "writers/brief_writer.h"

namespace ratescope::test {
namespace {

// Writes small MP3 files into a scratch folder, runs the binary over them and compares its whole
// output, so a change in wording, padding or file order fails the test. A second test calls the
// time formatting functions directly, since the short files here reach neither a minute nor an
// hour.
TEST(brief_format, gives_each_file_a_line_of_its_verdict_and_the_counts_last) {
  const scratch_folder s;
  const std::string clean = s.write("clean.mp3", mp3_builder{}.frames(byte2(9), 40).str());
  // Fifty bytes after the last frame earn a note, while the 300 zeros between frames below count
  // as damage.
  const std::string noted = s.write("noted.mp3", mp3_builder{}.frames(byte2(9), 40).raw(std::string(50, 'x')).str());
  const std::string damaged =
      s.write("damaged.mp3", mp3_builder{}.frames(byte2(9), 20).zeros(300).frames(byte2(9), 20).str());
  const std::string empty = s.write("empty.mp3", "");
  // The tab is a legal file name byte but would upset a line of text, so the expected output holds
  // U+FFFD in its place.
  const std::string odd = s.write("tab\there.mp3", mp3_builder{}.frames(byte2(9), 40).str());
  const run_result r = run_binary({"--format", "brief", clean, noted, damaged, empty, odd});
  EXPECT_EQ(65, r.exit_code);
  EXPECT_EQ("", r.err) << "the lines tell it all";
  // Verdicts are padded to eight columns. Forty frames of 1152 samples at 44.1 kHz play 1.04 s,
  // hence 0:01; the gap comes after 20 frames, at 0.52 s, hence 0:00.5.
  EXPECT_EQ("clean   " + clean + ": 0:01, CBR\n"
            "notes   " + noted + ": junk after the last frame at 0:01.0\n"
            "damaged " + damaged + ": 1 gap, the first at 0:00.5\n"
            "failed  " + empty + ": the file is empty\n"
            "clean   " + s.path("tab\xEF\xBF\xBDhere.mp3") + ": 0:01, CBR\n"
            "5 files: 2 clean, 1 with notes, 1 damaged, 1 failed\n",
            r.out);

  const run_result problems = run_binary({"--format", "brief", "--only-problems", clean, noted, damaged});
  // A verdict that no file has still gets its zero in the counts.
  EXPECT_EQ("notes   " + noted + ": junk after the last frame at 0:01.0\n"
            "damaged " + damaged + ": 1 gap, the first at 0:00.5\n"
            "3 files: 1 clean, 1 with notes, 1 damaged, 0 failed\n",
            problems.out);
  // A clean file's line ends in the preset its encoder's tag tells.
  const std::string lame = std::string(RATESCOPE_TEST_DATA) + "/settings/lame_abr160.mp3";
  EXPECT_EQ("clean   " + lame + ": 0:00, ABR --abr 160\n1 file: 1 clean, 0 with notes, 0 damaged, 0 failed\n",
            run_binary({"--format", "brief", lame}).out);
  const run_result json = run_binary({"--format", "json", "--only-problems", clean, damaged});
  // Each JSON record ends in a newline, so a single one means the clean file's record was left
  // out.
  EXPECT_EQ(1, std::count(json.out.begin(), json.out.end(), '\n')) << json.out;
}

TEST(brief_format, writes_times_as_clocks_of_tenths_and_lengths_of_seconds) {
  const struct {
    double seconds;
    const char* at;
    const char* length;
  } cases[] = {
      {0, "0:00.0", "0:00"},        {31.44, "0:31.4", "0:31"},       {59.96, "1:00.0", "1:00"},
      {238.1, "3:58.1", "3:58"},    {3599.5, "59:59.5", "1:00:00"}, {3725.25, "1:02:05.3", "1:02:05"},
  };
  // Rounding must come before the split into minutes and hours: 59.96 gives 1:00.0, not 0:60.0.
  // For 3599.5 only the length carries over, to 1:00:00, as the tenths need no rounding.
  for (const auto& c : cases) {
    EXPECT_EQ(c.at, clock_time_tenths(c.seconds)) << c.seconds;
    EXPECT_EQ(c.length, time_length(c.seconds)) << c.seconds;
  }
}

}  // namespace
}  // namespace ratescope::test
