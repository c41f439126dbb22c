// The small drawing vocabulary the image plotter needs from a graphics library.
#ifndef RATESCOPE_PLOTTERS_GRAPHICS_LIB_INTERFACE_H
#define RATESCOPE_PLOTTERS_GRAPHICS_LIB_INTERFACE_H

#include <string>

namespace ratescope {

/// A colour as fractions from 0 to 1.
struct rgb {
  double red;
  double green;
  double blue;
};

/// Drawing operations over a library's image and colour types. Coordinates
/// are pixels from the top-left corner, x to the right, y downwards; nothing
/// is checked against the image's size, the library clips.
template <class Image, class Color>
struct graphics_lib_interface {
  /// A new image of the given size, filled white.
  virtual Image create_image(int width, int height) = 0;
  /// Scales the whole image to the new size in place, on its background;
  /// does nothing when the size is unchanged.
  virtual void resize_image(Image& image, int width, int height) = 0;
  /// A new image holding top above bottom, with top's background.
  virtual Image stack_images(const Image& top, const Image& bottom) = 0;
  /// The colour of image nearest to colour, each component truncated to 0..255.
  virtual Color make_color(const Image& image, const rgb& colour) = 0;
  /// A line including both end points.
  virtual void draw_line(Image& image, int x1, int y1, int x2, int y2, const Color& colour) = 0;
  /// A black outline from (x1, y1) to (x2, y2) filled with fill inside;
  /// nothing at all unless x2 - x1 >= 3 and y2 - y1 >= 3.
  virtual void draw_box(Image& image, int x1, int y1, int x2, int y2, const Color& fill) = 0;
  /// Text centred horizontally and vertically on (x, y).
  virtual void draw_centered_text(Image& image, int x, int y, const Color& colour,
                                  const std::string& text) = 0;
  virtual ~graphics_lib_interface() = default;
};

}  // namespace ratescope

#endif
