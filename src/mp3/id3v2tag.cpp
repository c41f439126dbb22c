/*
 * Reads an ID3v2 header field by field, checking the stream after each read so that no field is
 * used before its bytes have arrived.
 */
#include "mp3/id3v2tag.h"

#include "errors.h"

namespace ratescope::mp3 {

void check_read(const std::istream& in, const std::string& item) {
  if (!in.good()) throw e_read_failure("Failed to read " + item);
}

std::uint32_t syncsafe_size(const std::array<unsigned char, 4>& bytes) {
  std::uint32_t size = 0;
  // Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257.
  for (unsigned char b : bytes) size = size << 7 | (b & 0x7Fu);
  return size;
}

void id3v2tag::read(std::istream& in) {
  in.read(identifier.data(), identifier.size());
  check_read(in, "header");
  // Compared only after a full read: a file shorter than three bytes is a read failure, not a bad
  // file type.
  if (identifier != std::array<char, 3>{'I', 'D', '3'}) throw e_bad_filetype();
  in.read(reinterpret_cast<char*>(version.data()), version.size());
  check_read(in, "header");
  in.read(reinterpret_cast<char*>(&flags), 1);
  check_read(in, "header");

  std::array<unsigned char, 4> size_bytes{};
  in.read(reinterpret_cast<char*>(size_bytes.data()), size_bytes.size());
  // A header cut anywhere in its ten bytes is reported alike.
  check_read(in, "header");
  size = syncsafe_size(size_bytes);
}

}  // namespace ratescope::mp3
