// The chart layout's text helpers and the SVG writer's escaping.
#include "plotters/chart_layout.h"

#include <string>

#include <gtest/gtest.h>

#include "plotters/svg_writer.h"

namespace ratescope::test {
namespace {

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
  EXPECT_EQ("0:59", clock_time(59.99));
  EXPECT_EQ("4:00", clock_time(240));
  EXPECT_EQ("59:59", clock_time(3599));
  EXPECT_EQ("1:00:00", clock_time(3600));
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

}  // namespace
}  // namespace ratescope::test
