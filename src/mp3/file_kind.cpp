#include "mp3/file_kind.h"

#include <cstring>

namespace ratescope::mp3 {

namespace {

bool has_at(const unsigned char* bytes, std::size_t size, std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  return at + length <= size && std::memcmp(bytes + at, text, length) == 0;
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
  return kind == nullptr ? "" : std::string("The file looks like ") + kind + ", not MPEG audio.";
}

}  // namespace ratescope::mp3
