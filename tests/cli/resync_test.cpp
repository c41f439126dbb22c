// Finding the frames again after bytes that are not where a frame should
// be: junk after every frame, stray bytes that read as a free-format header,
// an APE footer that claims frames for a tag. Through the built binary, by
// name and through a pipe, read back from its JSON.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"
#include "support/untimed.h"

namespace ratescope::test {
namespace {

using nlohmann::json;

constexpr std::streamoff frame_bytes = 417;  // 128 kbit/s at 44.1 kHz, unpadded

// The JSON summary of a run by name; the run through a pipe must give the
// same one but for the file's name.
json summary_of(const std::string& file) {
  const run_result named = run_binary({"--format", "json", file});
  EXPECT_EQ(0, named.exit_code) << named.err;
  json by_name = json::parse(named.out);
  const run_result piped = run_binary_on_pipe(file, {"--format", "json"});
  EXPECT_EQ(0, piped.exit_code) << piped.err;
  json through_pipe = json::parse(piped.out);
  by_name.erase("file");
  through_pipe.erase("file");
  EXPECT_EQ(by_name, through_pipe) << "a pipe reads the file otherwise";
  return by_name;
}

// The frames the chart holds at a bitrate.
std::uint64_t charted(const json& summary, int kbps) {
  for (const json& row : summary["chart"])
    if (row["kbps"] == kbps) return row["frames"].get<std::uint64_t>();
  ADD_FAILURE() << "no chart row of " << kbps << " kbps";
  return 0;
}

std::string le32(std::uint32_t v) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(v >> shift & 0xFF);
  return out;
}

TEST(resync, junk_after_every_frame_is_passed_and_noted_as_gaps) {
  // What a wrong padding bit leaves: each frame a few bytes longer than its
  // header says. At the start of the file too, after junk there.
  const struct {
    std::size_t junk;   // bytes after every frame
    std::size_t start;  // bytes of junk before the first frame
  } cases[] = {{1, 0}, {2, 0}, {4, 0}, {1, 10}, {4, 10}};
  constexpr std::size_t frames = 60;
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.junk) + " bytes after every frame, " + std::to_string(c.start) + " before the first");
    mp3_builder bytes;
    bytes.raw(std::string(c.start, 'j'));
    for (std::size_t i = 0; i < frames; ++i) bytes.frame(byte2(9)).raw(std::string(c.junk, '\x55'));
    const json summary = summary_of(s.write("padded.mp3", bytes.str()));

    EXPECT_EQ(frames, summary["frames"]);
    EXPECT_EQ(frames, charted(summary, 128));
    const json& findings = summary["findings"];
    const auto junk = static_cast<std::streamoff>(c.junk);
    const auto start = static_cast<std::streamoff>(c.start);
    EXPECT_EQ(frames - 1, findings["gaps"]["count"]);
    EXPECT_EQ((frames - 1) * c.junk, findings["gaps"]["bytes"]);
    EXPECT_EQ((json{{"position", start + frame_bytes}, {"bytes", junk}}), untimed(findings["gaps"]["places"].at(0)));
    EXPECT_EQ((json{{"position", start + static_cast<std::streamoff>(frames) * (frame_bytes + junk) - junk},
                    {"bytes", junk},
                    {"severity", "note"}}),
              untimed(findings["junk_after_last_frame"]));
    EXPECT_EQ(c.start == 0, findings["junk_before_first_frame"].is_null());
    EXPECT_EQ(0, findings["last_frame_missing_bytes"]);
  }
}

TEST(resync, a_free_format_header_is_a_frame_only_where_a_second_one_follows) {
  // FF FB 00 reads as a free-format header, with the first byte of the next
  // frame as its fourth.
  const std::string stray("\xFF\xFB\x00", 3);
  // A free-format frame of 300 bytes: its header and silence.
  const std::string free_frame = std::string("\xFF\xFB\x00\x40", 4) + std::string(296, '\0');
  const struct {
    const char* what;
    std::string bytes;
    std::uint64_t frames;
    std::uint64_t free_frames;
    std::uint64_t gap_bytes;  // in one place at gap_position when not 0
    std::streamoff gap_position;
  } cases[] = {
      {"three stray bytes between frames", mp3_builder{}.frames(byte2(9), 20).raw(stray).frames(byte2(9), 20).str(), 40,
       0, 3, 20 * frame_bytes},
      {"three stray bytes after the first frame",
       mp3_builder{}.frames(byte2(9), 1).raw(stray).frames(byte2(9), 39).str(), 40, 0, 3, frame_bytes},
      {"the same bytes twice", mp3_builder{}.frames(byte2(9), 20).raw(stray + stray).frames(byte2(9), 20).str(), 40, 0,
       6, 20 * frame_bytes},
      {"two free-format frames among frames of bitrates",
       mp3_builder{}.frames(byte2(9), 20).raw(free_frame + free_frame).frames(byte2(9), 20).str(), 42, 2, 0, 0},
      {"a free-format stream", mp3_builder{}.raw(free_frame + free_frame + free_frame + free_frame).str(), 4, 4, 0, 0},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json summary = summary_of(s.write("stray.mp3", c.bytes));
    EXPECT_EQ(c.frames, summary["frames"]);
    EXPECT_EQ(c.free_frames, charted(summary, 0));
    EXPECT_EQ(c.frames - c.free_frames, charted(summary, 128));
    const json& gaps = summary["findings"]["gaps"];
    EXPECT_EQ(c.gap_bytes == 0 ? 0 : 1, gaps["count"]);
    EXPECT_EQ(c.gap_bytes, gaps["bytes"]);
    if (c.gap_bytes != 0) {
      EXPECT_EQ(c.gap_position, gaps["places"].at(0).at("position"));
    }
  }
}

TEST(resync, an_ape_footer_whose_items_are_not_there_leaves_the_frames_to_the_audio) {
  // A footer with no header whose size takes in frames, and the items it
  // counts not among them: 29 frames and more than a pipe's read-ahead of
  // 300, which a pipe has passed when its end shows the footer.
  const struct {
    const char* what;
    std::size_t frames;
    std::uint32_t claimed;  // bytes before the footer that it claims
  } cases[] = {
      {"29 frames and part of one", 59, 29 * 417 + 100},
      {"300 frames", 400, 300 * 417},
      {"300 frames and part of one", 400, 300 * 417 + 100},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string footer =
        "APETAGEX" + le32(2000) + le32(c.claimed + 32) + le32(3) + le32(0) + std::string(8, '\0');
    const json summary = summary_of(s.write("footer.mp3", mp3_builder{}.frames(byte2(9), c.frames).str() + footer));
    EXPECT_EQ(c.frames, summary["frames"]);
    EXPECT_TRUE(summary["tags"]["apev2"].is_null()) << summary["tags"];
    const json& findings = summary["findings"];
    EXPECT_EQ(1, findings["count"]) << findings;
    EXPECT_EQ((json{{"position", static_cast<std::streamoff>(c.frames) * frame_bytes}, {"bytes", 32}, {"severity", "note"}}),
              untimed(findings["junk_after_last_frame"]));
    EXPECT_EQ(0, findings["last_frame_missing_bytes"]);
  }
}

}  // namespace
}  // namespace ratescope::test
