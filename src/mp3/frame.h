// One MPEG audio frame header and the tables that decode it.
#ifndef RATESCOPE_MP3_FRAME_H
#define RATESCOPE_MP3_FRAME_H

#include <array>
#include <cstdint>
#include <ios>
#include <istream>
#include <vector>

#include "mp3/element.h"

namespace ratescope::mp3 {

/// The 16 bitrates in kbit/s, indexed by the header's bitrate index: the
/// MPEG-1 Layer III values, 0 for free format and -1 for the bad index 15.
/// The same table serves every version and layer.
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

/// Decodes the header fields of four bytes that start with a frame sync.
/// The position is left as it was.
void decode_header(const std::array<unsigned char, 4>& bytes, frame& f);

}  // namespace ratescope::mp3

#endif
