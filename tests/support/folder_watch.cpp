#include "support/folder_watch.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ratescope::test {

folder_watch::folder_watch(const std::string& dir, std::uint32_t mask) : fd_(::inotify_init1(IN_CLOEXEC)) {
  if (fd_ >= 0) watch_ = ::inotify_add_watch(fd_, dir.c_str(), mask);
}

folder_watch::~folder_watch() {
  if (fd_ >= 0) ::close(fd_);
}

std::string folder_watch::wait_for(std::uint32_t mask, const std::string& prefix, int stop_fd) {
  if (watch_ < 0) return "";
  for (;;) {
    // Events read before and not yet looked at come first.
    while (!unread_.empty()) {
      inotify_event event;
      std::memcpy(&event, unread_.data(), sizeof event);
      const std::string name(unread_.data() + sizeof event, ::strnlen(unread_.data() + sizeof event, event.len));
      unread_.erase(0, sizeof event + event.len);
      if ((event.mask & mask) != 0 && name.compare(0, prefix.size(), prefix) == 0 && !name.empty()) return name;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, stop_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return "";
    }
    // Events already queued count even when the stop came at the same time.
    if ((fds[0].revents & POLLIN) == 0) {
      if (fds[1].revents != 0) return "";
      continue;
    }
    // A read returns whole events only, as many as fit.
    char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    unread_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace ratescope::test
