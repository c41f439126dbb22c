// What the fuzz targets share: a check that aborts, a stream buffer that
// swallows output, a reader that takes the input apart, and the input as a
// file for the target that reads files.
#ifndef RATESCOPE_FUZZ_FUZZ_SUPPORT_H
#define RATESCOPE_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

/// Aborts with the failed condition, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                    \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);     \
      std::abort();                                                                              \
    }                                                                                            \
  } while (false)

namespace ratescope::fuzz {

/// Swallows whatever is written to it.
class null_buffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

/// Takes an input apart from the front: small numbers and texts for the
/// parts a target builds, the rest for the bytes it reads. Past the end it
/// gives zeros and empty texts, so that every input is used whole.
class byte_reader {
 public:
  byte_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  /// A number of two bytes, most significant first.
  unsigned word() {
    const unsigned high = byte();
    return high << 8 | byte();
  }
  /// The next n bytes, or as many as there are.
  std::string text(std::size_t n) {
    const std::size_t taken = n < size_ - at_ ? n : size_ - at_;
    std::string out(reinterpret_cast<const char*>(data_ + at_), taken);
    at_ += taken;
    return out;
  }
  /// A text whose length is the byte before it.
  std::string counted_text() { return text(byte()); }
  /// What is left.
  std::string rest() { return text(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

/// The code points of text when it is well-formed UTF-8 (no overlong
/// form, no surrogate, nothing past U+10FFFF); false when it is not.
/// Written apart from the program's own helpers, so that a check made
/// with it does not lean on the code under test.
inline bool code_points_of(const std::string& text, std::vector<char32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t cp = lead;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1Fu;
      else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0Fu;
      else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07u;
      else return false;
      if (i + length > text.size()) return false;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        cp = cp << 6 | (next & 0x3Fu);
      }
      const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (cp < smallest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    }
    out.push_back(cp);
    i += length;
  }
  return true;
}

/// True for the 66 noncharacters: U+FDD0 to U+FDEF and the last two code
/// points of each plane.
inline bool is_noncharacter(char32_t cp) { return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE; }

/// True when text is UTF-8 that any renderer draws: no control character
/// (C0 or DEL) and no noncharacter.
inline bool drawable_text(const std::string& text) {
  std::vector<char32_t> points;
  if (!code_points_of(text, points)) return false;
  for (const char32_t cp : points)
    if (cp < 0x20 || cp == 0x7F || is_noncharacter(cp)) return false;
  return true;
}

/// True when text is printable ASCII, which every writer must give back
/// unchanged once its escaping is undone.
inline bool printable_ascii(const std::string& text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

/// One file per process, rewritten with each input, for the target that
/// reads files: an anonymous one in memory (memfd), named through
/// /proc/self/fd, so that nothing is written to a disk.
class input_file {
 public:
  input_file() {
    fd_ = ::memfd_create("ratescope-fuzz", MFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~input_file() { ::close(fd_); }
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;

  /// Replaces the file's content with the bytes.
  const std::string& write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) {
        std::perror("pwrite");
        std::abort();
      }
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

 private:
  std::string path_;
  int fd_;
};

}  // namespace ratescope::fuzz

#endif
