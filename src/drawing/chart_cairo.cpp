// The drawing module: renders a chart scene (plotters/chart_scene.h) with
// cairo, its texts laid out by pango in fonts fontconfig finds, into pixels
// or a one-page PDF. Built as ratescope-chart.so and opened with dlopen
// only when a chart is drawn, so that a console run never loads cairo,
// pango or fontconfig. Only the entry points are exported.
//
// Threads: a collection draws charts in several worker threads at once.
// cairo surfaces and contexts are each call's own; fontconfig's
// configuration is loaded once for the process and is safe to share;
// pango's font maps are not safe to use from two threads at once, so each
// thread lays out its texts in a font map of its own, prepared for it or
// made on its first chart, and kept, with the fonts it has loaded, until
// the thread ends.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pthread.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "drawing/chart_png.h"
#include "drawing/chart_scene.h"
#include "util/per_thread.h"

#define RS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The largest side cairo's image surfaces take.
constexpr double largest_side = 32767;

// A failure to report: the message goes to the caller's buffer, the status
// to the caller.
struct render_error {
  const char* message;
  rs_render_status status = rs_render_failed;
};

// The failure of a cairo status that is not success.
render_error cairo_failure(cairo_status_t status) {
  return {cairo_status_to_string(status),
          status == CAIRO_STATUS_NO_MEMORY ? rs_render_out_of_memory : rs_render_failed};
}

// Copies message into the caller's buffer of error_size bytes, cut to fit.
void report(const char* message, char* error, size_t error_size) {
  if (error == nullptr || error_size == 0) return;
  std::snprintf(error, error_size, "%s", message);
}

// fontconfig's configuration with the system's fonts, made current on the
// first chart of the process so that every thread's font map uses it (the
// program has loaded it already, in the thread that prepares the chart;
// this finds it loaded). Throws when it cannot be loaded, or when it finds
// no font at all: pango would then draw every text as nothing, without a
// word. A font that lacks some glyph is not this: fontconfig falls back.
void check_fonts() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  static rs_render_status status = rs_render_failed;
  ::pthread_once(&once, [] {
    if (FcInit() != FcTrue) return;
    FcFontSet* const fonts = FcConfigGetFonts(nullptr, FcSetSystem);
    status = fonts != nullptr && fonts->nfont > 0 ? rs_rendered : rs_render_no_fonts;
  });
  if (status == rs_render_no_fonts) throw render_error{"fontconfig finds no fonts", rs_render_no_fonts};
  if (status != rs_rendered) throw render_error{"fontconfig could not load its configuration"};
}

// Font maps made and warmed by rs_chart_prepare, before the threads that
// draw charts need them. Laying out a text in a new font map starts two of
// pango's helper threads for each text style (to match and sort the fonts
// of its pattern); a prepared map has done so already, so that a thread
// that takes one starts none, and none has to be made when memory is short.
class prepared_font_maps {
 public:
  void add(PangoFontMap* map) {
    const std::lock_guard<std::mutex> lock(mutex_);
    maps_.push_back(map);
  }

  // A prepared map, or null when there is none (left).
  PangoFontMap* take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (maps_.empty()) return nullptr;
    PangoFontMap* const map = maps_.back();
    maps_.pop_back();
    return map;
  }

 private:
  std::mutex mutex_;
  std::vector<PangoFontMap*> maps_;
};

// Never destroyed: maps not taken are the process's until it ends.
prepared_font_maps& prepared_maps() {
  static auto* const maps = new prepared_font_maps;
  return *maps;
}

// A pango font map, released with the object.
class owned_font_map {
 public:
  explicit owned_font_map(PangoFontMap* map) : map_(map) {
    if (map_ == nullptr) throw render_error{"pango could not make a font map"};
  }
  ~owned_font_map() {
    if (map_ != nullptr) g_object_unref(map_);
  }
  owned_font_map(const owned_font_map&) = delete;
  owned_font_map& operator=(const owned_font_map&) = delete;

  PangoFontMap* get() const { return map_; }
  PangoFontMap* release() {
    PangoFontMap* const map = map_;
    map_ = nullptr;
    return map;
  }

 private:
  PangoFontMap* map_;
};

// A prepared map where one is left, else a new one.
PangoFontMap* prepared_or_new_font_map() {
  PangoFontMap* const prepared = prepared_maps().take();
  return prepared != nullptr ? prepared : pango_cairo_font_map_new();
}

// The calling thread's pango font map, taken on its first chart and
// dropped when the thread ends.
struct thread_font_map : owned_font_map {
  thread_font_map() : owned_font_map(prepared_or_new_font_map()) {}
};

PangoFontMap* font_map() {
  static tallow::per_thread<thread_font_map> maps;
  return maps.get().get();
}

void set_colour(cairo_t* cr, const rs_colour& c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Strokes the current path in the item's stroke colour, width and dash.
void stroke(cairo_t* cr, const rs_item& item) {
  set_colour(cr, item.stroke);
  cairo_set_line_width(cr, item.line_width);
  if (item.dash > 0) {
    cairo_set_dash(cr, &item.dash, 1, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_stroke(cr);
}

// The item's points as the current path, closed for a polygon.
void trace_points(cairo_t* cr, const rs_item& item, bool close) {
  if (item.point_count > 0 && item.points == nullptr) throw render_error{"a shape has no points"};
  for (size_t i = 0; i < item.point_count; ++i) {
    const double x = item.points[2 * i];
    const double y = item.points[2 * i + 1];
    if (i == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  if (close && item.point_count > 0) cairo_close_path(cr);
}

// A pango layout of one text, released with the object.
class text_layout {
 public:
  text_layout(PangoContext* context, const char* family, const rs_item& item) : layout_(pango_layout_new(context)) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family);
    pango_font_description_set_weight(font, item.bold != 0 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, item.font_size * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout_, item.text, -1);
  }
  ~text_layout() { g_object_unref(layout_); }
  text_layout(const text_layout&) = delete;
  text_layout& operator=(const text_layout&) = delete;

  PangoLayout* get() const { return layout_; }

 private:
  PangoLayout* layout_;
};

// Draws a text with its anchor at (x, y) on its baseline: the layout's
// logical box begins, is centred or ends at x.
void draw_text(cairo_t* cr, PangoContext* context, const char* family, const rs_item& item) {
  if (item.text == nullptr) throw render_error{"a text item has no text"};
  if (!(item.font_size > 0)) throw render_error{"a text item has no font size"};
  const text_layout layout(context, family, item);
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  const double width = static_cast<double>(logical.width) / PANGO_SCALE;
  const double left = static_cast<double>(logical.x) / PANGO_SCALE;
  const double baseline = static_cast<double>(pango_layout_get_baseline(layout.get())) / PANGO_SCALE;
  double x = item.x - left;
  if (item.anchor == rs_anchor_middle) x -= width / 2;
  if (item.anchor == rs_anchor_end) x -= width;
  set_colour(cr, item.fill);
  cairo_move_to(cr, x, item.y - baseline);
  pango_cairo_show_layout(cr, layout.get());
  cairo_new_path(cr);
}

// A cairo surface, released with the object.
class surface_of {
 public:
  explicit surface_of(cairo_surface_t* surface) : surface_(surface) {}
  ~surface_of() { cairo_surface_destroy(surface_); }
  surface_of(const surface_of&) = delete;
  surface_of& operator=(const surface_of&) = delete;
  cairo_surface_t* get() const { return surface_; }

  // Throws the surface's error, if it has one.
  void check() const {
    const cairo_status_t status = cairo_surface_status(surface_);
    if (status != CAIRO_STATUS_SUCCESS) throw cairo_failure(status);
  }

 private:
  cairo_surface_t* surface_;
};

// A pattern, released with the object.
class pattern_of {
 public:
  explicit pattern_of(cairo_pattern_t* pattern) : pattern_(pattern) {}
  ~pattern_of() { cairo_pattern_destroy(pattern_); }
  pattern_of(const pattern_of&) = delete;
  pattern_of& operator=(const pattern_of&) = delete;
  cairo_pattern_t* get() const { return pattern_; }

 private:
  cairo_pattern_t* pattern_;
};

// Draws an image item: its RGB pixels copied into a surface of their own,
// scaled onto its rectangle. The pattern pads past its edges, so that the
// smoothed pixels at the rectangle's edges are the image's own, not mixed
// with nothing.
void draw_image(cairo_t* cr, const rs_item& item) {
  if (item.image == nullptr) throw render_error{"an image item has no pixels"};
  if (item.image_columns == 0 || item.image_rows == 0 || item.image_columns > largest_side ||
      item.image_rows > largest_side)
    throw render_error{"an image item's size is out of range"};
  if (!(item.w > 0 && item.h > 0)) return;
  const int columns = static_cast<int>(item.image_columns);
  const int rows = static_cast<int>(item.image_rows);
  const surface_of image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows));
  image.check();
  unsigned char* const data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  for (int y = 0; y < rows; ++y) {
    const uint8_t* from = item.image + static_cast<size_t>(y) * item.image_columns * 3;
    auto* to = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < columns; ++x, from += 3)
      to[x] = static_cast<uint32_t>(from[0]) << 16 | static_cast<uint32_t>(from[1]) << 8 | from[2];
  }
  cairo_surface_mark_dirty(image.get());
  const pattern_of pattern(cairo_pattern_create_for_surface(image.get()));
  cairo_matrix_t matrix;
  // The pattern's matrix maps the page to the image: the inverse of
  // placing the image on the rectangle.
  cairo_matrix_init_scale(&matrix, columns / item.w, rows / item.h);
  cairo_matrix_translate(&matrix, -item.x, -item.y);
  cairo_pattern_set_matrix(pattern.get(), &matrix);
  cairo_pattern_set_filter(pattern.get(), item.smooth != 0 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern.get());
  cairo_rectangle(cr, item.x, item.y, item.w, item.h);
  cairo_fill(cr);
}

void draw_item(cairo_t* cr, PangoContext* context, const char* family, const rs_item& item) {
  switch (item.kind) {
    case rs_rectangle:
      cairo_rectangle(cr, item.x, item.y, item.w, item.h);
      set_colour(cr, item.fill);
      if (item.line_width > 0) {
        cairo_fill_preserve(cr);
        stroke(cr, item);
      } else {
        cairo_fill(cr);
      }
      break;
    case rs_line:
      cairo_move_to(cr, item.x, item.y);
      cairo_line_to(cr, item.x + item.w, item.y + item.h);
      stroke(cr, item);
      break;
    case rs_polyline:
      trace_points(cr, item, false);
      stroke(cr, item);
      break;
    case rs_polygon:
      trace_points(cr, item, true);
      set_colour(cr, item.fill);
      cairo_fill(cr);
      break;
    case rs_text:
      draw_text(cr, context, family, item);
      break;
    case rs_image:
      draw_image(cr, item);
      break;
    default:
      throw render_error{"an item is of an unknown kind"};
  }
}

// The scene's checks every renderer makes before it draws.
void check_scene(const rs_scene* scene) {
  if (scene == nullptr) throw render_error{"no scene was given"};
  if (scene->version != RATESCOPE_CHART_SCENE_VERSION) throw render_error{"the scene is of another version"};
  if (!(scene->width >= 1 && scene->width <= largest_side && scene->height >= 1 && scene->height <= largest_side))
    throw render_error{"the scene's size is out of range"};
  if (scene->item_count > 0 && scene->items == nullptr) throw render_error{"the scene has no items"};
  check_fonts();
}

// A cairo context, released with the object.
class context_of {
 public:
  explicit context_of(cairo_surface_t* surface) : cr_(cairo_create(surface)) {}
  ~context_of() { cairo_destroy(cr_); }
  context_of(const context_of&) = delete;
  context_of& operator=(const context_of&) = delete;
  cairo_t* get() const { return cr_; }

 private:
  cairo_t* cr_;
};

// A pango context of the thread's font map for drawing with cr: text
// metrics are not hinted, so that a chart lays out alike in pixels and in
// PDF, and glyphs are smoothed in grey (the picture is not for one screen's
// subpixel order).
class pango_context_for {
 public:
  pango_context_for(cairo_t* cr, PangoFontMap* map) : context_(pango_font_map_create_context(map)) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_cairo_update_context(cr, context_);
  }
  ~pango_context_for() { g_object_unref(context_); }
  pango_context_for(const pango_context_for&) = delete;
  pango_context_for& operator=(const pango_context_for&) = delete;
  PangoContext* get() const { return context_; }

 private:
  PangoContext* context_;
};

// Draws the background and every item of scene on surface, its texts laid
// out in map.
void draw_scene(const rs_scene& scene, cairo_surface_t* surface, PangoFontMap* map) {
  const context_of cr(surface);
  const pango_context_for context(cr.get(), map);
  const char* family = scene.font_family != nullptr ? scene.font_family : "DejaVu Sans";
  set_colour(cr.get(), scene.background);
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
  for (size_t i = 0; i < scene.item_count; ++i) {
    draw_item(cr.get(), context.get(), family, scene.items[i]);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw cairo_failure(cairo_status(cr.get()));
  }
}

// Where the PDF's bytes go: the caller's write function and its context.
struct pdf_output {
  rs_write_function write;
  void* context;
};

cairo_status_t write_pdf(void* closure, const unsigned char* data, unsigned int length) {
  const pdf_output& out = *static_cast<const pdf_output*>(closure);
  return out.write(out.context, data, length) != 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// Runs a renderer, turning its failures into a message and a status.
template <class Render>
int guarded(char* error, size_t error_size, Render render) {
  try {
    render();
    return rs_rendered;
  } catch (const render_error& e) {
    report(e.message, error, error_size);
    return e.status;
  } catch (const std::bad_alloc&) {
    report("out of memory", error, error_size);
    return rs_render_out_of_memory;
  } catch (const std::exception& e) {
    report(e.what(), error, error_size);
  }
  return rs_render_failed;
}

// Draws the scene into rows of cairo's RGB24 pixels: 32-bit words whose
// top byte is left undefined, its texts laid out in map (the thread's own
// by default).
void draw_pixels(const rs_scene& scene, uint32_t* pixels, size_t stride, PangoFontMap* map = nullptr) {
  const int width = static_cast<int>(std::ceil(scene.width));
  const int height = static_cast<int>(std::ceil(scene.height));
  if (pixels == nullptr) throw render_error{"no pixels were given"};
  if (stride % 4 != 0 || stride < static_cast<size_t>(width) * 4)
    throw render_error{"the rows' stride does not hold a row of 32-bit pixels"};
  const surface_of surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                               CAIRO_FORMAT_RGB24, width, height,
                                                               static_cast<int>(stride)));
  surface.check();
  draw_scene(scene, surface.get(), map != nullptr ? map : font_map());
  cairo_surface_flush(surface.get());
  surface.check();
}

}  // namespace

// Draws into the caller's rows, the top byte of each pixel cleared, so the
// caller gets 0x00RRGGBB.
RS_EXPORT int rs_chart_render_pixels(const rs_scene* scene, uint32_t* pixels, size_t stride, char* error,
                                     size_t error_size) {
  return guarded(error, error_size, [&] {
    check_scene(scene);
    draw_pixels(*scene, pixels, stride);
    const int width = static_cast<int>(std::ceil(scene->width));
    const int height = static_cast<int>(std::ceil(scene->height));
    for (int y = 0; y < height; ++y) {
      uint32_t* row = pixels + static_cast<size_t>(y) * (stride / 4);
      for (int x = 0; x < width; ++x) row[x] &= 0x00FFFFFFu;
    }
  });
}

RS_EXPORT int rs_chart_render_pdf(const rs_scene* scene, rs_write_function write, void* context, char* error,
                                  size_t error_size) {
  return guarded(error, error_size, [&] {
    check_scene(scene);
    if (write == nullptr) throw render_error{"no write function was given"};
    pdf_output out{write, context};
    const surface_of surface(cairo_pdf_surface_create_for_stream(write_pdf, &out, scene->width, scene->height));
    surface.check();
    if (scene->title != nullptr) cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, scene->title);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "ratescope");
    draw_scene(*scene, surface.get(), font_map());
    cairo_surface_finish(surface.get());
    surface.check();
  });
}

// Drawn into pixels of its own, kept by the thread for its next chart,
// then encoded.
RS_EXPORT int rs_chart_render_png(const rs_scene* scene, rs_write_function write, void* context, char* error,
                                  size_t error_size) {
  // Cairo paints every pixel, the background first: the buffer need not
  // be cleared, nor its pages faulted in before.
  static tallow::per_thread<ratescope::chart_buffer> kept;
  return guarded(error, error_size, [&] {
    check_scene(scene);
    if (write == nullptr) throw render_error{"no write function was given"};
    const int width = static_cast<int>(std::ceil(scene->width));
    const int height = static_cast<int>(std::ceil(scene->height));
    const size_t stride = static_cast<size_t>(width) * sizeof(uint32_t);
    auto* const pixels = static_cast<uint32_t*>(kept.get().of_size(stride * static_cast<size_t>(height)));
    // The encoder reads the colour bytes only: the top byte stays as cairo
    // left it.
    draw_pixels(*scene, pixels, stride);
    const std::string png = ratescope::chart_png(pixels, width, height, stride);
    if (png.empty()) throw render_error{"the PNG could not be compressed"};
    if (write(context, reinterpret_cast<const unsigned char*>(png.data()), png.size()) == 0)
      throw render_error{"the PNG could not be written"};
  });
}

// Each map is warmed in this thread and then left for a thread that draws.
RS_EXPORT int rs_chart_prepare(const rs_scene* warm_up, size_t font_maps, char* error, size_t error_size) {
  return guarded(error, error_size, [&] {
    check_scene(warm_up);
    const int width = static_cast<int>(std::ceil(warm_up->width));
    const int height = static_cast<int>(std::ceil(warm_up->height));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < font_maps; ++i) {
      owned_font_map map(pango_cairo_font_map_new());
      draw_pixels(*warm_up, pixels.data(), static_cast<size_t>(width) * sizeof(uint32_t), map.get());
      prepared_maps().add(map.get());
      map.release();
    }
  });
}

RS_EXPORT int rs_chart_module_version(void) { return RATESCOPE_CHART_SCENE_VERSION; }

// The entry points have the types the program looks them up as.
static_assert(std::is_same_v<decltype(&rs_chart_render_pixels), rs_render_pixels_function>);
static_assert(std::is_same_v<decltype(&rs_chart_render_pdf), rs_render_pdf_function>);
static_assert(std::is_same_v<decltype(&rs_chart_module_version), rs_module_version_function>);
static_assert(std::is_same_v<decltype(&rs_chart_render_png), rs_render_png_function>);
static_assert(std::is_same_v<decltype(&rs_chart_prepare), rs_prepare_function>);
