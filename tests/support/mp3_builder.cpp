#include "support/mp3_builder.h"

namespace ratescope::test {

namespace {

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

}  // namespace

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
  const int layer = b1 >> 1 & 3;
  const bool mpeg1 = version == 3;
  const int row = layer == 3 ? (mpeg1 ? 0 : 3) : layer == 2 ? (mpeg1 ? 1 : 4) : (mpeg1 ? 2 : 4);
  const int kbps = bitrates[row][b2 >> 4];
  const int rate = rates[version][b2 >> 2 & 3];
  const int padding = b2 >> 1 & 1;
  if (layer == 0 || kbps <= 0 || rate == 0) return 0;
  if (layer == 3) return (12000 * kbps / rate + padding) * 4;
  if (layer == 1 && !mpeg1) return 72000 * kbps / rate + padding;
  return 144000 * kbps / rate + padding;
}

mp3_builder& mp3_builder::id3v2(std::uint32_t size, unsigned char major, unsigned char flags) {
  bytes_ += "ID3";
  bytes_ += static_cast<char>(major);
  bytes_ += '\0';
  bytes_ += static_cast<char>(flags);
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
  if (length > 4) bytes_.resize(start + static_cast<std::size_t>(length), '\0');
  return *this;
}

mp3_builder& mp3_builder::frames(unsigned char b2, std::size_t count, unsigned char b3, unsigned char b1) {
  for (std::size_t i = 0; i < count; ++i) frame(b2, b3, b1);
  return *this;
}

mp3_builder& mp3_builder::xing_frame(unsigned char b2, std::uint32_t frame_count,
                                     std::uint32_t byte_count, std::uint32_t flags, bool mono) {
  const std::size_t start = bytes_.size();
  frame(b2, mono ? 0xC0 : 0x40);
  std::string tag = "Xing";
  put_be32(tag, flags);
  put_be32(tag, frame_count);
  put_be32(tag, byte_count);
  tag.append(100, '\x01');  // table of contents
  put_be32(tag, 0x32);      // scale
  const std::size_t at = start + (mono ? 21 : 36);
  if (bytes_.size() < at + tag.size()) bytes_.resize(at + tag.size(), '\0');
  bytes_.replace(at, tag.size(), tag);
  return *this;
}

}  // namespace ratescope::test
