// stringify, pad_text, ends_with, to_lower, valid_utf8 and
// without_noncharacters.
#include "util/text.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace ratescope {
namespace {

// Calls each text helper with fixed inputs and compares whole results, so a change of a single
// byte fails a test. The tests share no state beyond one constant, the UTF-8 form of U+FFFD, and
// can run in any order. Larger sets of inputs stand in tables that a loop walks, some with a
// phrase for each row that names it in a failure. Input outside ASCII is mostly spelled out as
// bytes, because the expectations concern exact UTF-8 sequences.
TEST(stringify, writes_plain_decimal_and_six_significant_digits) {
  EXPECT_EQ("4294967295", stringify(std::uint32_t{4294967295u}));
  EXPECT_EQ("-1", stringify(std::int16_t{-1}));
  EXPECT_EQ("128", stringify(128.0f));
  EXPECT_EQ("192.346", stringify(192.34567f));
  // The float just below 100 rounds to 100.000 at six significant digits, and the trailing zeros
  // are dropped.
  EXPECT_EQ("100", stringify(99.999992f));
}

// The filler repeats and is cut to fit: "ab" at width 6 lacks four characters, which "123" fills
// as "1231". Centred at width 7 it lacks five, two on the left and three on the right, and each
// side begins the filler anew.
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
  // A text shorter than the suffix must give false, not a start position below zero.
  EXPECT_FALSE(ends_with("png", ".png"));
  EXPECT_TRUE(ends_with("", ""));
}

TEST(to_lower, lowers_ascii_only) {
  EXPECT_EQ("list", to_lower("LiST"));
  // 0xC4 is a capital letter in Latin-1 but a lead byte in UTF-8; lowering it would break the
  // sequence it begins.
  EXPECT_EQ("gd\xC4", to_lower("GD\xC4"));
}

// U+FFFD in UTF-8.
const std::string replacement = "\xEF\xBF\xBD";

// After the lead byte 0xED only 0x80 to 0x9F may follow in UTF-8, so ED 9F BF stays and ED A0 80
// is malformed. Each bad byte gives its own U+FFFD: three bytes in, nine out.
TEST(valid_utf8, replaces_surrogates_encoded_as_utf8_byte_by_byte_and_keeps_noncharacters) {
  const std::string three = replacement + replacement + replacement;
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"a lone high surrogate, U+D800", "a\xED\xA0\x80z", "a" + three + "z"},
      {"a lone low surrogate, U+DFFF", "\xED\xBF\xBF", three},
      {"a pair in CESU-8, two sequences of three", "\xED\xA0\xBD\xED\xB8\x80", three + three},
      {"U+D7FF, the last code point before them", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"U+FFFE, a noncharacter but UTF-8", "\xEF\xBF\xBE", "\xEF\xBF\xBE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, valid_utf8(c.text));
  }
}

// Malformed bytes pass through unchanged here, unlike in valid_utf8. The overlong F0 8F BF BF
// would decode to U+FFFF but is left alone, and after the cut EF BF the scan must pick up again at
// the next EF.
TEST(without_noncharacters, replaces_each_of_the_66_and_keeps_their_neighbours) {
  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"U+FDD0, the first of the block", "a\xEF\xB7\x90z", "a" + replacement + "z"},
      {"U+FDEF, the last of the block", "\xEF\xB7\xAF", replacement},
      {"U+FDCF, before the block", "\xEF\xB7\x8F", "\xEF\xB7\x8F"},
      {"U+FDF0, after the block", "\xEF\xB7\xB0", "\xEF\xB7\xB0"},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", replacement + replacement},
      {"U+FFFD itself", replacement, replacement},
      {"U+1FFFE", "\xF0\x9F\xBF\xBE", replacement},
      {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", replacement},
      {"U+10FFFD, a private use character", "\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"},
      {"U+1FFFD", "\xF0\x9F\xBF\xBD", "\xF0\x9F\xBF\xBD"},
      {"ASCII and two-byte text", "caf\xC3\xA9 \x01", "caf\xC3\xA9 \x01"},
      {"bytes that are no UTF-8 are kept", "\xFF\xEF\xBF", "\xFF\xEF\xBF"},
      {"a cut sequence before a noncharacter", "\xEF\xBF\xEF\xBF\xBF", "\xEF\xBF" + replacement},
      {"an overlong form of U+FFFF is no character", "\xF0\x8F\xBF\xBF", "\xF0\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, without_noncharacters(c.text));
  }
  // Every plane's last two, 34 in all, and the 32 of the block.
  int replaced = 0;
  for (char32_t plane = 0; plane <= 0x10; ++plane)
    for (const char32_t low : {0xFFFEu, 0xFFFFu}) {
      const char32_t cp = plane << 16 | low;
      std::string utf8;
      // Only plane 0 takes three bytes: U+FFFE becomes EF BF BE.
      if (cp < 0x10000) {
        utf8 = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                static_cast<char>(0x80 | (cp & 0x3F))};
      } else {
        // U+1FFFE gives F0 9F BF BE, the same bytes as its row in the table.
        utf8 = {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
      }
      // The comparison adds 1 when the whole sequence became exactly one U+FFFD, otherwise 0.
      replaced += without_noncharacters(utf8) == replacement;
    }
  // U+FDD0 to U+FDEF share the bytes EF B7, so only the last byte runs, from 0x90 to 0xAF.
  for (unsigned low = 0x90; low <= 0xAF; ++low)
    replaced += without_noncharacters(std::string("\xEF\xB7") + static_cast<char>(low)) == replacement;
  EXPECT_EQ(66, replaced);
}

// The limit counts characters, and the ellipsis is one of them. Eleven letters at most 10 leave
// nine to keep: five in front, four at the end.
TEST(text, names_are_cut_in_the_middle_on_whole_characters) {
  const struct {
    std::string name;
    std::size_t most;
    std::string shown;
  } cases[] = {
      {"short.mp3", 20, "short.mp3"},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghijk", 10, "abcde\u2026hijk"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5, "\u00e9\u00e9\u2026\u00e9\u00e9"},  // two bytes each
      {"abcdef", 2, "abcdef"},  // no room for an ellipsis: left whole
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, shortened_in_the_middle(c.name, c.most)) << c.name;
}

// Whole seconds are cut off, so 59.99 reads 0:59, while tenths are rounded first: 59.96 becomes
// 60.0 and carries into the minute. The hours appear from 3600 seconds on.
TEST(text, times_read_as_a_clock_and_counts_with_thousands) {
  EXPECT_EQ("0:00", clock_time(0));
  EXPECT_EQ("0:59", clock_time(59.99));
  EXPECT_EQ("4:00", clock_time(240));
  EXPECT_EQ("59:59", clock_time(3599));
  EXPECT_EQ("1:00:00", clock_time(3600));
  EXPECT_EQ("10:00:01", clock_time(36001));
  EXPECT_EQ("0:00.0", clock_time_tenths(0.04));
  EXPECT_EQ("1:00.0", clock_time_tenths(59.96));
  EXPECT_EQ("1:00:00.5", clock_time_tenths(3600.5));
  EXPECT_EQ("0", with_thousands(0));
  EXPECT_EQ("999", with_thousands(999));
  EXPECT_EQ("1,000", with_thousands(1000));
  EXPECT_EQ("1,378,141", with_thousands(1378141));
}

TEST(markup_text, escapes_markup_and_keeps_to_what_each_dialect_allows) {
  const std::string fffd = "\xEF\xBF\xBD";
  // In the carriage return row the literal is split before "b", which is a hex digit and would
  // otherwise be read as part of the escape.
  const struct {
    const char* what;
    std::string text;
    std::string html;
    std::string xml;
  } cases[] = {
      {"markup", "<a href=\"x\">Tom & Jerry's</a>", "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;",
       "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;"},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc", "a\tb\nc"},
      {"a carriage return", "a\rb", "a\xE2\x90\x8D" "b", "a\rb"},
      {"C0 controls and DEL", std::string("\x01\x1B\x7F", 3), "\xE2\x90\x81\xE2\x90\x9B\xE2\x90\xA1",
       fffd + fffd + "\x7F"},
      {"noncharacters", "\xEF\xB7\x90|\xEF\xBF\xBF", fffd + "|" + fffd, "\xEF\xB7\x90|" + fffd},
      {"a byte that is no UTF-8", "\xFF", fffd, fffd},
  };
  // Both dialects get the same input. HTML shows control characters as their control pictures,
  // such as U+2401 for 0x01, where XML gets U+FFFD; XML keeps DEL and U+FDD0 but not U+FFFF.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.html, markup_text(c.text, markup::html));
    EXPECT_EQ(c.xml, markup_text(c.text, markup::xml));
  }
}

}  // namespace
}  // namespace ratescope
