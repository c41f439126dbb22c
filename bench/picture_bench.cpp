// Micro-benchmarks of the picture as a collection makes it, one after
// another on reused images: drawing a 4-minute VBR file's frames, and
// writing the drawn picture as PNG.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "mp3/frame.h"
#include "mp3/frame_list.h"
#include "plotters/bitrate_plotter.h"
#include "plotters/gd_image.h"
#include "plotters/gd_interface.h"
#include "plotters/gd_plotter.h"
#include "plotters/png_writer.h"

namespace {

// 9000 MPEG-1 Layer III frames at 44.1 kHz whose bitrates wander over
// 96 to 320 kbit/s in runs, as a VBR encoder's do.
ratescope::mp3::frame_list vbr_frames() {
  ratescope::mp3::frame_list frames;
  std::uint32_t state = 12345;
  std::uint32_t index = 9;
  std::int64_t position = 0;
  for (int i = 0; i < 9000; ++i) {
    state = state * 1103515245 + 12345;
    if ((state >> 16) % 4 == 0) index = 6 + (state >> 20) % 9;
    ratescope::mp3::frame f;
    ratescope::mp3::decode_header(0xFFFB0064u | index << 12, f);
    f.position = position;
    position += f.length();
    frames.push_back(f);
  }
  return frames;
}

void draw_picture(benchmark::State& state) {
  const ratescope::mp3::frame_list frames = vbr_frames();
  ratescope::plot_options options("bench.png");
  options.reuse_images = true;  // as a collection draws
  for (auto _ : state) {
    const ratescope::gd_image picture = ratescope::draw_picture(options, frames);
    benchmark::DoNotOptimize(picture.handle());
  }
}
BENCHMARK(draw_picture)->Unit(benchmark::kMillisecond);

void write_png(benchmark::State& state) {
  const ratescope::gd_image picture =
      ratescope::draw_picture(ratescope::plot_options("bench.png"), vbr_frames());
  const std::string file = "/tmp/ratescope-bench-" + std::to_string(::getpid()) + ".png";
  for (auto _ : state) ratescope::write_png(picture, file);
  std::remove(file.c_str());
}
BENCHMARK(write_png)->Unit(benchmark::kMillisecond);

}  // namespace
