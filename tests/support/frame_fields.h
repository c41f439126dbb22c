// A frame's fields as one line of text, for comparing frames in tests.
#ifndef RATESCOPE_TESTS_SUPPORT_FRAME_FIELDS_H
#define RATESCOPE_TESTS_SUPPORT_FRAME_FIELDS_H

#include <sstream>
#include <string>

#include "mp3/frame.h"

namespace ratescope::test {

/// Version, layer, protection, bitrate, rate, padding, channel mode and
/// position: every field the program reads of a frame.
inline std::string fields_of(const mp3::frame& f) {
  std::ostringstream out;
  out << f.version << " " << f.layer << " " << int(f.protection) << " " << f.bitrate << " " << f.sampling_rate
      << " " << int(f.padding) << " " << f.channel_mode << " @" << f.position;
  return out.str();
}

/// A frame decoded from a header word, at position.
inline mp3::frame frame_of(std::uint32_t header, std::streamoff position = 0) {
  mp3::frame f;
  mp3::decode_header(header, f);
  f.position = position;
  return f;
}

}  // namespace ratescope::test

#endif
