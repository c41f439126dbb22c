// The readable chart's size: one type from the command line to the layout.
#ifndef RATESCOPE_PLOTTERS_CHART_SIZE_H
#define RATESCOPE_PLOTTERS_CHART_SIZE_H

namespace ratescope {

/// The chart's size in pixels (points in PDF); 1200 x 800 unless --size
/// says otherwise.
struct chart_size {
  int width = 1200;
  int height = 800;
};

/// The smallest and largest size the chart is laid out at: below it the
/// texts would run into each other; above it a picture costs more memory
/// than it shows.
inline constexpr chart_size smallest_chart{480, 360};
inline constexpr chart_size largest_chart{8000, 8000};

}  // namespace ratescope

#endif
