// The headers an encoder writes into the first frame: Xing, Info and VBRI,
// and the encoder tag after Xing or Info.
#include "mp3/vbr_header.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ratescope::mp3 {
namespace {

using namespace std::string_literals;
using bytes = std::vector<unsigned char>;

// Header bytes of the frames the tests lay out, and their lengths.
constexpr std::array<unsigned char, 4> mpeg1_stereo{0xFF, 0xFB, 0x90, 0x00};  // 128 kbit/s, 44.1 kHz
// The top two bits of the fourth byte are the channel mode; both set means mono, which shortens
// the side information and moves the place of a Xing tag forward.
constexpr std::array<unsigned char, 4> mpeg1_mono{0xFF, 0xFB, 0x90, 0xC0};
constexpr std::array<unsigned char, 4> mpeg2_mono{0xFF, 0xF3, 0x80, 0xC0};  // 64 kbit/s, 22.05 kHz
// 144 * 128000 / 44100, rounded down.
constexpr std::size_t mpeg1_length = 417;
// 72 * 64000 / 22050, rounded down; an MPEG-2 Layer III frame holds half the samples, hence 72 in
// place of 144.
constexpr std::size_t mpeg2_length = 208;

// All bytes after the header are zero, so a tag is found only where a test puts one. length must
// be at least the header's 4 bytes.
bytes frame_of(const std::array<unsigned char, 4>& header = mpeg1_stereo, std::size_t length = mpeg1_length) {
  bytes f(length, 0);
  std::copy(header.begin(), header.end(), f.begin());
  return f;
}

// Overwrites bytes in place and doesn't grow the frame, so the caller has to leave room. NULs
// within the text are copied too.
void put_text(bytes& f, std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), f.begin() + at); }

// Highest byte first: 0x1234 is stored as 12 34.
void put_be16(bytes& f, std::size_t at, unsigned value) {
  f[at] = static_cast<unsigned char>(value >> 8);
  f[at + 1] = static_cast<unsigned char>(value);
}

void put_be32(bytes& f, std::size_t at, std::uint32_t value) {
  put_be16(f, at, value >> 16);
  put_be16(f, at + 2, value & 0xFFFF);
}

struct xing_fields {
  // One bit for each field: 1 the frame count, 2 the byte count, 4 the seek table, 8 the scale. 15
  // sets them all. The flags come first so that {0} gives a bare tag and leaves the rest at its
  // defaults.
  std::uint32_t flags = 15;
  std::uint32_t frames = 1234;
  std::uint32_t bytes = 567890;
  std::uint32_t scale = 78;
};

// Lays out tag ("Xing" or "Info") at offset, its flag word and only the
// flagged fields one after another; returns where they end.
std::size_t put_xing(bytes& f, std::size_t at, const std::string& tag, const xing_fields& x = {}) {
  put_text(f, at, tag);
  put_be32(f, at + 4, x.flags);
  // Past the 4 bytes of the tag and the 4 of the flag word. With every flag set at offset 36 the
  // fields then run 44, 48, 52, 152 and end at 156; a field that is left out moves the later ones
  // forward.
  at += 8;
  if (x.flags & 1) {
    put_be32(f, at, x.frames);
    at += 4;
  }
  if (x.flags & 2) {
    put_be32(f, at, x.bytes);
    at += 4;
  }
  if (x.flags & 4) {
    // The entries climb from 0 to 198, so each fits into its byte.
    for (std::size_t i = 0; i < 100; ++i) f[at + i] = static_cast<unsigned char>(i * 2);
    at += 100;
  }
  if (x.flags & 8) {
    put_be32(f, at, x.scale);
    at += 4;
  }
  return at;
}

// The view doesn't own the bytes: f has to live for as long as the view is read.
byte_view view(const bytes& f) { return {f.data(), f.size()}; }

// The first size bytes of f in a buffer of their own, so that a memory
// checker sees any read past the view.
bytes first(const bytes& f, std::size_t size) { return bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(size)); }

// Turns the kind into text so that a failed comparison prints a name. There is no default case,
// and the "?" after the switch is for values that match none of the three.
const char* kind_name(vbr_kind kind) {
  switch (kind) {
    case vbr_kind::xing: return "xing";
    case vbr_kind::info: return "info";
    case vbr_kind::vbri: return "vbri";
  }
  return "?";
}

// ---- Xing and Info ----------------------------------------------------

TEST(vbr_header, finds_xing_with_all_fields_at_offset_36_of_a_stereo_frame) {
  bytes f = frame_of();
  put_xing(f, 36, "Xing");
  const auto h = find_vbr_header(view(f));
  ASSERT_TRUE(h) << "no header found for Xing at 36";
  EXPECT_STREQ("xing", kind_name(h->kind));
  // 36 is the 4 header bytes and the 32 bytes of side information of an MPEG-1 stereo frame.
  EXPECT_EQ(36u, h->offset);
  EXPECT_EQ(1234u, h->frames.value_or(0));
  EXPECT_EQ(567890u, h->bytes.value_or(0));
  EXPECT_TRUE(h->toc) << "seek table not seen";
  EXPECT_EQ(78u, h->scale.value_or(0));
  EXPECT_EQ(156u, h->end) << "tag + flags + 4 + 4 + 100 + 4";
  // One sum stands for six checks, as it is zero when none of the fields was touched.
  EXPECT_EQ(0u, h->vbri_version + h->vbri_delay + h->toc_entries + h->toc_scale + h->toc_entry_size +
                    h->toc_frames_per_entry)
      << "VBRI fields set on a Xing header";
}

// The expected end is 44 plus the size of each flagged field: flags 0xD hold the frame count,
// table and scale, so 44 + 4 + 100 + 4 = 152.
TEST(vbr_header, xing_and_info_hold_only_the_flagged_fields_one_after_another) {
  const struct {
    const char* tag;
    std::uint32_t flags;
    std::size_t end;
  } cases[] = {
      {"Xing", 0x0, 44},  {"Xing", 0x1, 48}, {"Xing", 0x2, 48},  {"Xing", 0x4, 144},
      {"Xing", 0x8, 48},  {"Xing", 0xA, 52}, {"Xing", 0xD, 152}, {"Info", 0xF, 156},
      {"Info", 0x2, 48},  {"Info", 0x9, 52},
      {"Xing", 0xFFFFFFF0, 44},  // bits above the four flags name no field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " flags " + std::to_string(c.flags));
    bytes f = frame_of();
    // Three different numbers, so that a field read from its neighbour's place shows up as the
    // wrong value.
    put_xing(f, 36, c.tag, {c.flags, 11, 22, 33});
    const auto h = find_vbr_header(view(f));
    ASSERT_TRUE(h);
    EXPECT_STREQ(c.tag[0] == 'X' ? "xing" : "info", kind_name(h->kind));
    // Compared as optionals, because a missing field must differ from one that holds 0.
    EXPECT_EQ((c.flags & 1) ? std::optional<std::uint32_t>(11) : std::nullopt, h->frames);
    EXPECT_EQ((c.flags & 2) ? std::optional<std::uint32_t>(22) : std::nullopt, h->bytes);
    EXPECT_EQ((c.flags & 4) != 0, h->toc);
    EXPECT_EQ((c.flags & 8) ? std::optional<std::uint32_t>(33) : std::nullopt, h->scale);
    EXPECT_EQ(c.end, h->end);
  }
}

TEST(vbr_header, finds_the_tag_after_mono_and_mpeg2_side_information) {
  // Side information takes 17 bytes in MPEG-1 mono and 9 in MPEG-2 mono; with the 4 header bytes
  // that gives 21 and 13.
  const struct {
    const char* frame;
    std::array<unsigned char, 4> header;
    std::size_t length, offset;
  } cases[] = {
      {"MPEG-1 mono", mpeg1_mono, mpeg1_length, 21},
      {"MPEG-2 mono", mpeg2_mono, mpeg2_length, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    bytes f = frame_of(c.header, c.length);
    put_xing(f, c.offset, "Xing");
    const auto h = find_vbr_header(view(f));
    ASSERT_TRUE(h);
    EXPECT_EQ(c.offset, h->offset);
    EXPECT_EQ(1234u, h->frames.value_or(0));
    // 8 bytes of tag and flags, then 4 + 4 + 100 + 4 for the fields.
    EXPECT_EQ(c.offset + 120, h->end);
  }
}

TEST(vbr_header, searches_offsets_4_to_36_and_takes_the_lowest) {
  const struct {
    std::size_t offset;
    // Both edges of the range from either side: 4 is the first byte after the frame header, 36 the
    // last offset at which a tag may start.
    bool found;
  } placements[] = {{3, false}, {4, true}, {36, true}, {37, false}};
  for (const auto& p : placements) {
    bytes f = frame_of();
    put_xing(f, p.offset, "Xing");
    const auto h = find_vbr_header(view(f));
    EXPECT_EQ(p.found, h.has_value()) << "Xing at frame offset " << p.offset;
    if (h) {
      EXPECT_EQ(p.offset, h->offset);
    }
  }

  bytes info_first = frame_of();
  put_xing(info_first, 30, "Xing", {0});
  // Without flags a tag takes 8 bytes, so Info at 10 to 17 and Xing at 30 to 37 don't overlap and
  // both are whole. The one at the lower offset has to win, whichever name is looked for first.
  put_xing(info_first, 10, "Info", {0});
  const auto h = find_vbr_header(view(info_first));
  ASSERT_TRUE(h);
  EXPECT_STREQ("info", kind_name(h->kind)) << "Info at 10 comes before Xing at 30";
  EXPECT_EQ(10u, h->offset);

  bytes xing_before_vbri = frame_of();
  put_text(xing_before_vbri, 36, "VBRI");
  // Xing ends at 27, well before the VBRI tag at 36, so both could be found.
  put_xing(xing_before_vbri, 20, "Xing", {0});
  const auto x = find_vbr_header(view(xing_before_vbri));
  ASSERT_TRUE(x);
  EXPECT_STREQ("xing", kind_name(x->kind)) << "Xing at 20 comes before VBRI at 36";
}

TEST(vbr_header, fields_cut_by_the_view_are_absent_and_end_stays_at_the_last_whole_one) {
  bytes f = frame_of();
  put_xing(f, 36, "Xing");
  // The whole header runs from 36 to 156. Reading stops at the first field that doesn't fit: at
  // 151 bytes the table from 52 to 152 lacks its last byte, so end stays at 52, and the frame and
  // byte counts already read are kept.
  const struct {
    std::size_t size;
    bool found, frames, bytes, toc, scale;
    std::size_t end;
  } cuts[] = {
      {39, false, false, false, false, false, 0},  // the tag itself cut
      {40, true, false, false, false, false, 40},
      {43, true, false, false, false, false, 40},  // flag word cut: no fields
      {47, true, false, false, false, false, 44},
      {48, true, true, false, false, false, 48},
      {151, true, true, true, false, false, 52},  // seek table cut; scale not read after it
      {155, true, true, true, true, false, 152},
      {156, true, true, true, true, true, 156},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE("view of " + std::to_string(c.size) + " bytes");
    const auto h = find_vbr_header(view(first(f, c.size)));
    // Must stop the test on a mismatch, because h is dereferenced below; a case that rightly found
    // nothing goes on to the next.
    ASSERT_EQ(c.found, h.has_value());
    if (!h) continue;
    EXPECT_EQ(c.frames, h->frames.has_value());
    EXPECT_EQ(c.bytes, h->bytes.has_value());
    EXPECT_EQ(c.toc, h->toc);
    EXPECT_EQ(c.scale, h->scale.has_value());
    EXPECT_EQ(c.end, h->end);
  }
}

// ---- VBRI ---------------------------------------------------------------

// Fraunhofer's header at 36 with a seek table of 3 two-byte entries.
bytes vbri_frame() {
  // Unlike Xing, this header has no flag word: every field has its fixed place, and the 26 bytes
  // from 36 to 61 are there whatever the table holds.
  bytes f = frame_of();
  put_text(f, 36, "VBRI");
  put_be16(f, 40, 1);        // version
  put_be16(f, 42, 0x1234);   // delay
  put_be16(f, 44, 75);       // quality
  put_be32(f, 46, 987654);   // bytes
  put_be32(f, 50, 4321);     // frames
  put_be16(f, 54, 3);        // seek table entries
  put_be16(f, 56, 1);        // seek table scale
  put_be16(f, 58, 2);        // bytes per entry
  put_be16(f, 60, 10);       // frames per entry
  // The table's 3 * 2 bytes directly follow the fixed fields.
  for (std::size_t i = 62; i < 68; ++i) f[i] = 0x55;
  return f;
}

TEST(vbr_header, finds_vbri_at_offset_36_with_its_fields_and_seek_table) {
  const bytes f = vbri_frame();
  const auto h = find_vbr_header(view(f));
  ASSERT_TRUE(h) << "no header found for VBRI at 36";
  EXPECT_STREQ("vbri", kind_name(h->kind));
  EXPECT_EQ(36u, h->offset);
  EXPECT_EQ(1u, h->vbri_version);
  EXPECT_EQ(0x1234u, h->vbri_delay);
  EXPECT_EQ(75u, h->scale.value_or(0)) << "quality goes to scale";
  EXPECT_EQ(987654u, h->bytes.value_or(0));
  EXPECT_EQ(4321u, h->frames.value_or(0));
  EXPECT_EQ(3u, h->toc_entries);
  EXPECT_EQ(1u, h->toc_scale);
  EXPECT_EQ(2u, h->toc_entry_size);
  EXPECT_EQ(10u, h->toc_frames_per_entry);
  EXPECT_TRUE(h->toc);
  // end lies past the table here because the table is whole. When it is cut or empty, end stays at
  // 62.
  EXPECT_EQ(68u, h->end) << "36 + 26 fixed bytes + 3 entries of 2 bytes";
}

TEST(vbr_header, vbri_needs_its_fixed_fields_in_the_view_and_a_seek_table_that_fits) {
  const bytes f = vbri_frame();
  // A VBRI header is all or nothing in its fixed part: 61 bytes cut the last field and nothing is
  // reported, where a cut Xing header still gives its first fields. From 62 on the header counts,
  // but the table does only when all of its 6 bytes are in the view.
  const struct {
    std::size_t size;
    bool found, toc;
    std::size_t end;
  } cuts[] = {{61, false, false, 0}, {62, true, false, 62}, {67, true, false, 62}, {68, true, true, 68}};
  for (const auto& c : cuts) {
    SCOPED_TRACE("view of " + std::to_string(c.size) + " bytes");
    const auto h = find_vbr_header(view(first(f, c.size)));
    ASSERT_EQ(c.found, h.has_value());
    if (!h) continue;
    EXPECT_EQ(4321u, h->frames.value_or(0));
    EXPECT_EQ(c.toc, h->toc);
    EXPECT_EQ(c.end, h->end);
  }

  bytes empty_table = vbri_frame();
  // Offset 58 holds the bytes per entry. 3 entries of 0 bytes would fit into any view, so the size
  // has to be checked for zero as well.
  put_be16(empty_table, 58, 0);
  const auto h = find_vbr_header(view(empty_table));
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->toc) << "entries of no bytes are no seek table";
  EXPECT_EQ(62u, h->end);
}

TEST(vbr_header, frames_without_a_header_give_nullopt) {
  bytes audio = frame_of();
  // Neighbouring bytes differ by 37 modulo 256, a step that no tag name keeps up: "In" does rise
  // by 37, but "nf" falls by 8. The audio thus can't spell a tag by chance.
  for (std::size_t i = 4; i < audio.size(); ++i) audio[i] = static_cast<unsigned char>(i * 37 + 11);
  bytes vbri_at_32 = frame_of();
  // VBRI counts at offset 36 alone, so 4 bytes to either side it is no header, even though Xing
  // would be found at 32.
  put_text(vbri_at_32, 32, "VBRI");
  bytes vbri_at_40 = frame_of();
  put_text(vbri_at_40, 40, "VBRI");
  bytes lowercase = frame_of();
  put_text(lowercase, 36, "xing");
  const bytes header_only(mpeg1_stereo.begin(), mpeg1_stereo.end());

  const struct {
    const char* frame;
    // These views point into the local frames above, which is why each frame has a name and
    // outlives the loop.
    byte_view bytes;
  } cases[] = {
      {"audio", view(audio)},
      {"VBRI at 32", view(vbri_at_32)},
      {"VBRI at 40", view(vbri_at_40)},
      {"lower-case xing", view(lowercase)},
      {"header only", view(header_only)},
      {"empty view", {nullptr, 0}},
  };
  for (const auto& c : cases) EXPECT_FALSE(find_vbr_header(c.bytes)) << c.frame << " read as a VBR header";
}

// ---- the encoder tag ----------------------------------------------------

struct tag_fields {
  // The name field has 9 bytes. A replacement should fill it with exactly 9, padded by NULs or
  // spaces, since the byte after it is the revision.
  std::string name = "LAME3.100";  // 9 bytes
  // The high half is the tag revision and the low half the method: 0x13 is revision 1, method 3,
  // which is VBR.
  unsigned char revision_method = 0x13;
  // In units of 100 Hz: 170 is 17000 Hz.
  unsigned char lowpass = 170;
  // 12 bits each, packed together into three bytes, so neither may exceed 4095.
  unsigned delay = 576, padding = 1200;
  std::uint32_t music_length = 0x00ABCDEF;
  unsigned music_crc = 0xBEEF;
};

enum class crc_stamp { right, wrong };

// A stereo frame with a Xing header of all fields at 36 and an encoder tag
// at 156; the tag CRC over the frame's first 190 bytes, or one off it.
bytes tagged_frame(const tag_fields& t = {}, crc_stamp stamp = crc_stamp::right) {
  bytes f = frame_of();
  // With all fields present the header ends at 156, where the encoder tag starts; the offsets
  // below count from there.
  const std::size_t at = put_xing(f, 36, "Xing");
  put_text(f, at, t.name);
  f[at + 9] = t.revision_method;
  f[at + 10] = t.lowpass;
  // 576 is 0x240 and 1200 is 0x4B0. The three bytes become 24, 04 and B0: the middle one holds the
  // low 4 bits of the delay and the high 4 of the padding.
  f[at + 21] = static_cast<unsigned char>(t.delay >> 4);
  f[at + 22] = static_cast<unsigned char>((t.delay & 0xF) << 4 | t.padding >> 8);
  f[at + 23] = static_cast<unsigned char>(t.padding);
  put_be32(f, at + 28, t.music_length);
  put_be16(f, at + 32, t.music_crc);
  // Has to come after all the other writes, since it covers the bytes 0 to 189 as they stand then.
  // The CRC itself goes to 156 + 34 = 190, just outside its own range.
  const unsigned crc = crc16(f.data(), 190);
  // Flipping one bit of the right value can't give the right value again, so the wrong stamp is
  // wrong for whatever fields a test has chosen.
  put_be16(f, at + 34, stamp == crc_stamp::right ? crc : crc ^ 1);
  return f;
}

// Reads the tag as a caller would, the header first, because the header's end tells where the tag
// starts. An empty result can mean either that no header was found or that no tag was read after
// it.
std::optional<encoder_tag> tag_of(const bytes& f) {
  const auto h = find_vbr_header(view(f));
  if (!h) return std::nullopt;
  return read_encoder_tag(view(f), *h);
}

TEST(vbr_header_encoder_tag, lame_tag_gives_method_lowpass_delay_padding_and_checks_its_crc) {
  for (const crc_stamp stamp : {crc_stamp::right, crc_stamp::wrong}) {
    const bool right = stamp == crc_stamp::right;
    SCOPED_TRACE(right ? "right CRC" : "wrong CRC");
    const bytes f = tagged_frame({}, stamp);
    const auto t = tag_of(f);
    ASSERT_TRUE(t);
    EXPECT_EQ("LAME3.100", t->name);
    EXPECT_TRUE(t->detailed) << "a LAME tag is read whatever its CRC";
    EXPECT_EQ(1u, t->revision);
    EXPECT_EQ(3u, t->vbr_method_code);
    EXPECT_STREQ("VBR", t->vbr_method);
    EXPECT_EQ(17000u, t->lowpass_hz);
    EXPECT_EQ(576u, t->delay);
    EXPECT_EQ(1200u, t->padding);
    EXPECT_EQ(0x00ABCDEFu, t->music_length);
    EXPECT_EQ(0xBEEFu, t->music_crc);
    // Puts the stored value together from the frame, so that it holds for the right stamp and the
    // wrong one alike.
    EXPECT_EQ(unsigned{f[190]} << 8 | f[191], t->tag_crc);
    EXPECT_EQ(right, t->tag_crc_ok);
  }

  // The CRC covers the frame header too.
  bytes changed_header = tagged_frame();
  // Changes a single bit of the fourth header byte and leaves the channel mode as it is, so header
  // and tag are still found and only the CRC can tell.
  changed_header[3] ^= 0x04;
  ASSERT_TRUE(tag_of(changed_header));
  EXPECT_FALSE(tag_of(changed_header)->tag_crc_ok) << "a changed header byte went unnoticed";
}

TEST(vbr_header_encoder_tag, names_each_vbr_method_code) {
  // Codes 3 to 7 are all VBR, 8 and 9 are CBR and ABR once more, and 0 and 10 to 15 have no name.
  const char* const names[16] = {nullptr, "CBR", "ABR", "VBR", "VBR", "VBR", "VBR", "VBR",
                                 "CBR",   "ABR", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  for (unsigned code = 0; code < 16; ++code) {
    tag_fields fields;
    fields.revision_method = static_cast<unsigned char>(code);
    const auto t = tag_of(tagged_frame(fields));
    ASSERT_TRUE(t);
    EXPECT_EQ(code, t->vbr_method_code);
    // EXPECT_STREQ takes null pointers: two nulls are equal, and null against a text fails.
    EXPECT_STREQ(names[code], t->vbr_method) << "method code " << code;
  }
}

TEST(vbr_header_encoder_tag, other_encoder_is_detailed_only_when_its_crc_holds) {
  tag_fields other;
  // 8 characters and a NUL fill the 9-byte field; the s suffix keeps the NUL, which a plain
  // literal would lose.
  other.name = "Xenc 1.0\0"s;
  const auto right = tag_of(tagged_frame(other, crc_stamp::right));
  ASSERT_TRUE(right);
  EXPECT_EQ("Xenc 1.0", right->name);
  EXPECT_TRUE(right->detailed);
  EXPECT_TRUE(right->tag_crc_ok);
  EXPECT_EQ(576u, right->delay);

  const auto wrong = tag_of(tagged_frame(other, crc_stamp::wrong));
  ASSERT_TRUE(wrong);
  EXPECT_EQ("Xenc 1.0", wrong->name);
  EXPECT_FALSE(wrong->detailed) << "fields of an unknown encoder trusted without a CRC";
  EXPECT_FALSE(wrong->tag_crc_ok);
  // All numeric fields stay at 0, the stored CRC included. A tag that is not detailed still has
  // its name.
  EXPECT_EQ(0u, wrong->delay + wrong->padding + wrong->lowpass_hz + wrong->revision + wrong->music_length +
                    wrong->tag_crc);
  EXPECT_EQ(nullptr, wrong->vbr_method);

  // Tags of these two names are read in spite of a wrong CRC, as LAME's are.
  for (const char* known : {"Lavc58.91", "Lavf58.45"}) {
    tag_fields lav;
    lav.name = known;
    const auto t = tag_of(tagged_frame(lav, crc_stamp::wrong));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->detailed) << known << " tag not read";
  }
}

TEST(vbr_header_encoder_tag, name_is_trimmed_and_bytes_outside_printable_ascii_become_replacement_characters) {
  const struct {
    // Each input has exactly 9 bytes. Spaces and NULs are cut from the end alone; what is left
    // outside printable ASCII turns into EF BF BD, the UTF-8 form of U+FFFD. One literal is split
    // before its "f", which would otherwise be read as another digit of the hex escape.
    std::string bytes, name;
  } cases[] = {
      {"iTunes\0\0\0"s, "iTunes"},
      {"LAME3.99 "s, "LAME3.99"},
      {"Abcd \0 \0\0"s, "Abcd"},
      {"Abcd\xE9" "f\0\0\0"s, "Abcd\xEF\xBF\xBD" "f"},
      {"Abcd\0x\0\0\0"s, "Abcd\xEF\xBF\xBDx"},  // a NUL inside the name is kept, replaced
      {"Abcd\t\x7F" "x\0\0"s, "Abcd\xEF\xBF\xBD\xEF\xBF\xBDx"},  // control characters
  };
  for (const auto& c : cases) {
    tag_fields fields;
    fields.name = c.bytes;
    const auto t = tag_of(tagged_frame(fields));
    ASSERT_TRUE(t) << "no tag for name " << c.name;
    EXPECT_EQ(c.name, t->name);
  }
}

TEST(vbr_header_encoder_tag, is_absent_where_it_cannot_be_read) {
  const bytes whole = tagged_frame();
  // 156 + 36 = 192. The first 190 bytes for the CRC and the CRC's own two are then all in the
  // view.
  EXPECT_TRUE(tag_of(first(whole, 192))) << "the tag's 36 bytes exactly fill the view";
  EXPECT_FALSE(tag_of(first(whole, 191))) << "tag read past the view";

  tag_fields digits;
  // Both names keep to 9 bytes, so the letters at the start are what makes the difference.
  digits.name = "3.100LAME";
  EXPECT_FALSE(tag_of(tagged_frame(digits))) << "a name not starting with four letters";
  tag_fields three_letters;
  three_letters.name = "LAM3.100 ";
  EXPECT_FALSE(tag_of(tagged_frame(three_letters))) << "a name starting with three letters";

  // A view ending inside the seek table leaves the header's end before the
  // table, where letters may stand: the tag's place is not known.
  bytes cut = tagged_frame();
  // In a view of 100 bytes the table from 52 to 152 is cut and end stays at 52, exactly where this
  // name is put. 48 bytes remain, more than a tag needs, so lack of room can't be what stops the
  // reading.
  put_text(cut, 52, "LAME");
  EXPECT_FALSE(tag_of(first(cut, 100))) << "tag read from inside a cut seek table";

  const bytes vbri = vbri_frame();
  const auto h = find_vbr_header(view(vbri));
  ASSERT_TRUE(h);
  EXPECT_FALSE(read_encoder_tag(view(vbri), *h)) << "a tag read after a VBRI header";
}

// ---- the encoder's settings in the tag -----------------------------------

// The settings of tagged_frame with some of its tag's bytes (counted from
// the tag's first, at frame offset 156) set, and its Xing scale (78 as
// built) replaced or taken away (by clearing its flag).
struct tag_bytes {
  // Pairs of an offset within the tag and the byte to store there.
  std::vector<std::pair<std::size_t, unsigned char>> set;
  std::optional<std::uint32_t> scale = 78;
};

// Builds the frame, changes it as asked and gives the settings read from its tag. The result is
// empty if there is no header, no tag or no settings, so a test that expects nothing can't tell
// these apart.
std::optional<encoder_settings> settings_of(const tag_bytes& b) {
  bytes f = tagged_frame();
  // The tag's CRC is not worked out again and no longer fits after a change. That does no harm
  // here, because the tag keeps the name LAME3.100 and such a tag is read whatever its CRC.
  for (const auto& [at, value] : b.set) f[156 + at] = value;
  // The scale is the last Xing field, at 152 to 155. Otherwise its flag, bit 8 in the last byte of
  // the flag word at 43, is cleared and 15 becomes 7.
  if (b.scale) put_be32(f, 152, *b.scale);
  else f[36 + 7] &= static_cast<unsigned char>(~8u);  // no scale flag: the tag is then read at 152
  const auto h = find_vbr_header(view(f));
  if (!h) return std::nullopt;
  if (!b.scale) {
    // The tag moves up by the scale's four bytes.
    bytes moved(f);
    // Copies the 36 bytes of the tag from f into a second buffer, so that source and target can't
    // overlap. The bytes before 152 are the same in both, so the header found in f also holds for
    // moved, and its end is 152.
    std::copy(f.begin() + 156, f.begin() + 192, moved.begin() + 152);
    const auto t = read_encoder_tag(view(moved), *h);
    return t ? t->settings : std::nullopt;
  }
  const auto t = read_encoder_tag(view(f), *h);
  return t ? t->settings : std::nullopt;
}

// Byte 9 holds the method, bytes 26 and 27 the preset (low 11 bits), byte
// 20 the bitrate.
TEST(vbr_header_encoder_settings, preset_comes_from_the_preset_field_else_the_scale_or_bitrate_byte) {
  // Presets 500 down to 410 are VBR levels in steps of ten: 0x019A is 410, and (500 - 410) / 10
  // gives -V 9. With the high bits masked off, 0xF9E0 leaves 0x1E0 = 480, so -V 2. 455 lies
  // between two steps and counts as no preset. The scale then decides, (100 - 30) / 10 giving -V
  // 7, while ABR and CBR take the bitrate byte. That byte can't go beyond 255, so 255 may stand
  // for any higher rate and names none.
  const struct {
    const char* what;
    tag_bytes tag;
    const char* preset;
  } cases[] = {
      {"-V 0 as 500", {{{9, 0x14}, {26, 0x01}, {27, 0xF4}}}, "-V 0"},
      {"-V 9 as 410", {{{9, 0x14}, {26, 0x01}, {27, 0x9A}}}, "-V 9"},
      {"the high bits are not the preset's", {{{9, 0x14}, {26, 0xF9}, {27, 0xE0}}}, "-V 2"},
      {"ABR 160", {{{9, 0x12}, {26, 0x00}, {27, 0xA0}, {20, 160}}}, "--abr 160"},
      {"CBR 320, whose byte says 255", {{{9, 0x11}, {26, 0x01}, {27, 0x40}, {20, 255}}}, "-b 320"},
      {"a bitrate preset of a VBR file", {{{9, 0x14}, {26, 0x00}, {27, 0x80}}}, "--preset 128"},
      {"standard", {{{9, 0x14}, {26, 0x03}, {27, 0xE9}}}, "--preset standard"},
      {"fast medium", {{{9, 0x14}, {26, 0x03}, {27, 0xEF}}}, "--preset fast medium"},
      {"no preset: VBR by the scale", {{{9, 0x14}}, 30}, "-V 7"},
      {"no preset, 455: VBR by the scale", {{{9, 0x14}, {26, 0x01}, {27, 0xC7}}, 50}, "-V 5"},
      {"no preset, a scale over 100", {{{9, 0x14}}, 101}, ""},
      {"no preset, no scale", {{{9, 0x14}}, std::nullopt}, ""},
      {"no preset: ABR by the byte", {{{9, 0x12}, {20, 96}}}, "--abr 96"},
      {"no preset: CBR by the byte", {{{9, 0x18}, {20, 192}}}, "-b 192"},
      {"no preset, CBR of 255 or more", {{{9, 0x11}, {20, 255}}}, ""},
      {"an unknown preset code", {{{9, 0x11}, {26, 0x04}, {27, 0x00}, {20, 0}}}, ""},
  };
  for (const auto& c : cases) {
    const auto s = settings_of(c.tag);
    // s->preset is read next, so a missing result has to end the test. An unknown preset is an
    // empty text, not a missing result.
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(c.preset, s->preset) << c.what;
  }
  // The low half of 0x10 is method 0. Even the preset 500, good in the first case above, is then
  // left unread.
  EXPECT_FALSE(settings_of({{{9, 0x10}, {26, 0x01}, {27, 0xF4}}})) << "a tag naming no method tells no settings";
}

TEST(vbr_header_encoder_settings, reads_quality_minimum_modes_noise_shaping_ath_and_replaygain) {
  // VBR -V 2, scale 73 (-q 7), minimum 48, byte 24: over 48 kHz, the unwise
  // bit, intensity stereo, noise shaping 3; ATH type 15 under flags 3;
  // a peak of 1.0, the radio gain -8.8 dB (name 1, originator 3, sign set,
  // 88), the audiophile gain +0.5 dB (name 2).
  const auto s = settings_of({{{9, 0x14},
                               {26, 0x01},
                               {27, 0xE0},
                               {20, 48},
                               {24, 0xC0 | 0x20 | 6 << 2 | 3},
                               {19, 0x3F},
                               {11, 0x00},
                               {12, 0x80},
                               {13, 0x00},
                               {14, 0x00},
                               {15, 0x2E},
                               {16, 0x58},
                               {17, 0x4C},
                               {18, 0x05}},
                              73});
  ASSERT_TRUE(s);
  EXPECT_EQ("-V 2", s->preset);
  // The last digit of 100 - scale: 100 - 73 = 27, so the quality is 7 and the level would be 2.
  EXPECT_EQ(7u, s->quality.value_or(99));
  EXPECT_EQ(48u, s->minimum_kbps.value_or(0));
  EXPECT_STREQ("over 48 kHz", s->source_sampling_rate);
  EXPECT_STREQ("intensity stereo", s->stereo_mode);
  EXPECT_EQ(3u, s->noise_shaping);
  EXPECT_EQ(15u, s->ath_type);
  ASSERT_TRUE(s->replaygain);
  // The peak is a fixed-point number with 23 bits after the point: the bytes 00 80 00 00 are 2 to
  // the power of 23, which is 1.0.
  EXPECT_DOUBLE_EQ(1.0, s->replaygain->peak.value_or(0));
  // 0x2E58 splits into name 1 (3 bits), originator 3 (3 bits), the sign bit and 0x58 = 88 tenths
  // of a dB, hence -8.8. The audiophile field 0x4C05 has name 2, the sign clear and 5 tenths.
  EXPECT_DOUBLE_EQ(-8.8, s->replaygain->radio_db.value_or(0));
  EXPECT_DOUBLE_EQ(0.5, s->replaygain->audiophile_db.value_or(0));
  // Intensity stereo has no -m letter; tagged_frame's lowpass is 17 kHz.
  EXPECT_EQ("-V 2 -q 7 --lowpass 17 -b 48", s->line);

  // Each mode and source rate by its bits; gain fields of name 0 and a peak
  // of 0 are unset.
  const char* const modes[8] = {"mono", "stereo", "dual channel", "joint stereo", "forced joint stereo", "auto",
                                "intensity stereo", "undefined"};
  const char* const rates[4] = {"32 kHz or less", "44.1 kHz", "48 kHz", "over 48 kHz"};
  for (unsigned code = 0; code < 8; ++code) {
    // Sets both fields of byte 24 in one go: the mode in bits 2 to 4 and the source rate in bits 6
    // and 7, so the eight modes pass through the four rates twice. 0x0E58 is the gain of -8.8 dB
    // again, but with name 0.
    const auto m = settings_of({{{9, 0x11}, {24, static_cast<unsigned char>(code << 2 | (code & 3) << 6)},
                                 {15, 0x0E}, {16, 0x58}}});
    ASSERT_TRUE(m);
    EXPECT_STREQ(modes[code], m->stereo_mode) << "mode code " << code;
    EXPECT_STREQ(rates[code & 3], m->source_sampling_rate) << "rate code " << (code & 3);
    EXPECT_FALSE(m->replaygain) << "a gain field of name 0 was read";
    EXPECT_FALSE(m->minimum_kbps) << "a CBR file's bitrate read as a minimum";
  }
}

TEST(vbr_header_encoder_settings, the_line_spells_lames_options) {
  // The options have a fixed order: preset, -q, -m, --lowpass. Each is left out when its source is
  // missing: no scale, no -q; a lowpass byte of 0, no --lowpass. A scale of 57 gives 100 - 57 = 43
  // and so -q 3, one of 60 gives -q 0, and the lowpass byte 195 is 19.5 kHz.
  const struct {
    tag_bytes tag;
    const char* line;
  } cases[] = {
      // ABR 160 -q 3, joint stereo, lowpass 19.5 kHz.
      {{{{9, 0x12}, {26, 0x00}, {27, 0xA0}, {20, 160}, {24, 3 << 2}, {10, 195}}, 57},
       "--abr 160 -q 3 -m j --lowpass 19.5"},
      // CBR 128, mono, no lowpass, no scale: no -q.
      {{{{9, 0x11}, {26, 0x00}, {27, 0x80}, {20, 128}, {24, 0}, {10, 0}}, std::nullopt}, "-b 128 -m m"},
      // Forced joint stereo, dual channel, auto: f, d, a.
      {{{{9, 0x11}, {26, 0x00}, {27, 0x80}, {24, 4 << 2}, {10, 0}}, 60}, "-b 128 -q 0 -m f"},
      {{{{9, 0x11}, {26, 0x00}, {27, 0x80}, {24, 2 << 2}, {10, 0}}, 60}, "-b 128 -q 0 -m d"},
      {{{{9, 0x11}, {26, 0x00}, {27, 0x80}, {24, 5 << 2}, {10, 0}}, 60}, "-b 128 -q 0 -m a"},
      // Nothing told but the mode.
      {{{{9, 0x11}, {24, 1 << 2}, {10, 0}}, std::nullopt}, "-m s"},
  };
  for (const auto& c : cases) {
    const auto s = settings_of(c.tag);
    ASSERT_TRUE(s) << c.line;
    EXPECT_EQ(c.line, s->line);
  }
}

// ---- the tag's CRC ------------------------------------------------------

TEST(vbr_header_crc16, gives_the_known_check_values) {
  // Fixed values from outside the code under test. tagged_frame stamps its frames with the same
  // crc16 that checks them, so a change to the algorithm would go unnoticed there and has to show
  // up here. "123456789" is the customary check string, and the empty input shows that the CRC
  // starts from 0.
  const struct {
    std::string data;
    std::uint16_t crc;
  } cases[] = {{"123456789", 0xBB3D}, {"", 0x0000}, {"\x01", 0xC0C1}};
  for (const auto& c : cases)
    EXPECT_EQ(c.crc, crc16(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()))
        << "crc16 of \"" << c.data << "\"";
}

}  // namespace
}  // namespace ratescope::mp3
