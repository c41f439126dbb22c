// The PNG writer: a picture of few colours as a palette PNG, any other
// image as GD writes it, through a file that replaces the old one whole;
// and the encoder of rendered pixels, as a palette or an RGB PNG.
#include "plotters/png_writer.h"

#include <algorithm>
#include <iostream>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gd.h>
#include <zlib.h>

#include "errors.h"
#include "plotters/gd_interface.h"
#include "util/per_thread.h"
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
  // zlib's fastest level, of the strategy and memory level given (1 to 9).
  png_deflater(int strategy, int memory_level)
      : ready_(deflateInit2(&z_, 1, Z_DEFLATED, -15, memory_level, strategy) == Z_OK) {}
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

  z_stream z_{};
  bool ready_;
  uLong checksum_ = 0;
};

// The deflater of palette pictures: zlib's run-length deflate suits their
// long runs of one index. Of zlib's memory levels 1 to 9, 4 gives blocks
// that come out smaller and faster than with the default 8.
struct palette_deflater : png_deflater {
  palette_deflater() : png_deflater(Z_RLE, 4) {}
};

// A PNG of IHDR's fields after the size (bit depth, colour type, deflate,
// adaptive filters, no interlace), the chunks before the data (PLTE) and
// the compressed rows.
std::string png_file(std::size_t width, std::size_t height, char depth, char colour_type,
                     const std::string& palette, const std::string& compressed) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height)) +
                             depth + colour_type + std::string("\x00\x00\x00", 3));
  if (!palette.empty()) put_chunk(png, "PLTE", palette);
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", "");
  return png;
}

// A palette PNG (ISO/IEC 15948) of colours (0x00RRGGBB, or GD's opaque
// true colours, which are the same), of the fewest bits per pixel that
// hold them (1, 2, 4 or 8), packed from the left as PNG packs them: the
// rows that repeat the one before under the filter Up, which makes them
// zeros, the others unfiltered, compressed with zlib's run-length deflate.
// row(y) gives row y's pixels, index_of(pixel) a pixel's place in colours.
// Empty when compressing failed.
template <class Pixel, class Row, class IndexOf>
std::string palette_png(std::size_t width, std::size_t height, const std::vector<Pixel>& colours,
                        const std::vector<bool>& repeats, Row row_of, IndexOf index_of) {
  const unsigned depth = colours.size() <= 2 ? 1 : colours.size() <= 4 ? 2 : colours.size() <= 16 ? 4 : 8;
  const unsigned depth_bits = depth == 1 ? 0 : depth == 2 ? 1 : depth == 4 ? 2 : 3;  // log2(depth)
  const std::size_t row_size = 1 + (width * depth + 7) / 8;  // the filter byte, then the packed indices
  static tallow::per_thread<palette_deflater> deflaters;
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
    const Pixel* row = row_of(y);
    bool started = false;
    Pixel last{};
    unsigned index = 0;
    for (std::size_t x = 0; x < width; ++x) {
      if (!started || row[x] != last) {
        started = true;
        last = row[x];
        index = index_of(last);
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
  for (const Pixel c : colours) {
    palette += static_cast<char>(c >> 16 & 0xFF);
    palette += static_cast<char>(c >> 8 & 0xFF);
    palette += static_cast<char>(c & 0xFF);
  }
  return png_file(width, height, static_cast<char>(depth), '\x03', palette, compressed);
}

// The GD image as a palette PNG of colours; see above.
std::string palette_png(const gd_image& image, const std::vector<int>& colours, const std::vector<bool>& repeats) {
  return palette_png(
      static_cast<std::size_t>(image.width()), static_cast<std::size_t>(image.height()), colours, repeats,
      [&](std::size_t y) { return image.row(static_cast<int>(y)); },
      [&](int pixel) {
        return static_cast<unsigned>(std::find(colours.begin(), colours.end(), pixel) - colours.begin());
      });
}

// The colours of rows of 0x00RRGGBB pixels in a small open hash table,
// up to 256 of them, in the order met.
class colour_table {
 public:
  // Adds colour unless known; false when it would be the 257th.
  bool add(std::uint32_t colour) {
    std::size_t slot = place(colour);
    if (slots_[slot] == colour) return true;
    if (colours_.size() == 256) return false;
    slots_[slot] = colour;
    indices_[slot] = static_cast<std::uint8_t>(colours_.size());
    colours_.push_back(colour);
    return true;
  }
  // The index of a colour added before.
  unsigned index_of(std::uint32_t colour) const { return indices_[place(colour)]; }
  const std::vector<std::uint32_t>& colours() const { return colours_; }

 private:
  // The slot of colour, or the empty one where it would go: a table of
  // four times the colours it holds keeps the probes short.
  std::size_t place(std::uint32_t colour) const {
    std::size_t slot = (colour * 0x9E3779B1u) >> (32 - slot_bits);
    while (slots_[slot] != colour && slots_[slot] != empty) slot = (slot + 1) & (slot_count - 1);
    return slot;
  }
  static constexpr unsigned slot_bits = 10;
  static constexpr std::size_t slot_count = std::size_t{1} << slot_bits;
  static constexpr std::uint32_t empty = 0xFFFFFFFFu;  // no 0x00RRGGBB pixel is
  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(slot_count, empty);
  std::vector<std::uint8_t> indices_ = std::vector<std::uint8_t>(slot_count, 0);
  std::vector<std::uint32_t> colours_;
};

// The deflater of true-colour pictures: the filtered bytes of antialiased
// shapes and texts repeat at a distance, which plain deflate finds.
struct rgb_deflater : png_deflater {
  rgb_deflater() : png_deflater(Z_DEFAULT_STRATEGY, 8) {}
};

// The pixels as an 8-bit RGB PNG, each row under the filter Up (each byte
// minus the one above it: a chart's bars and grid lines are vertical runs,
// which become zeros), compressed with zlib's fastest level. Empty when
// compressing failed.
std::string rgb_png(const std::uint32_t* pixels, std::size_t width, std::size_t height) {
  static tallow::per_thread<rgb_deflater> deflaters;
  png_deflater& deflater = deflaters.get();
  std::string compressed;
  if (!deflater.start(compressed)) return {};
  const std::size_t row_size = 1 + 3 * width;
  std::vector<Bytef> row_bytes(row_size);
  row_bytes[0] = 2;  // Up
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels + y * width;
    const std::uint32_t* above = y > 0 ? row - width : nullptr;
    Bytef* out = row_bytes.data() + 1;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = above != nullptr ? above[x] : 0;  // rows above the first are zeros
      out[0] = static_cast<Bytef>((p >> 16) - (a >> 16));
      out[1] = static_cast<Bytef>((p >> 8) - (a >> 8));
      out[2] = static_cast<Bytef>(p - a);
      out += 3;
    }
    if (!deflater.add(row_bytes.data(), row_size, y + 1 == height, compressed)) return {};
  }
  return png_file(width, height, '\x08', '\x02', "", compressed);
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

std::string encode_rgb_png(const std::uint32_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return {};
  const auto columns = static_cast<std::size_t>(width);
  const auto rows = static_cast<std::size_t>(height);
  // A palette when there are at most 256 colours: runs of one colour are
  // the rule, and rows repeating the one before are found on the way.
  colour_table table;
  std::vector<bool> repeats(rows, false);
  bool few = true;
  for (std::size_t y = 0; y < rows && few; ++y) {
    const std::uint32_t* row = pixels + y * columns;
    if (y > 0 && std::equal(row, row + columns, row - columns)) {
      repeats[y] = true;
      continue;
    }
    std::uint32_t last = 0xFFFFFFFFu;
    for (std::size_t x = 0; x < columns && few; ++x) {
      if (row[x] == last) continue;
      last = row[x] & 0x00FFFFFFu;
      few = table.add(last);
    }
  }
  if (few) {
    return palette_png(
        columns, rows, table.colours(), repeats, [&](std::size_t y) { return pixels + y * columns; },
        [&](std::uint32_t pixel) { return table.index_of(pixel & 0x00FFFFFFu); });
  }
  return rgb_png(pixels, columns, rows);
}

void write_png(const gd_image& image, const std::string& file_name) {
  if (file_name == "-") {
    if (write_png_to(image, std::cout) && std::cout.flush()) return;
    throw e_write_failure("Failed to write the picture to standard output");
  }
  // An old picture stays whole until the new one is complete.
  tallow::file::replacement_file out(file_name);
  if (out.is_open() && write_png_to(image, out.stream()) && out.commit()) return;
  throw e_write_failure("Failed to write output file " + file_name);
}

}  // namespace ratescope
