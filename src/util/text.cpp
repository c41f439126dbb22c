/*
 * Formats numbers, times and raw bytes as text for display, JSON and markup. Markup escaping first
 * sends its input through valid_utf8, then walks it a code point at a time with decode_at, whose
 * length of 0 tells the caller to step one byte on by itself. The elapsed-time texts build on each
 * other: cut_at_words compares two clock_time results and turns to clock_time_tenths when they
 * read the same. The functions share no state, so they need no order of calls.
 */
#include "util/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>
#include <cstdio>
#include <cstdint>
#include <cmath>

#include <nlohmann/json.hpp>

namespace ratescope {

std::string number_text(double value) {
  // The bound lies below 2^63 (about 9.22e18), so the cast to int64 is defined. A NaN fails the
  // comparison and, like an infinity, goes to the JSON library, which writes null.
  if (std::fabs(value) < 9e18) {
    const auto whole = static_cast<std::int64_t>(value);
    // 128.0 survives the round trip and gives "128"; 85.27 truncates to 85, differs, and falls
    // through to JSON. Negative zero equals 0 and gives "0".
    if (value == static_cast<double>(whole)) return std::to_string(whole);
  }
  return nlohmann::json(value).dump();
}

std::string valid_utf8(const std::string& text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
  // The JSON library's replacement is the one the JSON records have.
  using json = nlohmann::json;
  // Writing replaces the malformed bytes; parsing the result back removes the quotes and escapes
  // that writing added.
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

// Needs at below text.size(): at the end, the string's terminator would pass as a character of
// length 1. For E2 82 AC the lead leaves 2, then 2 << 6 | 0x02 is 0x82, and 0x82 << 6 | 0x2C is
// 0x20AC, length 3.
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
  // Checked before the loop, so that byte(i) stays inside the text when a sequence is cut off at
  // its end.
  if (at + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};  // 10xxxxxx
    cp = cp << 6 | (byte(i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are none.
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  // The lead ranges alone let these through: E0 80 80 decodes to 0, ED A0 80 to 0xD800, F4 90 80
  // 80 to 0x110000.
  if (cp < smallest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
  return {cp, length};
}

// The mask drops the plane and the lowest bit, so one comparison covers both last code points of a
// plane: 0x1FFFE and 0x1FFFF both leave 0xFFFE.
bool is_noncharacter(char32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

}  // namespace

std::string without_noncharacters(const std::string& utf8) {
  std::string out;
  // Enough for the whole result: U+FFFD takes three bytes, and a noncharacter takes three or four.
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

namespace {

// Appends the picture of a control character, U+2400 up to U+2421: three
// bytes of UTF-8, E2 90 xx.
void append_control_picture(std::string& out, unsigned char control) {
  // Holds for control below 0x20 or equal to 0x7F. Escape, 0x1B, becomes 0x241B, written E2 90 9B.
  const unsigned picture = control == 0x7F ? 0x2421 : 0x2400 + control;
  out += static_cast<char>(0xE2);
  out += static_cast<char>(0x80 | (picture >> 6 & 0x3F));
  out += static_cast<char>(0x80 | (picture & 0x3F));
}

}  // namespace

void append_markup_text(std::string& out, const std::string& raw, markup dialect) {
  const std::string utf8 = valid_utf8(raw);
  out.reserve(out.size() + utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const decoded d = decode_at(utf8, at);
    if (d.length == 0) {  // none after valid_utf8; kept from looping all the same
      out += "\uFFFD";
      ++at;
      continue;
    }
    const char32_t cp = d.code_point;
    // Advanced before the switch, since its cases continue the loop directly; the copies further
    // down therefore start at at - d.length.
    at += d.length;
    switch (cp) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += dialect == markup::html ? "&#39;" : "&apos;"; continue;
      case '\t':
      case '\n': out += static_cast<char>(cp); continue;
      default: break;
    }
    if (dialect == markup::html) {
      if (cp < 0x20 || cp == 0x7F) append_control_picture(out, static_cast<unsigned char>(cp));
      else if (is_noncharacter(cp)) out += "\uFFFD";
      else out.append(utf8, at - d.length, d.length);
    } else {
      // Tab and line feed were written in the switch, so only carriage return needs excepting
      // here. Other noncharacters, such as U+FDD0, are allowed in XML and pass.
      if ((cp < 0x20 && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) out += "\uFFFD";
      else out.append(utf8, at - d.length, d.length);
    }
  }
}

std::string markup_text(const std::string& raw, markup dialect) {
  std::string out;
  append_markup_text(out, raw, dialect);
  return out;
}

std::string shortened_in_the_middle(const std::string& utf8, std::size_t max_characters) {
  // Where each character begins: a byte that is no continuation byte.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  // Below 3 the tail would be empty and starts[starts.size()] would be read past the end, so such
  // a limit leaves the text whole.
  if (starts.size() <= max_characters || max_characters < 3) return utf8;
  const std::size_t kept = max_characters - 1;  // one for the ellipsis
  // The start gets the odd character: "abcdefghij" at a limit of 6 keeps 5, 3 in front and 2
  // behind, giving "abc…ij".
  const std::size_t head = (kept + 1) / 2;
  const std::size_t tail = kept - head;
  return utf8.substr(0, starts[head]) + "\u2026" + utf8.substr(starts[starts.size() - tail]);
}

std::string clock_time(double seconds) {
  const auto whole = static_cast<std::uint64_t>(std::max(seconds, 0.0));
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  return text;
}

std::string with_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567, then
  // 1,234,567. Stopping at 3 avoids a leading comma.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string clock_time_tenths(double seconds) {
  // Rounded once, before the split, so that a carry reaches the minutes: 59.96 becomes 600 tenths
  // and reads 1:00.0, not 0:60.0.
  const auto tenths = static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * 10));
  const std::uint64_t hours = tenths / 36000;
  const std::uint64_t minutes = tenths / 600 % 60;
  const std::uint64_t second_tenths = tenths % 600;
  char text[48];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(second_tenths / 10),
                  static_cast<unsigned long long>(second_tenths % 10));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(second_tenths / 10),
                  static_cast<unsigned long long>(second_tenths % 10));
  return text;
}

std::string cut_at_words(double seconds, double promised) {
  // Rounded first because clock_time truncates. 239.7 of 240 gives 4:00 twice, so the tenths are
  // used: 3:59.7 of 4:00.0.
  const std::string at = clock_time(std::round(seconds));
  const std::string of = clock_time(std::round(promised));
  if (at != of) return "cut at " + at + " of " + of;
  return "cut at " + clock_time_tenths(seconds) + " of " + clock_time_tenths(promised);
}

std::string crc_text(std::uint16_t value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%04X", unsigned{value});
  return text.data();
}

std::string to_lower(std::string text) {
  // tolower is undefined for negative values other than EOF, which bytes from 0x80 up would be
  // where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  // The size test comes first, or the subtraction would wrap. An empty suffix matches every text.
  return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string pad_text(const std::string& text, std::size_t width,
                     const std::string& filler, text_alignment alignment) {
  // An empty filler would keep the loop below from ending, and a text longer than width would make
  // the subtraction wrap.
  if (text.size() >= width || filler.empty()) return text;
  const std::size_t n = width - text.size();
  const std::size_t left = n / 2;
  const std::size_t right = n - left;
  // Both sides of a centred text take their fill from the start of run, so the longer side sets
  // its length. "abc" to width 8 with "-=" has n = 5, left 2 and right 3: "-=abc-=-".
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
