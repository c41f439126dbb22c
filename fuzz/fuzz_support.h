// What the fuzz targets share: the input as a named file, standard streams
// sent elsewhere while the code under test runs, and a check that aborts.
#ifndef RATESCOPE_FUZZ_FUZZ_SUPPORT_H
#define RATESCOPE_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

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

/// Points a stream at another buffer for the length of a scope.
class redirect {
 public:
  redirect(std::ostream& stream, std::streambuf* target) : stream_(stream), saved_(stream.rdbuf(target)) {}
  ~redirect() { stream_.rdbuf(saved_); }
  redirect(const redirect&) = delete;
  redirect& operator=(const redirect&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* saved_;
};

/// One scratch file per process, rewritten with each input: the scanner
/// reads a named file. libFuzzer often ends a process without running
/// destructors, so the file is unlinked at once and named through
/// /proc/self/fd where there is one.
class input_file {
 public:
  input_file() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ratescope-fuzz-XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd_);
    if (::access(by_descriptor.c_str(), R_OK) == 0) {
      ::unlink(path_.c_str());
      path_ = by_descriptor;
      unlinked_ = true;
    }
  }
  ~input_file() {
    ::close(fd_);
    if (!unlinked_) ::unlink(path_.c_str());
  }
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
  bool unlinked_ = false;
};

}  // namespace ratescope::fuzz

#endif
