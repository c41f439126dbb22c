// The picture as a PNG file, and rendered pixels as PNG bytes.
#ifndef RATESCOPE_PLOTTERS_PNG_WRITER_H
#define RATESCOPE_PLOTTERS_PNG_WRITER_H

#include <cstdint>
#include <string>

#include "plotters/gd_image.h"

namespace ratescope {

/// Writes image to file_name as PNG, "-" for standard output. An existing
/// picture is replaced only once the new one is complete
/// (util/replacement_file.h). Throws e_write_failure "Failed to write
/// output file " + file_name (73) when the file cannot be created, written
/// or closed, leaving no partial file ("Failed to write the picture to
/// standard output" for "-").
void write_png(const gd_image& image, const std::string& file_name);

/// The pixels (width x height of them, 0x00RRGGBB, row after row; the top
/// byte is ignored) as a PNG file's bytes: a palette PNG when they have at
/// most 256 colours, else an 8-bit RGB one, compressed for speed rather
/// than size. Empty when width or height is not positive or zlib fails.
std::string encode_rgb_png(const std::uint32_t* pixels, int width, int height);

}  // namespace ratescope

#endif
