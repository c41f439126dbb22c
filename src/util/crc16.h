// CRC-16/ARC (polynomial 0x8005, reflected, initial value 0, no final xor),
// the CRC encoders write over a file's music and over their tag, by three
// ways of computing it that give the same value: one bit at a time, eight
// bytes a step through tables, and folding with carry-less multiplication.
#ifndef RATESCOPE_UTIL_CRC16_H
#define RATESCOPE_UTIL_CRC16_H

#include <cstddef>
#include <cstdint>

namespace ratescope {

/// A way of computing CRC-16/ARC.
enum class crc16_path {
  bitwise,  ///< one bit at a time: the reference the others are held to
  table,    ///< slicing-by-8: eight tables, eight bytes a step
  clmul,    ///< folding 64 bytes a step with PCLMULQDQ (x86 only)
  wide_clmul,  ///< folding 256 bytes a step with VPCLMULQDQ on 512-bit registers (x86 only)
};

/// Whether this processor can run the path; bitwise and table always can.
bool crc16_path_available(crc16_path path);

/// The fastest path this processor can run, chosen once.
crc16_path crc16_fastest_path();

/// The CRC-16/ARC of size bytes from data on, continuing from crc: 0 to
/// start, the value of the bytes before to go on, so that feeding a run in
/// pieces gives the value of the whole. 0xBB3D for the ASCII bytes
/// "123456789" from 0. data may be null when size is 0. Uses the fastest
/// path for runs of crc16_short_run bytes or more, the tables for shorter
/// ones (which then never ask the processor its features).
std::uint16_t crc16_arc(std::uint16_t crc, const unsigned char* data, std::size_t size);
inline constexpr std::size_t crc16_short_run = 4096;

/// The CRC-16/ARC of two runs one after the other, from the value of the
/// first (from 0), the value of the second (from 0) and the second's size:
/// so that parts of a run computed apart, on several threads, give the
/// value of the whole.
std::uint16_t crc16_arc_combine(std::uint16_t first, std::uint16_t second, std::uint64_t second_size);

/// The same by the given path. A folding path computes runs too short to
/// fold through the tables. Throws e_error when the processor cannot run
/// the path (crc16_path_available is false).
std::uint16_t crc16_arc(crc16_path path, std::uint16_t crc, const unsigned char* data, std::size_t size);

}  // namespace ratescope

#endif
