// What a scan reports as damage, through the built binary: each kind of
// damage alone, with its warning after the closing lines and its JSON key,
// and healthy files with none.
#include <string>

using namespace std::string_literals;

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"
#include "support/untimed.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;

// Told after the closing lines, for a file whose frames use one bitrate.
const std::string cbr_warning =
    "This appears to be a CBR file!\n\tIf the plot shows more than one bitrate either the file or\n\tthis "
    "program will be wrong.\n";

TEST(findings, each_kind_of_damage_gets_its_warning_and_key) {
  // A header of the bad bitrate index where a frame should begin.
  const std::string bad_header("\xFF\xFB\xF0\x44", 4);
  const struct {
    const char* what;
    std::string bytes;
    long long frames_read;
    std::string warnings;  // after the closing lines
    const char* key;       // of findings, non-null; nullptr for none
  } cases[] = {
      {"a clean file", mp3_builder{}.frames(byte2(9), 20).str(), 20, "", nullptr},
      {"an ID3v2.4 tag with its footer", mp3_builder{}.id3v2(50, 4, 0x10).zeros(10).frames(byte2(9), 20).str(), 20, "",
       nullptr},
      {"junk after the ID3v2 tag", mp3_builder{}.id3v2(100).zeros(33).frames(byte2(9), 20).str(), 20,
       "WARNING: Junk after the ID3v2 tag: 33 bytes before the first frame (at byte #143)\n",
       "junk_before_first_frame"},
      {"a bad header among the frames", mp3_builder{}.frames(byte2(9), 10).raw(bad_header).frames(byte2(9), 10).str(), 21,
       "WARNING: Headers with a bad bitrate or sampling rate: 1 (the first at byte #4170)\n", "bad_headers"},
      {"junk after the last frame", mp3_builder{}.frames(byte2(9), 20).raw(std::string(50, 'x')).str(), 20,
       "WARNING: Junk after the last frame: 50 bytes (from byte #8340)\n", "junk_after_last_frame"},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.write("in.mp3", c.bytes);
    const run_result r = run_binary({file});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(ends_with(r.err, "\n" + std::to_string(c.frames_read) + " frames read\n" + cbr_warning + c.warnings)) << r.err;
    const nlohmann::json findings = nlohmann::json::parse(run_binary({"--format", "json", file}).out)["findings"];
    EXPECT_EQ(c.key == nullptr ? 0 : 1, findings["count"]) << findings;
    for (const char* key : {"junk_before_first_frame", "bad_headers", "junk_after_last_frame"})
      EXPECT_EQ(c.key != nullptr && std::string(key) == c.key, !findings[key].is_null()) << key;
  }
}

// Every encoder-made file in tests/data is healthy: lame and ffmpeg, CBR,
// ABR and VBR, each MPEG version, with and without ID3v2 and ID3v1 tags.
TEST(findings, encoder_made_files_have_none_by_name_or_through_a_pipe) {
  const char* files[] = {
      "abr_both.mp3", "cbr32.mp3", "cbr_info.mp3", "cbr_notag_false_sync.mp3", "ffmpeg_cbr32.mp3",
      "ffmpeg_vbr_mono_id3v1.mp3", "id3v2_tagged.mp3", "mono_vbr.mp3", "mpeg2_cbr.mp3", "mpeg2_vbr_mono_tagged.mp3",
      "mpeg25_cbr_mono.mp3", "mpeg25_vbr.mp3", "vbr_xing.mp3", "layer2_24000.mp2", "layer2_32000.mp2",
      "layer2_44100.mp2", "layer2_48000.mp2",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const std::string file = std::string(RATESCOPE_TEST_DATA) + "/" + name;
    const run_result text = run_binary({file});
    EXPECT_EQ(0, text.exit_code) << text.err;
    EXPECT_FALSE(contains(text.err, "WARNING")) << text.err;
    const run_result piped = run_binary_on_pipe(file, {"--format", "json"});
    ASSERT_EQ(0, piped.exit_code) << piped.err;
    nlohmann::json named = nlohmann::json::parse(run_binary({"--format", "json", file}).out);
    nlohmann::json through_pipe = nlohmann::json::parse(piped.out);
    EXPECT_EQ(0, named["findings"]["count"]) << named["findings"];
    // Read through a pipe, the file is named "-"; all else is the same.
    named.erase("file");
    through_pipe.erase("file");
    EXPECT_EQ(named, through_pipe);
  }
}

TEST(findings, strict_fails_a_damaged_file_with_65_and_keeps_its_figures) {
  const scratch_folder s;
  const std::string clean = s.write("clean.mp3", mp3_builder{}.frames(byte2(9), 20).str());
  const std::string damaged =
      s.write("damaged.mp3", mp3_builder{}.frames(byte2(9), 20).raw(std::string(50, 'x')).str());
  EXPECT_EQ(0, run_binary({"--strict", clean}).exit_code);
  EXPECT_EQ(0, run_binary({damaged}).exit_code) << "damage alone is no failure";
  const run_result text = run_binary({"--strict", damaged});
  EXPECT_EQ(65, text.exit_code);
  EXPECT_TRUE(contains(text.out, "\twith a total of 20 frames\n")) << "the chart is shown";
  EXPECT_TRUE(ends_with(text.err, "WARNING: Junk after the last frame: 50 bytes (from byte #8340)\n" + program +
                                      ": The file is damaged: 1 finding\n"))
      << text.err;
  // In a collection the first failed file's code wins: 66 here, then 65.
  const run_result many = run_binary({"--strict", "--format", "json", clean, s.path("missing.mp3"), damaged});
  EXPECT_EQ(66, many.exit_code);
  const std::string last = many.out.substr(many.out.rfind('\n', many.out.size() - 2) + 1);
  const nlohmann::json record = nlohmann::json::parse(last);
  EXPECT_EQ(20, record["frames"]);
  EXPECT_EQ((nlohmann::json{{"message", "The file is damaged: 1 finding"}, {"exit_code", 65}, {"detail", nullptr}}),
            record["error"]);
}

// Each finding weighs as damage or a note; a file's verdict follows from
// its weightiest finding, and --strict=LIST fails it on the severities
// named. Bare --strict is both, and still leaves the word after it a file.
TEST(findings, verdicts_follow_the_severities_and_strict_fails_on_those_named) {
  const scratch_folder s;
  const std::string clean = s.write("clean.mp3", mp3_builder{}.frames(byte2(9), 20).str());
  const std::string noted = s.write("noted.mp3", mp3_builder{}.frames(byte2(9), 20).raw(std::string(50, 'x')).str());
  const std::string damaged =
      s.write("damaged.mp3", mp3_builder{}.frames(byte2(9), 10).zeros(300).frames(byte2(9), 10).raw("xyz").str());
  const std::string failed = s.write("failed.mp3", "not audio at all\n");
  const struct {
    std::string file;
    const char* verdict;
    const char* damage;  // as CSV counts them
    const char* notes;
    int strict, strict_damage, strict_notes;  // exit codes under each
  } cases[] = {
      {clean, "clean", "0", "0", 0, 0, 0},
      {noted, "notes", "0", "1", 65, 0, 65},
      {damaged, "damaged", "1", "1", 65, 65, 65},
      {failed, "failed", "", "", 65, 65, 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const nlohmann::json record = nlohmann::json::parse(run_binary({"--format", "json", c.file}).out);
    EXPECT_EQ(c.verdict, record["verdict"]);
    const run_result csv = run_binary({"--format", "csv", c.file});
    const std::string row = csv.out.substr(csv.out.find('\n') + 1);
    EXPECT_TRUE(ends_with(row, std::string(",") + c.verdict + "," + c.damage + "," + c.notes + ",,,,,,,,\r\n")) << row;
    EXPECT_EQ(c.strict, run_binary({"--strict", c.file}).exit_code) << "bare --strict, the file after it";
    EXPECT_EQ(c.strict, run_binary({"--strict=damage,notes", c.file}).exit_code);
    EXPECT_EQ(c.strict_damage, run_binary({"--strict=damage", c.file}).exit_code);
    EXPECT_EQ(c.strict_notes, run_binary({"--strict=notes", c.file}).exit_code);
  }
  // The severities in JSON, on each finding's object.
  const nlohmann::json record = nlohmann::json::parse(run_binary({"--format", "json", damaged}).out);
  EXPECT_EQ("damage", record["findings"]["gaps"]["severity"]);
  EXPECT_EQ("note", record["findings"]["junk_after_last_frame"]["severity"]);
  // Failed for its damage, a file keeps its verdict; N counts what fails it.
  const nlohmann::json strict = nlohmann::json::parse(run_binary({"--strict=damage", "--format", "json", damaged}).out);
  EXPECT_EQ("damaged", strict["verdict"]);
  EXPECT_EQ("The file is damaged: 1 finding", strict["error"]["message"]);
  const run_result bad = run_binary({"--strict=everything", clean});
  EXPECT_EQ(64, bad.exit_code);
  EXPECT_TRUE(contains(bad.err, "ERROR: --strict takes a comma list of damage, notes and transcode, not 'everything'")) << bad.err;
}

// Each finding's playing time is that of the frames before it, added up
// frame by frame (a VBR stream's bytes say nothing of it), across a change
// of sampling rate; the C interface and the JSON give the same.
TEST(findings, each_place_carries_the_playing_time_of_the_frames_before_it) {
  const scratch_folder s;
  const std::string file = s.write(
      "timed.mp3", mp3_builder{}
                       .frames(byte2(9), 10)
                       .frames(byte2(14), 10)
                       .zeros(50)
                       .frames(byte2(9), 5)
                       .frames(byte2(9, 1), 10)
                       .raw("xyz")
                       .str());
  const nlohmann::json findings = nlohmann::json::parse(run_binary({"--format", "json", file}).out)["findings"];
  const double at_44100 = 1152 / 44100.0;
  const double at_48000 = 1152 / 48000.0;
  EXPECT_NEAR(20 * at_44100, findings["gaps"]["places"][0]["time_seconds"].get<double>(), 1e-9) << findings;
  EXPECT_NEAR(25 * at_44100, findings["stream_changes"][0]["time_seconds"].get<double>(), 1e-9) << findings;
  EXPECT_NEAR(25 * at_44100 + 10 * at_48000, findings["junk_after_last_frame"]["time_seconds"].get<double>(), 1e-9)
      << findings;
}

TEST(findings, junk_before_the_first_frame_is_told_apart_in_json) {
  const scratch_folder s;
  const std::string untagged = s.write("a.mp3", mp3_builder{}.zeros(7).frames(byte2(9), 5).str());
  const std::string tagged = s.write("b.mp3", mp3_builder{}.id3v2(20).zeros(7).frames(byte2(9), 5).str());
  const run_result r = run_binary({"--format", "json", untagged, tagged});
  const std::string::size_type line_end = r.out.find('\n');
  EXPECT_EQ((nlohmann::json{{"after_id3v2", false}, {"position", 0}, {"bytes", 7}, {"severity", "note"}}),
            untimed(nlohmann::json::parse(r.out.substr(0, line_end))["findings"]["junk_before_first_frame"]));
  EXPECT_EQ((nlohmann::json{{"after_id3v2", true}, {"position", 30}, {"bytes", 7}, {"severity", "note"}}),
            untimed(nlohmann::json::parse(r.out.substr(line_end + 1))["findings"]["junk_before_first_frame"]));
}

TEST(findings, a_stream_that_changes_kind_is_walked_as_its_new_kind) {
  // Files joined: MPEG-1 Layer III at 44.1 kHz, 128 kbit/s; then MPEG-2
  // Layer III at 22.05 kHz whose first frame (80 kbit/s, 261 bytes) holds a
  // Xing header and no audio, and 40 frames of 8 kbit/s, 26 bytes each;
  // then MPEG-1 again at 48 kHz.
  const std::string mpeg1 = mp3_builder{}.frames(byte2(9), 30).str();
  std::string mpeg2 = mp3_builder{}.frame(byte2(9), 0x40, 0xF3).frames(byte2(1), 40, 0x40, 0xF3).str();
  mpeg2.replace(21, 8, std::string("Xing\0\0\0\0", 8));
  const std::string mpeg1_48k = mp3_builder{}.frames(byte2(9, 1), 20).str();
  const scratch_folder s;
  const std::string file = s.write("joined.mp3", mpeg1 + mpeg2 + mpeg1_48k);
  const run_result r = run_binary({file});
  EXPECT_EQ(0, r.exit_code) << r.err;
  const long long change1 = 30 * 417;
  const long long change2 = change1 + 261 + 40 * 26;
  EXPECT_TRUE(ends_with(r.err, "\n91 frames read\n"
                               "WARNING: The stream changes from MPEG-1 Layer III 44100 Hz to MPEG-2 Layer III 22050 Hz "
                               "at byte #" + std::to_string(change1) + "\n"
                               "WARNING: The stream changes from MPEG-2 Layer III 22050 Hz to MPEG-1 Layer III 48000 Hz "
                               "at byte #" + std::to_string(change2) + "\n"
                               "WARNING: A second stream starts at byte #" + std::to_string(change1) +
                               " (0:00.8): files joined\n"
                               "WARNING: No VBR header, though the frames use 2 bitrates (8 to 128 kbps)\n"))
      << r.err;
  // The 8 kbit/s row is added to the first frame's table, in order.
  EXPECT_TRUE(contains(r.out, "[   free]: 0  \n[  8kbps]: 40 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "[ 80kbps]: 0  \n")) << "the header frame is no row:\n" << r.out;
  EXPECT_TRUE(contains(r.out, "[128kbps]: 50 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "\twith a total of 90 frames\n")) << r.out;

  const run_result piped = run_binary_on_pipe(file);
  EXPECT_EQ(r.out, piped.out);
  EXPECT_EQ(r.err, piped.err);

  const nlohmann::json summary = nlohmann::json::parse(run_binary({"--format", "json", file}).out);
  EXPECT_EQ(4, summary["findings"]["count"]);
  EXPECT_EQ((nlohmann::json{{"position", change1},
                            {"from", "MPEG-1 Layer III 44100 Hz"},
                            {"to", "MPEG-2 Layer III 22050 Hz"},
                            {"severity", "note"}}),
            untimed(summary["findings"]["stream_changes"][0]));
  EXPECT_DOUBLE_EQ(30 * 1152 / 44100.0 + 40 * 576 / 22050.0 + 20 * 1152 / 48000.0,
                   summary["duration_seconds"].get<double>());
}

TEST(findings, a_lone_header_of_another_kind_is_junk_not_a_new_stream) {
  // One MPEG-2 frame (80 kbit/s, 261 bytes) among MPEG-1 frames: no three
  // in a row.
  const std::string bytes =
      mp3_builder{}.frames(byte2(9), 10).frame(byte2(9), 0x40, 0xF3).frames(byte2(9), 10).str();
  const scratch_folder s;
  const run_result r = run_binary({s.write("in.mp3", bytes)});
  EXPECT_TRUE(ends_with(r.err, "\n20 frames read\n" + cbr_warning + "WARNING: Junk between frames: 261 bytes skipped in 1 place "
                               "(the first at byte #4170)\n"))
      << r.err;
}

TEST(findings, the_info_frame_of_a_second_file_joined_on_is_no_audio) {
  // A lame-made CBR file twice over: 78 audio frames after each Info frame.
  const std::string one = read_file(std::string(RATESCOPE_TEST_DATA) + "/cbr_info.mp3");
  const scratch_folder s;
  const std::string file = s.write("twice.mp3", one + one);
  const run_result r = run_binary({file});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_TRUE(contains(r.out, "[128kbps]: 156 ")) << r.out;
  EXPECT_TRUE(contains(r.err, "\n158 frames read\n")) << r.err;
  // Each Info header counts its own file's frames: the join is told, and
  // no count is off. Both files are of one bitrate: CBR.
  EXPECT_TRUE(ends_with(r.err, "\n158 frames read\n" + cbr_warning +
                                   "WARNING: A second stream starts at byte #33017 (0:02.0): files joined\n"))
      << r.err;
  EXPECT_FALSE(contains(r.err, "VBR header counts")) << r.err;
  const run_result piped = run_binary_on_pipe(file);
  EXPECT_EQ(r.out, piped.out);
  EXPECT_EQ(r.err, piped.err);
}

// The notes of the scan (junk first, the CBR warning, the closing lines,
// the WARNING lines) come on standard error before the report, as they
// always have. Captured together, the two streams interleave as they always
// have too: standard output waits in its buffer until a warning on standard
// error pushes it out, while the closing lines go through the log, which
// pushes nothing: without a warning before them they come first.
TEST(findings, a_one_file_run_keeps_its_lines_and_their_order_on_both_streams) {
  const std::string junk =
      "WARNING: Junk at the beginning of the file (up to byte #3)\n\tFile information might be inaccurate.\n\n";
  const std::string& cbr = cbr_warning;
  const std::string gaps = "WARNING: Junk between frames: 7 bytes skipped in 1 place (the first at byte #";
  const struct {
    const char* what;
    std::string bytes;
    std::string before_banner;  // together: what the log wrote before a warning pushed the banner out
    std::string err;
  } cases[] = {
      {"junk first, then gaps and junk at the end",
       mp3_builder{}.junk({1, 2, 3}).frames(byte2(9), 5).raw(std::string(7, 'x')).frames(byte2(9), 5)
           .raw(std::string(50, 'x')).str(),
       "",
       junk + "No more frames found after byte #3763\n10 frames read\n" + cbr + gaps +
           "2088)\nWARNING: Junk after the last frame: 50 bytes (from byte #4180)\n"},
      {"a VBR file with a gap: no warning before the closing lines",
       mp3_builder{}.xing_frame(byte2(9), 10, 0, 1).frames(byte2(9), 5).raw(std::string(7, 'x')).frames(byte2(9), 5).str(),
       "No more frames found after byte #4177\n11 frames read\n"s, gaps + "2502)\n"},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.write("in.mp3", c.bytes);
    const run_result apart = run_binary({file});
    ASSERT_EQ(0, apart.exit_code) << apart.err;
    EXPECT_EQ(c.before_banner.empty() ? c.err : c.before_banner + c.err, apart.err);
    ASSERT_EQ(0u, apart.out.rfind(banner, 0)) << apart.out;

    const run_result together = run_command({"sh", "-c", sh_quote(program) + " " + sh_quote(file) + " 2>&1"});
    ASSERT_EQ(0, together.exit_code);
    EXPECT_EQ(c.before_banner + banner + c.err + apart.out.substr(banner.size()), together.out);
  }
}

}  // namespace
}  // namespace ratescope::test
