// Micro-benchmarks: decoding one header, and scanning a file in the page cache.
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "mp3/frame.h"
#include "mp3/stream.h"
#include "util/spinner.h"

namespace {

void decode_header(benchmark::State& state) {
  const std::array<unsigned char, 4> bytes{0xFF, 0xFB, 0x90, 0x64};
  ratescope::mp3::frame f;
  for (auto _ : state) {
    ratescope::mp3::decode_header(bytes, f);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(decode_header);

// A CBR file of frames at 128 kbit/s with zeroed bodies.
std::string cbr_file(std::size_t frames) {
  const std::string path = "/tmp/ratescope-bench-" + std::to_string(frames) + ".mp3";
  std::string frame(417, '\0');
  frame.replace(0, 4, "\xFF\xFB\x90\x64");
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < frames; ++i) out << frame;
  return path;
}

void scan_file(benchmark::State& state) {
  const std::string path = cbr_file(static_cast<std::size_t>(state.range(0)));
  // The scan writes its warning and closing lines to standard error.
  std::ostringstream sink;
  std::streambuf* const cerr = std::cerr.rdbuf(sink.rdbuf());
  std::streambuf* const clog = std::clog.rdbuf(sink.rdbuf());
  for (auto _ : state) {
    ratescope::mp3::stream s(path);
    s.scan();
    benchmark::DoNotOptimize(s.frames.size());
    ratescope::spinner_wait_idle();  // its thread writes to the sink too
    sink.str("");
  }
  std::cerr.rdbuf(cerr);
  std::clog.rdbuf(clog);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 417);
  std::remove(path.c_str());
}
BENCHMARK(scan_file)->Arg(10000)->Arg(137826)->Unit(benchmark::kMillisecond);

}  // namespace
