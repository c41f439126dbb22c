// Where a plotter's picture goes: a file replaced whole, or standard output.
#ifndef RATESCOPE_PLOTTERS_PICTURE_FILE_H
#define RATESCOPE_PLOTTERS_PICTURE_FILE_H

#include <functional>
#include <ostream>
#include <string>

namespace ratescope {

/// Writes a picture with write (false when it could not be made) to
/// file_name, "-" for standard output. An existing picture is replaced only
/// once the new one is complete (util/replacement_file.h). Throws
/// e_write_failure "Failed to write output file " + file_name (73) when the
/// file cannot be created, written or closed, leaving no partial file
/// ("Failed to write the picture to standard output" for "-"); its detail
/// is the system's reason ("No space left on device", "File too large"),
/// where the system gave one.
void write_picture(const std::string& file_name, const std::function<bool(std::ostream&)>& write);

}  // namespace ratescope

#endif
