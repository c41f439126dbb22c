// Runs the built ratescope binary and collects what it wrote.
#ifndef RATESCOPE_TESTS_SUPPORT_RUN_BINARY_H
#define RATESCOPE_TESTS_SUPPORT_RUN_BINARY_H

#include <string>
#include <vector>

#include "version.h"

namespace ratescope::test {

struct run_result {
  int exit_code = -1;  ///< -1 when the process did not exit normally
  int signal = 0;      ///< the signal that ended it, if one did
  bool timed_out = false;
  std::string out;
  std::string err;  ///< with the spinner's frames taken out
  std::string raw_err;
};

struct run_settings {
  std::string stdout_path;  ///< send standard output to this file instead of a pipe
  /// Wall-clock time after which a run that has not ended is killed: a guard
  /// against a hang, far beyond what any run takes on a busy machine.
  int timeout_seconds = 600;
  long address_space_limit = 0;  ///< bytes of virtual memory allowed; 0 for no limit
  long open_files_limit = 0;     ///< descriptors allowed (RLIMIT_NOFILE); 0 for no limit
  /// Processor seconds allowed (SIGXCPU past them); 0 for no limit. Unlike
  /// wall-clock time it does not grow with the load of the machine.
  int cpu_seconds = 0;
  /// Standard error on a new pseudo-terminal (isatty is true there) instead
  /// of a pipe, read as a pipe is: err and raw_err hold what the terminal
  /// was sent, byte for byte.
  bool stderr_on_terminal = false;
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RATESCOPE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RATESCOPE_TEST_SANITIZED 1
#endif

/// Sanitizer runtimes reserve far more address space than a limit allows.
#ifdef RATESCOPE_TEST_SANITIZED
constexpr bool built_with_sanitizers = true;
#else
constexpr bool built_with_sanitizers = false;
#endif

/// The banner line, and the empty line after it, that runs begin with.
inline const std::string banner =
    "ratescope " RATESCOPE_VERSION " (C) 2026 the ratescope developers, https://ratescope.invalid/\n\n";

/// text quoted for sh.
inline std::string sh_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

/// Runs the binary with args (argv[0] is added) and no standard input.
run_result run_binary(const std::vector<std::string>& args, const run_settings& settings = {});

/// Runs the binary on standard input piped from file through cat, so that
/// it reads a pipe: `cat FILE | ratescope [OPTIONS] -`.
run_result run_binary_on_pipe(const std::string& file, const std::vector<std::string>& options = {});

/// Runs any command, found on PATH, the same way.
run_result run_command(std::vector<std::string> argv, const run_settings& settings = {});

/// True when a command of that name is on PATH.
bool on_path(const std::string& name);

/// Removes the spinner's frames ("\r[x]") and carriage returns.
std::string strip_spinner(const std::string& text);

/// The lines of text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

/// Checks on what a run wrote.
inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
inline bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
inline bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace ratescope::test

#endif
