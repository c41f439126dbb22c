// The readable chart's legend and the average's label, as the built binary
// lays them out at sizes from the smallest to the largest: read back from
// the SVG, each text measured in DejaVu Sans by FreeType (through libgd),
// and seen in the PNG's pixels.
#include <algorithm>
#include <ostream>
#include <sstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gd.h>
#include <gtest/gtest.h>

#include "audio/decode_pass.h"
#include "mp3/stream.h"
#include "plotters/chart_layout.h"
#include "plotters/pixels.h"
#include "plotters/svg_reader.h"
#include "plotters/svg_writer.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// A frame at 128 kbit/s whose side information, every byte 0x7F, cannot
// be decoded.
std::string bad_side_information() {
  std::string frame = mp3_builder{}.frame(byte2(9)).str();
  return frame.replace(4, 32, 32, '\x7F');
}

// A frame that lacks its last 100 bytes.
std::string cut_frame(unsigned char b2) {
  const std::string whole = mp3_builder{}.frame(b2).str();
  return whole.substr(0, whole.size() - 100);
}

// Findings of ten kinds, seven of them marked in time: junk before the
// first frame, a VBR header and an encoder's tag whose counts are wrong, a
// frame whose side information cannot be decoded, ten frames whose CRC
// fails, a bad header, a gap, a change of sampling rate and a last frame
// cut short.
std::string many_findings() {
  const std::string bad_header("\xFF\xFB\xF0\x44", 4);
  return mp3_builder{}
      .junk({1, 2, 3, 4, 5})
      .xing_frame(byte2(9), 999, 99999)
      .encoder_tag("LAME3.100", 3, 576, 1000)
      .frames(byte2(9), 20)
      .raw(bad_side_information())
      .frames(byte2(9), 10, 0x40, 0xFA)  // with a CRC of zeros
      .frames(byte2(9), 10)
      .raw(bad_header)
      .frames(byte2(9), 10)
      .zeros(100)
      .frames(byte2(5), 10)
      .frames(byte2(9, 1), 20)
      .raw(cut_frame(byte2(9, 1)))
      .music_checksum(0, 100)
      .str();
}

// A gap, two frames whose side information cannot be decoded and a last
// frame cut short: a long legend entry after two short ones.
std::string gap_side_information_and_cut() {
  return mp3_builder{}
      .frames(byte2(9), 20)
      .zeros(100)
      .raw(bad_side_information())
      .frames(byte2(9), 20)
      .raw(bad_side_information())
      .raw(cut_frame(byte2(9)))
      .str();
}

// The sizes the chart is tried at: the default, the smallest, narrow and
// tall, wide and low, the largest scale and the largest size.
const std::vector<std::tuple<std::string, int, int>> sizes{
    {"", 1200, 800},          {"480x360", 480, 360},   {"640x480", 640, 480},     {"1000x2000", 1000, 2000},
    {"8000x360", 8000, 360}, {"3600x2400", 3600, 2400}, {"8000x8000", 8000, 8000},
};

std::vector<std::string> chart_args(const std::string& size, const std::string& output, const std::string& input) {
  std::vector<std::string> args{"-p", "chart"};
  if (!size.empty()) args.insert(args.end(), {"--size", size});
  args.insert(args.end(), {"-o", output, input});
  return args;
}

struct box {
  double left;
  double top;
  double right;
  double bottom;
};

std::ostream& operator<<(std::ostream& out, const box& b) {
  return out << "(" << b.left << ", " << b.top << ") to (" << b.right << ", " << b.bottom << ")";
}

bool inside(const box& inner, const box& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool overlap(const box& a, const box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The ink of a text element as FreeType draws it in DejaVu Sans at its
// font size, placed by its anchor. Measured at ten times the size, so that
// hinting rounds nothing that matters.
box text_box(const svg_document::element& text) {
  gdFTStringExtra extra{};
  extra.flags = gdFTEX_RESOLUTION | gdFTEX_FONTCONFIG;
  extra.hdpi = 720;
  extra.vdpi = 720;
  int corners[8];
  const char* error = gdImageStringFTEx(nullptr, corners, 0, "DejaVu Sans", text.number("font-size"), 0, 0, 0,
                                        text.text.c_str(), &extra);
  EXPECT_EQ(nullptr, error) << "FreeType cannot measure '" << text.text << "'";
  if (error != nullptr) return {};
  // Corners from the origin on the baseline: lower left, lower right,
  // upper right, upper left.
  const double left = corners[0] / 10.0;
  const double right = corners[2] / 10.0;
  double x = text.number("x");
  const std::string anchor = text.attributes.count("text-anchor") ? text.attributes.at("text-anchor") : "start";
  if (anchor == "middle") x -= right / 2;
  if (anchor == "end") x -= right;
  const double y = text.number("y");
  return {x + left, y + corners[5] / 10.0, x + right, y + corners[1] / 10.0};
}

// The box a line is drawn in, its width around it.
box line_box(const svg_document::element& line) {
  const double half = line.number("stroke-width") / 2;
  const double x1 = line.number("x1");
  const double x2 = line.number("x2");
  const double y1 = line.number("y1");
  const double y2 = line.number("y2");
  return {std::min(x1, x2) - half, std::min(y1, y2) - half, std::max(x1, x2) + half, std::max(y1, y2) + half};
}

// The box around a polyline's or polygon's points.
box points_box(const svg_document::element& shape) {
  box b{1e9, 1e9, -1e9, -1e9};
  std::istringstream points(shape.attributes.at("points"));
  double x = 0;
  double y = 0;
  char comma = 0;
  while (points >> x >> comma >> y)
    b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y)};
  return b;
}

// The time chart's area, inside its two axes: the second and third axis
// lines, the bottom and the left one.
box time_chart(const svg_document& svg) {
  const auto axes = svg.select("//s:line[@class='axis']");
  EXPECT_EQ(3u, axes.size());
  if (axes.size() != 3) return {};
  return {axes[2].number("x1"), axes[2].number("y1"), axes[1].number("x2"), axes[1].number("y1")};
}

struct chart_inputs {
  scratch_folder folder;
  std::vector<std::string> files{
      folder.write("many_findings.mp3", many_findings()),
      folder.write("gap_side_information_and_cut.mp3", gap_side_information_and_cut()),
      std::string(RATESCOPE_TEST_DATA) + "/damaged/side_flipped_crc.mp3",
      folder.write("clean_320.mp3", mp3_builder{}.frames(byte2(14), 200).str()),
  };
};

// The chart of input at size (empty: the default), as SVG; none when the
// run fails or its SVG does not parse.
std::unique_ptr<svg_document> draw_chart(const chart_inputs& inputs, const std::string& size, const std::string& input) {
  const std::string output = inputs.folder.path("chart.svg");
  const run_result run = run_binary(chart_args(size, output, input));
  EXPECT_EQ(0, run.exit_code) << run.err;
  if (run.exit_code != 0) return nullptr;
  auto svg = std::make_unique<svg_document>(read_file(output));
  if (!svg->valid()) return nullptr;
  return svg;
}

// Draws every input at every size and runs check on each chart, traced.
void for_each_chart(const chart_inputs& inputs, const std::function<void(const svg_document&, int, int)>& check) {
  for (const std::string& input : inputs.files) {
    for (const auto& [size, width, height] : sizes) {
      SCOPED_TRACE(input + " at " + (size.empty() ? "the default size" : size));
      const std::unique_ptr<svg_document> drawn = draw_chart(inputs, size, input);
      ASSERT_TRUE(drawn) << "no chart, or one that does not parse";
      check(*drawn, width, height);
    }
  }
}

TEST(chart_legend, every_entry_stays_whole_inside_the_picture_apart_from_the_others_and_below_the_time_axis) {
  const chart_inputs inputs;
  for_each_chart(inputs, [&](const svg_document& svg, int width, int height) {
    const box picture{0, 0, static_cast<double>(width), static_cast<double>(height)};
    std::vector<std::pair<std::string, box>> items;
    for (const auto& text : svg.select("//s:text[@class='legend' or @class='legend-finding']")) {
      EXPECT_EQ(std::string::npos, text.text.find("\u2026")) << "shortened: " << text.text;
      items.emplace_back(text.text, text_box(text));
    }
    const auto swatches = svg.select("//s:line[@class='legend-swatch']");
    ASSERT_EQ(items.size(), swatches.size());
    for (std::size_t i = 0; i < swatches.size(); ++i)
      items.emplace_back("the swatch of " + items[i].first, line_box(swatches[i]));

    const auto time_title = svg.select("//s:text[@class='axis-title' and text()='time']");
    ASSERT_EQ(1u, time_title.size());
    const box above = text_box(time_title[0]);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto& [what, where] = items[i];
      EXPECT_TRUE(inside(where, picture)) << what << " at " << where << " leaves the picture";
      EXPECT_GT(where.top, above.bottom) << what << " at " << where << " is not below the time axis' title";
      for (std::size_t j = i + 1; j < items.size(); ++j)
        EXPECT_FALSE(overlap(where, items[j].second))
            << what << " at " << where << " overlaps " << items[j].first << " at " << items[j].second;
    }
  });

  // Every finding of the file with many has its entry, after the three
  // that tell the lines.
  const std::string output = inputs.folder.path("chart.svg");
  ASSERT_EQ(0, run_binary(chart_args("", output, inputs.files[0])).exit_code);
  const svg_document svg(read_file(output));
  EXPECT_EQ((std::vector<std::string>{"mean bitrate", "lowest to highest", "average"}), svg.texts("legend"));
  EXPECT_EQ(10u, svg.texts("legend-finding").size()) << ::testing::PrintToString(svg.texts("legend-finding"));
}

TEST(chart_legend, the_average_label_stands_outside_the_time_chart_clear_of_every_other_text_and_the_bitrate) {
  const chart_inputs inputs;
  for_each_chart(inputs, [&](const svg_document& svg, int width, int height) {
    const auto labels = svg.select("//s:text[@class='average-label']");
    ASSERT_EQ(1u, labels.size());
    EXPECT_EQ(0u, labels[0].text.rfind("average ", 0)) << labels[0].text;
    const box label = text_box(labels[0]);
    const box picture{0, 0, static_cast<double>(width), static_cast<double>(height)};
    EXPECT_TRUE(inside(label, picture)) << "the label at " << label << " leaves the picture";
    const box plot = time_chart(svg);
    EXPECT_FALSE(overlap(label, plot)) << "the label at " << label << " is inside the time chart at " << plot;
    for (const auto& shape : svg.select("//s:polyline[@class='mean'] | //s:polygon[@class='range']"))
      EXPECT_FALSE(overlap(label, points_box(shape))) << "the label at " << label << " is on the bitrate";
    for (const auto& text : svg.select("//s:text[@class!='average-label']"))
      EXPECT_FALSE(overlap(label, text_box(text)))
          << "the label at " << label << " overlaps '" << text.text << "' at " << text_box(text);
  });
}

TEST(chart_legend, png_leaves_the_right_edge_and_the_bottom_rows_blank_under_the_time_chart) {
  // A text that ran off the picture would be cut at its edge: the last
  // columns would hold its pixels.
  const chart_inputs inputs;
  const struct {
    const std::string& input;
    const std::tuple<std::string, int, int>& size;
  } cases[] = {{inputs.files[0], sizes[0]}, {inputs.files[1], sizes[0]}, {inputs.files[0], sizes[1]},
               {inputs.files[0], sizes[5]}};
  for (const auto& c : cases) {
    const auto& [size, width, height] = c.size;
    SCOPED_TRACE(c.input + " at " + (size.empty() ? "the default size" : size));
    const std::string svg_output = inputs.folder.path("chart.svg");
    const std::string png_output = inputs.folder.path("chart.png");
    ASSERT_EQ(0, run_binary(chart_args(size, svg_output, c.input)).exit_code);
    const run_result run = run_binary(chart_args(size, png_output, c.input));
    ASSERT_EQ(0, run.exit_code) << run.err;
    const svg_document svg(read_file(svg_output));
    ASSERT_TRUE(svg.valid());
    const decoded_png png(read_file(png_output));
    ASSERT_TRUE(png.valid());
    ASSERT_EQ(width, png.width());
    ASSERT_EQ(height, png.height());
    const int below_the_chart = static_cast<int>(time_chart(svg).bottom) + 1;
    for (int y = below_the_chart; y < height; ++y)
      for (int x = width - 4; x < width; ++x) ASSERT_EQ(white, png.at(x, y)) << "at (" << x << ", " << y << ")";
    for (int y = height - 2; y < height; ++y)
      for (int x = 0; x < width; ++x) ASSERT_EQ(white, png.at(x, y)) << "at (" << x << ", " << y << ")";
  }
}

// A spectrogram of 256 bands and 512 columns up to 22.05 kHz, of one
// level, with its wall and its lowpass where the case puts them.
audio::spectrum_figures flat_spectrum(std::optional<double> wall_hz, unsigned keeps_hz) {
  audio::spectrum_figures s;
  s.rows = 256;
  s.columns = 512;
  s.top_hz = 22050;
  s.judgement.cutoff_hz = wall_hz;
  s.judgement.encoding_keeps_hz = keeps_hz;
  s.judgement.verdict =
      wall_hz ? audio::spectrum_verdict::likely_transcoded : audio::spectrum_verdict::cannot_tell;
  if (wall_hz) s.judgement.typical_source_kbps = 96;
  s.spectrogram_db.assign(std::size_t{s.rows} * s.columns, -50.0f);
  return s;
}

TEST(chart_legend, with_a_spectrogram_every_text_stays_inside_the_grown_picture_and_the_panels_clear_of_the_rest) {
  const chart_inputs inputs;
  const struct {
    const char* what;
    audio::spectrum_figures spectrum;
  } spectra[] = {
      {"a wall just under the lowpass, both near the top", flat_spectrum(19900, 20500)},
      {"a wall near the bottom", flat_spectrum(1000, 16000)},
      {"no wall, a lowpass at the top", flat_spectrum(std::nullopt, 22050)},
  };
  for (const std::string& file : inputs.files) {
    mp3::stream scanned(file, tallow::file::in_memory, read_file(file));
    scanned.scan();
    for (const auto& [size, width, height] : sizes)
      for (const auto& c : spectra) {
        SCOPED_TRACE(file + " at " + (size.empty() ? "the default size" : size) + ", " + c.what);
        chart_drawing drawing = lay_out_chart(file, scanned, {width, height}, &c.spectrum);
        const svg_document svg(ratescope::svg_document(drawing.scene()));
        ASSERT_TRUE(svg.valid());
        const double grown = drawing.scene().height;
        EXPECT_GT(grown, height) << "the picture does not grow by the panel";
        const box picture{0, 0, static_cast<double>(width), grown};
        const auto images = svg.select("//s:image[@class='spectrogram']");
        ASSERT_EQ(1u, images.size());
        const box panel{images[0].number("x"), images[0].number("y"),
                        images[0].number("x") + images[0].number("width"),
                        images[0].number("y") + images[0].number("height")};
        EXPECT_GT(panel.top, time_chart(svg).bottom) << "the panel is not under the time chart";

        const auto texts = svg.select("//s:text");
        for (const auto& text : texts)
          EXPECT_TRUE(inside(text_box(text), picture)) << "'" << text.text << "' at " << text_box(text)
                                                       << " leaves the picture";
        // Each of the panel's texts is clear of every other text; the
        // lines' labels lie on the spectrogram.
        const std::string panel_classes =
            "@class='spectrogram-title' or @class='colour-bar-label' or @class='frequency-tick' or "
            "@class='spectrum-wall-label' or @class='spectrum-lowpass-label' or text()='kHz'";
        const auto panel_texts = svg.select("//s:text[" + panel_classes + "]");
        EXPECT_GE(panel_texts.size(), 12u);
        for (const auto& mine : panel_texts) {
          const box b = text_box(mine);
          for (const auto& other : texts) {
            if (other.text == mine.text && other.attributes == mine.attributes) continue;  // itself
            EXPECT_FALSE(overlap(b, text_box(other)))
                << "'" << mine.text << "' at " << b << " overlaps '" << other.text << "' at " << text_box(other);
          }
        }
        for (const auto& label : svg.select("//s:text[@class='spectrum-wall-label' or @class='spectrum-lowpass-label']"))
          EXPECT_TRUE(inside(text_box(label), panel)) << "'" << label.text << "' at " << text_box(label)
                                                      << " is not on the spectrogram at " << panel;
        // The legend stays under the time axis' labels, now under the panel.
        const auto time_title = svg.select("//s:text[@class='axis-title' and text()='time']");
        ASSERT_EQ(1u, time_title.size());
        EXPECT_GT(text_box(time_title[0]).top, panel.bottom);
        for (const auto& entry : svg.select("//s:text[@class='legend' or @class='legend-finding']"))
          EXPECT_GT(text_box(entry).top, text_box(time_title[0]).bottom) << entry.text;
      }
  }
}

}  // namespace
}  // namespace ratescope::test
