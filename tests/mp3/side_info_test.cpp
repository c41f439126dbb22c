// Reading a Layer III frame's side information from its bytes, and the
// checks that tell side information that cannot be right.
#include "mp3/side_info.h"

#include <array>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mp3/frame.h"

namespace ratescope::mp3 {
namespace {

// Headers go through the real decoder, so a test names a frame by its four bytes and the version,
// layer, CRC and channel mode follow from them.
frame header_of(std::array<unsigned char, 4> bytes) {
  frame f;
  decode_header(bytes, f);
  return f;
}

// Takes plain unsigned values and narrows them to the field types, so that the tables can be
// written without casts. The window switching fields are not touched and keep the defaults of
// granule_channel.
granule_channel long_blocks(unsigned part2_3, unsigned big_values, unsigned gain, unsigned compress,
                            std::array<std::uint8_t, 3> tables, unsigned region0, unsigned region1, bool preflag,
                            bool scale, bool count1) {
  granule_channel g;
  g.part2_3_length = static_cast<std::uint16_t>(part2_3);
  g.big_values = static_cast<std::uint16_t>(big_values);
  g.global_gain = static_cast<std::uint8_t>(gain);
  g.scalefac_compress = static_cast<std::uint16_t>(compress);
  g.table_select = tables;
  g.region0_count = static_cast<std::uint8_t>(region0);
  g.region1_count = static_cast<std::uint8_t>(region1);
  g.preflag = preflag;
  g.scalefac_scale = scale;
  g.count1table_select = count1;
  return g;
}

// With window switching the bits of the third table and the two region counts are used for the
// block type, the mixed flag and three subblock gains. The fields that are not in the stream are
// therefore expected to be 0, and a reader that filled them in would fail the comparison.
granule_channel switched(unsigned part2_3, unsigned big_values, unsigned gain, unsigned compress, unsigned block_type,
                         bool mixed, std::array<std::uint8_t, 2> tables, std::array<std::uint8_t, 3> subblock_gain,
                         bool preflag, bool scale, bool count1) {
  granule_channel g = long_blocks(part2_3, big_values, gain, compress, {tables[0], tables[1], 0}, 0, 0, preflag,
                                  scale, count1);
  g.window_switching = true;
  g.block_type = static_cast<std::uint8_t>(block_type);
  g.mixed_block = mixed;
  g.subblock_gain = subblock_gain;
  return g;
}

// Compares field by field, so a failure names the field that was misread; one field read at a
// wrong width usually shows as a run of failures from that field on.
void expect_same_coding(const granule_channel& want, const granule_channel& got) {
  EXPECT_EQ(want.part2_3_length, got.part2_3_length);
  EXPECT_EQ(want.big_values, got.big_values);
  EXPECT_EQ(want.global_gain, got.global_gain);
  EXPECT_EQ(want.scalefac_compress, got.scalefac_compress);
  EXPECT_EQ(want.window_switching, got.window_switching);
  EXPECT_EQ(want.block_type, got.block_type);
  EXPECT_EQ(want.mixed_block, got.mixed_block);
  EXPECT_EQ(want.table_select, got.table_select);
  EXPECT_EQ(want.subblock_gain, got.subblock_gain);
  EXPECT_EQ(want.region0_count, got.region0_count);
  EXPECT_EQ(want.region1_count, got.region1_count);
  EXPECT_EQ(want.preflag, got.preflag);
  EXPECT_EQ(want.scalefac_scale, got.scalefac_scale);
  EXPECT_EQ(want.count1table_select, got.count1table_select);
}

struct layout_case {
  const char* what;
  std::array<unsigned char, 4> header;
  std::vector<unsigned char> side;  // the bytes after the header and its CRC
  side_info want;
};

// The coding list is in stream order, all channels of granule 0 and then those of granule 1. It
// must not hold more than granules times channels entries, and channels must not be 0.
side_info expected(unsigned granules, unsigned channels, unsigned main_data_begin, unsigned private_bits,
                   std::array<std::uint8_t, 2> scfsi, std::vector<granule_channel> coding) {
  side_info s;
  s.granules = granules;
  s.channels = channels;
  s.main_data_begin = static_cast<std::uint16_t>(main_data_begin);
  s.private_bits = static_cast<std::uint8_t>(private_bits);
  s.scfsi = scfsi;
  // With two channels entry 2 goes to [1][0] and entry 3 to [1][1]; with one channel entry 1 goes
  // to [1][0].
  for (std::size_t i = 0; i < coding.size(); ++i) s.coding[i / channels][i % channels] = coding[i];
  return s;
}

TEST(side_info_layout, reads_every_field_of_each_version_and_channel_count) {
  // The bytes were packed field by field from the values below, by width:
  // MPEG-1 main_data_begin 9, private 5 or 3, scfsi 4 a channel, a
  // scalefac_compress of 4 and a preflag; MPEG-2 and 2.5 main_data_begin 8,
  // private 1 or 2, one granule, a scalefac_compress of 9 and no preflag.
  const layout_case cases[] = {
      {"MPEG-1 mono, no CRC",
       {0xFF, 0xFB, 0x90, 0xC4},
       {0x96, 0x56, 0x93, 0x4A, 0x41, 0xA5, 0x28, 0x97, 0xEF, 0x6F, 0xFF, 0x80, 0x40, 0x7F, 0x47, 0xE3, 0xE2},
       expected(2, 1, 300, 0x15, {0xA, 0},
                {long_blocks(1234, 288, 210, 9, {17, 5, 31}, 7, 5, true, false, true),
                 switched(4095, 1, 1, 15, 2, true, {3, 30}, {1, 7, 4}, false, true, false)})},
      {"MPEG-1 joint stereo, CRC",
       {0xFF, 0xFA, 0x90, 0x44},
       {0xFF, 0xD3, 0xC7, 0xD0, 0x32, 0x4B, 0x20, 0x22, 0x1F, 0xF6, 0x09, 0xA0, 0x20, 0x35, 0xA4, 0xA8,
        0x05, 0x2E, 0xE1, 0x91, 0xFE, 0x1D, 0xF0, 0x7F, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       expected(2, 2, 511, 5, {3, 12},
                {long_blocks(2000, 100, 150, 4, {1, 2, 3}, 15, 7, false, true, true),
                 switched(77, 2, 3, 5, 1, false, {9, 10}, {0, 0, 2}, true, false, false),
                 switched(3000, 200, 255, 0, 3, false, {31, 0}, {7, 7, 7}, false, false, true),
                 long_blocks(0, 0, 0, 0, {0, 0, 0}, 0, 0, false, false, false)})},
      {"MPEG-2 mono, no CRC",
       {0xFF, 0xF3, 0x50, 0xC4},
       {0xFF, 0xAE, 0xE4, 0x7E, 0xD3, 0xE8, 0xC4, 0x0D, 0x0E},
       expected(1, 1, 255, 1, {0, 0}, {long_blocks(1500, 287, 180, 500, {24, 16, 6}, 8, 3, false, true, false)})},
      {"MPEG 2.5 stereo, CRC",
       {0xFF, 0xE2, 0x50, 0x40},
       {0x11, 0x89, 0x60, 0x79, 0x19, 0xFF, 0x14, 0xED, 0x34, 0x95, 0xE1, 0x1A, 0x36, 0x01, 0x8F, 0x0B, 0x47},
       expected(1, 2, 17, 2, {0, 0},
                {long_blocks(600, 60, 140, 511, {5, 7, 13}, 3, 2, false, false, true),
                 switched(700, 70, 141, 256, 2, false, {15, 1}, {3, 2, 1}, false, true, true)})},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    const frame header = header_of(c.header);
    std::vector<unsigned char> bytes(c.header.begin(), c.header.end());
    // A protection bit of 0 means that a CRC is present. Its two bytes move the side information
    // from byte 4 to byte 6, which the offset check below relies on.
    if (header.protection == 0) bytes.insert(bytes.end(), {0xAB, 0xCD});  // the CRC, not read
    EXPECT_EQ(bytes.size(), side_info_offset(header));
    EXPECT_EQ(c.side.size(), side_info_size(header));
    bytes.insert(bytes.end(), c.side.begin(), c.side.end());
    bytes.insert(bytes.end(), 8, 0xFF);  // main data: ones the reader must not take in

    const std::optional<side_info> got = read_side_info(header, {bytes.data(), bytes.size()});
    // An assertion that ends the test, since the lines after it dereference the result.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(c.want.granules, got->granules);
    EXPECT_EQ(c.want.channels, got->channels);
    EXPECT_EQ(c.want.main_data_begin, got->main_data_begin);
    EXPECT_EQ(c.want.private_bits, got->private_bits);
    EXPECT_EQ(c.want.scfsi, got->scfsi);
    // All four slots are compared, also those the frame does not have: for mono or a single
    // granule the reader must leave the unused ones at their defaults.
    for (unsigned gr = 0; gr < 2; ++gr)
      for (unsigned ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(::testing::Message() << "granule " << gr << " channel " << ch);
        expect_same_coding(c.want.coding[gr][ch], got->coding[gr][ch]);
      }
  }
}

// The digest is a second reading of the same bits, so the full reader serves as its reference.
// Random bytes reach combinations of fields that no encoder would write, and the fixed seed makes
// a failure repeat.
TEST(side_info_digest, tells_what_the_whole_side_information_tells_of_any_bytes) {
  // Random bytes after each kind of header, with and without a CRC, in a
  // view that ends right after the side information and in a longer one.
  std::mt19937 generator(7);
  // Second byte: FB, F3 and E3 are MPEG-1, 2 and 2.5 without a CRC, FA, F2 and E2 the same with
  // one. Fourth byte: 0x40 is joint stereo and 0xC0 mono, which changes the size of the side
  // information.
  const std::array<std::array<unsigned char, 4>, 8> headers{{
      {0xFF, 0xFB, 0x90, 0x40}, {0xFF, 0xFB, 0x90, 0xC0}, {0xFF, 0xF3, 0x90, 0x40}, {0xFF, 0xF3, 0x90, 0xC0},
      {0xFF, 0xE3, 0x90, 0x40}, {0xFF, 0xFA, 0x90, 0x40}, {0xFF, 0xF2, 0x90, 0xC0}, {0xFF, 0xE2, 0x90, 0x40},
  }};
  for (const auto& bytes : headers) {
    const frame header = header_of(bytes);
    // At most 6 + 32 = 38, for MPEG-1 stereo with a CRC, so the 64 bytes built below are enough
    // for each header.
    const std::size_t end = side_info_offset(header) + side_info_size(header);
    for (int round = 0; round < 2000; ++round) {
      std::vector<unsigned char> frame_bytes(bytes.begin(), bytes.end());
      for (std::size_t i = 4; i < 64; ++i) frame_bytes.push_back(static_cast<unsigned char>(generator()));
      // The exact size shows that the digest needs no byte past the side information; the longer
      // one shows that bytes after it change nothing.
      for (const std::size_t size : {end, frame_bytes.size()}) {
        const byte_view view{frame_bytes.data(), size};
        const std::optional<side_info> info = read_side_info(header, view);
        const std::optional<side_info_digest> digest = digest_side_info(header, view);
        ASSERT_TRUE(info && digest);
        EXPECT_EQ(info->main_data_begin, digest->main_data_begin);
        EXPECT_EQ(info->main_data_bits(), digest->main_data_bits);
        EXPECT_EQ(field_flaws(*info), digest->flaws) << "reasons " << field_flaws(*info).bits() << " and "
                                                    << digest->flaws.bits();
      }
    }
  }
  // A view with no bytes must give no digest, and its null pointer must not be read.
  EXPECT_FALSE(digest_side_info(header_of({0xFF, 0xFB, 0x90, 0x40}), byte_view{nullptr, 0}));
}

TEST(side_info_layout, reads_nothing_from_other_layers_or_too_few_bytes) {
  const std::vector<unsigned char> bytes(64, 0);
  // 4 bytes of header, 2 of CRC and 32 of MPEG-1 stereo side information make 38, so a view of 37
  // bytes is one short and must be refused.
  const frame layer3 = header_of({0xFF, 0xFA, 0x90, 0x44});  // CRC: side information ends at byte 38
  EXPECT_TRUE(read_side_info(layer3, {bytes.data(), 38}).has_value());
  EXPECT_FALSE(read_side_info(layer3, {bytes.data(), 37}).has_value());
  EXPECT_FALSE(read_side_info(layer3, {nullptr, 0}).has_value());
  const frame layer2 = header_of({0xFF, 0xFD, 0xA4, 0x00});
  // Size 0 is the answer for a layer without side information. The read must fail for the layer
  // itself, as the 64 bytes would be plenty.
  EXPECT_EQ(0u, side_info_size(layer2));
  EXPECT_FALSE(read_side_info(layer2, {bytes.data(), bytes.size()}).has_value());
}

TEST(side_info_layout, own_main_data_is_what_follows_the_side_information) {
  EXPECT_EQ(417u - 4 - 32, own_main_data_size(header_of({0xFF, 0xFB, 0x90, 0x64}), 417));
  EXPECT_EQ(417u - 6 - 17, own_main_data_size(header_of({0xFF, 0xFA, 0x90, 0xC4}), 417));
  // The 30 bytes end before the side information does, at 36. The result must stop at 0, as an
  // unsigned subtraction would wrap to a huge size.
  EXPECT_EQ(0u, own_main_data_size(header_of({0xFF, 0xFB, 0x90, 0x64}), 30));
}

// One granule-channel's change from clean long blocks, and what it gives.
struct field_case {
  const char* what;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*change)(granule_channel&);
  // The reasons expected from the field checks, in the order big_values_over_288,
  // window_switching_block_0, regions_past_long_bands.
  bool big_values, block_0, regions;
};

TEST(side_info_checks, each_field_that_cannot_be_right_is_its_own_reason) {
  const field_case cases[] = {
      {"clean", [](granule_channel&) {}, false, false, false},
      {"288 big values fill 576 lines", [](granule_channel& g) { g.big_values = 288; }, false, false, false},
      {"289 big values", [](granule_channel& g) { g.big_values = 289; }, true, false, false},
      {"511 big values", [](granule_channel& g) { g.big_values = 511; }, true, false, false},
      {"window switching, block type 0",
       [](granule_channel& g) {
         // Block type 0 is the normal long block, which needs no window switching, so the two
         // together contradict each other. Both fields have to be set to give this reason.
         g.window_switching = true;
         g.block_type = 0;
       },
       false, true, false},
      {"window switching, block types 1 to 3",
       [](granule_channel& g) {
         g.window_switching = true;
         g.block_type = 3;
       },
       false, false, false},
      {"regions end at band 22",
       [](granule_channel& g) {
         // Each count is stored as one less than the bands it covers: (15 + 1) + (5 + 1) = 22, the
         // last end that is allowed. One more in region1_count gives 23.
         g.region0_count = 15;
         g.region1_count = 5;
       },
       false, false, false},
      {"regions end at band 23",
       [](granule_channel& g) {
         g.region0_count = 15;
         g.region1_count = 6;
       },
       false, false, true},
      {"every reason at once",
       [](granule_channel& g) {
         // Two flaws in one granule must both be reported, neither hiding the other. The region
         // counts are not changed here, so the third flag stays false.
         g.big_values = 400;
         g.window_switching = true;
         g.block_type = 0;
       },
       true, true, false},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.what);
    for (unsigned granules : {1u, 2u}) {
      side_info info;
      info.granules = granules;
      info.channels = 2;
      // The change is put in the last place a check would visit, so a loop that stops one granule
      // or channel early misses it. The other granule-channels stay clean.
      c.change(info.coding[granules - 1][1]);  // the last granule's second channel
      const side_info_flaws flaws = field_flaws(info);
      EXPECT_EQ(c.big_values, flaws.has(side_info_flaw::big_values_over_288));
      EXPECT_EQ(c.block_0, flaws.has(side_info_flaw::window_switching_block_0));
      EXPECT_EQ(c.regions, flaws.has(side_info_flaw::regions_past_long_bands));
      // These two reasons depend on the frame's length and on the frames before it, so they come
      // from the reservoir's feed() and not from the fields alone.
      EXPECT_FALSE(flaws.has(side_info_flaw::main_data_past_frame));
      EXPECT_FALSE(flaws.has(side_info_flaw::main_data_begin_past_reservoir));
    }
  }
}

TEST(side_info_checks, channels_and_granules_past_the_frame_are_not_checked) {
  side_info info;
  info.granules = 1;
  info.channels = 1;
  // 511 would be flagged if it were looked at. One slot lies past the granule count and the other
  // past the channel count, so each limit is tested on its own.
  info.coding[1][0].big_values = 511;
  info.coding[0][1].big_values = 511;
  EXPECT_FALSE(field_flaws(info).any());
}

// A frame fed to the reservoir: MPEG-1 joint stereo of 417 bytes (381 of
// its own main data) unless another header or length is given.
struct fed_frame {
  unsigned main_data_begin;
  unsigned bits;  // part2_3_length of the first granule's first channel
  // The two reasons feed() is expected to give for this frame.
  bool past_reservoir, past_frame;
  // Whole bytes held once the frame is fed, which is also what the next row starts from.
  std::size_t held_after;
  std::array<unsigned char, 4> header = {0xFF, 0xFB, 0x90, 0x64};
  std::size_t length = 417;
  bool reset_before = false;
};

// One reservoir runs through the whole table, so the order of the rows matters: inserting or
// moving one changes what the next may reach back to. After each row the bytes held are
// main_data_begin plus the frame's own main data, less the bits used, rounded down to whole bytes.
// That also holds after a failed reach: the third row gives 1 + 381 - 1 = 381. Older bytes that a
// frame does not reach back to are dropped, so the last row ends at 0 although 1217 were held.
TEST(main_data_reservoir, holds_what_each_frame_leaves_for_the_next) {
  const std::array<unsigned char, 4> mono = {0xFF, 0xFB, 0x90, 0xC4};
  // This header and the mono one above differ from the first rows in version or channel count, and
  // the reservoir has to start empty at such a change.
  const std::array<unsigned char, 4> mpeg2 = {0xFF, 0xF3, 0x90, 0x64};        // 80 kbit/s at 22.05 kHz
  const std::array<unsigned char, 4> free_format = {0xFF, 0xFB, 0x00, 0x64};  // MPEG-1 joint stereo
  const fed_frame stream[] = {
      {0, 381 * 8 - 800, false, false, 100},               // the first frame leaves 100 bytes
      {100, 481 * 8, false, false, 0},                      // reaches back over all of them, fills its own
      {1, 8, true, false, 381},                             // nothing was left to reach back to
      {381, 381 * 8 + 381 * 8, false, false, 0},            // every bit held and its own
      {0, 381 * 8 + 1, false, true, 0},                     // one bit more than the frame holds
      {0, 5, false, false, 380},                            // a partial byte left is not held
      {1, 0, true, false, 397, mono},                       // another channel count starts anew
      {397, 0, false, false, 397 + 396, mono},              // held bytes add up past what the field can say
      {300, 0, true, false, 300 + 396, mono, 417, true},    // the caller's reset at a gap
      {0, 0, false, false, 240, mpeg2, 261},                // another version: 261 - 4 - 17 of its own
      {240, 0, false, false, 480, mpeg2, 261},
      {0, 0, false, false, 1253 - 36, free_format, 1253},  // free format: the caller's length
      {0, 0, false, false, 0, free_format, 30},             // a length that ends in the side information
  };
  main_data_reservoir reservoir;
  for (std::size_t i = 0; i < std::size(stream); ++i) {
    const fed_frame& f = stream[i];
    SCOPED_TRACE(::testing::Message() << "frame " << i);
    // Must come before feed(), so that the bytes held from the previous row are gone when
    // main_data_begin is judged.
    if (f.reset_before) reservoir.reset();
    const frame header = header_of(f.header);
    side_info info;
    // Version bits 3 are MPEG-1, with two granules; the other versions have one. Channel mode 3 is
    // mono. The counts have to agree with the header, as the reader would set them.
    info.granules = header.version == 3 ? 2 : 1;
    info.channels = header.channel_mode == 3 ? 1 : 2;
    info.main_data_begin = static_cast<std::uint16_t>(f.main_data_begin);
    info.coding[0][0].part2_3_length = static_cast<std::uint16_t>(f.bits);
    const side_info_flaws flaws = reservoir.feed(header, f.length, info);
    EXPECT_EQ(f.past_reservoir, flaws.has(side_info_flaw::main_data_begin_past_reservoir));
    EXPECT_EQ(f.past_frame, flaws.has(side_info_flaw::main_data_past_frame));
    // The fields alone are in order in each row, so the flaws seen above come from the reservoir
    // only.
    EXPECT_FALSE(field_flaws(info).any());
    EXPECT_EQ(f.held_after, reservoir.held());
  }
}

TEST(main_data_reservoir, counts_every_granule_and_channel_of_the_frame) {
  side_info info;
  info.granules = 2;
  info.channels = 2;
  // 762 bits in each of four places are 3048 bits, exactly the 381 bytes of the frame's own main
  // data. A sum that left out a granule or channel would still pass here.
  for (auto& granule : info.coding)
    for (granule_channel& g : granule) g.part2_3_length = 381 * 2;  // four quarters of 381 bytes
  const frame header = header_of({0xFF, 0xFB, 0x90, 0x64});
  main_data_reservoir reservoir;
  EXPECT_FALSE(reservoir.feed(header, 417, info).any());
  // One bit more, in the last place, makes 3049. The first feed used up everything and left
  // nothing to draw on, so the frame now runs over; a sum that skipped this slot would not notice.
  info.coding[1][1].part2_3_length += 1;
  EXPECT_TRUE(reservoir.feed(header, 417, info).has(side_info_flaw::main_data_past_frame));
}

}  // namespace
}  // namespace ratescope::mp3
