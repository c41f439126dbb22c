// The GD images a thread keeps between pictures.
#ifndef RATESCOPE_PLOTTERS_IMAGE_POOL_H
#define RATESCOPE_PLOTTERS_IMAGE_POOL_H

#include <cstddef>
#include <vector>

struct gdImageStruct;  // libgd's image; only the binding includes <gd.h>

namespace ratescope {

/// The last few true-colour images one thread gave back, to be handed out
/// again as its next images of the same size: a collection draws pictures
/// of the same three sizes for every file, and a kept image spares GD
/// allocating and clearing its rows anew and the system faulting them in.
/// Everything is done through gd.h's functions: an image is never resized,
/// so only an image of exactly the size asked for is reused.
class image_pool {
 public:
  /// The calling thread's pool, made on first use; its images are
  /// destroyed when the thread ends.
  static image_pool& of_this_thread();

  image_pool() = default;
  image_pool(const image_pool&) = delete;
  image_pool& operator=(const image_pool&) = delete;
  ~image_pool();

  /// A kept image of width x height with the settings GD gives a new
  /// true-colour image (the whole image as clip, lines one pixel thick, no
  /// transparent colour, no interlace, alpha not saved) and blending off,
  /// its pixels left as they were; null when none is kept.
  gdImageStruct* take(int width, int height);

  /// Keeps image, a true-colour image whose brush, tile and style were
  /// never set (gd.h offers no way to see or reset them), the oldest kept
  /// one making way; destroys it when it is too large to keep.
  void give(gdImageStruct* image);

 private:
  static constexpr std::size_t most = 4;
  std::vector<gdImageStruct*> kept_;  // oldest first
};

}  // namespace ratescope

#endif
