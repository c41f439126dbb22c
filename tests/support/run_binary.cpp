/*
 * Turns the ways of starting a program into argument vectors for run_command, which has a
 * child_process run each to its end. The pipe run and the PATH lookup go through sh, the rest
 * start directly.
 */
#include "support/run_binary.h"

#include <utility>

#include "support/child_process.h"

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
    // A frame is four characters, so i moves to its last one and the loop steps past it: "\r[|]ab"
    // gives "ab". A carriage return without a frame is dropped alone.
    if (i + 3 < text.size() && text[i + 1] == '[' && text[i + 3] == ']') i += 3;
  }
  return result;
}

run_result run_binary(const std::vector<std::string>& args, const run_settings& settings) {
  std::vector<std::string> command{RATESCOPE_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command, settings);
}

run_result run_binary_on_pipe(const std::string& file, const std::vector<std::string>& options) {
  std::string command = "cat " + sh_quote(file) + " | " + sh_quote(RATESCOPE_BINARY);
  for (const std::string& option : options) command += " " + sh_quote(option);
  // A pipeline's exit status is that of its last command, so exit_code is the binary's, not cat's.
  return run_command({"sh", "-c", command + " -"});
}

run_result run_command(std::vector<std::string> argv, const run_settings& settings) {
  return child_process(std::move(argv), settings).finish();
}

}  // namespace ratescope::test
