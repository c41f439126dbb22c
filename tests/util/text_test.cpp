// stringify, pad_text, ends_with and to_lower.
#include "util/text.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace ratescope {
namespace {

TEST(stringify, writes_plain_decimal_and_six_significant_digits) {
  EXPECT_EQ("4294967295", stringify(std::uint32_t{4294967295u}));
  EXPECT_EQ("-1", stringify(std::int16_t{-1}));
  EXPECT_EQ("128", stringify(128.0f));
  EXPECT_EQ("192.346", stringify(192.34567f));
  EXPECT_EQ("100", stringify(99.999992f));
}

TEST(pad_text, widens_by_alignment_and_never_cuts) {
  const struct {
    std::string text;
    std::size_t width;
    std::string filler;
    text_alignment alignment;
    std::string expected;
  } cases[] = {
      {"free", 7, " ", align_right, "   free"},
      {"12", 5, " ", align_left, "12   "},
      {"ab", 7, "xy", align_center, "xyabxyx"},  // odd remainder on the right
      {"", 4, ".", align_left, "...."},
      {"abcdef", 3, " ", align_right, "abcdef"},
      {"ab", 5, "123", align_right, "123ab"},
      {"ab", 6, "123", align_left, "ab1231"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, pad_text(c.text, c.width, c.filler, c.alignment));
}

TEST(ends_with, is_exact_and_case_sensitive) {
  EXPECT_TRUE(ends_with("song.mp3.png", ".png"));
  EXPECT_FALSE(ends_with("song.PNG", ".png"));
  EXPECT_FALSE(ends_with("png", ".png"));
  EXPECT_TRUE(ends_with("", ""));
}

TEST(to_lower, lowers_ascii_only) {
  EXPECT_EQ("list", to_lower("LiST"));
  EXPECT_EQ("gd\xC4", to_lower("GD\xC4"));
}

}  // namespace
}  // namespace ratescope
