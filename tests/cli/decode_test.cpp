// The decoding pass run by the built binary (--decode, --loudness): the
// libraries it loads and only then, the decoder's errors on damaged
// streams without a word of the decoder's on the terminal, the loudness
// against ffmpeg's on files sox and lame make, a pipe against the named
// file, the records' fields, and a module refused or absent.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/encoded_audio.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json record_of(const run_result& run) {
  EXPECT_EQ(0, run.exit_code) << run.err;
  return json::parse(run.out);
}

// Frames of the frame builder: zeroed bodies, which decode to silence.
std::string silent_frames(std::size_t count) { return mp3_builder{}.frames(byte2(9), count).str(); }

// A 20-second 1 kHz tone at a quarter of full scale, and pink noise whose
// level swells and falls (a loudness range), both lame-encoded.
std::string tone_file(const scratch_folder& folder) {
  return encoded(folder, "tone", {"20", "sine", "1000", "vol", "0.25"}, {"-b", "192"});
}
std::string noise_file(const scratch_folder& folder) {
  return encoded(folder, "noise", {"30", "pinknoise", "vol", "0.3", "tremolo", "0.2", "60"}, {"-V", "2"});
}

// ffmpeg's ebur128 summary of a file: integrated loudness, range, true
// peak, as it prints them.
struct ffmpeg_loudness {
  double integrated = 0;
  double range = 0;
  double peak = 0;
};
std::optional<ffmpeg_loudness> measured_by_ffmpeg(const std::string& file) {
  const run_result run = run_command(
      {"ffmpeg", "-nostats", "-hide_banner", "-i", file, "-af", "ebur128=peak=true", "-f", "null", "-"});
  if (run.exit_code != 0) return std::nullopt;
  const auto figure = [&](const char* label) -> std::optional<double> {
    std::smatch found;
    const std::regex line(std::string("\\n\\s+") + label + ":\\s+(-?[0-9.]+) ");
    // The summary comes last: its figure is the last match.
    std::optional<double> last;
    for (auto it = std::sregex_iterator(run.raw_err.begin(), run.raw_err.end(), line); it != std::sregex_iterator();
         ++it)
      last = std::stod((*it)[1]);
    return last;
  };
  const auto integrated = figure("I");
  const auto range = figure("LRA");
  const auto peak = figure("Peak");
  if (!integrated || !range || !peak) return std::nullopt;
  return ffmpeg_loudness{*integrated, *range, *peak};
}

// The libraries a run loaded, by LD_DEBUG's lines.
std::string loaded_by(const std::vector<std::string>& options, const std::string& file) {
  std::vector<std::string> argv{"env", "LD_DEBUG=files", RATESCOPE_BINARY};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(file);
  const run_result run = run_command(argv);
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_TRUE(contains(run.raw_err, "file=")) << "LD_DEBUG showed no loading: " << run.raw_err;
  return run.raw_err;
}

TEST(decode, a_run_without_it_loads_no_decoder_and_a_run_with_it_does) {
  if (!on_path("readelf")) GTEST_SKIP() << "readelf is not installed";
  const run_result needed = run_command({"readelf", "-d", RATESCOPE_BINARY});
  ASSERT_EQ(0, needed.exit_code) << needed.err;
  const std::string console = loaded_by({}, RATESCOPE_SAMPLE);
  const std::string decoding = loaded_by({"--loudness"}, RATESCOPE_SAMPLE);
  for (const char* library : {"libmpg123", "libebur128", "ratescope-decode"}) {
    EXPECT_FALSE(contains(needed.out, library)) << library << " is linked:\n" << needed.out;
    EXPECT_FALSE(contains(console, std::string("file=") + library)) << library << " was loaded without --decode";
    // The module itself is loaded through a descriptor, by another name.
    if (std::string(library) != "ratescope-decode") {
      EXPECT_TRUE(contains(decoding, std::string("file=") + library)) << library << " was not loaded with --loudness";
    }
  }
}

// Junk between frames of the frame builder and in the middle of a lame
// file: the pass goes on past it, counts it, and says nothing of it
// itself: standard error is what the same run without the pass writes.
TEST(decode, damage_is_decoded_past_and_counted_without_a_word_of_the_decoder) {
  const scratch_folder folder;
  std::vector<std::string> files;
  mp3_builder damaged;
  damaged.frames(byte2(9), 30).raw(std::string(300, '\x5A')).frames(byte2(9), 30).junk({0xFF, 0xFB, 0x00}).frames(
      byte2(9), 30);
  files.push_back(folder.write("built.mp3", damaged.str()));
  const std::string tone = tone_file(folder);
  if (!tone.empty()) {
    const std::string whole = read_file(tone);
    std::string junk;
    for (int i = 0; i < 4000; ++i) junk += static_cast<char>(i * 7);
    files.push_back(folder.write("tone_junk.mp3", whole.substr(0, whole.size() / 2) + junk +
                                                      whole.substr(whole.size() / 2)));
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const run_result plain = run_binary({file});
    const run_result decoded = run_binary({"--decode", file});
    ASSERT_EQ(0, decoded.exit_code) << decoded.err;
    // The spectrum's one line follows what the scan says, nothing of the
    // decoder's.
    ASSERT_TRUE(starts_with(decoded.err, plain.err)) << decoded.err;
    const std::string added = decoded.err.substr(plain.err.size());
    EXPECT_TRUE(starts_with(added, "Content: ") && lines_of(added).size() == 1) << added;
    EXPECT_EQ(plain.out, decoded.out);
    const json record = record_of(run_binary({"--decode", "--format", "json", file}));
    EXPECT_GE(record["decoding"]["decode_errors"].get<int>(), 1) << record["decoding"];
    EXPECT_GT(record["decoding"]["samples"].get<long>(), 0) << record["decoding"];
  }
  if (tone.empty()) GTEST_SKIP() << "sox or lame is not installed: the frame builder's file alone was decoded";
}

TEST(decode, loudness_is_within_a_tenth_and_a_half_of_ffmpegs) {
  if (!on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const scratch_folder folder;
  for (const std::string& file : {tone_file(folder), noise_file(folder)}) {
    if (file.empty()) GTEST_SKIP() << "sox or lame is not installed";
    SCOPED_TRACE(file);
    const std::optional<ffmpeg_loudness> expected = measured_by_ffmpeg(file);
    ASSERT_TRUE(expected) << "no ebur128 summary from ffmpeg";
    const json loudness = record_of(run_binary({"--loudness", "--format", "json", file}))["loudness"];
    ASSERT_TRUE(loudness.is_object()) << loudness;
    EXPECT_NEAR(expected->integrated, loudness["integrated_lufs"].get<double>(), 0.15);
    EXPECT_NEAR(expected->range, loudness["range_lu"].get<double>(), 0.15);
    EXPECT_NEAR(expected->peak, loudness["true_peak_dbtp"].get<double>(), 0.15);
  }
}

TEST(decode, a_pipe_gives_the_loudness_and_samples_of_the_named_file) {
  const scratch_folder folder;
  std::vector<std::string> files{folder.write("tagged.mp3", mp3_builder{}.id3v2(300).frames(byte2(9), 50).str() +
                                                                "TAG" + std::string(125, 'x'))};
  const std::string noise = noise_file(folder);
  if (!noise.empty()) files.push_back(noise);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const json named = record_of(run_binary({"--loudness", "--format", "json", file}));
    const json piped = record_of(run_binary_on_pipe(file, {"--loudness", "--format", "json"}));
    EXPECT_EQ(named["decoding"], piped["decoding"]);
    EXPECT_EQ(named["loudness"], piped["loudness"]);
    EXPECT_EQ(0, named["decoding"]["decode_errors"]) << named["decoding"];
  }
}

TEST(decode, the_records_carry_the_pass_only_when_asked) {
  const scratch_folder folder;
  const std::string silent = folder.write("silent.mp3", silent_frames(40));
  struct one_case {
    std::vector<std::string> options;
    bool decoding;
    bool loudness;
  };
  for (const one_case& c : {one_case{{}, false, false}, one_case{{"--decode"}, true, false},
                            one_case{{"--loudness"}, true, true}}) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--format", "json", silent});
    const json record = record_of(run_binary(args));
    ASSERT_EQ(c.decoding, record["decoding"].is_object()) << record["decoding"];
    ASSERT_EQ(c.loudness, record["loudness"].is_object()) << record["loudness"];
    if (c.decoding) {
      EXPECT_EQ(40 * 1152, record["decoding"]["samples"]);
      EXPECT_EQ(0, record["decoding"]["decode_errors"]);
    }
    if (c.loudness) {
      // Silence has no integrated loudness, nor a peak.
      EXPECT_TRUE(record["loudness"]["integrated_lufs"].is_null());
      EXPECT_TRUE(record["loudness"]["true_peak_dbtp"].is_null());
    }
  }
  const run_result text = run_binary({"--loudness", silent});
  ASSERT_EQ(0, text.exit_code) << text.err;
  EXPECT_TRUE(ends_with(text.err, "Loudness: silent\n")) << text.err;
  EXPECT_FALSE(contains(run_binary({"--decode", silent}).err, "Loudness"));
}

// The loudness columns after the others but the spectrum's, read as CSV:
// empty without --loudness.
TEST(decode, csv_gives_the_loudness_after_the_other_columns) {
  const scratch_folder folder;
  const std::string tone = tone_file(folder);
  if (tone.empty()) GTEST_SKIP() << "sox or lame is not installed";
  const auto last_three = [](const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream row(line.substr(0, line.find('\r')));
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (!line.empty() && line[line.find('\r') - 1] == ',') fields.push_back("");
    // The spectrum's four columns come last.
    return std::vector<std::string>(fields.end() - 7, fields.end() - 4);
  };
  const run_result measured = run_binary({"--loudness", "--format", "csv", tone});
  ASSERT_EQ(0, measured.exit_code) << measured.err;
  const std::vector<std::string> lines = lines_of(measured.out);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ((std::vector<std::string>{"loudness_lufs", "loudness_range_lu", "true_peak_dbtp"}), last_three(lines[0]));
  const std::vector<std::string> figures = last_three(lines[1]);
  EXPECT_NEAR(-12.25, std::stod(figures[0]), 0.15);
  EXPECT_NEAR(0, std::stod(figures[1]), 0.15);
  EXPECT_NEAR(-12.3, std::stod(figures[2]), 0.15);
  const std::string text = run_binary({"--loudness", tone}).err;
  EXPECT_TRUE(contains(text, "\nLoudness: -12.2 LUFS, range 0.0 LU, true peak -12.3 dBTP\n")) << text;

  const run_result plain = run_binary({"--format", "csv", tone});
  EXPECT_EQ((std::vector<std::string>{"", "", ""}), last_three(lines_of(plain.out)[1]));
}

// One frame alone, which the decoder cannot confirm by the next: nothing
// decodes, which fails no file.
TEST(decode, a_file_nothing_of_which_decodes_is_noted_and_not_failed) {
  const scratch_folder folder;
  const std::string single = folder.write("single.mp3", silent_frames(1));
  const run_result text = run_binary({"--loudness", single});
  EXPECT_EQ(0, text.exit_code) << text.err;
  EXPECT_TRUE(contains(text.err, "The audio could not be decoded: the decoder found no frame it could read\n"))
      << text.err;
  const json record = record_of(run_binary({"--loudness", "--format", "json", single}));
  EXPECT_EQ(0, record["decoding"]["samples"]);
  EXPECT_TRUE(record["loudness"].is_null());
  EXPECT_TRUE(record["error"].is_null());
}

// Several files decoded at once by a collection's workers: each record as
// a run of its file alone gives it.
TEST(decode, a_collection_decodes_its_files_at_once_as_one_by_one) {
  const scratch_folder folder;
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    mp3_builder b;
    b.frames(byte2(9), 20 + static_cast<std::size_t>(i) * 10).raw(std::string(static_cast<std::size_t>(i) * 50, 'j'));
    b.frames(byte2(11), 20);
    files.push_back(folder.write("file" + std::to_string(i) + ".mp3", b.str()));
  }
  std::vector<std::string> args{"--loudness", "--format", "json", "-j", "4"};
  args.insert(args.end(), files.begin(), files.end());
  const run_result together = run_binary(args);
  ASSERT_EQ(0, together.exit_code) << together.err;
  std::size_t seen = 0;
  for (const std::string& line : lines_of(together.out)) {
    const json record = json::parse(line);
    const json alone = record_of(run_binary({"--loudness", "--format", "json", record["file"].get<std::string>()}));
    EXPECT_EQ(alone["decoding"], record["decoding"]) << record["file"];
    ++seen;
  }
  EXPECT_EQ(files.size(), seen);
}

// The program linked into planted trees, as the chart module's tests do:
// a module its group may write is refused before anything of it runs; no
// module at all fails to load; both exit 69, and a run without --decode
// never looks.
TEST(decode, a_refused_or_absent_module_exits_69) {
  const scratch_folder scratch;
  const fs::path root = scratch.dir();
  const auto place_program = [](const fs::path& program) {
    fs::create_directories(program.parent_path());
    std::error_code linked;
    fs::create_hard_link(RATESCOPE_BINARY, program, linked);
    if (linked) fs::copy_file(RATESCOPE_BINARY, program);
  };
  const std::string input = scratch.write("input.mp3", silent_frames(40));
  const fs::path marker = root / "marker";

  const fs::path open_program = root / "open/ratescope";
  place_program(open_program);
  const fs::path open_module = root / "open/ratescope-decode.so";
  std::ofstream(open_module, std::ios::binary) << read_file(RATESCOPE_MARKER_MODULE);
  ASSERT_EQ(0, ::chmod(open_module.c_str(), 0664));
  const run_result refused =
      run_command({"env", "RATESCOPE_TEST_MARKER=" + marker.string(), open_program.string(), "--decode", input});
  EXPECT_EQ(69, refused.exit_code) << refused.err;
  EXPECT_TRUE(contains(refused.err, "refusing the decoding module " + open_module.string() +
                                        ": it is writable by its group\n"))
      << refused.err;
  EXPECT_FALSE(fs::exists(marker)) << "the refused module's constructor ran";

  const fs::path lone_program = root / "lone/bin/ratescope";
  place_program(lone_program);
  const run_result absent = run_command({lone_program.string(), "--loudness", input});
  EXPECT_EQ(69, absent.exit_code) << absent.err;
  EXPECT_TRUE(contains(absent.err, "Failed to load the decoding module: " +
                                       (lone_program.parent_path() / RATESCOPE_DECODE_MODULE_DIR).string() +
                                       "/ratescope-decode.so: cannot open shared object file"))
      << absent.err;
  EXPECT_EQ(0, run_command({lone_program.string(), input}).exit_code);
}

}  // namespace
}  // namespace ratescope::test
