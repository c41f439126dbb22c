// What the checks of the audio found, in the records the built binary
// writes: the JSON keys of the encoder's checksum, the frames' CRCs and the
// side information, the findings they make, and the CSV columns, read back
// with nlohmann::json and Python's csv module.
#include <cstddef>
#include <cstdint>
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

const std::string data_dir = RATESCOPE_TEST_DATA;
const std::string damaged_dir = data_dir + "/damaged";

json json_record(const std::vector<std::string>& args) {
  std::vector<std::string> all{"--format", "json"};
  all.insert(all.end(), args.begin(), args.end());
  const run_result r = run_binary(all);
  const json record = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(record.is_discarded()) << "no JSON record:\n" << r.out << r.err;
  return record;
}

// The two streams of two files joined, each with an encoder's tag whose
// checksum covers its own audio: the first's holds, the second's CRC is
// wrong on purpose.
std::string joined_streams() {
  mp3_builder b;
  b.xing_frame(byte2(9), 10, 11 * 417).encoder_tag("LAME3.100", 4, 576, 1000).frames(byte2(9), 10).music_checksum();
  b.xing_frame(byte2(9), 10, 11 * 417, 15, false, "Info").encoder_tag("LAME3.100", 4, 576, 1000);
  b.frames(byte2(9), 10).music_checksum(0, 0, 0x00FF);
  return b.str();
}

// The checksum object of a stream as the records write it.
json checksum(std::int64_t position, std::uint64_t expected_length, std::uint64_t found_length, int expected_crc,
              json found_crc, json holds) {
  return {{"position", position},         {"checked", true},         {"expected_length", expected_length},
          {"found_length", found_length}, {"expected_crc", expected_crc}, {"found_crc", found_crc},
          {"holds", holds}};
}

json tally(std::uint64_t checked, std::uint64_t failed, json first_position) {
  return {{"checked", checked}, {"failed", failed}, {"first_position", first_position}};
}

TEST(audio_check_records, json_gives_each_files_checksum_frame_crcs_and_side_information) {
  const scratch_folder folder;
  const std::string joined = folder.write("joined.mp3", joined_streams());
  const struct {
    const char* file;
    json audio_checksum;  // later_streams apart
    json later_streams;
    json frame_crc;
    json side_information;
    json findings;  // the new kinds' keys of the findings object, and the count
  } cases[] = {
      // Three frames (6, 19 and 30) with bits flipped in their side
      // information, each frame carrying a CRC.
      {"side_flipped_crc.mp3", checksum(0, 14993, 14993, 0x4111, 0x01C3, false), json::array(), tally(41, 3, 2193),
       tally(41, 3, 6948),
       {{"count", 7},
        {"audio_length", nullptr},
        {"audio_checksum", {{"position", 0}, {"header", 0x4111}, {"found", 0x01C3}}},
        {"frame_crc", {{"count", 3}, {"first_position", 2193}}},
        {"side_information", {{"count", 3}, {"first_position", 6948}}}}},
      // Bits flipped in the main data: only the encoder's checksum sees it;
      // the frames carry no CRC.
      {"main_data_flipped.mp3", checksum(0, 17135, 17135, 0x3FC8, 0x386C, false), json::array(), nullptr,
       tally(41, 0, nullptr),
       {{"count", 1},
        {"audio_length", nullptr},
        {"audio_checksum", {{"position", 0}, {"header", 0x3FC8}, {"found", 0x386C}}},
        {"frame_crc", nullptr},
        {"side_information", nullptr}}},
      // Cut before frame 30: the lengths differ and no CRC is computed.
      {"cut_at_frame.mp3", checksum(0, 17135, 12537, 0x3FC8, nullptr, false), json::array(), nullptr,
       tally(30, 0, nullptr),
       {{"count", 3},
        {"audio_length", {{"position", 0}, {"header", 17135}, {"found", 12537}}},
        {"audio_checksum", nullptr},
        {"frame_crc", nullptr},
        {"side_information", nullptr}}},
      {"clean_cbr128.mp3", checksum(0, 17135, 17135, 0x3FC8, 0x3FC8, true), json::array(), nullptr,
       tally(41, 0, nullptr),
       {{"count", 0},
        {"audio_length", nullptr},
        {"audio_checksum", nullptr},
        {"frame_crc", nullptr},
        {"side_information", nullptr}}},
      // Layer II frames with CRCs, three with their bit allocation flipped;
      // no encoder's tag and no side information to check.
      {"side_flipped_crc_layer2.mp2", nullptr, nullptr, tally(39, 3, 1251), tally(0, 0, nullptr),
       {{"count", 3},
        {"audio_length", nullptr},
        {"audio_checksum", nullptr},
        {"frame_crc", {{"count", 3}, {"first_position", 1251}}},
        {"side_information", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const json record = json_record({damaged_dir + "/" + c.file});
    json sum = c.audio_checksum;
    if (sum.is_object()) sum["later_streams"] = c.later_streams;
    EXPECT_EQ(sum, record["audio_checksum"]);
    EXPECT_EQ(c.frame_crc, record["frame_crc"]);
    EXPECT_EQ(c.side_information, record["side_information"]);
    for (const auto& [key, value] : c.findings.items()) {
      // Each of these is damage.
      json weighed = value;
      if (weighed.is_object()) weighed["severity"] = "damage";
      EXPECT_EQ(weighed, untimed(record["findings"][key])) << key;
    }
  }

  // Two streams joined: the first's checksum with the second's after it,
  // which counts from its own header frame.
  const json record = json_record({joined});
  ASSERT_TRUE(record["audio_checksum"].is_object()) << record;
  const json later = record["audio_checksum"]["later_streams"];
  ASSERT_EQ(1u, later.size()) << record["audio_checksum"];
  EXPECT_EQ(0, record["audio_checksum"]["position"]);
  EXPECT_EQ(true, record["audio_checksum"]["holds"]);
  EXPECT_EQ(11 * 417, later[0]["position"]);
  EXPECT_EQ(later[0]["expected_length"], later[0]["found_length"]);
  EXPECT_EQ(later[0]["expected_crc"].get<int>() ^ 0x00FF, later[0]["found_crc"].get<int>()) << later[0];
  EXPECT_EQ(false, later[0]["holds"]);
  EXPECT_FALSE(later[0].contains("later_streams"));
  EXPECT_EQ(later[0]["position"], record["findings"]["audio_checksum"]["position"]) << record["findings"];
}

TEST(audio_check_records, json_tells_a_tag_that_checks_nothing_and_a_failed_file_has_none) {
  // An encoder's tag whose music length and CRC are both zero.
  const scratch_folder folder;
  const std::string unchecked = folder.write(
      "unchecked.mp3",
      mp3_builder{}.xing_frame(byte2(9), 30, 31 * 417).encoder_tag("LAME3.100", 4, 576, 1000).frames(byte2(9), 30).str());
  const json record = json_record({unchecked});
  const json sum = record["audio_checksum"];
  ASSERT_TRUE(sum.is_object()) << record;
  EXPECT_EQ(false, sum["checked"]);
  EXPECT_TRUE(sum["holds"].is_null()) << sum;
  EXPECT_EQ(0, sum["expected_length"]);
  EXPECT_EQ(0, sum["expected_crc"]);
  EXPECT_EQ(0, record["findings"]["count"]) << "an unchecked tag is no finding";
  EXPECT_EQ(tally(31, 0, nullptr), record["side_information"]);

  // A file that fails has no figures: every key of the checks is null.
  const json failed = json_record({data_dir + "/noise.wav"});
  for (const char* key : {"audio_checksum", "frame_crc", "side_information"})
    EXPECT_TRUE(failed[key].is_null()) << key << ": " << failed[key];

  // One that fails after its scan (--strict) keeps them.
  const json strict = json_record({"--strict", damaged_dir + "/side_flipped_crc.mp3"});
  EXPECT_EQ(65, strict["error"]["exit_code"]);
  EXPECT_EQ(tally(41, 3, 2193), strict["frame_crc"]);
}

TEST(audio_check_records, csv_adds_the_checks_columns_after_the_others) {
  if (!on_path("python3")) GTEST_SKIP() << "python3, whose csv module reads the output, is not installed";
  const std::vector<std::string> files{damaged_dir + "/side_flipped_crc.mp3",        damaged_dir + "/main_data_flipped.mp3",
                                       damaged_dir + "/cut_at_frame.mp3",            damaged_dir + "/clean_cbr128.mp3",
                                       damaged_dir + "/side_flipped_crc_layer2.mp2", data_dir + "/noise.wav"};
  std::string command = sh_quote(RATESCOPE_BINARY) + " --format csv";
  for (const std::string& file : files) command += " " + sh_quote(file);
  // Python's csv module reads the rows back, as JSON: a list of lists.
  const std::string reader = "import csv, json, sys\nprint(json.dumps(list(csv.reader(sys.stdin, strict=True))))\n";
  const run_result r = run_command({"sh", "-c", command + " | python3 -c " + sh_quote(reader)});
  ASSERT_EQ(0, r.exit_code) << r.err;
  const json rows = json::parse(r.out);
  ASSERT_EQ(files.size() + 1, rows.size()) << r.out;

  // The columns of before keep their places; the new ones follow them.
  const std::vector<std::string> header = rows[0].get<std::vector<std::string>>();
  const std::vector<std::string> expected_header{
      "file",          "version",         "layer",          "sampling_rate_hz",   "frames",
      "average_kbps",  "lowest_kbps",     "highest_kbps",   "vbr_header",         "duration_seconds",
      "findings",      "error",           "channel_mode",   "vbr_header_kind",    "encoder",
      "audio_checksum", "audio_expected_crc", "audio_found_crc", "frame_crc_checked", "frame_crc_failed",
      "side_info_checked", "side_info_failed", "verdict", "damage", "notes", "encoder_settings",
      "loudness_lufs", "loudness_range_lu", "true_peak_dbtp", "content", "cutoff_hz", "encoding_keeps_hz",
      "typical_source_kbps"};
  ASSERT_EQ(expected_header, header);

  const std::vector<std::vector<std::string>> expected{
      {"differs", "0x4111", "0x01C3", "41", "3", "41", "3"},
      {"differs", "0x3FC8", "0x386C", "0", "0", "41", "0"},
      {"length differs", "0x3FC8", "", "0", "0", "30", "0"},
      {"holds", "0x3FC8", "0x3FC8", "0", "0", "41", "0"},
      {"", "", "", "39", "3", "0", "0"},
      {"", "", "", "", "", "", ""},
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const std::vector<std::string> row = rows[i + 1].get<std::vector<std::string>>();
    ASSERT_EQ(header.size(), row.size());
    EXPECT_EQ(files[i], row[0]);
    EXPECT_EQ(expected[i], std::vector<std::string>(row.begin() + 15, row.begin() + 22));
  }
}

}  // namespace
}  // namespace ratescope::test
