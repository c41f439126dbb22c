// An output file that replaces its destination only once it is complete.
#ifndef TALLOW_FILE_REPLACEMENT_FILE_H
#define TALLOW_FILE_REPLACEMENT_FILE_H

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>

namespace tallow::file {

/// How many replacement files may be open at once, in all threads; one
/// more is not opened (is_open() is false).
inline constexpr std::size_t max_open_replacements = 256;

/// Writes a new file beside the destination and renames it over the
/// destination when commit() succeeds, so that the destination is never
/// truncated, half-written or deleted: it holds its old bytes or the whole
/// new ones. The new file gets the mode a plain create would give it. While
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
  bool is_open() const { return out_.is_open(); }
  std::ostream& stream() { return out_; }

  /// Closes the file and puts it in place of the destination; false, with
  /// the new file removed, when any write, the close or the rename failed.
  bool commit();

 private:
  void discard();

  std::string destination_;
  std::string temporary_;  // empty when writing the destination directly
  int slot_ = -1;          // of the signal guard, while temporary_ exists
  std::ofstream out_;
};

}  // namespace tallow::file

#endif
