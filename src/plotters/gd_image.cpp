// The GD image record: its runs of alike rows, its pending strip lines, and
// the images a thread keeps for reuse.
#include "plotters/gd_image.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include <gd.h>
#include <sys/mman.h>

#include "errors.h"

namespace ratescope {

namespace {

std::atomic<bool> reuse_enabled{false};

// Images a thread destroyed, kept to be handed out again as its next images
// of the same size: a collection draws a picture of the same three sizes
// for every file, and a kept image spares GD clearing its rows anew and
// the system faulting them in (a fifth of a picture's time).
class spare_images {
 public:
  spare_images() = default;
  spare_images(const spare_images&) = delete;
  spare_images& operator=(const spare_images&) = delete;
  ~spare_images() {
    for (gdImagePtr handle : kept_) gdImageDestroy(handle);
  }

  // A kept image of this size, reset to the state GD makes an image in
  // (its pixels left as they were); null when none is kept.
  gdImagePtr take(int width, int height) {
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](gdImagePtr handle) {
      return gdImageSX(handle) == width && gdImageSY(handle) == height;
    });
    if (!reuse_enabled.load(std::memory_order_relaxed) || found == kept_.end()) return nullptr;
    gdImagePtr handle = *found;
    kept_.erase(found);
    int** rows = handle->tpixels;
    *handle = fresh_state();
    handle->sx = width;
    handle->sy = height;
    handle->cx2 = width - 1;
    handle->cy2 = height - 1;
    handle->tpixels = rows;
    return handle;
  }

  // Keeps handle, the oldest kept one making way, or destroys it when
  // reuse is off or it is not a plain true-colour image of at most
  // largest_bytes of pixels.
  void give(gdImagePtr handle) {
    const bool plain = handle->trueColor && handle->polyInts == nullptr && handle->style == nullptr &&
                       handle->brush == nullptr && handle->tile == nullptr;
    const std::int64_t bytes = std::int64_t{gdImageSX(handle)} * gdImageSY(handle) * 4;
    if (!reuse_enabled.load(std::memory_order_relaxed) || !plain || bytes > largest_bytes) {
      gdImageDestroy(handle);
      return;
    }
    if (kept_.size() == most) {
      gdImageDestroy(kept_.front());
      kept_.erase(kept_.begin());
    }
    kept_.push_back(handle);
  }

 private:
  static constexpr std::size_t most = 4;
  static constexpr std::int64_t largest_bytes = std::int64_t{4} << 20;

  // What gdImageCreateTrueColor sets in every image but its size, its clip
  // and its rows.
  static const gdImageStruct& fresh_state() {
    static const gdImageStruct state = [] {
      gdImagePtr one = gdImageCreateTrueColor(1, 1);
      if (one == nullptr) throw e_error();
      const gdImageStruct copy = *one;
      gdImageDestroy(one);
      return copy;
    }();
    return state;
  }

  std::vector<gdImagePtr> kept_;  // oldest first
};

spare_images& spares() {
  thread_local spare_images kept;
  return kept;
}

}  // namespace

void reuse_images(bool enabled) { reuse_enabled.store(enabled, std::memory_order_relaxed); }

namespace {

std::vector<int> each_row_its_own(int height) {
  std::vector<int> sources(static_cast<std::size_t>(std::max(height, 0)));
  for (std::size_t y = 0; y < sources.size(); ++y) sources[y] = static_cast<int>(y);
  return sources;
}

}  // namespace

gd_image::gd_image(gdImageStruct* handle, int width, int height, rgb_bytes background)
    : handle_(handle),
      width_(width),
      height_(height),
      background_(background),
      sources_(each_row_its_own(height)) {}

gd_image::~gd_image() {
  if (handle_ != nullptr) spares().give(handle_);
}

gd_image::gd_image(gd_image&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      background_(other.background_),
      pending_(std::exchange(other.pending_, {})),
      sources_(std::exchange(other.sources_, {})),
      shared_(std::exchange(other.shared_, false)) {}

gd_image& gd_image::operator=(gd_image&& other) noexcept {
  if (this != &other) {
    replace(std::exchange(other.handle_, nullptr), other.width_, other.height_);
    background_ = other.background_;
    pending_ = std::exchange(other.pending_, {});
    sources_ = std::exchange(other.sources_, {});
    shared_ = std::exchange(other.shared_, false);
  }
  return *this;
}

void gd_image::replace(gdImageStruct* handle, int width, int height) {
  if (handle_ != nullptr) spares().give(handle_);
  handle_ = handle;
  width_ = width;
  height_ = height;
  pending_ = {};
  sources_ = each_row_its_own(height);
  shared_ = false;
}

gdImageStruct* gd_image::handle() const {
  write_pending();
  if (!shared_) return handle_;
  shared_ = false;
  for (std::size_t y = 0; y < sources_.size(); ++y) {
    const auto source = static_cast<std::size_t>(sources_[y]);
    if (source == y) continue;
    std::copy(handle_->tpixels[source], handle_->tpixels[source] + width_, handle_->tpixels[y]);
    sources_[y] = static_cast<int>(y);
  }
  return handle_;
}

gdImageStruct* gd_image::handle_for_rows(int top, int bottom) {
  write_pending();
  top = std::max(top, 0);
  bottom = std::min(bottom, height_ - 1);
  if (top > bottom) return handle_;
  split_run_at(bottom + 1);
  for (int y = top; y <= bottom; ++y) {
    const auto source = static_cast<std::size_t>(sources_[static_cast<std::size_t>(y)]);
    if (source == static_cast<std::size_t>(y)) continue;
    std::copy(handle_->tpixels[source], handle_->tpixels[source] + width_, handle_->tpixels[y]);
    sources_[static_cast<std::size_t>(y)] = y;
  }
  return handle_;
}

void gd_image::split_run_at(int start) const {
  if (start <= 0 || start >= height_) return;
  const int source = sources_[static_cast<std::size_t>(start)];
  if (source != sources_[static_cast<std::size_t>(start - 1)]) return;  // already a run's first row
  std::copy(handle_->tpixels[source], handle_->tpixels[source] + width_, handle_->tpixels[start]);
  for (int y = start; y < height_ && sources_[static_cast<std::size_t>(y)] == source; ++y)
    sources_[static_cast<std::size_t>(y)] = start;
}

void gd_image::set_span(int left, int right, int top, int bottom, int colour) {
  write_pending();
  split_run_at(top);
  split_run_at(bottom + 1);
  for (int y = top; y <= bottom; ++y) {
    if (sources_[static_cast<std::size_t>(y)] == y)
      std::fill(handle_->tpixels[y] + left, handle_->tpixels[y] + right + 1, colour);
  }
}

bool gd_image::draw_vertical_line(int x, int y1, int y2, int colour) {
  gdImagePtr im = handle_;
  if (colour < 0 || im->thick != 1 || im->alphaBlendingFlag || !im->trueColor) return false;
  // The pixels gdImageLine sets for a vertical line of a plain colour
  // without blending, clipped as GD clips.
  if (x < std::max(im->cx1, 0) || x > std::min(im->cx2, width_ - 1)) return true;
  const int top = std::max({std::min(y1, y2), im->cy1, 0});
  const int bottom = std::min({std::max(y1, y2), im->cy2, height_ - 1});
  if (top > bottom) return true;
  column_run& run = pending_;
  const bool continues = !run.colours.empty() && run.top == top && run.bottom == bottom &&
                         x == run.first + static_cast<int>(run.colours.size());
  if (!continues) {
    write_pending();
    run.first = x;
    run.top = top;
    run.bottom = bottom;
  }
  run.colours.push_back(colour);
  return true;
}

void gd_image::fill(int colour) {
  pending_ = {};
  if (height_ <= 0) return;
  std::fill(handle_->tpixels[0], handle_->tpixels[0] + width_, colour);
  std::fill(sources_.begin(), sources_.end(), 0);
  shared_ = true;
}

int gd_image::pixel(int x, int y) const { return row(y)[x]; }

void gd_image::share_rows(std::vector<int> sources) {
  sources_ = std::move(sources);
  shared_ = true;
}

const int* gd_image::row(int y) const {
  write_pending();
  return handle_->tpixels[sources_[static_cast<std::size_t>(y)]];
}

bool gd_image::repeats_row_above(int y) const {
  write_pending();
  if (sources_[static_cast<std::size_t>(y)] == sources_[static_cast<std::size_t>(y - 1)]) return true;
  const int* above = row(y - 1);
  return std::equal(above, above + width_, row(y));
}

void gd_image::write_pending() const {
  column_run& run = pending_;
  if (run.colours.empty()) return;
  // The lines cover the same columns of every row from top to bottom: each
  // run of alike rows among them takes them once.
  split_run_at(run.top);
  split_run_at(run.bottom + 1);
  for (int y = run.top; y <= run.bottom; ++y) {
    if (sources_[static_cast<std::size_t>(y)] == y)
      std::copy(run.colours.begin(), run.colours.end(), handle_->tpixels[y] + run.first);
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
    const auto start = reinterpret_cast<std::uintptr_t>(handle->tpixels[y]);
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
gd_image make_unfilled_image(int width, int height, const gd_image::rgb_bytes& background) {
  gdImagePtr handle = spares().take(width, height);
  if (handle == nullptr) {
    handle = gdImageCreateTrueColor(width, height);
    if (handle == nullptr) throw e_error();
    advise_huge_pages(handle);
  }
  gd_image image(handle, width, height, background);
  gdImageAlphaBlending(handle, 0);
  return image;
}

}  // namespace ratescope
