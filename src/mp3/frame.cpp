#include "mp3/frame.h"

namespace ratescope::mp3 {

using namespace header_layout;

std::vector<std::int16_t> bitrate_table() { return {bitrates.begin(), bitrates.end()}; }

std::vector<std::int16_t> bitrate_table(unsigned version, unsigned layer) {
  const auto& row = bitrate_rows[row_of(version & 3, layer & 3)];
  return {row.begin(), row.end()};
}

std::int16_t bitrate_from_index(std::uint8_t index) { return bitrates.at(index); }

std::uint16_t sampling_rate_from_index(unsigned version, std::uint8_t index) {
  return sampling_rates.at(version).at(index);
}

namespace {

// The nine real rates divide by a constant, which compiles to a multiply;
// this runs once per frame of the file.
std::int32_t divide_by_rate(std::int32_t n, std::uint16_t rate) {
  switch (rate) {
    case 44100: return n / 44100;
    case 48000: return n / 48000;
    case 32000: return n / 32000;
    case 22050: return n / 22050;
    case 24000: return n / 24000;
    case 16000: return n / 16000;
    case 11025: return n / 11025;
    case 12000: return n / 12000;
    case 8000: return n / 8000;
    default: return n / std::int32_t{rate};
  }
}

}  // namespace

std::int32_t frame::length() const {
  if (bitrate <= 0 || sampling_rate == 0) return 0;
  switch (layer) {
    case 3:  // Layer I counts in slots of four bytes
      return (divide_by_rate(12000 * std::int32_t{bitrate}, sampling_rate) + padding) * 4;
    case 2:
      return divide_by_rate(144000 * std::int32_t{bitrate}, sampling_rate) + padding;
    case 1:  // MPEG-2 and 2.5 Layer III frames hold half as many samples
      return divide_by_rate((version == 3 ? 144000 : 72000) * std::int32_t{bitrate}, sampling_rate) + padding;
    default:
      return 0;
  }
}

}  // namespace ratescope::mp3
