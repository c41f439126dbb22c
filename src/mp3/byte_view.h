// A read-only run of bytes that some other code owns.
#ifndef RATESCOPE_MP3_BYTE_VIEW_H
#define RATESCOPE_MP3_BYTE_VIEW_H

#include <cstddef>

namespace ratescope::mp3 {

/// size bytes from data on; data may be null when size is 0. The view
/// neither owns nor copies the bytes.
struct byte_view {
  const unsigned char* data;
  std::size_t size;
};

}  // namespace ratescope::mp3

#endif
