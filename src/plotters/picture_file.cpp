// Writing a plotter's picture.
#include "plotters/picture_file.h"

#include <cerrno>
#include <iostream>
#include <system_error>

#include "errors.h"
#include "util/replacement_file.h"

namespace ratescope {

namespace {

// The failure with the system's reason on the line after it, where the
// system gave one.
e_write_failure failure(const std::string& message, int reason) {
  e_write_failure e(message);
  if (reason != 0) e.set_detail(std::generic_category().message(reason));
  return e;
}

}  // namespace

void write_picture(const std::string& file_name, const std::function<bool(std::ostream&)>& write) {
  if (file_name == "-") {
    // Standard output's stream keeps no reason of its own: once it has
    // failed, the errno its failed write left is the one.
    errno = 0;
    if (write(std::cout) && std::cout.flush()) return;
    throw failure("Failed to write the picture to standard output", std::cout ? 0 : errno);
  }
  // An old picture stays whole until the new one is complete.
  tallow::file::replacement_file out(file_name);
  if (out.is_open() && write(out.stream()) && out.stream() && out.commit()) return;
  throw failure("Failed to write output file " + file_name, out.error());
}

}  // namespace ratescope
