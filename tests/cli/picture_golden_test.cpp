// The pictures the binary writes keep exactly the pixels of reference
// pictures. With RATESCOPE_UPDATE_PICTURES=1 in the environment the
// references are written anew instead (after a deliberate change of the
// picture).
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plotters/pixels.h"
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

TEST(picture_golden, pixels_match_the_reference_pictures) {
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
    const decoded_png expected(read_file(pictures + c.name));
    ASSERT_TRUE(expected.valid()) << "no reference picture " << pictures << c.name;
    const decoded_png got(png);
    ASSERT_TRUE(got.valid()) << "the picture is no PNG";
    ASSERT_EQ(expected.width(), got.width());
    ASSERT_EQ(expected.height(), got.height());
    int differing = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x)
        if (got.at(x, y) != expected.at(x, y) && differing++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << ": " << got.at(x, y) << " instead of " << expected.at(x, y);
    EXPECT_EQ(0, differing) << "pixels differ from " << pictures << c.name;
  }
}

}  // namespace
}  // namespace ratescope::test
