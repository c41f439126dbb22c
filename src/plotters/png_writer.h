// The picture as a PNG file.
#ifndef RATESCOPE_PLOTTERS_PNG_WRITER_H
#define RATESCOPE_PLOTTERS_PNG_WRITER_H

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

}  // namespace ratescope

#endif
