// A stream buffer that reads a file through one large buffer.
#ifndef TALLOW_FILE_READ_BUFFER_H
#define TALLOW_FILE_READ_BUFFER_H

#include <ios>
#include <streambuf>
#include <memory>
#include <string>

namespace tallow::file {

/// Serves reads and seeks of an input file from a large buffer and touches
/// the kernel only when the position leaves it, so walking a file by small
/// reads and short relative seeks costs about as much as reading it once.
/// The file position may be moved past the end; reads there find the end
/// of the file. Read errors look like the end of the file.
class read_buffer : public std::streambuf {
 public:
  static constexpr std::size_t default_capacity = 1 << 18;

  explicit read_buffer(std::size_t capacity = default_capacity);
  ~read_buffer() override;
  read_buffer(const read_buffer&) = delete;
  read_buffer& operator=(const read_buffer&) = delete;

  /// Opens the file for reading; false when it cannot be opened.
  bool open(const std::string& name);
  bool is_open() const { return fd_ >= 0; }
  /// Closes the file; false when it was not open or closing failed.
  bool close();

  /// Moves the position to the next byte equal to c, without taking it;
  /// false, at the end of the file, when there is none.
  bool skip_to(char c);

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  std::streamoff position() const { return base_ + (gptr() - eback()); }

  int fd_ = -1;
  bool seekable_ = true;
  std::size_t size_;  // bytes in buffer_
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only what is read is looked at
  std::streamoff base_ = 0;      // file offset of eback()
  std::streamoff file_pos_ = 0;  // file offset the descriptor stands at
};

}  // namespace tallow::file

#endif
