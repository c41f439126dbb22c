// Frames kept compactly and given back unchanged, in order.
#include "mp3/frame_list.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/frame_fields.h"

namespace ratescope::mp3 {
namespace {

using test::fields_of;

frame read_frame(std::uint32_t word, std::streamoff position) { return test::frame_of(word, position); }

bool same(const frame& a, const frame& b) { return fields_of(a) == fields_of(b); }

TEST(frame_list, gives_back_every_frame_in_order_across_its_blocks) {
  // Enough frames to fill the small blocks and several huge-page ones, with
  // the header bits varying from frame to frame.
  std::vector<frame> expected;
  frame_list list;
  // Positions mostly a frame apart, now and then 65 535 bytes or more
  // further, or back before the one before, or past 2^48.
  std::streamoff position = 0;
  for (std::uint32_t i = 0; i < 600'000; ++i) {
    position += i % 1000 == 1 ? 65535 + i % 7 : i % 5000 == 3 ? -9 : i == 500'000 ? std::streamoff{1} << 50 : 417 + i % 2;
    const frame f = read_frame(0xFFE00000 | (i * 2654435761u >> 17) << 6, position);
    expected.push_back(f);
    list.push_back(f);
  }
  ASSERT_EQ(expected.size(), list.size());
  std::size_t i = 0;
  for (const frame& f : list) {
    ASSERT_TRUE(same(expected[i], f)) << "frame " << i << ": " << fields_of(f) << ", appended "
                                      << fields_of(expected[i]);
    ++i;
  }
  EXPECT_EQ(expected.size(), i);
  EXPECT_EQ(fields_of(expected.front()), fields_of(list.front()));
  EXPECT_EQ(fields_of(expected.back()), fields_of(list.back()));

  std::array<std::uint64_t, 16> tally{};
  for (const frame& f : expected) ++tally[f.header >> 12 & 0xF];
  EXPECT_EQ(tally, list.bitrate_tally());
}

TEST(frame_list, truncated_lists_equal_lists_built_to_that_length) {
  // Cut inside the first block, at its end, at the end of the small blocks
  // (523 264 records), in a huge block, after far positions; then appended
  // to again.
  std::vector<frame> frames;
  std::streamoff position = 0;
  for (std::uint32_t i = 0; i < 700'000; ++i) {
    position += i % 777 == 5 ? 70000 : 417;
    frames.push_back(read_frame(0xFFE00000 | (i * 2654435761u >> 17) << 6, position));
  }
  for (const std::size_t count : {std::size_t{1}, std::size_t{1000}, std::size_t{1024}, std::size_t{523'264},
                                  std::size_t{600'001}, frames.size()}) {
    SCOPED_TRACE(count);
    frame_list cut;
    for (const frame& f : frames) cut.push_back(f);
    cut.truncate(count);
    frame_list built;
    for (std::size_t i = 0; i < count; ++i) built.push_back(frames[i]);
    const frame more = read_frame(0xFFFB9044, frames[count - 1].position + 100'000);
    cut.push_back(more);
    built.push_back(more);
    ASSERT_EQ(built.size(), cut.size());
    EXPECT_EQ(built.header_tally(), cut.header_tally());
    EXPECT_TRUE(std::equal(built.begin(), built.end(), cut.begin(), same));
    EXPECT_TRUE(same(more, cut.back()));
  }
}

TEST(frame_list, every_header_comes_back_with_the_same_fields) {
  // The fifteen bits from version to channel mode, private bit included,
  // each kept in a record and decoded again.
  frame_list list;
  std::vector<std::string> expected;
  for (std::uint32_t bits = 0; bits < (1u << 15); ++bits) {
    const frame f = read_frame(0xFFE00000 | bits << 6 | 0x2A, 4 * std::streamoff{bits});
    expected.push_back(fields_of(f));
    list.push_back(f);
  }
  std::size_t i = 0;
  for (const frame& f : list) ASSERT_EQ(expected[i++], fields_of(f)) << "header bits " << std::hex << i - 1;
  EXPECT_EQ(expected.size(), i);
}

TEST(frame_list, refuses_a_frame_that_was_never_read) {
  frame_list list;
  list.push_back(read_frame(0xFFFB9064, 0));
  EXPECT_THROW(list.push_back(frame{}), std::invalid_argument);
  EXPECT_EQ(1u, list.size());
  EXPECT_EQ(0, list.back().position);
}

TEST(frame_list, copies_and_moves_keep_the_frames) {
  frame_list list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  list.push_back(read_frame(0xFFFB9064, 0));
  list.push_back(read_frame(0xFFFBF064, 1 << 20));

  const frame_list copy = list;
  frame_list moved = std::move(list);
  for (const frame_list* l : {&copy, static_cast<const frame_list*>(&moved)}) {
    ASSERT_EQ(2u, l->size());
    EXPECT_EQ(128, l->front().bitrate);
    EXPECT_EQ(-1, l->back().bitrate);
    EXPECT_EQ(1 << 20, l->back().position);
  }
  frame_list assigned;
  assigned = copy;
  EXPECT_EQ(2u, assigned.size());
  EXPECT_EQ(-1, assigned.back().bitrate);
}

}  // namespace
TEST(frame_list, tallies_each_kind_of_header_apart) {
  for (std::size_t i = 0; i < frame_list::tally_size; ++i)
    ASSERT_EQ(i, frame_list::tally_index(frame_list::header_of_tally_index(i))) << "index " << i;
  // MPEG-1 and MPEG-2 Layer III at the same indices.
  frame_list list;
  for (const std::uint32_t header : {0xFFFB9064u, 0xFFFB9044u, 0xFFF39064u})
    list.push_back(read_frame(header, static_cast<std::streamoff>(list.size()) * 500));
  EXPECT_EQ(2u, list.header_tally()[frame_list::tally_index(0xFFFB9064u)]);
  EXPECT_EQ(1u, list.header_tally()[frame_list::tally_index(0xFFF39064u)]);
}

}  // namespace ratescope::mp3
