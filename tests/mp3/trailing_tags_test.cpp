// The tags found at the end of a file from its last bytes.
#include "mp3/trailing_tags.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace ratescope::mp3 {
namespace {

constexpr std::uint32_t has_header = 1u << 31;
constexpr std::uint32_t is_header = 1u << 29;

std::string audio(std::size_t size) { return std::string(size, '\x55'); }

std::string id3v1() { return "TAG" + std::string(125, '\0'); }

std::string le32(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift & 0xFF);
  return bytes;
}

// A 32-byte APE footer (or, with is_header, header) of one item.
std::string ape_footer(std::uint32_t size, std::uint32_t flags, std::uint32_t version = 2000) {
  return "APETAGEX" + le32(version) + le32(size) + le32(1) + le32(flags) + std::string(8, '\0');
}

// An APE tag of items bytes of items and a footer, after a header if asked.
std::string ape(std::size_t items, bool header, std::uint32_t version = 2000) {
  const auto size = static_cast<std::uint32_t>(items + 32);
  const std::uint32_t flags = header ? has_header : 0;
  return (header ? ape_footer(size, flags | is_header, version) : "") + std::string(items, 'i') +
         ape_footer(size, flags, version);
}

// A Lyrics3v2 tag of fields bytes of fields: fields + 26 bytes in all.
std::string lyrics3v2(std::size_t fields) {
  std::ostringstream digits;
  digits.width(6);
  digits.fill('0');
  digits << fields + 11;
  return "LYRICSBEGIN" + std::string(fields, 'f') + digits.str() + "LYRICS200";
}

// The tags found as "kind position+size, ..., audio ends at n".
std::string describe(const trailing_tags& found) {
  static const char* const names[] = {"id3v1", "apev2", "lyrics3v2"};
  std::ostringstream out;
  for (const tail_tag& tag : found.tags)
    out << names[static_cast<int>(tag.kind)] << ' ' << tag.position << '+' << tag.size << ", ";
  out << "audio ends at " << found.audio_end;
  return out.str();
}

// The search on the last window bytes of file, as a reader would give them.
std::string tags_of(const std::string& file, std::size_t window = trailing_tag_window) {
  const std::size_t size = std::min(window, file.size());
  const auto* data = reinterpret_cast<const unsigned char*>(file.data()) + (file.size() - size);
  return describe(find_trailing_tags(byte_view{data, size}, file.size()));
}

TEST(trailing_tags, peels_id3v1_apev2_and_lyrics3v2_from_the_end) {
  const struct {
    const char* name;
    std::string file;
    const char* tags;
  } cases[] = {
      {"no tag", audio(100), "audio ends at 100"},
      {"empty file", "", "audio ends at 0"},
      {"ID3v1 only", audio(100) + id3v1(), "id3v1 100+128, audio ends at 100"},
      {"APEv2 with header at the end", audio(100) + ape(10, true), "apev2 100+74, audio ends at 100"},
      {"APEv2 without header before ID3v1", audio(100) + ape(10, false) + id3v1(),
       "apev2 100+42, id3v1 142+128, audio ends at 100"},
      {"Lyrics3v2 at the end", audio(100) + lyrics3v2(20), "lyrics3v2 100+46, audio ends at 100"},
      {"Lyrics3v2 before ID3v1", audio(100) + lyrics3v2(20) + id3v1(),
       "lyrics3v2 100+46, id3v1 146+128, audio ends at 100"},
      {"Lyrics3v2, APEv2, ID3v1", audio(100) + lyrics3v2(20) + ape(10, true) + id3v1(),
       "lyrics3v2 100+46, apev2 146+74, id3v1 220+128, audio ends at 100"},
      {"APEv1, Lyrics3v2, ID3v1", audio(100) + ape(10, false, 1000) + lyrics3v2(20) + id3v1(),
       "apev2 100+42, lyrics3v2 142+46, id3v1 188+128, audio ends at 100"},
      {"tags and no audio, the APE header at byte 0", ape(10, true) + id3v1(),
       "apev2 0+74, id3v1 74+128, audio ends at 0"},
      {"TAG one byte before the last 128", audio(100) + "TAG" + std::string(126, '\0'), "audio ends at 229"},
      {"TAG in a file shorter than 128 bytes", "TAG" + std::string(100, '\0'), "audio ends at 103"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.tags, tags_of(c.file)) << "wrong tags found in: " << c.name;
}

TEST(trailing_tags, leaves_a_malformed_tag_before_id3v1_to_the_audio) {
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
      {"Lyrics3v2 size digits that are not digits", "LYRICSBEGIN" + std::string(20, 'f') + "0000x1LYRICS200"},
      {"Lyrics3v2 start that is not LYRICSBEGIN", "LYRICSBEGAN" + std::string(20, 'f') + "000031LYRICS200"},
      {"Lyrics3v2 size past the start of the file", "LYRICSBEGIN" + std::string(20, 'f') + "999999LYRICS200"},
  };
  for (const auto& c : cases) {
    const std::string file = audio(100) + c.tag + id3v1();
    const std::string id3v1_start = std::to_string(file.size() - 128);
    EXPECT_EQ("id3v1 " + id3v1_start + "+128, audio ends at " + id3v1_start, tags_of(file))
        << "a malformed tag was taken for a tag: " << c.name;
  }
}

TEST(trailing_tags, reads_only_the_window_of_a_longer_file) {
  const struct {
    const char* name;
    std::string file;
    std::size_t window;
    const char* tags;
  } cases[] = {
      // The footer lies in the last 200 bytes, the header 300 bytes before.
      {"APE header before the window, trusted", audio(1000) + ape(300, true) + id3v1(), 200,
       "apev2 1000+364, id3v1 1364+128, audio ends at 1000"},
      {"Lyrics3v2 start before the window, not recognised", audio(1000) + lyrics3v2(300) + id3v1(), 200,
       "id3v1 1326+128, audio ends at 1326"},
      // The window ends 20 bytes into the APE footer before the Lyrics3v2 tag.
      {"APE footer cut by the window", audio(1000) + ape(10, false) + lyrics3v2(20) + id3v1(), 194,
       "lyrics3v2 1042+46, id3v1 1088+128, audio ends at 1042"},
      {"ID3v1 cut by the window", audio(1000) + id3v1(), 127, "audio ends at 1128"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.tags, tags_of(c.file, c.window)) << "wrong tags found in the window of: " << c.name;
}

}  // namespace
}  // namespace ratescope::mp3
