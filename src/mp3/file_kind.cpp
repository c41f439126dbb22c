#include "mp3/file_kind.h"

#include <algorithm>
#include <cstring>

namespace ratescope::mp3 {

namespace {

bool has_at(const unsigned char* bytes, std::size_t size, std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  return at + length <= size && std::memcmp(bytes + at, text, length) == 0;
}

// Like has_at, but for ASCII letters of either case; text is lower case.
bool has_at_any_case(const unsigned char* bytes, std::size_t size, std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  if (at + length > size) return false;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char b = bytes[at + i];
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (b != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

// Where the text after a UTF-8 byte order mark begins: 3 or 0.
std::size_t after_bom(const unsigned char* bytes, std::size_t size) {
  return has_at(bytes, size, 0, "\xEF\xBB\xBF") ? 3 : 0;
}

bool is_html(const unsigned char* bytes, std::size_t size) {
  std::size_t at = after_bom(bytes, size);
  while (at < size && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r' ||
                       bytes[at] == '\f'))
    ++at;
  for (const char* start : {"<!doctype html", "<html", "<head", "<body"})
    if (has_at_any_case(bytes, size, at, start)) return true;
  return false;
}

// The UTF-8 characters of printable code points, by their first byte:
// their length and the range of their second byte, which rules out the C1
// controls, overlong forms, UTF-16 surrogates and code points past
// U+10FFFF.
struct utf8_lead {
  unsigned char first_low, first_high;  // of the first byte
  std::size_t length;
  unsigned char second_low, second_high;
};
constexpr utf8_lead utf8_leads[] = {
    {0xC2, 0xC2, 2, 0xA0, 0xBF}, {0xC3, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// The length of the UTF-8 character of a printable code point that starts
// at bytes[at] (a byte of 0x80 or more), or 0 when none does. One cut short
// by the end of the bytes counts with the bytes it has.
std::size_t utf8_length(const unsigned char* bytes, std::size_t size, std::size_t at) {
  const unsigned char first = bytes[at];
  for (const utf8_lead& lead : utf8_leads) {
    if (first < lead.first_low || first > lead.first_high) continue;
    const std::size_t end = std::min(size, at + lead.length);
    for (std::size_t i = at + 1; i < end; ++i) {
      const unsigned char low = i == at + 1 ? lead.second_low : 0x80;
      const unsigned char high = i == at + 1 ? lead.second_high : 0xBF;
      if (bytes[i] < low || bytes[i] > high) return 0;
    }
    return end - at;
  }
  return 0;
}

bool is_text(const unsigned char* bytes, std::size_t size) {
  bool line_break = false;
  std::size_t at = after_bom(bytes, size);
  while (at < size) {
    const unsigned char b = bytes[at];
    if (b >= 0x80) {
      const std::size_t length = utf8_length(bytes, size, at);
      if (length == 0) return false;
      at += length;
      continue;
    }
    if (b == '\n' || b == '\r') line_break = true;
    else if ((b < 0x20 && b != '\t' && b != '\f') || b == 0x7F) return false;
    ++at;
  }
  return line_break;
}

}  // namespace

std::string file_kind_note(const unsigned char* bytes, std::size_t size) {
  const char* kind = nullptr;
  // ADTS: a 12-bit sync like MPEG audio's, then the reserved layer 00
  // (i.e. 1111xxx0 with bits 2-1 clear).
  if (size >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xF6) == 0xF0) kind = "ADTS AAC audio";
  else if (has_at(bytes, size, 0, "RIFF") && has_at(bytes, size, 8, "WAVE")) kind = "a RIFF/WAVE file";
  else if (has_at(bytes, size, 0, "fLaC")) kind = "a FLAC file";
  else if (has_at(bytes, size, 0, "OggS")) kind = "an Ogg file";
  else if (has_at(bytes, size, 4, "ftyp")) kind = "an MP4 file";
  else if (has_at(bytes, size, 0, "\xFF\xD8\xFF")) kind = "a JPEG image";
  else if (has_at(bytes, size, 0, "\x89PNG\r\n\x1A\n")) kind = "a PNG image";
  else if (has_at(bytes, size, 0, "PK\x03\x04")) kind = "a ZIP archive";
  else if (has_at(bytes, size, 0, "%PDF-")) kind = "a PDF document";
  else if (is_html(bytes, size)) kind = "an HTML page";
  else if (is_text(bytes, size)) kind = "a text file";
  return kind == nullptr ? "" : std::string("The file looks like ") + kind + ", not MPEG audio";
}

bool only_zero_bytes(const unsigned char* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

}  // namespace ratescope::mp3
