// --format html end to end: the page the binary writes, read back by
// libxml2's HTML parser and by headless Chromium, for its rows, its
// escaping, its findings and errors, and the totals after the table.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xmlstring.h>
#include <libxml/xpath.h>
#include <nlohmann/json.hpp>

#include "plotters/pixels.h"
#include "support/html_page.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string data_dir = RATESCOPE_TEST_DATA;
const std::string chromium = "/usr/bin/chromium";

std::vector<std::string> html_args(const std::vector<std::string>& files, const char* jobs = "1") {
  std::vector<std::string> args{"--format", "html", "-j", jobs};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

TEST(html_report, rows_show_each_file_in_order_and_the_totals_add_them_up) {
  const scratch_folder f;
  const struct {
    std::string file;
    std::string format, rate, lowest, highest, mode, header, encoder;
  } cases[] = {
      {data_dir + "/vbr_xing.mp3", "MPEG-1 Layer III", "44100 Hz", "56", "224", "VBR", "Xing", "LAME3.100"},
      {data_dir + "/abr_both.mp3", "MPEG-1 Layer III", "32000 Hz", "80", "160", "ABR", "Xing", "LAME3.100"},
      {data_dir + "/cbr_info.mp3", "MPEG-1 Layer III", "44100 Hz", "128", "128", "CBR", "Info", "LAME3.100"},
      {data_dir + "/layer2_48000.mp2", "MPEG-1 Layer II", "48000 Hz", "192", "192", "CBR", "none", "none"},
      {data_dir + "/mpeg2_vbr_mono_tagged.mp3", "MPEG-2 Layer III", "24000 Hz", "16", "112", "VBR", "Xing",
       "LAME3.100"},
      // The encoder's word beats the header's: a Xing header, lame's CBR.
      {f.write("tagged_cbr.mp3",
               mp3_builder{}.xing_frame(byte2(9), 4, 0, 1).encoder_tag("LAME3.99r", 1, 576, 0).frames(byte2(9), 4).str()),
       "MPEG-1 Layer III", "44100 Hz", "128", "128", "CBR", "Xing", "LAME3.99r"},
      // Without an encoder tag the header's word beats the chart, but an
      // Info header over frames of two bitrates is no CBR file.
      {f.write("info_mixed.mp3", mp3_builder{}
                                     .xing_frame(byte2(9), 4, 0, 1, false, "Info")
                                     .frames(byte2(9), 2)
                                     .frames(byte2(13), 2)
                                     .str()),
       "MPEG-1 Layer III", "44100 Hz", "128", "256", "VBR", "Info", "none"},
      // With neither, the chart alone: one bitrate or more.
      {f.write("plain_cbr.mp3", mp3_builder{}.frames(byte2(14), 5).str()), "MPEG-1 Layer III", "44100 Hz", "320",
       "320", "CBR", "none", "none"},
      {f.write("plain_vbr.mp3", mp3_builder{}.frames(byte2(11), 3).frames(byte2(12), 3).str()), "MPEG-1 Layer III",
       "44100 Hz", "192", "224", "VBR", "none", "none"},
      {f.dir() + "/missing.mp3", "", "", "", "", "", "", ""},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(c.file);
  const run_result r = run_binary(html_args(files));
  EXPECT_EQ(66, r.exit_code) << "the missing file's code";
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(std::size(cases), page.count("//table[@id='files']/tbody/tr")) << r.out;

  // The figures are those of the JSON records of the same run.
  std::vector<std::string> json_args = files;
  json_args.insert(json_args.begin(), {"--format", "json"});
  const run_result records = run_binary(json_args);
  std::vector<nlohmann::json> summaries;
  for (std::size_t from = 0, end; (end = records.out.find('\n', from)) != std::string::npos; from = end + 1)
    summaries.push_back(nlohmann::json::parse(records.out.substr(from, end - from)));
  ASSERT_EQ(std::size(cases), summaries.size());

  double duration = 0;
  std::size_t by_class[4] = {};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::size_t row = i + 1;
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.file, page.cell(row, "File"));
    EXPECT_EQ(c.format, page.cell(row, "Format"));
    EXPECT_EQ(c.rate, page.cell(row, "Sampling rate"));
    EXPECT_EQ(c.lowest, page.cell(row, "Lowest kbit/s"));
    EXPECT_EQ(c.highest, page.cell(row, "Highest kbit/s"));
    EXPECT_EQ(c.mode, page.cell(row, "Mode"));
    EXPECT_EQ(c.header, page.cell(row, "VBR header"));
    EXPECT_EQ(c.encoder, page.cell(row, "Encoder"));
    const nlohmann::json& s = summaries[i];
    if (s["first_frame"].is_null()) continue;
    const double average = s["average_kbps"].get<double>();
    EXPECT_DOUBLE_EQ(average, std::stod(page.cell(row, "Average kbit/s")));
    duration += s["duration_seconds"].get<double>();
    ++by_class[average < 128 ? 0 : average < 192 ? 1 : average < 256 ? 2 : 3];
    // Frames of several bitrates and no VBR header are a note.
    const bool no_header = c.mode == std::string("VBR") && c.header == std::string("none");
    EXPECT_EQ(no_header ? "No VBR header, though the frames use 2 bitrates (192 to 224 kbps)" : "none",
              page.cell(row, "Findings"));
  }
  EXPECT_EQ("0:02.4", page.cell(1, "Duration")) << "93 frames of 1152 samples at 44.1 kHz";
  EXPECT_EQ("Failed (exit code 66): No such file or directory", page.cell(std::size(cases), "Findings"));

  // The totals come after the table, and the top of the page leads there.
  EXPECT_EQ(1u, page.count("/html/body/p/a[@href='#summary']"));
  EXPECT_EQ(1u, page.count("//table[@id='files']/following::section[@id='summary']"));
  EXPECT_EQ(std::to_string(std::size(cases)), page.total("total-files"));
  EXPECT_NEAR(duration, std::stod(page.text("//tr[@id='total-duration']/td/@data-value")), 1e-9);
  EXPECT_EQ(std::to_string(by_class[0]), page.total("total-average-under-128"));
  EXPECT_EQ(std::to_string(by_class[1]), page.total("total-average-128-191"));
  EXPECT_EQ(std::to_string(by_class[2]), page.total("total-average-192-255"));
  EXPECT_EQ(std::to_string(by_class[3]), page.total("total-average-256-and-over"));
  EXPECT_EQ("4", page.total("total-mode-cbr"));
  EXPECT_EQ("1", page.total("total-mode-abr"));
  EXPECT_EQ("4", page.total("total-mode-vbr"));
  EXPECT_EQ("1", page.total("total-with-findings"));
  EXPECT_EQ("1", page.total("total-failed"));
}

TEST(html_report, text_from_files_is_escaped_and_utf8) {
  const scratch_folder f;
  const std::string bytes = mp3_builder{}.frames(byte2(9), 3).str();
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"quote\"and'apostrophe.mp3", "quote\"and'apostrophe.mp3"},
      {"<script>alert(1)<script>.mp3", "<script>alert(1)<script>.mp3"},
      {"a &amp; <b>bold.mp3", "a &amp; <b>bold.mp3"},
      {"new\nline.mp3", "new\nline.mp3"},
      {"bad\xFF\xFE.mp3", "bad" + fffd + fffd + ".mp3"},
      // A control character that HTML cannot hold shows as its picture.
      {"bell\x07.mp3", "bell\xE2\x90\x87.mp3"},
      // Noncharacters, which HTML takes for errors, show as U+FFFD.
      {"non\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xB7\x90\xF0\x9F\xBF\xBF.mp3", "non" + fffd + fffd + fffd + fffd + ".mp3"},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(f.write(c.name, bytes));
  // An encoder's name is text from the file too.
  files.push_back(f.write("encoder.mp3", mp3_builder{}
                                             .xing_frame(byte2(9), 3, 0, 1)
                                             .encoder_tag("Evil<&\"'>", 3, 576, 0)
                                             .frames(byte2(9), 3)
                                             .str()));
  const run_result r = run_binary(html_args(files));
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(1, xmlCheckUTF8(reinterpret_cast<const unsigned char*>(r.out.c_str()))) << "the page is UTF-8";
  EXPECT_FALSE(contains(r.out, "<script>alert")) << r.out;
  EXPECT_FALSE(contains(r.out, "<b>")) << r.out;
  EXPECT_FALSE(contains(r.out, "Evil<")) << r.out;
  EXPECT_FALSE(contains(r.out, "\xEF\xBF\xBE")) << "U+FFFE is left";

  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(files.size(), page.count("//table[@id='files']/tbody/tr"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(f.dir() + "/" + cases[i].shown, page.cell(i + 1, "File"));
  }
  EXPECT_EQ("Evil<&\"'>", page.cell(files.size(), "Encoder"));
  // The page's own script is its only one, and no name made an element.
  EXPECT_EQ(1u, page.count("//script"));
  EXPECT_EQ(0u, page.count("//tbody//*[self::b or self::script]"));
}

TEST(html_report, damage_shows_its_findings_and_a_missing_file_its_error) {
  const scratch_folder f;
  const std::string frames = mp3_builder{}.frames(byte2(9), 6).str();  // 417 or 418 bytes each
  const std::string gap = f.write("gap.mp3", mp3_builder{}.frames(byte2(9), 6).zeros(100).frames(byte2(9), 6).str());
  const std::string cut = f.write("cut.mp3", frames.substr(0, frames.size() - 50));
  const std::string missing = f.dir() + "/missing.mp3";
  const run_result r = run_binary(html_args({gap, cut, missing}));
  EXPECT_EQ(66, r.exit_code);
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(3u, page.count("//table[@id='files']/tbody/tr"));
  EXPECT_EQ(std::vector<std::string>{"Junk between frames: 100 bytes skipped in 1 place, the first at 0:00.2 (byte #" +
                                     std::to_string(frames.size()) + ")"},
            page.findings(1));
  EXPECT_EQ(std::vector<std::string>{"The last frame, at 0:00.1 (byte #" + std::to_string(5 * frame_length(byte2(9))) +
                                     "), is cut short by 50 bytes"},
            page.findings(2));
  // The failed file: its name, its error, no figures.
  EXPECT_EQ(1u, page.count("//tbody/tr[3][contains(concat(' ', @class, ' '), ' failed ')]"));
  EXPECT_EQ(missing, page.cell(3, "File"));
  EXPECT_EQ("Failed (exit code 66): No such file or directory", page.text("//tbody/tr[3]/td/p[@class='error']"));
  EXPECT_EQ("", page.cell(3, "Average kbit/s"));
  EXPECT_EQ("3", page.total("total-files"));
  EXPECT_EQ("2", page.total("total-with-findings"));
  EXPECT_EQ("1", page.total("total-failed"));
  // The files by verdict, and the counts the summary ends in.
  EXPECT_EQ("0", page.total("total-verdict-clean"));
  EXPECT_EQ("2", page.total("total-verdict-damaged"));
  EXPECT_EQ("1", page.total("total-verdict-failed"));
  EXPECT_EQ("3 files: 0 clean, 0 with notes, 2 damaged, 1 failed", page.text("//p[@id='verdict-counts']"));

  // One file alone is a whole page too.
  const run_result alone = run_binary({"--format", "html", missing});
  EXPECT_EQ(66, alone.exit_code);
  EXPECT_TRUE(starts_with(alone.out, "<!DOCTYPE html>\n")) << alone.out;
  EXPECT_TRUE(ends_with(alone.out, "</html>\n")) << alone.out;
  const parsed_page one(alone.out);
  EXPECT_EQ(1u, one.count("//table[@id='files']/tbody/tr[contains(concat(' ', @class, ' '), ' failed ')]"));
  EXPECT_EQ("1", one.total("total-failed"));
}

TEST(html_report, the_checks_of_the_audio_are_findings_and_damage) {
  const std::string damaged = data_dir + "/damaged";
  const std::vector<std::string> files{damaged + "/side_flipped_crc.mp3", damaged + "/cut_at_frame.mp3",
                                       damaged + "/clean_cbr128.mp3"};
  const run_result r = run_binary(html_args(files));
  EXPECT_EQ(0, r.exit_code) << r.err;
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(3u, page.count("//table[@id='files']/tbody/tr"));
  EXPECT_EQ((std::vector<std::string>{
                "The audio differs from what the encoder wrote: its checksum is 0x01C3, the encoder's tag says 0x4111",
                "Frames whose CRC does not hold: 3, the first at 0:00.1 (byte #2193)",
                "Frames whose side information cannot be decoded: 3, the first at 0:00.5 (byte #6948)"}),
            page.findings(1));
  EXPECT_EQ((std::vector<std::string>{"The VBR header counts 40 frames, but 29 follow it",
                                      "The VBR header counts 17135 bytes, but the frames take 12537",
                                      "The encoder wrote 17135 bytes of audio, the file holds 12537: cut at 0:00.8 of 0:01.0"}),
            page.findings(2));
  EXPECT_EQ("none", page.cell(3, "Findings"));
  EXPECT_EQ("2", page.total("total-with-findings"));

  // With --strict they alone fail the file, and stay beside its error.
  const run_result strict = run_binary({"--format", "html", "--strict", files[0]});
  EXPECT_EQ(65, strict.exit_code);
  const parsed_page failed(strict.out);
  ASSERT_TRUE(failed.valid());
  EXPECT_EQ(1u, failed.count("//tbody/tr[contains(concat(' ', @class, ' '), ' failed ')]"));
  EXPECT_EQ("Failed (exit code 65): The file is damaged: 7 findings",
            failed.text("//tbody/tr[1]/td/p[@class='error']"));
  EXPECT_EQ(3u, failed.findings(1).size()) << "the findings stay beside the error";
  EXPECT_EQ("1", failed.total("total-failed"));
}


// The JSON records of a run over files, one a file.
std::vector<nlohmann::json> json_records(const std::vector<std::string>& files) {
  std::vector<std::string> args{"--format", "json"};
  args.insert(args.end(), files.begin(), files.end());
  const run_result records = run_binary(args);
  std::vector<nlohmann::json> found;
  for (std::size_t from = 0, end; (end = records.out.find('\n', from)) != std::string::npos; from = end + 1)
    found.push_back(nlohmann::json::parse(records.out.substr(from, end - from)));
  return found;
}

TEST(html_report, each_row_tells_its_verdict_and_how_many_findings) {
  const scratch_folder f;
  const struct {
    std::string file;
    std::string verdict, sort_value, count, row_class;
  } cases[] = {
      {f.write("clean.mp3", mp3_builder{}.frames(byte2(9), 5).str()), "clean", "0", "0", "clean"},
      {f.write("notes.mp3", mp3_builder{}.frames(byte2(11), 3).frames(byte2(12), 3).str()), "notes", "1", "1", "notes"},
      // Two gaps count as two findings.
      {f.write("damaged.mp3",
               mp3_builder{}.frames(byte2(9), 4).zeros(50).frames(byte2(9), 4).zeros(60).frames(byte2(9), 4).str()),
       "damaged", "2", "2", "damaged"},
      {f.dir() + "/missing.mp3", "failed", "3", "", "failed"},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(c.file);
  const run_result r = run_binary(html_args(files));
  EXPECT_EQ(66, r.exit_code);
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(std::size(cases), page.count("//table[@id='files']/tbody/tr"));
  // What a reader acts on comes right after the file's name, within a
  // screen's width: the verdict, the count, the content, the findings;
  // then the figures.
  EXPECT_EQ(2u, page.column("Verdict"));
  EXPECT_EQ(3u, page.column("Number of findings"));
  EXPECT_EQ(4u, page.column("Content"));
  EXPECT_EQ(5u, page.column("Findings"));
  EXPECT_EQ(6u, page.column("Format"));
  EXPECT_EQ(16u, page.column("Frames per bitrate"));
  EXPECT_EQ(1u, page.count("//thead//th[.='Verdict' and @data-type='number']")) << "sorts by its data-value";
  EXPECT_EQ(1u, page.count("//thead//th[.='Number of findings' and @data-type='number']"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.file);
    EXPECT_EQ(16u, page.count("//table[@id='files']/tbody/tr[" + std::to_string(i + 1) + "]/td"));
    EXPECT_EQ(c.verdict, page.cell(i + 1, "Verdict"));
    EXPECT_EQ(c.sort_value, page.text(page.cell_path(i + 1, "Verdict") + "/@data-value"));
    EXPECT_EQ(c.count, page.cell(i + 1, "Number of findings"));
    EXPECT_EQ(c.row_class, page.text("//table[@id='files']/tbody/tr[" + std::to_string(i + 1) + "]/@class"));
  }
  // A file failed for its findings keeps its verdict, and is marked failed.
  const run_result strict = run_binary({"--format", "html", "--strict", files[2]});
  const parsed_page failed(strict.out);
  EXPECT_EQ("damaged failed", failed.text("//table[@id='files']/tbody/tr[1]/@class"));
  EXPECT_EQ("damaged", failed.cell(1, "Verdict"));
}

TEST(html_report, findings_tell_their_place_in_playing_time_and_bytes) {
  const scratch_folder f;
  // 230 frames of 1152 samples at 44.1 kHz play 6.008 s.
  const mp3_builder before_gap = mp3_builder{}.frames(byte2(9), 230);
  const std::string gap = f.write("gap.mp3", mp3_builder{before_gap}.zeros(100).frames(byte2(9), 5).str());
  // A Xing header promises 400 frames (10.4 s); 200 follow, the last cut
  // short: the file stops at 5.2 s.
  const std::string whole = mp3_builder{}.xing_frame(byte2(9), 400, 0, 1).frames(byte2(9), 200).str();
  const std::string cut = f.write("cut.mp3", whole.substr(0, whole.size() - 50));
  const run_result r = run_binary(html_args({gap, cut}));
  EXPECT_EQ(0, r.exit_code) << r.err;
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  EXPECT_EQ(std::vector<std::string>{"Junk between frames: 100 bytes skipped in 1 place, the first at 0:06.0 (byte #" +
                                     std::to_string(before_gap.size()) + ")"},
            page.findings(1));
  const std::vector<std::string> cut_findings = page.findings(2);
  const std::string last_frame = "The last frame, at 0:05.2 (byte #" +
                                 std::to_string(whole.size() - static_cast<std::size_t>(frame_length(byte2(9)))) +
                                 "), is cut short by 50 bytes: cut at 0:05 of 0:10";
  EXPECT_NE(cut_findings.end(), std::find(cut_findings.begin(), cut_findings.end(), last_frame)) << r.out;
  // The file's length is said once in its row.
  EXPECT_EQ(1, std::count_if(cut_findings.begin(), cut_findings.end(),
                             [](const std::string& s) { return contains(s, "cut at"); }));
}

TEST(html_report, the_summary_counts_findings_by_kind_under_their_severity) {
  const scratch_folder f;
  const std::string two_gaps = f.write(
      "two_gaps.mp3", mp3_builder{}.frames(byte2(9), 4).zeros(50).frames(byte2(9), 4).zeros(60).frames(byte2(9), 4).str());
  const std::string one_gap = f.write("one_gap.mp3", mp3_builder{}.frames(byte2(9), 4).zeros(50).frames(byte2(9), 4).str());
  const std::string mixed = f.write("mixed.mp3", mp3_builder{}.frames(byte2(11), 3).frames(byte2(12), 3).str());
  const std::string clean = f.write("clean.mp3", mp3_builder{}.frames(byte2(9), 5).str());
  const run_result r = run_binary(html_args({two_gaps, one_gap, mixed, clean, f.dir() + "/missing.mp3"}));
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  const auto counts = [&](const std::string& id) {
    return page.texts("//section[@id='summary']//tr[@id='" + id + "']/td");
  };
  using cells = std::vector<std::string>;
  EXPECT_EQ((cells{"3", "2"}), counts("total-kind-gaps")) << "three gaps in two files";
  EXPECT_EQ((cells{"3", "2"}), counts("total-severity-damage"));
  EXPECT_EQ((cells{"1", "1"}), counts("total-kind-no-vbr-header"));
  EXPECT_EQ((cells{"1", "1"}), counts("total-severity-note"));
  // Each kind sits under its severity, and only the kinds the files have.
  EXPECT_EQ(1u, page.count("//tbody[tr[@id='total-severity-damage']]/tr[@id='total-kind-gaps']"));
  EXPECT_EQ(1u, page.count("//tbody[tr[@id='total-severity-note']]/tr[@id='total-kind-no-vbr-header']"));
  EXPECT_EQ(2u, page.count("//section[@id='summary']//tr[starts-with(@id, 'total-kind-')]"));
  EXPECT_EQ("Junk between frames", page.text("//tr[@id='total-kind-gaps']/th"));
}

// The chart's rows as a row of the page gives them: the bitrates of its
// scale (data-scale, a number into the table's data-scales, or its own
// data-bars), with the frames its text gives each ("128: 90, free: 3").
std::vector<std::pair<int, std::uint64_t>> chart_of_row(const parsed_page& page, std::size_t row) {
  const std::string cell = page.cell_path(row, "Frames per bitrate");
  std::vector<int> rates;
  std::string scale = page.text(cell + "/@data-bars");
  if (scale == "<none>") {
    std::vector<std::string> scales;
    const std::string all = page.text("//table[@id='files']/@data-scales");
    for (std::size_t from = 0, end = 0; end != std::string::npos; from = end + 1)
      scales.push_back(all.substr(from, (end = all.find('|', from)) - from));
    scale = scales.at(std::stoul(page.text(cell + "/@data-scale")));
  }
  for (std::size_t from = 0, end = 0; end != std::string::npos; from = end + 1)
    rates.push_back(std::stoi(scale.substr(from, (end = scale.find(' ', from)) - from)));
  std::vector<std::pair<int, std::uint64_t>> frames;
  const std::string text = page.cell(row, "Frames per bitrate");
  for (std::size_t from = 0, end = 0; !text.empty() && end != std::string::npos; from = end + 2) {
    const std::string count = text.substr(from, (end = text.find(", ", from)) - from);
    const std::string rate = count.substr(0, count.find(": "));
    frames.emplace_back(rate == "free" ? 0 : rate == "invalid" ? -1 : std::stoi(rate),
                        std::stoull(count.substr(count.find(": ") + 2)));
  }
  std::vector<std::pair<int, std::uint64_t>> chart;
  const auto frames_of = [&](int kbps) {
    for (const auto& [rate, count] : frames)
      if (rate == kbps) return count;
    return std::uint64_t{0};
  };
  if (frames_of(0) > 0) chart.emplace_back(0, frames_of(0));
  for (const int rate : rates) chart.emplace_back(rate, frames_of(rate));
  if (frames_of(-1) > 0) chart.emplace_back(-1, frames_of(-1));
  return chart;
}

TEST(html_report, each_rows_chart_is_compact_data_that_decodes_to_its_chart) {
  const scratch_folder f;
  const std::vector<std::string> files{
      data_dir + "/vbr_xing.mp3", data_dir + "/layer2_48000.mp2", data_dir + "/mpeg2_vbr_mono_tagged.mp3",
      data_dir + "/damaged/clean_free200.mp3",
      // A bad bitrate index, and a stream that changes to MPEG-2 part way.
      f.write("bad.mp3", mp3_builder{}.frames(byte2(9), 4).frame(byte2(15)).frames(byte2(9), 4).str()),
      f.write("change.mp3", mp3_builder{}.frames(byte2(9), 6).frames(byte2(9), 6, 0x40, 0xF3).str())};
  const run_result r = run_binary(html_args(files));
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  EXPECT_EQ(0u, page.count("//table[@id='files']//*[local-name()='svg']")) << "no picture is written per row";
  const std::vector<nlohmann::json> records = json_records(files);
  ASSERT_EQ(files.size(), records.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    // The record's rows, free format and invalid frames only where there are some.
    std::vector<std::pair<int, std::uint64_t>> expected;
    for (const nlohmann::json& row : records[i]["chart"]) {
      const int kbps = row["kbps"].get<int>();
      const auto frames = row["frames"].get<std::uint64_t>();
      if (kbps > 0 || frames > 0) expected.emplace_back(kbps, frames);
    }
    EXPECT_EQ(expected, chart_of_row(page, i + 1));
  }
  EXPECT_EQ("56: 4, 64: 25, 80: 17, 96: 18, 112: 21, 128: 4, 160: 2, 192: 1, 224: 1", page.cell(1, "Frames per bitrate"))
      << "without scripts, the frames per bitrate read as text";
}

// Chromium's arguments for a run without network, profile or sandbox
// surprises; --no-sandbox where it refuses to run without it, as root.
std::vector<std::string> chromium_command(const std::string& profile) {
  std::vector<std::string> command{chromium,        "--headless",          "--disable-gpu",
                                   "--disable-quic", "--no-first-run",     "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile};
  if (::geteuid() == 0) command.push_back("--no-sandbox");
  return command;
}

TEST(html_report, a_browser_reads_the_page_and_draws_it) {
  ASSERT_EQ(0, ::access(chromium.c_str(), X_OK)) << chromium << " is needed: scripts/install-deps installs it";
  const scratch_folder f;
  std::vector<std::string> files{std::string(RATESCOPE_SAMPLE), data_dir + "/vbr_xing.mp3",
                                 data_dir + "/layer2_44100.mp2", f.dir() + "/missing.mp3"};
  const std::string report = f.path("report.html");
  run_settings to_file;
  to_file.stdout_path = report;
  ASSERT_EQ(66, run_binary(html_args(files), to_file).exit_code);

  // A guard against a hung browser alone, far beyond what a run takes.
  run_settings guarded;
  guarded.timeout_seconds = 120;
  std::vector<std::string> dump = chromium_command(f.path("profile-dom"));
  dump.insert(dump.end(), {"--dump-dom", "file://" + report});
  const run_result dom = run_command(dump, guarded);
  ASSERT_EQ(0, dom.exit_code) << dom.err;
  const parsed_page page(dom.out);
  ASSERT_TRUE(page.valid());
  EXPECT_EQ(files.size(), page.count("//table[@id='files']/tbody/tr")) << dom.out;
  EXPECT_EQ(std::to_string(files.size()), page.total("total-files"));
  EXPECT_EQ("1", page.total("total-failed"));
  // The script ran: it marks the table sortable.
  EXPECT_EQ(1u, page.count("//table[@id='files' and contains(@class, 'sortable')]")) << "the script failed";

  const std::string picture = f.path("report.png");
  std::vector<std::string> shot = chromium_command(f.path("profile-shot"));
  shot.insert(shot.end(), {"--window-size=1280,800", "--screenshot=" + picture, "file://" + report});
  const run_result drawn = run_command(shot, guarded);
  ASSERT_EQ(0, drawn.exit_code) << drawn.err;
  const decoded_png png(read_file(picture));
  ASSERT_TRUE(png.valid()) << "no PNG at " << picture;
  bool coloured = false;
  const colour corner = png.at(0, 0);
  for (int y = 0; y < png.height() && !coloured; y += 3)
    for (int x = 0; x < png.width() && !coloured; x += 3) coloured = png.at(x, y) != corner;
  EXPECT_TRUE(coloured) << "the screenshot is one colour";
}


// A copy of report with a script of the test's after the page's own: it
// runs once the page is parsed, after the page's script has set the page
// up (listeners run in the order they were added), so its clicks and what
// it notes of each row happen in that order, before the browser dumps the
// page.
std::string with_test_script(const std::string& report, const std::string& script) {
  std::string page = read_file(report);
  const std::size_t body_end = page.rfind("</body>");
  return page.insert(body_end, "<script>document.addEventListener(\"DOMContentLoaded\", function () {\n" + script +
                                   "\n});</script>\n");
}

TEST(html_report, the_problems_box_hides_clean_rows_and_works_with_sorting) {
  ASSERT_EQ(0, ::access(chromium.c_str(), X_OK)) << chromium << " is needed: scripts/install-deps installs it";
  const scratch_folder f;
  const std::vector<std::string> files{
      f.write("clean1.mp3", mp3_builder{}.frames(byte2(9), 5).str()),
      f.write("damaged.mp3", mp3_builder{}.frames(byte2(9), 4).zeros(50).frames(byte2(9), 4).str()),
      f.write("notes.mp3", mp3_builder{}.frames(byte2(11), 3).frames(byte2(12), 3).str()),
      f.dir() + "/missing.mp3",
      f.write("clean2.mp3", mp3_builder{}.frames(byte2(10), 5).str())};
  const std::string report = f.path("report.html");
  run_settings to_file;
  to_file.stdout_path = report;
  ASSERT_EQ(66, run_binary(html_args(files), to_file).exit_code);

  // Ticks the box, sorts by verdict down (two clicks), then notes whether
  // each row shows; unticks it and notes that again.
  const std::string script = R"js(
    var rows = function () { return document.querySelectorAll("#files tbody tr"); };
    var note = function (name) {
      Array.prototype.forEach.call(rows(), function (row) {
        row.setAttribute(name, getComputedStyle(row).display === "none" ? "hidden" : "shown");
      });
    };
    var box = document.getElementById("problems-only");
    box.click();
    var verdict = Array.prototype.filter.call(document.querySelectorAll("#files thead th"),
                                              function (th) { return th.textContent === "Verdict"; })[0];
    verdict.click();
    verdict.click();
    note("data-with-box");
    box.click();
    note("data-without-box");
  )js";
  const std::string scripted = f.write("scripted.html", with_test_script(report, script));
  run_settings guarded;
  guarded.timeout_seconds = 120;
  std::vector<std::string> dump = chromium_command(f.path("profile-toggle"));
  dump.insert(dump.end(), {"--dump-dom", "file://" + scripted});
  const run_result dom = run_command(dump, guarded);
  ASSERT_EQ(0, dom.exit_code) << dom.err;
  const parsed_page page(dom.out);
  ASSERT_TRUE(page.valid());
  // Failed first, then damaged, notes and the clean files in their order.
  EXPECT_EQ((std::vector<std::string>{"failed", "damaged", "notes", "clean", "clean"}),
            page.texts("//table[@id='files']/tbody/tr/td[2]"));
  EXPECT_EQ((std::vector<std::string>{files[3], files[1], files[2], files[0], files[4]}),
            page.texts("//table[@id='files']/tbody/tr/td[1]"));
  EXPECT_EQ((std::vector<std::string>{"shown", "shown", "shown", "hidden", "hidden"}),
            page.texts("//table[@id='files']/tbody/tr/@data-with-box"));
  EXPECT_EQ(std::vector<std::string>(5, "shown"), page.texts("//table[@id='files']/tbody/tr/@data-without-box"));
  // The charts of the rows in the window are drawn: a bar for each bitrate
  // with frames, as the row's text has them.
  EXPECT_EQ(2u, page.count("//tbody/tr[td[1]='" + files[2] + "']//*[local-name()='svg']/*[local-name()='rect']"));
  EXPECT_EQ(1u, page.count("//tbody/tr[td[1]='" + files[0] + "']//*[local-name()='svg']/*[local-name()='rect']"));
  EXPECT_EQ("192 kbit/s: 3 frames", page.text("//tbody/tr[td[1]='" + files[2] + "']//*[local-name()='rect'][1]"));
}

TEST(html_report, without_scripts_every_row_shows) {
  ASSERT_EQ(0, ::access(chromium.c_str(), X_OK)) << chromium << " is needed: scripts/install-deps installs it";
  const scratch_folder f;
  // Two failed files, their rows shaded, with two clean ones between.
  const std::vector<std::string> files{f.dir() + "/missing1.mp3", f.write("clean1.mp3", mp3_builder{}.frames(byte2(9), 5).str()),
                                       f.write("clean2.mp3", mp3_builder{}.frames(byte2(9), 5).str()),
                                       f.dir() + "/missing2.mp3"};
  const std::string report = f.path("report.html");
  run_settings to_file;
  to_file.stdout_path = report;
  ASSERT_EQ(66, run_binary(html_args(files), to_file).exit_code);
  // Headless Chromium with every script off (--blink-settings) neither
  // dumps nor draws a page, for it drives the page with scripts of its own:
  // the page's are turned off by a policy at the top of a copy of it.
  std::string page = read_file(report);
  page.insert(page.find("<meta charset=\"utf-8\">\n") + 23,
              "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none'\">\n");
  const std::string without_scripts = f.write("noscript.html", page);
  run_settings guarded;
  guarded.timeout_seconds = 120;
  std::vector<std::string> dump = chromium_command(f.path("profile-noscript-dom"));
  dump.insert(dump.end(), {"--dump-dom", "file://" + without_scripts});
  const run_result dom = run_command(dump, guarded);
  ASSERT_EQ(0, dom.exit_code) << dom.err;
  const parsed_page dumped(dom.out);
  ASSERT_EQ(files.size(), dumped.count("//table[@id='files']/tbody/tr")) << dom.out;
  ASSERT_EQ(0u, dumped.count("//*[@id='problems-only']")) << "the page's script ran";

  const std::string picture = f.path("report.png");
  std::vector<std::string> shot = chromium_command(f.path("profile-noscript"));
  shot.insert(shot.end(), {"--window-size=1280,1000", "--screenshot=" + picture, "file://" + without_scripts});
  const run_result drawn = run_command(shot, guarded);
  ASSERT_EQ(0, drawn.exit_code) << drawn.err;
  const decoded_png png(read_file(picture));
  ASSERT_TRUE(png.valid()) << "no PNG at " << picture;
  // Down a line of pixels through the first column: the shaded runs of
  // the failed rows, and how far apart they are.
  const colour shade{0xfd, 0xec, 0xec};
  std::vector<std::pair<int, int>> runs;  // first and last y
  for (int y = 0; y < png.height(); ++y) {
    if (png.at(24, y) != shade) continue;
    if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
    else runs.emplace_back(y, y);
  }
  ASSERT_EQ(2u, runs.size()) << "the two failed rows";
  const int row_height = runs[0].second - runs[0].first;
  // The two clean rows between them, each a line of text at least.
  EXPECT_GT(runs[1].first - runs[0].second, 2 * 20) << "a row of " << row_height << " pixels";
}

}  // namespace
}  // namespace ratescope::test
