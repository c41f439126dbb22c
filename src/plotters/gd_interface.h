// The GD image record, the GD binding of the graphics interface and the PNG writer.
#ifndef RATESCOPE_PLOTTERS_GD_INTERFACE_H
#define RATESCOPE_PLOTTERS_GD_INTERFACE_H

#include <memory>
#include <string>

#include "mp3/frame_list.h"
#include "plotters/bitrate_plotter.h"
#include "plotters/graphics_lib_interface.h"

struct gdImageStruct;  // libgd's image; only the binding includes <gd.h>

namespace ratescope {

/// Owns one GD true-colour image. Moving hands the image over; a moved-from
/// record holds no image.
class gd_image {
 public:
  /// A colour as three 0..255 components.
  struct rgb_bytes {
    int red;
    int green;
    int blue;
  };

  /// Takes ownership of handle, which must not be null.
  gd_image(gdImageStruct* handle, int width, int height, rgb_bytes background);
  ~gd_image();
  gd_image(gd_image&& other) noexcept;
  gd_image& operator=(gd_image&& other) noexcept;
  gd_image(const gd_image&) = delete;
  gd_image& operator=(const gd_image&) = delete;

  gdImageStruct* handle() const { return handle_; }
  int width() const { return width_; }
  int height() const { return height_; }
  /// The colour the image was filled with when it was made.
  const rgb_bytes& background() const { return background_; }

  /// Destroys the current image and takes ownership of handle instead; the
  /// background stays.
  void replace(gdImageStruct* handle, int width, int height);

 private:
  gdImageStruct* handle_;
  int width_;
  int height_;
  rgb_bytes background_;
};

/// A new GD binding. It raises e_error "Undefined internal error" (70) when
/// GD cannot make an image.
std::unique_ptr<graphics_lib_interface<gd_image, int>> make_gd_interface();

/// The picture of frames in memory, 1024 x 768, drawn as the plotter draws
/// it. Throws e_error "Failed to create images in memory." (69) when GD
/// cannot make an image.
gd_image draw_picture(const plot_options& options, const mp3::frame_list& frames);

/// Writes image to file_name as PNG, creating or truncating the file.
/// Throws e_write_failure "Failed to write output file " + file_name (73)
/// when the file cannot be opened, written or closed; a regular file that
/// was left partly written is removed then.
void write_png(const gd_image& image, const std::string& file_name);

}  // namespace ratescope

#endif
