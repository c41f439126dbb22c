// Counting frames per bitrate.
#include "mp3/histogram.h"

#include <gtest/gtest.h>

namespace ratescope::mp3 {
namespace {

frame_list frames_at(std::initializer_list<std::pair<std::int16_t, int>> runs) {
  frame_list frames;
  for (const auto& [bitrate, count] : runs)
    for (int i = 0; i < count; ++i) {
      frame f;
      f.bitrate = bitrate;
      frames.push_back(f);
    }
  return frames;
}

TEST(bitrate_histogram, starts_with_sixteen_zero_counts_in_signed_order) {
  const bitrate_histogram h;
  std::vector<std::int16_t> keys;
  for (const auto& [bitrate, count] : h.counts) {
    keys.push_back(bitrate);
    EXPECT_EQ(0u, count);
  }
  EXPECT_EQ((std::vector<std::int16_t>{-1, 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}),
            keys);
  EXPECT_EQ(0u, h.max_count);
  EXPECT_FALSE(h.computed);
}

TEST(bitrate_histogram, counts_every_frame_or_skips_the_vbr_first) {
  const frame_list frames = frames_at({{128, 1}, {128, 999}, {-1, 3}, {0, 2}});
  bitrate_histogram all;
  all.count(frames, false);
  EXPECT_EQ(1000u, all.counts.at(128));
  EXPECT_EQ(3u, all.counts.at(-1));
  EXPECT_EQ(2u, all.counts.at(0));
  EXPECT_EQ(1000u, all.max_count);
  EXPECT_EQ(16u, all.counts.size());
  EXPECT_TRUE(all.computed);

  bitrate_histogram vbr;
  vbr.count(frames, true);
  EXPECT_EQ(999u, vbr.counts.at(128));
  EXPECT_EQ(999u, vbr.max_count);
}

TEST(bitrate_histogram, a_bitrate_outside_the_table_gets_a_count_of_its_own) {
  bitrate_histogram h;
  h.count(frames_at({{17, 4}, {128, 2}, {17, 1}}), false);
  EXPECT_EQ(17u, h.counts.size());
  EXPECT_EQ(5u, h.counts.at(17));
  EXPECT_EQ(2u, h.counts.at(128));
  EXPECT_EQ(5u, h.max_count);
}

TEST(bitrate_histogram, vbr_file_of_one_frame_counts_nothing) {
  bitrate_histogram h;
  h.count(frames_at({{128, 1}}), true);
  EXPECT_EQ(0u, h.max_count);
  EXPECT_EQ(0u, h.counts.at(128));
}

}  // namespace
}  // namespace ratescope::mp3
