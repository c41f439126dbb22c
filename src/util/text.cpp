#include "util/text.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace ratescope {

std::string valid_utf8(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
  // The JSON library's replacement is the one the JSON records have.
  using json = nlohmann::json;
  const std::string written = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  return json::parse(written).get<std::string>();
}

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
