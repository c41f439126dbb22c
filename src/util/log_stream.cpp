/*
 * Gives callers the process-wide std::clog itself, so formatting flags they set persist.
 */
#include "util/log_stream.h"

#include <iostream>

namespace ratescope {

std::ostream& log_stream() { return std::clog; }

}  // namespace ratescope
