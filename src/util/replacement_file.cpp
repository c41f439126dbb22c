#include "util/replacement_file.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallow::file {

namespace {

// The one temporary file that a signal must remove, as a C string the
// handler can use. Only the main thread writes files.
char pending_path[PATH_MAX + 1];
volatile std::sig_atomic_t pending = 0;

constexpr std::array<int, 5> cleanup_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
std::array<struct sigaction, cleanup_signals.size()> saved_actions;
std::array<bool, cleanup_signals.size()> handled{};

extern "C" void remove_pending_and_reraise(int signal_number) {
  if (pending != 0) ::unlink(pending_path);
  // The handler was reset to the default on entry; the signal, blocked
  // while the handler runs, ends the process as soon as it returns.
  ::raise(signal_number);
}

void guard_signals(const std::string& path) {
  std::memcpy(pending_path, path.c_str(), path.size() + 1);
  pending = 1;
  for (std::size_t i = 0; i < cleanup_signals.size(); ++i) {
    struct sigaction current {};
    ::sigaction(cleanup_signals[i], nullptr, &current);
    handled[i] = current.sa_handler != SIG_IGN;  // nohup and the like stay in force
    if (!handled[i]) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(cleanup_signals[i], &action, &saved_actions[i]);
  }
}

void release_signals() {
  for (std::size_t i = 0; i < cleanup_signals.size(); ++i)
    if (handled[i]) ::sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
  pending = 0;
}

mode_t plain_create_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

replacement_file::replacement_file(const std::string& destination) : destination_(destination) {
  struct stat st {};
  if (::stat(destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    out_.open(destination, std::ios::binary | std::ios::trunc);
    return;
  }
  // A symbolic link is followed: the file it names is replaced, not the link.
  std::string target = destination;
  if (::lstat(destination.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(destination.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::string::size_type slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string name = directory + "." + base + ".XXXXXX";
  if (name.size() > PATH_MAX) return;

  // The signal guard comes first, so that no moment leaves the file behind.
  guard_signals(name);
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    release_signals();
    return;
  }
  std::memcpy(pending_path, name.c_str(), name.size() + 1);
  temporary_ = name;
  destination_ = target;
  const bool moded = ::fchmod(fd, plain_create_mode()) == 0;
  ::close(fd);
  if (moded) out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_.is_open()) discard();
}

replacement_file::~replacement_file() {
  if (!temporary_.empty()) discard();
}

bool replacement_file::commit() {
  out_.close();
  const bool written = !out_.fail();
  if (temporary_.empty()) return written;
  if (!written || std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    discard();
    return false;
  }
  temporary_.clear();
  release_signals();
  return true;
}

void replacement_file::discard() {
  if (out_.is_open()) out_.close();
  ::unlink(temporary_.c_str());
  temporary_.clear();
  release_signals();
}

}  // namespace tallow::file
