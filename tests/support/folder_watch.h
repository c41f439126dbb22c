// Events on the names of a folder, so that a test acts at the moment a file
// appears or is renamed there instead of guessing when that will be.
#ifndef RATESCOPE_TESTS_SUPPORT_FOLDER_WATCH_H
#define RATESCOPE_TESTS_SUPPORT_FOLDER_WATCH_H

#include <cstdint>
#include <string>

namespace ratescope::test {

class folder_watch {
 public:
  /// Starts watching dir for the inotify events in mask (IN_CREATE,
  /// IN_MOVED_TO, ...); events from this moment on are kept until read.
  folder_watch(const std::string& dir, std::uint32_t mask);
  ~folder_watch();
  folder_watch(const folder_watch&) = delete;
  folder_watch& operator=(const folder_watch&) = delete;

  /// False when the folder cannot be watched here.
  bool watching() const { return watch_ >= 0; }

  /// Blocks until an event of mask happens to a name that begins with
  /// prefix, and returns that name. Returns "" instead when stop_fd (a
  /// child_process's exit_fd, say; -1 for none) becomes readable first.
  std::string wait_for(std::uint32_t mask, const std::string& prefix, int stop_fd = -1);

 private:
  int fd_ = -1;
  int watch_ = -1;
  std::string unread_;  // whole events read but not yet looked at
};

}  // namespace ratescope::test

#endif
