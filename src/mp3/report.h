// The text report of a scanned stream.
#ifndef RATESCOPE_MP3_REPORT_H
#define RATESCOPE_MP3_REPORT_H

#include <cstdint>
#include <ostream>
#include <string>

#include "mp3/frame.h"
#include "mp3/id3v2tag.h"

namespace ratescope::mp3 {

/// "0x" and value in lowercase hex, zero-padded to two digits per byte.
std::string hex_string(std::uint64_t value, unsigned byte_count);

/// The four tag lines, on out.
void print_tag_info(const id3v2tag& tag, std::ostream& out);

/// The six lines of a frame's header fields.
std::ostream& print_frame_info(std::ostream& out, const frame& f);

}  // namespace ratescope::mp3

#endif
