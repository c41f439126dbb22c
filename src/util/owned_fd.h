// A file descriptor that is closed when its owner goes.
#ifndef TALLOW_OWNED_FD_H
#define TALLOW_OWNED_FD_H

#include <unistd.h>

namespace tallow {

/// Owns a descriptor (or -1, none) and closes it when destroyed, unless it
/// was released. Moves hand the descriptor on.
class owned_fd {
 public:
  explicit owned_fd(int fd = -1) : fd_(fd) {}
  ~owned_fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  owned_fd(owned_fd&& other) noexcept : fd_(other.release()) {}
  owned_fd& operator=(owned_fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  owned_fd(const owned_fd&) = delete;
  owned_fd& operator=(const owned_fd&) = delete;

  int get() const { return fd_; }
  /// The descriptor, no longer owned.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace tallow

#endif
