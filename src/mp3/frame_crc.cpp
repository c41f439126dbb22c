#include "mp3/frame_crc.h"

#include <array>

#include "mp3/frame.h"

namespace ratescope::mp3 {

namespace {

namespace layout = header_layout;

constexpr layout::field mode_extension_bits{4, 0x3};  // 00000000 00000000 00000000 00110000
constexpr unsigned joint_stereo_mode = 1;
constexpr unsigned poly = 0x8005;
constexpr std::size_t crc_field_end = 6;  // the header, then the CRC's two bytes

// The register's change for each byte, highest bit first.
constexpr std::array<std::uint16_t, 256> mpeg_table = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = b << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? (r << 1) ^ poly : r << 1;
    table[b] = static_cast<std::uint16_t>(r);
  }
  return table;
}();

// A Layer II allocation table as the CRC needs it: how many subbands carry
// an allocation, and how many bits each one's takes.
struct allocation_table {
  unsigned subbands;
  std::array<std::uint8_t, 30> bits;
};

// The allocation bits per subband of the tables of ISO 11172-3 (a to d)
// and of ISO 13818-3 for the low sampling rates.
constexpr allocation_table table_a{27, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2}};
constexpr allocation_table table_b{
    30, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2}};
constexpr allocation_table table_c{8, {4, 4, 3, 3, 3, 3, 3, 3}};
constexpr allocation_table table_d{12, {4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}};
constexpr allocation_table table_lsf{
    30, {4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};

// MPEG-1 chooses by the bitrate of one channel: up to 48 kbit/s the narrow
// tables (d at 32 kHz, c above), 56 to 80 table a, higher ones a at 48 kHz
// and b at 44.1 and 32.
const allocation_table& layer2_table(unsigned version, unsigned bitrate, unsigned sampling_rate, unsigned channels) {
  if (version != 3) return table_lsf;
  const unsigned per_channel = bitrate / channels;
  if (per_channel <= 48) return sampling_rate == 32000 ? table_d : table_c;
  if (per_channel <= 80 || sampling_rate == 48000) return table_a;
  return table_b;
}

// Reads bits from a byte run, highest first, up to a limit.
class bit_reader {
 public:
  bit_reader(const unsigned char* data, std::size_t size_bits) : data_(data), size_bits_(size_bits) {}
  /// The next count bits (at most 8); false when they run past the end.
  bool read(unsigned count, unsigned& value) {
    if (count > size_bits_ - at_) return false;
    value = 0;
    for (unsigned i = 0; i < count; ++i, ++at_) value = value << 1 | (data_[at_ / 8] >> (7 - at_ % 8) & 1);
    return true;
  }
  std::size_t position() const { return at_; }

 private:
  const unsigned char* data_;
  std::size_t size_bits_;
  std::size_t at_ = 0;
};

// The joint-stereo bound: the first subband whose allocation both channels
// share; all subbands in the other modes.
unsigned joint_bound(std::uint32_t header, unsigned subbands) {
  if (layout::get(header, layout::channel_bits) != joint_stereo_mode) return subbands;
  const unsigned bound = 4 * (layout::get(header, mode_extension_bits) + 1);
  return bound < subbands ? bound : subbands;
}

// The bits a Layer II frame's CRC covers past its CRC field, read from its
// allocation; 0 with too_short when the bytes end first.
std::size_t layer2_covered_bits(std::uint32_t header, const allocation_table& table, byte_view after_crc,
                                bool& too_short) {
  const unsigned channels = layout::get(header, layout::channel_bits) == layout::mono_mode ? 1 : 2;
  const unsigned bound = joint_bound(header, table.subbands);
  bit_reader in(after_crc.data, after_crc.size * 8);
  std::size_t selection_bits = 0;
  for (unsigned sb = 0; sb < table.subbands; ++sb) {
    const unsigned own = sb < bound ? channels : 1;
    for (unsigned ch = 0; ch < own; ++ch) {
      unsigned allocation = 0;
      if (!in.read(table.bits[sb], allocation)) {
        too_short = true;
        return 0;
      }
      // A shared allocation gives both channels their selection bits.
      if (allocation != 0) selection_bits += 2 * (own == 1 ? channels : 1);
    }
  }
  return in.position() + selection_bits;
}

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

bool frame_has_crc(byte_view frame) { return frame.size >= 2 && (frame.data[1] & 1) == 0; }

std::uint16_t crc16_mpeg(std::uint16_t crc, const unsigned char* data, std::size_t bits) {
  unsigned r = crc;
  for (; bits >= 8; ++data, bits -= 8) r = (r << 8 & 0xFFFF) ^ mpeg_table[(r >> 8) ^ *data];
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned in = *data >> (7 - i) & 1;
    r = ((r >> 15 ^ in) & 1) ? (r << 1 & 0xFFFF) ^ poly : r << 1 & 0xFFFF;
  }
  return static_cast<std::uint16_t>(r);
}

frame_crc check_frame_crc(byte_view frame, unsigned free_bitrate) {
  frame_crc result;
  if (frame.size >= 2 && !frame_has_crc(frame)) return result;
  if (frame.size < 4) {
    result.verdict = frame_crc_verdict::too_short;
    return result;
  }
  const unsigned char* b = frame.data;
  const std::uint32_t header = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
  mp3::frame decoded;
  decode_header(header, decoded);
  const unsigned version = static_cast<unsigned>(decoded.version);
  const unsigned channels = layout::get(header, layout::channel_bits) == layout::mono_mode ? 1 : 2;
  const bool mpeg1 = version == 3;
  if (decoded.layer == 0 || decoded.bitrate < 0 || decoded.sampling_rate == 0) {
    result.verdict = frame_crc_verdict::unknown_layout;
    return result;
  }

  const byte_view after_crc{b + crc_field_end, frame.size > crc_field_end ? frame.size - crc_field_end : 0};
  switch (decoded.layer) {
    case 3: {  // Layer I
      const unsigned bound = joint_bound(header, 32);
      result.covered_bits = 4 * (bound * channels + (32 - bound));
      break;
    }
    case 2: {
      const unsigned bitrate = decoded.bitrate != 0 ? static_cast<unsigned>(decoded.bitrate) : free_bitrate;
      if (bitrate == 0) {
        result.verdict = frame_crc_verdict::unknown_layout;
        return result;
      }
      bool too_short = false;
      const allocation_table& table = layer2_table(version, bitrate, decoded.sampling_rate, channels);
      result.covered_bits = layer2_covered_bits(header, table, after_crc, too_short);
      if (too_short) {
        result.verdict = frame_crc_verdict::too_short;
        return result;
      }
      break;
    }
    default:  // Layer III
      result.covered_bits = 8 * (mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17));
      break;
  }
  if (after_crc.size * 8 < result.covered_bits) {
    result.verdict = frame_crc_verdict::too_short;
    return result;
  }
  result.stored = be16(b + 4);
  result.computed = crc16_mpeg(crc16_mpeg(0xFFFF, b + 2, 16), after_crc.data, result.covered_bits);
  result.verdict = result.stored == result.computed ? frame_crc_verdict::holds : frame_crc_verdict::fails;
  return result;
}

}  // namespace ratescope::mp3
