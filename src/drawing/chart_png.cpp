// The PNG encoder of the chart module.
#include "drawing/chart_png.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/per_thread.h"

namespace ratescope {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
  const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                        static_cast<char>(value)};
  out.append(bytes, 4);
}

// A chunk: its length, type and data, and the CRC-32 of type and data.
void put_chunk(std::string& png, const char* type, const unsigned char* data, std::size_t size) {
  put_u32(png, static_cast<std::uint32_t>(size));
  const std::size_t start = png.size();
  png.append(type, 4);
  if (size > 0) png.append(reinterpret_cast<const char*>(data), size);
  const auto* typed = reinterpret_cast<const Bytef*>(png.data() + start);
  put_u32(png, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(size + 4))));
}

// Each byte of p minus the byte of a in its place, modulo 256, without
// borrowing from the byte above: PNG's filters work byte by byte. The top
// byte of the pixels (cairo leaves it undefined) is not read.
constexpr std::uint32_t bytewise_difference(std::uint32_t p, std::uint32_t a) {
  constexpr std::uint32_t high = 0x80808080u;
  return ((p | high) - (a & ~high)) ^ ((p ^ ~a) & high);
}
static_assert(bytewise_difference(0x00010203u, 0x00030201u) == 0x00FE0002u);

// The rows filtered and compressed at a time: a few hundred kilobytes,
// which stay in the cache and are faulted in once.
constexpr std::size_t rows_at_a_time = 32;

// What a thread keeps from one chart to the next: the level's hash tables
// and the buffers, so that a collection does not fault them in anew for
// every chart.
struct encoder_buffers {
  chart_buffer level;
  chart_buffer filtered;
  chart_buffer compressed;
};

}  // namespace

chart_buffer::~chart_buffer() { std::free(bytes_); }

void* chart_buffer::of_size(std::size_t size) {
  if (size <= capacity_) return bytes_;
  void* const bytes = std::malloc(size);
  if (bytes == nullptr) throw std::bad_alloc();
  std::free(bytes_);
  bytes_ = bytes;
  capacity_ = size;
  return bytes_;
}

std::string chart_png(const std::uint32_t* pixels, int width, int height, std::size_t stride) {
  if (pixels == nullptr || width <= 0 || height <= 0) return {};
  static tallow::per_thread<encoder_buffers> kept;
  encoder_buffers& buffers = kept.get();
  const auto columns = static_cast<std::size_t>(width);
  const auto rows = static_cast<std::size_t>(height);
  const std::size_t row_size = 1 + 3 * columns;
  auto* const filtered = static_cast<std::uint8_t*>(buffers.filtered.of_size(row_size * rows_at_a_time + 1));
  // Stored blocks bound what a batch of rows compresses to.
  const std::size_t room = row_size * rows_at_a_time * 9 / 8 + 1024;
  auto* const compressed = static_cast<std::uint8_t*>(buffers.compressed.of_size(room));

  // A zlib stream (the header and the Adler-32 PNG wants) at level 1.
  isal_zstream stream;
  isal_deflate_init(&stream);
  stream.level = 1;
  stream.level_buf = static_cast<std::uint8_t*>(buffers.level.of_size(ISAL_DEF_LVL1_DEFAULT));
  stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  stream.gzip_flag = IGZIP_ZLIB;
  stream.flush = NO_FLUSH;
  std::string data;
  for (std::size_t first = 0; first < rows; first += rows_at_a_time) {
    const std::size_t last = std::min(rows, first + rows_at_a_time);
    std::uint8_t* out = filtered;
    for (std::size_t y = first; y < last; ++y) {
      const std::uint32_t* row = pixels + y * (stride / 4);
      const std::uint32_t* above = y > 0 ? row - stride / 4 : nullptr;
      *out++ = 2;  // Up; the row above the first is zeros
      // Most of a chart's rows repeat the one above them (the bars, the
      // space between grid lines): theirs are all zeros. The top bytes,
      // which cairo leaves undefined, are compared too, so a repeat may be
      // missed, never found where there is none.
      if (above != nullptr && std::memcmp(row, above, columns * 4) == 0) {
        std::memset(out, 0, 3 * columns);
        out += 3 * columns;
        continue;
      }
      for (std::size_t x = 0; x < columns; ++x) {
        const std::uint32_t d = bytewise_difference(row[x], above != nullptr ? above[x] : 0);
        // R, G and B at out, in that order, written as one word whose
        // fourth byte the next pixel overwrites (the buffer has a byte to
        // spare for the last).
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        const std::uint32_t rgb = d << 8;
#else
        const std::uint32_t rgb = (d >> 16 & 0xFF) | (d & 0xFF00) | (d & 0xFF) << 16;
#endif
        std::memcpy(out, &rgb, 4);
        out += 3;
      }
    }
    stream.next_in = filtered;
    stream.avail_in = static_cast<std::uint32_t>(out - filtered);
    stream.end_of_stream = last == rows ? 1 : 0;
    // The compressor may hold back what it made of earlier batches and let
    // it out with a later one, more than a batch's room: it is called again
    // while it fills the room, until it has taken the batch (and, with the
    // last, ended the stream, trailer and all).
    do {
      stream.next_out = compressed;
      stream.avail_out = static_cast<std::uint32_t>(room);
      if (isal_deflate(&stream) != COMP_OK) return {};
      data.append(reinterpret_cast<const char*>(compressed), room - stream.avail_out);
    } while (stream.avail_out == 0 || stream.avail_in != 0);
  }
  if (stream.internal_state.state != ZSTATE_END) return {};

  std::string png("\x89PNG\r\n\x1a\n", 8);
  unsigned char header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<unsigned char>(columns >> (24 - 8 * i));
    header[4 + i] = static_cast<unsigned char>(rows >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  put_chunk(png, "IHDR", header, sizeof header);
  put_chunk(png, "IDAT", reinterpret_cast<const unsigned char*>(data.data()), data.size());
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace ratescope
