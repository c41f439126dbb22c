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
/// The bits of a field in place in the word.
constexpr std::uint32_t bits_of(field f) { return f.mask << f.shift; }
/// A field's value in place in the word.
constexpr std::uint32_t in_place(field f, std::uint32_t value) { return (value & f.mask) << f.shift; }

/// The channel mode of a single channel.
inline constexpr unsigned mono_mode = 3;
/// The bitrate index no bitrate has.
inline constexpr unsigned bad_bitrate_index = 15;
/// The sampling-rate index no rate has.
inline constexpr unsigned reserved_rate_index = 3;

/// Bitrates in kbit/s by bitrate index, one row for each kind of frame
/// that has its own; 0 is free format, -1 the bad index.
enum bitrate_row : std::size_t {
  mpeg1_layer1_row,
  mpeg1_layer2_row,
  mpeg1_layer3_row,
  mpeg2_layer1_row,   ///< MPEG-2 and MPEG 2.5
  mpeg2_layer23_row,  ///< MPEG-2 and MPEG 2.5, Layers II and III
};
inline constexpr std::array<std::array<std::int16_t, 16>, 5> bitrate_rows{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
}};

/// The MPEG-1 Layer III row, the one files are most often read with.
inline constexpr const std::array<std::int16_t, 16>& bitrates = bitrate_rows[mpeg1_layer3_row];

/// The row a version code (0 MPEG 2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1) and
/// a layer code (0 reserved, 1 III, 2 II, 3 I) read with. The reserved layer
/// reads with its version's Layer III row; the reserved version, which is no
/// frame sync, with MPEG-1's rows.
constexpr bitrate_row row_of(unsigned version, unsigned layer) {
  const bool mpeg1 = version == 3 || version == 1;
  if (layer == 3) return mpeg1 ? mpeg1_layer1_row : mpeg2_layer1_row;
  if (layer == 2) return mpeg1 ? mpeg1_layer2_row : mpeg2_layer23_row;
  return mpeg1 ? mpeg1_layer3_row : mpeg2_layer23_row;
}

/// Sampling rates in Hz by version code and sampling-rate index; 0 is the
/// reserved index. The reserved version reads as MPEG-1.
inline constexpr std::array<std::array<std::uint16_t, 4>, 4> sampling_rates{{
    {11025, 12000, 8000, 0},   // MPEG 2.5
    {44100, 48000, 32000, 0},  // reserved
    {22050, 24000, 16000, 0},  // MPEG-2
    {44100, 48000, 32000, 0},  // MPEG-1
}};

/// Bitrates by version and layer code and bitrate index, so that decoding a
/// header takes one look-up: entry (version << 2 | layer) << 4 | index.
inline constexpr std::array<std::int16_t, 256> bitrate_by_codes = [] {
  std::array<std::int16_t, 256> table{};
  for (unsigned codes = 0; codes < 16; ++codes)
    for (unsigned index = 0; index < 16; ++index)
      table[codes << 4 | index] = bitrate_rows[row_of(codes >> 2, codes & 3)][index];
  return table;
}();

}  // namespace header_layout

/// The 16 MPEG-1 Layer III bitrates in kbit/s, indexed by the header's
/// bitrate index.
std::vector<std::int16_t> bitrate_table();

/// The 16 bitrates of the row a version and layer code read with.
std::vector<std::int16_t> bitrate_table(unsigned version, unsigned layer);

/// The MPEG-1 Layer III bitrate table entry at index (below 16).
std::int16_t bitrate_from_index(std::uint8_t index);

/// The sampling rate in Hz for a version code and a 2-bit index; 0 for the
/// reserved index 3.
std::uint16_t sampling_rate_from_index(unsigned version, std::uint8_t index);

/// Audio samples per channel in a frame of a version and layer code: 384
/// for Layer I, 1152 for Layer II and MPEG-1 Layer III, 576 for MPEG-2 and
/// 2.5 Layer III; 0 for the reserved layer.
constexpr unsigned samples_per_frame(unsigned version, unsigned layer) {
  if (layer == 3) return 384;
  if (layer == 2) return 1152;
  if (layer == 1) return version == 3 ? 1152 : 576;
  return 0;
}

/// True when the two bytes start a frame: 0xFF, then a byte whose top three
/// bits are set, whose version bits are not the reserved 01 and whose layer
/// bits are not the reserved 00 (which ADTS AAC streams carry).
constexpr bool is_frame_sync(unsigned char b0, unsigned char b1) {
  namespace layout = header_layout;
  const std::uint32_t word = std::uint32_t{b0} << 24 | std::uint32_t{b1} << 16;
  return (word & layout::sync_bits) == layout::sync_bits && layout::get(word, layout::version_bits) != 1 &&
         layout::get(word, layout::layer_bits) != 0;
}

/// True when header byte 2 gives a frame a bitrate (free format included)
/// and a sampling rate: its bitrate index is not the bad 15 and its
/// sampling-rate index not the reserved 3.
constexpr bool has_usable_rates(unsigned char b2) {
  namespace layout = header_layout;
  const std::uint32_t word = std::uint32_t{b2} << 8;
  return layout::get(word, layout::bitrate_bits) != layout::bad_bitrate_index &&
         layout::get(word, layout::rate_bits) != layout::reserved_rate_index;
}

/// A header that can follow a frame of the kind of first: a sync of the same
/// version and layer, a bitrate index from 1 to 14 and the same
/// sampling-rate index, which is not the reserved one.
constexpr bool continues_stream(const std::array<unsigned char, 4>& first, const std::array<unsigned char, 4>& b) {
  namespace layout = header_layout;
  const auto word = [](const std::array<unsigned char, 4>& h) {
    return std::uint32_t{h[0]} << 24 | std::uint32_t{h[1]} << 16 | std::uint32_t{h[2]} << 8 | h[3];
  };
  const std::uint32_t kind =
      layout::sync_bits | layout::bits_of(layout::version_bits) | layout::bits_of(layout::layer_bits);
  const std::uint32_t w = word(b);
  const unsigned bitrate = layout::get(w, layout::bitrate_bits);
  const unsigned rate = layout::get(w, layout::rate_bits);
  return (w & kind) == (word(first) & kind) && (w & layout::sync_bits) == layout::sync_bits && bitrate != 0 &&
         bitrate != layout::bad_bitrate_index && rate != layout::reserved_rate_index &&
         rate == layout::get(word(first), layout::rate_bits);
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
  std::uint32_t header = 0;         ///< the header bytes as read, byte 0 in the top bits; 0 when never read

  /// Reads four header bytes; leaves the stream 4 bytes past the frame start.
  /// Throws e_read_failure "Failed to read data." (74) on a short read and
  /// "Invalid frame start." (65) when the bytes are no frame sync; the fields
  /// are unchanged then.
  void read(std::istream& in) override;

  /// Bytes from this frame's start to the next one: Layer I
  /// (12000 * bitrate / sampling_rate + padding) * 4, Layer II and MPEG-1
  /// Layer III 144000 * bitrate / sampling_rate + padding, MPEG-2 and 2.5
  /// Layer III 72000 * bitrate / sampling_rate + padding. 0 when the header
  /// gives no usable length: free format, the bad bitrate index, the
  /// reserved sampling rate or the reserved layer.
  std::int32_t length() const;
};

/// Decodes the header fields of a header taken as one 32-bit word, byte 0
/// in the top bits, and keeps the word. The position is left as it was.
inline void decode_header(std::uint32_t word, frame& f) {
  namespace layout = header_layout;
  f.header = word;
  f.version = static_cast<std::int32_t>(layout::get(word, layout::version_bits));
  f.layer = static_cast<std::int32_t>(layout::get(word, layout::layer_bits));
  f.protection = static_cast<std::uint8_t>(layout::get(word, layout::protection_bits));
  // The masks keep every index inside its table.
  const unsigned codes = layout::get(word, layout::version_bits) << 2 | layout::get(word, layout::layer_bits);
  f.bitrate = layout::bitrate_by_codes[codes << 4 | layout::get(word, layout::bitrate_bits)];
  f.sampling_rate = layout::sampling_rates[layout::get(word, layout::version_bits)][layout::get(word, layout::rate_bits)];
  f.padding = static_cast<std::uint8_t>(layout::get(word, layout::padding_bits));
  f.channel_mode = static_cast<std::int32_t>(layout::get(word, layout::channel_bits));
}

/// The same for the four bytes that start with a frame sync.
inline void decode_header(const std::array<unsigned char, 4>& b, frame& f) {
  decode_header(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]},
                f);
}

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
  if (!is_frame_sync(bytes[0], bytes[1])) throw e_no_frame("Invalid frame start.");
  const std::streamoff end = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  decode_header(bytes, *this);
  position = end - 4;
}

}  // namespace ratescope::mp3

#endif
