// The stream for notes and warnings that are not errors.
#ifndef RATESCOPE_UTIL_LOG_STREAM_H
#define RATESCOPE_UTIL_LOG_STREAM_H

#include <ostream>

namespace ratescope {

/// The standard log stream: standard error, buffered.
std::ostream& log_stream();

}  // namespace ratescope

#endif
