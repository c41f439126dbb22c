// What a scan reports as damage, through the built binary: each kind of
// damage alone, with its warning after the closing lines and its JSON key,
// and healthy files with none.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;

TEST(findings, each_kind_of_damage_gets_its_warning_and_key) {
  // A header of the bad bitrate index where a frame should begin.
  const std::string bad_header("\xFF\xFB\xF0\x44", 4);
  const struct {
    const char* what;
    std::string bytes;
    long long frames_read;
    std::string warnings;  // after the closing lines
    const char* key;       // of findings, non-null; nullptr for none
  } cases[] = {
      {"a clean file", mp3_builder{}.frames(byte2(9), 20).str(), 20, "", nullptr},
      {"an ID3v2.4 tag with its footer", mp3_builder{}.id3v2(50, 4, 0x10).zeros(10).frames(byte2(9), 20).str(), 20, "",
       nullptr},
      {"junk after the ID3v2 tag", mp3_builder{}.id3v2(100).zeros(33).frames(byte2(9), 20).str(), 20,
       "WARNING: Junk after the ID3v2 tag: 33 bytes before the first frame (at byte #143)\n",
       "junk_before_first_frame"},
      {"a bad header among the frames", mp3_builder{}.frames(byte2(9), 10).raw(bad_header).frames(byte2(9), 10).str(), 21,
       "WARNING: Headers with a bad bitrate or sampling rate: 1 (the first at byte #4170)\n", "bad_headers"},
      {"junk after the last frame", mp3_builder{}.frames(byte2(9), 20).raw(std::string(50, 'x')).str(), 20,
       "WARNING: Junk after the last frame: 50 bytes (from byte #8340)\n", "junk_after_last_frame"},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.write("in.mp3", c.bytes);
    const run_result r = run_binary({file});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_TRUE(ends_with(r.err, "\n" + std::to_string(c.frames_read) + " frames read\n" + c.warnings)) << r.err;
    const nlohmann::json findings = nlohmann::json::parse(run_binary({"--format", "json", file}).out)["findings"];
    EXPECT_EQ(c.key == nullptr ? 0 : 1, findings["count"]) << findings;
    for (const char* key : {"junk_before_first_frame", "bad_headers", "junk_after_last_frame"})
      EXPECT_EQ(c.key != nullptr && std::string(key) == c.key, !findings[key].is_null()) << key;
  }
}

TEST(findings, junk_before_the_first_frame_is_told_apart_in_json) {
  const scratch_folder s;
  const std::string untagged = s.write("a.mp3", mp3_builder{}.zeros(7).frames(byte2(9), 5).str());
  const std::string tagged = s.write("b.mp3", mp3_builder{}.id3v2(20).zeros(7).frames(byte2(9), 5).str());
  const run_result r = run_binary({"--format", "json", untagged, tagged});
  const std::string::size_type line_end = r.out.find('\n');
  EXPECT_EQ((nlohmann::json{{"after_id3v2", false}, {"position", 0}, {"bytes", 7}}),
            nlohmann::json::parse(r.out.substr(0, line_end))["findings"]["junk_before_first_frame"]);
  EXPECT_EQ((nlohmann::json{{"after_id3v2", true}, {"position", 30}, {"bytes", 7}}),
            nlohmann::json::parse(r.out.substr(line_end + 1))["findings"]["junk_before_first_frame"]);
}

}  // namespace
}  // namespace ratescope::test
