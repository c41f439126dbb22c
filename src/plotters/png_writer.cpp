// The PNG writer: a picture of few colours as a palette PNG, any other
// image as GD writes it, through a file that replaces the old one whole.
#include "plotters/png_writer.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <new>
#include <string>
#include <vector>

#include <gd.h>
#include <zlib.h>

#include "plotters/gd_interface.h"
#include "plotters/picture_file.h"
#include "util/per_thread.h"

namespace ratescope {

namespace {

// GD sink writing into the std::ostream at context; -1 refuses the block.
int ostream_sink(void* context, const char* data, int length) {
  std::ostream& out = *static_cast<std::ostream*>(context);
  if (!out.good()) return -1;
  out.write(data, length);
  return out.bad() ? -1 : length;
}

// The colours of a true-colour image, when it has at most 256 and all of
// them opaque (as every picture of the plotter has), and which rows repeat
// the one before; false otherwise.
bool palette_of(const gd_image& image, std::vector<int>& colours, std::vector<bool>& repeats) {
  colours.clear();
  const int width = image.width();
  repeats.assign(static_cast<std::size_t>(image.height()), false);
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    // Bars and strip lines are vertical: most rows repeat the one before.
    if (y > 0 && image.repeats_row_above(y)) {
      repeats[static_cast<std::size_t>(y)] = true;
      continue;
    }
    const int* row = image.row(y);
    for (int x = 0; x < width; ++x) {
      const int pixel = row[x];
      if (pixel == last) continue;  // runs of one colour are the rule
      last = pixel;
      if (std::find(colours.begin(), colours.end(), pixel) != colours.end()) continue;
      if (colours.size() == 256 || gdTrueColorGetAlpha(pixel) != gdAlphaOpaque) return false;
      colours.push_back(pixel);
    }
  }
  return true;
}

// Four bytes, most significant first, as PNG and zlib store numbers.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}

// A PNG chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& png, const char (&type)[5], const std::string& data) {
  png += be32(static_cast<std::uint32_t>(data.size()));
  const std::size_t typed = png.size();
  png.append(type, 4);
  png += data;
  png += be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(png.data() + typed), static_cast<uInt>(png.size() - typed))));
}

// A zlib stream (RFC 1950) of each thread, reset for every picture, so
// that a collection allocates and clears its window and tables once. The
// deflate data comes from zlib and the checksum from zlib's adler32: that
// of a batch of repeated rows is worked out from one row's, not from
// every byte again.
class png_deflater {
 public:
  // Throws std::bad_alloc when zlib cannot allocate its state: the
  // thread's next picture tries again, instead of keeping a deflater that
  // fails every picture after a moment of low memory.
  png_deflater() {
    const int result = deflateInit2(&z_, 1, Z_DEFLATED, -15, memory_level, Z_RLE);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    ready_ = result == Z_OK;
  }
  png_deflater(const png_deflater&) = delete;
  png_deflater& operator=(const png_deflater&) = delete;
  ~png_deflater() {
    if (ready_) deflateEnd(&z_);
  }

  // Starts a new stream on out; false when zlib could not be set up.
  bool start(std::string& out) {
    if (!ready_ || deflateReset(&z_) != Z_OK) return false;
    checksum_ = adler32(0, Z_NULL, 0);
    out.append("\x78\x01", 2);  // deflate with a 32 KiB window, the fastest level
    return true;
  }

  // Compresses size bytes of data onto out, ending the stream when last;
  // false when zlib fails.
  bool add(const Bytef* data, std::size_t size, bool last, std::string& out) {
    checksum_ = adler32_z(checksum_, data, size);
    return compress(data, size, last, out);
  }

  // As add for count copies of a row of row_size bytes at rows, whose
  // checksum alone is row_checksum.
  bool add_copies(const Bytef* rows, std::size_t row_size, std::size_t count, uLong row_checksum, bool last,
                  std::string& out) {
    for (std::size_t i = 0; i < count; ++i)
      checksum_ = adler32_combine(checksum_, row_checksum, static_cast<z_off_t>(row_size));
    return compress(rows, row_size * count, last, out);
  }

 private:
  bool compress(const Bytef* data, std::size_t size, bool last, std::string& out) {
    z_.next_in = const_cast<Bytef*>(data);  // zlib reads it only
    z_.avail_in = static_cast<uInt>(size);
    for (;;) {
      Bytef chunk[16384];
      z_.next_out = chunk;
      z_.avail_out = sizeof chunk;
      const int result = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) return false;
      out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - z_.avail_out);
      if (!last && z_.avail_out != 0) return true;
      if (last && result == Z_STREAM_END) break;
    }
    out += be32(static_cast<std::uint32_t>(checksum_));
    return true;
  }

  // Of zlib's 1 to 9: with 4, its blocks suit pictures of long runs, which
  // come out smaller and faster than with the default 8.
  static constexpr int memory_level = 4;
  z_stream z_{};
  bool ready_ = false;
  uLong checksum_ = 0;
};

// The image as a palette PNG of colours (ISO/IEC 15948), of the fewest bits
// per pixel that hold them (1, 2, 4 or 8), packed from the left as PNG
// packs them: the rows that repeat the one before under the filter Up,
// which makes them zeros, the others unfiltered, compressed with zlib's
// run-length deflate. Empty when compressing failed.
std::string palette_png(const gd_image& image, const std::vector<int>& colours, const std::vector<bool>& repeats) {
  const auto width = static_cast<std::size_t>(image.width());
  const auto height = static_cast<std::size_t>(image.height());
  const unsigned depth = colours.size() <= 2 ? 1 : colours.size() <= 4 ? 2 : colours.size() <= 16 ? 4 : 8;
  const unsigned depth_bits = depth == 1 ? 0 : depth == 2 ? 1 : depth == 4 ? 2 : 3;  // log2(depth)
  const std::size_t row_size = 1 + (width * depth + 7) / 8;  // the filter byte, then the packed indices
  static tallow::per_thread<png_deflater> deflaters;
  png_deflater& deflater = deflaters.get();
  std::string compressed;
  if (!deflater.start(compressed)) return {};
  // Row by row: a filter byte, then the indices, or zeros under Up (each
  // byte the one above it plus 0) for a row that repeats the one before,
  // of which up to repeat_batch go to zlib at once.
  constexpr std::size_t repeat_batch = 32;
  std::vector<Bytef> row_bytes(row_size);
  std::vector<Bytef> repeated(row_size * repeat_batch, 0);
  for (std::size_t i = 0; i < repeat_batch; ++i) repeated[i * row_size] = 2;
  const uLong repeated_checksum = adler32_z(adler32(0, Z_NULL, 0), repeated.data(), row_size);
  bool ok = true;
  for (std::size_t y = 0; y < height && ok;) {
    if (repeats[y]) {
      std::size_t run = 1;
      while (run < repeat_batch && y + run < height && repeats[y + run]) ++run;
      y += run;
      ok = deflater.add_copies(repeated.data(), row_size, run, repeated_checksum, y == height, compressed);
      continue;
    }
    std::fill(row_bytes.begin() + 1, row_bytes.end(), Bytef{0});
    const int* row = image.row(static_cast<int>(y));
    int last = -1;
    unsigned index = 0;
    for (std::size_t x = 0; x < width; ++x) {
      if (row[x] != last) {
        last = row[x];
        index = static_cast<unsigned>(std::find(colours.begin(), colours.end(), last) - colours.begin());
      }
      // Pixel x is at bit x * depth of the row, counted from the top bit.
      const std::size_t bit = x << depth_bits;
      row_bytes[1 + bit / 8] = static_cast<Bytef>(row_bytes[1 + bit / 8] | index << (8 - depth - bit % 8));
    }
    ++y;
    ok = deflater.add(row_bytes.data(), row_size, y == height, compressed);
  }
  if (!ok) return {};

  std::string palette;
  for (const int c : colours) {
    palette += static_cast<char>(gdTrueColorGetRed(c));
    palette += static_cast<char>(gdTrueColorGetGreen(c));
    palette += static_cast<char>(gdTrueColorGetBlue(c));
  }
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // The bit depth, colour type 3 (palette), deflate, adaptive filters, no interlace.
  put_chunk(png, "IHDR", be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                             static_cast<char>(depth) + std::string("\x03\x00\x00\x00", 4));
  put_chunk(png, "PLTE", palette);
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", "");
  return png;
}

}  // namespace

namespace {

// Writes the image as PNG to out; false when it could not be compressed.
// A picture of the plotter's few colours is written as a palette PNG, a
// third of the data GD's true-colour one compresses, with the same pixels;
// any other image as GD writes it.
bool write_png_to(const gd_image& image, std::ostream& out) {
  std::vector<int> colours;
  std::vector<bool> repeats;  // rows equal to the one before
  if (palette_of(image, colours, repeats)) {
    const std::string png = palette_png(image, colours, repeats);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return !png.empty();
  }
  gdSink sink{ostream_sink, &out};
  gdImagePngToSink(image.handle(), &sink);
  return true;
}

}  // namespace

std::string rgb_png(const std::uint8_t* rgb, std::size_t columns, std::size_t rows) {
  const std::size_t row_size = columns * 3;
  std::vector<Bytef> filtered((1 + row_size) * rows);
  for (std::size_t y = 0; y < rows; ++y) {
    Bytef* out = filtered.data() + y * (1 + row_size);
    const std::uint8_t* row = rgb + y * row_size;
    const std::uint8_t* above = y == 0 ? nullptr : row - row_size;
    out[0] = 2;  // Up: each byte less the one above it, modulo 256
    for (std::size_t i = 0; i < row_size; ++i)
      out[1 + i] = static_cast<Bytef>(above == nullptr ? row[i] : row[i] - above[i]);
  }
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  std::string compressed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, filtered.data(),
                static_cast<uLong>(filtered.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  compressed.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // 8 bits, colour type 2 (RGB), deflate, adaptive filters, no interlace.
  put_chunk(png, "IHDR", be32(static_cast<std::uint32_t>(columns)) + be32(static_cast<std::uint32_t>(rows)) +
                             std::string("\x08\x02\x00\x00\x00", 5));
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", "");
  return png;
}

void write_png(const gd_image& image, const std::string& file_name) {
  write_picture(file_name, [&image](std::ostream& out) { return write_png_to(image, out); });
}

}  // namespace ratescope
