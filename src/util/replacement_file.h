// An output file that replaces its destination only once it is complete.
#ifndef TALLOW_FILE_REPLACEMENT_FILE_H
#define TALLOW_FILE_REPLACEMENT_FILE_H

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace tallow::file {

/// How many replacement files may be open at once, in all threads; one
/// more is not opened (is_open() is false).
inline constexpr std::size_t max_open_replacements = 256;

/// A stream buffer that writes to a file descriptor it owns and keeps the
/// system's reason for the first failure.
class descriptor_buffer : public std::streambuf {
 public:
  descriptor_buffer() = default;
  /// Closes the descriptor, if open, without a word about failures.
  ~descriptor_buffer() override;
  descriptor_buffer(const descriptor_buffer&) = delete;
  descriptor_buffer& operator=(const descriptor_buffer&) = delete;

  /// Writes to fd from now on, and closes it at the end.
  void open(int fd);
  bool is_open() const { return fd_ >= 0; }
  /// Writes what is buffered and closes the descriptor; false when this or
  /// any write before failed.
  bool close();
  /// The errno of the first write or close that failed; 0 when none did.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool write_all(const char* data, std::size_t size);
  bool flush_buffer();

  std::vector<char> buffer_;
  int fd_ = -1;
  int error_ = 0;
};

/// Writes a new file beside the destination and renames it over the
/// destination when commit() succeeds, so that the destination is never
/// truncated, half-written or deleted: it holds its old bytes or the whole
/// new ones. The new file gets the mode, owner and group of the file it
/// replaces (the owner and group where the system allows), or the mode a
/// plain create would give it when there was none. While
/// the file is open, SIGINT, SIGTERM, SIGHUP and SIGPIPE remove it before
/// they end the process (signals the process ignores stay ignored);
/// several may be open at once, in several threads.
/// A destination that exists and is no regular file (a device, a FIFO) is
/// written directly.
class replacement_file {
 public:
  explicit replacement_file(const std::string& destination);
  /// Removes the new file unless it was committed.
  ~replacement_file();
  replacement_file(const replacement_file&) = delete;
  replacement_file& operator=(const replacement_file&) = delete;

  /// False when no file could be created.
  bool is_open() const { return buffer_.is_open(); }
  std::ostream& stream() { return out_; }

  /// Closes the file and puts it in place of the destination; false, with
  /// the new file removed, when any write, the close or the rename failed.
  bool commit();

  /// Why the file could not be created, written, closed or renamed: the
  /// errno of the first failure, 0 when none failed.
  int error() const { return error_ != 0 ? error_ : buffer_.error(); }

 private:
  void discard();

  std::string destination_;
  std::string temporary_;  // empty when writing the destination directly
  int slot_ = -1;          // of the signal guard, while temporary_ exists
  int error_ = 0;          // of creating or renaming; writes keep theirs in buffer_
  descriptor_buffer buffer_;
  std::ostream out_{&buffer_};
};

}  // namespace tallow::file

#endif
