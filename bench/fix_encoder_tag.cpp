// fix_encoder_tag FILE: makes the music length, the music CRC and the tag
// CRC of the encoder tag ("LAME", "Lavc" or "Lavf" after the Xing or Info
// header of the first frame) hold for the file's own bytes, rewriting the
// eight bytes that carry them in place.
//
// The 10-hour benchmark inputs are a 1-hour file with its audio frames
// repeated, so their tag still gives the 1-hour file's length and CRC;
// a run that checks the tag would stop at the length instead of reading
// every byte. After this tool they hold as an encoder would have written
// them for the whole file:
//   - the music length: bytes from the tag frame's first byte to the end
//     of the last frame (32 bits, big-endian, tag offset 28);
//   - the music CRC: CRC-16/ARC of the frames after the tag frame up to
//     that end (16 bits, big-endian, tag offset 32);
//   - the tag CRC: CRC-16/ARC of the tag frame's bytes up to that field
//     (16 bits, big-endian, tag offset 34), the new fields included.
//
// A file whose fields already hold is left untouched, so the tool may run
// on every preparation of the inputs. It refuses, rather than guess where
// the music ends, a file with tags after its audio (ID3v1, APE, Lyrics3),
// bytes between or after frames that are no frame of the stream, a last
// frame cut short, or a first frame without such an encoder tag.
//
// Prints what it found or wrote on standard output; exits 0 when the file
// holds, 65 when it is refused, 66 when it cannot be opened, 74 when it
// cannot be read or written.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "errors.h"
#include "mp3/byte_view.h"
#include "mp3/frame.h"
#include "mp3/id3v2tag.h"
#include "mp3/trailing_tags.h"
#include "mp3/vbr_header.h"
#include "util/crc16.h"
#include "util/owned_fd.h"

namespace {

using ratescope::e_error;

// Where the three fields lie from the encoder tag's first byte, and the
// tag's size.
constexpr std::size_t music_length_at = 28;
constexpr std::size_t music_crc_at = 32;
constexpr std::size_t tag_crc_at = 34;
constexpr std::size_t encoder_tag_size = 36;

// The bytes the tool rewrites: from the music length to the tag's end.
constexpr std::size_t fields_size = encoder_tag_size - music_length_at;

// An ID3v2 footer's flag: ten more bytes after the tag's size.
constexpr unsigned char id3v2_footer_flag = 0x10;

e_error refused(const std::string& path, const std::string& why) {
  return e_error(path + ": " + why, ratescope::exit_data_error);
}

std::string system_error(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

std::string hex16(std::uint16_t value) {
  char text[7];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The whole file mapped for reading; unmapped when it goes.
class mapped_file {
 public:
  mapped_file(int fd, std::size_t size, const std::string& path) : size_(size) {
    if (size_ == 0) return;
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) throw e_error(system_error(path, "cannot map"), ratescope::exit_io_error);
    data_ = static_cast<const unsigned char*>(at);
  }
  ~mapped_file() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_;
};

std::uint32_t word_at(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

std::array<unsigned char, 4> header_at(const unsigned char* p) { return {p[0], p[1], p[2], p[3]}; }

// The length of the frame whose header is at p, or 0 when it gives none.
std::size_t frame_length(const unsigned char* p) {
  ratescope::mp3::frame f;
  ratescope::mp3::decode_header(word_at(p), f);
  return f.length() > 0 ? static_cast<std::size_t>(f.length()) : 0;
}

// Where the first frame begins: after an ID3v2 tag when the file starts
// with one.
std::size_t audio_start(const mapped_file& file) {
  const unsigned char* d = file.data();
  if (file.size() < 10 || std::memcmp(d, "ID3", 3) != 0) return 0;
  const std::size_t size = ratescope::mp3::syncsafe_size({d[6], d[7], d[8], d[9]});
  return 10 + size + (d[5] & id3v2_footer_flag ? 10 : 0);
}

const char* tail_tag_name(ratescope::mp3::tail_tag_kind kind) {
  switch (kind) {
    case ratescope::mp3::tail_tag_kind::id3v1: return "an ID3v1 tag";
    case ratescope::mp3::tail_tag_kind::apev2: return "an APE tag";
    case ratescope::mp3::tail_tag_kind::lyrics3v2: return "a Lyrics3v2 tag";
  }
  return "a tag";
}

// Refuses a file with tags after its audio: where its music ends would be
// a guess.
void refuse_trailing_tags(const mapped_file& file, const std::string& path) {
  const std::size_t window = std::min(file.size(), ratescope::mp3::trailing_tag_window);
  const ratescope::mp3::byte_view tail{file.data() + (file.size() - window), window};
  const auto read_before = [&file](std::uint64_t position, std::size_t count, unsigned char* into) {
    if (position > file.size() || count > file.size() - position) return false;
    std::memcpy(into, file.data() + position, count);
    return true;
  };
  const auto found = ratescope::mp3::find_trailing_tags(tail, file.size(), read_before);
  if (!found.tags.empty()) {
    const auto& tag = found.tags.front();
    throw refused(path, std::string("the audio is followed by ") + tail_tag_name(tag.kind) + " at byte " +
                            std::to_string(tag.position) + "; the music's end is not told by the frames alone");
  }
}

// Where the last frame of the stream that starts with the frame at start
// ends, walking frame by frame by the lengths their headers give: the end
// of the file, or a refusal.
std::size_t audio_end(const mapped_file& file, std::size_t start, const std::string& path) {
  const unsigned char* d = file.data();
  const auto first = header_at(d + start);
  std::size_t at = start;
  while (at < file.size()) {
    if (file.size() - at < 4 || (at != start && !ratescope::mp3::continues_stream(first, header_at(d + at))))
      throw refused(path, "the bytes at " + std::to_string(at) + " are no frame of the stream");
    const std::size_t length = frame_length(d + at);
    if (length == 0) throw refused(path, "the frame at " + std::to_string(at) + " gives no length");
    if (length > file.size() - at)
      throw refused(path, "the frame at " + std::to_string(at) + " is cut short by the end of the file");
    at += length;
  }
  return at;
}

bool names_known_encoder(const std::string& name) {
  for (const char* prefix : {"LAME", "Lavc", "Lavf"})
    if (name.compare(0, 4, prefix) == 0) return true;
  return false;
}

void put16(unsigned char* p, std::uint16_t value) {
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}

void put32(unsigned char* p, std::uint32_t value) {
  put16(p, static_cast<std::uint16_t>(value >> 16));
  put16(p + 2, static_cast<std::uint16_t>(value));
}

// Makes the three fields of path's encoder tag hold; returns the line to
// print.
std::string fix(const std::string& path) {
  tallow::owned_fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) throw e_error(system_error(path, "cannot open"), ratescope::exit_no_input);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw e_error(system_error(path, "cannot stat"), ratescope::exit_io_error);
  const mapped_file file(fd.get(), static_cast<std::size_t>(info.st_size), path);
  const unsigned char* d = file.data();

  refuse_trailing_tags(file, path);
  const std::size_t start = audio_start(file);
  if (start >= file.size() || file.size() - start < 4 || !ratescope::mp3::is_frame_sync(d[start], d[start + 1]))
    throw refused(path, "no frame begins at byte " + std::to_string(start));
  const std::size_t first_length = frame_length(d + start);
  if (first_length == 0 || first_length > file.size() - start)
    throw refused(path, "the first frame, at byte " + std::to_string(start) + ", is not whole");

  const ratescope::mp3::byte_view frame{d + start, first_length};
  const auto header = ratescope::mp3::find_vbr_header(frame);
  const auto tag = header ? ratescope::mp3::read_encoder_tag(frame, *header) : std::nullopt;
  if (!tag || !names_known_encoder(tag->name))
    throw refused(path, "the first frame holds no LAME, Lavc or Lavf tag after a Xing or Info header");

  const std::size_t end = audio_end(file, start, path);
  const std::uint64_t music_length = end - start;
  if (music_length > std::numeric_limits<std::uint32_t>::max()) throw refused(path, "the music is longer than the tag's 32-bit length can say");

  // The tag frame with the new fields, for its CRC.
  const std::size_t fields_at = header->end + music_length_at;
  std::string rewritten(reinterpret_cast<const char*>(frame.data), header->end + encoder_tag_size);
  auto* r = reinterpret_cast<unsigned char*>(&rewritten[0]);
  const std::uint16_t music_crc = ratescope::crc16_arc(0, d + start + first_length, end - start - first_length);
  put32(r + fields_at, static_cast<std::uint32_t>(music_length));
  put16(r + header->end + music_crc_at, music_crc);
  const std::uint16_t tag_crc = ratescope::crc16_arc(0, r, header->end + tag_crc_at);
  put16(r + header->end + tag_crc_at, tag_crc);

  const std::string fields = "music length " + std::to_string(music_length) + ", music CRC " + hex16(music_crc) +
                             ", tag CRC " + hex16(tag_crc);
  if (std::memcmp(r + fields_at, frame.data + fields_at, fields_size) == 0) return path + ": holds: " + fields;

  const std::string was = "music length " + std::to_string(tag->music_length) + ", music CRC " +
                          hex16(tag->music_crc) + ", tag CRC " + hex16(tag->tag_crc);
  const auto offset = static_cast<off_t>(start + fields_at);
  if (::pwrite(fd.get(), r + fields_at, fields_size, offset) != static_cast<ssize_t>(fields_size))
    throw e_error(system_error(path, "cannot write the encoder tag"), ratescope::exit_io_error);
  return path + ": rewrote " + was + " to " + fields;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fix_encoder_tag FILE\n";
    return ratescope::exit_usage;
  }
  try {
    std::cout << fix(argv[1]) << '\n';
  } catch (const e_error& e) {
    std::cerr << "fix_encoder_tag: " << e.what() << '\n';
    return e.code();
  }
  return ratescope::exit_ok;
}
