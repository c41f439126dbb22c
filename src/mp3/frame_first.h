// The first frame of a file, which may carry a VBR header instead of audio.
#ifndef RATESCOPE_MP3_FRAME_FIRST_H
#define RATESCOPE_MP3_FRAME_FIRST_H

#include <cstdint>
#include <ios>
#include <istream>
#include <optional>

#include "mp3/frame.h"
#include "mp3/vbr_header.h"

namespace ratescope::mp3 {

/// What the header in the first frame says.
struct vbr_info {
  bool is_vbr = false;  ///< a "Xing" or "VBRI" header was found: a VBR file
  std::uint32_t frame_count = 0;
  std::uint32_t byte_count = 0;
  bool has_byte_count = false;
  bool has_frame_count = false;
  bool has_toc = false;
  bool has_scale = false;
  /// Any header, "Info" (a CBR file's) included: the frame then carries no
  /// audio and is no frame of the chart.
  std::optional<vbr_header> header;
  /// The encoder tag after a "Xing" or "Info" header.
  std::optional<encoder_tag> encoder;
};

/// Bytes of a first frame without a length that are searched for a header.
constexpr int vbr_search_bytes = 36;

class frame_first : public frame {
 public:
  explicit frame_first(vbr_info* vbr) : vbr(vbr) {}

  /// Reads the header, then the frame's bytes (its length, or the header
  /// and vbr_search_bytes when it has none; fewer where the file ends), and
  /// fills *vbr from the VBR header and the encoder tag they hold. Leaves
  /// the stream after the bytes read.
  void read(std::istream& in) override;

  std::streamoff vbr_tag_offset = 0;  ///< of the header's tag from the frame's first byte
  vbr_info* vbr;                      ///< not owned
};

/// The warning of a file whose first frame has no "Xing" or "VBRI" header.
inline constexpr const char* cbr_warning =
    "This appears to be a CBR file!\n\tIf the plot shows more than one "
    "bitrate either the file or\n\tthis program will be wrong.\n";

}  // namespace ratescope::mp3

#endif
