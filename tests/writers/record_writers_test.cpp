// Each writer from a record alone, without a scan or the binary: a table of
// record literals and the fragments each format makes of them.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mp3/findings.h"
#include "record/file_summary.h"
#include "writers/csv_writer.h"
#include "writers/html_writer.h"
#include "writers/json_writer.h"
#include "writers/run_totals.h"
#include "writers/text_writer.h"

namespace ratescope {
namespace {

using mp3::finding_kind;

// A scanned MPEG-1 Layer III file, VBR by its encoder's word, with two gaps
// and a cut last frame; its name holds a comma and markup.
file_summary damaged_vbr_file() {
  file_summary s;
  s.file = "a,<b>.mp3";
  s.scanned = true;
  // These are header codes, not the numbers they stand for: version 3 is written as MPEG-1 and
  // layer 1 as Layer III, hence the 1,3 after the name in the CSV row.
  s.first_frame.version = 3;
  s.first_frame.layer = 1;
  s.first_frame.protection = 1;
  s.first_frame.bitrate = 128;
  s.first_frame.sampling_rate = 44100;
  s.first_frame.channel_mode = 1;
  s.vbr_header = vbr_facts{mp3::vbr_kind::xing, true, 15u, std::nullopt, true, false};
  mp3::encoder_tag lame;
  lame.name = "LAME3.100";
  lame.detailed = true;
  lame.vbr_method = "VBR";
  s.encoder = lame;
  s.frames = 16;
  // The counts add up to chart_frames, 10 + 5 = 15, and the average follows from them: (10 * 128 +
  // 5 * 192) / 15 = 149.33. Nothing here is computed, so changing one figure means changing the
  // others by hand.
  s.chart = {{0, 0}, {128, 10}, {192, 5}, {invalid_kbps, 0}};
  s.chart_frames = 15;
  s.most_frames = 10;
  s.average_kbps = 149.33;
  s.duration_seconds = 0.5;
  // An entry holds a kind, a byte position, a count and a number of bytes. The gaps' 2 and 14 sum
  // up the two places of 7 bytes below; the counts, 2 + 1, give the 3 findings the writers report.
  s.findings.list = {{finding_kind::gaps, 2088, 2, 14}, {finding_kind::last_frame_cut, 4000, 1, 10}};
  s.findings.gap_places = {{2088, 7}, {3000, 7}};
  return s;
}

file_summary missing_file() { return failed_summary("gone.mp3", {"No such file or directory", 66, ""}); }

// Rows are compared whole, so a column added or moved changes both. Each has 33 fields: the failed
// file leaves unknown ones empty, which keeps its message and verdict in their own columns. The
// name is quoted for its comma, while its markup stays as it is.
TEST(record_writers, csv_rows_hold_the_figures_and_quote_what_needs_it) {
  const struct {
    const char* what;
    file_summary record;
    std::string row;
  } cases[] = {
      {"a damaged VBR file", damaged_vbr_file(),
       "\"a,<b>.mp3\",1,3,44100,16,149.33,128,192,yes,0.5,3,,Joint Stereo,Xing,LAME3.100,,,,0,0,0,0,damaged,3,0,,,,,,,,\r\n"},
      {"a file that could not be opened", missing_file(),
       "gone.mp3,,,,,,,,,,,No such file or directory,,,,,,,,,,,failed,,,,,,,,,,\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.row, csv_row(c.record)) << c.what;
}

TEST(record_writers, json_keeps_its_keys_and_nulls_what_a_failed_file_lacks) {
  const nlohmann::json damaged = nlohmann::json::parse(json_line(damaged_vbr_file()));
  EXPECT_EQ(3, damaged["findings"]["count"]);
  EXPECT_EQ(2, damaged["findings"]["gaps"]["count"]);
  EXPECT_EQ(14, damaged["findings"]["gaps"]["bytes"]);
  EXPECT_EQ(3000, damaged["findings"]["gaps"]["places"][1]["position"]);
  EXPECT_EQ(10, damaged["findings"]["last_frame_missing_bytes"]);
  // The list has no finding of this kind, yet the key must be present with null: a lookup in a
  // const json cannot insert it.
  EXPECT_TRUE(damaged["findings"]["junk_after_last_frame"].is_null());
  // The comparison is exact, so the writer has to print enough digits to parse back to the same
  // double.
  EXPECT_EQ(149.33, damaged["average_kbps"]);
  EXPECT_EQ("VBR", damaged["encoder"]["vbr_method"]);
  EXPECT_EQ(nullptr, damaged["vbr_header"]["bytes"]);
  EXPECT_EQ(-1, damaged["chart"].back()["kbps"]);

  const nlohmann::json missing = nlohmann::json::parse(json_line(missing_file()));
  // A new top-level key must be null for a failed file or join these three exceptions.
  for (const auto& [key, value] : missing.items()) {
    if (key != "file" && key != "error" && key != "verdict") {
      EXPECT_TRUE(value.is_null()) << key;
    }
  }
  EXPECT_EQ("failed", missing["verdict"]);
  EXPECT_EQ(66, missing["error"]["exit_code"]);
  EXPECT_TRUE(missing["error"]["detail"].is_null());
}

TEST(record_writers, html_rows_word_each_finding_and_escape_the_name) {
  const std::string damaged = html_writer().record(damaged_vbr_file());
  for (const char* fragment :
       {"<td>a,&lt;b&gt;.mp3<td data-value=\"2\">damaged<td>3<td><td><ul><li>",
        "</ul><td>MPEG-1 Layer III<td>44100 Hz<td>0:00.5<td>149.33<td>",
        "<td>VBR<td>",
        "<li>Junk between frames: 14 bytes skipped in 2 places, the first at 0:00.0 (byte #2088)</li>",
        "<li>The last frame, at 0:00.0 (byte #4000), is cut short by 10 bytes</li>"})
    EXPECT_NE(std::string::npos, damaged.find(fragment)) << fragment << "\n" << damaged;
  const std::string missing = html_writer().record(missing_file());
  EXPECT_NE(std::string::npos, missing.find("<tr class=\"failed\">")) << missing;
  EXPECT_NE(std::string::npos, missing.find("Failed (exit code 66): No such file or directory")) << missing;
}

TEST(record_writers, text_tells_each_finding_where_the_scan_noted_it) {
  const file_summary s = damaged_vbr_file();
  // The last number is an index into findings.list: 0 picks the gaps, 1 the cut frame. Log text
  // goes out as it stands, with its own newline; a finding gets its WARNING prefix and newline
  // from notes_text.
  const std::vector<mp3::scan_note> notes{{mp3::scan_note::kind::log, "10 frames read\n"},
                                          {mp3::scan_note::kind::finding, {}, 0},
                                          {mp3::scan_note::kind::finding, {}, 1}};
  EXPECT_EQ("10 frames read\n"
            "WARNING: Junk between frames: 14 bytes skipped in 2 places (the first at byte #2088)\n"
            "WARNING: The last frame (at byte #4000) is cut short by 10 bytes\n",
            notes_text(notes, s.findings));
  // The record formats show no notes; text shows no record.
  EXPECT_EQ("", json_writer().note(notes[1], s.findings));
  EXPECT_EQ("", text_writer().record(s));
}

TEST(record_writers, totals_count_a_record_by_its_mode_class_and_findings) {
  run_totals totals;
  totals.add(tally_of(damaged_vbr_file()));
  totals.add(tally_of(missing_file()));
  EXPECT_EQ(2u, totals.files());
  EXPECT_EQ(1u, totals.failed());
  // Files are counted here, not findings: the damaged one adds 1 despite its 3.
  EXPECT_EQ(1u, totals.with_findings());
  EXPECT_EQ(1u, totals.in_mode(rate_mode::vbr));
  EXPECT_EQ(1u, totals.by_average()[average_class_of(149.33)]);
  EXPECT_DOUBLE_EQ(0.5, totals.duration_seconds());
}

}  // namespace
}  // namespace ratescope
