// What a run knows of its input files before it reads any of them.
#ifndef RATESCOPE_INPUTS_H
#define RATESCOPE_INPUTS_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace ratescope {

/// The names with each folder among them replaced by the MPEG audio files
/// below it (names ending in .mp3, .mp2, .mp1 or .mpa, in any case), in
/// the order `find FOLDER | sort` lists them: the bytes of the whole path.
/// Links to files are followed, links to folders are not, so no loop can
/// be walked; what cannot be read is passed over. Other names stay as
/// they are.
std::vector<std::string> walk_folders(const std::vector<std::string>& names);

/// The file names in a list (for --files-from), one a line or, when
/// nul_separated, each ended by a NUL byte; empty names are left out.
/// "-" reads standard input. Throws e_error with 66 and the system's reason
/// when the list cannot be read.
std::vector<std::string> read_name_list(const std::string& list, bool nul_separated);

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
