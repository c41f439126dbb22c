// The side information of a Layer III frame: the fields after the header
// (and its CRC) that say where the frame's main data lies and how each
// granule codes it, read straight from the frame's bytes without decoding,
// and the checks that tell side information that cannot be right.
#ifndef RATESCOPE_MP3_SIDE_INFO_H
#define RATESCOPE_MP3_SIDE_INFO_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "mp3/byte_view.h"

namespace ratescope::mp3 {

class frame;

/// How one granule codes one channel, field by field as stored.
struct granule_channel {
  std::uint16_t part2_3_length = 0;     ///< 12 bits: scale factors and Huffman code, in bits
  std::uint16_t big_values = 0;         ///< 9 bits: pairs of values in the big-values region
  std::uint8_t global_gain = 0;         ///< 8 bits
  std::uint16_t scalefac_compress = 0;  ///< 4 bits (MPEG-1) or 9 bits (MPEG-2 and 2.5)
  bool window_switching = false;
  std::uint8_t block_type = 0;          ///< 2 bits; stored only when window_switching
  bool mixed_block = false;             ///< stored only when window_switching
  /// 5 bits each: three regions, or two when window_switching (the third
  /// is 0 then).
  std::array<std::uint8_t, 3> table_select{};
  /// 3 bits each; stored only when window_switching.
  std::array<std::uint8_t, 3> subblock_gain{};
  /// 4 and 3 bits; stored only for long blocks (window_switching clear),
  /// 0 otherwise: the decoder infers them then.
  std::uint8_t region0_count = 0;
  std::uint8_t region1_count = 0;
  bool preflag = false;                 ///< MPEG-1 only
  bool scalefac_scale = false;
  bool count1table_select = false;
};

/// The side information of one Layer III frame.
struct side_info {
  unsigned granules = 0;  ///< 2 for MPEG-1, 1 for MPEG-2 and 2.5
  unsigned channels = 0;  ///< 1 for mono, 2 otherwise
  /// How many bytes before this frame's own main data (the bytes after the
  /// side information) its main data begins: 9 bits (MPEG-1) or 8 bits.
  std::uint16_t main_data_begin = 0;
  std::uint8_t private_bits = 0;          ///< 5 or 3 bits (MPEG-1), 1 or 2 bits (mono, other)
  std::array<std::uint8_t, 2> scfsi{};    ///< 4 bits a channel, MPEG-1 only
  /// [granule][channel]; entries past granules and channels stay zero.
  std::array<std::array<granule_channel, 2>, 2> coding{};

  /// The part2_3_length of every granule and channel added up: the bits of
  /// main data the frame uses.
  unsigned main_data_bits() const;
};

/// Bytes from a frame's first header byte to its side information: 4, or 6
/// when the protection bit says a CRC follows the header.
std::size_t side_info_offset(const frame& header);

/// Bytes of side information a frame of this header carries: MPEG-1 17
/// (mono) or 32, MPEG-2 and 2.5 9 (mono) or 17; 0 when the frame is not
/// Layer III.
std::size_t side_info_size(const frame& header);

/// Bytes of main data a Layer III frame of this header and this length
/// (from its first header byte to the next frame, as the caller measured
/// it, so free format counts too) carries itself; 0 when the length does
/// not reach past the side information.
std::size_t own_main_data_size(const frame& header, std::size_t frame_length);

/// Reads the side information of a Layer III frame from its bytes, which
/// start at its first header byte. Empty when the header is not Layer III or
/// the bytes end before the side information does.
std::optional<side_info> read_side_info(const frame& header, byte_view frame_bytes);


/// A reason side information cannot be right.
enum class side_info_flaw : unsigned {
  big_values_over_288,        ///< more than 576 values in the big-values region
  window_switching_block_0,   ///< a window-switching block whose block type is 0
  regions_past_long_bands,    ///< region0_count + region1_count + 2 past the 22 long-block bands
  main_data_past_frame,       ///< the granules' bits more than the frame and the reservoir hold
  main_data_begin_past_reservoir,  ///< main data said to begin before what earlier frames left
};

/// The reasons found in one frame, as a set.
class side_info_flaws {
 public:
  void add(side_info_flaw flaw) { bits_ |= bit(flaw); }
  void add(side_info_flaws other) { bits_ |= other.bits_; }
  bool has(side_info_flaw flaw) const { return (bits_ & bit(flaw)) != 0; }
  bool any() const { return bits_ != 0; }
  /// One bit a reason, by the reason's value.
  unsigned bits() const { return bits_; }
  bool operator==(side_info_flaws other) const { return bits_ == other.bits_; }
  bool operator!=(side_info_flaws other) const { return bits_ != other.bits_; }

 private:
  static unsigned bit(side_info_flaw flaw) { return 1u << static_cast<unsigned>(flaw); }
  unsigned bits_ = 0;
};

/// The reasons a frame's side information cannot be right that it shows
/// by itself: big_values, the block type of a window-switching block, the
/// regions of long blocks. Where the main data lies is the reservoir's.
side_info_flaws field_flaws(const side_info& info);

/// What the checks need of a frame's side information: main_data_begin,
/// the bits of main data its granules use, and the reasons field_flaws
/// would find.
struct side_info_digest {
  std::uint16_t main_data_begin = 0;
  unsigned main_data_bits = 0;
  side_info_flaws flaws;
};

/// The digest of a Layer III frame's side information, read in one pass
/// that steps over the fields no check reads: for every frame of a scan.
/// Empty where read_side_info is.
std::optional<side_info_digest> digest_side_info(const frame& header, byte_view frame_bytes);

/// The bit reservoir of one stream of Layer III frames: how many bytes of
/// main data the frames so far left unused behind the next one. Fed each
/// frame in stream order, it says whether the frame's main data can begin
/// where main_data_begin puts it and whether its granules' bits fit.
///
/// The caller calls reset() where the frames stop following each other: at
/// bytes between two frames (junk, a gap, a resync), after a frame whose
/// side information could not be read or that is not Layer III, and where
/// a new stream starts. A frame of another version, sampling rate or
/// channel count than the last resets it on its own. After a reset the
/// reservoir holds nothing, so the next frame's main_data_begin must be 0.
class main_data_reservoir {
 public:
  /// Takes the next frame: its header, its length in bytes (first header
  /// byte to the next frame) and its side information. Returns
  /// main_data_begin_past_reservoir when main_data_begin reaches back past
  /// the bytes held, main_data_past_frame when the granules' bits are more
  /// than main_data_begin and the frame's own main data give, or neither.
  side_info_flaws feed(const frame& header, std::size_t frame_length, const side_info& info);
  /// The same from the two figures it reads of the side information.
  side_info_flaws feed(const frame& header, std::size_t frame_length, unsigned main_data_begin,
                       unsigned main_data_bits);

  /// Forgets every byte held: the next frame starts a stream.
  void reset();

  /// Bytes of main data left unused behind the next frame.
  std::size_t held() const { return held_; }

 private:
  std::size_t held_ = 0;
  std::uint32_t kind_ = 0;  // version, rate and mono bits of the last frame; 0 after a reset
};

}  // namespace ratescope::mp3

#endif
