// The spectrum's judgement through the built binary, on encoder-made files
// (tests/audio/make_spectrum_files.sh): a genuine wideband encode, its
// transcode from 128 kbit/s, a genuine encode of a gently low-passed
// source, one whose content is quiet above 11 kHz, and one resampled to 32
// kHz before a 320 kbit/s encode. Every output gives the verdict; strict
// runs, --only-problems, pipes and collections treat it alike.

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/lame_lowpass.h"
#include "support/html_page.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

using nlohmann::json;

// Makes a handful of MP3 files once per suite with a shell script, then runs the built binary on
// them and compares what each output format says of their spectrum. The folder, the script's exit
// state and its error text are static, filled before the first test and read by all of them; SetUp
// looks at that state and skips or fails a test before its body runs. Several tests take the JSON
// record as the reference and hold the text, the CSV, a piped run or a parallel run against it, so
// a cutoff need not be written down as a literal.
class spectrum_files : public testing::Test {
 protected:
  // GoogleTest calls this once before the suite's first test, so the slow encodes are shared. It
  // also runs where a tool is missing, so the script's failure is only stored here and SetUp
  // decides whether it means a skip or a failure.
  static void SetUpTestSuite() {
    folder_ = new scratch_folder;
    const run_result made = run_command({"bash", RATESCOPE_SPECTRUM_FILES_SCRIPT, folder_->dir()});
    made_ = made.exit_code == 0;
    made_error_ = made.err;
  }
  // The pointer is cleared so that nothing stale remains when the suite is set up again, as under
  // --gtest_repeat.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // The tools are asked for first: GTEST_SKIP returns from here, so a machine without one of them
  // skips, and a failed script counts as a failure only where all three are installed.
  void SetUp() override {
    for (const char* tool : {"sox", "lame", "ffmpeg"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(made_) << "make_spectrum_files.sh failed: " << made_error_;
  }

  // Usable only between the suite's set-up and tear-down, since it dereferences folder_.
  static std::string file(const std::string& name) { return folder_->path(name); }

  /// The file's JSON record with --decode and extra options.
  static json record(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--decode", "--format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file(name));
    const run_result r = run_binary(args);
    // One file must give one line of JSON. This is an EXPECT because ASSERT macros return without
    // a value and cannot stand in a function that returns one; output that is no JSON makes the
    // parse below throw, which fails the test.
    EXPECT_EQ(1u, lines_of(r.out).size()) << r.out << r.err;
    return json::parse(r.out);
  }

  /// "16.8 kHz" of a cutoff in Hz, as the text words it.
  static std::string khz(double hz) {
    char text[32];
    // One decimal, rounded: 16842 Hz becomes "16.8 kHz".
    std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000.0);
    return text;
  }

  // A pointer, so that the folder lives from set-up to tear-down and not as long as the program's
  // other statics.
  static scratch_folder* folder_;
  static bool made_;
  static std::string made_error_;
};

scratch_folder* spectrum_files::folder_ = nullptr;
bool spectrum_files::made_ = false;
std::string spectrum_files::made_error_;

// The order matters to the collection test, which finds the name belonging to an output line by
// its index in this array.
const char* const all_files[] = {"genuine.mp3", "transcode.mp3", "lowpassed.mp3", "quiet_top.mp3", "resampled.mp3"};

TEST_F(spectrum_files, json_calls_the_transcode_at_its_first_encoders_lowpass) {
  const json spectrum = record("transcode.mp3")["spectrum"];
  std::set<std::string> keys;
  for (const auto& item : spectrum.items()) keys.insert(item.key());
  // The whole key set is compared, so a key that is added, renamed or dropped fails here; the
  // order of keys in the JSON does not matter.
  EXPECT_EQ(keys, (std::set<std::string>{"cutoff_hz", "encoding_keeps_hz", "verdict", "typical_source_kbps",
                                         "low_sampling_rate"}));
  EXPECT_EQ("likely transcoded", spectrum["verdict"]);
  EXPECT_EQ(20500, spectrum["encoding_keeps_hz"]);
  EXPECT_EQ(128, spectrum["typical_source_kbps"]);
  EXPECT_EQ(false, spectrum["low_sampling_rate"]);
  // The expected cutoff is the lowpass looked up for the first encode, 128 kbit/s CBR at 44.1 kHz,
  // not that of the 320 kbit/s encode that the file's own frames show.
  const unsigned first_lowpass = audio::find_lame_lowpass(audio::lowpass_mode::cbr, 128, 44100)->lowpass_hz;
  // Checked before the conversion below, because get<double>() throws on a null cutoff.
  ASSERT_TRUE(spectrum["cutoff_hz"].is_number_integer()) << spectrum;
  EXPECT_NEAR(first_lowpass, spectrum["cutoff_hz"].get<double>(), 250.0) << spectrum;
}

TEST_F(spectrum_files, json_calls_genuine_encodes_full_band_and_a_quiet_top_undecided) {
  const struct {
    const char* name;
    const char* verdict;
    // 16000 for the resampled file is half of its 32000 Hz sampling rate.
    unsigned keeps_hz;
    bool low_sampling_rate;
  } cases[] = {
      {"genuine.mp3", "full band", 20500, false},
      {"lowpassed.mp3", "full band", 20500, false},
      {"quiet_top.mp3", "cannot tell", 20500, false},
      // 320 kbit/s at 32 kHz keeps all the rate can hold.
      {"resampled.mp3", "full band", 16000, true},
  };
  for (const auto& c : cases) {
    const json spectrum = record(c.name)["spectrum"];
    EXPECT_EQ(c.verdict, spectrum["verdict"]) << c.name << ": " << spectrum;
    // A source bitrate is named only with a transcode verdict; for these files the key is there
    // and null.
    EXPECT_TRUE(spectrum["typical_source_kbps"].is_null()) << c.name << ": " << spectrum;
    EXPECT_EQ(c.keeps_hz, spectrum["encoding_keeps_hz"]) << c.name;
    EXPECT_EQ(c.low_sampling_rate, spectrum["low_sampling_rate"]) << c.name;
  }
  // Nothing of it without --decode.
  const json plain = json::parse(run_binary({"--format", "json", file("transcode.mp3")}).out);
  // operator[] on a const json needs the key to exist, so the record has to hold "spectrum" as
  // null, not leave it out.
  EXPECT_TRUE(plain["spectrum"].is_null()) << plain["spectrum"];
}

// The Content lines on standard error come after what the scan says and
// before the loudness; the report on standard output is as without them.
TEST_F(spectrum_files, text_tells_the_content_before_the_loudness) {
  // The cutoffs come from the JSON records, so the text must agree with them once rounded to 0.1
  // kHz.
  const double transcode_cutoff = record("transcode.mp3")["spectrum"]["cutoff_hz"].get<double>();
  const double genuine_cutoff = record("genuine.mp3")["spectrum"]["cutoff_hz"].get<double>();
  const struct {
    const char* name;
    // Lines the run must hold, not all that it may hold.
    std::vector<std::string> lines;
  } cases[] = {
      {"transcode.mp3",
       {"Content: likely transcoded: the content stops at " + khz(transcode_cutoff) +
        ", but this encoding keeps up to 20.5 kHz (typical of 128 kbit/s or less)"}},
      {"genuine.mp3", {"Content: full band: content up to " + khz(genuine_cutoff)}},
      {"quiet_top.mp3", {"Content: cannot tell: the audio holds little above 11 kHz"}},
      {"resampled.mp3",
       {"Content: 320 kbit/s at 32 kHz: the source was resampled down before it was encoded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result plain = run_binary({file(c.name)});
    // No --decode here: --loudness alone has to bring the Content lines too.
    const run_result loud = run_binary({"--loudness", file(c.name)});
    ASSERT_EQ(0, loud.exit_code) << loud.err;
    EXPECT_EQ(plain.out, loud.out);
    // The plain run's messages must be an unchanged prefix, which is also what makes cutting them
    // off by length below correct.
    ASSERT_TRUE(starts_with(loud.err, plain.err)) << loud.err;
    const std::vector<std::string> added = lines_of(loud.err.substr(plain.err.size()));
    // At least one Content line and the loudness line; this also keeps front(), back() and end() -
    // 1 valid.
    ASSERT_GE(added.size(), 2u) << loud.err;
    // The last line is left out of the count because it has to be the loudness. A count of exactly
    // one also catches a line said twice.
    for (const std::string& line : c.lines)
      EXPECT_EQ(1, std::count(added.begin(), added.end() - 1, line)) << "no line " << line << " in\n" << loud.err;
    EXPECT_TRUE(starts_with(added.front(), "Content: ")) << loud.err;
    EXPECT_TRUE(starts_with(added.back(), "Loudness: ")) << loud.err;
  }
}

// The CSV's four last columns, read by Python's csv module.
TEST_F(spectrum_files, csv_gives_the_verdict_in_its_last_columns) {
  // With strict=True the csv module raises an error on malformed input, so bad quoting ends the
  // reader with a non-zero code.
  const std::string reader =
      "import csv, sys\n"
      "rows = list(csv.reader(sys.stdin, strict=True))\n"
      "for row in rows: print('|'.join(row[-4:]))\n";
  // Paths and the script are quoted for the shell, while options goes in bare, so an empty string
  // adds no argument. The exit code is that of the pipeline's last command, the Python reader.
  const auto csv_of = [&](const std::string& options) {
    const run_result r = run_command({"sh", "-c", sh_quote(RATESCOPE_BINARY) + " " + options + " --format csv " +
                                                      sh_quote(file("transcode.mp3")) + " " +
                                                      sh_quote(file("quiet_top.mp3")) + " | python3 -c " +
                                                      sh_quote(reader)});
    EXPECT_EQ(0, r.exit_code) << r.err;
    return lines_of(r.out);
  };
  const json transcode = record("transcode.mp3")["spectrum"];
  const std::vector<std::string> rows = csv_of("--decode");
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("content|cutoff_hz|encoding_keeps_hz|typical_source_kbps", rows[0]);
  // A null field is an empty cell: the undecided file's row keeps 20500 but has nothing for the
  // cutoff and the source bitrate.
  EXPECT_EQ("likely transcoded|" + transcode["cutoff_hz"].dump() + "|20500|128", rows[1]);
  EXPECT_EQ("cannot tell||20500|", rows[2]);
  // Without --decode the columns stay, so the table's shape does not depend on the options; four
  // empty cells joined by bars read "|||".
  EXPECT_EQ((std::vector<std::string>{"content|cutoff_hz|encoding_keeps_hz|typical_source_kbps", "|||", "|||"}),
            csv_of(""));
}

// The HTML report's Content column, read with libxml2: the verdict's words,
// its sorting value (a likely transcode highest), the row's class.
TEST_F(spectrum_files, html_has_a_sortable_content_column) {
  const run_result r = run_binary(
      {"--decode", "--format", "html", file("genuine.mp3"), file("transcode.mp3"), file("quiet_top.mp3")});
  ASSERT_EQ(0, r.exit_code) << r.err;
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  const auto texts = [&](const std::string& xpath) { return page.texts(xpath); };
  const std::vector<std::string> headings = texts("//table[@id='files']/thead/tr/th");
  const auto at = std::find(headings.begin(), headings.end(), "Content");
  ASSERT_NE(headings.end(), at) << "no Content heading";
  // XPath counts positions from 1 and the iterator difference from 0, so a heading at index 4 is
  // td[5].
  const std::string column = std::to_string(at - headings.begin() + 1);
  EXPECT_EQ("Number of findings", *(at - 1)) << "the content follows the count";
  EXPECT_EQ(1u, texts("//thead//th[.='Content' and @data-type='number']").size()) << "sorts by its data-value";
  const std::string cells = "//table[@id='files']/tbody/tr/td[" + column + "]";
  EXPECT_EQ((std::vector<std::string>{"full band", "likely transcoded", "cannot tell"}), texts(cells));
  // Undecided sorts between the two: 0 for full band, 1 for cannot tell, 2 for a likely transcode.
  EXPECT_EQ((std::vector<std::string>{"0", "2", "1"}), texts(cells + "/@data-value"));
  EXPECT_EQ((std::vector<std::string>{"clean", "clean transcoded", "clean"}),
            texts("//table[@id='files']/tbody/tr/@class"));
}

TEST_F(spectrum_files, brief_adds_a_likely_transcode_to_the_line) {
  const run_result r =
      run_binary({"--decode", "--format", "brief", file("genuine.mp3"), file("transcode.mp3")});
  ASSERT_EQ(0, r.exit_code) << r.err;
  // The transcode is still counted among the clean files; only its own line tells of it.
  EXPECT_EQ("clean   " + file("genuine.mp3") + ": 0:06, CBR -b 320\n"
            "clean   " + file("transcode.mp3") + ": 0:06, CBR -b 320, likely transcoded (typical of 128 kbit/s)\n"
            "2 files: 2 clean, 0 with notes, 0 damaged, 0 failed\n",
            r.out);
}

// --strict=transcode fails a likely transcode alone, decoding without
// --decode; its verdict stays clean. The other words of the list fail as
// before.
TEST_F(spectrum_files, strict_transcode_fails_a_likely_transcode_with_65) {
  const run_result failed = run_binary({"--strict=transcode", file("transcode.mp3")});
  EXPECT_EQ(65, failed.exit_code);
  EXPECT_TRUE(ends_with(failed.err, ": The file is likely transcoded\n")) << failed.err;
  EXPECT_TRUE(contains(failed.err, "\nContent: likely transcoded: ")) << failed.err;
  // An undecided verdict does not fail the run, only a likely transcode does.
  for (const char* name : {"genuine.mp3", "quiet_top.mp3"})
    EXPECT_EQ(0, run_binary({"--strict=transcode", file(name)}).exit_code) << name;
  EXPECT_EQ(0, run_binary({"--strict", file("transcode.mp3")}).exit_code) << "bare --strict is damage,notes";
  EXPECT_EQ(0, run_binary({"--decode", file("transcode.mp3")}).exit_code);
  // The record is still written when the run fails: the failure goes into "error" and the verdict
  // is left alone.
  const json strict = json::parse(run_binary({"--strict=damage,transcode", "--format", "json",
                                              file("transcode.mp3")}).out);
  EXPECT_EQ("clean", strict["verdict"]);
  EXPECT_EQ("The file is likely transcoded", strict["error"]["message"]);
  EXPECT_EQ(65, strict["error"]["exit_code"]);
  EXPECT_EQ("likely transcoded", strict["spectrum"]["verdict"]);
}

// A likely transcode is a problem to --only-problems, clean though it is.
TEST_F(spectrum_files, only_problems_shows_a_likely_transcode) {
  const run_result genuine = run_binary({"--decode", "--only-problems", file("genuine.mp3")});
  EXPECT_EQ(0, genuine.exit_code);
  // A file without a problem leaves both streams empty.
  EXPECT_EQ("", genuine.out + genuine.err);
  const run_result transcode = run_binary({"--decode", "--only-problems", file("transcode.mp3")});
  EXPECT_EQ(run_binary({"--decode", file("transcode.mp3")}).out, transcode.out);
  EXPECT_TRUE(contains(transcode.err, "Content: likely transcoded")) << transcode.err;
  const run_result records = run_binary({"--decode", "--only-problems", "--format", "json", file("genuine.mp3"),
                                         file("transcode.mp3"), file("quiet_top.mp3")});
  const std::vector<std::string> lines = lines_of(records.out);
  // Of three files only one record comes out, so "cannot tell" is no problem either.
  ASSERT_EQ(1u, lines.size()) << records.out;
  EXPECT_EQ(file("transcode.mp3"), json::parse(lines[0])["file"]);
}

// Through a pipe the columns are merged as they fill, not spread over a
// known length, but the averaged spectrum, and so the verdict, is the same.
TEST_F(spectrum_files, a_pipe_gets_the_verdict_the_file_gets) {
  for (const char* name : all_files) {
    SCOPED_TRACE(name);
    const run_result piped = run_binary_on_pipe(file(name), {"--decode", "--format", "json"});
    ASSERT_EQ(0, piped.exit_code) << piped.err;
    // Only the spectrum is compared, not the whole record, which also names its input.
    EXPECT_EQ(record(name)["spectrum"], json::parse(piped.out)["spectrum"]);
  }
}

// Four workers decode at once; each record is the one a run of its own
// writes.
TEST_F(spectrum_files, a_collection_of_four_jobs_equals_single_runs) {
  std::vector<std::string> args{"--decode", "--loudness", "--format", "json", "-j", "4"};
  // Each file goes in twice, giving ten inputs for four workers.
  for (int round = 0; round < 2; ++round)
    for (const char* name : all_files) args.push_back(file(name));
  const run_result together = run_binary(args);
  ASSERT_EQ(0, together.exit_code) << together.err;
  const std::vector<std::string> lines = lines_of(together.out);
  ASSERT_EQ(2 * std::size(all_files), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string name = all_files[i % std::size(all_files)];
    const run_result alone = run_binary({"--decode", "--loudness", "--format", "json", file(name)});
    // The text is compared, not the parsed JSON, so key order and number format must match too;
    // the newline that splitting took off is put back.
    EXPECT_EQ(alone.out, lines[i] + "\n") << name;
  }
}

}  // namespace
}  // namespace ratescope::test
