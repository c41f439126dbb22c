#include "plotters/gd_plotter.h"

#include "errors.h"

namespace ratescope {

void gd_plotter::plot(const mp3::stream&, const plot_options&) const {
  throw e_error("Image output is not available in this build.", exit_unavailable);
}

const plotter_type& gd_plotter::type() const {
  static const plotter_type t = graphical | file_output;
  return t;
}

const plotter_info& gd_plotter::info() const {
  static const plotter_info i{"gd", type()};
  return i;
}

}  // namespace ratescope
