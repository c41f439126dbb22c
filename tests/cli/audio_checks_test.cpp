// The checks of the bytes inside the frames, through the built binary: the
// encoder's audio checksum against what the stream holds, and a large file,
// whose checks run beside the scan, against the same bytes read as a pipe,
// whose checks run in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"
#include "mp3/frame.h"
#include "util/crc16.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;

// The WARNING lines of a run's standard error, in order.
std::string warnings_of(const run_result& run) {
  std::string found;
  for (const std::string& line : lines_of(run.err))
    if (line.rfind("WARNING:", 0) == 0) found += line + "\n";
  return found;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

void put_be(std::string& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * (count - 1 - i)));
}

TEST(audio_checksum, the_encoder_tag_is_held_to_the_bytes_of_its_stream) {
  const auto tagged = [] { return mp3_builder{}.xing_frame(byte2(9), 20, 0, 1).encoder_tag("LAME3.100", 1, 576, 1000); };
  const mp3_builder holding = tagged().frames(byte2(9), 20).music_checksum();
  const std::size_t end = holding.size();
  const struct {
    const char* what;
    std::string bytes;
    std::string warnings;
  } cases[] = {
      {"a tag whose length and CRC hold", holding.str(), ""},
      {"a tag of no length and no CRC, which checks nothing", tagged().frames(byte2(9), 20).str(), ""},
      {"a CRC that differs",
       tagged().frames(byte2(9), 20).music_checksum(0, 0, 0x0101).str(),
       "WARNING: The audio differs from what the encoder wrote: its checksum is 0x"},
      {"frames past the encoder's end", tagged().frames(byte2(9), 20).music_checksum().frames(byte2(9), 2).str(),
       "WARNING: The encoder wrote " + std::to_string(end) + " bytes of audio, the file holds " +
           std::to_string(end + 2 * 417) + "\n"},
      {"a tag that counts a frame more", tagged().frames(byte2(9), 20).music_checksum(0, 417).str(),
       "WARNING: The encoder wrote " + std::to_string(end + 417) + " bytes of audio, the file holds " +
           std::to_string(end) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_file file(c.bytes, "tagged.mp3");
    const run_result run = run_binary({file.path()});
    EXPECT_EQ(0, run.exit_code) << run.err;
    const std::string warnings = warnings_of(run);
    if (c.warnings.empty())
      EXPECT_EQ("", warnings);
    else
      EXPECT_NE(std::string::npos, warnings.find(c.warnings)) << warnings;
  }
}

TEST(audio_checksum, a_difference_is_told_with_both_values) {
  const mp3_builder good = mp3_builder{}.xing_frame(byte2(9), 20, 0, 1).encoder_tag("LAME3.100", 1, 576, 1000)
                               .frames(byte2(9), 20).music_checksum();
  const mp3_builder bad = mp3_builder{}.xing_frame(byte2(9), 20, 0, 1).encoder_tag("LAME3.100", 1, 576, 1000)
                              .frames(byte2(9), 20).music_checksum(0, 0, 0x1234);
  const std::string& bytes = good.str();
  const std::uint16_t crc = ratescope::crc16_arc(0, reinterpret_cast<const unsigned char*>(bytes.data()) + 417,
                                                 bytes.size() - 417);
  temp_file file(bad.str(), "bad.mp3");
  const run_result run = run_binary({file.path()});
  EXPECT_EQ("WARNING: The audio differs from what the encoder wrote: its checksum is " + hex(crc) +
                ", the encoder's tag says " + hex(crc ^ 0x1234) + "\n",
            warnings_of(run));
  temp_file held(good.str(), "good.mp3");
  EXPECT_EQ("", warnings_of(run_binary({held.path()})));
}

TEST(audio_checksum, each_joined_stream_is_held_to_its_own_tag) {
  // Each Xing header counts the 10 audio frames of its own stream.
  const auto stream = [](std::uint16_t crc_change) {
    return mp3_builder{}.xing_frame(byte2(9), 10, 0, 1).encoder_tag("LAME3.100", 1, 576, 1000).frames(byte2(9), 10)
        .music_checksum(0, 0, crc_change).str();
  };
  const std::string first = stream(0);
  temp_file file(first + stream(0x00FF), "joined.mp3");
  const std::uint16_t crc =
      ratescope::crc16_arc(0, reinterpret_cast<const unsigned char*>(first.data()) + 417, first.size() - 417);
  const run_result run = run_binary({file.path()});
  const std::string joined = "WARNING: A second stream starts at byte #4587 (0:00.3): files joined\n";
  EXPECT_EQ(joined + "WARNING: The audio differs from what the encoder wrote: its checksum is " + hex(crc) +
                ", the encoder's tag says " + hex(crc ^ 0x00FF) + "\n",
            warnings_of(run));
  temp_file whole(first + stream(0), "joined_whole.mp3");
  EXPECT_EQ(joined, warnings_of(run_binary({whole.path()})));
}

TEST(audio_checksum, joined_encoder_made_files_each_hold_to_their_tag) {
  // lame writes the tag of a frame with a CRC two bytes before where the
  // CRC puts the side information's end: the second file's header frame
  // is known for one all the same, and each stream's checksum holds.
  const std::string dir = std::string(RATESCOPE_TEST_DATA) + "/damaged/";
  for (const auto& [first, second] : {std::pair{"clean_crc112.mp3", "clean_crc112.mp3"},
                                      std::pair{"clean_cbr128.mp3", "clean_crc112.mp3"},
                                      std::pair{"clean_crc_mpeg2_vbr.mp3", "clean_vbr_mono.mp3"}}) {
    SCOPED_TRACE(std::string(first) + " + " + second);
    temp_file file(read_file(dir + first) + read_file(dir + second), "joined.mp3");
    const run_result run = run_binary({"--format", "json", file.path()});
    ASSERT_EQ(0, run.exit_code) << run.err;
    const nlohmann::json record = nlohmann::json::parse(run.out);
    ASSERT_TRUE(record["audio_checksum"].is_object()) << run.out;
    EXPECT_EQ(true, record["audio_checksum"]["holds"]) << record["audio_checksum"].dump();
    ASSERT_EQ(1u, record["audio_checksum"]["later_streams"].size()) << record["audio_checksum"].dump();
    EXPECT_EQ(true, record["audio_checksum"]["later_streams"][0]["holds"]) << record["audio_checksum"].dump();
  }
}

// A file of some 20 MB from an encoder-made protected file with three
// frames whose side information was flipped, its frames repeated and its
// tag made to hold for the whole, one byte of main data then flipped: its
// checks run on threads of their own. Read as a pipe, the same bytes are
// checked in the scan. Both must find the same.
TEST(audio_checks, a_large_file_checked_beside_the_scan_finds_what_a_pipe_finds) {
  const std::string source = read_file(std::string(RATESCOPE_TEST_DATA) + "/damaged/side_flipped_crc.mp3");
  ASSERT_GT(source.size(), 10000u);
  mp3::frame header;
  mp3::decode_header({static_cast<unsigned char>(source[0]), static_cast<unsigned char>(source[1]),
                      static_cast<unsigned char>(source[2]), static_cast<unsigned char>(source[3])},
                     header);
  const auto first_frame = static_cast<std::size_t>(header.length());
  ASSERT_GT(first_frame, 100u);
  const std::size_t copies = 20'000'000 / (source.size() - first_frame) + 1;
  std::string bytes = source;
  bytes.reserve(first_frame + copies * (source.size() - first_frame));
  for (std::size_t i = 1; i < copies; ++i) bytes.append(source, first_frame, std::string::npos);
  // The LAME tag: 36 bytes after the Xing fields; its music length at 28,
  // music CRC at 32, tag CRC at 34.
  const std::size_t tag = source.find("LAME");
  ASSERT_NE(std::string::npos, tag);
  put_be(bytes, tag + 28, bytes.size(), 4);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  put_be(bytes, tag + 32, ratescope::crc16_arc(0, data + first_frame, bytes.size() - first_frame), 2);
  put_be(bytes, tag + 34, ratescope::crc16_arc(0, data, tag + 34), 2);
  // Deep in the main data of a frame half way in.
  const std::size_t flipped = first_frame + (copies / 2) * (source.size() - first_frame) + 3000;
  bytes[flipped] = static_cast<char>(bytes[flipped] ^ 0x5A);

  temp_file file(bytes, "large.mp3");
  const run_result apart = run_binary({file.path()});
  const run_result in_the_scan = run_binary_on_pipe(file.path());
  ASSERT_EQ(0, apart.exit_code) << apart.err;
  ASSERT_EQ(0, in_the_scan.exit_code) << in_the_scan.err;
  const std::string warnings = warnings_of(apart);
  EXPECT_EQ(warnings, warnings_of(in_the_scan));
  EXPECT_NE(std::string::npos, warnings.find("WARNING: The audio differs from what the encoder wrote"));
  EXPECT_NE(std::string::npos, warnings.find("WARNING: Frames whose CRC does not hold: " + std::to_string(3 * copies) +
                                             " (the first at byte #"))
      << warnings;
}

// A free-format header where a frame of a stream of a bitrate should begin,
// with no second one after it, is no frame: its head, kept as it was read,
// is not judged (its side information here reads as impossible).
TEST(audio_checks, a_free_format_header_that_is_no_frame_is_not_judged) {
  const std::string free_header("\xFF\xFB\x00\x40", 4);
  const mp3_builder bytes =
      mp3_builder{}.frames(byte2(9), 10).raw(free_header + std::string(32, '\x7F')).zeros(100).frames(byte2(9), 10);
  temp_file file(bytes.str(), "free_header.mp3");
  for (const run_result& run : {run_binary({"--format", "json", file.path()}),
                                run_binary_on_pipe(file.path(), {"--format", "json"})}) {
    ASSERT_EQ(0, run.exit_code) << run.err;
    const nlohmann::json record = nlohmann::json::parse(run.out);
    EXPECT_EQ(20, record["side_information"]["checked"]) << record["side_information"].dump();
    EXPECT_EQ(0, record["side_information"]["failed"]) << record["side_information"].dump();
  }
}

// In a large file the threads find the frames themselves, where each one
// ends and where the walk says it jumped: here at junk between joined
// files, at changes of version and layer, through free format (every
// frame a jump) and into later streams with tags of their own. The damaged
// files' findings, and every stream's checksum, must be what the pipe's
// walk, which hands over each frame, finds.
TEST(audio_checks, a_large_file_of_joined_damaged_files_finds_what_a_pipe_finds) {
  const std::string dir = std::string(RATESCOPE_TEST_DATA) + "/damaged/";
  std::string round;
  for (const char* name : {"side_flipped_crc.mp3", "clean_free200.mp3", "side_flipped_crc_layer2.mp2",
                           "side_big_values.mp3", "side_flipped_crc_mpeg2.mp3", "main_data_flipped_mono.mp3"})
    round += read_file(dir + name) + std::string("\x12\x34\x56", 3);
  std::string bytes;
  while (bytes.size() < (17u << 20)) bytes += round;
  temp_file file(bytes, "joined_large.mp3");

  const run_result apart = run_binary({"--format", "json", file.path()});
  const run_result in_the_scan = run_binary_on_pipe(file.path(), {"--format", "json"});
  ASSERT_EQ(0, apart.exit_code) << apart.err;
  ASSERT_EQ(0, in_the_scan.exit_code) << in_the_scan.err;
  const nlohmann::json a = nlohmann::json::parse(apart.out);
  const nlohmann::json b = nlohmann::json::parse(in_the_scan.out);
  const std::size_t rounds = bytes.size() / round.size();
  ASSERT_TRUE(a["frame_crc"].is_object()) << apart.out;
  EXPECT_EQ(3 * 3 * rounds, a["frame_crc"]["failed"]) << a["frame_crc"].dump();
  EXPECT_LT(0, a["side_information"]["failed"].get<int>()) << a["side_information"].dump();
  EXPECT_LT(rounds, a["audio_checksum"]["later_streams"].size()) << a["audio_checksum"].dump();
  for (const char* key : {"audio_checksum", "frame_crc", "side_information", "findings"})
    EXPECT_EQ(b[key], a[key]) << key;
  EXPECT_EQ(warnings_of(in_the_scan), warnings_of(apart));
}

// The audio of a large file is read on threads of their own: a read that
// fails there, or in the scan, ends the run as a failed read of the file.
TEST(audio_checks, a_read_that_fails_beside_the_scan_ends_with_74) {
  if (!on_path("strace") || run_command({"strace", "-o", "/dev/null", "true"}).exit_code != 0)
    GTEST_SKIP() << "strace is missing or cannot trace here";
  mp3_builder tagged = mp3_builder{}.xing_frame(byte2(9), 45000, 0, 1).encoder_tag("LAME3.100", 1, 576, 1000);
  tagged.frames(byte2(9), 45000).music_checksum();
  ASSERT_GT(tagged.size(), 17u << 20);
  temp_file file(tagged.str(), "large.mp3");
  EXPECT_EQ("", warnings_of(run_binary({file.path()}))) << "the whole file holds";
  // strace counts the calls of each thread apart: the nth read of the scan
  // and of each thread that reads the audio fails, early, in the middle
  // and late in their reads (each reads some 70 times).
  for (const char* nth : {"3", "20", "50"}) {
    SCOPED_TRACE(std::string("read ") + nth);
    const run_result r = run_command(
        {"sh", "-c",
         "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -o /dev/null -e trace=pread64 "
         "-e inject=pread64:error=EIO:when=" +
             std::string(nth) + " " + sh_quote(program) + " " + sh_quote(file.path())});
    EXPECT_EQ(74, r.exit_code) << r.err;
    EXPECT_TRUE(r.err.size() >= 1 && r.err.find(": Failed to read from input file " + file.path() + "\n") != std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace ratescope::test
