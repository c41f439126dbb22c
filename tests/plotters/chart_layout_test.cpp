// The chart layout's text helpers and the SVG writer's escaping.
#include "plotters/chart_layout.h"

#include <string>

#include <gtest/gtest.h>

#include "plotters/svg_writer.h"

namespace ratescope::test {
namespace {

// Feeds fixed inputs to the functions that turn names, seconds, counts and bytes into a chart's
// text, and compares whole strings. Nothing is drawn and no state is shared, so the tests can run
// in any order. A name's limit counts characters, the ellipsis among them: 11 letters cut to 10
// keep five in front and four behind.
TEST(chart_layout, names_are_cut_in_the_middle_on_whole_characters) {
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

TEST(chart_layout, times_read_as_a_clock_and_counts_with_thousands) {
  EXPECT_EQ("0:00", clock_time(0));
  // Fractions of a second are dropped; rounding 59.99 would give 1:00.
  EXPECT_EQ("0:59", clock_time(59.99));
  EXPECT_EQ("4:00", clock_time(240));
  EXPECT_EQ("59:59", clock_time(3599));
  EXPECT_EQ("1:00:00", clock_time(3600));
  // 36001 seconds are 10 hours and 1 second; from one hour on, minutes are padded to two digits.
  EXPECT_EQ("10:00:01", clock_time(36001));
  EXPECT_EQ("0", with_thousands(0));
  EXPECT_EQ("999", with_thousands(999));
  EXPECT_EQ("1,000", with_thousands(1000));
  EXPECT_EQ("1,378,141", with_thousands(1378141));
}

TEST(svg_writer, escapes_every_character_xml_reserves) {
  EXPECT_EQ("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;",
            xml_escaped("<a href=\"x\">Tom & Jerry's</a>"));
}

TEST(svg_writer, turns_what_xml_forbids_into_replacement_characters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    // The first row's literal is split before the b, which the hex escape would otherwise take as
    // another digit.
    std::string text;
    // One replacement stands for a whole U+FFFE or for a cut sequence of two bytes, but a
    // surrogate's three bytes give three.
    std::string expected;
  } cases[] = {
      {"C0 controls", "a\x01\x08\x0B\x0C\x1F" "b", "a" + fffd + fffd + fffd + fffd + fffd + "b"},
      {"tab, line feed and carriage return stay", "\t\n\r", "\t\n\r"},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE|\xEF\xBF\xBF", fffd + "|" + fffd},
      {"a byte that is no UTF-8", "\xFF&", fffd + "&amp;"},
      {"a surrogate's bytes", "\xED\xA0\x80", fffd + fffd + fffd},
      // XML takes these: the chart's layout replaces them before.
      {"DEL, C1 controls, U+FDD0 and U+10FFFF", "\x7F\xC2\x85\xEF\xB7\x90\xF4\x8F\xBF\xBF",
       "\x7F\xC2\x85\xEF\xB7\x90\xF4\x8F\xBF\xBF"},
      {"U+FFFD and U+FFEF stay", "\xEF\xBF\xBD\xEF\xBF\xAF", "\xEF\xBF\xBD\xEF\xBF\xAF"},
      {"a cut U+FFFF at the end", "x\xEF\xBF", "x" + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, xml_escaped(c.text));
  }
}

}  // namespace
}  // namespace ratescope::test
