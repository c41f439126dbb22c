// Differential fuzz target for the input file's buffer: the same reads and
// seeks, on a read_buffer of a small capacity (so that refills, kept tails
// and seeks out of the buffer all happen) and on std::filebuf, must give the
// same bytes, positions and stream states.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ios>
#include <istream>
#include <string>

#include "fuzz_support.h"
#include "util/read_buffer.h"

namespace ratescope::fuzz {
namespace {

// The input's bytes after the file content, taken as operations; zeros once
// they run out.
class op_bytes {
 public:
  op_bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
  int offset() { return static_cast<std::int16_t>(byte() | byte() << 8) % 5000; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check_same_state(const std::istream& subject, const std::istream& reference) {
  FUZZ_CHECK(subject.rdstate() == reference.rdstate());
}

void compare(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return;
  // Byte 0: the buffer's capacity, now and then one large enough to be
  // filled from page boundaries; bytes 1 and 2: the file's length.
  const std::size_t capacity = data[0] >= 0xF0 ? std::size_t{1} << 14 : 1 + data[0] % 64;
  const std::size_t length = std::min<std::size_t>((data[1] | data[2] << 8) % 4096, size - 3);
  static input_file file;
  const std::string& path = file.write(data + 3, length);
  op_bytes ops(data + 3 + length, size - 3 - length);

  tallow::file::read_buffer buffer(capacity);
  FUZZ_CHECK(buffer.open(path));
  std::istream subject(&buffer);
  std::ifstream reference(path, std::ios::binary);
  FUZZ_CHECK(reference.is_open());

  while (!ops.empty()) {
    switch (ops.byte() % 10) {
      case 0: {
        std::array<char, 128> got{};
        std::array<char, 128> want{};
        const auto count = static_cast<std::streamsize>(ops.byte() % got.size());
        subject.read(got.data(), count);
        reference.read(want.data(), count);
        FUZZ_CHECK(subject.gcount() == reference.gcount());
        FUZZ_CHECK(std::memcmp(got.data(), want.data(), static_cast<std::size_t>(reference.gcount())) == 0);
        break;
      }
      case 1:
        FUZZ_CHECK(subject.get() == reference.get());
        break;
      case 2: {
        const int offset = ops.offset();
        subject.seekg(offset, std::ios::cur);
        reference.seekg(offset, std::ios::cur);
        break;
      }
      case 3: {
        const int offset = ops.offset();
        subject.seekg(offset, std::ios::beg);
        reference.seekg(offset, std::ios::beg);
        break;
      }
      case 4: {
        const int offset = ops.offset();
        subject.seekg(offset, std::ios::end);
        reference.seekg(offset, std::ios::end);
        break;
      }
      case 5:
        FUZZ_CHECK(subject.tellg() == reference.tellg());
        break;
      case 6:
        subject.clear();
        reference.clear();
        break;
      case 7:
        FUZZ_CHECK(subject.peek() == reference.peek());
        break;
      case 8:
        // The scanner's step back onto a sync byte it has just taken; the
        // reference moves by a seek (filebuf's own putback may move it
        // further when it fails).
        if (subject.good() && reference.good() && reference.tellg() > 0) {
          if (subject.rdbuf()->sungetc() == std::char_traits<char>::eof()) subject.seekg(-1, std::ios::cur);
          reference.seekg(-1, std::ios::cur);
          FUZZ_CHECK(subject.tellg() == reference.tellg());
        }
        break;
      case 9: {
        // The scanner's skip over a frame's audio, past the stream's sentry.
        const int offset = ops.offset();
        FUZZ_CHECK(subject.rdbuf()->pubseekoff(offset, std::ios::cur, std::ios::in) ==
                   reference.rdbuf()->pubseekoff(offset, std::ios::cur, std::ios::in));
        break;
      }
    }
    check_same_state(subject, reference);
  }
  FUZZ_CHECK(subject.tellg() == reference.tellg());
}

}  // namespace
}  // namespace ratescope::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ratescope::fuzz::compare(data, size);
  return 0;
}
