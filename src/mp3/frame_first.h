// The first frame of a file, which may carry a "Xing" VBR header.
#ifndef RATESCOPE_MP3_FRAME_FIRST_H
#define RATESCOPE_MP3_FRAME_FIRST_H

#include <cstdint>
#include <ios>
#include <iostream>
#include <istream>
#include <ostream>

#include "mp3/frame.h"

namespace ratescope::mp3 {

/// What the VBR header of the first frame says.
struct vbr_info {
  bool is_vbr = false;  ///< a "Xing" tag was found in the first frame
  std::uint32_t frame_count = 0;
  std::uint32_t byte_count = 0;
  bool has_byte_count = false;   ///< flag bit 1
  bool has_frame_count = false;  ///< flag bit 0
  bool has_toc = false;          ///< flag bit 2
  bool has_scale = false;        ///< flag bit 3
};

/// Where "Xing" is looked for: frame offsets 4 to 36.
constexpr int vbr_search_bytes = 36;

/// Offset of the first "Xing" among bytes[0..count), or -1. Tags that would
/// run past count are not seen.
int find_xing(const unsigned char* bytes, std::streamsize count);

class frame_first : public frame {
 public:
  /// The CBR warning goes to warnings.
  explicit frame_first(vbr_info* vbr, std::ostream& warnings = std::cerr) : vbr(vbr), warnings_(&warnings) {}

  /// Reads the header, then looks for the VBR tag and its fields, filling
  /// *vbr; prints the CBR warning when there is no tag.
  /// Leaves the stream at frame start + tag offset + 120 with a tag, at
  /// frame start + 116 without one. Fields cut off by the end of the file
  /// are left as they were.
  void read(std::istream& in) override;

  std::streamoff vbr_tag_offset = 0;  ///< from the frame's first byte
  std::uint8_t vbr_flags = 0;
  vbr_info* vbr;  ///< not owned

 private:
  std::ostream* warnings_;
};

}  // namespace ratescope::mp3

#endif
