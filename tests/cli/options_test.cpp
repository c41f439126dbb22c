// The version date.
#include "cli/options.h"

#include <gtest/gtest.h>

namespace ratescope {
namespace {

// Checks that compilation_date joins a date and time in the layout of __DATE__ and __TIME__, works
// out the weekday and keeps a one-digit day space-padded.
TEST(compilation_date, is_written_in_asctime_layout) {
  EXPECT_EQ("Tue Dec 22 00:15:09 2026", compilation_date("Dec 22 2026", "00:15:09"));
  EXPECT_EQ("Sat Jan  1 12:00:00 2000", compilation_date("Jan  1 2000", "12:00:00"));
  EXPECT_EQ("Thu Feb 29 23:59:59 2024", compilation_date("Feb 29 2024", "23:59:59"));
  EXPECT_EQ("Thu Jan  1 00:00:00 1970", compilation_date("Jan  1 1970", "00:00:00"));
}

}  // namespace
}  // namespace ratescope
