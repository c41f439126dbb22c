// The CRC of protected frames: what each layer's covers, on frames from
// lame and twolame and on Layer I frames laid out here.
#include "mp3/frame_crc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mp3/frame.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::mp3 {
namespace {

using bytes = std::vector<unsigned char>;

// Gives failure messages a readable verdict, as a scoped enum has no text form of its own. With no
// default case, compilers can warn when a new verdict is not handled here.
const char* verdict_name(frame_crc_verdict v) {
  switch (v) {
    case frame_crc_verdict::unprotected: return "unprotected";
    case frame_crc_verdict::holds: return "holds";
    case frame_crc_verdict::fails: return "fails";
    case frame_crc_verdict::too_short: return "too_short";
    case frame_crc_verdict::unknown_layout: return "unknown_layout";
  }
  return "?";
}

// Views size bytes from offset at without copying, so tests can cut a frame at any length. The
// range must lie inside b, as nothing here checks it.
frame_crc check(const bytes& b, std::size_t at, std::size_t size) {
  return check_frame_crc(byte_view{b.data() + at, size});
}

// The CRC of MPEG frames one bit at a time, written apart from the
// program's: polynomial 0x8005, highest bit first.
std::uint16_t reference_crc(std::uint16_t crc, const bytes& data, std::size_t from, std::size_t bits) {
  for (std::size_t i = 0; i < bits; ++i) {
    // Picks bit i counted from the highest bit of the first byte: i = 10 is in byte 1, shifted
    // down by 5.
    const unsigned in = data[from + i / 8] >> (7 - i % 8) & 1;
    // The register's top bit is compared with the input before the shift, which would otherwise
    // lose it.
    const bool top = (crc >> 15 & 1) != in;
    // The shift is done in int, so the cast is what drops the bit pushed out above the sixteenth.
    crc = static_cast<std::uint16_t>(crc << 1);
    if (top) crc ^= 0x8005;
  }
  return crc;
}

// Counts bits as reference_crc does, highest first: bit 10 is 0x20 of byte 1. A second flip of the
// same bit restores it.
void flip_bit(bytes& b, std::size_t bit) { b[bit / 8] ^= static_cast<unsigned char>(0x80 >> bit % 8); }

// A file that cannot be opened gives an empty vector and no error. Callers notice because
// frames_of then finds no frames.
bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct frame_place {
  std::size_t at, length;
};

// The frames of a file that is frames alone, each where the one before
// ends; empty when a header is not a frame's or the last runs past the end.
std::vector<frame_place> frames_of(const bytes& b) {
  std::vector<frame_place> frames;
  // The loop has no step of its own: at moves on by each frame's length, and only a last frame
  // ending exactly at the end of b leaves it normally.
  for (std::size_t at = 0; at < b.size();) {
    // Since at is below b.size(), the subtraction cannot wrap. Four bytes must remain for the
    // header that is decoded next.
    if (b.size() - at < 4 || !is_frame_sync(b[at], b[at + 1])) return {};
    frame f;
    decode_header(std::array<unsigned char, 4>{b[at], b[at + 1], b[at + 2], b[at + 3]}, f);
    const auto length = static_cast<std::size_t>(f.length());
    // A length of 0, as free format or a bad bitrate index gives, would keep at in place forever.
    // Comparing with the bytes left avoids a sum that could overflow.
    if (length < 4 || length > b.size() - at) return {};
    frames.push_back({at, length});
    at += length;
  }
  return frames;
}

struct encoded_file {
  const char* name;
  std::size_t covered_bits;  // the side information's for Layer III; 0 for Layer II, which varies
};

// Layer III side information takes 32 bytes in MPEG-1 with two channels and 17 with one; in MPEG-2
// and 2.5 it takes 17 and 9.
const encoded_file encoded_files[] = {
    {"crc_l3_mpeg1_joint.mp3", 32 * 8},  {"crc_l3_mpeg1_mono.mp3", 17 * 8},
    {"crc_l3_mpeg2_joint.mp3", 17 * 8},  {"crc_l3_mpeg25_mono.mp3", 9 * 8},
    {"crc_l2_44100_b.mp2", 0},           {"crc_l2_48000_a_joint.mp2", 0},
    {"crc_l2_48000_a.mp2", 0},           {"crc_l2_48000_c_mono.mp2", 0},
    {"crc_l2_32000_d.mp2", 0},           {"crc_l2_24000_lsf_joint.mp2", 0},
};

std::string data_path(const char* name) { return std::string(RATESCOPE_TEST_DATA) + "/" + name; }

TEST(frame_crc, every_frame_lame_and_twolame_protect_holds_and_covers_what_it_should) {
  for (const encoded_file& file : encoded_files) {
    SCOPED_TRACE(file.name);
    bytes b = read_file(data_path(file.name));
    const std::vector<frame_place> frames = frames_of(b);
    // Without this an unreadable file would give no frames, and the loop below would pass having
    // checked nothing.
    ASSERT_GT(frames.size(), 5u) << "the file is not a run of whole frames";
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const frame_place& f = frames[i];
      SCOPED_TRACE("frame " + std::to_string(i) + " at " + std::to_string(f.at));
      ASSERT_TRUE(frame_has_crc(byte_view{b.data() + f.at, f.length}));
      const frame_crc crc = check(b, f.at, f.length);
      // Stops the test on any other verdict, because the bit positions below are built from this
      // result's covered_bits.
      ASSERT_EQ(frame_crc_verdict::holds, crc.verdict) << verdict_name(crc.verdict);
      EXPECT_EQ(crc.stored, crc.computed);
      if (file.covered_bits != 0) {
        EXPECT_EQ(file.covered_bits, crc.covered_bits);
      }

      // The covered bits end exactly there: the last one counts, the next
      // does not.
      const std::size_t first_bit = (f.at + 6) * 8;
      // first_bit skips the header's four bytes and the CRC's two. With 256 covered bits, offset
      // 255 must break the CRC and offset 256 must not.
      flip_bit(b, first_bit + crc.covered_bits - 1);
      EXPECT_EQ(frame_crc_verdict::fails, check(b, f.at, f.length).verdict) << "the last covered bit went unnoticed";
      // The covered bit is put back first, so the next check sees only the flip beyond the covered
      // bits.
      flip_bit(b, first_bit + crc.covered_bits - 1);
      flip_bit(b, first_bit + crc.covered_bits);
      EXPECT_EQ(frame_crc_verdict::holds, check(b, f.at, f.length).verdict) << "a bit past the covered ones counted";
      flip_bit(b, first_bit + crc.covered_bits);
    }
  }
}

// Each file with one byte of one frame's side information (Layer II: its
// allocation) turned over, in the fourth frame.
struct flipped_file {
  // The two differ in one byte that is in no header, so the places in frames hold for both.
  bytes original, flipped;
  std::vector<frame_place> frames;
  std::size_t frame_index = 3;
};

flipped_file flip_side_information(const char* name) {
  flipped_file f;
  f.original = read_file(data_path(name));
  f.frames = frames_of(f.original);
  f.flipped = f.original;
  // Offset 6 is the first byte after the CRC, so 7 is the second covered one. Header and stored
  // CRC stay as they were, and a CRC of 16 bits catches any change confined to 8 neighbouring
  // bits. With fewer than four frames, at() throws.
  f.flipped[f.frames.at(f.frame_index).at + 7] ^= 0xFF;
  return f;
}

// Also shows that a fault does not spread: each frame is checked from its own bytes, so the frames
// before and after the changed one still hold.
TEST(frame_crc, a_side_information_byte_turned_over_fails_that_frame_alone) {
  for (const encoded_file& file : encoded_files) {
    SCOPED_TRACE(file.name);
    const flipped_file f = flip_side_information(file.name);
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
      const frame_crc crc = check(f.flipped, f.frames[i].at, f.frames[i].length);
      EXPECT_EQ(i == f.frame_index ? frame_crc_verdict::fails : frame_crc_verdict::holds, crc.verdict)
          << "frame " << i << ": " << verdict_name(crc.verdict);
    }
  }
}

// Uses ffmpeg as an independent judge of the same pairs of files, so that check_frame_crc is not
// measured only against itself.
TEST(frame_crc, ffmpeg_finds_the_same_frame_crc_fault) {
  if (!test::on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  for (const encoded_file& file : encoded_files) {
    SCOPED_TRACE(file.name);
    const flipped_file f = flip_side_information(file.name);
    // Decodes to nowhere and returns what ffmpeg wrote to standard error. The crccheck option
    // makes it compare CRCs, and the temporary file lives until the command has ended.
    const auto ffmpeg_errors = [&](const bytes& b) {
      const test::temp_file input(std::string(b.begin(), b.end()), file.name);
      return test::run_command({"ffmpeg", "-nostdin", "-v", "error", "-err_detect", "crccheck", "-i", input.path(),
                                "-f", "null", "-"})
          .err;
    };
    // The untouched file must pass first; only then does a mismatch in the other one point to the
    // changed byte.
    EXPECT_EQ(std::string::npos, ffmpeg_errors(f.original).find("CRC mismatch")) << "ffmpeg doubts the encoder's file";
    EXPECT_NE(std::string::npos, ffmpeg_errors(f.flipped).find("CRC mismatch")) << "ffmpeg saw no fault";
  }
}

TEST(frame_crc, a_frame_cut_before_the_end_of_its_covered_bits_is_too_short) {
  for (const encoded_file& file : encoded_files) {
    SCOPED_TRACE(file.name);
    const bytes b = read_file(data_path(file.name));
    const std::vector<frame_place> frames = frames_of(b);
    ASSERT_FALSE(frames.empty());
    // The second frame: the first of a lame file is its tag frame.
    const frame_place f = frames.at(1);
    // Six bytes of header and CRC plus the covered bits rounded up to whole bytes: 94 bits would
    // need 6 + 12 = 18.
    const std::size_t needed = 6 + (check(b, f.at, f.length).covered_bits + 7) / 8;
    for (std::size_t size = 0; size < needed; ++size)
      EXPECT_EQ(frame_crc_verdict::too_short, check(b, f.at, size).verdict) << size << " bytes";
    // The rest of the frame may be absent, since the verdict needs no byte beyond the covered
    // bits.
    EXPECT_EQ(frame_crc_verdict::holds, check(b, f.at, needed).verdict) << "cut right after the covered bits";
  }
}

// A Layer I frame (MPEG-1, 256 kbit/s, 44.1 kHz, protected) with byte 3
// b3 and its bit allocation and samples from a fixed pattern, its CRC
// stamped by the reference over covered_bits.
bytes layer1_frame(unsigned char b3, std::size_t covered_bits) {
  const std::string built = test::mp3_builder{}.frame(test::byte2(8), b3, 0xFE).str();
  bytes b(built.begin(), built.end());
  // Starts after the CRC and must run before the CRC is computed, which covers part of these
  // bytes.
  for (std::size_t i = 6; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
  // The CRC starts at 0xFFFF over header bytes 2 and 3, then carries on from byte 6 with that
  // result as its start value. Bytes 4 and 5 hold the CRC itself and are left out.
  const std::uint16_t crc = reference_crc(reference_crc(0xFFFF, b, 2, 16), b, 6, covered_bits);
  // The CRC is stored high byte first.
  b[4] = static_cast<unsigned char>(crc >> 8);
  b[5] = static_cast<unsigned char>(crc);
  return b;
}

// Below the bound each channel has its own four bits per subband; from the bound up both share
// them. Bound 8 gives 8 * 2 + 24 = 40 allocations, 160 bits.
TEST(frame_crc, layer1_covers_four_bits_a_subband_and_channel_up_to_the_joint_bound) {
  struct layer1_case {
    const char* mode;
    unsigned char b3;
    std::size_t covered_bits;
  };
  // The top two bits of b3 are the channel mode and the next two set the joint bound: 0x50 is mode
  // 1, extension 1, so bound 8.
  const layer1_case cases[] = {
      {"mono", 0xC0, 32 * 4},
      {"stereo", 0x00, 64 * 4},
      {"dual channel", 0x80, 64 * 4},
      {"joint stereo, bound 4", 0x40, (4 * 2 + 28) * 4},
      {"joint stereo, bound 8", 0x50, (8 * 2 + 24) * 4},
      {"joint stereo, bound 12", 0x60, (12 * 2 + 20) * 4},
      {"joint stereo, bound 16", 0x70, (16 * 2 + 16) * 4},
  };
  for (const layer1_case& c : cases) {
    SCOPED_TRACE(c.mode);
    bytes b = layer1_frame(c.b3, c.covered_bits);
    ASSERT_EQ(276u, b.size());
    const frame_crc crc = check(b, 0, b.size());
    EXPECT_EQ(frame_crc_verdict::holds, crc.verdict) << verdict_name(crc.verdict);
    EXPECT_EQ(c.covered_bits, crc.covered_bits);
    // Bit 48 is the first after header and CRC. This flip stays in place below, where it cannot
    // matter because it lies outside the covered bits.
    flip_bit(b, 48 + c.covered_bits);
    EXPECT_EQ(frame_crc_verdict::holds, check(b, 0, b.size()).verdict) << "a sample bit counted";
    flip_bit(b, 48 + c.covered_bits - 1);
    EXPECT_EQ(frame_crc_verdict::fails, check(b, 0, b.size()).verdict) << "the last allocation bit went unnoticed";
    // A fresh frame clears both flips, so the next failure can come only from the header.
    b = layer1_frame(c.b3, c.covered_bits);
    b[2] ^= 0x02;  // the padding bit: the header's last two bytes are covered
    EXPECT_EQ(frame_crc_verdict::fails, check(b, 0, b.size()).verdict) << "a header bit went unnoticed";
    // Every covered_bits in the table is a multiple of 8, so the division is exact and this view
    // ends one byte short.
    EXPECT_EQ(frame_crc_verdict::too_short, check(b, 0, 6 + c.covered_bits / 8 - 1).verdict);
  }
}

// An unprotected frame is recognised from two bytes alone, while fewer than two cannot show the
// protection bit and are too short.
TEST(frame_crc, headers_that_do_not_tell_what_is_covered_or_say_no_crc) {
  struct header_case {
    const char* what;
    bytes header;
    frame_crc_verdict verdict;
  };
  const header_case cases[] = {
      {"protection bit 1", {0xFF, 0xFB, 0x90, 0x64}, frame_crc_verdict::unprotected},
      {"protection bit 1, header alone", {0xFF, 0xFB}, frame_crc_verdict::unprotected},
      {"one byte", {0xFF}, frame_crc_verdict::too_short},
      {"no bytes", {}, frame_crc_verdict::too_short},
      {"reserved layer", {0xFF, 0xF8, 0x90, 0x64}, frame_crc_verdict::unknown_layout},
      {"bad bitrate index", {0xFF, 0xFA, 0xF0, 0x64}, frame_crc_verdict::unknown_layout},
      {"reserved sampling rate", {0xFF, 0xFA, 0x9C, 0x64}, frame_crc_verdict::unknown_layout},
      {"Layer II in free format", {0xFF, 0xFC, 0x00, 0x04}, frame_crc_verdict::unknown_layout},
  };
  for (const header_case& c : cases) {
    bytes b = c.header;
    b.resize(b.size() < 2 ? b.size() : 64, 0);  // room for what a CRC could cover
    // Headers of four bytes are checked with their zero filling, so a lack of bytes cannot hide
    // unknown_layout. Shorter ones are passed at their own length.
    const frame_crc crc = check(b, 0, c.header.size() < 4 ? c.header.size() : b.size());
    EXPECT_EQ(c.verdict, crc.verdict) << c.what << ": " << verdict_name(crc.verdict);
  }
}

TEST(frame_crc, crc16_mpeg_matches_the_reference_at_every_bit_count) {
  const std::string check_text = "123456789";
  const bytes check_bytes(check_text.begin(), check_text.end());
  // A fixed value, here over 9 bytes or 72 bits, guards against a mistake that reference_crc and
  // crc16_mpeg might share.
  EXPECT_EQ(0xAEE7, crc16_mpeg(0xFFFF, check_bytes.data(), 72)) << "the check value of this CRC from 0xFFFF";
  bytes data(40);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 151 + 7);
  // Zero bits must return the start value. Counts that are no multiple of 8 end inside a byte: 13
  // bits take the first byte and the top five bits of the second.
  for (std::size_t bits = 0; bits <= data.size() * 8; ++bits)
    EXPECT_EQ(reference_crc(0xFFFF, data, 0, bits), crc16_mpeg(0xFFFF, data.data(), bits)) << bits << " bits";
}

}  // namespace
}  // namespace ratescope::mp3
