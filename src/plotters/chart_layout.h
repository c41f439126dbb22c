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

 private:
  rs_scene scene_{};
  std::string title_;
  std::vector<rs_item> items_;
  std::deque<std::string> texts_;               // a deque: adding keeps earlier ones in place
  std::deque<std::vector<double>> point_lists_;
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
chart_drawing lay_out_chart(const std::string& name, const mp3::stream& scanned, chart_size size);

/// A small scene with a text in each of the chart's styles at the size,
/// drawn once ahead of the charts of a run to warm the drawing libraries.
chart_drawing lay_out_warm_up(chart_size size);

}  // namespace ratescope

#endif
