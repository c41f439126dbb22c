#include "mp3/frame_first.h"

#include <vector>

namespace ratescope::mp3 {

void frame_first::read(std::istream& in) {
  frame::read(in);

  // The frame's bytes, read once, from its first header byte.
  const std::int32_t frame_length = length();
  std::vector<unsigned char> bytes(frame_length > 4 ? static_cast<std::size_t>(frame_length) : 4 + vbr_search_bytes);
  in.seekg(-4, std::ios::cur);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const byte_view view{bytes.data(), static_cast<std::size_t>(in.gcount())};

  vbr->header = find_vbr_header(view);
  if (vbr->header) {
    const vbr_header& h = *vbr->header;
    vbr_tag_offset = static_cast<std::streamoff>(h.offset);
    vbr->is_vbr = h.kind != vbr_kind::info;
    vbr->has_frame_count = h.frames.has_value();
    vbr->has_byte_count = h.bytes.has_value();
    // A VBRI header always holds its counts and a seek table; its quality
    // is no Xing scale.
    const bool vbri = h.kind == vbr_kind::vbri;
    vbr->has_toc = h.toc || vbri;
    vbr->has_scale = h.scale.has_value() && !vbri;
    vbr->frame_count = h.frames.value_or(0);
    vbr->byte_count = h.bytes.value_or(0);
    vbr->encoder = read_encoder_tag(view, h);
  }
}

}  // namespace ratescope::mp3
