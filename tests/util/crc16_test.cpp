// CRC-16/ARC: every way of computing it against the bit-at-a-time one.
#include "util/crc16.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ratescope {
namespace {

// The tests loop over this list, so a path added to crc16_path must be added here too or they
// don't try it by name.
constexpr crc16_path all_paths[] = {crc16_path::bitwise, crc16_path::table, crc16_path::clmul,
                                    crc16_path::wide_clmul};

const char* path_name(crc16_path path) {
  switch (path) {
    case crc16_path::bitwise: return "bitwise";
    case crc16_path::table: return "table";
    case crc16_path::clmul: return "clmul";
    case crc16_path::wide_clmul: return "wide_clmul";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new one is not handled.
  return "?";
}

// Bytes that look like nothing in particular, the same on every run.
std::vector<unsigned char> noise(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<unsigned char> bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(generator() >> 24);
  return bytes;
}

// Lengths around each path's block and step sizes (8, 16, 64, 256) and
// their multiples, up to a few kilobytes.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> sizes;
  // Every length up to 600 covers the short runs and each possible remainder after the smaller
  // steps; the longer ones below reach 5063.
  for (std::size_t n = 0; n <= 600; ++n) sizes.push_back(n);
  for (std::size_t base : {1023, 1024, 2047, 2048, 4095, 4096, 5000})
    for (std::size_t delta : {0, 1, 15, 63})
      sizes.push_back(base + delta);
  return sizes;
}

TEST(crc16_arc, every_path_gives_the_check_value_for_123456789) {
  const std::string check = "123456789";
  const auto* data = reinterpret_cast<const unsigned char*>(check.data());
  for (crc16_path path : all_paths) {
    // A path the processor can't run is skipped, not failed, so what is tested depends on the
    // machine.
    if (!crc16_path_available(path)) continue;
    // 0xBB3D is the published check value of CRC-16/ARC, which ties the paths to the standard and
    // not just to each other.
    EXPECT_EQ(0xBB3D, crc16_arc(path, 0, data, check.size())) << path_name(path);
  }
  EXPECT_EQ(0xBB3D, crc16_arc(0, data, check.size())) << "the fastest path";
  EXPECT_EQ(0, crc16_arc(0, nullptr, 0)) << "no bytes leave the register as it was";
  EXPECT_TRUE(crc16_path_available(crc16_fastest_path()));
}

TEST(crc16_arc, every_path_matches_the_bitwise_one_at_every_length_and_start) {
  // The longest run, 5063 bytes from offset 15, ends at 5078, inside the 5216 bytes.
  const std::vector<unsigned char> bytes = noise(5200 + 16, 1);
  for (crc16_path path : all_paths) {
    if (path == crc16_path::bitwise || !crc16_path_available(path)) continue;
    // Sixteen starts in a row cover every alignment to a 16-byte block.
    for (std::size_t offset = 0; offset < 16; ++offset)
      for (std::size_t size : lengths()) {
        const unsigned char* data = bytes.data() + offset;
        // A non-zero start value shows the register enters the first block.
        for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0xA55A}}) {
          const std::uint16_t want = crc16_arc(crc16_path::bitwise, start, data, size);
          const std::uint16_t got = crc16_arc(path, start, data, size);
          // A plain comparison that returns at the first difference: a broken path would otherwise
          // report up to 20128 failures, one for each offset, length and start value.
          if (want != got) {
            ADD_FAILURE() << path_name(path) << " at offset " << offset << ", " << size << " bytes, from " << start
                          << ": " << got << " instead of " << want;
            return;
          }
        }
      }
  }
}

TEST(crc16_arc, feeding_a_run_in_pieces_gives_the_value_of_the_whole) {
  const std::vector<unsigned char> bytes = noise(70000, 2);
  const std::uint16_t whole = crc16_arc(crc16_path::bitwise, 0, bytes.data(), bytes.size());
  std::mt19937 generator(3);
  for (crc16_path path : all_paths) {
    if (!crc16_path_available(path)) continue;
    SCOPED_TRACE(path_name(path));
    // Pieces of every size from one byte to well past each path's step.
    std::uniform_int_distribution<std::size_t> piece(1, 3000);
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      // The last piece is cut to what is left, so the loop ends exactly at the end of the bytes.
      const std::size_t size = std::min(piece(generator), bytes.size() - at);
      // The register left by one piece is the start value of the next; this is what makes the
      // pieces add up to the whole.
      crc = crc16_arc(path, crc, bytes.data() + at, size);
      at += size;
    }
    EXPECT_EQ(whole, crc);
    // Starting the second run one byte in makes both its address and its length, 69999, odd ones
    // out for block steps.
    EXPECT_EQ(whole, crc16_arc(crc16_arc(0, bytes.data(), 1), bytes.data() + 1, bytes.size() - 1))
        << "the fastest path, after one byte";
  }
}

TEST(crc16_arc, runs_computed_apart_combine_into_the_value_of_the_whole) {
  const std::vector<unsigned char> bytes = noise(9000, 4);
  const std::uint16_t whole = crc16_arc(crc16_path::bitwise, 0, bytes.data(), bytes.size());
  // The ends of the list make one run empty: at 0 the first, at 9000 the second. At 8999 the
  // second is a single byte.
  for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{8999},
                            bytes.size()}) {
    const std::uint16_t first = crc16_arc(0, bytes.data(), split);
    // The second run starts from 0, not from first, as if computed without knowing what came
    // before it.
    const std::uint16_t second = crc16_arc(0, bytes.data() + split, bytes.size() - split);
    // The length passed is that of the second run, the distance by which first has to be moved on.
    EXPECT_EQ(whole, crc16_arc_combine(first, second, bytes.size() - split)) << "split at " << split;
  }
}

}  // namespace
}  // namespace ratescope
