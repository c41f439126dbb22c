// Frames kept compactly and given back unchanged, in order.
#include "mp3/frame_list.h"

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ratescope::mp3 {
namespace {

std::string fields_of(const frame& f) {
  std::ostringstream out;
  out << f.version << " " << f.layer << " " << int(f.protection) << " " << f.bitrate << " "
      << f.sampling_rate << " " << int(f.padding) << " " << f.channel_mode << " @" << f.position;
  return out.str();
}

bool same(const frame& a, const frame& b) {
  return a.version == b.version && a.layer == b.layer && a.protection == b.protection &&
         a.bitrate == b.bitrate && a.sampling_rate == b.sampling_rate && a.padding == b.padding &&
         a.channel_mode == b.channel_mode && a.position == b.position;
}

frame read_frame(std::uint32_t word, std::streamoff position) {
  frame f;
  decode_header(word, f);
  f.position = position;
  return f;
}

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
  for (const frame& f : expected)
    ++tally[static_cast<std::size_t>(
        bitrate_index(static_cast<unsigned>(f.version), static_cast<unsigned>(f.layer), f.bitrate))];
  EXPECT_EQ(tally, list.bitrate_tally());
  EXPECT_EQ(0u, list.other_bitrates());
}

TEST(frame_list, keeps_frames_no_header_gives_whole_and_in_place) {
  frame unread;  // every field at its default, position -1
  frame odd_bitrate = read_frame(0xFFFB9064, 100);
  odd_bitrate.bitrate = 17;
  const frame beyond_48_bits = read_frame(0xFFFB9064, std::streamoff{1} << 50);
  const frame plain = read_frame(0xFFFB9264, 417);

  const std::vector<frame> frames{plain, unread, odd_bitrate, plain, beyond_48_bits};
  frame_list list;
  for (const frame& f : frames) list.push_back(f);
  std::vector<std::string> got;
  for (auto it = list.begin(); it != list.end(); ++it) got.push_back(fields_of(*it));
  std::vector<std::string> want;
  for (const frame& f : frames) want.push_back(fields_of(f));
  EXPECT_EQ(want, got);
  EXPECT_EQ(17, std::next(list.begin(), 2)->bitrate);
  // The frame never read holds bitrate -1, the bad index, as a table value.
  EXPECT_EQ(1u, list.bitrate_tally()[15]);
  EXPECT_EQ(3u, list.bitrate_tally()[9]);
  EXPECT_EQ(1u, list.other_bitrates());
}

TEST(frame_list, copies_and_moves_keep_the_frames) {
  frame_list list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  frame odd;
  odd.bitrate = 17;
  list.push_back(read_frame(0xFFFB9064, 0));
  list.push_back(odd);

  const frame_list copy = list;
  frame_list moved = std::move(list);
  for (const frame_list* l : {&copy, static_cast<const frame_list*>(&moved)}) {
    ASSERT_EQ(2u, l->size());
    EXPECT_EQ(128, l->front().bitrate);
    EXPECT_EQ(17, l->back().bitrate);
  }
  frame_list assigned;
  assigned = copy;
  EXPECT_EQ(2u, assigned.size());
  EXPECT_EQ(17, assigned.back().bitrate);
}

}  // namespace
}  // namespace ratescope::mp3
