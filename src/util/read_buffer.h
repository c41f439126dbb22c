// A stream buffer that reads a file through one large buffer.
#ifndef TALLOW_FILE_READ_BUFFER_H
#define TALLOW_FILE_READ_BUFFER_H

#include <cstring>
#include <functional>
#include <ios>
#include <limits>
#include <streambuf>
#include <memory>
#include <string>
#include <utility>

#include <sys/types.h>

namespace tallow::file {

/// Serves reads and seeks of an input file (or of bytes in memory) from a
/// large buffer and touches
/// the kernel only when the position leaves it, so walking a file by small
/// reads and short relative seeks costs about as much as reading it once.
/// The file position may be moved past the end; reads there find the end
/// of the file. A read error looks like the end of the file too, and is
/// kept for read_error() to tell.
class read_buffer : public std::streambuf {
 public:
  static constexpr std::size_t default_capacity = 1 << 18;

  explicit read_buffer(std::size_t capacity = default_capacity);
  ~read_buffer() override;
  read_buffer(const read_buffer&) = delete;
  read_buffer& operator=(const read_buffer&) = delete;

  /// Opens the file for reading; false when it cannot be opened or is a
  /// directory.
  bool open(const std::string& name);
  /// Reads standard input: forward only when it is a pipe, as a file when
  /// it is one.
  bool open_standard_input();
  /// Reads bytes in memory as it would a regular file that holds them.
  bool open_memory(std::string bytes);
  bool is_open() const { return fd_ >= 0 || in_memory_; }
  /// Why the last open failed: its errno (EISDIR for a directory); 0 when
  /// it did not.
  int open_error() const { return open_error_; }
  /// Closes the file; false when it was not open or closing failed.
  bool close();

  /// The errno of the first read that failed since the file was opened;
  /// 0 when none has.
  int read_error() const { return error_; }

  /// The size of the open file when it is a regular file, as it was when
  /// opened (no more is read of it); -1 otherwise.
  std::streamoff file_size() const;
  /// True when a regular file's size is no longer what it was when opened,
  /// or a read found its end before that size.
  bool changed_since_open() const;
  /// Where the readable bytes end: the size of a seekable file (or the
  /// limit set below it); of a pipe, how far it has been read.
  std::streamoff data_end() const;
  /// The size of a seekable file; of a pipe, how far it has been read,
  /// past any limit.
  std::streamoff stream_size() const { return seekable_ ? file_size() : file_pos_; }
  /// Makes the bytes of a seekable file from end on look like the end of
  /// the file, for reads and searches alike.
  void limit_to(std::streamoff end);

  /// True for a regular file or bytes in memory, which read_at can read;
  /// false for a pipe, which is read forward once.
  bool seekable() const { return seekable_; }
  /// Reads up to count bytes at offset of a seekable source into `into`,
  /// without moving the position or touching the buffer, so that another
  /// thread may call it while the reader goes on: the bytes read, 0 at the
  /// end, -1 when the read failed (errno tells why). No byte at or past
  /// the end set by limit_to is read.
  ssize_t read_at(std::streamoff offset, char* into, std::size_t count);

  /// Called with each run of bytes read from a pipe, in order, each byte
  /// once: its offset in the pipe, the bytes, their count. What the buffer
  /// already held when this is set is given by held_from.
  using pipe_bytes_handler = std::function<void(std::streamoff offset, const char* data, std::size_t size)>;
  void on_pipe_bytes(pipe_bytes_handler handler) { on_pipe_bytes_ = std::move(handler); }
  /// A second listener of the same kind, for a reader of the bytes beside
  /// the scan's own (the decoding pass), which on_pipe_bytes never
  /// replaces: set before the first read, it hears every byte of the pipe.
  void follow_pipe_bytes(pipe_bytes_handler handler) { follow_pipe_bytes_ = std::move(handler); }
  /// Called, for a seekable source, with the bytes the buffer holds each
  /// time before it drops them (a refill, a move out of the buffer): their
  /// offset, the bytes, their count. Bytes may come more than once (a
  /// refill keeps a few before the byte wanted) and, where the reader
  /// jumps, not at all; what the buffer holds at the end is told by held().
  void on_seekable_bytes(pipe_bytes_handler handler) { on_seekable_bytes_ = std::move(handler); }
  /// Of a seekable source: the offset of the bytes the buffer holds, and
  /// them.
  struct held_bytes {
    std::streamoff offset;
    const char* data;
    std::size_t size;
  };
  held_bytes held() const { return {base_, eback(), static_cast<std::size_t>(egptr() - eback())}; }
  /// Of a pipe: the bytes the buffer holds from offset on, up to where the
  /// pipe has been read; none when offset is not in the buffer.
  std::pair<const char*, std::size_t> held_from(std::streamoff offset) const;
  /// Where the readable bytes cannot end before: the data's end of a
  /// seekable file and of a pipe that has ended; of one that goes on, the
  /// bytes a tag found at its end could still take from what has been read
  /// are not settled.
  std::streamoff settled_end() const;

  /// Called once when a pipe ends, with the last bytes read (held bytes of
  /// at least the look-ahead, or all of a shorter pipe) and the pipe's size;
  /// returns where the readable bytes are to end.
  using pipe_end_handler = std::function<std::streamoff(const char* tail, std::size_t size, std::streamoff total)>;
  /// Makes reads of a pipe run bytes ahead of the reader (at most a quarter
  /// of the buffer), so that at_end learns the end of the pipe, and can cut
  /// the readable bytes short there, before the reader comes to them. A
  /// seekable file has no need of it: its end is known from the start.
  void look_ahead_in_pipes(std::size_t bytes, pipe_end_handler at_end);
  /// Of a pipe: reads on from the position up to end, or to the pipe's end
  /// when that comes first, and holds every byte from the position on (the
  /// buffer grows for them when it must), so that a seek back to the
  /// position finds them; the position does not move. Returns how far the
  /// pipe has been read: end or more, unless it ended before. A seekable
  /// source reads nothing: its data_end().
  std::streamoff hold_pipe_up_to(std::streamoff end);

  /// The reads and moves of a frame walk, without the stream buffer's
  /// virtual calls: the position; n bytes taken into s (fewer at the end);
  /// a move by off from the position, false when it failed.
  std::streamoff tell() const { return position(); }
  std::streamsize take(char* s, std::streamsize n) { return take_buffered(s, n) ? n : sgetn(s, n); }
  /// The n bytes from the position on, in the buffer, without moving; null
  /// when they are not all there.
  const char* look(std::size_t n) const { return n <= static_cast<std::size_t>(egptr() - gptr()) ? gptr() : nullptr; }
  bool skip(std::streamoff off) {
    return skip_buffered(off) || seek_far(off, std::ios_base::cur, std::ios_base::in) != pos_type(off_type(-1));
  }

  /// Moves the position to the next byte equal to c, without taking it;
  /// false, at the end of the file, when there is none.
  bool skip_to(char c) {
    // In a walk from frame to frame the byte is usually the next one.
    return (gptr() < egptr() && *gptr() == c) || search(c);
  }

 protected:
  /// Reads up to count bytes at offset, or on from the current position of
  /// a pipe when offset is negative; as pread and read do. Tests replace it
  /// to make reads fail.
  virtual ssize_t fetch(char* into, std::size_t count, std::streamoff offset);

  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  std::streamoff position() const { return base_ + (gptr() - eback()); }
  // The reads and relative moves that stay inside the buffer; false, with
  // nothing done, for the others.
  bool take_buffered(char* s, std::streamsize n) {
    if (n > egptr() - gptr()) return false;
    std::memcpy(s, gptr(), static_cast<std::size_t>(n));
    gbump(static_cast<int>(n));
    return true;
  }
  bool skip_buffered(std::streamoff off) {
    if (off < eback() - gptr() || off > egptr() - gptr() || !is_open()) return false;
    gbump(static_cast<int>(off));
    return true;
  }
  bool search(char c);
  // Every seek but a short relative one; kept out of line so that the
  // short ones of a scan stay cheap.
  [[gnu::noinline]] pos_type seek_far(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which);
  int_type fill_at(std::streamoff wanted);
  // Tells on_seekable_bytes_ of the bytes the buffer holds, before they go.
  void tell_bytes_leaving() {
    if (on_seekable_bytes_ && seekable_ && egptr() > eback())
      on_seekable_bytes_(base_, eback(), static_cast<std::size_t>(egptr() - eback()));
  }
  int_type fill_pipe(std::streamoff wanted);
  bool read_more_of_pipe(char* data);
  void end_pipe(const char* data);

  struct free_aligned {
    std::size_t size;
    void operator()(char* p) const;
  };

  // Takes fd, an open descriptor or -1, as the file read; false (and fd
  // closed) for -1 or a directory.
  bool adopt(int fd);
  // Puts the position at 0 of a source just opened; true.
  bool start(bool seekable);
  // fetch, again after an interrupted call; a failure is kept in error_.
  ssize_t fetch_retrying(char* into, std::size_t count, std::streamoff offset);

  int fd_ = -1;
  bool in_memory_ = false;
  std::string memory_;  // the bytes read when in_memory_
  int error_ = 0;
  int open_error_ = 0;
  bool seekable_ = true;
  std::size_t size_;  // bytes in buffer_
  std::unique_ptr<char[], free_aligned> buffer_;  // page-aligned, left uninitialised
  std::streamoff base_ = 0;      // file offset of eback()
  std::streamoff file_pos_ = 0;  // of a pipe: the offset read up to
  std::streamoff pipe_base_ = 0;  // of a pipe: the offset of buffer_[0]
  std::size_t pipe_valid_ = 0;    // of a pipe: the bytes held, up to file_pos_
  std::streamoff end_ = std::numeric_limits<std::streamoff>::max();  // nothing from here on is read
  std::streamoff opened_size_ = -1;  // of a regular file, when it was opened
  std::streamoff short_end_ = std::numeric_limits<std::streamoff>::max();  // where a read found the end early
  bool pipe_ended_ = false;      // of a pipe: a read found its end (or failed)
  std::size_t look_ahead_ = 0;   // of a pipe: bytes read past the wanted one
  pipe_end_handler at_pipe_end_;
  pipe_bytes_handler on_pipe_bytes_;
  pipe_bytes_handler follow_pipe_bytes_;
  // Tells both listeners of a pipe's bytes just read.
  void tell_pipe_bytes(std::streamoff offset, const char* data, std::size_t size) {
    if (on_pipe_bytes_) on_pipe_bytes_(offset, data, size);
    if (follow_pipe_bytes_) follow_pipe_bytes_(offset, data, size);
  }
  pipe_bytes_handler on_seekable_bytes_;
};

}  // namespace tallow::file

#endif
