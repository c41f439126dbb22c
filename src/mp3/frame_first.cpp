#include "mp3/frame_first.h"

#include <array>
#include <cstring>
#include <iostream>

namespace ratescope::mp3 {

namespace {

constexpr char xing_tag[4] = {'X', 'i', 'n', 'g'};

// Reads a big-endian 32-bit number; false (and value untouched) when the
// file ends first.
bool read_be32(std::istream& in, std::uint32_t& value) {
  unsigned char b[4];
  in.read(reinterpret_cast<char*>(b), 4);
  if (in.gcount() != 4) return false;
  value = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
          std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]};
  return true;
}

}  // namespace

int find_xing(const unsigned char* bytes, std::streamsize count) {
  for (std::streamsize i = 0; i + 4 <= count && i <= vbr_search_bytes - 4; ++i)
    if (std::memcmp(bytes + i, xing_tag, 4) == 0) return static_cast<int>(i);
  return -1;
}

void frame_first::read(std::istream& in) {
  frame::read(in);

  std::array<unsigned char, vbr_search_bytes> window{};
  in.read(reinterpret_cast<char*>(window.data()), window.size());
  const int found = find_xing(window.data(), in.gcount());
  if (found >= 0) {
    vbr->is_vbr = true;
    vbr_tag_offset = found + 4;
    // From frame start + 40 to the flag word at tag offset + 4.
    in.seekg(vbr_tag_offset - 36, std::ios::cur);
  } else {
    in.seekg(-40, std::ios::cur);
  }

  if (!vbr->is_vbr) {
    *warnings_ << "This appears to be a CBR file!\n\tIf the plot shows more than one "
                 "bitrate either the file or\n\tthis program will be wrong."
              << std::endl;
  }

  // The layout is fixed: every field has its place whatever the flags say.
  in.seekg(3, std::ios::cur);
  const int flags = in.get();
  if (flags != std::istream::traits_type::eof()) {
    vbr_flags = static_cast<std::uint8_t>(flags);
    vbr->has_frame_count = (vbr_flags & 0x1) != 0;
    vbr->has_byte_count = (vbr_flags & 0x2) != 0;
    vbr->has_toc = (vbr_flags & 0x4) != 0;
    vbr->has_scale = (vbr_flags & 0x8) != 0;
  }
  if (vbr->has_frame_count) read_be32(in, vbr->frame_count);
  else in.seekg(4, std::ios::cur);
  if (vbr->has_byte_count) read_be32(in, vbr->byte_count);
  else in.seekg(4, std::ios::cur);
  in.seekg(100 + 4, std::ios::cur);
}

}  // namespace ratescope::mp3
