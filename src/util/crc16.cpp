#include "util/crc16.h"

#include <array>
#include <cstring>

#include "errors.h"

#if defined(__x86_64__) || defined(__i386__)
#define RATESCOPE_CRC16_X86 1
#include <immintrin.h>
#endif

namespace ratescope {

namespace {

// The polynomial 0x8005 bit-reversed, as the reflected register shifts it.
constexpr unsigned reflected_poly = 0xA001;

std::uint16_t crc16_bitwise(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  unsigned r = crc;
  for (std::size_t i = 0; i < size; ++i) {
    r ^= data[i];
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ reflected_poly : r >> 1;
  }
  return static_cast<std::uint16_t>(r);
}

// tables[k][b]: the register after byte b followed by k zero bytes, from 0.
// Eight bytes XORed with the register then take one look-up each, the
// first byte in tables[7], the last in tables[0].
constexpr std::array<std::array<std::uint16_t, 256>, 8> slicing_tables = [] {
  std::array<std::array<std::uint16_t, 256>, 8> tables{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ reflected_poly : r >> 1;
    tables[0][b] = static_cast<std::uint16_t>(r);
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned prev = tables[k - 1][b];
      tables[k][b] = static_cast<std::uint16_t>((prev >> 8) ^ tables[0][prev & 0xFF]);
    }
  return tables;
}();

// Eight bytes as one little-endian word, the first byte lowest.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

std::uint16_t crc16_table(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  const auto& t = slicing_tables;
  unsigned r = crc;
  for (; size >= 8; data += 8, size -= 8) {
    const std::uint64_t q = load_le64(data) ^ r;
    r = t[7][q & 0xFF] ^ t[6][q >> 8 & 0xFF] ^ t[5][q >> 16 & 0xFF] ^ t[4][q >> 24 & 0xFF] ^ t[3][q >> 32 & 0xFF] ^
        t[2][q >> 40 & 0xFF] ^ t[1][q >> 48 & 0xFF] ^ t[0][q >> 56];
  }
  for (; size > 0; ++data, --size) r = (r >> 8) ^ t[0][(r ^ *data) & 0xFF];
  return static_cast<std::uint16_t>(r);
}

#ifdef RATESCOPE_CRC16_X86

// Folding. A 16-byte block loaded little-endian holds, in bit j (byte
// j / 8, bit j % 8), the coefficient of x^(127 - j) of the block as a
// polynomial: the reflected order, first bit highest. Its low half H and
// high half L make H x^64 + L. The carry-less product of two such 64-bit
// halves a and b is x a b in the same order, one degree up. So moving the
// block D bits further on, H x^(64+D) + L x^D modulo the polynomial, is
// clmul(low, x^(D+63) mod P) ^ clmul(high, x^(D-1) mod P): two products of
// at most 80 bits that stay inside 128. The folded value is congruent to
// the bytes it stands for, which is all a CRC sees: the last block, folded
// into, is run through the tables at the end.

constexpr std::uint32_t full_poly = 0x18005;

// x^n modulo the polynomial, in the usual order (bit d for x^d).
constexpr std::uint32_t x_power_mod(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= full_poly;
  }
  return r;
}

// A remainder (degree below 16) as a reflected 64-bit factor: x^d in bit 63 - d.
constexpr std::uint64_t reflected_factor(std::uint32_t remainder) {
  std::uint64_t k = 0;
  for (unsigned d = 0; d < 16; ++d)
    if (remainder >> d & 1) k |= std::uint64_t{1} << (63 - d);
  return k;
}

struct fold_factors {
  std::uint64_t for_low, for_high;
};

constexpr fold_factors fold_by(unsigned bits) {
  return {reflected_factor(x_power_mod(bits + 63)), reflected_factor(x_power_mod(bits - 1))};
}

__attribute__((target("pclmul"))) __m128i factors128(fold_factors f) {
  return _mm_set_epi64x(static_cast<long long>(f.for_high), static_cast<long long>(f.for_low));
}

// x moved on by the distance the factors are for, added to next.
__attribute__((target("pclmul"))) inline __m128i fold128(__m128i x, __m128i factors, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, factors, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, factors, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul"))) inline __m128i load128(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register after the folded block x, then the bytes left over.
__attribute__((target("pclmul"))) std::uint16_t finish(__m128i x, const unsigned char* rest, std::size_t size) {
  unsigned char block[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), x);
  return crc16_table(crc16_table(0, block, sizeof block), rest, size);
}

// Four blocks folded side by side, 64 bytes a step, so that the products
// of one step do not wait on each other.
__attribute__((target("pclmul"))) std::uint16_t crc16_clmul(std::uint16_t crc, const unsigned char* data,
                                                            std::size_t size) {
  if (size < 64) return crc16_table(crc, data, size);
  // The register stands for the 16 bits before the run: added to its first ones.
  __m128i x0 = _mm_xor_si128(load128(data), _mm_cvtsi32_si128(crc));
  __m128i x1 = load128(data + 16), x2 = load128(data + 32), x3 = load128(data + 48);
  data += 64;
  size -= 64;
  const __m128i by512 = factors128(fold_by(512));
  for (; size >= 64; data += 64, size -= 64) {
    x0 = fold128(x0, by512, load128(data));
    x1 = fold128(x1, by512, load128(data + 16));
    x2 = fold128(x2, by512, load128(data + 32));
    x3 = fold128(x3, by512, load128(data + 48));
  }
  const __m128i by128 = factors128(fold_by(128));
  x3 = fold128(fold128(fold128(x0, by128, x1), by128, x2), by128, x3);
  for (; size >= 16; data += 16, size -= 16) x3 = fold128(x3, by128, load128(data));
  return finish(x3, data, size);
}

#define RATESCOPE_WIDE_TARGET __attribute__((target("pclmul,avx512f,vpclmulqdq")))

RATESCOPE_WIDE_TARGET inline __m512i fold512(__m512i x, __m512i factors, __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(x, factors, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(x, factors, 0x11);
  return _mm512_xor_si512(_mm512_xor_si512(low, high), next);
}

RATESCOPE_WIDE_TARGET inline __m512i load512(const unsigned char* p) { return _mm512_loadu_si512(p); }

RATESCOPE_WIDE_TARGET __m512i factors512(fold_factors f) {
  const auto low = static_cast<long long>(f.for_low), high = static_cast<long long>(f.for_high);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// The same with four 512-bit registers, each four blocks wide: 256 bytes a
// step.
RATESCOPE_WIDE_TARGET std::uint16_t crc16_wide_clmul(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  if (size < 256) return crc16_clmul(crc, data, size);
  __m512i z0 = _mm512_xor_si512(load512(data), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, crc));
  __m512i z1 = load512(data + 64), z2 = load512(data + 128), z3 = load512(data + 192);
  data += 256;
  size -= 256;
  const __m512i by2048 = factors512(fold_by(2048));
  for (; size >= 256; data += 256, size -= 256) {
    z0 = fold512(z0, by2048, load512(data));
    z1 = fold512(z1, by2048, load512(data + 64));
    z2 = fold512(z2, by2048, load512(data + 128));
    z3 = fold512(z3, by2048, load512(data + 192));
  }
  const __m512i by512 = factors512(fold_by(512));
  z3 = fold512(fold512(fold512(z0, by512, z1), by512, z2), by512, z3);
  for (; size >= 64; data += 64, size -= 64) z3 = fold512(z3, by512, load512(data));
  // The register's four blocks, first to last, into one.
  // (The zero-masked extraction: GCC 12 warns of the undefined value the
  // plain one starts from.)
  const __m128i by128 = factors128(fold_by(128));
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, z3, 0);
  x = fold128(x, by128, _mm512_maskz_extracti32x4_epi32(0xF, z3, 1));
  x = fold128(x, by128, _mm512_maskz_extracti32x4_epi32(0xF, z3, 2));
  x = fold128(x, by128, _mm512_maskz_extracti32x4_epi32(0xF, z3, 3));
  for (; size >= 16; data += 16, size -= 16) x = fold128(x, by128, load128(data));
  return finish(x, data, size);
}

#endif  // RATESCOPE_CRC16_X86

}  // namespace

namespace {

// A linear map of the 16-bit register, as the image of each of its bits.
using register_map = std::array<std::uint16_t, 16>;

std::uint16_t apply(const register_map& map, unsigned r) {
  unsigned image = 0;
  for (unsigned bit = 0; r != 0; ++bit, r >>= 1)
    if (r & 1) image ^= map[bit];
  return static_cast<std::uint16_t>(image);
}

register_map after(const register_map& second, const register_map& first) {
  register_map both{};
  for (unsigned bit = 0; bit < 16; ++bit) both[bit] = apply(second, first[bit]);
  return both;
}

}  // namespace

std::uint16_t crc16_arc_combine(std::uint16_t first, std::uint16_t second, std::uint64_t second_size) {
  // Feeding bytes from a register r gives what feeding them from 0 gives,
  // XORed with r after as many zero bytes: the map of one zero byte,
  // raised to the second run's size by squaring.
  register_map zero_byte{};
  for (unsigned bit = 0; bit < 16; ++bit) {
    unsigned r = 1u << bit;
    for (int step = 0; step < 8; ++step) r = (r & 1) ? (r >> 1) ^ reflected_poly : r >> 1;
    zero_byte[bit] = static_cast<std::uint16_t>(r);
  }
  unsigned r = first;
  for (register_map power = zero_byte; second_size != 0; second_size >>= 1, power = after(power, power))
    if (second_size & 1) r = apply(power, r);
  return static_cast<std::uint16_t>(r ^ second);
}

bool crc16_path_available(crc16_path path) {
#ifdef RATESCOPE_CRC16_X86
  // The features are read by a constructor of the runtime; a caller's own
  // constructor may run first.
  __builtin_cpu_init();
#endif
  switch (path) {
    case crc16_path::bitwise:
    case crc16_path::table: return true;
#ifdef RATESCOPE_CRC16_X86
    case crc16_path::clmul: return __builtin_cpu_supports("pclmul");
    case crc16_path::wide_clmul:
      // The feature bits of the 512-bit registers are set only where the
      // system saves their state.
      return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("vpclmulqdq");
#else
    case crc16_path::clmul:
    case crc16_path::wide_clmul: return false;
#endif
  }
  return false;
}

crc16_path crc16_fastest_path() {
  static const crc16_path fastest = [] {
    for (crc16_path path : {crc16_path::wide_clmul, crc16_path::clmul})
      if (crc16_path_available(path)) return path;
    return crc16_path::table;
  }();
  return fastest;
}

std::uint16_t crc16_arc(crc16_path path, std::uint16_t crc, const unsigned char* data, std::size_t size) {
  if (!crc16_path_available(path)) throw e_error("This processor cannot compute the CRC this way.", exit_software);
  switch (path) {
    case crc16_path::bitwise: return crc16_bitwise(crc, data, size);
    case crc16_path::table: return crc16_table(crc, data, size);
#ifdef RATESCOPE_CRC16_X86
    case crc16_path::clmul: return crc16_clmul(crc, data, size);
    case crc16_path::wide_clmul: return crc16_wide_clmul(crc, data, size);
#else
    case crc16_path::clmul:
    case crc16_path::wide_clmul: break;
#endif
  }
  return crc16_table(crc, data, size);
}

std::uint16_t crc16_arc(std::uint16_t crc, const unsigned char* data, std::size_t size) {
  // A short run (an encoder tag's bytes) goes through the tables without
  // asking the processor its features: that costs a run that checks only
  // a tag more at start-up (cpuid leaves a virtual machine) than folding
  // saves.
  if (size < crc16_short_run) return crc16_table(crc, data, size);
  using function = std::uint16_t (*)(std::uint16_t, const unsigned char*, std::size_t);
  static const function fastest = [] () -> function {
#ifdef RATESCOPE_CRC16_X86
    switch (crc16_fastest_path()) {
      case crc16_path::wide_clmul: return crc16_wide_clmul;
      case crc16_path::clmul: return crc16_clmul;
      default: break;
    }
#endif
    return crc16_table;
  }();
  return fastest(crc, data, size);
}

}  // namespace ratescope
