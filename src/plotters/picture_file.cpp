// Writing a plotter's picture.
#include "plotters/picture_file.h"

#include <iostream>

#include "errors.h"
#include "util/replacement_file.h"

namespace ratescope {

void write_picture(const std::string& file_name, const std::function<bool(std::ostream&)>& write) {
  if (file_name == "-") {
    if (write(std::cout) && std::cout.flush()) return;
    throw e_write_failure("Failed to write the picture to standard output");
  }
  // An old picture stays whole until the new one is complete.
  tallow::file::replacement_file out(file_name);
  if (out.is_open() && write(out.stream()) && out.stream() && out.commit()) return;
  throw e_write_failure("Failed to write output file " + file_name);
}

}  // namespace ratescope
