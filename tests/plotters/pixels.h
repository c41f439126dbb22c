// Reading pixels back: from a GD image, or from PNG bytes decoded by libgd.
#ifndef RATESCOPE_TESTS_PLOTTERS_PIXELS_H
#define RATESCOPE_TESTS_PLOTTERS_PIXELS_H

#include <ostream>
#include <string>

#include <gd.h>

namespace ratescope::test {

/// A pixel's colour as 0..255 components.
struct colour {
  int red;
  int green;
  int blue;
};

inline bool operator==(const colour& a, const colour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(const colour& a, const colour& b) { return !(a == b); }
inline std::ostream& operator<<(std::ostream& out, const colour& c) {
  return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

constexpr colour white{255, 255, 255};
constexpr colour black{0, 0, 0};

/// The colour at (x, y) of a true-colour image.
inline colour pixel(gdImagePtr image, int x, int y) {
  const int c = gdImageGetTrueColorPixel(image, x, y);
  return {gdTrueColorGetRed(c), gdTrueColorGetGreen(c), gdTrueColorGetBlue(c)};
}

/// A PNG file's content decoded by libgd; not valid() when it is no PNG.
class decoded_png {
 public:
  explicit decoded_png(std::string bytes)
      : image_(bytes.empty() ? nullptr
                             : gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), bytes.data())) {}
  ~decoded_png() {
    if (image_ != nullptr) gdImageDestroy(image_);
  }
  decoded_png(const decoded_png&) = delete;
  decoded_png& operator=(const decoded_png&) = delete;

  bool valid() const { return image_ != nullptr; }
  int width() const { return gdImageSX(image_); }
  int height() const { return gdImageSY(image_); }
  colour at(int x, int y) const { return pixel(image_, x, y); }

 private:
  gdImagePtr image_;
};

}  // namespace ratescope::test

#endif
