// The first frame's header: what each kind of VBR header and the encoder
// tag fill in, and the CBR warning.
#include "mp3/frame_first.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/mp3_builder.h"

namespace ratescope::mp3 {
namespace {

using test::byte2;
using test::mp3_builder;

// Carries the results out of read_first, whose frame_first is gone when it returns.
struct read_outcome {
  vbr_info vbr;
  std::streamoff tag_offset;
};

read_outcome read_first(const std::string& bytes) {
  std::istringstream in(bytes);
  read_outcome r{};
  // The reader gets a pointer to r.vbr and fills it during read, so r has to be declared before f
  // and outlive it.
  frame_first f(&r.vbr);
  f.read(in);
  r.tag_offset = f.vbr_tag_offset;
  return r;
}

TEST(frame_first, stereo_xing_with_all_flags_reads_both_counts) {
  const auto r = read_first(mp3_builder{}.xing_frame(byte2(9), 1234, 567890, 15).frames(byte2(9), 1).str());
  EXPECT_TRUE(r.vbr.is_vbr);
  // Four header bytes and 32 of stereo side information come before the tag.
  EXPECT_EQ(36, r.tag_offset);
  EXPECT_EQ(1234u, r.vbr.frame_count);
  EXPECT_EQ(567890u, r.vbr.byte_count);
  EXPECT_TRUE(r.vbr.has_frame_count && r.vbr.has_byte_count && r.vbr.has_toc && r.vbr.has_scale);
  EXPECT_FALSE(r.vbr.encoder.has_value());
}

// A field whose flag is clear takes no room, so later ones move up. The bits are 1 for the frame
// count, 2 for the byte count, 4 for the table and 8 for the scale; 10 therefore means byte count
// and scale.
TEST(frame_first, flags_name_the_fields_that_follow_one_after_another) {
  const struct {
    std::uint32_t flags;
    bool mono;
    std::uint32_t frames, bytes;
    bool toc, scale;
  } cases[] = {
      {2, false, 0, 777, false, false},  // the byte count right after the flags
      {1, false, 55, 0, false, false},
      {10, true, 0, 777, false, true},
      {0, false, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // The builder is handed 55 and 777 in each case, so a count expected as 0 shows that an
    // unflagged field is not reported.
    const auto r = read_first(mp3_builder{}.xing_frame(byte2(9), 55, 777, c.flags, c.mono).str());
    EXPECT_TRUE(r.vbr.is_vbr);
    // Mono side information is 17 bytes, which puts the tag at 4 + 17 = 21.
    EXPECT_EQ(c.mono ? 21 : 36, r.tag_offset);
    EXPECT_EQ(c.frames, r.vbr.frame_count);
    EXPECT_EQ(c.bytes, r.vbr.byte_count);
    EXPECT_EQ(c.toc, r.vbr.has_toc);
    EXPECT_EQ(c.scale, r.vbr.has_scale);
  }
}

// Having a header and being VBR are separate answers: an Info tag is a header, yet leaves is_vbr
// false.
TEST(frame_first, info_vbri_and_no_header_each_say_what_the_file_is) {
  const struct {
    const char* what;
    std::string bytes;
    bool header, vbr;
  } cases[] = {
      {"Info", mp3_builder{}.xing_frame(byte2(9), 10, 4170, 15, false, "Info").str(), true, false},
      {"VBRI", mp3_builder{}.vbri_frame(byte2(9), 100, 41700).str(), true, true},
      {"audio", mp3_builder{}.frames(byte2(9), 2).str(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_first(c.bytes);
    EXPECT_EQ(c.header, r.vbr.header.has_value());
    EXPECT_EQ(c.vbr, r.vbr.is_vbr);
  }
  const auto vbri = read_first(mp3_builder{}.vbri_frame(byte2(9), 100, 41700).str());
  EXPECT_EQ(100u, vbri.vbr.frame_count);
  EXPECT_EQ(41700u, vbri.vbr.byte_count);
  EXPECT_TRUE(vbri.vbr.has_frame_count && vbri.vbr.has_byte_count && vbri.vbr.has_toc);
  EXPECT_FALSE(vbri.vbr.has_scale) << "a VBRI quality is no Xing scale";
}

TEST(frame_first, encoder_tag_after_the_xing_fields_is_read) {
  const auto r = read_first(mp3_builder{}.xing_frame(byte2(9), 5, 2085).encoder_tag("LAME3.100", 4, 576, 1201).str());
  ASSERT_TRUE(r.vbr.encoder.has_value());
  EXPECT_EQ("LAME3.100", r.vbr.encoder->name);
  // The tag packs delay and padding as 12 bits each into three bytes: 576 and 1201 are 0x240 and
  // 0x4B1, stored as 24 04 B1. Both need more than 8 bits, so a wrong split of the middle byte
  // would show.
  EXPECT_EQ(576u, r.vbr.encoder->delay);
  EXPECT_EQ(1201u, r.vbr.encoder->padding);
  EXPECT_TRUE(r.vbr.encoder->tag_crc_ok);
}

TEST(frame_first, file_ending_inside_the_vbr_fields_reads_no_garbage) {
  // The tag and flags exist, the counts are cut off by the end of the file.
  const std::string whole = mp3_builder{}.xing_frame(byte2(9), 0xAAAAAAAA, 0xBBBBBBBB, 3).str();
  // The tag starts at 36, the flags at 40, the frame count at 44 and the byte count at 48. Cuts at
  // 46 and 50 thus fall inside a count, the others on or between field edges.
  for (std::size_t cut : {40u, 44u, 46u, 48u, 50u, 52u, 54u}) {
    SCOPED_TRACE(cut);
    const auto r = read_first(whole.substr(0, cut));
    // A count is either complete or still 0. The repeated AA and BB bytes make a half-read or
    // misplaced value match neither.
    EXPECT_TRUE(r.vbr.frame_count == 0 || r.vbr.frame_count == 0xAAAAAAAA);
    EXPECT_TRUE(r.vbr.byte_count == 0 || r.vbr.byte_count == 0xBBBBBBBB);
  }
  // The tag itself cut off: only whole bytes take part in the search.
  EXPECT_FALSE(read_first(whole.substr(0, 38)).vbr.is_vbr);
}

}  // namespace
}  // namespace ratescope::mp3
