// The GD image record, the GD binding of the graphics interface and the PNG writer.
#ifndef RATESCOPE_PLOTTERS_GD_INTERFACE_H
#define RATESCOPE_PLOTTERS_GD_INTERFACE_H

#include <memory>
#include <string>
#include <vector>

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

  /// The GD image, every pixel drawn so far set in it.
  gdImageStruct* handle() const;
  /// The GD image for calls that read or set its settings (size, clip,
  /// flags, colours) but no pixel: pixels still pending are not set in it.
  gdImageStruct* settings() const { return handle_; }
  int width() const { return width_; }
  int height() const { return height_; }
  /// The colour the image was filled with when it was made.
  const rgb_bytes& background() const { return background_; }

  /// Draws the vertical line from (x, y1) to (x, y2) as gdImageLine draws
  /// it with colour, and returns true, when the image is set to draw plain
  /// one-pixel lines without blending; else draws nothing and returns false.
  /// Lines at consecutive columns over the same rows are set row by row
  /// when the pixels are next asked for: a strip of a million columns is
  /// then written in a few long passes instead of a cache miss per pixel.
  bool draw_vertical_line(int x, int y1, int y2, int colour);

  /// Sets every pixel to colour, as a flood fill of a new image with
  /// blending off gives. The pixels are written when next asked for, so a
  /// wide strip that is only drawn and scaled down is never written whole.
  void fill(int colour);

  /// The pixel at (x, y), inside the image, as drawn so far; pending
  /// pixels are read where they wait, not set.
  int pixel(int x, int y) const;

 private:
  // Lines drawn at columns first, first + 1, ... from row top to row bottom,
  // one colour each, not yet set in the GD image.
  struct column_run {
    int first = 0;
    int top = 0;
    int bottom = -1;
    std::vector<int> colours;
  };
  void write_pending() const;
  // Destroys the current image and takes ownership of handle instead.
  void replace(gdImageStruct* handle, int width, int height);

  gdImageStruct* handle_;
  int width_;
  int height_;
  rgb_bytes background_;
  mutable bool unfilled_ = false;  // every pixel is fill_colour_ but not yet written
  int fill_colour_ = 0;
  mutable column_run pending_;
};

/// A new GD binding. It raises e_error "Undefined internal error" (70) when
/// GD cannot make an image.
std::unique_ptr<graphics_lib_interface<gd_image, int>> make_gd_interface();

/// Writes image to file_name as PNG. An existing picture is replaced only
/// once the new one is complete (util/replacement_file.h). Throws
/// e_write_failure "Failed to write output file " + file_name (73) when the
/// file cannot be created, written or closed, leaving no partial file.
void write_png(const gd_image& image, const std::string& file_name);

}  // namespace ratescope

#endif
