#include "mp3/frame.h"

#include "errors.h"

namespace ratescope::mp3 {

namespace {

// The header as one 32-bit word, bit 31 being the first bit of byte 0.
struct header_field {
  unsigned shift;
  std::uint32_t mask;
};
constexpr header_field version_bits{19, 0x3};     // 00000000 00011000 00000000 00000000
constexpr header_field layer_bits{17, 0x3};       // 00000000 00000110 00000000 00000000
constexpr header_field protection_bits{16, 0x1};  // 00000000 00000001 00000000 00000000
constexpr header_field bitrate_bits{12, 0xF};     // 00000000 00000000 11110000 00000000
constexpr header_field rate_bits{10, 0x3};        // 00000000 00000000 00001100 00000000
constexpr header_field padding_bits{9, 0x1};      // 00000000 00000000 00000010 00000000
constexpr header_field channel_bits{6, 0x3};      // 00000000 00000000 00000000 11000000

constexpr unsigned get(std::uint32_t word, header_field f) {
  return (word >> f.shift) & f.mask;
}

// The MPEG-1 Layer III bitrates in kbit/s by bitrate index; 0 is free
// format, -1 the bad index.
constexpr std::array<std::int16_t, 16> bitrates{0,   32,  40,  48,  56,  64,  80,  96,
                                                112, 128, 160, 192, 224, 256, 320, -1};

// The MPEG-1 sampling rates in Hz by sampling-rate index; 0 is reserved.
constexpr std::array<std::uint16_t, 4> sampling_rates{44100, 48000, 32000, 0};

}  // namespace

std::vector<std::int16_t> bitrate_table() { return {bitrates.begin(), bitrates.end()}; }

std::int16_t bitrate_from_index(std::uint8_t index) { return bitrates.at(index); }

std::uint16_t sampling_rate_from_index(std::uint8_t index) { return sampling_rates.at(index); }

void decode_header(const std::array<unsigned char, 4>& b, frame& f) {
  const std::uint32_t word = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                             std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]};
  f.version = static_cast<std::int32_t>(get(word, version_bits));
  f.layer = static_cast<std::int32_t>(get(word, layer_bits));
  f.protection = static_cast<std::uint8_t>(get(word, protection_bits));
  // The masks keep both indices inside their tables.
  f.bitrate = bitrates[get(word, bitrate_bits)];
  f.sampling_rate = sampling_rates[get(word, rate_bits)];
  f.padding = static_cast<std::uint8_t>(get(word, padding_bits));
  f.channel_mode = static_cast<std::int32_t>(get(word, channel_bits));
}

void frame::read(std::istream& in) {
  // Straight from the stream buffer, as istream::read and tellg would do
  // it but without their sentries: this runs once per frame of the file.
  std::array<unsigned char, 4> bytes{};
  if (!in.good()) {
    in.setstate(std::ios::failbit);
    throw e_read_failure();
  }
  std::streambuf& buffer = *in.rdbuf();
  if (buffer.sgetn(reinterpret_cast<char*>(bytes.data()), bytes.size()) != 4) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    throw e_read_failure();
  }
  if (!is_frame_sync(bytes[0], bytes[1]))
    throw e_read_failure("Invalid frame start.", exit_data_error);
  const std::streamoff end = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  decode_header(bytes, *this);
  position = end - 4;
}

std::int32_t frame::length() const {
  if (sampling_rate == 0) return 0;
  return 144000 * std::int32_t{bitrate} / std::int32_t{sampling_rate} + padding;
}

}  // namespace ratescope::mp3
