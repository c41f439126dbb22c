// The text report of a scanned stream.
#ifndef RATESCOPE_MP3_REPORT_H
#define RATESCOPE_MP3_REPORT_H

#include <cstdint>
#include <ostream>
#include <string>

#include "mp3/frame.h"
#include "mp3/id3v2tag.h"

namespace ratescope::mp3 {

/// "Stereo", "Joint Stereo", "Dual Mono" or "Mono" for a channel mode
/// code; "undefined" for any other value.
const char* channel_mode_name(std::int32_t mode);

/// The kind of frame a header starts, as "MPEG-1 Layer III 44100 Hz"
/// (MPEG-1, MPEG-2 or MPEG-2.5; Layer I, II or III).
std::string kind_name(std::uint32_t header);

/// "0x" and value in lowercase hex, zero-padded to two digits per byte.
std::string hex_string(std::uint64_t value, unsigned byte_count);

/// The four tag lines, on out.
void print_tag_info(const id3v2tag& tag, std::ostream& out);

/// The six lines of a frame's header fields.
std::ostream& print_frame_info(std::ostream& out, const frame& f);

}  // namespace ratescope::mp3

#endif
