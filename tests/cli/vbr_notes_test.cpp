// Whether a file's frames are of one bitrate, told after the walk: the CBR
// warning, or a note for frames of several bitrates without a VBR header;
// and files joined, each told as a stream of its own with its own header.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// Compared whole as the end of standard error, and also against a case's expected text to decide
// whether "CBR file" may appear at all.
const std::string cbr_warning =
    "This appears to be a CBR file!\n\tIf the plot shows more than one bitrate either the file or\n\tthis "
    "program will be wrong.\n";

// Runs each case by name, through a pipe and as JSON, so the text, the report and the exit codes
// must agree on one judgement of the bitrates.
TEST(bitrate_notes, the_cbr_warning_or_the_no_header_note_follows_the_frames) {
  const struct {
    const char* what;
    std::string bytes;
    // Everything that must follow " frames read\n"; empty means that line ends the output.
    std::string after_closing_lines;  // on standard error
    bool no_header_note;
    bool vbr;  // "VBR file" in the report, JSON is_vbr where a header is
  } cases[] = {
      {"one bitrate, no header", mp3_builder{}.frames(byte2(9), 8).str(), cbr_warning, false, false},
      {"two bitrates, no header", mp3_builder{}.frames(byte2(9), 4).frames(byte2(11), 4).str(),
       "WARNING: No VBR header, though the frames use 2 bitrates (128 to 192 kbps)\n", true, true},
      {"three bitrates, the lowest last", mp3_builder{}.frames(byte2(11), 2).frames(byte2(13), 2).frames(byte2(5), 2).str(),
       "WARNING: No VBR header, though the frames use 3 bitrates (64 to 256 kbps)\n", true, true},
      // The header frame's own bitrate is no frame's.
      {"an Info header of another bitrate", mp3_builder{}.xing_frame(byte2(11), 6, 0, 1, false, "Info").frames(byte2(9), 6).str(),
       cbr_warning, false, false},
      {"an Info header over two bitrates", mp3_builder{}.xing_frame(byte2(9), 6, 0, 1, false, "Info").frames(byte2(9), 3)
           .frames(byte2(11), 3).str(), "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const temp_file file(c.bytes);
    const run_result r = run_binary({file.path()});
    // ASSERT leaves the whole test, so a failed run here also skips the cases after it.
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(ends_with(r.err, " frames read\n" + c.after_closing_lines)) << r.err;
    // Both sides are bools: the phrase must be absent wherever another text or none is expected,
    // even ahead of the closing lines that ends_with looks at.
    EXPECT_EQ(c.after_closing_lines == cbr_warning, contains(r.err, "CBR file")) << r.err;
    EXPECT_EQ(c.vbr, contains(r.out, "\nVBR file\n")) << r.out;
    const run_result piped = run_binary_on_pipe(file.path());
    EXPECT_EQ(r.err, piped.err);

    const nlohmann::json record = nlohmann::json::parse(run_binary({"--format", "json", file.path()}).out);
    // record is const, and nlohmann's const operator[] needs the key to exist, so the report must
    // hold no_vbr_header as null rather than leave it out.
    const nlohmann::json& note = record["findings"]["no_vbr_header"];
    EXPECT_EQ(c.no_header_note, !note.is_null()) << note;
    // Where an Info header is reported, is_vbr has to follow the frames: false over six frames of
    // 128 kbps, true over three of 128 and three of 192.
    if (!record["vbr_header"].is_null()) {
      EXPECT_EQ(c.vbr, record["vbr_header"]["is_vbr"]);
    }
    if (c.no_header_note) {
      EXPECT_EQ("note", note["severity"]);
      // A count of 1 means the note stands alone, so the verdict and exit codes below come from it
      // and no other finding.
      EXPECT_EQ(1, record["findings"]["count"]);
      EXPECT_EQ("notes", record["verdict"]);
      EXPECT_EQ(65, run_binary({"--strict=notes", file.path()}).exit_code);
      EXPECT_EQ(0, run_binary({"--strict=damage", file.path()}).exit_code);
    }
  }
  const temp_file three(mp3_builder{}.frames(byte2(11), 2).frames(byte2(13), 2).frames(byte2(5), 2).str());
  // Whole objects are compared, so an extra or missing field fails too. The parentheses keep the
  // preprocessor from splitting the macro's arguments at the commas inside the braces.
  EXPECT_EQ((nlohmann::json{{"bitrates", 3}, {"lowest_kbps", 64}, {"highest_kbps", 256}, {"severity", "note"}}),
            nlohmann::json::parse(run_binary({"--format", "json", three.path()}).out)["findings"]["no_vbr_header"]);
}

TEST(joined_files, each_stream_is_told_and_held_to_its_own_header) {
  const std::string dir = std::string(RATESCOPE_TEST_DATA) + "/damaged/";
  const std::string cbr = read_file(dir + "clean_cbr128.mp3");
  const std::string crc = read_file(dir + "clean_crc112.mp3");
  const std::string vbr = read_file(dir + "clean_vbr_mono.mp3");
  const std::string mpeg2 = read_file(dir + "clean_crc_mpeg2_vbr.mp3");
  const struct {
    const char* what;
    std::string bytes;
    // Byte offsets in the joined file; the first stream has no entry, so two entries mean three
    // streams.
    std::vector<std::size_t> starts;  // of the later streams
  } cases[] = {
      {"a CBR file and a protected one", cbr + crc, {cbr.size()}},
      {"an MPEG-2 VBR file and a mono one", mpeg2 + vbr, {mpeg2.size()}},
      {"three files", cbr + cbr + crc, {cbr.size(), 2 * cbr.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const temp_file file(c.bytes, "joined.mp3");
    const run_result r = run_binary({file.path()});
    ASSERT_EQ(0, r.exit_code) << r.err;
    // A header held against the frames of the whole joined file, not just its own stream, would
    // bring this warning.
    EXPECT_FALSE(contains(r.err, "VBR header counts")) << r.err;
    EXPECT_FALSE(contains(r.err, "CBR file")) << "frames of two bitrates:\n" << r.err;
    // Only the start of the time is matched, which needs the second stream to begin within the
    // first ten seconds.
    EXPECT_TRUE(contains(r.err, "WARNING: A second stream starts at byte #" + std::to_string(c.starts[0]) + " (0:0"))
        << r.err;
    EXPECT_EQ(c.starts.size() > 1, contains(r.err, "WARNING: A third stream starts at byte #")) << r.err;
    EXPECT_EQ(r.err, run_binary_on_pipe(file.path()).err);

    const nlohmann::json findings =
        nlohmann::json::parse(run_binary({"--format", "json", file.path()}).out)["findings"];
    EXPECT_TRUE(findings["vbr_frames"].is_null()) << findings;
    EXPECT_TRUE(findings["vbr_bytes"].is_null()) << findings;
    // ASSERT, because the loop indexes the array up to starts.size() and a const json array must
    // not be read past its end.
    ASSERT_EQ(c.starts.size(), findings["streams_joined"].size()) << findings;
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      const nlohmann::json& joined = findings["streams_joined"][i];
      EXPECT_EQ(c.starts[i], joined["position"]);
      EXPECT_EQ(i + 2, joined["stream"]);
      // The seconds run from the start of the file and not of the stream before: the third stream
      // of three must start after more than 1.0 s.
      EXPECT_GT(joined["seconds"].get<double>(), 0.5 * static_cast<double>(i + 1)) << joined;
      EXPECT_EQ("note", joined["severity"]);
    }
    // MPEG-2 then MPEG-1: the stream changes kind there too.
    EXPECT_EQ(c.starts.size() + findings["stream_changes"].size(), findings["count"]) << findings;
  }
}

TEST(joined_files, the_time_before_each_stream_and_the_names_after_the_third) {
  // Four streams of 10 audio frames (1152 samples at 44.1 kHz) after each
  // Xing frame; a header that counts 20 frames is off by its own stream.
  const auto stream = [](std::uint32_t counted) {
    return mp3_builder{}.xing_frame(byte2(9), counted, 0, 1).frames(byte2(9), 10).str();
  };
  // Only the last header disagrees with its stream, so exactly one count warning is due.
  const std::string bytes = stream(10) + stream(10) + stream(10) + stream(20);
  const temp_file file(bytes);
  const run_result r = run_binary({file.path()});
  ASSERT_EQ(0, r.exit_code) << r.err;
  // Relies on the four streams being equally long, whatever count their headers carry.
  const std::size_t part = bytes.size() / 4;
  // The 44 frames read are 4 * (1 Xing + 10 audio), but the times leave the Xing frames out: 10,
  // 20 and 30 frames * 1152 / 44100 give 0.261, 0.522 and 0.784 s, shown as 0.3, 0.5 and 0.8. With
  // Xing frames counted, the third stream would show 0.6.
  EXPECT_TRUE(ends_with(r.err, "\n44 frames read\n"
                                   "WARNING: A second stream starts at byte #" + std::to_string(part) +
                                   " (0:00.3): files joined\n"
                                   "WARNING: A third stream starts at byte #" + std::to_string(2 * part) +
                                   " (0:00.5): files joined\n"
                                   "WARNING: Stream 4 starts at byte #" + std::to_string(3 * part) +
                                   " (0:00.8): files joined\n"
                                   "WARNING: The VBR header counts 20 frames, but 10 follow it\n"))
      << r.err;
  const nlohmann::json findings = nlohmann::json::parse(run_binary({"--format", "json", file.path()}).out)["findings"];
  // Entry 2 is stream 4, as the first stream has no entry. The exact value is 0.78367..., so this
  // near-exact comparison holds only if the JSON rounds to milliseconds.
  EXPECT_DOUBLE_EQ(0.784, findings["streams_joined"][2]["seconds"].get<double>()) << "30 frames of 26.122 ms";
}

}  // namespace
}  // namespace ratescope::test
