// The ten-byte header of an ID3v2 tag at the start of a file.
#ifndef RATESCOPE_MP3_ID3V2TAG_H
#define RATESCOPE_MP3_ID3V2TAG_H

#include <array>
#include <cstdint>
#include <istream>
#include <string>

#include "mp3/element.h"

namespace ratescope::mp3 {

/// Throws e_read_failure "Failed to read " + item (74) unless in is good.
void check_read(const std::istream& in, const std::string& item);

/// The tag size from four syncsafe bytes: 7 bits each, most significant
/// first, the top bit of each byte ignored.
std::uint32_t syncsafe_size(const std::array<unsigned char, 4>& bytes);

class id3v2tag : public element {
 public:
  /// Reads the header; leaves the stream just past it. Throws
  /// e_read_failure "Failed to read header" (74) when the file ends inside
  /// the ten header bytes, e_bad_filetype (65) when it does not start with
  /// "ID3".
  void read(std::istream& in) override;

  std::array<char, 3> identifier{};
  std::array<std::uint8_t, 2> version{};  ///< major, revision
  std::uint8_t flags = 0;
  std::uint32_t size = 0;  ///< bytes after the ten-byte header
};

}  // namespace ratescope::mp3

#endif
