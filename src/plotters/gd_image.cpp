// The GD image record: its runs of alike rows and its pending strip lines.
#include "plotters/gd_image.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include <gd.h>
#include <sys/mman.h>

#include "errors.h"
#include "plotters/image_pool.h"

namespace ratescope {

namespace {

// Sources of an image whose every row is set in the GD image.
std::vector<int> each_row_its_own(int height) {
  std::vector<int> sources(static_cast<std::size_t>(std::max(height, 0)));
  std::iota(sources.begin(), sources.end(), 0);
  return sources;
}

}  // namespace

gd_image::gd_image(int width, int height, rgb_bytes background, bool pooled)
    : width_(width),
      height_(height),
      background_(background),
      pooled_(pooled),
      clip_{0, 0, width_ - 1, height_ - 1},
      sources_(each_row_its_own(height_)) {}

gd_image::~gd_image() { release(); }

void gd_image::release() {
  if (handle_ == nullptr) return;
  if (pooled_)
    image_pool::of_this_thread().give(handle_);
  else
    gdImageDestroy(handle_);
  handle_ = nullptr;
}

gd_image::gd_image(gd_image&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      background_(other.background_),
      pooled_(other.pooled_),
      clip_(other.clip_),
      thickness_(other.thickness_),
      blending_(other.blending_),
      pending_(std::exchange(other.pending_, {})),
      sources_(std::exchange(other.sources_, {})),
      shared_(std::exchange(other.shared_, false)),
      unfilled_(std::exchange(other.unfilled_, false)),
      fill_colour_(other.fill_colour_) {}

gd_image& gd_image::operator=(gd_image&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
    background_ = other.background_;
    pooled_ = other.pooled_;
    clip_ = other.clip_;
    thickness_ = other.thickness_;
    blending_ = other.blending_;
    pending_ = std::exchange(other.pending_, {});
    sources_ = std::exchange(other.sources_, {});
    shared_ = std::exchange(other.shared_, false);
    unfilled_ = std::exchange(other.unfilled_, false);
    fill_colour_ = other.fill_colour_;
  }
  return *this;
}

gdImageStruct* gd_image::handle() const {
  write_pending();
  if (shared_) set_rows(0, height_ - 1);
  shared_ = false;
  return made();
}

gdImageStruct* gd_image::handle_for_rows(int top, int bottom) {
  write_pending();
  top = std::max(top, 0);
  bottom = std::min(bottom, height_ - 1);
  if (top > bottom) return made();
  split_run_at(bottom + 1);
  set_rows(top, bottom);
  return made();
}

void gd_image::set_clip(int x1, int y1, int x2, int y2) {
  gdImageSetClip(made(), x1, y1, x2, y2);
  gdImageGetClip(handle_, &clip_.left, &clip_.top, &clip_.right, &clip_.bottom);
}

void gd_image::set_thickness(int thickness) {
  gdImageSetThickness(made(), thickness);
  thickness_ = thickness;
}

void gd_image::set_blending(bool on) {
  gdImageAlphaBlending(made(), on ? 1 : 0);
  blending_ = on;
}

bool gd_image::has_transparent_colour() const {
  return handle_ != nullptr && gdImageGetTransparent(handle_) != -1;
}

int* gd_image::row_of_image(int y) const { return &gdImageTrueColorPixel(made(), 0, y); }

void gd_image::copy_row(int from, int to) const {
  std::copy(row_of_image(from), row_of_image(from) + width_, row_of_image(to));
}

void gd_image::set_rows(int top, int bottom) const {
  for (int y = top; y <= bottom; ++y) {
    int& source = sources_[static_cast<std::size_t>(y)];
    if (source == y) continue;
    copy_row(source, y);
    source = y;
  }
}

void gd_image::split_run_at(int start) const {
  if (start <= 0 || start >= height_) return;
  const int source = sources_[static_cast<std::size_t>(start)];
  if (source != sources_[static_cast<std::size_t>(start - 1)]) return;  // already a run's first row
  copy_row(source, start);
  for (int y = start; y < height_ && sources_[static_cast<std::size_t>(y)] == source; ++y)
    sources_[static_cast<std::size_t>(y)] = start;
}

void gd_image::set_span(int left, int right, int top, int bottom, int colour) {
  write_pending();
  split_run_at(top);
  split_run_at(bottom + 1);
  for (int y = top; y <= bottom; ++y) {
    if (sources_[static_cast<std::size_t>(y)] == y)
      std::fill(row_of_image(y) + left, row_of_image(y) + right + 1, colour);
  }
}

bool gd_image::draw_vertical_line(int x, int y1, int y2, int colour) {
  if (colour < 0 || thickness_ != 1 || blending_) return false;
  // The pixels gdImageLine sets for a vertical line of a plain colour
  // without blending, clipped as GD clips.
  if (x < std::max(clip_.left, 0) || x > std::min(clip_.right, width_ - 1)) return true;
  const int top = std::max({std::min(y1, y2), clip_.top, 0});
  const int bottom = std::min({std::max(y1, y2), clip_.bottom, height_ - 1});
  if (top > bottom) return true;
  column_run& run = pending_;
  const bool continues = !run.colours.empty() && run.top == top && run.bottom == bottom &&
                         x == run.first + static_cast<int>(run.colours.size());
  if (!continues) {
    if (!run.colours.empty()) write_pending();
    run.first = x;
    run.top = top;
    run.bottom = bottom;
  }
  run.colours.push_back(colour);
  return true;
}

void gd_image::fill(int colour) {
  pending_ = {};
  std::fill(sources_.begin(), sources_.end(), 0);
  shared_ = true;
  unfilled_ = true;
  fill_colour_ = colour;
}

int gd_image::pixel(int x, int y) const {
  const column_run& run = pending_;
  if (y >= run.top && y <= run.bottom && x >= run.first && x - run.first < static_cast<int>(run.colours.size()))
    return run.colours[static_cast<std::size_t>(x - run.first)];
  return unfilled_ ? fill_colour_ : row(y)[x];
}

void gd_image::share_rows(std::vector<int> sources) {
  pending_ = {};
  unfilled_ = false;
  sources_ = std::move(sources);
  shared_ = true;
}

const int* gd_image::row(int y) const {
  write_pending();
  return row_of_image(sources_[static_cast<std::size_t>(y)]);
}

bool gd_image::repeats_row_above(int y) const {
  if (unfilled_) {
    // The fill and the lines waiting: two rows are alike when the lines
    // cover both or neither, or are all of the fill's colour.
    const column_run& run = pending_;
    const auto under_lines = [&run](int row) { return row >= run.top && row <= run.bottom; };
    if (run.colours.empty() || under_lines(y) == under_lines(y - 1)) return true;
    return std::all_of(run.colours.begin(), run.colours.end(), [this](int c) { return c == fill_colour_; });
  }
  write_pending();
  if (sources_[static_cast<std::size_t>(y)] == sources_[static_cast<std::size_t>(y - 1)]) return true;
  const int* above = row(y - 1);
  return std::equal(above, above + width_, row(y));
}

void gd_image::write_pending() const {
  if (unfilled_) {
    if (height_ > 0) std::fill(row_of_image(0), row_of_image(0) + width_, fill_colour_);
    unfilled_ = false;
  }
  column_run& run = pending_;
  if (run.colours.empty()) return;
  // The lines cover the same columns of every row from top to bottom: each
  // run of alike rows among them takes them once.
  split_run_at(run.top);
  split_run_at(run.bottom + 1);
  for (int y = run.top; y <= run.bottom; ++y) {
    if (sources_[static_cast<std::size_t>(y)] == y)
      std::copy(run.colours.begin(), run.colours.end(), row_of_image(y) + run.first);
  }
  run.colours.clear();
}

namespace {

// Rows of a wide image are allocated one by one and not yet touched: where
// the system offers huge pages they are asked for, so that writing a strip
// of a million columns, when it must be written, costs a few hundred page
// faults instead of some seventy thousand. Only advice: the pixels are the
// same either way.
void advise_huge_pages(gdImagePtr handle) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const std::uintptr_t row_bytes = static_cast<std::uintptr_t>(gdImageSX(handle)) * sizeof(int);
  if (row_bytes < 2 * huge_page) return;
  for (int y = 0; y < gdImageSY(handle); ++y) {
    const auto start = reinterpret_cast<std::uintptr_t>(&gdImageTrueColorPixel(handle, 0, y));
    const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (start + row_bytes) & ~(huge_page - 1);
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)handle;
#endif
}

}  // namespace

// Every colour the program uses is opaque, so blending it onto the image
// would change nothing but the time a strip of a million columns takes;
// it is switched off.
gdImageStruct* gd_image::made() const {
  if (handle_ != nullptr) return handle_;
  gdImagePtr handle = pooled_ ? image_pool::of_this_thread().take(width_, height_) : nullptr;
  if (handle == nullptr) {
    handle = gdImageCreateTrueColor(width_, height_);
    if (handle == nullptr) throw e_error();
    advise_huge_pages(handle);
    gdImageAlphaBlending(handle, 0);
  }
  handle_ = handle;
  return handle_;
}

gd_image make_unfilled_image(int width, int height, const gd_image::rgb_bytes& background, bool reuse) {
  if (width < 1 || height < 1) throw e_error();
  return gd_image(width, height, background, reuse);
}

}  // namespace ratescope
