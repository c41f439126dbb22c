#include "mp3/side_info.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "mp3/frame.h"

namespace ratescope::mp3 {
namespace {

/// Reads fields most significant bit first from a copy of at most 32 bytes
/// of side information, eight bytes at a time: each field is a shift of the
/// 64-bit word at its first byte.
class bit_reader {
 public:
  bit_reader(const unsigned char* data, std::size_t size) {
    std::memcpy(bytes_.data(), data, std::min(size, most_bytes));
  }

  /// The next count bits (at most 16) as a number.
  unsigned take(unsigned count) {
    std::uint64_t word;
    std::memcpy(&word, bytes_.data() + (at_ >> 3), sizeof word);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    const auto value = static_cast<unsigned>((word << (at_ & 7)) >> (64 - count));
    at_ += count;
    return value;
  }
  bool flag() { return take(1) != 0; }
  void skip(unsigned count) { at_ += count; }

 private:
  static constexpr std::size_t most_bytes = 32;
  // Zeros past the side information, so that the last word read stays in.
  std::array<unsigned char, most_bytes + 8> bytes_{};
  std::size_t at_ = 0;
};

bool is_mpeg1(const frame& header) { return header.version == 3; }
bool is_mono(const frame& header) { return header.channel_mode == header_layout::mono_mode; }

// Long blocks have 22 scale-factor bands; the regions must end within them.
constexpr unsigned long_block_bands = 22;
// The big-values region codes pairs out of 576 frequency lines.
constexpr unsigned most_big_values = 288;

}  // namespace

unsigned side_info::main_data_bits() const {
  unsigned bits = 0;
  for (unsigned gr = 0; gr < granules; ++gr)
    for (unsigned ch = 0; ch < channels; ++ch) bits += coding[gr][ch].part2_3_length;
  return bits;
}

std::size_t side_info_offset(const frame& header) { return header.protection == 0 ? 6 : 4; }

std::size_t side_info_size(const frame& header) {
  if (header.layer != 1) return 0;
  if (is_mpeg1(header)) return is_mono(header) ? 17 : 32;
  return is_mono(header) ? 9 : 17;
}

std::size_t own_main_data_size(const frame& header, std::size_t frame_length) {
  const std::size_t before = side_info_offset(header) + side_info_size(header);
  return frame_length > before ? frame_length - before : 0;
}

namespace {

// The one layout of the side information. Reading for the checks alone
// steps over the fields that no check reads, which leaves them zero.
template <bool every_field>
std::optional<side_info> read_fields(const frame& header, byte_view frame_bytes) {
  const std::size_t size = side_info_size(header);
  const std::size_t offset = side_info_offset(header);
  if (size == 0 || frame_bytes.size < offset + size) return std::nullopt;

  const bool mpeg1 = is_mpeg1(header);
  side_info info;
  info.granules = mpeg1 ? 2 : 1;
  info.channels = is_mono(header) ? 1 : 2;
  bit_reader in(frame_bytes.data + offset, size);
  // A field no check reads: taken when every field is, else stepped over.
  const auto field = [&in](auto& into, unsigned bits) {
    if constexpr (every_field) into = static_cast<std::remove_reference_t<decltype(into)>>(in.take(bits));
    else in.skip(bits);
  };

  // MPEG-1:   main_data_begin 9, private bits 5 (mono) or 3, scfsi 4 a channel.
  // MPEG-2/2.5: main_data_begin 8, private bits 1 (mono) or 2.
  info.main_data_begin = static_cast<std::uint16_t>(in.take(mpeg1 ? 9 : 8));
  const unsigned private_width = mpeg1 ? (info.channels == 1 ? 5 : 3) : info.channels;
  field(info.private_bits, private_width);
  if (mpeg1)
    for (unsigned ch = 0; ch < info.channels; ++ch) field(info.scfsi[ch], 4);

  for (unsigned gr = 0; gr < info.granules; ++gr) {
    for (unsigned ch = 0; ch < info.channels; ++ch) {
      granule_channel& g = info.coding[gr][ch];
      g.part2_3_length = static_cast<std::uint16_t>(in.take(12));
      g.big_values = static_cast<std::uint16_t>(in.take(9));
      field(g.global_gain, 8);
      field(g.scalefac_compress, mpeg1 ? 4 : 9);
      g.window_switching = in.flag();
      if (g.window_switching) {
        // block_type 2, mixed_block_flag 1, table_select 5 x2, subblock_gain 3 x3
        g.block_type = static_cast<std::uint8_t>(in.take(2));
        field(g.mixed_block, 1);
        for (unsigned r = 0; r < 2; ++r) field(g.table_select[r], 5);
        for (unsigned w = 0; w < 3; ++w) field(g.subblock_gain[w], 3);
      } else {
        // table_select 5 x3, region0_count 4, region1_count 3
        for (unsigned r = 0; r < 3; ++r) field(g.table_select[r], 5);
        g.region0_count = static_cast<std::uint8_t>(in.take(4));
        g.region1_count = static_cast<std::uint8_t>(in.take(3));
      }
      if (mpeg1) field(g.preflag, 1);
      field(g.scalefac_scale, 1);
      field(g.count1table_select, 1);
    }
  }
  return info;
}

}  // namespace

std::optional<side_info> read_side_info(const frame& header, byte_view frame_bytes) {
  return read_fields<true>(header, frame_bytes);
}

std::optional<side_info> read_checked_side_info(const frame& header, byte_view frame_bytes) {
  return read_fields<false>(header, frame_bytes);
}

side_info_flaws field_flaws(const side_info& info) {
  side_info_flaws flaws;
  for (unsigned gr = 0; gr < info.granules; ++gr) {
    for (unsigned ch = 0; ch < info.channels; ++ch) {
      const granule_channel& g = info.coding[gr][ch];
      if (g.big_values > most_big_values) flaws.add(side_info_flaw::big_values_over_288);
      if (g.window_switching && g.block_type == 0) flaws.add(side_info_flaw::window_switching_block_0);
      if (!g.window_switching && unsigned{g.region0_count} + g.region1_count + 2 > long_block_bands)
        flaws.add(side_info_flaw::regions_past_long_bands);
    }
  }
  return flaws;
}

side_info_flaws main_data_reservoir::feed(const frame& header, std::size_t frame_length, const side_info& info) {
  namespace layout = header_layout;
  const std::uint32_t kind = (header.header & (layout::bits_of(layout::version_bits) | layout::bits_of(layout::layer_bits) |
                                               layout::bits_of(layout::rate_bits))) |
                             (is_mono(header) ? 1u : 2u);
  if (kind != kind_) reset();
  kind_ = kind;

  side_info_flaws flaws;
  if (info.main_data_begin > held_) flaws.add(side_info_flaw::main_data_begin_past_reservoir);

  // The frame's main data runs from main_data_begin bytes back to, at the
  // latest, the end of the frame; what it leaves unused there is what the
  // next frame can reach back to.
  const std::size_t room_bits = (std::size_t{info.main_data_begin} + own_main_data_size(header, frame_length)) * 8;
  const std::size_t used_bits = info.main_data_bits();
  if (used_bits > room_bits) {
    flaws.add(side_info_flaw::main_data_past_frame);
    held_ = 0;
  } else {
    held_ = (room_bits - used_bits) / 8;
  }
  return flaws;
}

void main_data_reservoir::reset() {
  held_ = 0;
  kind_ = 0;
}

}  // namespace ratescope::mp3
