// The picture as a PNG file.
#ifndef RATESCOPE_PLOTTERS_PNG_WRITER_H
#define RATESCOPE_PLOTTERS_PNG_WRITER_H

#include <string>

#include "plotters/gd_image.h"

namespace ratescope {

/// Writes image to file_name as PNG, "-" for standard output, as
/// write_picture (plotters/picture_file.h) writes a picture, with its
/// failures.
void write_png(const gd_image& image, const std::string& file_name);

}  // namespace ratescope

#endif
