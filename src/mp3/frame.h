// One MPEG audio frame header and the tables that decode it.
#ifndef RATESCOPE_MP3_FRAME_H
#define RATESCOPE_MP3_FRAME_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <istream>
#include <streambuf>
#include <vector>

#include "errors.h"
#include "mp3/element.h"

namespace ratescope::mp3 {

/// The layout of the four header bytes taken as one 32-bit word, byte 0 in
/// the top bits, and the tables its indices select from.
namespace header_layout {

struct field {
  unsigned shift;
  std::uint32_t mask;
};
inline constexpr std::uint32_t sync_bits = 0xFFE00000;  // 11111111 11100000 00000000 00000000
inline constexpr field version_bits{19, 0x3};          // 00000000 00011000 00000000 00000000
inline constexpr field layer_bits{17, 0x3};            // 00000000 00000110 00000000 00000000
inline constexpr field protection_bits{16, 0x1};       // 00000000 00000001 00000000 00000000
inline constexpr field bitrate_bits{12, 0xF};          // 00000000 00000000 11110000 00000000
inline constexpr field rate_bits{10, 0x3};             // 00000000 00000000 00001100 00000000
inline constexpr field padding_bits{9, 0x1};           // 00000000 00000000 00000010 00000000
inline constexpr field channel_bits{6, 0x3};           // 00000000 00000000 00000000 11000000

constexpr unsigned get(std::uint32_t word, field f) { return (word >> f.shift) & f.mask; }

/// The MPEG-1 Layer III bitrates in kbit/s by bitrate index; 0 is free
/// format, -1 the bad index. The same table serves every version and layer.
inline constexpr std::array<std::int16_t, 16> bitrates{0,   32,  40,  48,  56,  64,  80,  96,
                                                       112, 128, 160, 192, 224, 256, 320, -1};

/// The MPEG-1 sampling rates in Hz by sampling-rate index; 0 is reserved.
inline constexpr std::array<std::uint16_t, 4> sampling_rates{44100, 48000, 32000, 0};

/// Bitrate indices by (bitrate + 8) / 8, which differs for every entry of
/// the table: -1 gives 0, 0 gives 1, 320 gives 41.
inline constexpr std::array<std::uint8_t, 42> bitrate_index_by_eighth = [] {
  std::array<std::uint8_t, 42> index{};
  for (std::uint8_t i = 0; i < bitrates.size(); ++i) index[static_cast<std::size_t>((bitrates[i] + 8) / 8)] = i;
  return index;
}();

}  // namespace header_layout

/// The index of a bitrate in the table; -1 for a value the table lacks.
constexpr int bitrate_index(std::int16_t bitrate) {
  if (bitrate < -1 || bitrate > 320) return -1;
  const int index = header_layout::bitrate_index_by_eighth[static_cast<std::size_t>((bitrate + 8) / 8)];
  return header_layout::bitrates[static_cast<std::size_t>(index)] == bitrate ? index : -1;
}

/// The 16 bitrates in kbit/s, indexed by the header's bitrate index.
std::vector<std::int16_t> bitrate_table();

/// The bitrate table entry at index (below 16).
std::int16_t bitrate_from_index(std::uint8_t index);

/// The MPEG-1 sampling rate in Hz for a 2-bit index; 0 for the reserved 3.
std::uint16_t sampling_rate_from_index(std::uint8_t index);

/// True when the two bytes start a frame: 0xFF, then a byte 0xF0 or above.
constexpr bool is_frame_sync(unsigned char b0, unsigned char b1) {
  return b0 == 0xFF && (b1 & 0xF0) == 0xF0;
}

class frame : public element {
 public:
  std::int32_t version = 1;         ///< 0 MPEG 2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
  std::int32_t layer = 0;           ///< 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
  std::uint8_t protection = 0;      ///< as stored: 0 means a CRC follows
  std::int16_t bitrate = -1;        ///< kbit/s from bitrate_table()
  std::uint16_t sampling_rate = 65535;  ///< Hz; 65535 only when never read
  std::uint8_t padding = 0;
  std::int32_t channel_mode = 5;    ///< 0 stereo .. 3 mono; 5 only when never read
  std::streamoff position = -1;     ///< offset of the first header byte

  /// Reads four header bytes; leaves the stream 4 bytes past the frame start.
  /// Throws e_read_failure "Failed to read data." (74) on a short read and
  /// "Invalid frame start." (65) when the bytes are no frame sync; the fields
  /// are unchanged then.
  void read(std::istream& in) override;

  /// Bytes from this frame's start to the next one by the MPEG-1 Layer III
  /// formula 144000 * bitrate / sampling_rate + padding, for every frame.
  /// Below 4 (possibly negative) when the header gives no usable length:
  /// free format, the bad bitrate index or the reserved sampling rate.
  std::int32_t length() const;
};

/// Decodes the header fields of a header taken as one 32-bit word, byte 0
/// in the top bits. The position is left as it was.
inline void decode_header(std::uint32_t word, frame& f) {
  namespace layout = header_layout;
  f.version = static_cast<std::int32_t>(layout::get(word, layout::version_bits));
  f.layer = static_cast<std::int32_t>(layout::get(word, layout::layer_bits));
  f.protection = static_cast<std::uint8_t>(layout::get(word, layout::protection_bits));
  // The masks keep both indices inside their tables.
  f.bitrate = layout::bitrates[layout::get(word, layout::bitrate_bits)];
  f.sampling_rate = layout::sampling_rates[layout::get(word, layout::rate_bits)];
  f.padding = static_cast<std::uint8_t>(layout::get(word, layout::padding_bits));
  f.channel_mode = static_cast<std::int32_t>(layout::get(word, layout::channel_bits));
}

/// The same for the four bytes that start with a frame sync.
inline void decode_header(const std::array<unsigned char, 4>& b, frame& f) {
  decode_header(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]},
                f);
}

/// A header word that decodes to f's header fields (the sync bits set, the
/// fields that frame does not keep zero), so that frames can be kept in
/// four bytes; 0, which is no header, when a field holds a value no header
/// gives, as in a frame that was never read.
std::uint32_t encode_header(const frame& f);

// Defined here so that a frame loop can inline it: it runs once per frame
// of the file. Straight from the stream buffer, as istream::read and tellg
// would do it but without their sentries.
inline void frame::read(std::istream& in) {
  if (!in.good()) {
    in.setstate(std::ios::failbit);
    throw e_read_failure();
  }
  std::streambuf& buffer = *in.rdbuf();
  std::array<unsigned char, 4> bytes{};
  if (buffer.sgetn(reinterpret_cast<char*>(bytes.data()), bytes.size()) != 4) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    throw e_read_failure();
  }
  if (!is_frame_sync(bytes[0], bytes[1])) throw e_read_failure("Invalid frame start.", exit_data_error);
  const std::streamoff end = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  decode_header(bytes, *this);
  position = end - 4;
}

}  // namespace ratescope::mp3

#endif
