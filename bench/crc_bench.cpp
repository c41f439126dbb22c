// CRC-16/ARC by each path over a run of bytes in memory, in bytes a second.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "util/crc16.h"

namespace {

// Fills its buffer before the timed loop, so only the checksum is measured; a path the processor
// lacks ends as an error entry, never run.
void crc16_run(benchmark::State& state, ratescope::crc16_path path) {
  if (!ratescope::crc16_path_available(path)) {
    state.SkipWithError("this processor cannot run the path");
    return;
  }
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> bytes(size);
  std::uint32_t seed = 1;
  // Unsigned wrap-around keeps the fill identical in each run; the first byte is 1103527590 >> 24
  // = 65.
  for (auto& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 24);
  for (auto _ : state) {
    std::uint16_t crc = ratescope::crc16_arc(path, 0, bytes.data(), bytes.size());
    // Keeps the compiler from dropping a checksum nothing else reads.
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Each path runs on 65536 and 4194304 bytes, the value state.range(0) returns.
BENCHMARK_CAPTURE(crc16_run, bitwise, ratescope::crc16_path::bitwise)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK_CAPTURE(crc16_run, table, ratescope::crc16_path::table)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK_CAPTURE(crc16_run, clmul, ratescope::crc16_path::clmul)->Arg(64 << 10)->Arg(4 << 20);
BENCHMARK_CAPTURE(crc16_run, wide_clmul, ratescope::crc16_path::wide_clmul)->Arg(64 << 10)->Arg(4 << 20);

}  // namespace
