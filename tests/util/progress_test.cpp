// The progress line's text: done of total, the rate, the time left or taken.
#include "util/progress.h"

#include <gtest/gtest.h>

namespace tallow {
namespace {

TEST(progress_line, says_how_far_how_fast_and_how_long) {
  const struct {
    std::size_t done, total;
    double seconds;
    bool over;
    const char* text;
    const char* counts = "";
  } cases[] = {
      {5, 20, 2.0, false, "5/20 files, 3 files/s, 0:06 left"},
      {0, 20, 0.5, false, "0/20 files, 0 files/s, time left unknown"},
      {1000, 20000, 10.0, false, "1000/20000 files, 100 files/s, 3:10 left"},
      {20, 20, 65.4, true, "20/20 files, 0 files/s, in 1:05"},
      {20000, 20000, 0.16, true, "20000/20000 files, 125000 files/s, in 0:00"},
      // The last line ends in the counts it is given; a line before it never.
      {304, 304, 8.0, true, "304/304 files, 38 files/s, in 0:08; 304 files: 206 clean, 20 with notes, 56 damaged, 22 failed",
       "304 files: 206 clean, 20 with notes, 56 damaged, 22 failed"},
      {5, 20, 2.0, false, "5/20 files, 3 files/s, 0:06 left", "20 files: 20 clean, 0 with notes, 0 damaged, 0 failed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, progress_line::text(c.done, c.total, c.seconds, c.over, c.counts)) << c.done << " of " << c.total;
}

}  // namespace
}  // namespace tallow
