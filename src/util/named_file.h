// File streams that remember the name they were opened with.
#ifndef TALLOW_FILE_NAMED_FILE_H
#define TALLOW_FILE_NAMED_FILE_H

#include <fstream>
#include <string>
#include <utility>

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

/// An input file stream opened in binary mode. A file that cannot be opened
/// leaves the stream failed; the constructor does not throw.
class named_ifstream : public std::ifstream, public named_ios<std::ifstream> {
 public:
  explicit named_ifstream(const std::string& name)
      : std::ifstream(name, std::ios::in | std::ios::binary),
        named_ios<std::ifstream>(name) {}
};

}  // namespace tallow::file

#endif
