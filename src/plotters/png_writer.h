// The picture as a PNG file.
#ifndef RATESCOPE_PLOTTERS_PNG_WRITER_H
#define RATESCOPE_PLOTTERS_PNG_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "plotters/gd_image.h"

namespace ratescope {

/// Writes image to file_name as PNG, "-" for standard output, as
/// write_picture (plotters/picture_file.h) writes a picture, with its
/// failures.
void write_png(const gd_image& image, const std::string& file_name);

/// An 8-bit RGB PNG of rows x columns pixels, 3 bytes each (red, green,
/// blue), row after row from the top: for a small image embedded in a
/// document. Each row is filtered Up (a spectrogram's neighbouring rows
/// are alike). Empty when compressing failed; throws std::bad_alloc when
/// memory runs out.
std::string rgb_png(const std::uint8_t* rgb, std::size_t columns, std::size_t rows);

}  // namespace ratescope

#endif
