// Tags after the audio (ID3v1, APEv2, Lyrics3v2) and bytes that are no tag,
// through the built binary by name and through standard input: the same
// frames, the same findings, the tags in JSON.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// Told after the closing lines of a file whose frames use one bitrate.
const std::string cbr_warning =
    "This appears to be a CBR file!\n\tIf the plot shows more than one bitrate either the file or\n\tthis "
    "program will be wrong.\n";

const std::string program = RATESCOPE_BINARY;

std::string le32(std::uint32_t v) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
  return out;
}

// An APE item: the value's length, flags, the key and its NUL, the value.
std::string ape_item(const std::string& key, const std::string& value) {
  return le32(static_cast<std::uint32_t>(value.size())) + le32(0) + key + '\0' + value;
}

// An APEv2 tag with a header and a footer around its items.
std::string ape_tag(const std::vector<std::string>& items) {
  std::string bytes;
  for (const std::string& item : items) bytes += item;
  const auto size = static_cast<std::uint32_t>(bytes.size() + 32);
  const auto count = static_cast<std::uint32_t>(items.size());
  const auto head = [&](std::uint32_t flags) {
    return "APETAGEX" + le32(2000) + le32(size) + le32(count) + le32(flags) + std::string(8, '\0');
  };
  return head(0xA0000000u) + bytes + head(0x80000000u);
}
// A tag of a title and a comment of comment_bytes bytes.
std::string ape_tag(std::size_t comment_bytes) {
  return ape_tag({ape_item("Title", "Song"), ape_item("Comment", std::string(comment_bytes, 'a'))});
}
// Cover art after the text items: the name of the picture's file, its NUL,
// then the picture's bytes.
std::string cover_art(const std::string& picture) {
  return ape_item("Cover Art (Front)", std::string("cover.jpg\0", 10) + picture);
}

std::string lyrics3_tag() {
  const std::string fields = "LYRICSBEGININD00002" "10";
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06zu", fields.size());
  return fields + digits + "LYRICS200";
}

// Frames of 417 bytes with each byte of their side information set to b.
std::string with_side_information(std::string frames, char b) {
  for (std::size_t at = 0; at + 36 <= frames.size(); at += 417) frames.replace(at + 4, 32, 32, b);
  return frames;
}

std::string id3v1_tag() { return "TAG" + std::string(125, ' '); }

TEST(trailing_tags, end_the_audio_by_name_and_through_standard_input) {
  const std::string audio = mp3_builder{}.frames(byte2(9), 40).str();
  const std::string cut_frame = mp3_builder{}.frame(byte2(9)).str().substr(0, 300);
  const struct {
    const char* what;
    std::string bytes;
    std::string findings;      // the warnings after the closing lines
    std::string json_tags;     // the kinds present, in the order lyrics3, apev2, id3v1
  } cases[] = {
      {"no tag", audio, "", ""},
      {"ID3v1", audio + id3v1_tag(), "", "id3v1"},
      {"APEv2 before ID3v1", audio + ape_tag(500) + id3v1_tag(), "", "apev2 id3v1"},
      // Larger than the read buffer, so that a pipe holds only its end.
      {"an APEv2 tag of 300 KB", audio + ape_tag(300000), "", "apev2"},
      {"an APEv2 tag of 300 KB with cover art among its items",
       audio + ape_tag({ape_item("Title", "Song"), cover_art(std::string(300000, '\xD8')), ape_item("Year", "2001")}),
       "", "apev2"},
      // A pipe has read past the tag's start before its end shows it: the
      // frames of the stream's kind and of another kind in it are dropped.
      {"an APEv2 tag of 300 KB that holds frames",
       audio + ape_tag({ape_item("Title", "Song"),
                        cover_art(std::string(1000, 'a') + mp3_builder{}.frames(byte2(9), 20).str() +
                                  mp3_builder{}.frames(byte2(8, 0), 30, 0x40, 0xF3).str() + std::string(250000, 'a'))}),
       "", "apev2"},
      // A footer alone whose size takes in the last 29 frames, the items it
      // counts not there: the frames are audio, the footer junk after them.
      {"an APEv2 footer whose items are not there",
       audio + "APETAGEX" + le32(2000) + le32(29 * 417 + 132) + le32(3) + le32(0) + std::string(8, '\0'),
       "WARNING: Junk after the last frame: 32 bytes (from byte #16680)\n", ""},
      {"Lyrics3v2 before ID3v1", audio + lyrics3_tag() + id3v1_tag(), "", "lyrics3 id3v1"},
      {"a cut frame before an APEv2 tag", audio + cut_frame + ape_tag(100),
       "WARNING: The last frame (at byte #16680) is cut short by 117 bytes\n", "apev2"},
      {"junk before ID3v1", audio + std::string(77, 'j') + id3v1_tag(),
       "WARNING: Junk after the last frame: 77 bytes (from byte #16680)\n", "id3v1"},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.write("in.mp3", c.bytes);
    const run_result r = run_binary({file});
    EXPECT_EQ(0, r.exit_code) << r.err;
    const bool cut = contains(c.findings, "cut short");
    EXPECT_TRUE(contains(r.out, cut ? "[128kbps]: 41 " : "[128kbps]: 40 ")) << r.out;
    EXPECT_TRUE(ends_with(r.err, std::string(cut ? "\n41" : "\n40") + " frames read\n" + cbr_warning + c.findings))
        << r.err;

    const run_result piped = run_command({"sh", "-c", "exec " + sh_quote(program) + " - < " + sh_quote(file)});
    const run_result through_cat = run_binary_on_pipe(file);
    for (const run_result* other : {&piped, &through_cat}) {
      EXPECT_EQ(r.out, other->out);
      EXPECT_EQ(r.err, other->err);
    }

    const nlohmann::json summary = nlohmann::json::parse(run_binary({"--format", "json", file}).out);
    std::string kinds;
    for (const char* kind : {"id3v2", "lyrics3", "apev2", "id3v1"})
      if (!summary["tags"][kind].is_null()) kinds += std::string(kinds.empty() ? "" : " ") + kind;
    EXPECT_EQ(c.json_tags, kinds);
  }
}

TEST(trailing_tags, frames_a_pipe_takes_from_a_tag_are_not_checked) {
  // Enough frames before the tag that the frames a pipe takes from it are
  // kept with them for the checks, before the pipe's end shows the tag;
  // their side information is such as no decoder takes.
  const std::string bytes =
      mp3_builder{}.frames(byte2(9), 2040).str() +
      ape_tag({ape_item("Title", "Song"),
               cover_art(std::string(1000, 'a') + with_side_information(mp3_builder{}.frames(byte2(9), 20).str(), '\x7F') +
                         std::string(250000, 'a'))});
  const scratch_folder s;
  const std::string file = s.write("in.mp3", bytes);
  const run_result r = run_binary({file});
  const run_result piped = run_binary_on_pipe(file);
  EXPECT_TRUE(ends_with(r.err, "\n2040 frames read\n" + cbr_warning)) << r.err;
  EXPECT_EQ(r.err, piped.err);
}

}  // namespace
}  // namespace ratescope::test
