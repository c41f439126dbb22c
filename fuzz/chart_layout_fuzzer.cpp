// Fuzz target over the readable chart's layout: a name and a size from the
// front of the input, the rest scanned as a file and laid out, checking
// that the scene has the size asked for, every number in it is finite,
// every shape lies inside it, every text is one any renderer can draw,
// and the bars' counts add up to the frames of the file's table.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "errors.h"
#include "fuzz_support.h"
#include "mp3/histogram.h"
#include "mp3/stream.h"
#include "plotters/chart_layout.h"

namespace ratescope::fuzz {
namespace {

// Inside the scene, give or take half a line's width.
bool inside(double value, double extent) { return std::isfinite(value) && value >= -2 && value <= extent + 2; }

// A count as the chart writes it, with its commas taken out.
std::uint64_t count_of(const std::string& text) {
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c == ',') continue;
    FUZZ_CHECK(c >= '0' && c <= '9');
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

void lay_out(const std::uint8_t* data, std::size_t size) {
  byte_reader input(data, size);
  const std::string name = input.counted_text();
  const chart_size at{smallest_chart.width + static_cast<int>(input.word() % 1921),
                      smallest_chart.height + static_cast<int>(input.word() % 1241)};
  mp3::stream s("input.mp3", tallow::file::in_memory, input.rest());
  try {
    s.scan();
  } catch (const e_error&) {
    return;  // no first frame: no chart
  }
  chart_drawing drawing = lay_out_chart(name, s, at);
  const rs_scene& scene = drawing.scene();

  FUZZ_CHECK(scene.version == RATESCOPE_CHART_SCENE_VERSION);
  FUZZ_CHECK(scene.width == at.width && scene.height == at.height);
  FUZZ_CHECK(scene.title != nullptr && drawable_text(scene.title));
  if (printable_ascii(name) && name.size() <= 20) FUZZ_CHECK(name == scene.title);
  // A column a pixel at most, and a few dozen items around them.
  FUZZ_CHECK(scene.item_count <= static_cast<std::size_t>(4 * at.width + 400));

  std::uint64_t bar_counts = 0;
  int titles = 0;
  for (std::size_t i = 0; i < scene.item_count; ++i) {
    const rs_item& item = scene.items[i];
    FUZZ_CHECK(item.role != nullptr);
    const std::string role = item.role;
    FUZZ_CHECK(std::isfinite(item.x) && std::isfinite(item.y) && std::isfinite(item.w) && std::isfinite(item.h));
    FUZZ_CHECK(std::isfinite(item.line_width) && item.line_width >= 0 && std::isfinite(item.dash));
    if (item.text != nullptr) FUZZ_CHECK(drawable_text(item.text));
    // Where a shape leaves the scene, which of its points does.
    const auto check_inside = [&](double x, double y) {
      if (!inside(x, scene.width) || !inside(y, scene.height))
        std::fprintf(stderr, "%s (kind %d) at %g, %g\n", item.role, item.kind, x, y);
      FUZZ_CHECK(inside(x, scene.width) && inside(y, scene.height));
    };
    switch (item.kind) {
      case rs_rectangle:
        FUZZ_CHECK(item.w >= 0 && item.h >= 0);
        check_inside(item.x, item.y);
        check_inside(item.x + item.w, item.y + item.h);
        break;
      case rs_line:
        check_inside(item.x, item.y);
        check_inside(item.x + item.w, item.y + item.h);
        break;
      case rs_polyline:
      case rs_polygon:
        FUZZ_CHECK(item.point_count > 0 && item.points != nullptr);
        for (std::size_t p = 0; p < item.point_count; ++p) check_inside(item.points[2 * p], item.points[2 * p + 1]);
        break;
      case rs_text:
        FUZZ_CHECK(item.text != nullptr);
        FUZZ_CHECK(std::isfinite(item.font_size) && item.font_size > 0);
        if (role == "bar-count") bar_counts += count_of(item.text);
        if (role == "title") {
          ++titles;
          FUZZ_CHECK(std::string(item.text).find('\n') == std::string::npos);
        }
        break;
      default:
        FUZZ_CHECK(false && "an item of no known kind");
    }
  }
  FUZZ_CHECK(titles == 1);
  std::uint64_t counted = 0;
  for (const auto& [bitrate, count] : s.histogram().counts) counted += count;
  FUZZ_CHECK(bar_counts == counted);
}

}  // namespace
}  // namespace ratescope::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ratescope::fuzz::lay_out(data, size);
  return 0;
}
