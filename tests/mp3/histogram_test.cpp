// Counting frames per bitrate.
#include "mp3/histogram.h"

#include <gtest/gtest.h>

#include "support/frame_fields.h"

namespace ratescope::mp3 {
namespace {

// Runs of frames with the header bytes 1 and 2 given, byte 2's bitrate
// index in its top four bits.
frame_list frames_at(std::initializer_list<std::pair<std::uint32_t, int>> runs, std::uint32_t b1 = 0xFB) {
  frame_list frames;
  // The position moves on before it is used, so the first frame sits at 100 and the next ones 100
  // apart.
  std::streamoff position = 0;
  for (const auto& [b2, count] : runs)
    for (int i = 0; i < count; ++i) frames.push_back(test::frame_of(0xFF000040 | b1 << 16 | b2 << 8, position += 100));
  return frames;
}

TEST(bitrate_histogram, counts_every_frame_or_skips_the_vbr_first) {
  // The first 0x90 frame is a run of its own because it stands in the place of a VBR header frame:
  // counting it gives 1000 at 128 kbit/s, skipping it 999.
  const frame_list frames = frames_at({{0x90, 1}, {0x90, 999}, {0xF0, 3}, {0x00, 2}});
  bitrate_histogram all;
  all.count(frames, false);
  EXPECT_EQ(1000u, all.counts.at(128));
  EXPECT_EQ(3u, all.counts.at(-1));
  EXPECT_EQ(2u, all.counts.at(0));
  EXPECT_EQ(1000u, all.max_count);
  // Only three keys have frames, but the map holds an entry for each of the 16 values of the
  // four-bit index.
  EXPECT_EQ(16u, all.counts.size());
  EXPECT_TRUE(all.computed);

  bitrate_histogram vbr;
  vbr.count(frames, true);
  EXPECT_EQ(999u, vbr.counts.at(128));
  EXPECT_EQ(999u, vbr.max_count);
}

TEST(bitrate_histogram, keys_are_the_first_frames_table_in_signed_order) {
  bitrate_histogram h;
  h.count(frames_at({{0x10, 2}, {0xE0, 1}}, 0xF3), false);  // MPEG-2 Layer III
  std::vector<std::int16_t> keys;
  for (const auto& entry : h.counts) keys.push_back(entry.first);
  EXPECT_EQ((std::vector<std::int16_t>{-1, 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}), keys);
  EXPECT_EQ(2u, h.counts.at(8));
  EXPECT_EQ(1u, h.counts.at(160));
}

TEST(bitrate_histogram, vbr_file_of_one_frame_counts_nothing) {
  bitrate_histogram h;
  h.count(frames_at({{0x90, 1}}), true);
  EXPECT_EQ(0u, h.max_count);
  // The skipped frame still sets up the keys: at() would throw if 128 had no entry with a count of
  // zero.
  EXPECT_EQ(0u, h.counts.at(128));
}

}  // namespace
}  // namespace ratescope::mp3
