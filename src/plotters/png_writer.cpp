// The PNG writer: a picture of few colours as a palette PNG, any other
// image as GD writes it, through a file that replaces the old one whole.
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gd.h>
#include <zlib.h>

#include "errors.h"
#include "plotters/gd_interface.h"
#include "util/replacement_file.h"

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
bool palette_of(gdImagePtr im, std::vector<int>& colours, std::vector<bool>& repeats) {
  colours.clear();
  const int width = gdImageSX(im);
  repeats.assign(static_cast<std::size_t>(gdImageSY(im)), false);
  int last = -1;
  for (int y = 0; y < gdImageSY(im); ++y) {
    const int* row = im->tpixels[y];
    // Bars and strip lines are vertical: most rows repeat the one before.
    if (y > 0 && std::equal(row, row + width, im->tpixels[y - 1])) {
      repeats[static_cast<std::size_t>(y)] = true;
      continue;
    }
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

// A PNG chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& png, const char (&type)[5], const std::string& data) {
  const auto put_be32 = [&png](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(v >> shift & 0xFF);
  };
  put_be32(static_cast<std::uint32_t>(data.size()));
  const std::size_t typed = png.size();
  png.append(type, 4);
  png += data;
  put_be32(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(png.data() + typed), static_cast<uInt>(png.size() - typed))));
}

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}

// The image as a palette PNG of colours (ISO/IEC 15948), of the fewest bits
// per pixel that hold them (1, 2, 4 or 8), packed from the left as PNG
// packs them: the rows that repeat the one before under the filter Up,
// which makes them zeros, the others unfiltered, compressed with zlib's
// run-length deflate. Empty when compressing failed.
std::string palette_png(gdImagePtr im, const std::vector<int>& colours, const std::vector<bool>& repeats) {
  const auto width = static_cast<std::size_t>(gdImageSX(im));
  const auto height = static_cast<std::size_t>(gdImageSY(im));
  const unsigned depth = colours.size() <= 2 ? 1 : colours.size() <= 4 ? 2 : colours.size() <= 16 ? 4 : 8;
  const std::size_t row_size = 1 + (width * depth + 7) / 8;  // the filter byte, then the packed indices
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) return {};
  std::string compressed(deflateBound(&z, static_cast<uLong>(row_size * height)), '\0');
  z.next_out = reinterpret_cast<Bytef*>(compressed.data());
  z.avail_out = static_cast<uInt>(compressed.size());
  // Row by row: a filter byte, then the indices, or zeros under Up (each
  // byte the one above it plus 0) for a row that repeats the one before.
  std::vector<Bytef> row_bytes(row_size);
  std::vector<Bytef> repeated(row_size, 0);
  repeated[0] = 2;
  const unsigned per_byte = 8 / depth;
  bool ok = true;
  for (std::size_t y = 0; y < height && ok; ++y) {
    if (!repeats[y]) {
      std::fill(row_bytes.begin() + 1, row_bytes.end(), Bytef{0});
      const int* row = im->tpixels[y];
      int last = -1;
      unsigned index = 0;
      for (std::size_t x = 0; x < width; ++x) {
        if (row[x] != last) {
          last = row[x];
          index = static_cast<unsigned>(std::find(colours.begin(), colours.end(), last) - colours.begin());
        }
        const auto shift = 8 - depth * (1 + static_cast<unsigned>(x % per_byte));
        row_bytes[1 + x / per_byte] = static_cast<Bytef>(row_bytes[1 + x / per_byte] | index << shift);
      }
    }
    z.next_in = repeats[y] ? repeated.data() : row_bytes.data();
    z.avail_in = static_cast<uInt>(row_size);
    const int result = deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
    ok = y + 1 == height ? result == Z_STREAM_END : result == Z_OK;
  }
  compressed.resize(z.total_out);
  deflateEnd(&z);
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

void write_png(const gd_image& image, const std::string& file_name) {
  // An old picture stays whole until the new one is complete.
  tallow::file::replacement_file out(file_name);
  if (out.is_open()) {
    // A picture of the plotter's few colours is written as a palette PNG,
    // a third of the data GD's true-colour one compresses, with the same
    // pixels; any other image as GD writes it.
    gdImagePtr im = image.handle();
    std::vector<int> colours;
    std::vector<bool> repeats;  // rows equal to the one before
    bool written;
    if (im->trueColor && palette_of(im, colours, repeats)) {
      const std::string png = palette_png(im, colours, repeats);
      out.stream().write(png.data(), static_cast<std::streamsize>(png.size()));
      written = !png.empty();
    } else {
      gdSink sink{ostream_sink, &out.stream()};
      gdImagePngToSink(im, &sink);
      written = true;
    }
    if (written && out.commit()) return;
  }
  throw e_write_failure("Failed to write output file " + file_name);
}

}  // namespace ratescope
