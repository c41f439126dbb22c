#include "util/replacement_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallow::file {

namespace {

// The temporary files that a signal must remove, as C strings the handler
// can use: one slot for each file being written at once. A slot is taken
// under the mutex; its path is stored once the file exists, and then its
// flag set; it is given back by clearing the flag first.
constexpr std::size_t slot_count = max_open_replacements;
char pending_paths[slot_count][PATH_MAX + 1];
std::atomic<bool> pending[slot_count];
bool taken[slot_count];  // under guard_mutex
// Threads between making a temporary file and storing its path.
std::atomic<int> creating{0};
// Set by the first cleanup signal: from then on no temporary is made, so
// none appears after the handler has removed those there are.
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler reads them");

constexpr std::array<int, 4> cleanup_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
std::array<struct sigaction, cleanup_signals.size()> saved_actions;
std::array<bool, cleanup_signals.size()> handled{};
std::mutex guard_mutex;  // over the slots taken, their count and the handlers
std::size_t guarded = 0;  // slots taken

extern "C" void remove_pending_and_reraise(int signal_number) {
  // A thread making its file has the signals blocked, so it is another one
  // than this: its path is stored a few instructions later. One that comes
  // to make a file after this store sees it and makes none.
  stopping.store(true);
  while (creating.load() > 0) {
  }
  for (std::size_t i = 0; i < slot_count; ++i)
    if (pending[i].load()) ::unlink(pending_paths[i]);
  // The handler was reset to the default on entry; the signal, blocked
  // while the handler runs, ends the process as soon as it returns.
  ::raise(signal_number);
}

// Takes a slot and installs the handlers with the first one; -1 when every
// slot is taken (no file is made then).
int take_slot() {
  const std::lock_guard<std::mutex> lock(guard_mutex);
  std::size_t slot = 0;
  while (slot < slot_count && taken[slot]) ++slot;
  if (slot == slot_count) return -1;
  taken[slot] = true;
  if (guarded++ == 0) {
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
  return static_cast<int>(slot);
}

void release_slot(int slot) {
  if (slot < 0) return;
  const std::lock_guard<std::mutex> lock(guard_mutex);
  pending[slot].store(false);
  taken[slot] = false;
  if (--guarded == 0)
    for (std::size_t i = 0; i < cleanup_signals.size(); ++i)
      if (handled[i]) ::sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
}

// Makes the temporary file from template name (mkstemp) and arms slot with
// its path, with no moment at which a cleanup signal would leave the file
// behind: they are blocked in this thread meanwhile, and a handler in
// another waits. The descriptor, or -1.
int make_guarded_file(std::string& name, int slot) {
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (const int signal_number : cleanup_signals) sigaddset(&blocked, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  creating.fetch_add(1);
  const int fd = stopping.load() ? -1 : ::mkstemp(name.data());
  if (fd >= 0) {
    std::memcpy(pending_paths[slot], name.c_str(), name.size() + 1);
    pending[slot].store(true);
  }
  creating.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return fd;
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
  // The temporary name is eight bytes longer than the last part of the
  // destination's: where that would pass the system's limit for a name,
  // the part is shortened (the random letters keep it unique).
  const long name_max = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  const std::size_t limit = name_max > 8 ? static_cast<std::size_t>(name_max) : std::size_t{NAME_MAX};
  const std::string kept = base.substr(0, std::min(base.size(), limit - 8));
  std::string name = directory + "." + kept + ".XXXXXX";
  if (name.size() > PATH_MAX) return;

  slot_ = take_slot();
  if (slot_ < 0) return;
  const int fd = make_guarded_file(name, slot_);
  if (fd < 0) {
    release_slot(slot_);
    slot_ = -1;
    return;
  }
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
  release_slot(slot_);
  slot_ = -1;
  return true;
}

void replacement_file::discard() {
  if (out_.is_open()) out_.close();
  ::unlink(temporary_.c_str());
  temporary_.clear();
  release_slot(slot_);
  slot_ = -1;
}

}  // namespace tallow::file
