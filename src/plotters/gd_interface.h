// The GD binding of the graphics interface and the PNG writer.
#ifndef RATESCOPE_PLOTTERS_GD_INTERFACE_H
#define RATESCOPE_PLOTTERS_GD_INTERFACE_H

#include <memory>
#include <string>

#include "plotters/gd_image.h"
#include "plotters/graphics_lib_interface.h"

namespace ratescope {

/// A new GD binding. It raises e_error "Undefined internal error" (70) when
/// GD cannot make an image.
std::unique_ptr<graphics_lib_interface<gd_image, int>> make_gd_interface();

/// Writes image to file_name as PNG, "-" for standard output. An existing
/// picture is replaced only once the new one is complete
/// (util/replacement_file.h). Throws e_write_failure "Failed to write
/// output file " + file_name (73) when the file cannot be created, written
/// or closed, leaving no partial file ("Failed to write the picture to
/// standard output" for "-").
void write_png(const gd_image& image, const std::string& file_name);

}  // namespace ratescope

#endif
