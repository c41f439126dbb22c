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

namespace {

// The code point of the UTF-8 sequence at text[at] and its length; a
// length of 0 where no well-formed sequence starts.
struct decoded {
  char32_t code_point;
  std::size_t length;
};

decoded decode_at(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;        // 110xxxxx
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;   // 1110xxxx
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;   // 11110xxx
  else return {0, 0};
  if (at + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};  // 10xxxxxx
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are none.
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (cp < smallest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
  return {cp, length};
}

bool is_noncharacter(char32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

}  // namespace

std::string without_noncharacters(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const decoded d = decode_at(utf8, at);
    if (d.length == 0) {
      out += utf8[at++];
      continue;
    }
    if (is_noncharacter(d.code_point)) out += "\uFFFD";
    else out.append(utf8, at, d.length);
    at += d.length;
  }
  return out;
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
