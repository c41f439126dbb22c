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
      {{0xFF, 0xFA, 0x00, 0x00}, 3, 1, 0, 0, 44100, 0, 0},    // free format, CRC
      {{0xFF, 0xF3, 0x90, 0x40}, 2, 1, 1, 80, 22050, 0, 1},   // MPEG-2 Layer III
      {{0xFF, 0xF3, 0x14, 0xC0}, 2, 1, 1, 8, 24000, 0, 3},
      {{0xFF, 0xE3, 0x90, 0x40}, 0, 1, 1, 80, 11025, 0, 1},   // MPEG 2.5 Layer III
      {{0xFF, 0xE2, 0xE8, 0x40}, 0, 1, 0, 160, 8000, 0, 1},
      {{0xFF, 0xFD, 0xA4, 0x00}, 3, 2, 1, 192, 48000, 0, 0},  // MPEG-1 Layer II
      {{0xFF, 0xFD, 0xF2, 0xC0}, 3, 2, 1, -1, 44100, 1, 3},   // bad index, padded, mono
      {{0xFF, 0xF5, 0x98, 0x40}, 2, 2, 1, 80, 16000, 0, 1},   // MPEG-2 Layer II
      {{0xFF, 0xFF, 0xE0, 0x80}, 3, 3, 1, 448, 44100, 0, 2},  // MPEG-1 Layer I, dual channel
      {{0xFF, 0xF7, 0xE0, 0x80}, 2, 3, 1, 256, 22050, 0, 2},  // MPEG-2 Layer I
      {{0xFF, 0xF1, 0x10, 0x00}, 2, 0, 1, 8, 22050, 0, 0},    // reserved layer: the Layer III row
      {{0xFF, 0xF9, 0xE0, 0x00}, 3, 0, 1, 320, 44100, 0, 0},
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

TEST(frame_header, each_version_and_layer_has_its_bitrate_row) {
  // The row's ends and its free and bad entries tell the five rows apart.
  const struct {
    unsigned version, layer;
    std::int16_t lowest, highest;
  } cases[] = {
      {3, 3, 32, 448}, {3, 2, 32, 384}, {3, 1, 32, 320}, {3, 0, 32, 320},
      {2, 3, 32, 256}, {2, 2, 8, 160},  {2, 1, 8, 160},  {2, 0, 8, 160},
      {0, 3, 32, 256}, {0, 2, 8, 160},  {0, 1, 8, 160},  {0, 0, 8, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "version " << c.version << ", layer " << c.layer);
    const std::vector<std::int16_t> row = bitrate_table(c.version, c.layer);
    ASSERT_EQ(16u, row.size());
    EXPECT_EQ(0, row[0]);
    EXPECT_EQ(c.lowest, row[1]);
    EXPECT_EQ(c.highest, row[14]);
    EXPECT_EQ(-1, row[15]);
    for (std::size_t i = 2; i < 15; ++i) EXPECT_LT(row[i - 1], row[i]) << "index " << i;
  }
  EXPECT_EQ(bitrate_table(3, 1), bitrate_table());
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
      {"\xFF\xEB\x90\x64", "Invalid frame start.", 65},  // the reserved version is no sync
      {"\xFF\xD3\x90\x64", "Invalid frame start.", 65},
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

TEST(frame_header, length_follows_each_layers_formula_or_is_unusable) {
  const struct {
    std::array<unsigned char, 4> bytes;
    int length;
  } cases[] = {
      {{0xFF, 0xFB, 0x90, 0x40}, 417},   // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
      {{0xFF, 0xFB, 0x92, 0x40}, 418},   // padded
      {{0xFF, 0xFB, 0x10, 0x40}, 104},   // 32 kbit/s
      {{0xFF, 0xFB, 0xE8, 0x40}, 1440},  // 320 kbit/s, 32 kHz
      {{0xFF, 0xF3, 0x80, 0x40}, 208},   // MPEG-2 Layer III, 64 kbit/s, 22.05 kHz: 72000 * 64 / 22050
      {{0xFF, 0xE3, 0x1A, 0x40}, 73},    // MPEG 2.5 Layer III, 8 kbit/s, 8 kHz, padded
      {{0xFF, 0xFD, 0xA4, 0x40}, 576},   // MPEG-1 Layer II, 192 kbit/s, 48 kHz
      {{0xFF, 0xF5, 0x96, 0x40}, 481},   // MPEG-2 Layer II, 80 kbit/s, 24 kHz, padded
      {{0xFF, 0xFF, 0xEA, 0x40}, 676},   // MPEG-1 Layer I, 448 kbit/s, 32 kHz, padded: (168 + 1) * 4
      {{0xFF, 0xFF, 0x10, 0x40}, 32},    // 32 kbit/s, 44.1 kHz: 8 slots
      {{0xFF, 0xF7, 0x10, 0x40}, 68},    // MPEG-2 Layer I, 32 kbit/s, 22.05 kHz: 17 slots
      {{0xFF, 0xFB, 0x02, 0x40}, 0},     // free format
      {{0xFF, 0xFB, 0xF0, 0x40}, 0},     // bad index
      {{0xFF, 0xFB, 0x9C, 0x40}, 0},     // reserved rate: no division by zero
      {{0xFF, 0xF9, 0x90, 0x40}, 0},     // reserved layer
  };
  for (const auto& c : cases) {
    frame f;
    decode_header(c.bytes, f);
    EXPECT_EQ(c.length, f.length()) << std::hex << "bytes 1, 2 = " << int(c.bytes[1]) << ", " << int(c.bytes[2]);
  }
}

TEST(frame_header, decoding_keeps_the_header_word) {
  frame f;
  decode_header(std::array<unsigned char, 4>{0xFF, 0xE3, 0x28, 0xC4}, f);
  EXPECT_EQ(0xFFE328C4u, f.header);
  EXPECT_EQ(0u, frame{}.header) << "a frame never read has no header";
}

}  // namespace
}  // namespace ratescope::mp3
