// What a run knows of its input files before it reads any of them: the
// files they are, and the names known to fail.
#ifndef RATESCOPE_ANALYSIS_INPUT_IDENTITIES_H
#define RATESCOPE_ANALYSIS_INPUT_IDENTITIES_H

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ratescope {

/// A name of the run known to fail before it is opened: a folder the walk
/// could not read, a listed name too long for the system. It fails where
/// it stands, as a file that cannot be opened does (66, reason as the
/// message).
struct unreadable_input {
  std::size_t index;  ///< its place among the names of the run
  int reason;         ///< an errno value: EACCES, ENAMETOOLONG, ...
};

/// The reason the name at index is known to fail, from unreadable (sorted
/// by index); 0 when it is not known to fail.
int unreadable_reason(const std::vector<unreadable_input>& unreadable, std::size_t index);

/// The file a name leads to ("-": standard input's, through its
/// descriptor), by device and inode; nothing when it leads nowhere.
std::optional<std::pair<dev_t, ino_t>> identity_of(const std::string& name);

/// The files a run reads, by device and inode, so that a picture is never
/// written over one of them, whatever name or link leads to it.
class input_identities {
 public:
  /// Looks up every name ("-": standard input, through its descriptor),
  /// with up to threads threads for many names; names that lead nowhere
  /// are left out (their open fails later).
  explicit input_identities(const std::vector<std::string>& names, unsigned threads = 1);
  input_identities() = default;

  /// True when path leads to one of the inputs.
  bool holds(const std::string& path) const;

  /// The two names of the first stream (standard input, a FIFO, a socket
  /// or a device) named more than once, which can be read only once; two
  /// empty names when there is none.
  const std::pair<std::string, std::string>& stream_named_twice() const { return named_twice_; }

 private:
  std::vector<std::pair<dev_t, ino_t>> files_;  // sorted
  std::pair<std::string, std::string> named_twice_;
};

}  // namespace ratescope

#endif
