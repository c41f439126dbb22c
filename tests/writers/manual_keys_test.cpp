// The manual against the records the built binary writes: every key of
// every JSON object, nested ones too, and every CSV column is named in the
// manual's section on JSON and CSV.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

using nlohmann::json;

const std::string data_dir = RATESCOPE_TEST_DATA;

// A file with a finding of each structural kind: junk after an ID3v2 tag,
// a Xing header counting frames it lacks, junk between frames, a header of
// the bad bitrate index, a change to Layer II, a joined file with its own
// Info header and encoder's tag, the last frame cut short before an ID3v1
// tag.
std::string every_kind_of_finding() {
  const std::string bad_header("\xFF\xFB\xF0\x44", 4);
  mp3_builder b;
  b.id3v2(64).zeros(7).xing_frame(byte2(9), 40, 30000).encoder_tag("LAME3.100", 4, 576, 1000);
  b.frames(byte2(9), 12).raw(std::string(23, '\x55')).frames(byte2(11), 6).raw(bad_header).frames(byte2(9), 5);
  b.frames(byte2(9), 8, 0x40, 0xFD);
  b.xing_frame(byte2(9), 8, 3344, 15, false, "Info").encoder_tag("LAME3.100", 4, 576, 1000).frames(byte2(9), 8);
  b.music_checksum();
  const std::string whole = b.str();
  return whole.substr(0, whole.size() - 200) + "TAG" + std::string(125, '\0');
}

// Every key of value and of the objects within it, however deep.
void collect_keys(const json& value, std::set<std::string>& keys) {
  if (value.is_object())
    for (const auto& [key, inner] : value.items()) {
      keys.insert(key);
      collect_keys(inner, keys);
    }
  else if (value.is_array())
    for (const json& inner : value) collect_keys(inner, keys);
}

// The manual's text from the heading "JSON and CSV" to the next one, as
// groff renders it without bold or underlining, its lines so long that no
// word is broken.
std::string json_and_csv_section() {
  const run_result page = run_command({"groff", "-man", "-Tutf8", "-rLL=5000n", "-P-cbou", RATESCOPE_MAN_PAGE});
  EXPECT_EQ(0, page.exit_code) << page.err;
  const std::string::size_type from = page.out.find("\n   JSON and CSV\n");
  const std::string::size_type to = page.out.find("\n   HTML\n");
  EXPECT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << "no section on JSON and CSV";
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  return page.out.substr(from, to - from);
}

bool names(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + word + "($|[^A-Za-z0-9_])"));
}

TEST(manual, names_every_json_key_and_csv_column) {
  if (!on_path("groff")) GTEST_SKIP() << "groff, which renders the manual, is not installed";
  const scratch_folder folder;
  const std::string damaged = data_dir + "/damaged";
  const std::vector<std::string> files{
      RATESCOPE_SAMPLE,
      data_dir + "/id3v2_tagged.mp3",
      data_dir + "/mpeg2_vbr_mono_tagged.mp3",
      damaged + "/side_flipped_crc.mp3",
      damaged + "/cut_at_frame.mp3",
      damaged + "/side_flipped_crc_layer2.mp2",
      folder.write("every_kind.mp3", every_kind_of_finding()),
      folder.write("two_id3v2_tags.mp3", mp3_builder{}.id3v2(20).id3v2(20).frames(byte2(9), 3).str()),
      data_dir + "/noise.wav",
  };
  // With the loudness, so that the decoding pass's objects are there too.
  std::vector<std::string> args{"--format", "json", "--loudness"};
  args.insert(args.end(), files.begin(), files.end());
  const run_result records = run_binary(args);
  std::set<std::string> keys;
  for (const std::string& line : lines_of(records.out)) collect_keys(json::parse(line), keys);
  // The files show every kind of object the records hold.
  for (const char* key : {"later_streams", "stream_changes", "places", "from", "junk_after_last_frame", "detail",
                          "first_position", "holds", "later_id3v2", "decode_errors", "integrated_lufs"})
    EXPECT_EQ(1u, keys.count(key)) << "the files show no " << key;

  std::vector<std::string> csv_args{"--format", "csv", RATESCOPE_SAMPLE};
  const run_result csv = run_binary(csv_args);
  ASSERT_EQ(0, csv.exit_code) << csv.err;
  // The header row's names hold no comma or quote.
  std::string header = lines_of(csv.out).at(0);
  if (!header.empty() && header.back() == '\r') header.pop_back();
  std::vector<std::string> columns;
  for (std::string::size_type from = 0, comma = 0; comma != std::string::npos; from = comma + 1) {
    comma = header.find(',', from);
    columns.push_back(header.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
  }
  EXPECT_EQ(33u, columns.size()) << header;

  const std::string section = json_and_csv_section();
  ASSERT_FALSE(section.empty());
  std::vector<std::string> missing;
  for (const std::string& key : keys)
    if (!names(section, key)) missing.push_back("JSON key " + key);
  for (const std::string& column : columns)
    if (!names(section, column)) missing.push_back("CSV column " + column);
  EXPECT_TRUE(missing.empty()) << "the manual does not name: " << ::testing::PrintToString(missing);
}

}  // namespace
}  // namespace ratescope::test
