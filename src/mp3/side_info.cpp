#include "mp3/side_info.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mp3/frame.h"

namespace ratescope::mp3 {
namespace {

/// Reads fields most significant bit first from a copy of at most 32 bytes
/// of side information, eight bytes at a time: each field is a shift of the
/// 64-bit word at its first byte.
class bit_reader {
 public:
  /// size bytes from data on; available of them may be read (copying a
  /// whole 32 when they are is one fixed move, not a call).
  bit_reader(const unsigned char* data, std::size_t size, std::size_t available) {
    if (available >= most_bytes) std::memcpy(bytes_.data(), data, most_bytes);
    else std::memcpy(bytes_.data(), data, std::min(size, most_bytes));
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
  std::size_t position() const { return at_; }
  void seek(std::size_t bit) { at_ = bit; }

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

// The fields of the side information, as the layout walk names them.
enum class field_id {
  private_bits, scfsi, part2_3_length, big_values, global_gain, scalefac_compress, block_type, mixed_block,
  table_select, subblock_gain, region0_count, region1_count, preflag, scalefac_scale, count1table_select,
};

// The one layout of the side information: main_data_begin, then field by
// field, in order, each handed to the visitor with its granule, channel
// and index (of a table or a window) when the visitor wants it, else
// stepped over unread. The window-switching flag, which decides the
// layout, is always read. False when the bytes end before the side
// information does.
// Of one version and channel count, so that the loops unroll and every
// field's place is a constant.
template <bool mpeg1, unsigned channels, class Visitor>
void walk_layout_of(const unsigned char* data, std::size_t size, std::size_t available, Visitor& visit) {
  constexpr unsigned granules = mpeg1 ? 2 : 1;
  bit_reader in(data, size, available);
  const auto field = [&](field_id id, unsigned bits, unsigned gr, unsigned ch, unsigned index = 0) {
    if (Visitor::wants(id)) visit.field(id, gr, ch, index, in.take(bits));
    else in.skip(bits);
  };

  // MPEG-1:   main_data_begin 9, private bits 5 (mono) or 3, scfsi 4 a channel.
  // MPEG-2/2.5: main_data_begin 8, private bits 1 (mono) or 2.
  visit.begin(granules, channels, in.take(mpeg1 ? 9 : 8));
  field(field_id::private_bits, mpeg1 ? (channels == 1 ? 5 : 3) : channels, 0, 0);
  if (mpeg1)
    for (unsigned ch = 0; ch < channels; ++ch) field(field_id::scfsi, 4, 0, ch);

  for (unsigned gr = 0; gr < granules; ++gr) {
    for (unsigned ch = 0; ch < channels; ++ch) {
      field(field_id::part2_3_length, 12, gr, ch);
      field(field_id::big_values, 9, gr, ch);
      field(field_id::global_gain, 8, gr, ch);
      field(field_id::scalefac_compress, mpeg1 ? 4 : 9, gr, ch);
      const bool window_switching = in.flag();
      visit.window_switching(gr, ch, window_switching);
      // Either way the fields that follow take 22 bits: said once more
      // after them, so that every later field's place stays a constant.
      const std::size_t after_blocks = in.position() + 22;
      if (window_switching) {
        // block_type 2, mixed_block_flag 1, table_select 5 x2, subblock_gain 3 x3
        field(field_id::block_type, 2, gr, ch);
        field(field_id::mixed_block, 1, gr, ch);
        for (unsigned r = 0; r < 2; ++r) field(field_id::table_select, 5, gr, ch, r);
        for (unsigned w = 0; w < 3; ++w) field(field_id::subblock_gain, 3, gr, ch, w);
      } else {
        // table_select 5 x3, region0_count 4, region1_count 3
        for (unsigned r = 0; r < 3; ++r) field(field_id::table_select, 5, gr, ch, r);
        field(field_id::region0_count, 4, gr, ch);
        field(field_id::region1_count, 3, gr, ch);
      }
      in.seek(after_blocks);
      if (mpeg1) field(field_id::preflag, 1, gr, ch);
      field(field_id::scalefac_scale, 1, gr, ch);
      field(field_id::count1table_select, 1, gr, ch);
    }
  }
}

template <class Visitor>
bool walk_layout(const frame& header, byte_view frame_bytes, Visitor& visit) {
  const std::size_t size = side_info_size(header);
  const std::size_t offset = side_info_offset(header);
  if (size == 0 || frame_bytes.size < offset + size) return false;
  const unsigned char* data = frame_bytes.data + offset;
  const std::size_t available = frame_bytes.size - offset;
  const bool mono = is_mono(header);
  if (is_mpeg1(header)) {
    if (mono) walk_layout_of<true, 1>(data, size, available, visit);
    else walk_layout_of<true, 2>(data, size, available, visit);
  } else {
    if (mono) walk_layout_of<false, 1>(data, size, available, visit);
    else walk_layout_of<false, 2>(data, size, available, visit);
  }
  return true;
}

// Fills a side_info with every field.
struct every_field {
  side_info info;
  static constexpr bool wants(field_id) { return true; }
  void begin(unsigned granules, unsigned channels, unsigned main_data_begin) {
    info.granules = granules;
    info.channels = channels;
    info.main_data_begin = static_cast<std::uint16_t>(main_data_begin);
  }
  void window_switching(unsigned gr, unsigned ch, bool on) { info.coding[gr][ch].window_switching = on; }
  void field(field_id id, unsigned gr, unsigned ch, unsigned index, unsigned value) {
    granule_channel& g = info.coding[gr][ch];
    switch (id) {
      case field_id::private_bits: info.private_bits = static_cast<std::uint8_t>(value); break;
      case field_id::scfsi: info.scfsi[ch] = static_cast<std::uint8_t>(value); break;
      case field_id::part2_3_length: g.part2_3_length = static_cast<std::uint16_t>(value); break;
      case field_id::big_values: g.big_values = static_cast<std::uint16_t>(value); break;
      case field_id::global_gain: g.global_gain = static_cast<std::uint8_t>(value); break;
      case field_id::scalefac_compress: g.scalefac_compress = static_cast<std::uint16_t>(value); break;
      case field_id::block_type: g.block_type = static_cast<std::uint8_t>(value); break;
      case field_id::mixed_block: g.mixed_block = value != 0; break;
      case field_id::table_select: g.table_select[index] = static_cast<std::uint8_t>(value); break;
      case field_id::subblock_gain: g.subblock_gain[index] = static_cast<std::uint8_t>(value); break;
      case field_id::region0_count: g.region0_count = static_cast<std::uint8_t>(value); break;
      case field_id::region1_count: g.region1_count = static_cast<std::uint8_t>(value); break;
      case field_id::preflag: g.preflag = value != 0; break;
      case field_id::scalefac_scale: g.scalefac_scale = value != 0; break;
      case field_id::count1table_select: g.count1table_select = value != 0; break;
    }
  }
};

}  // namespace

std::optional<side_info> read_side_info(const frame& header, byte_view frame_bytes) {
  every_field fields;
  if (!walk_layout(header, frame_bytes, fields)) return std::nullopt;
  return fields.info;
}

namespace {

// The digest is read for every frame of a scan: from the places of the
// fields it reads, worked out from the widths walk_layout reads them by
// (each granule and channel takes a fixed count of bits, whichever way its
// blocks switch), each granule and channel in one load of 16 bytes at a
// place known when compiled. The digest must agree with checked_fields
// over walk_layout, which the tests hold it to on every frame of
// encoder-made and damaged files.
template <bool mpeg1, unsigned channels>
struct digest_layout {
  static constexpr unsigned granules = mpeg1 ? 2 : 1;
  static constexpr unsigned begin_bits = mpeg1 ? 9 : 8;
  static constexpr unsigned head_bits = begin_bits + (mpeg1 ? (channels == 1 ? 5 : 3) + 4 * channels : channels);
  static constexpr unsigned scalefac_bits = mpeg1 ? 4 : 9;
  static constexpr unsigned big_values_at = 12;
  static constexpr unsigned switching_at = 12 + 9 + 8 + scalefac_bits;
  static constexpr unsigned block_type_at = switching_at + 1;
  static constexpr unsigned region0_at = switching_at + 1 + 15;
  static constexpr unsigned region1_at = region0_at + 4;
  static constexpr unsigned block_bits = switching_at + 1 + 22 + (mpeg1 ? 3 : 2);
  static_assert(head_bits + granules * channels * block_bits ==
                    8 * (mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17)),
                "the fields fill the side information");
};

// The fields of one granule and channel, the block-th, into the digest.
template <bool mpeg1, unsigned channels, unsigned block>
inline void digest_block(const unsigned char* bits_from, side_info_digest& digest) {
  using layout = digest_layout<mpeg1, channels>;
  constexpr unsigned at = layout::head_bits + block * layout::block_bits;
  constexpr unsigned skew = at % 8;
  std::uint64_t high;
  std::uint64_t low;
  std::memcpy(&high, bits_from + at / 8, 8);
  std::memcpy(&low, bits_from + at / 8 + 8, 8);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  high = __builtin_bswap64(high);
  low = __builtin_bswap64(low);
#endif
  // The block's first 64 bits, from its first bit on.
  std::uint64_t w = high;
  if constexpr (skew != 0) w = high << skew | low >> (64 - skew);
  const auto field = [w](unsigned from, unsigned count) {
    return static_cast<unsigned>(w >> (64 - from - count) & ((1u << count) - 1));
  };
  digest.main_data_bits += field(0, 12);
  if (field(layout::big_values_at, 9) > most_big_values) digest.flaws.add(side_info_flaw::big_values_over_288);
  if (field(layout::switching_at, 1) != 0) {
    if (field(layout::block_type_at, 2) == 0) digest.flaws.add(side_info_flaw::window_switching_block_0);
  } else if (field(layout::region0_at, 4) + field(layout::region1_at, 3) + 2 > long_block_bands) {
    digest.flaws.add(side_info_flaw::regions_past_long_bands);
  }
}

template <bool mpeg1, unsigned channels, unsigned... blocks>
side_info_digest digest_blocks(const unsigned char* bits_from, std::integer_sequence<unsigned, blocks...>) {
  using layout = digest_layout<mpeg1, channels>;
  side_info_digest digest;
  digest.main_data_begin =
      static_cast<std::uint16_t>((unsigned{bits_from[0]} << 8 | bits_from[1]) >> (16 - layout::begin_bits));
  (digest_block<mpeg1, channels, blocks>(bits_from, digest), ...);
  return digest;
}

template <bool mpeg1, unsigned channels>
side_info_digest digest_of(const unsigned char* bits_from) {
  using layout = digest_layout<mpeg1, channels>;
  return digest_blocks<mpeg1, channels>(bits_from, std::make_integer_sequence<unsigned, layout::granules * channels>());
}

}  // namespace

std::optional<side_info_digest> digest_side_info(const frame& header, byte_view frame_bytes) {
  const std::size_t size = side_info_size(header);
  const std::size_t offset = side_info_offset(header);
  if (size == 0 || frame_bytes.size < offset + size) return std::nullopt;
  // The last granule's load reaches 8 bytes past the side information: read
  // from the frame's bytes where they hold that many, else from a copy.
  constexpr std::size_t reach = 32 + 8;
  std::array<unsigned char, reach> copy;
  const unsigned char* from = frame_bytes.data + offset;
  if (frame_bytes.size < offset + reach) {
    copy.fill(0);
    std::memcpy(copy.data(), from, size);
    from = copy.data();
  }
  const bool mono = is_mono(header);
  if (is_mpeg1(header)) return mono ? digest_of<true, 1>(from) : digest_of<true, 2>(from);
  return mono ? digest_of<false, 1>(from) : digest_of<false, 2>(from);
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
  return feed(header, frame_length, info.main_data_begin, info.main_data_bits());
}

side_info_flaws main_data_reservoir::feed(const frame& header, std::size_t frame_length, unsigned main_data_begin,
                                          unsigned main_data_bits) {
  namespace layout = header_layout;
  const std::uint32_t kind = (header.header & (layout::bits_of(layout::version_bits) | layout::bits_of(layout::layer_bits) |
                                               layout::bits_of(layout::rate_bits))) |
                             (is_mono(header) ? 1u : 2u);
  if (kind != kind_) reset();
  kind_ = kind;

  side_info_flaws flaws;
  if (main_data_begin > held_) flaws.add(side_info_flaw::main_data_begin_past_reservoir);

  // The frame's main data runs from main_data_begin bytes back to, at the
  // latest, the end of the frame; what it leaves unused there is what the
  // next frame can reach back to.
  const std::size_t room_bits = (std::size_t{main_data_begin} + own_main_data_size(header, frame_length)) * 8;
  if (main_data_bits > room_bits) {
    flaws.add(side_info_flaw::main_data_past_frame);
    held_ = 0;
  } else {
    held_ = (room_bits - main_data_bits) / 8;
  }
  return flaws;
}

void main_data_reservoir::reset() {
  held_ = 0;
  kind_ = 0;
}

}  // namespace ratescope::mp3
