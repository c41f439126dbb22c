// Runs the built ratescope binary and collects what it wrote.
#ifndef RATESCOPE_TESTS_SUPPORT_RUN_BINARY_H
#define RATESCOPE_TESTS_SUPPORT_RUN_BINARY_H

#include <string>
#include <vector>

namespace ratescope::test {

struct run_result {
  int exit_code = -1;  ///< -1 when the process did not exit normally
  bool timed_out = false;
  std::string out;
  std::string err;  ///< with the spinner's frames taken out
  std::string raw_err;
};

struct run_settings {
  std::string stdout_path;  ///< send standard output to this file instead of a pipe
  int timeout_seconds = 120;
};

/// Runs the binary with args (argv[0] is added) and no standard input.
run_result run_binary(const std::vector<std::string>& args, const run_settings& settings = {});

/// Removes the spinner's frames ("\r[x]") and carriage returns.
std::string strip_spinner(const std::string& text);

}  // namespace ratescope::test

#endif
