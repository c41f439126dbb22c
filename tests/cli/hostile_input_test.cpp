// Hostile inputs: whatever bytes a file holds, a run ends on time with the
// chart or with a documented error and its exit code, never a crash, and
// the input is left as it was.
#include <csignal>
#include <cstdint>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "errors.h"
#include "mp3/stream.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;
const std::string data_dir = RATESCOPE_TEST_DATA;

const std::string no_frame = "End of file reached without finding a frame\n\tCouldn't find next frame.\n" +
                             program + ": Unsupported file format.\n";

// The first number in text that regex's group 1 matches, or -1.
long long number_after(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? std::stoll(m[1]) : -1;
}

// Runs the binary on bytes and checks what every run owes: it ended by
// itself, within a minute of processor time (so a loop that never ends
// is found however busy the machine is), and left the input unchanged.
run_result run_on(const std::string& bytes) {
  const temp_file file(bytes);
  run_settings settings;
  settings.cpu_seconds = 60;
  const run_result r = run_binary({file.path()}, settings);
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(SIGXCPU, r.signal) << "still running after a minute of processor time";
  EXPECT_NE(-1, r.exit_code) << "killed by a signal:\n" << r.err;
  EXPECT_TRUE(read_file(file.path()) == bytes) << "the input was changed";
  return r;
}

// A successful run: every row fits 79 columns and the frames read are those
// charted, the invalid ones and the VBR header frame. Returns the frames read.
long long check_chart_agrees_with_scan(const run_result& r) {
  EXPECT_EQ(0, r.exit_code) << r.err;
  const long long read = number_after(r.err, R"(\n(\d+) frames read\n)");
  const long long charted = number_after(r.out, R"(\n\twith a total of (\d+) frames\n)");
  const long long invalid = number_after(r.out, R"(\n\[invalid\]: (\d+)\n)");
  // A file of several bitrates without a header frame is a VBR file too,
  // and says it has no VBR header.
  const bool vbr = (contains(r.out, "* VBR Information: \nVBR file\n") && !contains(r.err, "WARNING: No VBR header")) ||
                   contains(r.out, "\nInfo header\n");
  EXPECT_GE(read, 1) << r.err;
  EXPECT_GE(charted, 0) << r.out;
  EXPECT_GE(invalid, 0) << r.out;
  EXPECT_EQ(read, charted + invalid + (vbr ? 1 : 0)) << r.err;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind('[', 0) == 0) {
      EXPECT_LE(line.size(), 79u) << line;
    }
  }
  return read;
}

std::string random_bytes(std::size_t count) {
  std::mt19937 generator(20260101);  // its output is fixed by the standard
  std::string bytes;
  while (bytes.size() < count) {
    const std::uint32_t word = generator();
    for (int shift = 0; shift < 32 && bytes.size() < count; shift += 8)
      bytes += static_cast<char>(word >> shift & 0xFF);
  }
  return bytes;
}

TEST(hostile_input, tiny_empty_and_huge_inputs_end_with_their_documented_outcome) {
  const std::size_t mib = 1 << 20;
  const struct {
    const char* what;
    std::string bytes;
    int code;
    std::string err;         // the whole of standard error when the run fails
    long long frames = -1;   // frames read when it succeeds, if known
  } cases[] = {
      {"empty", "", 65, no_frame + "The file is empty\n"},
      {"one byte", "\xFF", 65, no_frame},
      {"two bytes", "\xFF\xFB", 65, no_frame},
      // A file that ends inside a header holds no frame: a data error.
      {"three bytes", "\xFF\xFB\x90", 65, no_frame},
      {"ID3 alone", "ID3", 65, program + ": Couldn't find next frame.\n"},
      {"tag without frames", mp3_builder{}.id3v2(30).str(), 65, program + ": Couldn't find next frame.\n"},
      // The frame is searched for right after the header, as players do.
      {"tag size 7F 7F 7F 7F past the end", std::string("ID3\x04\x00\x00\x7F\x7F\x7F\x7F\xFF\xFB\x90\x64", 14), 0,
       "", 1},
      {"1 MiB of zeros", std::string(mib, '\0'), 65, no_frame + "The file holds only zero bytes\n"},
      // Every four bytes are a Layer I header of the bad index: none has a
      // bitrate, so none is a frame to start from.
      {"1 MiB of 0xFF", std::string(mib, '\xFF'), 65, no_frame},
      // The same after one free-format header: each is a frame without a
      // length, walked four bytes at a time.
      {"a free-format header, then 1 MiB of 0xFF", std::string("\xFF\xFF\x00\xFF", 4) + std::string(mib, '\xFF'), 0,
       "", static_cast<long long>(mib / 4 + 1)},
      // Sync-like pairs abound, but none is followed by two more frames.
      {"1 MiB of random bytes", random_bytes(mib), 65, no_frame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = run_on(c.bytes);
    EXPECT_EQ(c.code, r.exit_code);
    if (c.code != 0) {
      EXPECT_EQ(banner, r.out);
      EXPECT_EQ(c.err, r.err);
      continue;
    }
    const long long frames = check_chart_agrees_with_scan(r);
    if (c.frames >= 0) {
      EXPECT_EQ(c.frames, frames);
    }
  }
}

// Every version, layer and protection bit over all 16 bitrate indices, at
// each sampling rate, then a header of the reserved rate: the walk counts
// each header under its bitrate in its version's and layer's row, and
// headers of the reserved version or the reserved layer are no frames.
TEST(hostile_input, every_header_field_combination_is_walked_or_refused) {
  const char* versions[] = {"MPEG v2.5", "undefined", "MPEG v2", "MPEG v1"};
  const char* layers[] = {"undefined", "Layer III", "Layer II", "Layer I"};
  // The bitrate at index 9 of each version's rows, by layer code.
  const char* index9_mpeg1[] = {"[128kbps]", "[128kbps]", "[160kbps]", "[288kbps]"};
  const char* index9_mpeg2[] = {"[ 80kbps]", "[ 80kbps]", "[ 80kbps]", "[144kbps]"};
  for (unsigned version = 0; version < 4; ++version) {
    for (unsigned layer = 0; layer < 4; ++layer) {
      for (unsigned rate = 0; rate < 3; ++rate) {
        const unsigned protection = (version + layer + rate) & 1;
        const auto b1 = static_cast<unsigned char>(0xE0 | version << 3 | layer << 1 | protection);
        SCOPED_TRACE("header byte 1 = " + std::to_string(b1) + ", rate index " + std::to_string(rate));
        mp3_builder bytes;
        bytes.frame(byte2(9, rate), 0x40, b1);  // a first frame, with a length unless the layer is reserved
        // Indices 1 to 15, then free format: after the bad index, which has no
        // length, as every header of the stream's kind; where a frame of a
        // stream of bitrates should begin, it would be junk.
        for (unsigned step = 1; step <= 16; ++step) {
          const unsigned bitrate = step & 15;
          bytes.frame(byte2(bitrate, rate, bitrate & 1), static_cast<unsigned char>(bitrate << 6), b1);
        }
        bytes.frame(byte2(9, 3), 0x40, b1);

        const run_result r = run_on(bytes.str());
        if (version == 1 || layer == 0) {
          EXPECT_EQ(65, r.exit_code);
          // The reserved layer after an MPEG-2 or MPEG-1 version is ADTS's sync.
          const bool adts = layer == 0 && version >= 2;
          EXPECT_EQ(no_frame + (adts ? "The file looks like ADTS AAC audio, not MPEG audio\n" : ""), r.err);
          continue;
        }
        EXPECT_EQ(18, check_chart_agrees_with_scan(r));
        EXPECT_TRUE(contains(r.out, std::string("MPEG Version: ") + versions[version] + "\nMPEG Layer: " +
                                        layers[layer] + "\nHas CRC: " + (protection ? "No" : "Yes") + "\n"))
            << r.out;
        EXPECT_TRUE(contains(r.out, "[   free]: 1 ")) << r.out;
        // The first frame, the one of the run and the one of the reserved rate.
        EXPECT_TRUE(contains(r.out, std::string(version == 3 ? index9_mpeg1[layer] : index9_mpeg2[layer]) + ": 3 "))
            << r.out;
        EXPECT_TRUE(contains(r.out, "[invalid]: 1\n"));
        EXPECT_TRUE(contains(r.out, "\twith a total of 17 frames\n"));
        EXPECT_TRUE(contains(r.err, "WARNING: Headers with a bad bitrate or sampling rate: 2 (the first at byte #"))
            << r.err;
      }
    }
  }
}

// Prefixes of real files --------------------------------------------------

// Frame starts of an encoder-made file whose frames run end to end from
// first, found with the MPEG-1 Layer III length of each header.
std::vector<std::streamoff> frame_starts(const std::string& bytes, std::streamoff first) {
  std::vector<std::streamoff> starts;
  for (std::streamoff at = first; at + 4 <= static_cast<std::streamoff>(bytes.size());
       at += frame_length(static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + 2])))
    starts.push_back(at);
  return starts;
}

// How a scan of a prefix ends: an error, or the positions of its frames.
struct outcome {
  std::string error;  // "" when the scan succeeded
  int code = 0;
  std::vector<std::streamoff> positions;
  bool vbr = false;
};

outcome scan_in_process(const std::string& bytes) {
  mp3::stream s("input.mp3", tallow::file::in_memory, bytes);
  outcome o;
  try {
    s.scan();
  } catch (const e_bad_filetype& e) {
    o.error = std::string("bad file type: ") + e.what();
    o.code = e.code();
    return o;
  } catch (const e_read_failure& e) {
    o.error = e.what();
    o.code = e.code();
    return o;
  }
  for (const mp3::frame& f : s.frames) o.positions.push_back(f.position);
  o.vbr = s.vbr.is_vbr;
  return o;
}

struct prefix_file {
  const char* name;
  std::size_t length;           // prefixes of up to this many bytes
  std::streamoff first_frame;   // where its frames begin
  std::streamoff xing_end;      // prefixes this long hold the whole "Xing"; 0 for none
  // Errors of the short prefixes, by the length from which each one holds.
  std::vector<std::pair<std::size_t, outcome>> errors;
};

const outcome unsupported{"bad file type: Unsupported file format.", 65, {}, false};
const outcome no_next_frame{"Couldn't find next frame.", 65, {}, false};

// A prefix that ends inside the tag's header or the first frame's holds no
// frame, as one that ends before them.
const prefix_file prefix_files[] = {
    {"vbr_xing.mp3", 1500, 0, 40, {{0, unsupported}, {3, unsupported}}},
    // A 220-byte ID3v2 tag whose body holds sync-like bytes, then frames.
    {"id3v2_tagged.mp3", 1500, 230, 0,
     {{0, unsupported}, {3, no_next_frame}, {10, no_next_frame}, {232, no_next_frame}}},
};

// The outcome the scan of a prefix must have: the error of its length, or
// every frame whose whole header lies inside the prefix.
outcome expected_for_prefix(const prefix_file& f, const std::string& whole, std::size_t length) {
  const std::streamoff first_success = f.first_frame + 4;
  if (static_cast<std::streamoff>(length) < first_success) {
    outcome o;
    for (const auto& [from, error] : f.errors)
      if (length >= from) o = error;
    return o;
  }
  outcome o;
  for (std::streamoff at : frame_starts(whole, f.first_frame))
    if (at + 4 <= static_cast<std::streamoff>(length)) o.positions.push_back(at);
  o.vbr = f.xing_end != 0 && static_cast<std::streamoff>(length) >= f.xing_end;
  return o;
}

TEST(hostile_input, every_prefix_of_a_real_file_scans_to_its_whole_headers) {
  for (const prefix_file& f : prefix_files) {
    const std::string whole = read_file(data_dir + "/" + f.name).substr(0, f.length);
    ASSERT_EQ(f.length, whole.size()) << f.name;
    for (std::size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE(std::string(f.name) + " cut to " + std::to_string(length) + " bytes");
      const outcome expected = expected_for_prefix(f, whole, length);
      const outcome got = scan_in_process(whole.substr(0, length));
      ASSERT_EQ(expected.error, got.error);
      ASSERT_EQ(expected.code, got.code);
      ASSERT_EQ(expected.positions, got.positions);
      ASSERT_EQ(expected.vbr, got.vbr);
    }
  }
}

TEST(hostile_input, prefixes_at_the_edges_end_the_same_way_in_the_binary) {
  const std::vector<std::size_t> lengths = {0,   1,   2,   3,   4,   5,   6,   9,   10,  39,  40,  41,  229,
                                            230, 231, 232, 233, 234, 416, 417, 418, 420, 421, 834, 1500};
  for (const prefix_file& f : prefix_files) {
    const std::string whole = read_file(data_dir + "/" + f.name).substr(0, f.length);
    for (std::size_t length : lengths) {
      SCOPED_TRACE(std::string(f.name) + " cut to " + std::to_string(length) + " bytes");
      const outcome expected = expected_for_prefix(f, whole, length);
      const run_result r = run_on(whole.substr(0, length));
      if (!expected.error.empty()) {
        EXPECT_EQ(expected.code, r.exit_code);
        // A file cut to nothing is told as empty after the error.
        std::string message = expected.error == unsupported.error
                                  ? no_frame + (length == 0 ? "The file is empty\n" : "")
                                  : program + ": " + expected.error + "\n";
        // A prefix cut inside the tag's body (its frames begin where the
        // tag ends) is searched from the tag's header on, with a note.
        const auto cut = static_cast<std::streamoff>(length);
        if (f.first_frame > 0 && cut >= 10 && cut < f.first_frame)
          message = "The ID3v2 tag claims " + std::to_string(f.first_frame - 10) + " bytes, but the file ends " +
                    std::to_string(cut - 10) + " bytes after its header\n" + message;
        EXPECT_EQ(message, r.err);
        continue;
      }
      EXPECT_EQ(static_cast<long long>(expected.positions.size()), check_chart_agrees_with_scan(r));
      EXPECT_TRUE(contains(r.err, "No more frames found after byte #" +
                                      std::to_string(expected.positions.back()) + "\n"))
          << r.err;
    }
  }
}

}  // namespace
}  // namespace ratescope::test
