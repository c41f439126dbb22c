// The ID3v2 tag header and its syncsafe size.
#include "mp3/id3v2tag.h"

#include <sstream>

#include <gtest/gtest.h>

#include "errors.h"
#include "support/expect_error.h"

namespace ratescope::mp3 {
namespace {

// Each byte gives its low seven bits, the first byte highest: 00 00 02 01 is 2 << 7 | 1 = 257, and
// 00 00 01 00 is 128 where plain bytes would make 256.
TEST(id3v2tag, syncsafe_size_uses_seven_bits_per_byte) {
  const struct {
    std::array<unsigned char, 4> bytes;
    std::uint32_t size;
  } cases[] = {
      {{0x00, 0x00, 0x02, 0x01}, 257},
      {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0x7F, 0x7F, 0x7F, 0x7F}, (1u << 28) - 1},
      {{0xFF, 0xFF, 0xFF, 0xFF}, (1u << 28) - 1},  // top bits ignored
      {{0x00, 0x00, 0x01, 0x00}, 128},
  };
  for (const auto& c : cases) EXPECT_EQ(c.size, syncsafe_size(c.bytes));
}

TEST(id3v2tag, read_fills_fields_and_stops_after_ten_bytes) {
  // The length is passed because the header holds zero bytes, at which a plain literal would end:
  // ten bytes of header and four after it.
  std::istringstream in(std::string("ID3\x04\x00\x40\x00\x00\x02\x01rest", 14));
  id3v2tag tag;
  tag.read(in);
  EXPECT_EQ((std::array<std::uint8_t, 2>{4, 0}), tag.version);
  EXPECT_EQ(0x40, tag.flags);
  EXPECT_EQ(257u, tag.size);
  EXPECT_EQ(10, in.tellg());
}

TEST(id3v2tag, short_or_foreign_headers_fail_with_their_messages) {
  const struct {
    std::string bytes;
    const char* message;
    int code;
  } cases[] = {
      {"ID3", "Failed to read header", 74},
      {"ID3\x03\x00", "Failed to read header", 74},
      {"", "Failed to read header", 74},
      {"MP3\x03\x00\x00\x00\x00\x00\x00", "Unsupported file format.", 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    std::istringstream in(c.bytes);
    id3v2tag tag;
    // The error type is written into the call and cannot come from the table, so the code picks
    // the branch.
    if (c.code == 74) EXPECT_ERROR(tag.read(in), e_read_failure, c.message, c.code);
    else EXPECT_ERROR(tag.read(in), e_bad_filetype, c.message, c.code);
  }
}

TEST(id3v2tag, a_header_cut_anywhere_fails_as_a_read_of_the_header) {
  const std::string whole("ID3\x03\x00\x00\x00\x00\x02\x01", 10);
  // Starting at 3 keeps the "ID3" signature whole, so it is the read that fails and not the file
  // type; the longest cut, 9 bytes, lacks a single byte.
  for (std::size_t length = 3; length < whole.size(); ++length) {
    SCOPED_TRACE(::testing::Message() << "cut to " << length << " bytes");
    std::istringstream in(whole.substr(0, length));
    id3v2tag tag;
    EXPECT_ERROR(tag.read(in), e_read_failure, "Failed to read header", 74);
  }
}

}  // namespace
}  // namespace ratescope::mp3
