// The drawing module of the readable chart, opened with dlopen when a
// chart is drawn: the program itself never links cairo, pango or
// fontconfig, which only the module loads.
#ifndef RATESCOPE_PLOTTERS_CHART_MODULE_H
#define RATESCOPE_PLOTTERS_CHART_MODULE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "plotters/chart_layout.h"
#include "drawing/chart_scene.h"
#include "util/trusted_module.h"

namespace ratescope {

/// A loaded drawing module: its entry points, found with dlsym. A module
/// once loaded stays loaded until the process ends (its threads keep their
/// fonts in it), so copies of this object are cheap and never unload it.
/// Rendering is safe from several threads at once.
class chart_module {
 public:
  /// Loads the module at path once open_trusted_module has found it safe
  /// (see util/trusted_module.h). Throws e_error (exit_unavailable, 69):
  /// "refusing the chart module " + path + ": " + the reason, such as
  /// "FOLDER is writable by others", when it is refused, and nothing of it
  /// has run; "Failed to load the chart module: " + dlerror's text when it
  /// is absent, cannot be loaded, lacks an entry point or was built for
  /// another scene version.
  explicit chart_module(const std::string& path);

  /// The module that open_trusted_module opened; throws as above.
  explicit chart_module(const module_opening& opened);

  /// The scene drawn at its size, width and height rounded up, as
  /// 0x00RRGGBB pixels row after row. Throws e_error "Failed to draw the
  /// chart: " + the module's message (exit_software, 70) when it fails,
  /// "Out of memory" (70) when an allocation failed, and "No fonts for the
  /// chart's text (install fonts-dejavu-core)" (exit_unavailable, 69) when
  /// fontconfig finds no font at all.
  std::vector<std::uint32_t> render_pixels(const rs_scene& scene) const;

  /// The scene as a one-page PDF, its size in points, the scene's title as
  /// the document's title. Throws e_error as render_pixels does.
  std::string render_pdf(const rs_scene& scene) const;

  /// The scene drawn as render_pixels draws it, as an 8-bit RGB PNG.
  /// Throws e_error as render_pixels does.
  std::string render_png(const rs_scene& scene) const;

  /// Readies the fonts of font_maps threads that will draw, by drawing
  /// warm_up once for each (see rs_prepare_function). Throws e_error as
  /// render_pixels does.
  void prepare(const rs_scene& warm_up, std::size_t font_maps) const;

 private:
  rs_render_pixels_function render_pixels_;
  rs_render_pdf_function render_pdf_;
  rs_render_png_function render_png_;
  rs_prepare_function prepare_;
};

/// The program's own module, loaded on the first call of the process
/// (safe from several threads at once): ratescope-chart.so in
/// <the executable's folder>/<the install's libdir seen from its bindir>/
/// ratescope/ (installed), else, when there is none there, beside the
/// executable (the build tree), with fontconfig's configuration loaded
/// once for the process before it is returned. A module found in the
/// first place is the one: refused or failing to load, it is not replaced
/// by the second. Throws the e_error of chart_module's constructor, at
/// that call and at every later one, when it does not load: the installed
/// place's "Failed to load the chart module: ..." when neither holds a
/// module.
const chart_module& program_chart_module();

/// The scene as PDF or PNG, drawn by the program's module (see above).
std::string render_chart_pdf(const rs_scene& scene);
std::string render_chart_png(const rs_scene& scene);

/// Loads the program's module and readies its fonts in threads of their
/// own while it lives, so that a run that will draw a chart does so while
/// it reads its file: loading the drawing libraries and fontconfig's
/// configuration, each about as long as reading a song, go on at once.
/// Once both are done, the fonts of each of the drawing_threads threads
/// that will draw charts are readied by drawing warm_up (lay_out_warm_up),
/// which leaves the fonts and the glyphs of the chart's texts in the
/// drawing libraries' caches, and each thread a font map whose fonts are
/// matched already: with more than one such thread, a chart waits for
/// them, so that no thread of a collection's workers starts the drawing
/// libraries' own threads; one thread alone draws as soon as it can. Any
/// chart waits for fontconfig's configuration: it is loaded once, never in
/// two threads at once. Waits for the threads when destroyed. A failure to
/// load is met again by the chart.
class chart_preparation {
 public:
  chart_preparation(chart_drawing warm_up, std::size_t drawing_threads);
  ~chart_preparation();
  chart_preparation(const chart_preparation&) = delete;
  chart_preparation& operator=(const chart_preparation&) = delete;

 private:
  chart_drawing warm_up_;
  std::thread fonts_;
  std::thread module_;
};

/// The scene's size in pixels: its width and height rounded up.
int scene_pixel_width(const rs_scene& scene);
int scene_pixel_height(const rs_scene& scene);

}  // namespace ratescope

#endif
