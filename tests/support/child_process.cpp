/*
 * Runs a program under test between a fork and a wait. The constructor sets up the streams and
 * limits and starts the child; read_error_until() may then take part of standard error, and
 * finish() drains what is left, reaps the child and returns the collected result. Both readers
 * append to the same result_, so nothing read early is lost. A descriptor or pid of -1 means
 * closed, reaped or never started, and the later steps test for it. The tracer functions at the
 * end work on any pid through a process descriptor.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ratescope::test {

namespace {

// A process descriptor: readable once the process has ended.
int open_exit_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// Appends what one read of fd gives to sink; false at the end of the stream.
bool read_some(int fd, std::string& sink) {
  char buf[65536];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    sink.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted read counts as "not ended", so the caller tries again. Zero bytes or another
  // error ends the stream; a terminal's master gives such an error (EIO) once its slave is closed.
  return n < 0 && errno == EINTR;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A new pseudo-terminal as a pair like a pipe's: [0] its master, which
// reads what is written to [1], its slave. The terminal passes the bytes on
// as they were written (no output processing: a line end stays "\n").
bool open_terminal(int ends[2]) {
  if (::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return false;
  termios modes{};
  if (::tcgetattr(ends[1], &modes) == 0) {
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(ends[1], TCSANOW, &modes);
  }
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace

child_process::child_process(std::vector<std::string> argv_text, const run_settings& settings)
    : timeout_seconds_(settings.timeout_seconds) {
  // The pointers lead into argv_text, the constructor's own copy, which outlives the fork; execvp
  // needs the null at the end.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  // Returning early leaves pid_ at -1, so finish() hands back an empty result and the destructor
  // signals nobody.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (settings.stderr_on_terminal ? !open_terminal(err_pipe) : ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return;
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies, or is killed for taking too long, takes its
    // children with it instead of leaving them stopped under a tracer.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that.
    if (::getppid() != parent) ::_exit(127);
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    // dup2 clears close-on-exec on the copy, so streams 0 to 2 survive execvp while the original
    // pipe ends close.
    if (settings.stdout_path.empty()) {
      ::dup2(out_pipe[1], 1);
    } else {
      const int fd = ::open(settings.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
    }
    ::dup2(err_pipe[1], 2);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (settings.address_space_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(settings.address_space_limit),
                         static_cast<rlim_t>(settings.address_space_limit)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    if (settings.open_files_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(settings.open_files_limit), static_cast<rlim_t>(settings.open_files_limit)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (settings.cpu_seconds > 0) {
      // SIGXCPU at the soft limit, SIGKILL a second later.
      const rlimit limit{static_cast<rlim_t>(settings.cpu_seconds), static_cast<rlim_t>(settings.cpu_seconds + 1)};
      ::setrlimit(RLIMIT_CPU, &limit);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent's write ends are closed by now; if one stayed open, the reads would never see the
  // end of the stream.
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (pid_ < 0) {
    close_fd(out_fd_);
    close_fd(err_fd_);
    return;
  }
  exit_fd_ = open_exit_fd(pid_);
}

child_process::~child_process() {
  // After finish() pid_ is -1, and kill with -1 would signal every process it may reach, hence the
  // test.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(exit_fd_);
}

bool child_process::read_error_until(const std::string& text) {
  // The search covers everything read so far, so text split over two reads is found, and text
  // already there returns without reading.
  while (result_.raw_err.find(text) == std::string::npos) {
    if (err_fd_ < 0 || !read_some(err_fd_, result_.raw_err)) {
      close_fd(err_fd_);
      return result_.raw_err.find(text) != std::string::npos;
    }
  }
  return true;
}

run_result child_process::finish() {
  if (pid_ <= 0) return result_;
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&result_.out, &result_.raw_err};
  // The time counts from this call, not from the child's start. With a timeout of 10 and a clock
  // at 100, the child is killed once the clock reads 111; poll wakes at least every second to
  // check.
  const std::time_t deadline = std::time(nullptr) + timeout_seconds_;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int ready = ::poll(fds, 2, 1000);
    if (std::time(nullptr) > deadline) {
      ::kill(pid_, SIGKILL);
      result_.timed_out = true;
      break;
    }
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors, so a finished stream drops out. A hangup is read too,
      // because bytes may still wait in the pipe.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      if (!read_some(fds[i].fd, *sinks[i])) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  // The descriptors were closed through the copies in fds, so the members are reset to keep the
  // destructor from closing those numbers again.
  out_fd_ = err_fd_ = -1;

  int status = 0;
  ::waitpid(pid_, &status, 0);
  // The pid may be reused once reaped; forgetting it also makes a second finish() return the
  // stored result.
  pid_ = -1;
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  result_.err = strip_spinner(result_.raw_err);
  return result_;
}

int open_tracer(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("TracerPid:", 0) != 0) continue;
    // "TracerPid:" is 10 characters long, and stol skips the tab after it. A value of 0 means no
    // tracer.
    const pid_t tracer = static_cast<pid_t>(std::stol(line.substr(10)));
    return tracer > 0 ? open_exit_fd(tracer) : -1;
  }
  return -1;
}

void end_tracer(int fd) {
  if (fd < 0) return;
#ifdef SYS_pidfd_send_signal
  ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
#endif
  ::close(fd);
}

}  // namespace ratescope::test
