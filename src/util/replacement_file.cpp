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
// another waits. The descriptor, or -1 with errno set (EINTR once a
// cleanup signal came).
int make_guarded_file(std::string& name, int slot) {
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (const int signal_number : cleanup_signals) sigaddset(&blocked, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  creating.fetch_add(1);
  const bool refused = stopping.load();
  const int fd = refused ? -1 : ::mkstemp(name.data());
  const int reason = refused ? EINTR : errno;
  if (fd >= 0) {
    std::memcpy(pending_paths[slot], name.c_str(), name.size() + 1);
    pending[slot].store(true);
  }
  creating.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = reason;
  return fd;
}

// Gives the file of fd the owner and group of old, or failing that the
// group alone: only root may give a file away, and only a member of a
// group give it that group. Where the system refuses both, the file stays
// the process's own, as any file it makes.
void take_owner_and_group(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) == 0 || errno != EPERM) return;
  if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return;  // refused too: ours it stays
}

mode_t plain_create_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

// descriptor_buffer: a buffer of 64 KiB, written out whole.

descriptor_buffer::~descriptor_buffer() {
  if (fd_ >= 0) ::close(fd_);
}

void descriptor_buffer::open(int fd) {
  fd_ = fd;
  error_ = 0;
  buffer_.resize(std::size_t{64} << 10);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool descriptor_buffer::write_all(const char* data, std::size_t size) {
  if (error_ != 0) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool descriptor_buffer::flush_buffer() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return write_all(buffer_.data(), pending);
}

descriptor_buffer::int_type descriptor_buffer::overflow(int_type c) {
  if (fd_ < 0 || !flush_buffer()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize descriptor_buffer::xsputn(const char* s, std::streamsize n) {
  if (fd_ < 0 || n <= 0) return 0;
  const auto size = static_cast<std::size_t>(n);
  const auto room = static_cast<std::size_t>(epptr() - pptr());
  if (size <= room) {
    traits_type::copy(pptr(), s, size);
    pbump(static_cast<int>(size));
    return n;
  }
  // More than fits: what is buffered goes first, then the whole block.
  if (!flush_buffer() || !write_all(s, size)) return 0;
  return n;
}

int descriptor_buffer::sync() { return fd_ >= 0 && flush_buffer() ? 0 : -1; }

bool descriptor_buffer::close() {
  if (fd_ < 0) return false;
  bool written = flush_buffer();
  // A close that fails tells of a write that failed late (on NFS, say); it
  // is not retried on EINTR, as the descriptor is gone either way on Linux.
  if (::close(fd_) != 0 && error_ == 0) {
    error_ = errno;
    written = false;
  }
  fd_ = -1;
  return written && error_ == 0;
}

// replacement_file

replacement_file::replacement_file(const std::string& destination) : destination_(destination) {
  // The file replaced, if there is one: the new one takes its mode, owner
  // and group.
  struct stat old {};
  const bool replacing = ::stat(destination.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) {
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) error_ = errno;
    else buffer_.open(fd);
    return;
  }
  struct stat st {};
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
  if (name.size() > PATH_MAX) {
    error_ = ENAMETOOLONG;
    return;
  }

  slot_ = take_slot();
  if (slot_ < 0) {
    error_ = EMFILE;
    return;
  }
  const int fd = make_guarded_file(name, slot_);
  if (fd < 0) {
    error_ = errno;
    release_slot(slot_);
    slot_ = -1;
    return;
  }
  temporary_ = name;
  destination_ = target;
  if (replacing) take_owner_and_group(fd, old);
  // Set-user-ID and set-group-ID bits are not carried over to new bytes,
  // as a write to the old file would clear them too.
  const mode_t mode = replacing ? (old.st_mode & 0777) : plain_create_mode();
  if (::fchmod(fd, mode) != 0) {
    error_ = errno;
    ::close(fd);
    discard();
    return;
  }
  buffer_.open(fd);
}

replacement_file::~replacement_file() {
  if (!temporary_.empty()) discard();
}

bool replacement_file::commit() {
  out_.flush();
  const bool written = buffer_.close() && !out_.fail();
  if (temporary_.empty()) return written;
  if (!written) {
    discard();
    return false;
  }
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    error_ = errno;
    discard();
    return false;
  }
  temporary_.clear();
  release_slot(slot_);
  slot_ = -1;
  return true;
}

void replacement_file::discard() {
  if (buffer_.is_open()) buffer_.close();
  ::unlink(temporary_.c_str());
  temporary_.clear();
  release_slot(slot_);
  slot_ = -1;
}

}  // namespace tallow::file
