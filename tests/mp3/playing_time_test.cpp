// The playing time of a byte of a stream.
#include "mp3/playing_time.h"

#include <gtest/gtest.h>

#include "support/mp3_builder.h"

namespace ratescope::mp3 {
namespace {

using test::byte2;
using test::mp3_builder;

TEST(playing_time, a_position_is_at_the_start_of_the_frame_it_stops_before) {
  // MPEG-1 Layer III at 44.1 kHz: 1152 samples, 417 bytes a frame at 128
  // kbit/s; the VBR header frame before them plays nothing.
  const std::string header = mp3_builder{}.xing_frame(byte2(9), 10, 0, 1).str();
  const auto first = static_cast<std::int64_t>(header.size());
  stream s("input.mp3", tallow::file::in_memory, header + mp3_builder{}.frames(byte2(9), 10).str());
  s.scan();
  const double frame = 1152.0 / 44100;
  const struct {
    const char* what;
    std::int64_t position;
    double seconds;
  } cases[] = {
      {"the header frame", 0, 0},
      {"the first audio frame", first, 0},
      {"inside the third frame", first + 2 * 417 + 5, 3 * frame},
      {"the last frame", first + 9 * 417, 9 * frame},
      {"past the last frame", first + 10 * 417 + 100, 10 * frame},
  };
  std::vector<std::int64_t> positions;
  for (const auto& c : cases) positions.push_back(c.position);
  const std::vector<double> times = playing_times(s, positions);
  ASSERT_EQ(positions.size(), times.size());
  for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(cases[i].seconds, times[i], 1e-9) << cases[i].what;
  EXPECT_NEAR(10 * frame, s.histogram().duration_seconds(), 1e-9);
}

}  // namespace
}  // namespace ratescope::mp3
