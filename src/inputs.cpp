/*
 * Resolves names to device and inode pairs, so that different names or links for one file compare
 * equal. The constructor sorts what it finds, which puts repeats side by side, and keeps each pair
 * once; holds then searches that sorted list.
 */
#include "inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <tuple>

namespace ratescope {

input_identities::input_identities(const std::vector<std::string>& names) {
  struct named {
    dev_t device;
    ino_t inode;
    bool stream;  // read as it comes, once
    std::size_t index;
  };
  std::vector<named> found;
  found.reserve(names.size());
  // The second name of the pair found, to keep the pair that comes first.
  std::size_t second = names.size();
  // A repeated "-" counts even when standard input is a regular file or its lookup fails, so it is
  // noted before fstat.
  std::size_t first_dash = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool dash = names[i] == "-";
    if (dash && first_dash == names.size()) first_dash = i;
    else if (dash && i < second) second = i, named_twice_ = {names[first_dash], names[i]};
    struct stat st {};
    if ((dash ? ::fstat(STDIN_FILENO, &st) : ::stat(names[i].c_str(), &st)) != 0) continue;
    found.push_back({st.st_dev, st.st_ino, S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode), i});
  }
  // Index comes last in the order, so a file's first repeat directly follows its first name.
  std::sort(found.begin(), found.end(), [](const named& a, const named& b) {
    return std::tie(a.device, a.inode, a.index) < std::tie(b.device, b.inode, b.index);
  });
  files_.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const bool same_as_before =
        i > 0 && found[i].device == found[i - 1].device && found[i].inode == found[i - 1].inode;
    if (!same_as_before) {
      files_.emplace_back(found[i].device, found[i].inode);
    } else if (found[i].stream && found[i].index < second) {
      // With one FIFO at indexes 0 and 3 and another at 1 and 2, the pair kept is 1 and 2, as 2 is
      // the earliest repeat.
      second = found[i].index;
      named_twice_ = {names[found[i - 1].index], names[found[i].index]};
    }
  }
}

bool input_identities::holds(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 &&
         std::binary_search(files_.begin(), files_.end(), std::make_pair(st.st_dev, st.st_ino));
}

}  // namespace ratescope
