// Tags read as players read them, through the built binary by name and
// through standard input alike: files that end inside a header, ID3v2 tags
// whose size runs past the end of the file, ID3v2 tags in a row, the tags
// after the audio in any order, and the last bytes before an ID3v1 tag.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"
#include "support/untimed.h"

namespace ratescope::test {
namespace {

using nlohmann::json;

// A junk finding's place and bytes alone, without its time and severity.
json placed(json finding) {
  finding = untimed(finding);
  if (finding.is_object()) finding.erase("severity");
  return finding;
}

const std::string program = RATESCOPE_BINARY;

const std::string no_mpeg_audio = "End of file reached without finding a frame\n\tCouldn't find next frame.\n" +
                                  program + ": Unsupported file format.\n";
const std::string no_next_frame = program + ": Couldn't find next frame.\n";

std::string le32(std::uint32_t v) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
  return out;
}

// An APEv2 tag of one item, with a header and a footer: 82 bytes.
std::string ape_tag() {
  const std::string item = le32(4) + le32(0) + "Title" + '\0' + "Song";
  const auto head = [&](std::uint32_t flags) {
    return "APETAGEX" + le32(2000) + le32(static_cast<std::uint32_t>(item.size() + 32)) + le32(1) + le32(flags) +
           std::string(8, '\0');
  };
  return head(0xA0000000u) + item + head(0x80000000u);
}

// A Lyrics3v2 tag of one field: 36 bytes.
std::string lyrics3_tag() {
  const std::string fields = "LYRICSBEGININD0000210";
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06zu", fields.size());
  return fields + digits + "LYRICS200";
}

std::string id3v1_tag() { return "TAG" + std::string(125, ' '); }

// An ID3v2 header whose size field says size, then body (which may be
// shorter or longer than that).
std::string id3v2_header(std::uint32_t size, unsigned char major = 4) {
  std::string bytes = "ID3";
  bytes += static_cast<char>(major);
  bytes += '\0';
  bytes += '\0';
  for (int shift = 21; shift >= 0; shift -= 7) bytes += static_cast<char>(size >> shift & 0x7F);
  return bytes;
}

// The body of a tag as a tagger writes it: a title frame, then padding.
std::string tag_body(std::size_t padding) {
  return std::string("TIT2\0\0\0\x06\0\0\0Title", 15) + std::string(padding, '\0');
}

json place(std::uint64_t position, std::uint64_t size) { return {{"position", position}, {"size", size}}; }
json id3v2_place(std::uint64_t position, const char* version, std::uint64_t size) {
  return {{"position", position}, {"version", version}, {"size", size}};
}

// The tags object of a record: every kind null but those given.
json tags(json given) {
  json all = {{"id3v2", nullptr}, {"id3v1", nullptr}, {"apev2", nullptr}, {"lyrics3", nullptr}};
  for (const auto& [kind, value] : given.items()) all[kind] = value;
  return all;
}

// How one run ended, by name or through a pipe.
struct outcome {
  int code;
  std::string err;
  json record;  // without its file name
};

outcome by_name(const std::string& file) {
  const run_result text = run_binary({file});
  json record = json::parse(run_binary({"--format", "json", file}).out, nullptr, false);
  if (record.is_object()) record.erase("file");
  return {text.exit_code, text.err, record};
}

outcome through_pipe(const std::string& file) {
  const run_result text = run_binary_on_pipe(file);
  json record = json::parse(run_binary_on_pipe(file, {"--format", "json"}).out, nullptr, false);
  if (record.is_object()) record.erase("file");
  return {text.exit_code, text.err, record};
}

struct tag_case {
  const char* what;
  std::string bytes;
  int code;
  // Standard error in full for a failure; for a chart, what it must hold
  // and must not hold.
  std::string err;
  std::string absent = "";
  json tags = nullptr;           // the record's tags, when the run succeeds
  long long frames = -1;         // the frames read, when the run succeeds
  json junk_after_id3v2 = nullptr;  // the record's junk before the first frame
  json junk_after_frames = nullptr;
};

// Runs each case by name and through a pipe: the same exit code, the same
// standard error, the same record.
void expect_each_case(const std::vector<tag_case>& cases) {
  const scratch_folder s;
  for (const tag_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.write("in.mp3", c.bytes);
    const outcome named = by_name(file);
    const outcome piped = through_pipe(file);
    for (const outcome* o : {&named, &piped}) {
      SCOPED_TRACE(o == &named ? "by name" : "through a pipe");
      EXPECT_EQ(c.code, o->code) << o->err;
      EXPECT_TRUE(o->record.is_object()) << "no JSON record";
      if (!o->record.is_object()) continue;
      if (c.code != 0) {
        EXPECT_EQ(c.err, o->err);
        EXPECT_EQ(json(c.code), o->record["error"]["exit_code"]) << o->record["error"];
        continue;
      }
      if (o->code != 0) continue;  // a failed run has no tags or findings to compare
      EXPECT_TRUE(contains(o->err, c.err)) << o->err;
      if (!c.absent.empty()) {
        EXPECT_FALSE(contains(o->err, c.absent)) << o->err;
      }
      EXPECT_TRUE(contains(o->err, "\n" + std::to_string(c.frames) + " frames read\n")) << o->err;
      EXPECT_EQ(c.tags, o->record["tags"]);
      EXPECT_EQ(c.junk_after_id3v2, placed(o->record["findings"]["junk_before_first_frame"]));
      EXPECT_EQ(c.junk_after_frames, placed(o->record["findings"]["junk_after_last_frame"]));
    }
    EXPECT_EQ(named.err, piped.err);
    EXPECT_EQ(named.record, piped.record);
  }
}

const std::string audio = mp3_builder{}.frames(byte2(9), 40).str();  // 40 frames of 417 bytes

TEST(tags_as_players_read, a_file_that_ends_inside_a_header_is_a_data_error) {
  expect_each_case({
      {"ID3 alone", "ID3", 65, no_next_frame},
      {"an ID3v2 header cut in its size bytes", std::string("ID3\x03\x00\x00\x00\x00", 8), 65, no_next_frame},
      {"the ten header bytes and nothing after", mp3_builder{}.id3v2(0).str(), 65, no_next_frame},
      {"a tag, then a first frame header cut", mp3_builder{}.id3v2(20).raw("\xFF\xFB\x90").str(), 65, no_next_frame},
      {"a first frame header cut", "\xFF\xFB\x90", 65, no_mpeg_audio},
  });
}

TEST(tags_as_players_read, a_tag_that_claims_more_than_the_file_holds_ends_at_the_first_frame) {
  // The frames are searched for from the end of the tag's header: those
  // after the tag's real body are found, and that body is no junk.
  const std::string frames = mp3_builder{}.frames(byte2(9), 60).str();
  const std::string body = tag_body(1000);
  const std::size_t after_header = body.size() + frames.size();
  const std::string claims = "The ID3v2 tag claims ";
  const auto note = [&](std::uint64_t claimed) {
    return claims + std::to_string(claimed) + " bytes, but the file ends " + std::to_string(after_header) +
           " bytes after its header\n";
  };
  expect_each_case({
      // Less than a pipe's read-ahead, then more than its whole buffer.
      {"a claim of 40000 bytes", id3v2_header(40000) + body + frames, 0, note(40000), "Junk after the ID3v2 tag",
       tags({{"id3v2", id3v2_place(0, "2.4.0", 40010)}}), 60},
      {"a claim of 5 MB", id3v2_header(5000000) + body + frames, 0, note(5000000), "Junk after the ID3v2 tag",
       tags({{"id3v2", id3v2_place(0, "2.4.0", 5000010)}}), 60},
      // The same with an ID3v1 tag at the end.
      {"a claim of 5 MB and an ID3v1 tag", id3v2_header(5000000) + body + frames + id3v1_tag(), 0,
       claims + "5000000 bytes, but the file ends " + std::to_string(after_header + 128) + " bytes after its header\n",
       "Junk after", tags({{"id3v2", id3v2_place(0, "2.4.0", 5000010)}, {"id3v1", place(10 + after_header, 128)}}),
       60},
      // A claim the file holds is taken as it stands: the tag ends there.
      {"a claim the file holds", id3v2_header(1015) + body + frames, 0, "", claims,
       tags({{"id3v2", id3v2_place(0, "2.4.0", 1025)}}), 60},
  });
}

TEST(tags_as_players_read, a_tag_of_the_largest_size_is_searched_by_name_and_skipped_through_a_pipe) {
  // A size field of 7F 7F 7F 7F in an 81,670-byte file.
  const std::string body = tag_body(1405);
  std::string bytes = id3v2_header(268435455) + body + mp3_builder{}.frames(byte2(9), 192).str();
  bytes += std::string(81670 - bytes.size(), '\0');
  ASSERT_EQ(81670u, bytes.size());
  const temp_file file(bytes);

  const outcome named = by_name(file.path());
  EXPECT_EQ(0, named.code) << named.err;
  EXPECT_TRUE(starts_with(named.err, "The ID3v2 tag claims 268435455 bytes, but the file ends 81660 bytes after its "
                                     "header\n"))
      << named.err;
  EXPECT_TRUE(contains(named.err, "\n192 frames read\n")) << named.err;
  EXPECT_EQ(10 + static_cast<long long>(body.size()), named.record["first_frame"]["position"]);

  // A pipe holds 16 MiB of a tag at most: a longer one is skipped as
  // claimed, and the pipe ends inside it.
  const outcome piped = through_pipe(file.path());
  EXPECT_EQ(65, piped.code);
  EXPECT_EQ("The ID3v2 tag claims 268435455 bytes; a pipe's tag of more than 16 MiB is skipped as claimed\n" +
                no_next_frame,
            piped.err);
}

TEST(tags_as_players_read, id3v2_tags_in_a_row_are_all_tags) {
  expect_each_case({
      {"two tags", mp3_builder{}.id3v2(200).id3v2(300, 3).raw(audio).str(), 0, "", "Junk after the ID3v2 tag",
       tags({{"id3v2", id3v2_place(0, "2.3.0", 210)},
             {"later_id3v2", json::array({id3v2_place(210, "2.3.0", 310)})}}),
       40},
      {"three tags, the second of ID3v2.4", mp3_builder{}.id3v2(100).id3v2(50, 4).id3v2(0).raw(audio).str(), 0, "",
       "Junk after the ID3v2 tag",
       tags({{"id3v2", id3v2_place(0, "2.3.0", 110)},
             {"later_id3v2", json::array({id3v2_place(110, "2.4.0", 60), id3v2_place(170, "2.3.0", 10)})}}),
       40},
      // Junk after the last tag is still junk.
      {"two tags, then junk", mp3_builder{}.id3v2(20).id3v2(20).zeros(7).raw(audio).str(), 0,
       "WARNING: Junk after the ID3v2 tag: 7 bytes", "",
       tags({{"id3v2", id3v2_place(0, "2.3.0", 30)}, {"later_id3v2", json::array({id3v2_place(30, "2.3.0", 30)})}}),
       40,
       {{"after_id3v2", true}, {"position", 60}, {"bytes", 7}}},
      // "ID3" and bytes that no header has (a version of 0xFF) are junk.
      {"ID3 that begins no header",
       mp3_builder{}.id3v2(20).raw(std::string("ID3\xFF\0\0\0\0\0\0", 10)).raw(audio).str(), 0,
       "WARNING: Junk after the ID3v2 tag: 10 bytes", "", tags({{"id3v2", id3v2_place(0, "2.3.0", 30)}}), 40,
       {{"after_id3v2", true}, {"position", 30}, {"bytes", 10}}},
      // A second tag that claims more than the file holds: the search
      // begins after its header.
      {"a second tag that claims too much", mp3_builder{}.id3v2(20).raw(id3v2_header(90000)).raw(audio).str(), 0,
       "The ID3v2 tag claims 90000 bytes, but the file ends 16680 bytes after its header\n", "Junk after",
       tags({{"id3v2", id3v2_place(0, "2.3.0", 30)},
             {"later_id3v2", json::array({id3v2_place(30, "2.4.0", 90010)})}}),
       40},
  });
}

TEST(tags_as_players_read, a_thousand_tags_in_a_row_are_skipped_and_the_first_hundred_listed) {
  mp3_builder bytes;
  for (int i = 0; i < 1000; ++i) bytes.id3v2(0);
  const temp_file file(bytes.raw(audio).str());
  for (const outcome& o : {by_name(file.path()), through_pipe(file.path())}) {
    EXPECT_EQ(0, o.code) << o.err;
    EXPECT_FALSE(contains(o.err, "Junk after the ID3v2 tag")) << o.err;
    const json& later = o.record["tags"]["later_id3v2"];
    ASSERT_EQ(100u, later.size());
    EXPECT_EQ(id3v2_place(1000, "2.3.0", 10), later.back());
    EXPECT_EQ(10000, o.record["first_frame"]["position"]);
  }
}

TEST(tags_as_players_read, tags_after_the_audio_are_found_in_any_order) {
  const std::uint64_t end = audio.size();  // where the audio ends and the first tag begins
  expect_each_case({
      {"APEv2 after ID3v1", audio + id3v1_tag() + ape_tag(), 0, "", "Junk after",
       tags({{"id3v1", place(end, 128)}, {"apev2", place(end + 128, 82)}}), 40},
      {"Lyrics3v2 after ID3v1", audio + id3v1_tag() + lyrics3_tag(), 0, "", "Junk after",
       tags({{"id3v1", place(end, 128)}, {"lyrics3", place(end + 128, 36)}}), 40},
      {"APEv2, ID3v1, Lyrics3v2", audio + ape_tag() + id3v1_tag() + lyrics3_tag(), 0, "", "Junk after",
       tags({{"apev2", place(end, 82)}, {"id3v1", place(end + 82, 128)}, {"lyrics3", place(end + 210, 36)}}), 40},
      {"ID3v1, Lyrics3v2, APEv2", audio + id3v1_tag() + lyrics3_tag() + ape_tag(), 0, "", "Junk after",
       tags({{"id3v1", place(end, 128)}, {"lyrics3", place(end + 128, 36)}, {"apev2", place(end + 164, 82)}}), 40},
      // Junk before the tags is still junk after the last frame.
      {"junk, then ID3v1 and APEv2", audio + std::string(77, 'j') + id3v1_tag() + ape_tag(), 0,
       "WARNING: Junk after the last frame: 77 bytes (from byte #16680)\n", "",
       tags({{"id3v1", place(end + 77, 128)}, {"apev2", place(end + 205, 82)}}), 40,
       nullptr, {{"position", end}, {"bytes", 77}}},
  });
}

TEST(tags_as_players_read, the_last_bytes_before_an_id3v1_tag_read_alike_through_a_pipe) {
  // Three bytes of a frame header and the tag's "T" would make a frame: the
  // audio ends at the tag, so they are junk.
  const std::string small = mp3_builder{}.frames(byte2(9), 3).str();
  const std::string larger = mp3_builder{}.frames(byte2(9), 1000).str();
  const std::string header_start = "\xFF\xFB\x90";
  expect_each_case({
      {"3 frames, 3 bytes of a header, ID3v1", small + header_start + id3v1_tag(), 0,
       "WARNING: Junk after the last frame: 3 bytes (from byte #1251)\n", "cut short",
       tags({{"id3v1", place(1254, 128)}}), 3, nullptr, {{"position", 1251}, {"bytes", 3}}},
      {"1000 frames, 3 bytes of a header, ID3v1", larger + header_start + id3v1_tag(), 0,
       "WARNING: Junk after the last frame: 3 bytes (from byte #417000)\n", "cut short",
       tags({{"id3v1", place(417003, 128)}}), 1000, nullptr, {{"position", 417000}, {"bytes", 3}}},
      // A whole header before the tag is a frame, cut short by it.
      {"3 frames, a header, APEv2", small + header_start + "\x40" + ape_tag(), 0,
       "WARNING: The last frame (at byte #1251) is cut short by 413 bytes\n", "Junk after",
       tags({{"apev2", place(1255, 82)}}), 4},
  });
}

}  // namespace
}  // namespace ratescope::test
