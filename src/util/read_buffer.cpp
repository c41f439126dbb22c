#include "util/read_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/per_thread.h"

namespace tallow::file {

namespace {

// Bytes kept from the end of the old buffer when it is refilled, so that
// the short backward seeks of a header search never need the kernel.
constexpr std::size_t keep_bytes = 64;

// Bytes of a pipe kept when the buffer is refilled: more than a frame
// search looks ahead and back (two frames of at most 2881 bytes).
constexpr std::size_t pipe_keep_bytes = 16384;

// Buffers from this size on are filled from page boundaries.
constexpr std::size_t page_size = 4096;
constexpr std::size_t aligned_fill_size = 4 * page_size;

}  // namespace

namespace {

// The last buffer a thread freed, and its size: a run over many files
// takes it for the next file instead of mapping and faulting in a new one.
struct spare_buffer {
  char* memory = nullptr;
  std::size_t size = 0;
  ~spare_buffer() { ::operator delete[](memory, std::align_val_t{page_size}); }
};
spare_buffer& this_threads_spare() {
  static tallow::per_thread<spare_buffer> spares;
  return spares.get();
}

char* new_buffer(std::size_t size) {
  spare_buffer& spare = this_threads_spare();
  if (spare.memory != nullptr && spare.size == size) return std::exchange(spare.memory, nullptr);
  return static_cast<char*>(::operator new[](size, std::align_val_t{page_size}));
}

}  // namespace

void read_buffer::free_aligned::operator()(char* p) const {
  spare_buffer& spare = this_threads_spare();
  // A buffer grown to hold a pipe's long tag is no spare to keep.
  if (spare.memory == nullptr && size <= keep_bytes + default_capacity) {
    spare.memory = p;
    spare.size = size;
    return;
  }
  ::operator delete[](p, std::align_val_t{page_size});
}

read_buffer::read_buffer(std::size_t capacity)
    : size_(keep_bytes + std::max<std::size_t>(capacity, 1)),
      buffer_(new_buffer(size_), free_aligned{size_}) {
  setg(buffer_.get(), buffer_.get(), buffer_.get());
}

read_buffer::~read_buffer() { close(); }

bool read_buffer::open(const std::string& name) {
  if (is_open()) return false;
  return adopt(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
}

bool read_buffer::open_standard_input() {
  if (is_open()) return false;
  return adopt(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
}

bool read_buffer::adopt(int fd) {
  fd_ = fd;
  open_error_ = fd_ < 0 ? errno : 0;
  if (fd_ < 0) return false;
  // A directory opens, by name or as standard input, but every read of it
  // fails.
  struct stat st {};
  const bool looked = ::fstat(fd_, &st) == 0;
  if (!looked || S_ISDIR(st.st_mode)) {
    open_error_ = looked ? EISDIR : errno;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // A regular file is read up to the size it has now: one that changes
  // meanwhile is told by changed_since_open(), not read as another file.
  opened_size_ = S_ISREG(st.st_mode) ? st.st_size : -1;
  return start(S_ISREG(st.st_mode) || ::lseek(fd_, 0, SEEK_CUR) >= 0);
}

bool read_buffer::open_memory(std::string bytes) {
  if (is_open()) return false;
  memory_ = std::move(bytes);
  in_memory_ = true;
  return start(true);
}

bool read_buffer::start(bool seekable) {
  seekable_ = seekable;
  base_ = file_pos_ = pipe_base_ = 0;
  pipe_valid_ = 0;
  pipe_ended_ = false;
  error_ = 0;
  end_ = std::numeric_limits<std::streamoff>::max();
  short_end_ = std::numeric_limits<std::streamoff>::max();
  setg(buffer_.get(), buffer_.get(), buffer_.get());
  return true;
}

std::streamoff read_buffer::file_size() const {
  if (in_memory_) return static_cast<std::streamoff>(memory_.size());
  return is_open() ? opened_size_ : -1;
}

ssize_t read_buffer::read_at(std::streamoff offset, char* into, std::size_t count) {
  if (!seekable_ || !is_open() || offset < 0) return 0;
  std::streamoff end = end_;
  if (opened_size_ >= 0) end = std::min(end, opened_size_);
  if (offset >= end) return 0;
  count = static_cast<std::size_t>(std::min<std::streamoff>(static_cast<std::streamoff>(count), end - offset));
  ssize_t n;
  do n = fetch(into, count, offset);
  while (n < 0 && errno == EINTR);
  return n;
}

std::pair<const char*, std::size_t> read_buffer::held_from(std::streamoff offset) const {
  if (seekable_ || offset < pipe_base_ || offset >= file_pos_) return {nullptr, 0};
  return {buffer_.get() + (offset - pipe_base_), static_cast<std::size_t>(file_pos_ - offset)};
}

std::streamoff read_buffer::settled_end() const {
  if (seekable_ || pipe_ended_) return data_end();
  const auto unsettled = static_cast<std::streamoff>(look_ahead_ + pipe_keep_bytes);
  return std::max<std::streamoff>(file_pos_ - unsettled, 0);
}

std::streamoff read_buffer::data_end() const {
  if (!seekable_) return std::min(file_pos_, end_);
  const std::streamoff size = file_size();
  return std::min(size < 0 ? end_ : std::min(size, end_), short_end_);
}

bool read_buffer::changed_since_open() const {
  if (in_memory_ || !is_open() || opened_size_ < 0) return false;
  struct stat st {};
  return short_end_ < opened_size_ || (::fstat(fd_, &st) == 0 && st.st_size != opened_size_);
}

void read_buffer::limit_to(std::streamoff end) {
  end_ = std::max<std::streamoff>(end, 0);
  // What is buffered may lie past the new end: the next read fetches anew.
  base_ = position();
  setg(buffer_.get(), buffer_.get(), buffer_.get());
}

bool read_buffer::close() {
  if (in_memory_) {
    in_memory_ = false;
    memory_ = std::string();
    setg(buffer_.get(), buffer_.get(), buffer_.get());
    return true;
  }
  if (!is_open()) return false;
  const int result = ::close(fd_);
  fd_ = -1;
  setg(buffer_.get(), buffer_.get(), buffer_.get());
  return result == 0;
}

bool read_buffer::search(char c) {
  for (;;) {
    if (gptr() < egptr()) {
      // memchr runs through long stretches of junk many times faster than
      // taking the bytes one by one.
      const void* found = std::memchr(gptr(), static_cast<unsigned char>(c), static_cast<std::size_t>(egptr() - gptr()));
      if (found != nullptr) {
        setg(eback(), static_cast<char*>(const_cast<void*>(found)), egptr());
        return true;
      }
      setg(eback(), egptr(), egptr());
    }
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) return false;
  }
}

ssize_t read_buffer::fetch(char* into, std::size_t count, std::streamoff offset) {
  if (in_memory_) {
    const auto size = static_cast<std::streamoff>(memory_.size());
    if (offset < 0 || offset >= size) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::streamoff>(size - offset, static_cast<std::streamoff>(count)));
    std::memcpy(into, memory_.data() + offset, n);
    return static_cast<ssize_t>(n);
  }
  return offset < 0 ? ::read(fd_, into, count) : ::pread(fd_, into, count, offset);
}

ssize_t read_buffer::fetch_retrying(char* into, std::size_t count, std::streamoff offset) {
  ssize_t n;
  do n = fetch(into, count, offset);
  while (n < 0 && errno == EINTR);
  if (n < 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  return n;
}

read_buffer::int_type read_buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!is_open()) return traits_type::eof();
  return seekable_ ? fill_at(position()) : fill_pipe(position());
}

read_buffer::int_type read_buffer::fill_at(std::streamoff wanted) {
  // Reads start a little before the wanted byte, for the short seeks back of
  // a header search, and on a page boundary: the kernel copies into the
  // page-aligned buffer several times faster when the file offset and the
  // address agree below a cache line.
  std::streamoff from = wanted - std::min<std::streamoff>(wanted, keep_bytes);
  if (size_ >= aligned_fill_size) from &= ~static_cast<std::streamoff>(page_size - 1);
  tell_bytes_leaving();
  char* const data = buffer_.get();
  ssize_t n = fetch_retrying(data, size_, from);
  if (opened_size_ >= 0 && n >= 0) {
    // Bytes a growing file has gained are not read; where a shrinking one
    // now ends, the end is.
    if (n > opened_size_ - from) n = static_cast<ssize_t>(std::max<std::streamoff>(opened_size_ - from, 0));
    else if (static_cast<std::size_t>(n) < size_ && from + n < opened_size_) short_end_ = std::min(short_end_, from + n);
  }
  if (n > 0 && end_ - from < n) n = static_cast<ssize_t>(std::max<std::streamoff>(end_ - from, 0));
  if (n <= wanted - from) {
    base_ = wanted;
    setg(data, data, data);
    return traits_type::eof();
  }
  base_ = from;
  setg(data, data + (wanted - from), data + n);
  return traits_type::to_int_type(*gptr());
}

// Reads the pipe's next bytes into data after those the buffer holds,
// telling the listeners of them; false where the pipe ends (or a read
// fails), which it ends.
bool read_buffer::read_more_of_pipe(char* data) {
  const ssize_t n = fetch_retrying(data + pipe_valid_, size_ - pipe_valid_, -1);
  if (n <= 0) {
    end_pipe(data);
    return false;
  }
  tell_pipe_bytes(file_pos_, data + pipe_valid_, static_cast<std::size_t>(n));
  pipe_valid_ += static_cast<std::size_t>(n);
  file_pos_ += n;
  return true;
}

read_buffer::int_type read_buffer::fill_pipe(std::streamoff wanted) {
  // A pipe is read forward only. The buffer holds its bytes from
  // pipe_base_ up to file_pos_; a refill keeps pipe_keep_bytes before the
  // wanted byte, so that the seeks back of a frame search work across
  // refills, and reads look_ahead_ bytes past it, so that the end of the
  // pipe, and the tags there, are known before the reader gets to them.
  char* const data = buffer_.get();
  if (wanted < pipe_base_) return traits_type::eof();
  const std::streamoff ahead = wanted + static_cast<std::streamoff>(look_ahead_);
  if (wanted >= file_pos_ || (!pipe_ended_ && ahead >= file_pos_)) {
    if (wanted >= file_pos_ && wanted - file_pos_ >= static_cast<std::streamoff>(size_ / 2)) {
      // Far ahead: read and drop up to the wanted byte, the buffer holding
      // the last bytes read.
      while (file_pos_ < wanted) {
        const auto chunk = static_cast<std::size_t>(
            std::min<std::streamoff>(wanted - file_pos_, static_cast<std::streamoff>(size_)));
        pipe_base_ = file_pos_;
        pipe_valid_ = 0;
        const ssize_t n = fetch_retrying(data, chunk, -1);
        if (n <= 0) {
          end_pipe(data);
          return traits_type::eof();
        }
        pipe_valid_ = static_cast<std::size_t>(n);
        tell_pipe_bytes(file_pos_, data, static_cast<std::size_t>(n));
        file_pos_ += n;
      }
      pipe_base_ = file_pos_;
      pipe_valid_ = 0;
    } else {
      // Kept: what a seek back from the wanted byte may need, and the last
      // look_ahead_ bytes, which must be held when the pipe ends.
      const std::streamoff from =
          std::max(pipe_base_, std::min({wanted, file_pos_, file_pos_ - static_cast<std::streamoff>(look_ahead_)}) -
                                   static_cast<std::streamoff>(pipe_keep_bytes));
      const auto kept = static_cast<std::size_t>(file_pos_ - from);
      std::memmove(data, data + (from - pipe_base_), kept);
      pipe_base_ = from;
      pipe_valid_ = kept;
    }
    while (!pipe_ended_ && file_pos_ <= ahead && pipe_valid_ < size_ && read_more_of_pipe(data)) {
    }
  }
  const std::streamoff valid_end = std::min(file_pos_, end_);
  if (wanted >= valid_end) return traits_type::eof();
  base_ = pipe_base_;
  setg(data, data + (wanted - pipe_base_), data + (valid_end - pipe_base_));
  return traits_type::to_int_type(*gptr());
}

void read_buffer::end_pipe(const char* data) {
  if (pipe_ended_) return;
  pipe_ended_ = true;
  if (!at_pipe_end_) return;
  const std::size_t held = std::min(pipe_valid_, look_ahead_ + pipe_keep_bytes);
  end_ = std::min(end_, at_pipe_end_(data + (pipe_valid_ - held), held, file_pos_));
}

void read_buffer::look_ahead_in_pipes(std::size_t bytes, pipe_end_handler at_end) {
  look_ahead_ = std::min(bytes, size_ / 4);
  at_pipe_end_ = std::move(at_end);
}

std::streamoff read_buffer::hold_pipe_up_to(std::streamoff end) {
  if (seekable_ || !is_open()) return data_end();
  // The position's byte first, read as any read would (from far ahead too).
  if (gptr() == egptr()) underflow();
  const std::streamoff from = position();
  if (from < pipe_base_ || from > file_pos_) return file_pos_;
  // What a seek back from the position may need is kept, as a refill keeps it.
  const std::streamoff keep_from = std::max(pipe_base_, from - static_cast<std::streamoff>(pipe_keep_bytes));
  const auto kept = static_cast<std::size_t>(file_pos_ - keep_from);
  const std::streamoff needed = std::max(end, file_pos_) - keep_from;
  if (needed > static_cast<std::streamoff>(size_)) {
    const std::size_t grown = (static_cast<std::size_t>(needed) + page_size - 1) / page_size * page_size;
    std::unique_ptr<char[], free_aligned> bigger(new_buffer(grown), free_aligned{grown});
    std::memcpy(bigger.get(), buffer_.get() + (keep_from - pipe_base_), kept);
    buffer_ = std::move(bigger);
    size_ = grown;
  } else {
    std::memmove(buffer_.get(), buffer_.get() + (keep_from - pipe_base_), kept);
  }
  char* const data = buffer_.get();
  pipe_base_ = keep_from;
  pipe_valid_ = kept;
  while (!pipe_ended_ && file_pos_ < end && pipe_valid_ < size_ && read_more_of_pipe(data)) {
  }
  const std::streamoff valid_end = std::max(from, std::min(file_pos_, end_));
  base_ = pipe_base_;
  setg(data, data + (from - pipe_base_), data + (valid_end - pipe_base_));
  return file_pos_;
}

std::streamsize read_buffer::xsgetn(char* s, std::streamsize n) {
  // The header reads of a scan are served from the buffer in one copy.
  return take_buffered(s, n) ? n : std::streambuf::xsgetn(s, n);
}

read_buffer::pos_type read_buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                           std::ios_base::openmode which) {
  // The relative moves of a scan mostly stay inside the buffer.
  if (dir == std::ios_base::cur && (which & std::ios_base::in) && skip_buffered(off)) return pos_type(position());
  return seek_far(off, dir, which);
}

read_buffer::pos_type read_buffer::seek_far(off_type off, std::ios_base::seekdir dir,
                                            std::ios_base::openmode which) {
  if (!is_open() || !(which & std::ios_base::in)) return pos_type(off_type(-1));
  std::streamoff target = off;
  if (dir == std::ios_base::cur) {
    target += position();
  } else if (dir == std::ios_base::end) {
    struct stat st {};
    if (file_size() >= 0) st.st_size = static_cast<off_t>(file_size());
    else if (::fstat(fd_, &st) != 0) return pos_type(off_type(-1));
    target += std::min<std::streamoff>(st.st_size, end_);
  }
  if (target < 0) return pos_type(off_type(-1));

  if (!seekable_ && target >= pipe_base_ && target <= file_pos_) {
    // Back inside what the buffer holds of the pipe; none of it past where
    // the readable bytes end (the tags at the pipe's end).
    const std::streamoff valid_end = std::max(target, std::min(file_pos_, end_));
    base_ = pipe_base_;
    setg(buffer_.get(), buffer_.get() + (target - pipe_base_), buffer_.get() + (valid_end - pipe_base_));
    return pos_type(target);
  }
  const std::streamoff buffered_end = base_ + (egptr() - eback());
  if (seekable_ && target >= base_ && target <= buffered_end) {
    setg(eback(), eback() + (target - base_), egptr());
  } else {
    // Outside the buffer: the next read fetches from the new position.
    tell_bytes_leaving();
    base_ = target;
    setg(buffer_.get(), buffer_.get(), buffer_.get());
  }
  return pos_type(target);
}

read_buffer::pos_type read_buffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace tallow::file
