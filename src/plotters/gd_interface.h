// The GD binding of the graphics interface.
#ifndef RATESCOPE_PLOTTERS_GD_INTERFACE_H
#define RATESCOPE_PLOTTERS_GD_INTERFACE_H

#include <memory>

#include "plotters/gd_image.h"
#include "plotters/graphics_lib_interface.h"

namespace ratescope {

/// A new GD binding. It raises e_error "Undefined internal error" (70) when
/// GD cannot make an image. With reuse_images, its images come from the
/// calling thread's image pool where it has one of the size, and go back
/// to it, for runs that draw one picture after another.
std::unique_ptr<graphics_lib_interface<gd_image, int>> make_gd_interface(bool reuse_images);

}  // namespace ratescope

#endif
