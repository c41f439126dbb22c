// The CRC a protected MPEG audio frame carries after its header: what it
// covers for each layer, and whether it holds. Plain functions of the
// frame's bytes.
#ifndef RATESCOPE_MP3_FRAME_CRC_H
#define RATESCOPE_MP3_FRAME_CRC_H

#include <cstddef>
#include <cstdint>

#include "mp3/byte_view.h"

namespace ratescope::mp3 {

/// What a frame's CRC says.
enum class frame_crc_verdict {
  unprotected,     ///< the protection bit is 1: no CRC follows the header
  holds,           ///< the stored CRC is the one computed
  fails,           ///< the stored CRC is not the one computed
  too_short,       ///< the bytes end before what the CRC covers does
  unknown_layout,  ///< the header does not tell what the CRC covers (see check_frame_crc)
};

/// A frame's CRC and what it covers.
struct frame_crc {
  frame_crc_verdict verdict = frame_crc_verdict::unprotected;
  /// The bits after the 16-bit CRC field that the CRC covers, besides the
  /// header's last two bytes; 0 when they are not known.
  std::size_t covered_bits = 0;
  std::uint16_t stored = 0;    ///< bytes 4 and 5, big-endian; set for holds and fails
  std::uint16_t computed = 0;  ///< set for holds and fails
};

/// Whether the header at frame.data says a CRC follows it: its protection
/// bit (bit 0 of byte 1) is 0. False for fewer than 2 bytes.
bool frame_has_crc(byte_view frame);

/// The CRC of the frame whose header starts the view (the caller has found
/// its sync; the view may run past the frame's end, and no byte past the
/// view is read). The CRC covers header bytes 2 and 3, then from byte 6 on,
/// past the CRC field:
/// - Layer I: the bit allocation, 4 bits per subband and channel for the
///   32 subbands, one for both channels from the joint-stereo bound on
///   (subband 4, 8, 12 or 16 by the mode extension).
/// - Layer II: the bit allocation, of as many subbands and bits each as the
///   allocation table chosen by the bitrate per channel and the sampling
///   rate gives (MPEG-2 and 2.5: the low-sampling-rate table), shared from
///   the bound on as in Layer I; then 2 bits of scale-factor selection for
///   each subband and channel with a non-zero allocation.
/// - Layer III: the side information, 17 bytes (mono) or 32 in MPEG-1, 9 or
///   17 in MPEG-2 and 2.5.
/// unknown_layout for the reserved layer, the bad bitrate index or the
/// reserved sampling rate, and for a Layer II frame in free format (its
/// table depends on the bitrate) unless free_bitrate gives its bitrate in
/// kbit/s, as its length tells it. Fewer than 4 bytes are too_short.
frame_crc check_frame_crc(byte_view frame, unsigned free_bitrate = 0);

/// The CRC of MPEG audio frames (polynomial 0x8005, not reflected) of the
/// first bits bits from data on, each byte's highest bit first, continuing
/// from crc (0xFFFF to start). bits need not be a multiple of 8: the last
/// byte gives its top bits % 8 bits.
std::uint16_t crc16_mpeg(std::uint16_t crc, const unsigned char* data, std::size_t bits);

}  // namespace ratescope::mp3

#endif
