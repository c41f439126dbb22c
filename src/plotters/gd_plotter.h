// The image plotter: a 1024 x 768 PNG picture drawn with libgd.
#ifndef RATESCOPE_PLOTTERS_GD_PLOTTER_H
#define RATESCOPE_PLOTTERS_GD_PLOTTER_H

#include "mp3/frame_list.h"
#include "plotters/bitrate_plotter.h"
#include "plotters/gd_interface.h"

namespace ratescope {

/// The picture of frames in memory, 1024 x 768, drawn as the plotter draws
/// it. Throws e_error "Failed to create images in memory." (69) when GD
/// cannot make an image.
gd_image draw_picture(const plot_options& options, const mp3::frame_list& frames);

class gd_plotter : public bitrate_plotter {
 public:
  /// Draws the bar chart over the per-frame strip and writes it as PNG to
  /// options.output_file. Throws e_error (69) when GD cannot make the
  /// images, e_write_failure (73) when the file cannot be written.
  void plot(const mp3::stream& stream, const plot_options& options) const override;
  const plotter_type& type() const override;
  const plotter_info& info() const override;
};

}  // namespace ratescope

#endif
