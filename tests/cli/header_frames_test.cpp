// The header frame an encoder writes first (Xing, Info, VBRI) and the
// encoder tag after it, through the built binary: the report, the chart
// that leaves the header frame out, the counts checked against the file,
// and the same outcome read through standard input.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// Builds small MP3 streams with mp3_builder, writes them to a scratch folder, runs the program on
// them and compares its output with exact expected text. The streams hold one header frame and 30
// audio frames of the same bitrate, so 31 frames are read but 30 are charted, and a header frame
// counted by mistake shows up as an off-by-one. Standard output carries the report, JSON or CSV,
// while standard error carries the closing lines and any warning, which are matched at their very
// end.
const std::string program = RATESCOPE_BINARY;

const std::string cbr_warning =
    "This appears to be a CBR file!\n\tIf the plot shows more than one bitrate either the file or\n\tthis "
    "program will be wrong.\n";

TEST(header_frames, each_kind_is_reported_and_left_out_of_the_chart) {
  // An MPEG-1 Layer III frame of 128 kbps at 44100 Hz without padding takes 144 * 128000 / 44100 =
  // 417.96 bytes, cut down to 417. The 31 frames thus make the 12927 bytes expected below.
  const std::uint32_t stream_bytes = 31 * 417;  // the header frame and 30 more
  const struct {
    const char* what;
    std::string bytes;
    std::string vbr_section;
    bool cbr_warning;
    const char* kind;
  } cases[] = {
      {"Xing", mp3_builder{}.xing_frame(byte2(9), 30, stream_bytes).frames(byte2(9), 30).str(),
       "* VBR Information: \nVBR file\n\tNumber of frames included (30)\n\tFile size included (12927)\n"
       "\tTOC included\n\tVBR scale included\n",
       false, "Xing"},
      {"Info", mp3_builder{}.xing_frame(byte2(9), 30, stream_bytes, 15, false, "Info").frames(byte2(9), 30).str(),
       "* VBR Information: NOT a VBR file\nInfo header\n\tNumber of frames included (30)\n"
       "\tFile size included (12927)\n\tTOC included\n\tVBR scale included\n",
       true, "Info"},
      {"VBRI", mp3_builder{}.vbri_frame(byte2(9), 30, stream_bytes).frames(byte2(9), 30).str(),
       "* VBR Information: \nVBR file\n\tNumber of frames included (30)\n\tFile size included (12927)\n"
       "\tTOC included\n",
       false, "VBRI"},
      // Only the byte count flagged: it follows the flags at once.
      {"Xing with the byte count alone", mp3_builder{}.xing_frame(byte2(9), 0, stream_bytes, 2).frames(byte2(9), 30).str(),
       "* VBR Information: \nVBR file\n\tFile size included (12927)\n", false, "Xing"},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.write("in.mp3", c.bytes);
    const run_result r = run_binary({file});
    EXPECT_EQ(0, r.exit_code) << r.err;
    // The plot heading is joined to the section so that nothing may stand between them: a scale or
    // TOC line printed for the header with the byte count alone would fail here.
    EXPECT_TRUE(contains(r.out, c.vbr_section + "* Bitrate plot:\n")) << r.out;
    // The space after 30 keeps a longer number such as 300 from matching. The header frame has
    // this bitrate too, so charting it would give 31.
    EXPECT_TRUE(contains(r.out, "[128kbps]: 30 ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\twith a total of 30 frames\n")) << r.out;
    // The CBR warning comes after the closing lines; no finding follows.
    EXPECT_TRUE(ends_with(r.err, "\n31 frames read\n" + (c.cbr_warning ? cbr_warning : ""))) << r.err;

    const nlohmann::json summary = nlohmann::json::parse(run_binary({"--format", "json", file}).out);
    EXPECT_EQ(c.kind, summary["vbr_header"]["kind"]);
    // Only the Info case expects the CBR warning, so the flag also tells which header must be
    // reported as not VBR.
    EXPECT_EQ(!c.cbr_warning, summary["vbr_header"]["is_vbr"]);
    // The header frame adds no playing time: 30 * 1152 samples at 44100 Hz last about 0.784
    // seconds.
    EXPECT_DOUBLE_EQ(30 * 1152 / 44100.0, summary["duration_seconds"].get<double>());

    // The shell is needed only for the redirection; exec then replaces it with the program.
    const run_result piped = run_command({"sh", "-c", "exec " + sh_quote(program) + " - < " + sh_quote(file)});
    EXPECT_EQ(r.out, piped.out);
    EXPECT_EQ(r.err, piped.err);
  }
}

TEST(header_frames, counts_that_agree_by_either_convention_are_no_finding) {
  const struct {
    const char* what;
    // The counts the header claims, not those of the stream, which always has 30 frames after the
    // header.
    std::uint32_t frames, bytes;
    bool tag;
    std::string warnings;
  } cases[] = {
      {"the frames after the header", 30, 31 * 417, false, ""},
      {"the header frame counted too", 31, 31 * 417, false, ""},
      {"the whole file's bytes, its tag included", 30, 31 * 417 + 110, true, ""},
      {"too many frames", 40, 31 * 417, false, "WARNING: The VBR header counts 40 frames, but 30 follow it\n"},
      {"too few bytes", 30, 10000, false, "WARNING: The VBR header counts 10000 bytes, but the frames take 12927\n"},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mp3_builder bytes;
    // The tag has to be added before the header frame because the builder appends in call order.
    // Its 10-byte header and 100-byte body are the 110 bytes added to the claimed size.
    if (c.tag) bytes.id3v2(100);
    const std::string file = s.write("in.mp3", bytes.xing_frame(byte2(9), c.frames, c.bytes).frames(byte2(9), 30).str());
    const run_result r = run_binary({file});
    EXPECT_EQ(0, r.exit_code);
    // With no warning expected, the frames line must be the last output.
    EXPECT_TRUE(ends_with(r.err, "\n31 frames read\n" + c.warnings)) << r.err;
  }
}

TEST(header_frames, the_encoder_tag_goes_to_json_and_csv) {
  const scratch_folder s;
  const std::string lame = s.write(
      "lame.mp3", mp3_builder{}.xing_frame(byte2(9), 30, 31 * 417).encoder_tag("LAME3.100", 4, 576, 1000).frames(byte2(9), 30).str());
  const std::string other = s.write(
      "other.mp3",
      mp3_builder{}.xing_frame(byte2(9), 30, 31 * 417).encoder_tag("Encr1.0", 1, 100, 200, false).frames(byte2(9), 30).str());
  const run_result r = run_binary({"--format", "json", lame, other});
  // Stops here on failure, since the parsing below needs complete output.
  ASSERT_EQ(0, r.exit_code) << r.err;
  // Each file's JSON object stands on its own line, in argument order.
  const std::string::size_type line_end = r.out.find('\n');
  const nlohmann::json first = nlohmann::json::parse(r.out.substr(0, line_end));
  // Whole objects are compared, so an extra or missing key fails too. The gapless count is 34560 -
  // 576 - 1000 = 32984 samples.
  EXPECT_EQ((nlohmann::json{{"name", "LAME3.100"}, {"vbr_method", "VBR"}, {"lowpass_hz", 16000}, {"delay", 576},
                            {"padding", 1000}, {"gapless_samples", 30 * 1152 - 576 - 1000}, {"tag_crc_ok", true},
                            // The settings' bytes are all 0 but the method's: the preset comes from
                            // the Xing header's quality scale of 50.
                            {"settings",
                             {{"preset", "-V 5"}, {"quality", 0}, {"minimum_kbps", nullptr},
                              {"stereo_mode", "mono"}, {"source_sampling_rate", "32 kHz or less"},
                              {"replaygain", nullptr}, {"noise_shaping", 0}, {"ath_type", 0}}}}),
            first["encoder"]);
  // Another encoder's tag whose CRC fails: its name only.
  const nlohmann::json second = nlohmann::json::parse(r.out.substr(line_end + 1));
  // The delay of 100 and padding of 200 written into this tag must come out as null, with the keys
  // still present.
  EXPECT_EQ((nlohmann::json{{"name", "Encr1.0"}, {"vbr_method", nullptr}, {"lowpass_hz", nullptr}, {"delay", nullptr},
                            {"padding", nullptr}, {"gapless_samples", nullptr}, {"tag_crc_ok", false},
                            {"settings", nullptr}}),
            second["encoder"]);
  EXPECT_TRUE(second["gapless_samples"].is_null());

  // Only the end of the row is compared, including its \r\n, so the columns before the stereo mode
  // are left open.
  const run_result csv = run_binary({"--format", "csv", lame});
  // The tag's music length and CRC are both zero: it checks nothing.
  EXPECT_TRUE(ends_with(csv.out, ",Joint Stereo,Xing,LAME3.100,unchecked,0x0000,,0,0,31,0,clean,0,0,-V 5 -q 0 -m m --lowpass 16,,,,,,,\r\n")) << csv.out;
}

}  // namespace
}  // namespace ratescope::test
