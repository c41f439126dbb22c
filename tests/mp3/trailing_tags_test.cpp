// The tags found at the end of a file from its last bytes.
#include "mp3/trailing_tags.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace ratescope::mp3 {
namespace {

// Bit 31 of the APE flags says that the tag opens with a header. It is shifted as an unsigned
// value because the bit would be the sign of an int.
constexpr std::uint32_t has_header = 1u << 31;
// Bit 29 marks a 32-byte block as the header itself; the footer leaves it clear.
constexpr std::uint32_t is_header = 1u << 29;

// Filler of the letter U, which can form none of the tag names the search looks for.
std::string audio(std::size_t size) { return std::string(size, '\x55'); }

std::string id3v1() { return "TAG" + std::string(125, '\0'); }

// Lowest byte first, as APE stores its numbers: 2000, which is 0x7D0, becomes D0 07 00 00.
std::string le32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift & 0xFF);
  return bytes;
}

// A 32-byte APE footer (or, with is_header, header) of count items.
std::string ape_footer(std::uint32_t size, std::uint32_t flags, std::uint32_t version = 2000, std::uint32_t count = 1) {
  // size is what an APE tag states of itself: its items and the footer, but not the header.
  return "APETAGEX" + le32(version) + le32(size) + le32(count) + le32(flags) + std::string(8, '\0');
}

// An APE item: the value's length, flags, the key and its NUL, the value.
std::string ape_item(const std::string& key, const std::string& value) {
  return le32(static_cast<std::uint32_t>(value.size())) + le32(0) + key + '\0' + value;
}

// An APE tag of one item of items bytes (at least 14) and a footer, after a
// header if asked.
std::string ape(std::size_t items, bool header, std::uint32_t version = 2000) {
  // For 20 bytes of items the stated size is 52; the tag takes 52 bytes in the file without a
  // header and 84 with one.
  const auto size = static_cast<std::uint32_t>(items + 32);
  const std::uint32_t flags = header ? has_header : 0;
  // Header and footer agree on size and version and both carry has_header; is_header is what tells
  // them apart. The 14 taken off the value are the item's 8 bytes of numbers, "Title" and its NUL.
  return (header ? ape_footer(size, flags | is_header, version) : "") +
         ape_item("Title", std::string(items - 14, 'v')) + ape_footer(size, flags, version);
}

// A Lyrics3v2 tag of fields bytes of fields: fields + 26 bytes in all.
std::string lyrics3v2(std::size_t fields) {
  std::ostringstream digits;
  // The width holds for the next output alone, so the number has to be the first thing written.
  digits.width(6);
  digits.fill('0');
  // The stated size covers LYRICSBEGIN and the fields but not the six digits and the closing
  // LYRICS200. 20 bytes of fields give "000031" and a tag of 46 bytes.
  digits << fields + 11;
  return "LYRICSBEGIN" + std::string(fields, 'f') + digits.str() + "LYRICS200";
}

// The tags found as "kind position+size, ..., audio ends at n".
std::string describe(const trailing_tags& found) {
  // Indexed by the value of tag.kind, so the names must stay in the order in which the kinds are
  // declared.
  static const char* const names[] = {"id3v1", "apev2", "lyrics3v2"};
  std::ostringstream out;
  for (const tail_tag& tag : found.tags)
    out << names[static_cast<int>(tag.kind)] << ' ' << tag.position << '+' << tag.size
        << (tag.items_checked ? "" : " unchecked") << ", ";
  out << "audio ends at " << found.audio_end;
  return out.str();
}

// The search on the last window bytes of file, as a reader would give them,
// and with the rest of the file to read when with_reader is set.
std::string tags_of(const std::string& file, std::size_t window = trailing_tag_window, bool with_reader = false) {
  const std::size_t size = std::min(window, file.size());
  // Points at the first byte of the window, which ends where the file ends. The file's full size
  // is passed along with it, so that the positions found count from the start of the file.
  const auto* data = reinterpret_cast<const unsigned char*>(file.data()) + (file.size() - size);
  const file_bytes_reader reader = [&file](std::uint64_t position, std::size_t count, unsigned char* into) {
    // The position is tested first, so that the subtraction after it can't wrap below zero. A
    // range that isn't wholly in the file is refused and nothing is copied.
    if (position > file.size() || count > file.size() - position) return false;
    std::copy_n(file.data() + position, count, reinterpret_cast<char*>(into));
    return true;
  };
  // Without with_reader a default-made reader is passed, which leaves the search with the window
  // alone.
  return describe(find_trailing_tags(byte_view{data, size}, file.size(), with_reader ? reader : file_bytes_reader{}));
}

TEST(trailing_tags, peels_id3v1_apev2_and_lyrics3v2_from_the_end) {
  // Tags are listed in file order although the search runs from the end, and the audio ends where
  // the first listed tag begins. With an APE tag of 20 item bytes, a header and an ID3v1 tag
  // behind it, that tag takes 32 + 20 + 32 = 84 bytes. In the case of TAG one byte early the
  // letters stand at 100 while the last 128 bytes begin at 101, so all 229 bytes are audio.
  const struct {
    const char* name;
    std::string file;
    const char* tags;
  } cases[] = {
      {"no tag", audio(100), "audio ends at 100"},
      {"empty file", "", "audio ends at 0"},
      {"ID3v1 only", audio(100) + id3v1(), "id3v1 100+128, audio ends at 100"},
      {"APEv2 with header at the end", audio(100) + ape(20, true), "apev2 100+84, audio ends at 100"},
      {"APEv2 without header before ID3v1", audio(100) + ape(20, false) + id3v1(),
       "apev2 100+52, id3v1 152+128, audio ends at 100"},
      {"Lyrics3v2 at the end", audio(100) + lyrics3v2(20), "lyrics3v2 100+46, audio ends at 100"},
      {"Lyrics3v2 before ID3v1", audio(100) + lyrics3v2(20) + id3v1(),
       "lyrics3v2 100+46, id3v1 146+128, audio ends at 100"},
      {"Lyrics3v2, APEv2, ID3v1", audio(100) + lyrics3v2(20) + ape(20, true) + id3v1(),
       "lyrics3v2 100+46, apev2 146+84, id3v1 230+128, audio ends at 100"},
      {"APEv1, Lyrics3v2, ID3v1", audio(100) + ape(20, false, 1000) + lyrics3v2(20) + id3v1(),
       "apev2 100+52, lyrics3v2 152+46, id3v1 198+128, audio ends at 100"},
      {"APEv2 after ID3v1", audio(100) + id3v1() + ape(20, true), "id3v1 100+128, apev2 228+84, audio ends at 100"},
      {"Lyrics3v2 after ID3v1", audio(100) + id3v1() + lyrics3v2(20), "id3v1 100+128, lyrics3v2 228+46, audio ends at 100"},
      {"APEv2, ID3v1, Lyrics3v2", audio(100) + ape(20, false) + id3v1() + lyrics3v2(20),
       "apev2 100+52, id3v1 152+128, lyrics3v2 280+46, audio ends at 100"},
      // One ID3v1 tag at most: the "TAG" before it is the audio's.
      {"two ID3v1 tags", audio(100) + id3v1() + id3v1(), "id3v1 228+128, audio ends at 228"},
      {"tags and no audio, the APE header at byte 0", ape(20, true) + id3v1(),
       "apev2 0+84, id3v1 84+128, audio ends at 0"},
      {"TAG one byte before the last 128", audio(100) + "TAG" + std::string(126, '\0'), "audio ends at 229"},
      {"TAG in a file shorter than 128 bytes", "TAG" + std::string(100, '\0'), "audio ends at 103"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tags, tags_of(c.file)) << "wrong tags found in: " << c.name;
}

TEST(trailing_tags, leaves_a_malformed_tag_before_id3v1_to_the_audio) {
  // Sizes are tested at their edges: 31 is one less than the footer's own 32 bytes, and 0xFFFFFFFF
  // plus 32 for the header wraps to 31 in 32 bits, so that sum needs a wider type. For the
  // Lyrics3v2 cases with 20 bytes of fields, "000031" is the right size, which leaves the changed
  // start as the sole fault.
  const struct {
    const char* name;
    std::string tag;
  } cases[] = {
      {"APE size below the footer's", std::string(10, 'i') + ape_footer(31, 0)},
      {"APE footer flagged as a header", std::string(10, 'i') + ape_footer(42, is_header)},
      {"APE size past the start of the file", std::string(10, 'i') + ape_footer(1000, 0)},
      {"APE size that wraps with its header", std::string(10, 'i') + ape_footer(0xFFFFFFFF, has_header)},
      {"APE version neither 1000 nor 2000", std::string(10, 'i') + ape_footer(42, 0, 3000)},
      {"APE header flagged but not there", std::string(42, 'i') + ape_footer(42, has_header)},
      {"APE items fewer than counted", ape_item("Title", "Song") + ape_footer(32 + 17, 0, 2000, 2)},
      {"APE items short of the size", ape_item("Title", "Song") + "xx" + ape_footer(32 + 19, 0)},
      {"APE item value past the footer", le32(40) + le32(0) + "Title" + '\0' + "Song" + ape_footer(32 + 17, 0)},
      {"APE key of one character", ape_item("T", "Song") + ape_footer(32 + 13, 0)},
      {"APE key of 256 characters", ape_item(std::string(256, 'k'), "Song") + ape_footer(32 + 268, 0)},
      {"APE key with a control character", ape_item("Ti\x1Ftle", "Song") + ape_footer(32 + 18, 0)},
      {"APE key with DEL", ape_item("Ti\x7Ftle", "Song") + ape_footer(32 + 18, 0)},
      {"APE key without its NUL", le32(0) + le32(0) + "Title" + ape_footer(32 + 13, 0)},
      // A damaged footer over frames: its size takes in two of them.
      {"APE footer whose items are frames", std::string(2 * 417, '\0').replace(0, 4, "\xFF\xFB\x90\x40") +
                                                  ape_footer(32 + 2 * 417, 0, 2000, 3)},
      {"Lyrics3v2 size digits that are not digits", "LYRICSBEGIN" + std::string(20, 'f') + "0000x1LYRICS200"},
      {"Lyrics3v2 start that is not LYRICSBEGIN", "LYRICSBEGAN" + std::string(20, 'f') + "000031LYRICS200"},
      {"Lyrics3v2 size past the start of the file", "LYRICSBEGIN" + std::string(20, 'f') + "999999LYRICS200"},
  };
  for (const auto& c : cases) {
    const std::string file = audio(100) + c.tag + id3v1();
    // The ID3v1 tag is still found, and the bytes in front of it count as audio. For a 10-byte
    // filler and a footer that is 100 + 10 + 32, so the audio ends at 142.
    const std::string id3v1_start = std::to_string(file.size() - 128);
    EXPECT_EQ("id3v1 " + id3v1_start + "+128, audio ends at " + id3v1_start, tags_of(file))
        << "a malformed tag was taken for a tag: " << c.name;
  }
}

TEST(trailing_tags, apev2_items_of_every_allowed_form_fill_the_tag) {
  // The keys stand at the edges of what is allowed: 2 and 255 characters, and the characters from
  // space to tilde. Values may be empty or hold any of the bytes shown, since their length is
  // stated.
  const struct {
    const char* name;
    std::string items;
    std::uint32_t count;
  } cases[] = {
      {"no item", "", 0},
      {"a key of 2 characters", ape_item("Ti", "Song"), 1},
      {"a key of 255 characters", ape_item(std::string(255, '~'), "Song"), 1},
      {"keys of spaces and tildes", ape_item(" ~", "x") + ape_item("~ ~", ""), 2},
      {"an empty value", ape_item("Title", ""), 1},
      {"a value with NULs and 0xFF", ape_item("Cover Art (Front)", std::string("a.jpg\0\xFF\xD8\xFF\xFB", 10)), 1},
  };
  for (const auto& c : cases) {
    // The size leaves out the header, so the tag found is 32 bytes longer: with no item at all it
    // states 32 and takes 64.
    const auto size = static_cast<std::uint32_t>(c.items.size() + 32);
    const std::string file = audio(100) + ape_footer(size, has_header | is_header, 2000, c.count) + c.items +
                             ape_footer(size, has_header, 2000, c.count);
    EXPECT_EQ("apev2 100+" + std::to_string(size + 32) + ", audio ends at 100", tags_of(file)) << c.name;
  }
}

TEST(trailing_tags, reads_only_the_window_of_a_longer_file) {
  // Without a reader a tag whose footer is in the window is taken at its word and marked
  // unchecked. In the first case the file has 1492 bytes and the window starts at 1292, after the
  // header at 1000 but before the footer at 1332. Lyrics3v2 gets no such credit: its start must be
  // seen. The window of 194 is 128 + 46 and 20 of the footer's 32 bytes.
  const struct {
    const char* name;
    std::string file;
    std::size_t window;
    const char* tags;
  } cases[] = {
      // The footer lies in the last 200 bytes, the header 300 bytes before.
      {"APE header before the window, trusted", audio(1000) + ape(300, true) + id3v1(), 200,
       "apev2 1000+364 unchecked, id3v1 1364+128, audio ends at 1000"},
      {"APE items before the window, trusted", audio(1000) + ape(300, false) + id3v1(), 200,
       "apev2 1000+332 unchecked, id3v1 1332+128, audio ends at 1000"},
      {"Lyrics3v2 start before the window, not recognised", audio(1000) + lyrics3v2(300) + id3v1(), 200,
       "id3v1 1326+128, audio ends at 1326"},
      // The window ends 20 bytes into the APE footer before the Lyrics3v2 tag.
      {"APE footer cut by the window", audio(1000) + ape(20, false) + lyrics3v2(20) + id3v1(), 194,
       "lyrics3v2 1052+46, id3v1 1098+128, audio ends at 1052"},
      {"ID3v1 cut by the window", audio(1000) + id3v1(), 127, "audio ends at 1128"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.tags, tags_of(c.file, c.window)) << "wrong tags found in the window of: " << c.name;
}

// With a reader the items before the window are read and checked.
TEST(trailing_tags, reads_the_items_of_a_longer_tag_where_they_lie) {
  const std::string real = audio(1000) + ape(300, true) + id3v1();
  // The footer's size of 332 fits the 300 filler bytes, so nothing but a look at the bytes before
  // the window can tell that there is no header. In headless no header is claimed and the items
  // themselves give it away.
  const std::string damaged = audio(1000) + std::string(300, 'i') + ape_footer(332, has_header) + id3v1();
  const std::string headless = audio(1000) + std::string(300, 'i') + ape_footer(332, 0) + id3v1();
  // No "unchecked" here: the reader supplied what the window lacks. The two damaged tags become
  // audio, which then ends at 1000 + 300 + 32 = 1332.
  EXPECT_EQ("apev2 1000+364, id3v1 1364+128, audio ends at 1000", tags_of(real, 200, true));
  EXPECT_EQ("id3v1 1332+128, audio ends at 1332", tags_of(damaged, 200, true));
  EXPECT_EQ("id3v1 1332+128, audio ends at 1332", tags_of(headless, 200, true));
}

}  // namespace
}  // namespace ratescope::mp3
