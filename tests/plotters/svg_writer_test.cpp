// The SVG writer's escaping.
#include "plotters/svg_writer.h"

#include <string>

#include <gtest/gtest.h>

namespace ratescope::test {
namespace {

TEST(svg_writer, escapes_every_character_xml_reserves) {
  EXPECT_EQ("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;",
            xml_escaped("<a href=\"x\">Tom & Jerry's</a>"));
}

// The number of replacement characters in each expectation matters: the three bytes of U+FFFE or
// U+FFFF become one, the three bytes of a surrogate become three, and the two bytes of a cut
// sequence become one.
TEST(svg_writer, turns_what_xml_forbids_into_replacement_characters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    // A hex escape takes in every hex digit after it, so the first case closes its literal after
    // "\x1F" and opens another for the "b".
    std::string text;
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
    // All cases share one EXPECT_EQ line, so the trace tells which one failed.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, xml_escaped(c.text));
  }
}

}  // namespace
}  // namespace ratescope::test
