#include "mp3/frame.h"

namespace ratescope::mp3 {

using namespace header_layout;

std::vector<std::int16_t> bitrate_table() { return {bitrates.begin(), bitrates.end()}; }

std::int16_t bitrate_from_index(std::uint8_t index) { return bitrates.at(index); }

std::uint16_t sampling_rate_from_index(std::uint8_t index) { return sampling_rates.at(index); }

std::uint32_t encode_header(const frame& f) {
  // Every field is checked against what its bits can hold; this runs once
  // per frame of the file.
  const auto two_bits = static_cast<std::uint32_t>(f.version) | static_cast<std::uint32_t>(f.layer) |
                        static_cast<std::uint32_t>(f.channel_mode);
  if (two_bits > 3 || (f.protection | f.padding) > 1) return 0;
  const int bitrate = bitrate_index(f.bitrate);
  if (bitrate < 0) return 0;
  std::uint32_t rate;
  switch (f.sampling_rate) {
    case sampling_rates[0]: rate = 0; break;
    case sampling_rates[1]: rate = 1; break;
    case sampling_rates[2]: rate = 2; break;
    case sampling_rates[3]: rate = 3; break;
    default: return 0;
  }
  const auto put = [](std::uint32_t value, field field) { return value << field.shift; };
  return sync_bits | put(static_cast<std::uint32_t>(f.version), version_bits) |
         put(static_cast<std::uint32_t>(f.layer), layer_bits) | put(f.protection, protection_bits) |
         put(static_cast<std::uint32_t>(bitrate), bitrate_bits) | put(rate, rate_bits) | put(f.padding, padding_bits) |
         put(static_cast<std::uint32_t>(f.channel_mode), channel_bits);
}

std::int32_t frame::length() const {
  // The three real rates divide by a constant, which compiles to a multiply;
  // this runs once per frame of the file.
  const std::int32_t product = 144000 * std::int32_t{bitrate};
  switch (sampling_rate) {
    case 44100: return product / 44100 + padding;
    case 48000: return product / 48000 + padding;
    case 32000: return product / 32000 + padding;
    case 0: return 0;
    default: return product / std::int32_t{sampling_rate} + padding;
  }
}

}  // namespace ratescope::mp3
