// The PNG bytes the binary writes stay exactly those of reference pictures.
// With RATESCOPE_UPDATE_PICTURES=1 in the environment the references are
// written anew instead (after a deliberate change of the picture).
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string pictures = std::string(RATESCOPE_TEST_DATA) + "/pictures/";

struct picture_case {
  const char* name;
  std::string input;  // bytes; empty to use the shipped sample
  std::vector<std::string> options;
};

TEST(picture_golden, png_bytes_match_the_reference_pictures) {
  const std::string mixed = mp3_builder{}
                                .frames(byte2(9), 300)
                                .frame(byte2(0))
                                .frames(byte2(15), 40)
                                .frames(byte2(1), 120)
                                .frames(byte2(14), 500)
                                .str();
  const picture_case cases[] = {
      {"sample.png", "", {}},
      {"sample_old.png", "", {"--old-colourscheme"}},
      {"cbr_1000.png", mp3_builder{}.frames(byte2(9), 1000).str(), {}},
      {"cbr_986.png", mp3_builder{}.frames(byte2(11), 986).str(), {}},
      {"mixed_old.png", mixed, {"--old-colorscheme"}},
  };
  const bool update = std::getenv("RATESCOPE_UPDATE_PICTURES") != nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const temp_file input(c.input);
    const std::string output = input.dir() + "/out.png";
    std::vector<std::string> args{"-g", "-o", output};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.input.empty() ? std::string(RATESCOPE_SAMPLE) : input.path());
    const run_result r = run_binary(args);
    ASSERT_EQ(0, r.exit_code) << r.err;
    const std::string png = read_file(output);
    std::remove(output.c_str());
    if (update) {
      std::ofstream(pictures + c.name, std::ios::binary) << png;
      continue;
    }
    const std::string expected = read_file(pictures + c.name);
    ASSERT_FALSE(expected.empty()) << "no reference picture " << pictures << c.name;
    EXPECT_TRUE(png == expected) << "the PNG differs from " << pictures << c.name;
  }
}

}  // namespace
}  // namespace ratescope::test
