// Micro-benchmarks: decoding one header, and scanning a file held in memory.
#include <array>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "mp3/frame.h"
#include "mp3/stream.h"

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
  std::string frame(417, '\0');
  frame.replace(0, 4, "\xFF\xFB\x90\x64");
  std::string bytes;
  bytes.reserve(frames * frame.size());
  for (std::size_t i = 0; i < frames; ++i) bytes += frame;
  return bytes;
}

void scan_file(benchmark::State& state) {
  const std::string bytes = cbr_file(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();  // the copy the stream takes is not the scan's work
    std::string input = bytes;
    state.ResumeTiming();
    ratescope::mp3::stream s("bench.mp3", tallow::file::in_memory, std::move(input));
    s.scan();
    benchmark::DoNotOptimize(s.frames.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 417);
}
BENCHMARK(scan_file)->Arg(10000)->Arg(137826)->Unit(benchmark::kMillisecond);

}  // namespace
