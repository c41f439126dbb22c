// Many files in one run: the order and form of what each shows, failures
// among them, standard input, the data formats read back, and -j.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"
#include "support/untimed.h"
#include "util/sanitizers.h"

namespace ratescope::test {
namespace {

// Runs the built program as a child process on generated and sample MPEG files and checks what its
// caller sees: the exit code, both output streams and the pictures it writes. A test that needs
// input of its own builds the frames with mp3_builder, writes them into a scratch folder local to
// that test and passes the paths on. The tests share only the constants here, so they can run in
// any order. JSON is parsed back and compared by value. Where two ways of running must agree, such
// as serial and parallel, the output of one run is the expected value for the other.
const std::string program = RATESCOPE_BINARY;
const std::string data_dir = RATESCOPE_TEST_DATA;

TEST(collection, several_files_in_text_are_shown_in_order_and_told_apart) {
  const scratch_folder f;
  const std::string a = f.write("a.mp3", mp3_builder{}.frames(byte2(9), 3).str());
  const std::string b = f.write("b.mp3", mp3_builder{}.frames(byte2(11), 2).str());
  const run_result r = run_binary({a, b});
  EXPECT_EQ(0, r.exit_code) << r.err;
  // The banner once, then each report after its file's name, as head does.
  ASSERT_TRUE(starts_with(r.out, banner + "==> " + a + " <==\nThis file doesn't contain an ID3v2 header\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n\n==> " + b + " <==\nThis file doesn't contain an ID3v2 header\n")) << r.out;
  // The search starts at index 1 because the banner rightly stands at index 0, so only a second
  // copy can be found.
  EXPECT_EQ(std::string::npos, r.out.find(banner, 1)) << "the banner twice";
  // Each of one run's report equals that file's report alone.
  const std::string alone = run_binary({b}).out.substr(banner.size());
  // A run on one file prints no name line, so what follows its banner must equal what follows the
  // last "<==" here. Because b comes last, comparing the end covers its whole report.
  EXPECT_TRUE(ends_with(r.out, "<==\n" + alone)) << r.out;
  // Every line of standard error names its file.
  for (const std::string& line : lines_of(r.err))
    EXPECT_TRUE(starts_with(line, a + ": ") || starts_with(line, b + ": ")) << line;
  // At 44.1 kHz a 192 kbit/s frame takes 144 * 192000 / 44100 = 626 bytes, rounded down. The
  // second and last frame therefore starts at byte 626. The message gives that start, not the end
  // of the file at 1252.
  EXPECT_TRUE(contains(r.err, b + ": No more frames found after byte #626\n" + b + ": 2 frames read\n")) << r.err;
}

TEST(collection, a_failing_file_is_reported_and_the_run_goes_on) {
  const scratch_folder f;
  const std::string good = f.write("good.mp3", mp3_builder{}.frames(byte2(9), 2).str());
  // The letter 'a' is not 0xFF, the byte an MPEG frame header begins with, so no frame can be
  // found in this file.
  const std::string text = f.write("text.txt", std::string(3000, 'a'));
  const std::string missing = f.dir() + "/missing.mp3";
  const run_result r = run_binary({text, good, missing});
  EXPECT_EQ(65, r.exit_code) << "the code of the first file that failed";
  EXPECT_TRUE(contains(r.err, program + ": " + text + ": Unsupported file format.\n")) << r.err;
  // The name once, and the system's reason.
  EXPECT_TRUE(contains(r.err, program + ": " + missing + ": No such file or directory\n")) << r.err;
  EXPECT_TRUE(contains(r.out, "==> " + good + " <==\nThis file doesn't contain an ID3v2 header\n")) << r.out;
  // The same two failures in the other order give the other code. The exit code follows the order
  // of the names, not the kind of failure or the last one seen.
  EXPECT_EQ(66, run_binary({missing, text}).exit_code);
  EXPECT_EQ(0, run_binary({good, good}).exit_code);
}

TEST(collection, a_dash_reads_standard_input) {
  const scratch_folder f;
  const std::string file = data_dir + "/mpeg2_vbr_mono_tagged.mp3";
  const run_result from_file = run_binary({file});
  const run_result piped = run_binary_on_pipe(file);
  EXPECT_EQ(0, piped.exit_code) << piped.err;
  EXPECT_EQ(from_file.out, piped.out);
  // Equal streams also show that a run on one input doesn't print its name, since the path and
  // standard input could not match otherwise.
  EXPECT_EQ(from_file.err, piped.err);
  // Among other files, and in data formats, it is named "-".
  const run_result json = run_command(
      {"sh", "-c", "cat " + sh_quote(file) + " | " + sh_quote(program) + " --format json " + sh_quote(file) + " -"});
  const std::vector<std::string> objects = lines_of(json.out);
  ASSERT_EQ(2u, objects.size()) << json.out;
  EXPECT_EQ("-", nlohmann::json::parse(objects[1])["file"]);
  // The charts are compared instead of the whole objects, because the "file" fields must differ.
  EXPECT_EQ(nlohmann::json::parse(objects[0])["chart"], nlohmann::json::parse(objects[1])["chart"]);
}

TEST(collection, json_lines_hold_one_object_per_file_and_nothing_else) {
  const std::string vbr = data_dir + "/vbr_xing.mp3";
  const std::string tagged = data_dir + "/mpeg2_vbr_mono_tagged.mp3";
  const std::string missing = data_dir + "/missing.mp3";
  const run_result r = run_binary({"--format", "json", vbr, tagged, missing});
  // The first two files are read without error, so the code comes from the third alone.
  EXPECT_EQ(66, r.exit_code);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(3u, lines.size()) << r.out;
  const nlohmann::json first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(vbr, first["file"]);
  EXPECT_TRUE(first["id3v2"].is_null());
  // Whole objects are compared here and below, so a key added to the record or dropped from it
  // fails the test just as a changed value does.
  EXPECT_EQ((nlohmann::json{{"position", 0}, {"version", "1"}, {"layer", 3}, {"crc", false}, {"bitrate_kbps", 128},
                            {"sampling_rate_hz", 44100}, {"channel_mode", "Joint Stereo"}}),
            first["first_frame"]);
  EXPECT_EQ((nlohmann::json{{"kind", "Xing"}, {"is_vbr", true}, {"frames", 93}, {"bytes", 28150}, {"toc", true},
                            {"scale", true}}),
            first["vbr_header"]);
  // lame's tag: 93 frames of 1152 samples, less its delay and padding.
  EXPECT_EQ((nlohmann::json{{"name", "LAME3.100"}, {"vbr_method", "VBR"}, {"lowpass_hz", 18500}, {"delay", 576},
                            {"padding", 720}, {"gapless_samples", 93 * 1152 - 576 - 720}, {"tag_crc_ok", true},
                            {"settings", first["encoder"]["settings"]}}),
            first["encoder"]);
  // The comparison above copies the settings out of the record itself and so proves nothing about
  // them. The preset is checked here on its own.
  EXPECT_EQ("-V 2", first["encoder"]["settings"]["preset"]);
  EXPECT_EQ(93 * 1152 - 576 - 720, first["gapless_samples"]);
  // The 93 frames that the Xing header counts, plus the frame that carries the header.
  EXPECT_EQ(94, first["frames"]);
  // The chart has an entry for each value of the 4-bit bitrate index in a frame header. Index 0 is
  // free format, shown as 0, index 5 is 64 kbit/s in MPEG-1 Layer III, and index 15, which the
  // standard forbids, is shown as -1. The size is asserted first because the lines below index up
  // to 15.
  ASSERT_EQ(16u, first["chart"].size());
  EXPECT_EQ((nlohmann::json{{"kbps", 0}, {"frames", 0}}), first["chart"][0]);
  EXPECT_EQ((nlohmann::json{{"kbps", 64}, {"frames", 25}}), first["chart"][5]);
  EXPECT_EQ((nlohmann::json{{"kbps", -1}, {"frames", 0}}), first["chart"][15]);
  EXPECT_DOUBLE_EQ(91.52, first["average_kbps"].get<double>());
  EXPECT_EQ(27664, first["size_estimate_bytes"]);
  // The frame with the header is left out: 93 * 1152 / 44100 is about 2.43 seconds. The encoder's
  // delay and padding stay in, unlike in gapless_samples, whose 105840 samples would last 2.4
  // seconds.
  EXPECT_DOUBLE_EQ(93 * 1152 / 44100.0, first["duration_seconds"].get<double>());
  EXPECT_EQ(0, first["findings"]["count"]);
  EXPECT_TRUE(first["error"].is_null());

  const nlohmann::json second = nlohmann::json::parse(lines[1]);
  EXPECT_EQ((nlohmann::json{{"version", "2.3.0"}, {"flags", 0}, {"size", 122}}), second["id3v2"]);
  EXPECT_EQ("2", second["first_frame"]["version"]);
  EXPECT_EQ("Mono", second["first_frame"]["channel_mode"]);
  // MPEG-2 has a bitrate table of its own: index 1 is 8 kbit/s in Layer III, where MPEG-1 has 32.
  EXPECT_EQ(8, second["chart"][1]["kbps"]);
  // A Layer III frame of MPEG-2 holds 576 samples, half of what MPEG-1 has, so 44 frames at 24 kHz
  // last 1.056 seconds.
  EXPECT_DOUBLE_EQ(44 * 576 / 24000.0, second["duration_seconds"].get<double>());

  const nlohmann::json failed = nlohmann::json::parse(lines[2]);
  EXPECT_EQ((nlohmann::json{{"message", "No such file or directory"}, {"exit_code", 66}, {"detail", nullptr}}),
            failed["error"]);
  // A file that can't be read still gets its own line, with null where the figures would be, so
  // the lines stay matched to the inputs by position.
  EXPECT_TRUE(failed["chart"].is_null());
  EXPECT_EQ(program + ": " + missing + ": No such file or directory\n", r.err)
      << "no warnings, no closing lines, no spinner";
}

TEST(collection, csv_has_a_header_and_a_row_per_file) {
  if (!on_path("python3")) GTEST_SKIP() << "python3, whose csv module reads the output, is not installed";
  const scratch_folder f;
  // The comma and the quotes in the name force the writer to quote the field and to escape the
  // quotes inside it.
  const std::string odd = f.write("a, \"quoted\" name.mp3", mp3_builder{}.frames(byte2(9), 2).str());
  const std::string layer2 = data_dir + "/layer2_24000.mp2";
  const std::string text = f.write("text.txt", std::string(3000, 'a'));
  // Python's csv module reads the rows back; each row's fields, one per line.
  const std::string reader =
      "import csv, sys\n"
      "rows = list(csv.reader(sys.stdin, strict=True))\n"
      "print(len(rows))\n"
      "for row in rows: print(len(row), '|'.join(row))\n";
  // A shell pipeline ends with the status of its last command, here python3. The 0 below therefore
  // says that the strict reader accepted the CSV, and says nothing of text.txt, which does fail.
  const run_result r = run_command({"sh", "-c", sh_quote(program) + " --format csv " + sh_quote(odd) + " " +
                                                    sh_quote(layer2) + " " + sh_quote(text) + " | python3 -c " +
                                                    sh_quote(reader)});
  EXPECT_EQ(0, r.exit_code) << r.err;
  // The durations are 2 * 1152 / 44100 and 7 * 1152 / 24000 = 0.336 seconds. The row of the failed
  // file keeps all 33 fields, with only the name, the error and the verdict filled in, so the
  // columns stay aligned.
  EXPECT_EQ("4\n"
            "33 file|version|layer|sampling_rate_hz|frames|average_kbps|lowest_kbps|highest_kbps|vbr_header|"
            "duration_seconds|findings|error|channel_mode|vbr_header_kind|encoder|audio_checksum|audio_expected_crc|"
            "audio_found_crc|frame_crc_checked|frame_crc_failed|side_info_checked|side_info_failed|verdict|damage|"
            "notes|encoder_settings|loudness_lufs|loudness_range_lu|true_peak_dbtp|content|cutoff_hz|"
            "encoding_keeps_hz|typical_source_kbps\n"
            "33 " + odd + "|1|3|44100|2|128|128|128|no|0.052244897959183675|0||Joint Stereo||||||0|0|2|0|clean|0|0||||||||\n"
            "33 " + layer2 + "|2|2|24000|7|64|64|64|no|0.336|0||Stereo||||||0|0|0|0|clean|0|0||||||||\n"
            "33 " + text + "|||||||||||Unsupported file format.|||||||||||failed||||||||||\n",
            r.out);
}

TEST(collection, names_that_are_no_utf8_follow_one_rule) {
  const scratch_folder f;
  // The comma ends the escape \xFE; a hex digit in its place would be read as part of it. It also
  // makes the CSV writer quote the name, as the row check below expects.
  const std::string bad = f.write("bad\xFF\xFE, name.mp3", mp3_builder{}.frames(byte2(9), 2).str());
  std::string shown = bad;
  shown.replace(shown.find("\xFF\xFE"), 2, "\xEF\xBF\xBD\xEF\xBF\xBD");  // U+FFFD for each byte
  // JSON and CSV write U+FFFD for each byte that is no UTF-8 ...
  const nlohmann::json record = nlohmann::json::parse(run_binary({"--format", "json", bad}).out);
  EXPECT_EQ(shown, record["file"]);
  const std::vector<std::string> rows = lines_of(run_binary({"--format", "csv", bad}).out);
  ASSERT_EQ(2u, rows.size());
  EXPECT_TRUE(starts_with(rows[1], "\"" + shown + "\",1,3,")) << rows[1];
  // ... and text keeps the bytes as given.
  EXPECT_TRUE(contains(run_binary({bad, bad}).out, "==> " + bad + " <==\n"));
}

TEST(collection, files_from_a_list_give_the_records_of_those_names) {
  const scratch_folder f;
  std::vector<std::string> names;
  // The vector's size is read before the new name is appended, so the files get 2, 3 and 4 frames
  // and their records differ. The names are not in sorted order, so a program that sorted its list
  // would fail the comparison.
  for (const char* name : {"c.mp3", "a name with spaces.mp3", "b.mp3"})
    names.push_back(f.write(name, mp3_builder{}.frames(byte2(9), 2 + names.size()).str()));
  std::vector<std::string> args{"--format", "json", "-j", "2"};
  args.insert(args.end(), names.begin(), names.end());
  const std::string expected = run_binary(args).out;

  // The empty line between the names must be skipped. Taken as a name, it would add a fourth
  // record.
  f.write("list", names[0] + "\n" + names[1] + "\n\n" + names[2] + "\n");
  EXPECT_EQ(expected, run_binary({"--format", "json", "-j", "2", "--files-from", f.path("list")}).out);
  // The zero bytes are appended as single characters, because a zero inside a string literal would
  // end the text there.
  f.write("list0", names[0] + '\0' + names[1] + '\0' + names[2] + '\0');
  const run_result piped = run_command(
      {"sh", "-c", "exec " + sh_quote(program) + " --format json -j 2 --files-from - -0 < " + sh_quote(f.path("list0"))});
  EXPECT_EQ(0, piped.exit_code) << piped.err;
  EXPECT_EQ(expected, piped.out);

  // The list takes standard input: naming it again is reading it twice.
  const run_result twice =
      run_command({"sh", "-c", "exec " + sh_quote(program) + " --files-from - - < " + sh_quote(f.path("list"))});
  EXPECT_EQ(64, twice.exit_code);
  const run_result missing = run_binary({"--files-from", f.path("no list")});
  // A list that can't be opened gives the same code and form of message as an input file that is
  // missing.
  EXPECT_EQ(66, missing.exit_code);
  EXPECT_EQ(program + ": " + f.path("no list") + ": No such file or directory\n", missing.err);
}

TEST(collection, progress_is_drawn_on_a_terminal_only_and_ends_in_the_counts) {
  const scratch_folder f;
  const std::vector<std::string> names{
      f.write("a.mp3", mp3_builder{}.frames(byte2(9), 5).str()),
      f.write("b.mp3", mp3_builder{}.frames(byte2(9), 5).str()),
      f.write("noted.mp3", mp3_builder{}.frames(byte2(9), 40).raw(std::string(50, 'x')).str()),
      f.write("damaged.mp3", mp3_builder{}.frames(byte2(9), 20).zeros(300).frames(byte2(9), 20).str()),
      f.write("empty.mp3", ""),
  };
  // a.mp3 and b.mp3 are clean. The 50 stray bytes after the last frame of noted.mp3 earn only a
  // note, while 300 zero bytes between the frames of damaged.mp3 count as damage. The empty file
  // fails, which gives 2 + 1 + 1 + 1 = 5.
  const std::string counts = "5 files: 2 clean, 1 with notes, 1 damaged, 1 failed";
  for (const char* format : {"json", "text", "brief"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args{"--format", format};
    args.insert(args.end(), names.begin(), names.end());
    // No terminal: no progress, and no counts on standard error.
    const run_result plain = run_binary(args);
    // The code comes from empty.mp3; notes and damage don't make a run fail.
    EXPECT_EQ(65, plain.exit_code);
    EXPECT_FALSE(contains(plain.err, "files")) << plain.err;
    // Standard error on a pseudo-terminal: the line is drawn, and drawn a
    // last time when the run ends, with its total and the files of each
    // verdict.
    run_settings terminal;
    terminal.stderr_on_terminal = true;
    const run_result on_terminal = run_binary(args, terminal);
    EXPECT_EQ(65, on_terminal.exit_code);
    // Each redraw returns to the start of the line and erases it with a sequence of four bytes.
    // The last one is searched for, and the 4 added below steps over it to the text of the final
    // draw.
    const std::size_t last = on_terminal.raw_err.rfind("\r\x1b[K");
    ASSERT_NE(std::string::npos, last) << on_terminal.raw_err;
    const std::string last_line = on_terminal.raw_err.substr(last + 4);
    // The match must cover the whole rest of the stream, so nothing but the line end may follow
    // the counts. The rate and the time vary from run to run and are checked for their form only.
    EXPECT_TRUE(std::regex_match(last_line, std::regex("5/5 files, [0-9]+ files/s, in [0-9]+:[0-9][0-9]; " + counts + "\n")))
        << last_line;
    EXPECT_EQ(plain.out, on_terminal.out) << "the records are the same, and alone";
  }
}

TEST(collection, the_readmes_parallel_recipe_merges_into_one_runs_lines) {
  if (!on_path("parallel")) GTEST_SKIP() << "GNU parallel is not installed";
  const scratch_folder f;
  std::string names;
  std::vector<std::string> args{"--format", "json", "-j", "0"};
  // Seven names in batches of two make four processes, the last with a single name. The files have
  // 3 to 9 frames, so a line out of place would show. JSON lines can be joined across processes,
  // whereas each CSV run would bring its own header.
  for (int i = 0; i < 7; ++i) {
    const std::string name = f.write("f" + std::to_string(i) + ".mp3", mp3_builder{}.frames(byte2(9 + i % 3), 3 + i).str());
    names += name + "\n";
    args.push_back(name);
  }
  f.write("names", names);
  // As the README has it, with slots on this machine alone: batches of two
  // names, four at once, their lines kept in the order of the names (-k).
  const run_result merged =
      run_command({"sh", "-c", "parallel --will-cite -k -S 4/: -X -N 2 " + sh_quote(program) + " --format json -j 0 < " +
                                   sh_quote(f.path("names"))});
  EXPECT_EQ(0, merged.exit_code) << merged.err;
  EXPECT_EQ(run_binary(args).out, merged.out);
}

TEST(collection, recursive_walks_folders_in_byte_order_without_loops) {
  const scratch_folder f;
  const std::string audio = mp3_builder{}.frames(byte2(9), 3).str();
  ASSERT_EQ(0, ::mkdir(f.path("music").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(f.path("music/b").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(f.path("music/a").c_str(), 0755));
  // The endings differ in case, and all five files must be taken.
  for (const char* name : {"music/a/one.mp3", "music/a/Two.MP3", "music/b/three.mp2", "music/B.mpa", "music/b/x.Mp1"})
    f.write(name, audio);
  f.write("music/a/notes.txt", "not audio");
  ASSERT_EQ(0, ::symlink("../b/three.mp2", f.path("music/a/link.mp3").c_str()));  // a file: taken
  // This link leads from music/a back to music. Following it would list the same files again under
  // music/a/up, and again below that.
  ASSERT_EQ(0, ::symlink("..", f.path("music/a/up").c_str()));                     // a folder: not entered
  ASSERT_EQ(0, ::symlink("nowhere.mp3", f.path("music/a/broken.mp3").c_str()));   // nothing: left out
  const run_result r = run_binary({"-r", "--format", "csv", f.path("music")});
  // The broken link must be passed over silently; counted as a file that can't be read, it would
  // change this code.
  EXPECT_EQ(0, r.exit_code) << r.err;
  std::vector<std::string> listed = lines_of(r.out);
  ASSERT_FALSE(listed.empty());
  listed.erase(listed.begin());  // the header
  // Cutting at the first comma gives the name only while the paths need no quoting, so names used
  // here must hold no comma or quote.
  for (std::string& row : listed) row = row.substr(0, row.find(','));
  // As `find music | LC_ALL=C sort` lists them: "B" before "a".
  const std::string m = f.path("music");
  // Capital letters come before small ones in byte order, so B.mpa (0x42) precedes the folder a
  // (0x61), and in that folder Two.MP3 precedes link.mp3. Folders and files are sorted together by
  // name.
  EXPECT_EQ((std::vector<std::string>{m + "/B.mpa", m + "/a/Two.MP3", m + "/a/link.mp3", m + "/a/one.mp3",
                                      m + "/b/three.mp2", m + "/b/x.Mp1"}),
            listed);

  // Without -r a folder is no file; with it, a folder without audio gives
  // no file to read.
  const run_result plain = run_binary({f.path("music")});
  EXPECT_EQ(66, plain.exit_code);
  EXPECT_TRUE(ends_with(plain.err, "\nIs a directory (use -r to walk it)\n")) << plain.err;
  ASSERT_EQ(0, ::mkdir(f.path("empty").c_str(), 0755));
  const run_result empty = run_binary({"-r", f.path("empty")});
  EXPECT_EQ(66, empty.exit_code);
  EXPECT_EQ(program + ": No MPEG audio files found\n", empty.err);
}

TEST(collection, jobs_give_the_same_bytes_as_one_after_another) {
  const scratch_folder f;
  std::vector<std::string> names;
  for (const char* file : {"vbr_xing.mp3", "mpeg25_vbr.mp3", "noise.wav", "layer2_48000.mp2", "id3v2_tagged.mp3"})
    names.push_back(data_dir + "/" + file);
  // Five frames take 5 * 417 = 2085 bytes. Cut to 2000, the last one, which starts at 1668, lacks
  // 85 bytes. Together with the missing file this puts warnings and errors among the output whose
  // order is compared.
  names.push_back(f.write("cut.mp3", mp3_builder{}.frames(byte2(9), 5).str().substr(0, 2000)));
  names.push_back(f.dir() + "/missing.mp3");
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, {"--format", "json"}, {"--format", "csv"}, {"--format", "html"}}) {
    SCOPED_TRACE(mode.empty() ? "text" : mode[1]);
    const auto with_jobs = [&](const char* jobs) {
      std::vector<std::string> args = mode;
      args.insert(args.end(), {"-j", jobs});
      args.insert(args.end(), names.begin(), names.end());
      return args;
    };
    const run_result serial = run_binary(with_jobs("1"));
    // Far more jobs than the most there can be, or than files, are fewer.
    for (const char* jobs : {"4", "4", "2", "0", "100000"}) {
      SCOPED_TRACE(std::string("-j ") + jobs);
      const run_result parallel = run_binary(with_jobs(jobs));
      // Both streams are compared byte for byte, so output that a worker let through out of turn
      // would show. The value "4" is run twice to give the timing of the workers another chance to
      // differ.
      ASSERT_EQ(serial.exit_code, parallel.exit_code);
      ASSERT_EQ(serial.out, parallel.out);
      ASSERT_EQ(serial.raw_err, parallel.raw_err);
    }
  }
  // One file reads as it always has, whatever -j says.
  EXPECT_EQ(run_binary({names[0]}).out, run_binary({"-j", "4", names[0]}).out);
}

TEST(collection, each_picture_goes_beside_its_input) {
  const scratch_folder f;
  const std::string a = f.write("a.mp3", mp3_builder{}.frames(byte2(9), 30).str());
  const std::string b = f.write("b.mp3", mp3_builder{}.frames(byte2(5), 30).str());
  const run_result r = run_binary({"-g", "-j", "2", a, b});
  EXPECT_EQ(0, r.exit_code) << r.err;
  struct stat st {};
  // The ending is added to the whole name, giving a.mp3.png, so inputs that differ only in their
  // extension don't share a picture.
  EXPECT_EQ(0, ::stat((a + ".png").c_str(), &st));
  EXPECT_EQ(0, ::stat((b + ".png").c_str(), &st));
  EXPECT_TRUE(contains(r.err, a + ": Using the GD output module\n")) << r.err;
}

TEST(findings, gaps_a_cut_last_frame_and_vbr_counts_are_reported) {
  // A VBR header that counts 5 frames and 3000 bytes, then 3 frames, 100
  // stray bytes, one more frame, and a last frame cut 17 bytes short.
  std::string bytes = mp3_builder{}.xing_frame(byte2(9), 5, 3000).frames(byte2(9), 3).zeros(100).frames(byte2(9), 2).str();
  // Each frame takes 417 bytes. The header frame and three more end at 1668, and the stray bytes
  // end at 1768. The last two frames start at 1768 and 2185, and the file would end at 2602.
  // Cutting 17 bytes leaves 2585.
  bytes.resize(bytes.size() - 17);
  const scratch_folder f;
  const std::string file = f.write("damaged.mp3", bytes);
  const run_result r = run_binary({file});
  // Findings are reported but don't make the run fail.
  EXPECT_EQ(0, r.exit_code);
  EXPECT_TRUE(contains(r.err, "\n6 frames read\nWARNING: Junk between frames: 100 bytes skipped in 1 place "
                              "(the first at byte #1668)\nWARNING: The last frame (at byte #2185) is cut short by "
                              "17 bytes\nWARNING: The VBR header counts 3000 bytes, but the frames take 2585\n"))
      << r.err;
  const nlohmann::json summary = nlohmann::json::parse(run_binary({"--format", "json", file}).out);
  EXPECT_EQ(3, summary["findings"]["count"]);
  EXPECT_EQ((nlohmann::json{
                {"count", 1}, {"bytes", 100}, {"places", {{{"position", 1668}, {"bytes", 100}}}}, {"severity", "damage"}}),
            untimed(summary["findings"]["gaps"]));
  EXPECT_EQ(17, summary["findings"]["last_frame_missing_bytes"]);
  EXPECT_TRUE(summary["findings"]["vbr_frames"].is_null()) << "5 frames follow the header, as it says";
  // The bytes found are the whole span of the stream, stray bytes included: 6 * 417 + 100 - 17 =
  // 2585.
  EXPECT_EQ((nlohmann::json{{"header", 3000}, {"found", 2585}, {"severity", "note"}}), summary["findings"]["vbr_bytes"]);
}

TEST(collection, running_out_of_memory_fails_files_not_the_run) {
#ifdef TALLOW_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#endif
  const scratch_folder s;
  // Files from 50 frames to 16,000, pictures and all: which of them fail
  // under a limit depends on what the workers hold at that moment.
  std::vector<std::string> args{"--format", "json", "-g", "-j", "4"};
  std::vector<std::string> files;
  for (unsigned i = 0; i < 40; ++i) {
    // Every fifth file is scaled up by 40, so small and large files alternate among the workers: i
    // = 1 gives 50 + 37 = 87 frames, and i = 10 gives 50 + 370 * 40 = 14,850.
    const unsigned frames = 50 + (i * 37 % 400) * (i % 5 == 0 ? 40 : 1);
    files.push_back(s.write("f" + std::to_string(100 + i) + ".mp3", mp3_builder{}.frames(byte2(9), frames).str()));
  }
  args.insert(args.end(), files.begin(), files.end());
  for (const char* limit : {"30000000", "60000000", "120000000"}) {
    SCOPED_TRACE(std::string("address space of ") + limit + " bytes");
    // prlimit caps the address space of the program it starts, so large allocations are refused
    // there without using up the machine's memory.
    std::vector<std::string> argv{"prlimit", std::string("--as=") + limit, program};
    argv.insert(argv.end(), args.begin(), args.end());
    const run_result r = run_command(argv);
    // An allocation failure that nothing catches would abort the process and show up as a signal.
    EXPECT_EQ(0, r.signal) << r.err;
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 69 || r.exit_code == 70) << r.exit_code << "\n" << r.err;
    // One record a file, in order: its figures, or its error.
    const std::vector<std::string> records = lines_of(r.out);
    ASSERT_EQ(files.size(), records.size()) << r.err;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const nlohmann::json record = nlohmann::json::parse(records[i]);
      EXPECT_EQ(files[i], record["file"]);
      // Exactly one of the two must be null: a record has either its figures or its error, never
      // both and never neither.
      EXPECT_NE(record["error"].is_null(), record["frames"].is_null()) << records[i];
    }
  }
}

TEST(collection, encoder_tags_of_real_files_give_their_gapless_length) {
  // lame's and ffmpeg's tags, cross-checked with ffprobe's start time: it
  // counts the decoder's 529 samples after the encoder's delay of 576.
  const struct {
    const char* file;
    const char* encoder;
    unsigned delay, padding;
    // Adding delay and padding back gives whole frames. For mpeg2_cbr.mp3, 22050 + 576 + 990 =
    // 23616 samples, which is 41 frames of 576.
    std::uint64_t gapless;  // the length the file was made with
    const char* method;     // nullptr: the tag names none
    bool crc_ok;
  } cases[] = {
      {"cbr_info.mp3", "LAME3.100", 576, 1080, 2 * 44100, "CBR", true},
      {"mpeg2_cbr.mp3", "LAME3.100", 576, 990, 22050, "CBR", true},
      {"abr_both.mp3", "LAME3.100", 576, 832, 32000, "ABR", true},
      {"vbr_xing.mp3", "LAME3.100", 576, 720, 105840, "VBR", true},
      {"ffmpeg_cbr32.mp3", "Lavc59.37", 576, 1566, 22050, nullptr, true},
      // ffmpeg's tag CRC on a single-channel file is a field, not a finding.
      {"ffmpeg_vbr_mono_id3v1.mp3", "Lavc59.37", 576, 1566, 22050, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const run_result r = run_binary({"--format", "json", data_dir + "/" + c.file});
    const nlohmann::json summary = nlohmann::json::parse(r.out);
    EXPECT_EQ(c.encoder, summary["encoder"]["name"]);
    EXPECT_EQ(c.delay, summary["encoder"]["delay"]);
    EXPECT_EQ(c.padding, summary["encoder"]["padding"]);
    EXPECT_EQ(c.gapless, summary["gapless_samples"]);
    // A null pointer can't be compared as a string, so the files whose tag names no method take a
    // branch of their own.
    if (c.method == nullptr)
      EXPECT_TRUE(summary["encoder"]["vbr_method"].is_null());
    else
      EXPECT_EQ(c.method, summary["encoder"]["vbr_method"]);
    EXPECT_EQ(c.crc_ok, summary["encoder"]["tag_crc_ok"]);
    EXPECT_EQ(0, summary["findings"]["count"]) << summary["findings"];
  }
}

}  // namespace
}  // namespace ratescope::test
