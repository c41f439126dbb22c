// The GD image record the binding draws on.
#ifndef RATESCOPE_PLOTTERS_GD_IMAGE_H
#define RATESCOPE_PLOTTERS_GD_IMAGE_H

#include <vector>

struct gdImageStruct;  // libgd's image; only the binding includes <gd.h>

namespace ratescope {

/// Owns one GD true-colour image, made when the first pixel must be set in
/// it: a strip that is only drawn and scaled down never needs one. Moving
/// hands the image over; a moved-from record holds no image. Its clip, line
/// thickness and blending are set through the record, which remembers them
/// for its own drawing (gd.h has no reader for the last two); it is made
/// with blending off.
///
/// A picture of bars and strip lines is mostly rows alike: the record keeps
/// runs of alike rows as one row set in the GD image, the run's first, and
/// sets the others only when the whole image is asked for (handle()).
/// Drawing that covers the same columns of every row of a run changes the
/// run's one row; drawing through GD asks for the rows it covers.
class gd_image {
 public:
  /// A colour as three 0..255 components.
  struct rgb_bytes {
    int red;
    int green;
    int blue;
  };

  /// A clip rectangle, corners included, as GD keeps it.
  struct clip_box {
    int left;
    int top;
    int right;
    int bottom;
  };

  /// A record of an image of width x height (both above 0), no GD image
  /// made yet, its pixels not yet set. When pooled, the GD image is taken
  /// from the thread's image pool if it has one of the size, and goes back
  /// to the pool of the thread that destroys the record.
  gd_image(int width, int height, rgb_bytes background, bool pooled);
  ~gd_image();
  gd_image(gd_image&& other) noexcept;
  gd_image& operator=(gd_image&& other) noexcept;
  gd_image(const gd_image&) = delete;
  gd_image& operator=(const gd_image&) = delete;

  /// The GD image, every pixel drawn so far set in it. This and every call
  /// below that needs the GD image makes it if it is not made yet, and
  /// raises e_error "Undefined internal error" (70) when GD cannot.
  gdImageStruct* handle() const;
  /// The GD image with every pixel of rows top to bottom set in it (both
  /// clamped to the image), for a GD call that draws on those rows only;
  /// other rows may not be set.
  gdImageStruct* handle_for_rows(int top, int bottom);
  /// The GD image for calls that read its settings (size, transparent
  /// colour), set its transparent colour or ask for colours, but touch no
  /// pixel: pixels still pending are not set in it.
  gdImageStruct* settings() const { return made(); }
  /// True when a transparent colour was set, which no image has at first.
  bool has_transparent_colour() const;
  /// Sets GD's clip rectangle, which GD fits into the image.
  void set_clip(int x1, int y1, int x2, int y2);
  const clip_box& clip() const { return clip_; }
  /// Sets the thickness GD draws lines with.
  void set_thickness(int thickness);
  int thickness() const { return thickness_; }
  /// Turns GD's alpha blending on or off.
  void set_blending(bool on);
  bool blending() const { return blending_; }
  int width() const { return width_; }
  int height() const { return height_; }
  /// The colour the image was filled with when it was made.
  const rgb_bytes& background() const { return background_; }

  /// Draws the vertical line from (x, y1) to (x, y2) as gdImageLine draws
  /// it with colour, and returns true, when the image is set to draw plain
  /// one-pixel lines without blending; else draws nothing and returns false.
  /// Lines at consecutive columns over the same rows are set together when
  /// the pixels are next asked for: a strip of a million columns is then
  /// written in a few long passes instead of a cache miss per pixel.
  bool draw_vertical_line(int x, int y1, int y2, int colour);

  /// Sets columns left to right of rows top to bottom to colour, all four
  /// inside the image, left <= right and top <= bottom.
  void set_span(int left, int right, int top, int bottom, int colour);

  /// Sets every pixel to colour, as a flood fill of a new image with
  /// blending off gives: one row, which every other row repeats, written
  /// when the pixels are next asked for, so that a wide strip that is only
  /// drawn and scaled down is never written at all.
  void fill(int colour);

  /// The pixel at (x, y), inside the image, as drawn so far; pending
  /// pixels are read where they wait, not set.
  int pixel(int x, int y) const;

  /// Marks rows as repeats of the row above them, for an image whose rows
  /// were set in the GD image directly: sources[y] is the row whose pixels
  /// row y holds, y itself for the first row of a run, sources[y - 1] for
  /// the others. sources has one entry per row; a fill or lines pending
  /// are dropped.
  void share_rows(std::vector<int> sources);

  /// Row y, inside the image, as drawn so far: width() pixels, read only,
  /// valid until the image is next drawn on or asked for its handle.
  const int* row(int y) const;

  /// True when row y (1 <= y < height()) holds the same pixels as row y - 1.
  bool repeats_row_above(int y) const;

 private:
  // Lines drawn at columns first, first + 1, ... from row top to row bottom,
  // one colour each, not yet set in the GD image.
  struct column_run {
    int first = 0;
    int top = 0;
    int bottom = -1;
    std::vector<int> colours;
  };
  void write_pending() const;
  // Makes row start the first of its run, setting it from the run's row.
  void split_run_at(int start) const;
  // Sets every row from top to bottom in the GD image, each its own.
  void set_rows(int top, int bottom) const;
  void copy_row(int from, int to) const;
  int* row_of_image(int y) const;
  gdImageStruct* made() const;
  void release();

  mutable gdImageStruct* handle_ = nullptr;  // null until made
  int width_;
  int height_;
  rgb_bytes background_;
  bool pooled_;
  clip_box clip_;
  int thickness_ = 1;
  bool blending_ = false;
  mutable column_run pending_;
  // For every row, the first row of its run, whose pixels it holds: the
  // only row of the run set in the GD image. Rows of a run are consecutive.
  mutable std::vector<int> sources_;
  mutable bool shared_ = false;  // some row is not its own first
  mutable bool unfilled_ = false;  // row 0, which every row repeats, is still to be filled
  int fill_colour_ = 0;
};

/// A new image of the size with background as its background, its pixels
/// not yet set, blending off: with reuse, the GD image is one the thread's
/// image pool kept, if it has one of the size, and is given back to it
/// when destroyed. Raises e_error "Undefined internal error" (70) for a
/// width or height below 1, which GD refuses.
gd_image make_unfilled_image(int width, int height, const gd_image::rgb_bytes& background, bool reuse);

}  // namespace ratescope

#endif
