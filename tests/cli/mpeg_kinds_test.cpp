// The built binary on every MPEG version and layer, and on a file that is
// no MPEG audio: each read with its own tables and frame length.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// Runs the built program on shipped files and on streams built in memory, then compares its exit
// code, standard output and standard error with expected text. Streams made with mp3_builder have
// frame sizes that can be worked out from their headers, so byte offsets can be checked too.
// first_frame supplies the report block for inputs that hold frames, and adts_stream the bytes of
// one that must yield none. The tests share no changing state.
const std::string program = RATESCOPE_BINARY;
const std::string data_dir = RATESCOPE_TEST_DATA;

// Returns the block as one string, so a contains check also proves that its lines follow each
// other in this order.
std::string first_frame(const std::string& version, const std::string& layer, int kbps, int hz,
                        const std::string& channels) {
  return "* Information gathered from the first frame:\nMPEG Version: " + version + "\nMPEG Layer: " + layer +
         "\nHas CRC: No\nNominal bitrate: " + std::to_string(kbps) + " kbps\nSampling rate: " + std::to_string(hz) +
         " Hz\nChannel mode: " + channels + "\n";
}

// Encoder-made files (tests/data/README.md), their figures checked against
// ffprobe's packets by tests/data/check_against_ffprobe.py.
TEST(mpeg_kinds, encoder_made_files_read_with_their_versions_and_layers_tables) {
  // rows must list every row with a count above zero, because the loop adds them up and compares
  // the sum with the printed total.
  const struct {
    const char* file;
    std::string report;
    bool vbr;
    unsigned frames_read;
    std::vector<std::pair<const char*, unsigned>> rows;  // the rows that hold frames
  } cases[] = {
      {"mpeg2_cbr.mp3", first_frame("MPEG v2", "Layer III", 64, 22050, "Joint Stereo"), false, 42, {{" 64kbps", 41}}},
      {"mpeg2_vbr_mono_tagged.mp3", first_frame("MPEG v2", "Layer III", 64, 24000, "Mono"), true, 45,
       {{" 16kbps", 1}, {" 40kbps", 7}, {" 48kbps", 31}, {" 56kbps", 2}, {" 96kbps", 1}, {"112kbps", 2}}},
      {"mpeg25_cbr_mono.mp3", first_frame("MPEG v2.5", "Layer III", 16, 8000, "Mono"), false, 16, {{" 16kbps", 16}}},
      {"mpeg25_vbr.mp3", first_frame("MPEG v2.5", "Layer III", 32, 11025, "Joint Stereo"), true, 23,
       {{"  8kbps", 1}, {" 32kbps", 10}, {" 40kbps", 6}, {" 56kbps", 1}, {" 64kbps", 4}}},
      {"layer2_24000.mp2", first_frame("MPEG v2", "Layer II", 64, 24000, "Stereo"), false, 7, {{" 64kbps", 7}}},
      {"layer2_32000.mp2", first_frame("MPEG v1", "Layer II", 192, 32000, "Stereo"), false, 9, {{"192kbps", 9}}},
      {"layer2_44100.mp2", first_frame("MPEG v1", "Layer II", 192, 44100, "Stereo"), false, 12, {{"192kbps", 12}}},
      {"layer2_48000.mp2", first_frame("MPEG v1", "Layer II", 192, 48000, "Stereo"), false, 13, {{"192kbps", 13}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const run_result r = run_binary({data_dir + "/" + c.file});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(contains(r.out, c.report)) << r.out;
    // Compared as two booleans, so a constant bitrate file fails if the VBR text appears.
    EXPECT_EQ(c.vbr, contains(r.out, "* VBR Information: \nVBR file\n"));
    EXPECT_TRUE(contains(r.err, "\n" + std::to_string(c.frames_read) + " frames read\n")) << r.err;
    unsigned charted = 0;
    for (const auto& [label, count] : c.rows) {
      // The space after the count keeps an expected 4 from matching a printed 41.
      EXPECT_TRUE(contains(r.out, "[" + std::string(label) + "]: " + std::to_string(count) + " ")) << label;
      charted += count;
    }
    // A Xing or Info header frame is no row of the chart.
    const bool header_frame = c.vbr || contains(r.out, "\nInfo header\n");
    // mpeg2_cbr.mp3 is not VBR but has an Info header: 42 frames read less 1 leaves 41 charted.
    // mpeg25_cbr_mono.mp3 has neither, so 16 read are 16 charted.
    EXPECT_EQ(c.frames_read - (header_frame ? 1 : 0), charted);
    EXPECT_TRUE(contains(r.out, "\twith a total of " + std::to_string(charted) + " frames\n")) << r.out;
  }
}

TEST(mpeg_kinds, the_chart_has_a_row_for_each_bitrate_of_the_first_frames_table) {
  // Counts are padded to the widest one, here two digits, so a single digit is followed by two
  // spaces. Bars scale with the largest count. The average is weighted by frames, (8 + 320 + 240 +
  // 56 + 256) / 22 = 40, and 22 frames of 52 ms at 5000 bytes a second make 5720 bytes.
  const std::string mpeg25 =
      "* Bitrate plot:\n"
      "[   free]: 0  \n"
      "[  8kbps]: 1  ......\n"
      "[ 16kbps]: 0  \n"
      "[ 24kbps]: 0  \n"
      "[ 32kbps]: 10 .................................................................\n"
      "[ 40kbps]: 6  .......................................\n"
      "[ 48kbps]: 0  \n"
      "[ 56kbps]: 1  ......\n"
      "[ 64kbps]: 4  ..........................\n"
      "[ 80kbps]: 0  \n"
      "[ 96kbps]: 0  \n"
      "[112kbps]: 0  \n"
      "[128kbps]: 0  \n"
      "[144kbps]: 0  \n"
      "[160kbps]: 0  \n"
      "[invalid]: 0\n"
      "Average bitrate is 40 kbps\n"
      "\twith a total of 22 frames\n"
      // 576 samples at 11025 Hz: 52 ms a frame.
      "\twhich yields a theoretical (audio data) size of 5720 bytes\n";
  EXPECT_TRUE(ends_with(run_binary({data_dir + "/mpeg25_vbr.mp3"}).out, mpeg25));
  // 16 frames of 16 kbit/s, 576 samples at 8 kHz: 72 ms each.
  EXPECT_TRUE(ends_with(run_binary({data_dir + "/mpeg25_cbr_mono.mp3"}).out,
                        "\twhich yields a theoretical (audio data) size of 2304 bytes\n"));

  // MPEG-1 Layer I, built here: 448 kbit/s at 48 kHz, padded every other
  // frame, then a 32 kbit/s one.
  mp3_builder layer1;
  for (unsigned padding : {0, 1, 0, 1}) layer1.frame(byte2(14, 1, padding), 0x40, 0xFF);
  layer1.frame(byte2(1, 1), 0x40, 0xFF);
  const temp_file file(layer1.str());
  const run_result r = run_binary({file.path()});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_TRUE(contains(r.out, first_frame("MPEG v1", "Layer I", 448, 48000, "Joint Stereo"))) << r.out;
  const std::string layer1_chart =
      "* Bitrate plot:\n"
      "[   free]: 0 \n"
      "[ 32kbps]: 1 ................\n"
      "[ 64kbps]: 0 \n"
      "[ 96kbps]: 0 \n"
      "[128kbps]: 0 \n"
      "[160kbps]: 0 \n"
      "[192kbps]: 0 \n"
      "[224kbps]: 0 \n"
      "[256kbps]: 0 \n"
      "[288kbps]: 0 \n"
      "[320kbps]: 0 \n"
      "[352kbps]: 0 \n"
      "[384kbps]: 0 \n"
      "[416kbps]: 0 \n"
      "[448kbps]: 4 ..................................................................\n"
      "[invalid]: 0\n"
      "Average bitrate is 364.8 kbps\n"
      "\twith a total of 5 frames\n"
      // 384 samples at 48 kHz: 8 ms a frame.
      "\twhich yields a theoretical (audio data) size of 1824 bytes\n";
  EXPECT_TRUE(ends_with(r.out, layer1_chart)) << r.out;
  // The byte named is where the last frame starts, not where it ends.
  EXPECT_TRUE(contains(r.err, "No more frames found after byte #1800\n5 frames read\n")) << r.err;
}

TEST(mpeg_kinds, a_wav_file_is_no_mpeg_audio) {
  const run_result r = run_binary({data_dir + "/noise.wav"});
  EXPECT_EQ(65, r.exit_code);
  EXPECT_EQ(banner, r.out);
  EXPECT_EQ("End of file reached without finding a frame\n\tCouldn't find next frame.\n" + program +
                ": Unsupported file format.\nThe file looks like a RIFF/WAVE file, not MPEG audio\n",
            r.err);
}

// ADTS AAC frames: the 12-bit sync, then the layer bits 00 that MPEG audio
// reserves; every fourth byte pattern of such a stream is no MPEG frame.
std::string adts_stream() {
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes += std::string("\xFF\xF1\x50\x80\x2E\x7F\xFC", 7);
    // Multiplying by the odd 37 and keeping the low byte gives each of the 200 frames its own
    // filler. At i = 83 the product 3071 leaves 0xFF, so one payload is a run of bytes that look
    // like the start of a sync.
    bytes.append(360, static_cast<char>(i * 37));
  }
  return bytes;
}

TEST(mpeg_kinds, a_file_of_another_kind_is_named_after_the_error) {
  const std::string no_frame = "End of file reached without finding a frame\n\tCouldn't find next frame.\n" + program +
                               ": Unsupported file format.\n";
  // The MP4 bytes need an explicit length because they begin with zeros, and the literal is split
  // so that the f of ftyp is not read as part of the hex escape.
  const struct {
    const char* what;
    std::string bytes;
    std::string err;   // before the note
    std::string note;  // "" for none
  } cases[] = {
      {"ADTS AAC", adts_stream(), no_frame, "The file looks like ADTS AAC audio, not MPEG audio"},
      {"ADTS AAC after an ID3v2 tag", mp3_builder{}.id3v2(20).str() + adts_stream(),
       program + ": Couldn't find next frame.\n", "The file looks like ADTS AAC audio, not MPEG audio"},
      {"FLAC", "fLaC" + std::string(3000, '\x11'), no_frame, "The file looks like a FLAC file, not MPEG audio"},
      {"Ogg", "OggS" + std::string(3000, '\x22'), no_frame, "The file looks like an Ogg file, not MPEG audio"},
      {"MP4", std::string("\0\0\0\x20" "ftypisom", 12) + std::string(3000, '\x33'), no_frame,
       "The file looks like an MP4 file, not MPEG audio"},
      {"text", std::string(3000, 'a'), no_frame, ""},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name has no extension, so the kind can only be told from the bytes.
    const std::string file = s.write("in", c.bytes);
    const run_result r = run_binary({file});
    EXPECT_EQ(65, r.exit_code);
    EXPECT_EQ(c.err + (c.note.empty() ? "" : c.note + "\n"), r.err);
    const run_result json = run_binary({"--format", "json", file});
    const nlohmann::json error = nlohmann::json::parse(json.out)["error"];
    // A kind that is not recognised gives a JSON null, not an empty string.
    EXPECT_EQ(c.note.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.note), error["detail"]) << json.out;
  }
}

TEST(mpeg_kinds, an_id3v1_title_that_holds_a_header_adds_no_frame) {
  // The four bytes after TAG form a valid MPEG-1 Layer III header. Three 417-byte frames end at
  // 1251, so counting it would give a fourth frame at 1254; the last real one starts at 834.
  std::string tag = "TAG\xFF\xFB\x90\x64";
  tag.resize(128, '\0');
  const temp_file file(mp3_builder{}.frames(byte2(9), 3).raw(tag).str());
  const run_result r = run_binary({file.path()});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_TRUE(contains(r.err, "No more frames found after byte #834\n3 frames read\n")) << r.err;
}

}  // namespace
}  // namespace ratescope::test
