#include "support/run_binary.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ratescope::test {

bool on_path(const std::string& name) {
  return run_command({"sh", "-c", "command -v " + name + " >/dev/null"}).exit_code == 0;
}

std::string strip_spinner(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      result += text[i];
      continue;
    }
    if (i + 3 < text.size() && text[i + 1] == '[' && text[i + 3] == ']') i += 3;
  }
  return result;
}

run_result run_binary(const std::vector<std::string>& args, const run_settings& settings) {
  std::vector<std::string> command{RATESCOPE_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command, settings);
}

run_result run_command(std::vector<std::string> argv_text, const run_settings& settings) {
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {};

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    if (settings.stdout_path.empty()) {
      ::dup2(out_pipe[1], 1);
    } else {
      const int fd = ::open(settings.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
    }
    ::dup2(err_pipe[1], 2);
    if (settings.address_space_limit > 0) {
      const rlimit limit{static_cast<rlim_t>(settings.address_space_limit),
                         static_cast<rlim_t>(settings.address_space_limit)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  run_result result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.raw_err};
  int open_fds = 2;
  const std::time_t deadline = std::time(nullptr) + settings.timeout_seconds;
  while (open_fds > 0) {
    const int ready = ::poll(fds, 2, 1000);
    if (std::time(nullptr) > deadline) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);

  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.err = strip_spinner(result.raw_err);
  return result;
}

}  // namespace ratescope::test
