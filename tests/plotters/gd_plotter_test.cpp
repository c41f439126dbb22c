// The image plotter run in this process, with GD made to fail on purpose.
#include "plotters/gd_plotter.h"

#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "errors.h"
#include "mp3/stream.h"
#include "plotters/gd_spy.h"
#include "plotters/pixels.h"
#include "support/expect_error.h"
#include "support/mp3_builder.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

TEST(gd_plotter, gd_failing_to_make_an_image_is_reported_with_every_image_freed) {
  // The images of one plot, in the order GD makes them: 1000 frames make a
  // strip 1038 wide, scaled to 1024 before the two are stacked; the wide
  // strip, only drawn and scaled, is never made in GD.
  const struct {
    int failing_creation;
    const char* image;
  } cases[] = {{1, "chart"}, {2, "scaled strip"}, {3, "stacked picture"}, {0, "none"}};

  mp3::stream stream("input.mp3", tallow::file::in_memory, mp3_builder{}.frames(byte2(9), 1000).str());
  stream.scan();
  const std::string dir = scratch_dir();
  const std::string output = dir + "/picture.png";
  plot_options options(output);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    std::remove(output.c_str());
    gd_spy::reset();
    gd_spy::fail_creation(c.failing_creation);
    if (c.failing_creation == 0) {
      gd_plotter{}.plot(stream, options);
    } else {
      EXPECT_ERROR(gd_plotter{}.plot(stream, options), e_error, "Failed to create images in memory.", 69);
    }
    EXPECT_EQ(0, gd_spy::live_images()) << "images left alive";

    const decoded_png written(read_file(output));
    EXPECT_EQ(c.failing_creation == 0, written.valid());
  }
  std::remove(output.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace ratescope::test
