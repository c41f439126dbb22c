// The readable chart's pixels as PNG, compressed with Intel's ISA-L, whose
// fastest deflate level is some twenty times zlib's on a chart's rows at
// nearly the same size. Part of the drawing module only: the program
// itself loads neither ISA-L nor cairo.
#ifndef RATESCOPE_DRAWING_CHART_PNG_H
#define RATESCOPE_DRAWING_CHART_PNG_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace ratescope {

/// Bytes kept from one chart to the next, not set when the buffer grows:
/// they are written before they are read, and pages never written are
/// never faulted in.
class chart_buffer {
 public:
  chart_buffer() = default;
  chart_buffer(const chart_buffer&) = delete;
  chart_buffer& operator=(const chart_buffer&) = delete;
  ~chart_buffer();
  /// At least size bytes, aligned for any pixel; the contents are not kept
  /// when it grows. Throws std::bad_alloc.
  void* of_size(std::size_t size);

 private:
  void* bytes_ = nullptr;
  std::size_t capacity_ = 0;
};

/// An 8-bit RGB PNG of pixels (0x00RRGGBB, rows stride bytes apart), each
/// row under the filter Up: a chart's background, bars and grid lines are
/// vertical runs, which become zeros. Filtered and compressed a few rows
/// at a time, so that no copy of the whole picture is made. Empty when
/// compressing failed; throws std::bad_alloc when memory runs out.
std::string chart_png(const std::uint32_t* pixels, int width, int height, std::size_t stride);

}  // namespace ratescope

#endif
