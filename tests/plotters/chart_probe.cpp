// Draws a one-text chart as PDF through the program's own module lookup
// and writes it to standard output; a failure's message goes to standard
// error and its exit code ends the run. The loader tests run copies of it
// in the installed layout and the build tree's.
#include <iostream>

#include "errors.h"
#include "plotters/chart_module.h"
#include "drawing/chart_scene.h"

int main() {
  rs_item label{};
  label.kind = rs_text;
  label.x = 10;
  label.y = 20;
  label.fill = rs_colour{0, 0, 0, 255};
  label.text = "probe";
  label.font_size = 12;
  rs_scene scene{};
  scene.version = RATESCOPE_CHART_SCENE_VERSION;
  scene.width = 100;
  scene.height = 40;
  scene.background = rs_colour{255, 255, 255, 255};
  scene.title = "probe";
  scene.font_family = "DejaVu Sans";
  scene.items = &label;
  scene.item_count = 1;
  try {
    std::cout << ratescope::render_chart_pdf(scene);
  } catch (const ratescope::e_error& e) {
    std::cerr << e.what() << '\n';
    return e.code();
  }
  return 0;
}
