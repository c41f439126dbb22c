// The GD image record: its runs of alike rows, its pending strip lines, and
// the images a thread keeps for reuse.
#include "plotters/gd_image.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include <gd.h>
#include <sys/mman.h>

#include "errors.h"
#include "util/per_thread.h"

namespace ratescope {

namespace {

std::atomic<bool> reuse_enabled{false};

// Images a thread destroyed, kept to be handed out again as its next images
// of the same height and at most as wide as their rows: a collection draws
// a picture of the same three sizes for every file, and a strip a little
// narrower or wider. A kept image spares GD clearing its rows anew and the
// system faulting them in (a fifth of a picture's time), and a kept strip
// mapping and unmapping 50 rows, which threads of one process do in turn.
class spare_images {
 public:
  spare_images() = default;
  spare_images(const spare_images&) = delete;
  spare_images& operator=(const spare_images&) = delete;
  ~spare_images() {
    for (const kept& k : kept_) gdImageDestroy(k.handle);
  }

  // The kept image of this height whose rows hold width pixels or the
  // fewest more, reset to the state GD makes an image of width x height in
  // (its pixels left as they were), and the pixels its rows hold; null when
  // none is kept.
  std::pair<gdImagePtr, int> take(int width, int height) {
    if (!reuse_enabled.load(std::memory_order_relaxed)) return {nullptr, 0};
    auto best = kept_.end();
    for (auto k = kept_.begin(); k != kept_.end(); ++k)
      if (gdImageSY(k->handle) == height && k->row_pixels >= width &&
          (best == kept_.end() || k->row_pixels < best->row_pixels))
        best = k;
    if (best == kept_.end()) return {nullptr, 0};
    const kept found = *best;
    kept_.erase(best);
    gdImagePtr handle = found.handle;
    int** rows = handle->tpixels;
    *handle = fresh_state();
    handle->sx = width;
    handle->sy = height;
    handle->cx2 = width - 1;
    handle->cy2 = height - 1;
    handle->tpixels = rows;
    return {handle, found.row_pixels};
  }

  // Keeps handle, whose rows hold row_pixels pixels, the oldest kept one
  // making way, or destroys it when reuse is off or it is not a plain
  // true-colour image of at most largest_bytes.
  void give(gdImagePtr handle, int row_pixels) {
    const bool plain = handle->trueColor && handle->polyInts == nullptr && handle->style == nullptr &&
                       handle->brush == nullptr && handle->tile == nullptr;
    const std::int64_t bytes = std::int64_t{row_pixels} * gdImageSY(handle) * 4;
    if (!reuse_enabled.load(std::memory_order_relaxed) || !plain || bytes > largest_bytes) {
      gdImageDestroy(handle);
      return;
    }
    if (kept_.size() == most) {
      gdImageDestroy(kept_.front().handle);
      kept_.erase(kept_.begin());
    }
    kept_.push_back({handle, row_pixels});
  }

 private:
  struct kept {
    gdImagePtr handle;
    int row_pixels;
  };
  static constexpr std::size_t most = 4;
  // A strip of some 80,000 frames (35 minutes of MPEG-1 Layer III); its
  // rows are written only in part, if at all.
  static constexpr std::int64_t largest_bytes = std::int64_t{16} << 20;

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

  std::vector<kept> kept_;  // oldest first
};

spare_images& spares() {
  static tallow::per_thread<spare_images> kept;
  return kept.get();
}

// Sources of an image whose every row is set in the GD image.
std::vector<int> each_row_its_own(int height) {
  std::vector<int> sources(static_cast<std::size_t>(std::max(height, 0)));
  std::iota(sources.begin(), sources.end(), 0);
  return sources;
}

}  // namespace

void reuse_images(bool enabled) { reuse_enabled.store(enabled, std::memory_order_relaxed); }

gd_image::gd_image(gdImageStruct* handle, int width, int height, rgb_bytes background)
    : handle_(handle),
      width_(width),
      height_(height),
      background_(background),
      row_pixels_(width),
      sources_(each_row_its_own(height)) {}

gd_image::~gd_image() {
  if (handle_ != nullptr) spares().give(handle_, row_pixels_);
}

gd_image::gd_image(gd_image&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      background_(other.background_),
      row_pixels_(other.row_pixels_),
      pending_(std::exchange(other.pending_, {})),
      sources_(std::exchange(other.sources_, {})),
      shared_(std::exchange(other.shared_, false)),
      unfilled_(std::exchange(other.unfilled_, false)),
      fill_colour_(other.fill_colour_) {}

gd_image& gd_image::operator=(gd_image&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) spares().give(handle_, row_pixels_);
    handle_ = std::exchange(other.handle_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
    row_pixels_ = other.row_pixels_;
    background_ = other.background_;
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
  return handle_;
}

gdImageStruct* gd_image::handle_for_rows(int top, int bottom) {
  write_pending();
  top = std::max(top, 0);
  bottom = std::min(bottom, height_ - 1);
  if (top > bottom) return handle_;
  split_run_at(bottom + 1);
  set_rows(top, bottom);
  return handle_;
}

void gd_image::copy_row(int from, int to) const {
  std::copy(handle_->tpixels[from], handle_->tpixels[from] + width_, handle_->tpixels[to]);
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
  return handle_->tpixels[sources_[static_cast<std::size_t>(y)]];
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
    if (height_ > 0) std::fill(handle_->tpixels[0], handle_->tpixels[0] + width_, fill_colour_);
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
  auto [handle, row_pixels] = spares().take(width, height);
  if (handle == nullptr) {
    handle = gdImageCreateTrueColor(width, height);
    if (handle == nullptr) throw e_error();
    advise_huge_pages(handle);
    row_pixels = width;
  }
  gd_image image(handle, width, height, background);
  image.row_pixels_ = row_pixels;
  gdImageAlphaBlending(handle, 0);
  return image;
}

}  // namespace ratescope
