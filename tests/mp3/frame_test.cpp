// Decoding of the four-byte frame header and the bitrate table.
#include "mp3/frame.h"

#include <array>
#include <sstream>

#include <gtest/gtest.h>

#include "errors.h"
#include "support/expect_error.h"

namespace ratescope::mp3 {
namespace {

struct header_case {
  std::array<unsigned char, 4> bytes;
  int version, layer, protection, bitrate;
  unsigned rate;
  int padding, channel_mode;
};

TEST(frame_header, decodes_every_field_from_the_four_bytes) {
  const header_case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 3, 1, 1, 128, 44100, 0, 1},
      {{0xFF, 0xFB, 0x94, 0x40}, 3, 1, 1, 128, 48000, 0, 1},
      {{0xFF, 0xFB, 0x98, 0x40}, 3, 1, 1, 128, 32000, 0, 1},
      {{0xFF, 0xFB, 0x9C, 0x40}, 3, 1, 1, 128, 0, 0, 1},
      {{0xFF, 0xF3, 0x90, 0x40}, 2, 1, 1, 128, 44100, 0, 1},  // MPEG-2 read with MPEG-1 tables
      {{0xFF, 0xFA, 0x00, 0x00}, 3, 1, 0, 0, 44100, 0, 0},    // free format, CRC
      {{0xFF, 0xFD, 0xF2, 0xC0}, 3, 2, 1, -1, 44100, 1, 3},   // bad index, Layer II, padded, mono
      {{0xFF, 0xFF, 0xE0, 0x80}, 3, 3, 1, 320, 44100, 0, 2},  // Layer I, dual channel
      {{0xFF, 0xF1, 0x10, 0x00}, 2, 0, 1, 32, 44100, 0, 0},   // reserved layer stored as is
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2]) << " "
                                      << int(c.bytes[3]));
    frame f;
    decode_header(c.bytes, f);
    EXPECT_EQ(c.version, f.version);
    EXPECT_EQ(c.layer, f.layer);
    EXPECT_EQ(c.protection, f.protection);
    EXPECT_EQ(c.bitrate, f.bitrate);
    EXPECT_EQ(c.rate, f.sampling_rate);
    EXPECT_EQ(c.padding, f.padding);
    EXPECT_EQ(c.channel_mode, f.channel_mode);
  }
}

TEST(frame_header, bitrate_table_holds_the_sixteen_layer_three_rates) {
  const std::vector<std::int16_t> expected{0,   32,  40,  48,  56,  64,  80,  96,
                                           112, 128, 160, 192, 224, 256, 320, -1};
  EXPECT_EQ(expected, bitrate_table());
  EXPECT_EQ(-1, bitrate_from_index(15));
}

TEST(frame_header, read_records_position_and_leaves_stream_after_header) {
  std::string bytes(1234, '\0');
  bytes += "\xFF\xFB\x90\x64 and more";
  std::istringstream in(bytes);
  in.seekg(1234);
  frame f;
  f.read(in);
  EXPECT_EQ(1234, f.position);
  EXPECT_EQ(1238, in.tellg());
  EXPECT_EQ(128, f.bitrate);
}

TEST(frame_header, read_failures_leave_fields_untouched) {
  struct failure_case {
    std::string bytes;
    const char* message;
    int code;
  };
  const failure_case cases[] = {
      {"\xFF\xFB\x90", "Failed to read data.", 74},     // cut inside the header
      {"", "Failed to read data.", 74},
      {"\xFF\xE3\x90\x64", "Invalid frame start.", 65},  // an MPEG 2.5 sync is no frame
      {"\xFE\xFB\x90\x64", "Invalid frame start.", 65},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.message);
    std::istringstream in(c.bytes);
    frame f;
    EXPECT_ERROR(f.read(in), e_read_failure, c.message, c.code);
    EXPECT_EQ(1, f.version);
    EXPECT_EQ(-1, f.bitrate);
    EXPECT_EQ(65535, f.sampling_rate);
    EXPECT_EQ(5, f.channel_mode);
    EXPECT_EQ(-1, f.position);
  }
}

TEST(frame_header, length_follows_the_layer_three_formula_or_is_unusable) {
  const struct {
    std::array<unsigned char, 4> bytes;
    int length;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x40}, 417},  // 128 kbit/s, 44.1 kHz
      {{0xFF, 0xFB, 0x92, 0x40}, 418},  // padded
      {{0xFF, 0xFB, 0x10, 0x40}, 104},  // 32 kbit/s
      {{0xFF, 0xFB, 0xE8, 0x40}, 1440}, // 320 kbit/s, 32 kHz
      {{0xFF, 0xFB, 0x02, 0x40}, 1},    // free format
      {{0xFF, 0xFB, 0xF0, 0x40}, -3},   // bad index
      {{0xFF, 0xFB, 0x9C, 0x40}, 0},    // reserved rate: no division by zero
  };
  for (const auto& c : cases) {
    frame f;
    decode_header(c.bytes, f);
    EXPECT_EQ(c.length, f.length()) << "byte 2 = " << int(c.bytes[2]);
  }
}

std::string fields_of(const frame& f) {
  std::ostringstream out;
  out << f.version << " " << f.layer << " " << int(f.protection) << " " << f.bitrate << " "
      << f.sampling_rate << " " << int(f.padding) << " " << f.channel_mode;
  return out.str();
}

TEST(frame_header, every_header_word_encodes_back_to_the_same_fields) {
  // The fifteen bits from version to channel mode, private bit included.
  for (std::uint32_t bits = 0; bits < (1u << 15); ++bits) {
    const std::uint32_t word = 0xFFE00000 | bits << 6;
    frame decoded;
    decode_header(word, decoded);
    const std::uint32_t encoded = encode_header(decoded);
    ASSERT_EQ(word & ~0x100u, encoded) << "header bits " << std::hex << bits;
    frame again;
    decode_header(encoded, again);
    ASSERT_EQ(fields_of(decoded), fields_of(again));
  }
}

TEST(frame_header, fields_no_header_gives_encode_to_nothing) {
  const auto with = [](auto change) {
    frame f;
    decode_header(0xFFFB9064, f);
    change(f);
    return f;
  };
  const frame cases[] = {
      frame{},  // never read
      with([](frame& f) { f.bitrate = 17; }),
      with([](frame& f) { f.bitrate = -2; }),
      with([](frame& f) { f.bitrate = 321; }),
      with([](frame& f) { f.sampling_rate = 22050; }),
      with([](frame& f) { f.version = 4; }),
      with([](frame& f) { f.layer = -1; }),
      with([](frame& f) { f.protection = 2; }),
      with([](frame& f) { f.padding = 2; }),
      with([](frame& f) { f.channel_mode = 5; }),
  };
  for (const frame& f : cases) EXPECT_EQ(0u, encode_header(f)) << fields_of(f);
}

TEST(frame_header, bitrate_index_finds_table_values_only) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i, bitrate_index(bitrate_from_index(static_cast<std::uint8_t>(i))));
  for (std::int16_t other : {-32768, -2, 1, 31, 33, 319, 321, 32767})
    EXPECT_EQ(-1, bitrate_index(other)) << other;
}

}  // namespace
}  // namespace ratescope::mp3
