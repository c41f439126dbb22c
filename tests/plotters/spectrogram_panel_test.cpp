// The chart's spectrogram panel, laid out from a scanned stream and a
// spectrum filled in here: the SVG read back with libxml2 (its embedded
// image decoded by libgd), the PNG drawn by the drawing module and decoded,
// and the boxes of its texts at every size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "audio/decode_pass.h"
#include "mp3/stream.h"
#include "plotters/chart_layout.h"
#include "plotters/chart_module.h"
#include "plotters/pixels.h"
#include "plotters/svg_reader.h"
#include "plotters/svg_writer.h"
#include "support/mp3_builder.h"

namespace ratescope::test {
namespace {

constexpr double top_hz = 22050;
constexpr double wall_hz = 16000;
constexpr unsigned keeps_hz = 20500;
constexpr double loud_db = -20;     // 0 to 8 kHz
constexpr double quiet_db = -70;    // 8 kHz to the wall
constexpr double silence_db = -200; // above the wall
constexpr double edge_db = 0;       // the first and last columns, below the wall
constexpr unsigned edge_columns = 2;

// 256 bands of 512 columns: loud low, quieter up to the wall, silent
// above; the first and last two columns at full scale up to the wall, so
// that the panel's edges can be seen however its columns are scaled.
audio::spectrum_figures transcoded_spectrum() {
  audio::spectrum_figures s;
  s.rows = 256;
  s.columns = 512;
  s.top_hz = top_hz;
  s.judgement.cutoff_hz = wall_hz;
  s.judgement.encoding_keeps_hz = keeps_hz;
  s.judgement.verdict = audio::spectrum_verdict::likely_transcoded;
  s.judgement.typical_source_kbps = 128;
  s.spectrogram_db.resize(std::size_t{s.rows} * s.columns);
  for (unsigned row = 0; row < s.rows; ++row) {
    const double hz = (row + 0.5) * top_hz / s.rows;
    for (unsigned c = 0; c < s.columns; ++c) {
      double db = hz < 8000 ? loud_db : hz < wall_hz ? quiet_db : silence_db;
      if ((c < edge_columns || c + edge_columns >= s.columns) && hz < wall_hz) db = edge_db;
      s.spectrogram_db[std::size_t{row} * s.columns + c] = static_cast<float>(db);
    }
  }
  return s;
}

// 400 frames at 128 kbit/s: 10.4 s.
struct scanned_stream {
  mp3::stream stream{"in.mp3", tallow::file::in_memory, mp3_builder{}.frames(byte2(9), 400).str()};
  scanned_stream() { stream.scan(); }
};

const chart_module& module() {
  static const chart_module loaded(RATESCOPE_CHART_MODULE);
  return loaded;
}

// Where the layout puts the time chart and the panel at a size: the time
// chart's columns from left to right, the panel's rows from top to bottom.
struct panel_place {
  double left;
  double right;
  double top;
  double bottom;
  double y_of(double hz) const { return bottom - hz / top_hz * (bottom - top); }
};

// The place read from the SVG: the time chart's bottom axis gives left and
// right, the spectrogram's image its top and bottom.
std::optional<panel_place> place_in(const svg_document& svg) {
  const auto axes = svg.select("//s:line[@class='axis']");
  const auto images = svg.select("//s:image[@class='spectrogram']");
  if (axes.size() != 3 || images.size() != 1) return std::nullopt;
  const double top = images[0].number("y");
  return panel_place{axes[1].number("x1"), axes[1].number("x2"), top, top + images[0].number("height")};
}

std::string base64_decoded(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = digits.find(c);
    if (value == std::string::npos) break;  // the padding
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

// The drawing's scene as the SVG writer writes it.
std::string svg_document_text(chart_drawing& drawing) { return ratescope::svg_document(drawing.scene()); }

colour as_colour(rs_colour c) { return {c.red, c.green, c.blue}; }

bool near(colour a, colour b, int tolerance = 3) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

double lightness(colour c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

TEST(spectrogram_panel, colour_map_runs_from_dark_to_light_as_viridis_does_and_clamps_outside_its_range) {
  EXPECT_EQ(as_colour(spectrogram_colour(-120)), (colour{68, 1, 84}));
  EXPECT_EQ(as_colour(spectrogram_colour(0)), (colour{253, 231, 37}));
  // Between anchors the colour is interpolated: -60 dB is the middle one.
  EXPECT_EQ(as_colour(spectrogram_colour(-60)), (colour{33, 144, 140}));
  const struct {
    double db;
    double same_as;
  } clamped[] = {{-200, -120}, {-1e9, -120}, {NAN, -120}, {12, 0}, {1e9, 0}};
  for (const auto& c : clamped)
    EXPECT_EQ(as_colour(spectrogram_colour(c.db)), as_colour(spectrogram_colour(c.same_as))) << c.db << " dB";
  double last = -1;
  for (double db = -120; db <= 0; db += 1) {
    const double l = lightness(as_colour(spectrogram_colour(db)));
    EXPECT_GT(l, last) << "the lightness does not rise at " << db << " dB";
    last = l;
  }
}

TEST(spectrogram_panel, svg_names_the_image_the_lines_and_their_labels_on_the_time_charts_columns) {
  const scanned_stream in;
  const audio::spectrum_figures spectrum = transcoded_spectrum();
  chart_drawing drawing = lay_out_chart("in.mp3", in.stream, {}, &spectrum);
  const svg_document svg(svg_document_text(drawing));
  ASSERT_TRUE(svg.valid()) << "the SVG does not parse";
  const std::optional<panel_place> place = place_in(svg);
  ASSERT_TRUE(place) << "no time chart or no spectrogram image";

  const auto image = svg.select("//s:image[@class='spectrogram']")[0];
  EXPECT_DOUBLE_EQ(place->left, image.number("x"));
  EXPECT_DOUBLE_EQ(place->right - place->left, image.number("width"));
  EXPECT_EQ("none", image.attributes.at("preserveAspectRatio"));
  // The image holds the spectrogram's cells, the highest band at the top.
  const std::string uri = image.attributes.at("href");
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(0u, uri.rfind(prefix, 0)) << uri.substr(0, 40);
  const decoded_png cells(base64_decoded(uri.substr(prefix.size())));
  ASSERT_TRUE(cells.valid()) << "the embedded image is no PNG";
  ASSERT_EQ(512, cells.width());
  ASSERT_EQ(256, cells.height());
  EXPECT_EQ(as_colour(spectrogram_colour(silence_db)), cells.at(100, 0));
  EXPECT_EQ(as_colour(spectrogram_colour(loud_db)), cells.at(100, 255));
  EXPECT_EQ(as_colour(spectrogram_colour(quiet_db)), cells.at(100, 256 - 128));
  EXPECT_EQ(as_colour(spectrogram_colour(edge_db)), cells.at(0, 255));

  // The panel is under the time chart, the picture grown by it.
  const auto axes = svg.select("//s:line[@class='axis']");
  EXPECT_GT(place->top, axes[1].number("y1"));
  EXPECT_GT(std::stod(svg.select("/s:svg")[0].attributes.at("height")), 800);

  const struct {
    const char* line;
    const char* label;
    double hz;
    std::string text;
  } lines[] = {
      {"spectrum-wall", "spectrum-wall-label", wall_hz, "content stops at 16.0 kHz"},
      {"spectrum-lowpass", "spectrum-lowpass-label", keeps_hz, "encoding keeps 20.5 kHz"},
  };
  for (const auto& l : lines) {
    SCOPED_TRACE(l.line);
    const auto found = svg.select(std::string("//s:line[@class='") + l.line + "']");
    ASSERT_EQ(1u, found.size());
    EXPECT_NEAR(place->y_of(l.hz), found[0].number("y1"), 0.01);
    EXPECT_DOUBLE_EQ(found[0].number("y1"), found[0].number("y2"));
    EXPECT_DOUBLE_EQ(place->left, found[0].number("x1"));
    EXPECT_DOUBLE_EQ(place->right, found[0].number("x2"));
    EXPECT_EQ(std::vector<std::string>{l.text}, svg.texts(l.label));
  }
  EXPECT_EQ(std::vector<std::string>{"spectrum: likely transcoded, typical of 128 kbit/s or less"},
            svg.texts("spectrogram-title"));
  EXPECT_EQ((std::vector<std::string>{"0", "5", "10", "15", "20"}), svg.texts("frequency-tick"));
  EXPECT_EQ((std::vector<std::string>{"-120", "-90", "-60", "-30", "0", "dB"}), svg.texts("colour-bar-label"));
  EXPECT_EQ(1u, svg.select("//s:image[@class='colour-bar']").size());
  // The time axis' labels are under the panel, its title with them.
  for (const auto& label : svg.select("//s:text[@class='time-label' or text()='time']"))
    EXPECT_GT(label.number("y"), place->bottom) << label.text;
}

TEST(spectrogram_panel, without_a_wall_only_the_lowpass_is_drawn_and_unusable_spectra_draw_no_panel) {
  const scanned_stream in;
  audio::spectrum_figures full = transcoded_spectrum();
  full.judgement.cutoff_hz.reset();
  full.judgement.verdict = audio::spectrum_verdict::full_band;
  full.judgement.typical_source_kbps.reset();
  {
    chart_drawing drawing = lay_out_chart("in.mp3", in.stream, {}, &full);
    const svg_document svg(svg_document_text(drawing));
    ASSERT_TRUE(svg.valid());
    EXPECT_TRUE(svg.select("//s:line[@class='spectrum-wall']").empty());
    EXPECT_EQ(1u, svg.select("//s:line[@class='spectrum-lowpass']").size());
    EXPECT_EQ(std::vector<std::string>{"spectrum: full band"}, svg.texts("spectrogram-title"));
  }
  chart_drawing without = lay_out_chart("in.mp3", in.stream, {});
  const std::string plain = svg_document_text(without);
  audio::spectrum_figures short_of_levels = transcoded_spectrum();
  short_of_levels.spectrogram_db.pop_back();
  audio::spectrum_figures no_columns = transcoded_spectrum();
  no_columns.columns = 0;
  no_columns.spectrogram_db.clear();
  audio::spectrum_figures no_band = transcoded_spectrum();
  no_band.top_hz = 0;
  for (const auto* unusable : {&short_of_levels, &no_columns, &no_band}) {
    chart_drawing drawing = lay_out_chart("in.mp3", in.stream, {}, unusable);
    EXPECT_EQ(plain, svg_document_text(drawing)) << "a spectrum it cannot draw changed the chart";
  }
}

TEST(spectrogram_panel, png_draws_the_lines_at_their_rows_the_columns_across_the_time_chart_and_loud_brighter) {
  const scanned_stream in;
  const audio::spectrum_figures spectrum = transcoded_spectrum();
  for (const chart_size size : {chart_size{}, chart_size{1600, 1000}, chart_size{480, 360}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    chart_drawing drawing = lay_out_chart("in.mp3", in.stream, size, &spectrum);
    const svg_document svg(svg_document_text(drawing));
    const std::optional<panel_place> place = place_in(svg);
    ASSERT_TRUE(place);
    const decoded_png png(module().render_png(drawing.scene()));
    ASSERT_TRUE(png.valid());
    ASSERT_EQ(size.width, png.width());
    ASSERT_EQ(static_cast<int>(std::ceil(drawing.scene().height)), png.height());

    // The rows of the panel's middle third where a colour is, their mean
    // as a y (a pixel row's middle).
    const auto rows_where = [&](auto is) {
      double sum = 0;
      int count = 0;
      const int from = static_cast<int>(place->left + (place->right - place->left) / 3);
      const int to = static_cast<int>(place->left + 2 * (place->right - place->left) / 3);
      for (int x = from; x < to; ++x)
        for (int y = static_cast<int>(place->top); y < static_cast<int>(place->bottom); ++y)
          if (is(png.at(x, y))) {
            sum += y + 0.5;
            ++count;
          }
      return count == 0 ? -1.0 : sum / count;
    };
    const double wall_y = rows_where([](colour c) { return c.red > 170 && c.green > 60 && c.green < 130 && c.blue < 60; });
    EXPECT_NEAR(place->y_of(wall_hz), wall_y, 1.5) << "the wall's line is not at 16 kHz";
    const double lowpass_y = rows_where([](colour c) { return c.red > 230 && c.green > 230 && c.blue > 230; });
    EXPECT_NEAR(place->y_of(keeps_hz), lowpass_y, 1.5) << "the lowpass's line is not at 20.5 kHz";

    // The first and last columns, at full scale, are the time chart's
    // first and last; the white picture around them.
    const int y = static_cast<int>(place->y_of(4000));
    const colour edge = as_colour(spectrogram_colour(edge_db));
    const int left = static_cast<int>(place->left);
    const int right = static_cast<int>(place->right);
    EXPECT_TRUE(near(edge, png.at(left, y))) << png.at(left, y);
    EXPECT_TRUE(near(edge, png.at(right - 1, y))) << png.at(right - 1, y);
    // Past three columns' width the edge's colour is gone.
    const int past = static_cast<int>(std::ceil(3 * (place->right - place->left) / spectrum.columns)) + 1;
    EXPECT_FALSE(near(edge, png.at(left + past, y))) << "the first columns are wider than their share";
    EXPECT_FALSE(near(edge, png.at(right - 1 - past, y))) << "the last columns are wider than their share";
    EXPECT_EQ(white, png.at(right, y));
    EXPECT_EQ(white, png.at(right + 1, y));

    // The colours follow the map: each band's level, the loud one lighter.
    const int x = (left + right) / 2;
    const colour loud = png.at(x, static_cast<int>(place->y_of(4000)));
    const colour quiet = png.at(x, static_cast<int>(place->y_of(12000)));
    const colour silent = png.at(x, static_cast<int>(place->y_of(18000)));
    EXPECT_TRUE(near(as_colour(spectrogram_colour(loud_db)), loud)) << loud;
    EXPECT_TRUE(near(as_colour(spectrogram_colour(quiet_db)), quiet)) << quiet;
    EXPECT_TRUE(near(as_colour(spectrogram_colour(silence_db)), silent)) << silent;
    EXPECT_GT(lightness(loud), lightness(quiet));
    EXPECT_GT(lightness(quiet), lightness(silent));
  }
}

}  // namespace
}  // namespace ratescope::test
