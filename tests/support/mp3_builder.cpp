/*
 * Builds test MPEG audio streams by appending to one string; the building calls return the
 * builder, so they chain. xing_frame remembers where its frame starts, where its fields end and
 * where the next frame begins. encoder_tag writes at the place these give and remembers its own,
 * and music_checksum fills in fields of that tag. The order is therefore xing_frame, encoder_tag,
 * the frames that follow, then music_checksum, which measures the bytes present when it is called.
 */
#include "support/mp3_builder.h"

namespace ratescope::test {

namespace {

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

}  // namespace

// For b2 0x90 and b1 0xFB, version is 3 (MPEG-1) and layer is 1 (Layer III), so row 2 gives 128
// kbps and the rate is 44100: 144000 * 128 / 44100 is 417 bytes, or 418 with the padding bit.
int frame_length(unsigned char b2, unsigned char b1) {
  // The standard tables, written out apart from the program's own.
  static const int bitrates[5][16] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},  // MPEG-1 Layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},     // MPEG-1 Layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},      // MPEG-1 Layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},     // MPEG-2/2.5 Layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},          // MPEG-2/2.5 Layers II, III
  };
  static const int rates[4][4] = {{11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};
  const int version = b1 >> 3 & 3;
  // The layer code runs backwards: 3 is Layer I, 2 is Layer II, 1 is Layer III, and 0 is reserved.
  const int layer = b1 >> 1 & 3;
  const bool mpeg1 = version == 3;
  const int row = layer == 3 ? (mpeg1 ? 0 : 3) : layer == 2 ? (mpeg1 ? 1 : 4) : (mpeg1 ? 2 : 4);
  const int kbps = bitrates[row][b2 >> 4];
  const int rate = rates[version][b2 >> 2 & 3];
  const int padding = b2 >> 1 & 1;
  // This must come before the divisions, since a reserved rate is 0. Bitrate index 0 gives 0 and
  // index 15 gives -1, and both count as unusable.
  if (layer == 0 || kbps <= 0 || rate == 0) return 0;
  if (layer == 3) return (12000 * kbps / rate + padding) * 4;
  // An MPEG-2 or 2.5 Layer III frame holds 576 samples instead of 1152, hence half the factor.
  if (layer == 1 && !mpeg1) return 72000 * kbps / rate + padding;
  return 144000 * kbps / rate + padding;
}

mp3_builder& mp3_builder::id3v2(std::uint32_t size, unsigned char major, unsigned char flags) {
  bytes_ += "ID3";
  bytes_ += static_cast<char>(major);
  bytes_ += '\0';
  bytes_ += static_cast<char>(flags);
  // Seven bits go into each byte, leaving the top bit clear: a size of 200 is written 00 00 01 48.
  // It counts the zero bytes after the header, not the header's ten.
  for (int shift = 21; shift >= 0; shift -= 7) bytes_ += static_cast<char>(size >> shift & 0x7F);
  bytes_.append(size, '\0');
  return *this;
}

mp3_builder& mp3_builder::junk(std::initializer_list<unsigned char> bytes) {
  for (unsigned char b : bytes) bytes_ += static_cast<char>(b);
  return *this;
}

mp3_builder& mp3_builder::zeros(std::size_t count) {
  bytes_.append(count, '\0');
  return *this;
}

mp3_builder& mp3_builder::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

mp3_builder& mp3_builder::frame(unsigned char b2, unsigned char b3, unsigned char b1) {
  const std::size_t start = bytes_.size();
  bytes_ += '\xFF';
  bytes_ += static_cast<char>(b1);
  bytes_ += static_cast<char>(b2);
  bytes_ += static_cast<char>(b3);
  const int length = frame_length(b2, b1);
  // The length includes the four header bytes, so the resize counts from start. An unusable length
  // of 0 leaves the bare header.
  if (length > 4) bytes_.resize(start + static_cast<std::size_t>(length), '\0');
  return *this;
}

mp3_builder& mp3_builder::frames(unsigned char b2, std::size_t count, unsigned char b3, unsigned char b1) {
  for (std::size_t i = 0; i < count; ++i) frame(b2, b3, b1);
  return *this;
}

mp3_builder& mp3_builder::xing_frame(unsigned char b2, std::uint32_t frame_count, std::uint32_t byte_count,
                                     std::uint32_t flags, bool mono, const char* tag_name) {
  const std::size_t start = bytes_.size();
  frame(b2, mono ? 0xC0 : 0x40);
  // Taken before the tag goes in, so it is the frame's end by its header even if the resize below
  // makes the bytes longer.
  next_frame_at_ = bytes_.size();
  std::string tag = tag_name;
  put_be32(tag, flags);
  if (flags & 1) put_be32(tag, frame_count);
  if (flags & 2) put_be32(tag, byte_count);
  if (flags & 4) tag.append(100, '\x01');  // table of contents
  if (flags & 8) put_be32(tag, 50);         // scale
  // Past the four header bytes lies the side information of MPEG-1 Layer III: 17 bytes for mono,
  // 32 otherwise.
  const std::size_t offset = mono ? 21 : 36;
  const std::size_t at = start + offset;
  // With all four flags the tag takes 120 bytes and ends at frame offset 156, but a 32 kbps frame
  // at 44100 Hz has only 104, so the bytes may have to grow.
  if (bytes_.size() < at + tag.size()) bytes_.resize(at + tag.size(), '\0');
  bytes_.replace(at, tag.size(), tag);
  xing_frame_at_ = start;
  xing_fields_end_ = offset + tag.size();
  return *this;
}

mp3_builder& mp3_builder::vbri_frame(unsigned char b2, std::uint32_t frame_count, std::uint32_t byte_count) {
  const std::size_t start = bytes_.size();
  frame(b2);
  std::string tag = "VBRI";
  const auto put_be16 = [&](unsigned v) {
    tag += static_cast<char>(v >> 8 & 0xFF);
    tag += static_cast<char>(v & 0xFF);
  };
  put_be16(1);    // version
  put_be16(576);  // delay
  put_be16(75);   // quality
  put_be32(tag, byte_count);
  put_be32(tag, frame_count);
  put_be16(10);  // table entries
  put_be16(1);   // table scale
  put_be16(2);   // entry size
  // Frames per table entry: 100 frames over the 10 entries give 10, and a remainder is dropped.
  put_be16(frame_count / 10);
  tag.append(20, '\x02');
  const std::size_t at = start + 36;
  if (bytes_.size() < at + tag.size()) bytes_.resize(at + tag.size(), '\0');
  bytes_.replace(at, tag.size(), tag);
  return *this;
}

mp3_builder& mp3_builder::encoder_tag(const std::string& name, unsigned method, unsigned delay, unsigned padding,
                                      bool good_crc) {
  std::string tag = name.substr(0, 9);
  tag.resize(9, '\0');
  tag += static_cast<char>(method & 0x0F);  // revision 0
  tag += static_cast<char>(160);            // lowpass 16 kHz
  tag.append(10, '\0');                     // replay gain, flags, bitrate
  // Delay and padding share three bytes, 12 bits each: 576 and 1000 are written 24 03 E8.
  tag += static_cast<char>(delay >> 4 & 0xFF);
  tag += static_cast<char>((delay & 0x0F) << 4 | (padding >> 8 & 0x0F));
  tag += static_cast<char>(padding & 0xFF);
  tag.append(4, '\0');  // misc, gain, preset
  tag.append(4, '\0');  // music length: none until music_checksum
  tag.append(2, '\0');  // music CRC
  const std::size_t at = xing_frame_at_ + xing_fields_end_;
  // The two extra bytes are room for the tag CRC, which write_tag_crc stores right after the 34
  // bytes built here.
  if (bytes_.size() < at + tag.size() + 2) bytes_.resize(at + tag.size() + 2, '\0');
  bytes_.replace(at, tag.size(), tag);
  encoder_tag_at_ = at;
  good_tag_crc_ = good_crc;
  write_tag_crc();
  return *this;
}

void mp3_builder::write_tag_crc() {
  constexpr std::size_t crc_at = 34;  // in the tag
  const std::size_t at = encoder_tag_at_ + crc_at;
  const std::uint16_t crc = crc16_arc(bytes_.substr(xing_frame_at_, at - xing_frame_at_));
  // XOR with a non-zero constant can't give the right CRC by chance.
  const std::uint16_t written = good_tag_crc_ ? crc : static_cast<std::uint16_t>(crc ^ 0x5A5A);
  bytes_[at] = static_cast<char>(written >> 8);
  bytes_[at + 1] = static_cast<char>(written & 0xFF);
}

mp3_builder& mp3_builder::music_checksum(std::size_t end, int length_change, std::uint16_t crc_change) {
  if (end == 0) end = bytes_.size();
  const std::size_t frame_end = next_frame_at_;
  std::string tag_field;
  // The length counts from the start of the Xing frame, while the CRC below starts at the frame
  // after it. With three 417-byte frames from offset 0, the length is 1251 and the CRC covers the
  // last 834 bytes.
  put_be32(tag_field, static_cast<std::uint32_t>(static_cast<long long>(end - xing_frame_at_) + length_change));
  const std::uint16_t crc = static_cast<std::uint16_t>(crc16_arc(bytes_.substr(frame_end, end - frame_end)) ^ crc_change);
  tag_field += static_cast<char>(crc >> 8);
  tag_field += static_cast<char>(crc & 0xFF);
  bytes_.replace(encoder_tag_at_ + 28, tag_field.size(), tag_field);
  // The fields just written lie within the bytes the tag CRC covers, so it has to be computed
  // again, still wrong if encoder_tag was asked for a wrong one.
  write_tag_crc();
  return *this;
}

std::uint16_t crc16_arc(const std::string& bytes) {
  std::uint16_t crc = 0;
  for (const char c : bytes) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and flip
    // the register's high half too.
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
  }
  return crc;
}

}  // namespace ratescope::test
