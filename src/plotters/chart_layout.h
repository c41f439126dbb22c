// The readable chart's layout: what a scanned stream shows as shapes and
// texts, before any library draws them.
#ifndef RATESCOPE_PLOTTERS_CHART_LAYOUT_H
#define RATESCOPE_PLOTTERS_CHART_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "drawing/chart_scene.h"
#include "plotters/chart_size.h"

namespace ratescope {

namespace mp3 {
class stream;
}
namespace audio {
struct spectrum_figures;
}

/// The font the chart's texts are set in.
inline constexpr const char* chart_font_family = "DejaVu Sans";

/// A laid-out chart: its scene and the texts and points the scene's items
/// point into. Moving keeps the pointers valid; copying is not offered.
class chart_drawing {
 public:
  chart_drawing(chart_size size, const std::string& title);
  chart_drawing(chart_drawing&&) = default;
  chart_drawing& operator=(chart_drawing&&) = default;
  chart_drawing(const chart_drawing&) = delete;
  chart_drawing& operator=(const chart_drawing&) = delete;

  /// The scene, valid while the drawing lives and is not added to.
  const rs_scene& scene();

  /// Appends an item; its text and points are copied into the drawing.
  void add(rs_item item, const std::string& text = {}, std::vector<double> points = {});

  /// Appends an image item of columns x rows pixels, rgb holding 3 bytes a
  /// pixel row after row from the top; kept by the drawing.
  void add_image(rs_item item, std::vector<std::uint8_t> rgb, std::size_t columns, std::size_t rows,
                 const std::string& text = {});

  /// Sets the scene's height (the picture grows under what is laid out).
  void set_height(double height) { scene_.height = height; }

 private:
  rs_scene scene_{};
  std::string title_;
  std::vector<rs_item> items_;
  std::deque<std::string> texts_;               // a deque: adding keeps earlier ones in place
  std::deque<std::vector<double>> point_lists_;
  std::deque<std::vector<std::uint8_t>> images_;
};

/// Lays out the chart of a scanned stream named name (any bytes: shown as
/// UTF-8, each byte that is none, each control character and each
/// noncharacter as U+FFFD, so that every renderer can draw it) at the size: a title and a
/// line of facts; the frames per bitrate of the file's table as bars with
/// their counts and shares; the bitrate over time, each pixel column the
/// lowest, highest and mean bitrate of its frames, and the average as a
/// dashed line, labelled above the time chart; the findings at their place
/// in time, and in a legend whose rows wrap within the picture's width,
/// raising the time chart when they are more than three: a line a kind,
/// with the playing time of its first finding and, for a file shorter
/// than its VBR header counts, how long it plays of how long it should, as
/// the file's record (record/file_summary.h) gives them.
/// Walks the frames once, so a long file lays out in bounded memory.
///
/// With a spectrum (spectrogram_db of rows x columns levels; none, or one
/// whose levels do not fill its rows and columns, draws no panel) the
/// picture grows by a panel under the time chart, on its time axis: the
/// spectrogram as an image whose columns span the time chart's width and
/// whose rows go up from 0 Hz to top_hz, coloured by viridis from -120 dB
/// (and below) to 0 dB, with that scale as a colour bar, the verdict as
/// its title, and lines at the wall where the content stops (cutoff_hz)
/// and at what the encoding keeps (encoding_keeps_hz), each labelled. The
/// time axis' labels move under the panel, the legend under them.
chart_drawing lay_out_chart(const std::string& name, const mp3::stream& scanned, chart_size size,
                            const audio::spectrum_figures* spectrum = nullptr);

/// The colour of a spectrogram's level in dB: viridis from dark purple at
/// -120 dB and below to yellow at 0 dB and above; a level that is no
/// number is the darkest.
rs_colour spectrogram_colour(double db);

/// A small scene with a text in each of the chart's styles at the size,
/// drawn once ahead of the charts of a run to warm the drawing libraries.
chart_drawing lay_out_warm_up(chart_size size);

}  // namespace ratescope

#endif
