// The base of every part of an MPEG audio file that the program reads.
#ifndef RATESCOPE_MP3_ELEMENT_H
#define RATESCOPE_MP3_ELEMENT_H

#include <istream>

namespace ratescope::mp3 {

class element {
 public:
  virtual ~element() = default;
  /// Reads this element from a stream that stands at its first byte.
  virtual void read(std::istream& in) = 0;
};

}  // namespace ratescope::mp3

#endif
