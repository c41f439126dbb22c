#include "util/text.h"

#include <algorithm>
#include <cctype>

namespace ratescope {

std::string to_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string pad_text(const std::string& text, std::size_t width,
                     const std::string& filler, text_alignment alignment) {
  if (text.size() >= width || filler.empty()) return text;
  const std::size_t n = width - text.size();
  const std::size_t left = n / 2;
  const std::size_t right = n - left;
  const std::size_t needed = alignment == align_center ? std::max(left, right) : n;

  std::string run = filler;
  while (run.size() < needed) run += filler;

  switch (alignment) {
    case align_right:
      return run.substr(0, n) + text;
    case align_left:
      return text + run.substr(0, n);
    case align_center:
      return run.substr(0, left) + text + run.substr(0, right);
  }
  return text;
}

}  // namespace ratescope
