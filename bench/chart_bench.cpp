// Micro-benchmarks of the readable chart: drawing a 1200 x 800 chart of
// bars, grid lines, a curve and labels with the drawing module, as pixels,
// as the module's PNG (ISA-L's deflate) and, for comparison, its pixels
// through cairo's own PNG writer (libpng at its default settings), and
// drawing it as PDF.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

#include <benchmark/benchmark.h>

#include "plotters/chart_module.h"
#include "drawing/chart_scene.h"

namespace {

// A chart as the plotter lays one out: 15 bitrate bars with value labels,
// dashed grid lines with their labels, a curve over the bars, a title.
class typical_chart {
 public:
  typical_chart() {
    const rs_colour ink{40, 40, 40, 255};
    const rs_colour grid{200, 200, 200, 255};
    const rs_colour bar{70, 130, 180, 255};
    for (int i = 0; i <= 5; ++i) {
      const double y = 700 - 120 * i;
      rs_item line = item(rs_line, 100, y, 1050, 0);
      line.stroke = grid;
      line.line_width = 1;
      line.dash = 4;
      items_.push_back(line);
      labels_.push_back(std::to_string(20 * i) + " %");
      items_.push_back(text(90, y + 5, rs_anchor_end, 14, false, ink));
    }
    for (int i = 0; i < 15; ++i) {
      const double height = 40 + 560 * std::fabs(std::sin(i * 0.7));
      rs_item rect = item(rs_rectangle, 110 + 70 * i, 700 - height, 50, height);
      rect.fill = bar;
      rect.stroke = ink;
      rect.line_width = 1;
      items_.push_back(rect);
      labels_.push_back(std::to_string(32 + 20 * i));
      items_.push_back(text(135 + 70 * i, 725, rs_anchor_middle, 14, false, ink));
      labels_.push_back(std::to_string(static_cast<int>(height / 6)) + "%");
      items_.push_back(text(135 + 70 * i, 690 - height, rs_anchor_middle, 12, true, ink));
    }
    for (int i = 0; i <= 100; ++i) {
      points_.push_back(100 + 9.5 * i);
      points_.push_back(400 + 200 * std::sin(i * 0.12));
    }
    rs_item curve = item(rs_polyline, 0, 0, 0, 0);
    curve.stroke = rs_colour{220, 80, 40, 200};
    curve.line_width = 2.5;
    curve.points = points_.data();
    curve.point_count = points_.size() / 2;
    items_.push_back(curve);
    labels_.push_back("Bitrate distribution of sample.mp3");
    items_.push_back(text(600, 50, rs_anchor_middle, 28, true, ink));
    labels_.push_back("kbit/s");
    items_.push_back(text(600, 770, rs_anchor_middle, 16, false, ink));
    scene_.version = RATESCOPE_CHART_SCENE_VERSION;
    scene_.width = 1200;
    scene_.height = 800;
    scene_.background = rs_colour{255, 255, 255, 255};
    scene_.title = "Bitrate distribution of sample.mp3";
    scene_.font_family = "DejaVu Sans";
    // Each text's label was pushed with it; the strings are in place now:
    // point the texts at them.
    std::size_t label = 0;
    for (rs_item& i : items_)
      if (i.kind == rs_text) i.text = labels_[label++].c_str();
    scene_.items = items_.data();
    scene_.item_count = items_.size();
  }
  typical_chart(const typical_chart&) = delete;
  typical_chart& operator=(const typical_chart&) = delete;

  const rs_scene& scene() const { return scene_; }

 private:
  static rs_item item(int kind, double x, double y, double w, double h) {
    rs_item i{};
    i.kind = kind;
    i.x = x;
    i.y = y;
    i.w = w;
    i.h = h;
    i.role = "bench";
    return i;
  }
  static rs_item text(double x, double y, int anchor, double size, bool bold, rs_colour ink) {
    rs_item i = item(rs_text, x, y, 0, 0);
    i.anchor = anchor;
    i.font_size = size;
    i.bold = bold ? 1 : 0;
    i.fill = ink;
    return i;
  }

  std::vector<rs_item> items_;
  std::vector<std::string> labels_;
  std::vector<double> points_;
  rs_scene scene_{};
};

const ratescope::chart_module& module() {
  static const ratescope::chart_module loaded(RATESCOPE_CHART_MODULE);
  return loaded;
}

const std::vector<std::uint32_t>& chart_pixels() {
  static const typical_chart chart;
  static const std::vector<std::uint32_t> pixels = module().render_pixels(chart.scene());
  return pixels;
}

void draw_chart_pixels(benchmark::State& state) {
  const typical_chart chart;
  for (auto _ : state) benchmark::DoNotOptimize(module().render_pixels(chart.scene()).data());
}
BENCHMARK(draw_chart_pixels)->Unit(benchmark::kMillisecond);

void draw_chart_pdf(benchmark::State& state) {
  const typical_chart chart;
  for (auto _ : state) benchmark::DoNotOptimize(module().render_pdf(chart.scene()).data());
}
BENCHMARK(draw_chart_pdf)->Unit(benchmark::kMillisecond);

// Drawn and compressed by the module, as the plotter writes it.
void draw_chart_png(benchmark::State& state) {
  const typical_chart chart;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string png = module().render_png(chart.scene());
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(draw_chart_png)->Unit(benchmark::kMillisecond);

cairo_status_t count_bytes(void* closure, const unsigned char*, unsigned int length) {
  *static_cast<std::size_t*>(closure) += length;
  return CAIRO_STATUS_SUCCESS;
}

void chart_png_cairo(benchmark::State& state) {
  std::vector<std::uint32_t> pixels = chart_pixels();
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, 1200, 800, 1200 * 4);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    cairo_surface_write_to_png_stream(surface, count_bytes, &bytes);
  }
  cairo_surface_destroy(surface);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(chart_png_cairo)->Unit(benchmark::kMillisecond);

}  // namespace
