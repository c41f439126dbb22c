// The program's own exceptions and the exit codes they carry.
#ifndef RATESCOPE_ERRORS_H
#define RATESCOPE_ERRORS_H

#include <exception>
#include <string>
#include <utility>

namespace ratescope {

/// BSD sysexits codes the program ends with.
enum exit_code : int {
  exit_ok = 0,
  exit_usage = 64,
  exit_data_error = 65,
  exit_no_input = 66,
  exit_unavailable = 69,
  exit_software = 70,
  exit_cant_create = 73,
  exit_io_error = 74,
};

/// Base of every error the program raises itself: a message and the exit
/// code the driver ends with when it catches it.
class e_error : public std::exception {
 public:
  e_error() : e_error("Undefined internal error", exit_software) {}
  e_error(std::string message, int code)
      : message_(std::move(message)), code_(code) {}

  const char* what() const noexcept override { return message_.c_str(); }
  int code() const noexcept { return code_; }

  /// A second line for the user beside the message, such as what the file
  /// looks like instead; empty when there is none.
  const std::string& detail() const noexcept { return detail_; }
  void set_detail(std::string detail) { detail_ = std::move(detail); }

 private:
  std::string message_;
  int code_;
  std::string detail_;
};

/// Reading the input failed: a short read or a failed read. Inside the
/// frame loop it marks the normal end of the file.
class e_read_failure : public e_error {
 public:
  e_read_failure() : e_error("Failed to read data.", exit_io_error) {}
  explicit e_read_failure(std::string message) : e_error(std::move(message), exit_io_error) {}

 protected:
  e_read_failure(std::string message, int code) : e_error(std::move(message), code) {}
};

/// No frame where one was looked for: no sync up to the end of the file, or
/// bytes that do not start a frame. A data error, not one of reading.
class e_no_frame : public e_read_failure {
 public:
  explicit e_no_frame(std::string message) : e_read_failure(std::move(message), exit_data_error) {}
};

/// The input is not a file this program can analyse.
class e_bad_filetype : public e_error {
 public:
  e_bad_filetype() : e_error("Unsupported file format.", exit_data_error) {}
};

/// The output file could not be created or written.
class e_write_failure : public e_error {
 public:
  explicit e_write_failure(std::string message)
      : e_error(std::move(message), exit_cant_create) {}
};

}  // namespace ratescope

#endif
