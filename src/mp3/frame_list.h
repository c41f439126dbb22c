// The container that holds a file's frames in file order.
#ifndef RATESCOPE_MP3_FRAME_LIST_H
#define RATESCOPE_MP3_FRAME_LIST_H

#include <deque>

#include "mp3/frame.h"

namespace ratescope::mp3 {

using frame_list = std::deque<frame>;

}  // namespace ratescope::mp3

#endif
