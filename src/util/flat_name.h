// One file name that stands for a whole path, for files collected in one
// folder from many.
#ifndef RATESCOPE_UTIL_FLAT_NAME_H
#define RATESCOPE_UTIL_FLAT_NAME_H

#include <string>

namespace ratescope {

/// path as one file name: its empty and "." steps dropped ("./a//b" is
/// "a/b"; ".." is kept, as the folders it climbs out of may be links),
/// then each "%" written "%25", each "/" "%2F", and a "." that would begin
/// the name "%2E", so that no name is hidden, "." or "..". So
/// "music/a/b.mp3" is "music%2Fa%2Fb.mp3" and "/srv/b.mp3" is
/// "%2Fsrv%2Fb.mp3". Two paths that differ after their steps are dropped
/// give two names: each name reads back to its path.
std::string flat_name(const std::string& path);

}  // namespace ratescope

#endif
