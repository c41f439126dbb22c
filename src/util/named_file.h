// File streams that remember the name they were opened with.
#ifndef TALLOW_FILE_NAMED_FILE_H
#define TALLOW_FILE_NAMED_FILE_H

#include <istream>
#include <string>
#include <utility>

#include "util/read_buffer.h"

namespace tallow::file {

/// Holds one file name.
class named_file {
 public:
  explicit named_file(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

/// The base through which a named stream of type S carries its name.
template <class S>
class named_ios : public named_file {
 public:
  using named_file::named_file;
};

/// Picks the constructors that read bytes in memory instead of a file.
struct in_memory_t {};
inline constexpr in_memory_t in_memory{};

/// A binary input file stream read through one large buffer, so that
/// small reads and short relative seeks cost no system call. It behaves
/// as a file stream: a file that cannot be opened leaves it failed (the
/// constructor does not throw), reads at the end set the end-of-file and
/// fail states, and seeks past the end are allowed.
class named_ifstream : public std::istream, public named_ios<std::istream> {
 public:
  /// Opens the file name; "-" stands for standard input.
  explicit named_ifstream(const std::string& name)
      : std::istream(nullptr), named_ios<std::istream>(name) {
    rdbuf(&buffer_);
    const bool opened = name == "-" ? buffer_.open_standard_input() : buffer_.open(name);
    if (!opened) setstate(std::ios::failbit);
  }
  /// Reads bytes in memory as the file name would be read if it held them.
  named_ifstream(const std::string& name, in_memory_t, std::string bytes)
      : std::istream(nullptr), named_ios<std::istream>(name) {
    rdbuf(&buffer_);
    buffer_.open_memory(std::move(bytes));
  }

  bool is_open() const { return buffer_.is_open(); }
  /// Why the file could not be opened (see read_buffer::open_error).
  int open_error() const { return buffer_.open_error(); }
  /// The buffer, for the reads of a frame walk that need no stream state.
  read_buffer& buffer() { return buffer_; }
  /// The errno of the first read that failed; 0 when none has. A failed
  /// read otherwise looks like the end of the file.
  int read_error() const { return buffer_.read_error(); }
  /// The size of a regular file when it was opened; -1 for anything else.
  std::streamoff file_size() const { return buffer_.file_size(); }
  /// True when a regular file changed its size while it was read.
  bool changed_since_open() const { return buffer_.changed_since_open(); }
  /// Where the readable bytes end (see read_buffer::data_end).
  std::streamoff data_end() const { return buffer_.data_end(); }
  /// The bytes of the whole file, or of a pipe as far as it has been read.
  std::streamoff stream_size() const { return buffer_.stream_size(); }
  /// Makes the bytes from end on look like the end of the file.
  void limit_to(std::streamoff end) { buffer_.limit_to(end); }

  /// Moves to the next byte equal to c without taking it; at the end of the
  /// file sets the end-of-file and fail states and returns false.
  bool skip_to(char c) {
    if (!good()) return false;
    if (buffer_.skip_to(c)) return true;
    setstate(std::ios::eofbit | std::ios::failbit);
    return false;
  }
  void close() {
    if (!buffer_.close()) setstate(std::ios::failbit);
  }

 private:
  read_buffer buffer_;
};

}  // namespace tallow::file

#endif
