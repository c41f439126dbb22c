// The first frame's VBR header: where "Xing" is found and what is read.
#include "mp3/frame_first.h"

#include <sstream>

#include <gtest/gtest.h>

#include "support/mp3_builder.h"

namespace ratescope::mp3 {
namespace {

using test::byte2;
using test::mp3_builder;

struct read_outcome {
  vbr_info vbr;
  std::streamoff tag_offset;
  std::streamoff end;  // where the stream stands afterwards, -1 when failed
};

read_outcome read_first(const std::string& bytes) {
  std::istringstream in(bytes);
  read_outcome r{};
  frame_first f(&r.vbr);
  f.read(in);
  r.tag_offset = f.vbr_tag_offset;
  r.end = in.good() ? static_cast<std::streamoff>(in.tellg()) : -1;
  return r;
}

TEST(frame_first, stereo_xing_with_all_flags_reads_both_counts) {
  const auto r = read_first(mp3_builder{}.xing_frame(byte2(9), 1234, 567890, 15).frames(byte2(9), 1).str());
  EXPECT_TRUE(r.vbr.is_vbr);
  EXPECT_EQ(36, r.tag_offset);
  EXPECT_EQ(1234u, r.vbr.frame_count);
  EXPECT_EQ(567890u, r.vbr.byte_count);
  EXPECT_TRUE(r.vbr.has_frame_count && r.vbr.has_byte_count && r.vbr.has_toc && r.vbr.has_scale);
  EXPECT_EQ(156, r.end);
}

TEST(frame_first, mono_xing_at_offset_21_ends_at_141) {
  const auto r = read_first(mp3_builder{}.xing_frame(byte2(9), 10, 20, 3, true).str());
  EXPECT_EQ(21, r.tag_offset);
  EXPECT_EQ(10u, r.vbr.frame_count);
  EXPECT_EQ(141, r.end);
}

TEST(frame_first, flag_word_says_which_fields_are_meaningful) {
  const struct {
    std::uint32_t flags;
    std::uint32_t frames, bytes;
    bool toc, scale;
  } cases[] = {
      {2, 0, 777, false, false},  // file size only: frame count skipped in place
      {1, 55, 0, false, false},
      {8, 0, 0, false, true},
      {0, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const auto r = read_first(mp3_builder{}.xing_frame(byte2(9), 55, 777, c.flags).str());
    EXPECT_TRUE(r.vbr.is_vbr);
    EXPECT_EQ(c.frames, r.vbr.frame_count);
    EXPECT_EQ(c.bytes, r.vbr.byte_count);
    EXPECT_EQ(c.toc, r.vbr.has_toc);
    EXPECT_EQ(c.scale, r.vbr.has_scale);
  }
}

TEST(frame_first, lowest_xing_offset_wins_and_info_is_not_a_vbr_tag) {
  std::string bytes = mp3_builder{}.frames(byte2(9), 2).str();
  bytes.replace(10, 4, "Xing");
  bytes.replace(30, 4, "Xing");
  EXPECT_EQ(10, read_first(bytes).tag_offset);

  std::string info = mp3_builder{}.frames(byte2(9), 2).str();
  info.replace(36, 4, "Info");
  const auto r = read_first(info);
  EXPECT_FALSE(r.vbr.is_vbr);
  EXPECT_EQ(116, r.end);
}

TEST(frame_first, xing_is_recognised_at_frame_offsets_4_to_36_only) {
  for (std::size_t offset = 4; offset <= 40; ++offset) {
    std::string bytes = mp3_builder{}.frames(byte2(9), 1).str();
    bytes.replace(offset, 4, "Xing");
    EXPECT_EQ(offset <= 36, read_first(bytes).vbr.is_vbr) << "tag at frame offset " << offset;
  }
}

TEST(frame_first, file_ending_inside_the_vbr_fields_reads_no_garbage) {
  // The tag and flags exist, the counts are cut off by the end of the file.
  const std::string whole = mp3_builder{}.xing_frame(byte2(9), 0xAAAAAAAA, 0xBBBBBBBB, 3).str();
  for (std::size_t cut : {40u, 44u, 46u, 48u, 50u, 52u, 54u}) {
    SCOPED_TRACE(cut);
    const auto r = read_first(whole.substr(0, cut));
    EXPECT_TRUE(r.vbr.frame_count == 0 || r.vbr.frame_count == 0xAAAAAAAA);
    EXPECT_TRUE(r.vbr.byte_count == 0 || r.vbr.byte_count == 0xBBBBBBBB);
    EXPECT_EQ(-1, r.end);
  }
  // The tag itself cut off: only whole bytes take part in the search.
  EXPECT_FALSE(read_first(whole.substr(0, 38)).vbr.is_vbr);
}

}  // namespace
}  // namespace ratescope::mp3
