// Builds MPEG audio byte streams the way the format lays them out.
#ifndef RATESCOPE_TESTS_SUPPORT_MP3_BUILDER_H
#define RATESCOPE_TESTS_SUPPORT_MP3_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <string>

namespace ratescope::test {

/// Byte 2 of a header: bitrate index in the top four bits, then the rate
/// index and the padding bit.
constexpr unsigned char byte2(unsigned bitrate_index, unsigned rate_index = 0, unsigned padding = 0) {
  return static_cast<unsigned char>(bitrate_index << 4 | rate_index << 2 | padding << 1);
}

/// The frame length of a header with bytes 1 and 2 by the standard's
/// tables; 0 when unusable.
int frame_length(unsigned char b2, unsigned char b1 = 0xFB);

class mp3_builder {
 public:
  /// "ID3", version major.0, flags, syncsafe size, then size zero bytes.
  mp3_builder& id3v2(std::uint32_t size, unsigned char major = 3, unsigned char flags = 0);
  mp3_builder& junk(std::initializer_list<unsigned char> bytes);
  mp3_builder& zeros(std::size_t count);
  mp3_builder& raw(const std::string& bytes);
  /// One frame: header FF b1 b2 b3 and a zeroed body up to the frame length
  /// (no body when the length is unusable).
  mp3_builder& frame(unsigned char b2, unsigned char b3 = 0x40, unsigned char b1 = 0xFB);
  mp3_builder& frames(unsigned char b2, std::size_t count, unsigned char b3 = 0x40, unsigned char b1 = 0xFB);
  /// A first frame carrying "Xing" at frame offset 36 (21 when mono) with
  /// the given flag word and fields, padded to the frame length.
  mp3_builder& xing_frame(unsigned char b2, std::uint32_t frame_count, std::uint32_t byte_count,
                          std::uint32_t flags = 15, bool mono = false);

  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace ratescope::test

#endif
