#include "mp3/vbr_header.h"

#include "mp3/frame.h"
#include "util/crc16.h"

#include <cstring>
#include <iterator>

namespace ratescope::mp3 {

namespace {

// Where "Xing" and "Info" may stand: after the 4 header bytes and the side
// information, which is at most 32 bytes long.
constexpr std::size_t first_xing_offset = 4;
constexpr std::size_t last_xing_offset = 36;
constexpr std::size_t xing_toc_size = 100;

// "VBRI" stands after a stereo MPEG-1 frame's 32 bytes of side information
// whatever the frame is; the tag and its fixed fields take 26 bytes.
constexpr std::size_t vbri_offset = 36;
constexpr std::size_t vbri_fixed_size = 26;

constexpr std::size_t encoder_tag_size = 36;
constexpr std::size_t name_size = 9;
constexpr std::size_t tag_crc_at = 34;

enum xing_flag : std::uint32_t { frames_flag = 1, bytes_flag = 2, toc_flag = 4, scale_flag = 8 };

// Whether count bytes from offset at lie inside the view; no sum can
// overflow.
bool fits(byte_view frame, std::size_t at, std::size_t count) {
  return at <= frame.size && count <= frame.size - at;
}

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

bool tag_at(byte_view frame, std::size_t at, const char (&tag)[5]) {
  return fits(frame, at, 4) && std::memcmp(frame.data + at, tag, 4) == 0;
}

// Where the fields of a Xing or Info header with this tag offset and flag
// word end when none is cut off.
std::size_t xing_fields_end(std::size_t offset, std::uint32_t flags) {
  std::size_t end = offset + 8;
  if (flags & frames_flag) end += 4;
  if (flags & bytes_flag) end += 4;
  if (flags & toc_flag) end += xing_toc_size;
  if (flags & scale_flag) end += 4;
  return end;
}

// The fields after a "Xing" or "Info" tag at offset, up to the first one
// the view cuts off.
vbr_header read_xing(byte_view frame, vbr_kind kind, std::size_t offset) {
  vbr_header h{kind, offset, {}, {}, false, {}, offset + 4};
  if (!fits(frame, h.end, 4)) return h;
  const std::uint32_t flags = be32(frame.data + h.end);
  h.end += 4;
  if (flags & frames_flag) {
    if (!fits(frame, h.end, 4)) return h;
    h.frames = be32(frame.data + h.end);
    h.end += 4;
  }
  if (flags & bytes_flag) {
    if (!fits(frame, h.end, 4)) return h;
    h.bytes = be32(frame.data + h.end);
    h.end += 4;
  }
  if (flags & toc_flag) {
    if (!fits(frame, h.end, xing_toc_size)) return h;
    h.toc = true;
    h.end += xing_toc_size;
  }
  if (flags & scale_flag) {
    if (!fits(frame, h.end, 4)) return h;
    h.scale = be32(frame.data + h.end);
    h.end += 4;
  }
  return h;
}

// Fraunhofer's header at vbri_offset, the tag already seen there.
std::optional<vbr_header> read_vbri(byte_view frame) {
  if (!fits(frame, vbri_offset, vbri_fixed_size)) return std::nullopt;
  const unsigned char* p = frame.data + vbri_offset;
  vbr_header h{vbr_kind::vbri, vbri_offset, {}, {}, false, {}, vbri_offset + vbri_fixed_size};
  h.vbri_version = be16(p + 4);
  h.vbri_delay = be16(p + 6);
  h.scale = be16(p + 8);
  h.bytes = be32(p + 10);
  h.frames = be32(p + 14);
  h.toc_entries = be16(p + 18);
  h.toc_scale = be16(p + 20);
  h.toc_entry_size = be16(p + 22);
  h.toc_frames_per_entry = be16(p + 24);
  // At most 65535 * 65535 bytes, which a 32-bit size holds.
  const std::size_t toc_size = std::size_t{h.toc_entries} * h.toc_entry_size;
  if (toc_size > 0 && fits(frame, h.end, toc_size)) {
    h.toc = true;
    h.end += toc_size;
  }
  return h;
}

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_blank(unsigned char c) { return c == 0 || c == ' '; }

// The name bytes trimmed of NULs and spaces at both ends, each byte outside
// printable ASCII replaced by U+FFFD.
std::string name_text(const unsigned char* name) {
  std::size_t first = 0, last = name_size;
  while (first < last && is_blank(name[first])) ++first;
  while (last > first && is_blank(name[last - 1])) --last;
  std::string text;
  for (std::size_t i = first; i < last; ++i) {
    if (name[i] >= 0x20 && name[i] <= 0x7E) text += static_cast<char>(name[i]);
    else text += "\xEF\xBF\xBD";
  }
  return text;
}

// Encoders known to fill the tag's fields even where the CRC is not kept.
bool names_known_encoder(const unsigned char* name) {
  for (const char* prefix : {"LAME", "Lavc", "Lavf"})
    if (std::memcmp(name, prefix, 4) == 0) return true;
  return false;
}

bool is_cbr(unsigned code) { return code == 1 || code == 8; }
bool is_abr(unsigned code) { return code == 2 || code == 9; }
bool is_vbr(unsigned code) { return code >= 3 && code <= 7; }

const char* vbr_method_name(unsigned code) {
  if (is_cbr(code)) return "CBR";
  if (is_abr(code)) return "ABR";
  if (is_vbr(code)) return "VBR";
  return nullptr;
}

// Tag byte 24's stereo modes, with the letter of lame's -m for each or
// nullptr.
struct stereo_mode_entry {
  const char* name;
  const char* letter;
};
constexpr stereo_mode_entry stereo_modes[8] = {
    {"mono", "m"},
    {"stereo", "s"},
    {"dual channel", "d"},
    {"joint stereo", "j"},
    {"forced joint stereo", "f"},
    {"auto", "a"},
    {"intensity stereo", nullptr},
    {"undefined", nullptr},
};

constexpr const char* source_rates[4] = {"32 kHz or less", "44.1 kHz", "48 kHz", "over 48 kHz"};

// Lame's named presets, from preset code 1000 up.
constexpr const char* named_presets[8] = {"r3mix",         "standard",     "extreme", "insane",
                                          "fast standard", "fast extreme", "medium",  "fast medium"};

// The preset as lame's command line spells it, from the preset field, or
// where that holds none from the method and the quality scale or bitrate
// byte.
std::string preset_text(unsigned code, unsigned method, std::optional<std::uint32_t> scale, unsigned bitrate_byte) {
  if (code >= 410 && code <= 500 && code % 10 == 0) return "-V " + std::to_string((500 - code) / 10);
  if (code >= 8 && code <= 320) {
    const std::string kbps = std::to_string(code);
    if (is_cbr(method)) return "-b " + kbps;
    if (is_abr(method)) return "--abr " + kbps;
    return "--preset " + kbps;
  }
  if (code >= 1000 && code < 1000 + std::size(named_presets)) return std::string("--preset ") + named_presets[code - 1000];
  if (is_vbr(method) && scale && *scale <= 100) return "-V " + std::to_string((100 - *scale) / 10);
  // 255 stands for 255 kbit/s or more, which names no bitrate.
  if (bitrate_byte == 0 || bitrate_byte == 255) return "";
  if (is_cbr(method)) return "-b " + std::to_string(bitrate_byte);
  if (is_abr(method)) return "--abr " + std::to_string(bitrate_byte);
  return "";
}

// A ReplayGain field: 3 bits of name (1 radio, 2 audiophile), 3 of
// originator, a sign bit (set: negative) and 9 bits of tenths of a dB.
void read_gain(std::uint16_t field, replay_gain& gain) {
  const unsigned name = field >> 13;
  const double tenths = field & 0x1FFu;
  // A sign on 0 dB stays off: -0 would read as a gain of its own.
  const double db = (field & 0x200u) && tenths != 0 ? -tenths / 10 : tenths / 10;
  if (name == 1) gain.radio_db = db;
  else if (name == 2) gain.audiophile_db = db;
}

encoder_settings read_settings(const unsigned char* t, unsigned method, std::optional<std::uint32_t> scale) {
  encoder_settings s;
  s.preset_code = be16(t + 26) & 0x7FFu;
  s.bitrate_byte = t[20];
  s.preset = preset_text(s.preset_code, method, scale, s.bitrate_byte);
  if (scale && *scale <= 100) s.quality = (100 - *scale) % 10;
  if (is_vbr(method) && s.bitrate_byte != 0) s.minimum_kbps = s.bitrate_byte;
  s.source_rate_code = t[24] >> 6;
  s.source_sampling_rate = source_rates[s.source_rate_code];
  s.stereo_mode_code = (t[24] >> 2) & 7u;
  s.stereo_mode = stereo_modes[s.stereo_mode_code].name;
  s.noise_shaping = t[24] & 3u;
  s.ath_type = t[19] & 0xFu;

  // The peak is stored as a fraction of full scale times 2^23.
  replay_gain gain;
  if (const std::uint32_t peak = be32(t + 11); peak != 0) gain.peak = peak / 8388608.0;
  read_gain(be16(t + 15), gain);
  read_gain(be16(t + 17), gain);
  if (gain.peak || gain.radio_db || gain.audiophile_db) s.replaygain = gain;
  return s;
}

// Kilohertz with at most the digits it needs: 18.5, 17, 22.05.
std::string khz_text(unsigned hz) {
  std::string text = std::to_string(hz / 1000);
  unsigned rest = hz % 1000;
  if (rest == 0) return text;
  std::string digits = std::to_string(1000 + rest).substr(1);
  while (digits.back() == '0') digits.pop_back();
  return text + "." + digits;
}

}  // namespace

std::string settings_line(const encoder_settings& settings, unsigned lowpass_hz) {
  std::string line = settings.preset;
  const auto add = [&line](const std::string& option) { line += (line.empty() ? "" : " ") + option; };
  if (settings.quality) add("-q " + std::to_string(*settings.quality));
  if (const char* letter = stereo_modes[settings.stereo_mode_code & 7u].letter) add(std::string("-m ") + letter);
  if (lowpass_hz != 0) add("--lowpass " + khz_text(lowpass_hz));
  if (settings.minimum_kbps) add("-b " + std::to_string(*settings.minimum_kbps));
  return line;
}

std::size_t xing_tag_offset(std::uint32_t header) {
  namespace layout = header_layout;
  const unsigned version = layout::get(header, layout::version_bits);
  const bool layer3 = layout::get(header, layout::layer_bits) == 1;
  const bool crc = layout::get(header, layout::protection_bits) == 0;
  const bool mono = layout::get(header, layout::channel_bits) == layout::mono_mode;
  if (!layer3) return 0;
  const std::size_t side_info = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return 4 + (crc ? 2 : 0) + side_info;
}

std::optional<vbr_header> find_vbr_header(byte_view frame) {
  for (std::size_t at = first_xing_offset; at <= last_xing_offset && fits(frame, at, 4); ++at) {
    if (tag_at(frame, at, "Xing")) return read_xing(frame, vbr_kind::xing, at);
    if (tag_at(frame, at, "Info")) return read_xing(frame, vbr_kind::info, at);
  }
  if (tag_at(frame, vbri_offset, "VBRI")) return read_vbri(frame);
  return std::nullopt;
}

std::optional<encoder_tag> read_encoder_tag(byte_view frame, const vbr_header& header) {
  if (header.kind == vbr_kind::vbri) return std::nullopt;
  // A header cut short ends before the place of the tag, which the view
  // then does not reach.
  if (!fits(frame, header.offset, 8) || xing_fields_end(header.offset, be32(frame.data + header.offset + 4)) != header.end)
    return std::nullopt;
  if (!fits(frame, header.end, encoder_tag_size)) return std::nullopt;
  const unsigned char* t = frame.data + header.end;
  for (std::size_t i = 0; i < 4; ++i)
    if (!is_ascii_letter(t[i])) return std::nullopt;

  encoder_tag tag;
  tag.name = name_text(t);
  const std::uint16_t stored_crc = be16(t + tag_crc_at);
  const bool crc_ok = crc16(frame.data, header.end + tag_crc_at) == stored_crc;
  if (!crc_ok && !names_known_encoder(t)) return tag;

  tag.detailed = true;
  tag.revision = t[9] >> 4;
  tag.vbr_method_code = t[9] & 0xFu;
  tag.vbr_method = vbr_method_name(tag.vbr_method_code);
  tag.lowpass_hz = t[10] * 100u;
  tag.delay = unsigned{t[21]} << 4 | t[22] >> 4;
  tag.padding = (t[22] & 0xFu) << 8 | t[23];
  tag.music_length = be32(t + 28);
  tag.music_crc = be16(t + 32);
  tag.tag_crc = stored_crc;
  tag.tag_crc_ok = crc_ok;
  if (tag.vbr_method_code != 0) {
    tag.settings = read_settings(t, tag.vbr_method_code, header.scale);
    tag.settings->line = settings_line(*tag.settings, tag.lowpass_hz);
  }
  return tag;
}

std::uint16_t crc16(const unsigned char* data, std::size_t size) { return crc16_arc(0, data, size); }

const char* vbr_kind_name(vbr_kind kind) {
  switch (kind) {
    case vbr_kind::xing: return "Xing";
    case vbr_kind::info: return "Info";
    case vbr_kind::vbri: return "VBRI";
  }
  return "";
}

}  // namespace ratescope::mp3
