// The plotter registry: lookups by name and type, and the listing.
#include "plotters/bitrate_plotter.h"

#include <sstream>

#include <gtest/gtest.h>

#include "cli/driver.h"
#include "support/expect_error.h"

namespace ratescope {
namespace {

// Checks what the lookups by name and type return or refuse, then the matching and printing rules
// of the types behind them. The registered plotters are shared by the whole process, so the
// fixture registers them only when the list is empty. Lookup by type and the listing both depend
// on the order of registration.
class registry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (bitrate_plotter::list_plotters().empty()) register_plotters();
  }
  static std::string name_for(plotter_type type) {
    return bitrate_plotter::find_plotter_by_type(type).info().name;
  }
};

TEST_F(registry, type_lookup_finds_the_first_plotter_sharing_a_flag) {
  EXPECT_EQ("console", name_for(textual | printed));
  // chart carries the same two flags but is registered after gd, so a lookup by type stops at gd.
  EXPECT_EQ("gd", name_for(graphical | file_output));
  EXPECT_EQ("console", name_for(printed));
  EXPECT_EQ("gd", name_for(file_output));
  // One shared flag is enough: console has textual, gd has graphical, and console comes first.
  EXPECT_EQ("console", name_for(textual | graphical));
  EXPECT_ERROR(name_for(static_cast<plotter_type>(4)), bitrate_plotter::e_unregistered_plotter_type,
               "No plotter of such type", 70);
}

TEST_F(registry, name_lookup_is_exact) {
  EXPECT_EQ("console", bitrate_plotter::find_plotter_by_name("console").info().name);
  EXPECT_EQ("gd", bitrate_plotter::find_plotter_by_name("gd").info().name);
  // Wrong case, an empty name and a name one letter short all fail: no case folding, no matching
  // by prefix.
  for (const char* name : {"GD", "", "consol"})
    EXPECT_ERROR(bitrate_plotter::find_plotter_by_name(name), bitrate_plotter::e_no_plotter_matches_name,
                 "No plotter with such name available", 70);
}

TEST_F(registry, lists_plotters_in_registration_order) {
  EXPECT_EQ((std::vector<std::string>{"console: textual, printed", "gd: graphical, file output",
                                      "chart: graphical, file output"}),
            bitrate_plotter::list_plotters());
}

TEST(plotter_type, matches_when_equal_or_sharing_a_flag) {
  const auto none = static_cast<plotter_type>(0);
  // The two share no bit; zero matches zero because the values are equal.
  EXPECT_TRUE(type_matches(none, none));
  EXPECT_FALSE(type_matches(none, textual));
  EXPECT_TRUE(type_matches(textual | printed, printed));
  EXPECT_FALSE(type_matches(textual | printed, graphical | file_output));
}

TEST(plotter_info, text_form_joins_flag_names_in_table_order) {
  const struct {
    plotter_info info;
    // The order of the flags in the value does not matter, and a value without a named flag still
    // leaves the colon and space.
    const char* text;
  } cases[] = {
      {{"x", file_output | textual}, "x: textual, file output"},
      {{"y", static_cast<plotter_type>(4)}, "y: "},
      {{"all", textual | graphical | printed | file_output}, "all: textual, graphical, printed, file output"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    out << c.info;
    EXPECT_EQ(c.text, out.str());
  }
}

}  // namespace
}  // namespace ratescope
