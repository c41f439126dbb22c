// A file with given bytes that is removed when the object goes.
#ifndef RATESCOPE_TESTS_SUPPORT_TEMP_FILE_H
#define RATESCOPE_TESTS_SUPPORT_TEMP_FILE_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace ratescope::test {

/// A fresh scratch directory path under TMPDIR (or /tmp).
inline std::string scratch_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ratescope-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

class temp_file {
 public:
  explicit temp_file(const std::string& bytes, const std::string& name = "input.mp3")
      : dir_(scratch_dir()), path_(dir_ + "/" + name) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~temp_file() {
    std::remove(path_.c_str());
    std::remove((path_ + ".png").c_str());
    ::rmdir(dir_.c_str());
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

/// A scratch directory, removed with what is in it.
class scratch_folder {
 public:
  scratch_folder() : dir_(scratch_dir()) {}
  ~scratch_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  /// Writes a file of the folder and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

 private:
  std::string dir_;
};

/// The whole content of a file, or "" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ratescope::test

#endif
