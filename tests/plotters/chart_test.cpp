// The built binary's readable chart (-p chart): the SVG read back with
// libxml2, the PNG decoded, the PDF through pdftotext, and the command
// lines it refuses.
#include <cmath>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plotters/pixels.h"
#include "plotters/svg_reader.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// MPEG-1 Layer III at 44.1 kHz: 1152 samples a frame.
constexpr double frame_seconds = 1152.0 / 44100;

// 400 frames at 128 kbit/s, then 100 zero bytes (a gap), 1 frame at 320,
// 50 at 64, and a last frame at 128 cut short by 100 bytes: 452 frames.
std::string damaged_stream() {
  mp3_builder last;
  last.frame(byte2(9));
  const std::string cut = last.str().substr(0, last.size() - 100);
  return mp3_builder{}.frames(byte2(9), 400).zeros(100).frame(byte2(14)).frames(byte2(5), 50).raw(cut).str();
}

TEST(chart, svg_shows_the_title_the_axes_every_bars_count_and_the_findings_where_they_are) {
  const scratch_folder folder;
  const std::string input = folder.write("damaged.mp3", damaged_stream());
  const std::string output = folder.path("chart.svg");
  const run_result run = run_binary({"-p", "chart", "-o", output, input});
  ASSERT_EQ(0, run.exit_code) << run.err;
  const svg_document svg(read_file(output));
  ASSERT_TRUE(svg.valid()) << "the SVG does not parse";

  ASSERT_EQ(1u, svg.select("/s:svg/s:title").size());
  EXPECT_EQ(input, svg.select("/s:svg/s:title")[0].text);
  EXPECT_EQ(std::vector<std::string>{input}, svg.texts("title"));
  const std::vector<std::string> facts = svg.texts("facts");
  ASSERT_EQ(1u, facts.size());
  EXPECT_TRUE(contains(facts[0], "MPEG-1 Layer III 44100 Hz")) << facts[0];
  EXPECT_TRUE(contains(facts[0], "452 frames")) << facts[0];
  std::vector<std::string> axes = svg.texts("axis-title");
  for (const char* axis : {"frames", "bitrate (kbit/s)", "kbit/s", "time"})
    EXPECT_NE(axes.end(), std::find(axes.begin(), axes.end(), axis)) << "no axis titled " << axis;

  // Each bar's count is the JSON chart's row of its bitrate.
  const run_result json_run = run_binary({"--format", "json", input});
  const nlohmann::json summary = nlohmann::json::parse(json_run.out);
  std::map<std::string, std::string> expected;
  for (const auto& row : summary["chart"])
    if (row["kbps"].get<int>() > 0) expected[std::to_string(row["kbps"].get<int>())] = std::to_string(row["frames"].get<int>());
  const std::vector<std::string> labels = svg.texts("bar-label");
  const std::vector<std::string> counts = svg.texts("bar-count");
  ASSERT_EQ(labels.size(), counts.size());
  std::map<std::string, std::string> shown;
  for (std::size_t i = 0; i < labels.size(); ++i) shown[labels[i]] = counts[i];
  EXPECT_EQ(expected, shown);
  EXPECT_EQ("401", shown["128"]);

  // The one frame at 320 kbit/s has a bar that can be seen.
  bool one_frame_bar = false;
  for (const auto& bar : svg.select("//s:rect[@class='bar']"))
    if (contains(bar.text, "320 kbit/s: 1 frames")) one_frame_bar = bar.number("height") >= 2;
  EXPECT_TRUE(one_frame_bar) << "the one-frame bar is missing or under 2 pixels";

  // The gap after frame 400 of 452, and the cut frame at the end, on the
  // time axis from x 80 to 1176 (the default size's plot).
  const double duration = 452 * frame_seconds;
  const auto x_of = [&](double seconds) { return 80 + seconds / duration * (1176 - 80); };
  const auto gaps = svg.select("//s:line[@class='finding-gap']");
  ASSERT_EQ(1u, gaps.size());
  EXPECT_NEAR(x_of(400 * frame_seconds), gaps[0].number("x1"), 1.0);
  const auto cuts = svg.select("//s:line[@class='finding-cut-frame']");
  ASSERT_EQ(1u, cuts.size());
  EXPECT_NEAR(1176, cuts[0].number("x1"), 1.0);
  const std::vector<std::string> legend = svg.texts("legend-finding");
  // Each line tells where its first finding plays: the gap after 400
  // frames, the cut frame after 451.
  for (const char* line : {"1 gap, 100 bytes, at 0:10.4", "last frame cut at 0:11.8: 100 bytes missing"})
    EXPECT_NE(legend.end(), std::find(legend.begin(), legend.end(), line)) << ::testing::PrintToString(legend);
}

// The legend's line of each kind with a place tells where its first finding
// plays, as M:SS.s of the frames before it (as the brief format does), and
// a file that plays shorter than its VBR header counts tells its length of
// the length promised.
TEST(chart, legend_lines_tell_where_their_findings_play_and_how_long_a_cut_file_is) {
  const std::string bad_header("\xFF\xFB\xF0\x44", 4);
  const std::string whole_frame = mp3_builder{}.frame(byte2(9)).str();
  const std::string cut_frame = whole_frame.substr(0, whole_frame.size() - 100);
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> legend;
  } cases[] = {
      {"two gaps, after 20 frames and after 40",
       mp3_builder{}.frames(byte2(9), 20).zeros(300).frames(byte2(9), 20).zeros(50).frames(byte2(9), 10).str(),
       {"2 gaps, 350 bytes, the first at 0:00.5"}},
      {"one byte of junk after 40 frames", mp3_builder{}.frames(byte2(9), 40).raw("x").str(),
       {"junk after the last frame at 0:01.0: 1 byte"}},
      {"a bad header after 10 frames, and junk before the first",
       mp3_builder{}.junk({1, 2, 3}).frames(byte2(9), 10).raw(bad_header).frames(byte2(9), 10).str(),
       {"junk before the first frame: 3 bytes", "1 bad header at 0:00.3"}},
      {"a change to 48 kHz after 100 frames", mp3_builder{}.frames(byte2(9), 100).frames(byte2(9, 1), 20).str(),
       {"1 stream change at 0:02.6"}},
      // The Xing header promises 2,000 frames (52.2 s); 1,000 and a cut one
      // follow it (26.1 s).
      {"a file cut in a frame, shorter than its VBR header counts",
       mp3_builder{}.xing_frame(byte2(9), 2000, 2000 * 417).frames(byte2(9), 1000).raw(cut_frame).str(),
       {"cut at 0:26 of 0:52, the last frame 100 bytes short", "VBR header counts 2,000 frames, 1,001 found",
        "VBR header counts 834,000 bytes, 417,734 found"}},
  };
  const scratch_folder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = folder.write("in.mp3", c.bytes);
    const std::string output = folder.path("chart.svg");
    const run_result run = run_binary({"-p", "chart", "-o", output, input});
    ASSERT_EQ(0, run.exit_code) << run.err;
    const svg_document svg(read_file(output));
    ASSERT_TRUE(svg.valid()) << "the SVG does not parse";
    EXPECT_EQ(c.legend, svg.texts("legend-finding"));
  }
}

TEST(chart, hostile_names_stay_text_in_one_line_with_bad_bytes_as_replacement_characters) {
  const scratch_folder folder;
  // No slash: a name is one folder entry.
  const std::string name = "<script>alert(\"x\")<script> & 'q'\nline\xff.mp3";
  const std::string input = folder.write(name, mp3_builder{}.frames(byte2(9), 20).str());
  const std::string output = folder.path("hostile.svg");
  const run_result run = run_binary({"-p", "chart", "-o", output, input});
  ASSERT_EQ(0, run.exit_code) << run.err;
  const svg_document svg(read_file(output));
  ASSERT_TRUE(svg.valid()) << "the SVG does not parse";
  EXPECT_TRUE(svg.select("//s:script").empty());
  const std::string shown = folder.dir() + "/<script>alert(\"x\")<script> & 'q'\xef\xbf\xbdline\xef\xbf\xbd.mp3";
  EXPECT_EQ(std::vector<std::string>{shown}, svg.texts("title"));
}

TEST(chart, names_holding_what_xml_or_pango_refuses_are_drawn_with_replacement_characters) {
  const scratch_folder folder;
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"U+FFFE", "\xEF\xBF\xBE"},         {"U+FFFF", "\xEF\xBF\xBF"},
      {"U+FDD0", "\xEF\xB7\x90"},         {"U+1FFFE", "\xF0\x9F\xBF\xBE"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF"},  {"a C0 control, U+001B", "\x1B"},
  };
  const std::string frames = mp3_builder{}.frames(byte2(9), 20).str();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = folder.write("a" + c.bytes + "b.mp3", frames);
    const std::string shown_name = "a" + fffd + "b.mp3";

    const run_result svg_run = run_binary({"-p", "chart", "-o", folder.path("chart.svg"), input});
    ASSERT_EQ(0, svg_run.exit_code) << svg_run.err;
    const svg_document svg(read_file(folder.path("chart.svg")));
    ASSERT_TRUE(svg.valid()) << "the SVG is not well-formed XML";
    EXPECT_EQ(std::vector<std::string>{folder.dir() + "/" + shown_name}, svg.texts("title"));
    const auto document_title = svg.select("/s:svg/s:title");
    ASSERT_EQ(1u, document_title.size());
    EXPECT_EQ(folder.dir() + "/" + shown_name, document_title[0].text);

    const run_result pdf_run = run_binary({"-p", "chart", "-o", folder.path("chart.pdf"), input});
    ASSERT_EQ(0, pdf_run.exit_code) << pdf_run.err;
    const run_result text = run_command({"pdftotext", folder.path("chart.pdf"), "-"});
    ASSERT_EQ(0, text.exit_code) << text.err;
    EXPECT_TRUE(contains(text.out, shown_name)) << text.out;
    EXPECT_FALSE(contains(text.out, c.bytes)) << text.out;
  }
}

TEST(chart, the_bitrate_axis_reaches_a_later_header_frame_the_table_does_not_count) {
  // 32 kbit/s frames around a second Xing frame at 320: the table counts
  // only the 32s, the band over time draws the 320 too.
  const scratch_folder folder;
  const std::string input = folder.write(
      "later_header.mp3",
      mp3_builder{}.frames(byte2(1), 200).xing_frame(byte2(14), 100, 20000).frames(byte2(1), 200).str());
  const std::string output = folder.path("chart.svg");
  const run_result run = run_binary({"-p", "chart", "-o", output, input});
  ASSERT_EQ(0, run.exit_code) << run.err;
  const svg_document svg(read_file(output));
  ASSERT_TRUE(svg.valid());
  const auto ticks = svg.texts("rate-tick");
  ASSERT_FALSE(ticks.empty());
  EXPECT_GE(std::stoi(ticks.back()), 320) << "the axis stops below the highest frame";
  const auto bands = svg.select("//s:polygon[@class='range']");
  ASSERT_FALSE(bands.empty());
  double top = 1e9;
  for (const auto& band : bands) {
    std::istringstream points(band.attributes.at("points"));
    std::string point;
    while (points >> point) top = std::min(top, std::stod(point.substr(point.find(',') + 1)));
  }
  const auto axis_top = svg.select("//s:line[@class='axis']");
  ASSERT_EQ(3u, axis_top.size());
  // The vertical axis of the time chart, the last of the three, spans it.
  EXPECT_GE(top, axis_top[2].number("y1") - 0.5) << "the band runs above the chart";
}

TEST(chart, a_finding_after_later_header_frames_is_marked_inside_the_time_chart) {
  // Frames with a VBR header after the first take no playing time: a gap
  // after three of them, behind two frames of audio, is marked no later
  // than the end of the time chart.
  const scratch_folder folder;
  mp3_builder bytes;
  bytes.frames(byte2(9), 2);
  for (int i = 0; i < 3; ++i) bytes.xing_frame(byte2(9), 10, 4000);
  const std::string input = folder.write("gap_after_headers.mp3", bytes.zeros(100).frames(byte2(9), 1).str());
  const std::string output = folder.path("chart.svg");
  const run_result run = run_binary({"-p", "chart", "-o", output, input});
  ASSERT_EQ(0, run.exit_code) << run.err;
  const svg_document svg(read_file(output));
  ASSERT_TRUE(svg.valid());
  const auto gaps = svg.select("//s:line[@class='finding-gap']");
  ASSERT_EQ(1u, gaps.size());
  const auto axes = svg.select("//s:line[@class='axis']");
  ASSERT_EQ(3u, axes.size());
  // The time chart's bottom axis, the second of the three, ends at its right.
  EXPECT_LE(gaps[0].number("x1"), axes[1].number("x2") + 0.5) << "the gap is marked past the end";
}

TEST(chart, failing_frame_checks_are_marked_at_their_first_frame_and_the_checksums_told_in_the_legend) {
  const std::string damaged = std::string(RATESCOPE_TEST_DATA) + "/damaged";
  const scratch_folder folder;
  // Frames 6, 19 and 30 of 41 carry flipped side information and CRCs that
  // fail; the first frame is an Info frame, which takes no time. The first
  // failing CRC is frame 6's, the first undecodable side information frame
  // 19's.
  const std::string output = folder.path("crc.svg");
  const run_result run = run_binary({"-p", "chart", "-o", output, damaged + "/side_flipped_crc.mp3"});
  ASSERT_EQ(0, run.exit_code) << run.err;
  const svg_document svg(read_file(output));
  ASSERT_TRUE(svg.valid()) << "the SVG does not parse";
  const auto x_of_frame = [](int frame) { return 80 + (frame - 1) / 40.0 * (1176 - 80); };
  // Each kind of failing check has a mark of its own, told apart by its dash.
  const auto crc_marks = svg.select("//s:line[@class='finding-bad-crc']");
  const auto side_marks = svg.select("//s:line[@class='finding-bad-side-information']");
  ASSERT_EQ(1u, crc_marks.size());
  ASSERT_EQ(1u, side_marks.size());
  EXPECT_NEAR(x_of_frame(6), crc_marks[0].number("x1"), 1.0);
  EXPECT_NEAR(x_of_frame(19), side_marks[0].number("x1"), 1.0);
  EXPECT_NE(crc_marks[0].attributes.at("stroke-dasharray"), side_marks[0].attributes.at("stroke-dasharray"));
  const std::vector<std::string> legend = svg.texts("legend-finding");
  EXPECT_EQ((std::vector<std::string>{"3 frames whose CRC fails, the first at 0:00.1 (marked)",
                                      "3 frames whose side information cannot be decoded, the first at 0:00.5 (marked)",
                                      "audio differs from what the encoder wrote"}),
            legend);

  // A cut file's tag counts more audio than it holds: the legend alone
  // tells it, and how long the file plays of how long its encoder wrote it
  // (28 frames of 40, the Info frame among them).
  const std::string cut_output = folder.path("cut.svg");
  const run_result cut = run_binary({"-p", "chart", "-o", cut_output, damaged + "/cut_at_frame.mp3"});
  ASSERT_EQ(0, cut.exit_code) << cut.err;
  const svg_document cut_svg(read_file(cut_output));
  ASSERT_TRUE(cut_svg.valid()) << "the SVG does not parse";
  const std::vector<std::string> cut_legend = cut_svg.texts("legend-finding");
  EXPECT_NE(cut_legend.end(),
            std::find(cut_legend.begin(), cut_legend.end(),
                      "encoder's tag counts 17,135 bytes of audio, 12,537 found: cut at 0:00.8 of 0:01.0"))
      << ::testing::PrintToString(cut_legend);
  EXPECT_TRUE(cut_svg.select("//s:line[@class='finding-bad-crc' or @class='finding-bad-side-information']").empty());
}

TEST(chart, png_is_drawn_at_its_size_with_a_one_frame_bar_and_the_time_axis_across) {
  const scratch_folder folder;
  const std::string input = folder.write("damaged.mp3", damaged_stream());
  for (const auto& [size, width, height] : {std::tuple{"", 1200, 800}, std::tuple{"1600x1000", 1600, 1000}}) {
    SCOPED_TRACE(size);
    std::vector<std::string> args{"-p", "chart", input};
    if (*size != '\0') args = {"-p", "chart", "--size", size, input};
    const run_result run = run_binary(args);
    ASSERT_EQ(0, run.exit_code) << run.err;
    const decoded_png png(read_file(input + ".png"));
    ASSERT_TRUE(png.valid());
    ASSERT_EQ(width, png.width());
    ASSERT_EQ(height, png.height());
    const double k = std::min(width / 1200.0, height / 800.0);
    const double left = 80 * k;
    const double right = width - 24 * k;
    const auto bluish = [&](int x, int y) {
      const colour c = png.at(x, y);
      return c.blue > 120 && c.red < 140;
    };
    // Bars of 64, 128 and 320 among the table's 14 (32 to 320): the 320
    // bar is the last, one frame high: two rows above the axis at 47 %.
    const double slot = (right - left) / 14;
    const int bar_x = static_cast<int>(left + slot * 13.5);
    const int baseline = static_cast<int>(height * 0.47);
    EXPECT_TRUE(bluish(bar_x, baseline - 1) && bluish(bar_x, baseline - 2)) << "no one-frame bar at " << bar_x;
    // The bitrate's band reaches both ends of the time axis.
    bool at_start = false;
    bool at_end = false;
    for (int y = static_cast<int>(height * 0.47 + 84 * k); y < height - 100 * k; ++y) {
      at_start = at_start || bluish(static_cast<int>(left) + 2, y);
      at_end = at_end || bluish(static_cast<int>(right) - 2, y);
    }
    EXPECT_TRUE(at_start && at_end) << "the time axis is not drawn across";
  }
}

TEST(chart, pdf_holds_the_title_and_the_counts_as_text) {
  const scratch_folder folder;
  const std::string input = folder.write("damaged.mp3", damaged_stream());
  const std::string output = folder.path("chart.PDF");
  const run_result run = run_binary({"-p", "chart", "-o", output, input});
  ASSERT_EQ(0, run.exit_code) << run.err;
  ASSERT_TRUE(starts_with(read_file(output), "%PDF"));
  const run_result text = run_command({"pdftotext", output, "-"});
  ASSERT_EQ(0, text.exit_code) << text.err;
  EXPECT_TRUE(contains(text.out, "damaged.mp3")) << text.out;
  for (const char* count : {"401", "88.7%", "50", "bitrate (kbit/s)"})
    EXPECT_TRUE(contains(text.out, count)) << count << " not in " << text.out;
}

TEST(chart, refuses_sizes_and_names_it_cannot_take) {
  const scratch_folder folder;
  const std::string input = folder.write("a.mp3", mp3_builder{}.frames(byte2(9), 20).str());
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-p", "chart", "-o", folder.path("a.gif")}, "the chart is written as .png, .svg or .pdf"},
      {{"-p", "chart", "-o", folder.path("chart")}, "the chart is written as .png, .svg or .pdf"},
      {{"-p", "chart", "--size", "100x100"}, "for option '--size' is invalid"},
      {{"-p", "chart", "--size", "1200"}, "for option '--size' is invalid"},
      {{"-p", "chart", "--size", "-1200x800"}, "for option '--size' is invalid"},
      {{"-p", "chart", "--size", "99999999999x800"}, "for option '--size' is invalid"},
      {{"-g", "--size", "1200x800"}, "option '--size' is for the chart plotter"},
      {{"-p", "gd", "--size", "1200x800"}, "option '--size' is for the chart plotter"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(input);
    const run_result run = run_binary(args);
    EXPECT_EQ(64, run.exit_code) << c.message;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
  }
}

}  // namespace
}  // namespace ratescope::test
