// The readable chart as plain data: shapes and texts in drawing order, as
// the chart plotter lays them out and the drawing module renders them.
//
// Plain C structures, so that the module (built against cairo and pango,
// loaded only when a chart is drawn) and the program share no C++ type.
#ifndef RATESCOPE_DRAWING_CHART_SCENE_H
#define RATESCOPE_DRAWING_CHART_SCENE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Raised whenever the layout of these structures or what the entry points
/// return changes; the program refuses a module of another version.
#define RATESCOPE_CHART_SCENE_VERSION 4

/// A colour with alpha, each 0..255 (255: opaque).
typedef struct rs_colour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
} rs_colour;

typedef enum rs_item_kind {
  /// A rectangle from (x, y), w wide and h high: filled with fill, its
  /// outline (line_width, unless 0) in stroke.
  rs_rectangle = 0,
  /// A straight line from (x, y) to (x + w, y + h) in stroke.
  rs_line = 1,
  /// Lines through points (x, y pairs) in stroke, not closed.
  rs_polyline = 2,
  /// The closed shape through points, filled with fill.
  rs_polygon = 3,
  /// text in fill: (x, y) is the anchor on its baseline.
  rs_text = 4,
  /// An image of image_columns x image_rows pixels (image) scaled to fill
  /// the rectangle from (x, y), w wide and h high: nearest neighbour, or
  /// smoothed (bilinear) when smooth is nonzero; the rectangle's edges
  /// stay sharp either way.
  rs_image = 5
} rs_item_kind;

typedef enum rs_anchor {
  rs_anchor_start = 0,   ///< the text begins at x
  rs_anchor_middle = 1,  ///< the text is centred on x
  rs_anchor_end = 2      ///< the text ends at x
} rs_anchor;

/// One shape or text. Coordinates are in pixels (PNG) or points (PDF) from
/// the top-left corner, x to the right and y downwards.
typedef struct rs_item {
  int kind;  ///< an rs_item_kind
  double x;
  double y;
  double w;
  double h;
  rs_colour fill;
  rs_colour stroke;
  double line_width;  ///< of lines and outlines
  double dash;        ///< dash and gap length of a line; 0 for a solid one
  const double* points;  ///< polyline and polygon: point_count x, y pairs
  size_t point_count;
  const char* text;      ///< UTF-8, NUL-terminated
  double font_size;      ///< the text's size in pixels (em)
  int anchor;            ///< an rs_anchor
  int bold;              ///< nonzero for bold text
  const char* role;      ///< what the item shows, e.g. "bar", "title"; a class in SVG
  /// An image's pixels: image_rows rows from the top, each image_columns
  /// pixels from the left, each 3 bytes (red, green, blue); opaque.
  const uint8_t* image;
  size_t image_columns;
  size_t image_rows;
  int smooth;  ///< an image: nonzero to smooth it as it is scaled
} rs_item;

/// A whole chart: its size, background and items, bottom first.
typedef struct rs_scene {
  int version;  ///< RATESCOPE_CHART_SCENE_VERSION
  double width;
  double height;
  rs_colour background;
  const char* title;       ///< UTF-8: the document's title (PDF metadata)
  const char* font_family; ///< e.g. "DejaVu Sans"
  const rs_item* items;
  size_t item_count;
} rs_scene;

/// What a renderer returns: 0 when it drew the scene, else why not, with a
/// message in its error buffer.
typedef enum rs_render_status {
  rs_rendered = 0,
  rs_render_failed = 1,         ///< anything not below
  rs_render_out_of_memory = 2,  ///< an allocation failed
  rs_render_no_fonts = 3        ///< fontconfig finds no font at all
} rs_render_status;

/// Receives bytes a renderer makes; returns nonzero on success.
typedef int (*rs_write_function)(void* context, const unsigned char* data, size_t length);

/// The module's entry points, found by these names with dlsym.
///
/// rs_chart_render_pixels: draws the scene at its size (width and height
/// rounded up) into pixels, row after row, stride bytes apart (a multiple
/// of 4, at least 4 x width), each pixel 0x00RRGGBB in a uint32_t (opaque:
/// drawn on the background). Returns an rs_render_status: on a failure it
/// writes a message of at most error_size bytes (NUL included) into error.
typedef int (*rs_render_pixels_function)(const rs_scene* scene, uint32_t* pixels, size_t stride, char* error,
                                         size_t error_size);
/// rs_chart_render_pdf: writes the scene as a one-page PDF through write.
/// Returns an rs_render_status, as rs_chart_render_pixels does.
typedef int (*rs_render_pdf_function)(const rs_scene* scene, rs_write_function write, void* context,
                                      char* error, size_t error_size);
/// rs_chart_render_png: draws the scene as rs_chart_render_pixels does and
/// writes it as an 8-bit RGB PNG through write. Returns an
/// rs_render_status, as rs_chart_render_pixels does.
typedef int (*rs_render_png_function)(const rs_scene* scene, rs_write_function write, void* context,
                                      char* error, size_t error_size);
/// rs_chart_prepare: readies font_maps font maps for as many threads that
/// will draw, each by drawing warm_up with it (pango matches the fonts of
/// each text style in threads of its own the first time a map lays it
/// out); a thread that later draws takes one, else makes its own. Returns
/// an rs_render_status, as rs_chart_render_pixels does.
typedef int (*rs_prepare_function)(const rs_scene* warm_up, size_t font_maps, char* error, size_t error_size);
/// rs_chart_module_version: the RATESCOPE_CHART_SCENE_VERSION the module
/// was built with.
typedef int (*rs_module_version_function)(void);

#ifdef __cplusplus
}
#endif

#endif
