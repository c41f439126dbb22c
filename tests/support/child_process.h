// A program started in the background, which a test can read, signal and
// wait for while it runs.
#ifndef RATESCOPE_TESTS_SUPPORT_CHILD_PROCESS_H
#define RATESCOPE_TESTS_SUPPORT_CHILD_PROCESS_H

#include <string>
#include <vector>

#include <sys/types.h>

#include "support/run_binary.h"

namespace ratescope::test {

/// Starts argv (found on PATH) with standard input from /dev/null and
/// standard output and error into pipes (standard output into a file when
/// the settings name one). The child is killed when the test process dies,
/// and when the object goes while it still runs.
class child_process {
 public:
  explicit child_process(std::vector<std::string> argv, const run_settings& settings = {});
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  pid_t pid() const { return pid_; }

  /// A descriptor that becomes readable once the child has ended (before
  /// it is reaped), for poll; -1 where the system has no process
  /// descriptors.
  int exit_fd() const { return exit_fd_; }

  /// Reads standard error until it holds text; false when the child closed
  /// it first. What was read is kept for finish().
  bool read_error_until(const std::string& text);

  /// Reads both streams to their end, waits for the child and returns what
  /// it wrote and how it ended. The settings' timeout_seconds guards
  /// against a child that never ends: it is then killed.
  run_result finish();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int exit_fd_ = -1;
  int timeout_seconds_;
  run_result result_;
};

/// A process descriptor of the process tracing pid (its TracerPid), taken
/// while pid is traced; -1 when none traces it. Signals sent through it
/// cannot reach another process that later gets the tracer's number.
int open_tracer(pid_t pid);

/// Sends the tracer behind fd (from open_tracer) SIGTERM and closes fd.
/// strace then detaches, and a call it holds goes on.
void end_tracer(int fd);

}  // namespace ratescope::test

#endif
