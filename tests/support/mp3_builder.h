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
  /// A first frame carrying "Xing" (or tag, "Info") at frame offset 36 (21
  /// when mono) with the given flag word and, one after another, the fields
  /// it flags: frame count, byte count, a 100-byte table, a scale of 50.
  mp3_builder& xing_frame(unsigned char b2, std::uint32_t frame_count, std::uint32_t byte_count,
                          std::uint32_t flags = 15, bool mono = false, const char* tag = "Xing");
  /// A first frame carrying Fraunhofer's "VBRI" at frame offset 36, with a
  /// delay of 576 and a table of 10 two-byte entries.
  mp3_builder& vbri_frame(unsigned char b2, std::uint32_t frame_count, std::uint32_t byte_count);
  /// Writes an encoder tag after the Xing fields of the last xing_frame:
  /// the name, the VBR method code, delay and padding, and the tag CRC over
  /// the frame's bytes before it (wrong on purpose when good_crc is false).
  mp3_builder& encoder_tag(const std::string& name, unsigned method, unsigned delay, unsigned padding,
                           bool good_crc = true);
  /// Writes the music length and CRC of the last encoder_tag, as an encoder
  /// would, over the bytes from the frame after its frame up to end (0: all
  /// bytes so far), then its tag CRC again. length_change and crc_change
  /// make them wrong on purpose: added to the length, XORed into the CRC.
  mp3_builder& music_checksum(std::size_t end = 0, int length_change = 0, std::uint16_t crc_change = 0);

  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t xing_frame_at_ = 0;   // of the last xing_frame
  std::size_t xing_fields_end_ = 0;  // frame offset past its fields
  std::size_t next_frame_at_ = 0;    // where the frame after the last xing_frame begins
  std::size_t encoder_tag_at_ = 0;   // of the last encoder_tag
  bool good_tag_crc_ = true;
  void write_tag_crc();
};

/// CRC-16 with polynomial 0x8005, reflected, from 0: the encoder tag's.
std::uint16_t crc16_arc(const std::string& bytes);

}  // namespace ratescope::test

#endif
