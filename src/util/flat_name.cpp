/*
 * Rewrites a path in two passes: without_empty_steps reduces it to its steps, then flat_name
 * escapes the result character by character.
 */
#include "util/flat_name.h"

#include <cstddef>

namespace ratescope {

namespace {

// path without its empty and "." steps, a leading "/" kept.
std::string without_empty_steps(const std::string& path) {
  std::string kept = !path.empty() && path[0] == '/' ? "/" : "";
  std::size_t from = 0;
  // With from at the size, a trailing "/" yields one last empty step, which is dropped.
  while (from <= path.size()) {
    std::size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    const std::size_t length = end - from;
    if (length != 0 && !(length == 1 && path[from] == '.')) {
      if (!kept.empty() && kept.back() != '/') kept += '/';
      kept.append(path, from, length);
    }
    from = end + 1;
  }
  // Both "" and "./" end up as ".", which flat_name turns into "%2E".
  return kept.empty() ? "." : kept;
}

}  // namespace

std::string flat_name(const std::string& path) {
  const std::string steps = without_empty_steps(path);
  std::string name;
  name.reserve(steps.size() + 16);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const char c = steps[i];
    // Escaping "%" too keeps "a%2Fb" ("a%252Fb") apart from "a/b" ("a%2Fb").
    if (c == '%') name += "%25";
    else if (c == '/') name += "%2F";
    else if (c == '.' && i == 0) name += "%2E";
    else name += c;
  }
  return name;
}

}  // namespace ratescope
