/*
 * Maps the numeric codes of a frame header to words through switches that return string literals,
 * which callers need not free. Codes without a name give nullptr, 0 or a fallback text, depending
 * on the function.
 */
#include "mp3/names.h"

#include "mp3/frame.h"

namespace ratescope::mp3 {

const char* version_number(std::int32_t version_code) {
  switch (version_code) {
    case 0: return "2.5";
    case 2: return "2";
    case 3: return "1";
    default: return nullptr;
  }
}

// Codes run opposite to layers, hence the subtraction; the range check keeps code 0 from becoming
// layer 4.
int layer_number(std::int32_t layer_code) { return layer_code >= 1 && layer_code <= 3 ? 4 - layer_code : 0; }

const char* version_text(std::int32_t version_code) {
  const char* number = version_number(version_code);
  return number != nullptr ? number : "1";
}

const char* layer_numeral(int layer_number) {
  switch (layer_number) {
    case 1: return "I";
    case 2: return "II";
    case 3: return "III";
    default: return nullptr;
  }
}

const char* channel_mode_name(std::int32_t mode) {
  switch (mode) {
    case 0: return "Stereo";
    case 1: return "Joint Stereo";
    case 2: return "Dual Mono";
    case 3: return "Mono";
    default: return "undefined";
  }
}

std::string kind_name(std::uint32_t header) {
  frame f;
  decode_header(header, f);
  // A header of the reserved version or layer starts no frame: it never
  // comes here.
  const char* version = f.version == 3 || f.version == 2 ? version_number(f.version) : "2.5";
  // A reserved layer goes through 0 to nullptr, which must be tested before it is joined to a
  // string.
  const char* layer = layer_numeral(layer_number(f.layer));
  return std::string("MPEG-") + version + " " + (layer != nullptr ? std::string("Layer ") + layer : "undefined") +
         " " + std::to_string(f.sampling_rate) + " Hz";
}

// Numbers 0 and 1 get no wording of their own and come out as "Stream 0" and "Stream 1".
std::string later_stream_name(std::uint64_t number) {
  if (number == 2) return "A second stream";
  if (number == 3) return "A third stream";
  return "Stream " + std::to_string(number);
}

}  // namespace ratescope::mp3
