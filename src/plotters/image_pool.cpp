// The images a thread keeps for its next pictures, reset through gd.h.
#include "plotters/image_pool.h"

#include <algorithm>
#include <cstdint>

#include <gd.h>

#include "util/per_thread.h"

namespace ratescope {

namespace {

// The largest image kept: the 1024 x 768 picture fits. A wide strip, made
// only when it must be written, matches no other file's.
constexpr std::int64_t largest_bytes = std::int64_t{4} << 20;

std::int64_t pixel_bytes(gdImagePtr image) {
  return std::int64_t{gdImageSX(image)} * gdImageSY(image) * static_cast<std::int64_t>(sizeof(int));
}

}  // namespace

image_pool& image_pool::of_this_thread() {
  static tallow::per_thread<image_pool> pools;
  return pools.get();
}

image_pool::~image_pool() {
  for (gdImagePtr image : kept_) gdImageDestroy(image);
}

gdImageStruct* image_pool::take(int width, int height) {
  const auto found = std::find_if(kept_.begin(), kept_.end(), [&](gdImagePtr image) {
    return gdImageSX(image) == width && gdImageSY(image) == height;
  });
  if (found == kept_.end()) return nullptr;
  gdImagePtr image = *found;
  kept_.erase(found);
  gdImageSetClip(image, 0, 0, width - 1, height - 1);
  gdImageSetThickness(image, 1);
  gdImageInterlace(image, 0);
  gdImageSaveAlpha(image, 0);
  gdImageAlphaBlending(image, 0);
  gdImageColorTransparent(image, -1);
  return image;
}

void image_pool::give(gdImageStruct* image) {
  if (!gdImageTrueColor(image) || pixel_bytes(image) > largest_bytes) {
    gdImageDestroy(image);
    return;
  }
  if (kept_.size() == most) {
    gdImageDestroy(kept_.front());
    kept_.erase(kept_.begin());
  }
  kept_.push_back(image);
}

}  // namespace ratescope
