#include "analysis/input_identities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <tuple>

#include <boost/thread/thread.hpp>

namespace ratescope {

namespace {

struct named {
  dev_t device;
  ino_t inode;
  bool stream;  // read as it comes, once
  std::size_t index;
  bool found;
};

// Looks up names[from, to) into found; "-" through standard input.
void look_up(const std::vector<std::string>& names, std::size_t from, std::size_t to, std::vector<named>& found) {
  for (std::size_t i = from; i < to; ++i) {
    struct stat st {};
    const bool ok = (names[i] == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(names[i].c_str(), &st)) == 0;
    found[i] = {st.st_dev, st.st_ino, S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode), i, ok};
  }
}

// Names per thread below which one thread looks them all up.
constexpr std::size_t names_per_thread = 1000;

}  // namespace

input_identities::input_identities(const std::vector<std::string>& names, unsigned threads) {
  // Over a large collection the lookups, one a name, are a good part of a
  // run with every processor busy: they are shared out too.
  std::vector<named> found(names.size());
  const std::size_t share_count =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, names.size() / names_per_thread));
  const std::size_t share = (names.size() + share_count - 1) / share_count;
  // The first share is this thread's, and so is what follows the shares
  // that a thread could be started for.
  std::vector<std::unique_ptr<boost::thread>> helpers;
  std::size_t helped_to = std::min(share, names.size());
  try {
    for (; helped_to < names.size(); helped_to = std::min(names.size(), helped_to + share)) {
      const std::size_t from = helped_to;
      const std::size_t to = std::min(names.size(), from + share);
      helpers.push_back(std::make_unique<boost::thread>([&names, &found, from, to] { look_up(names, from, to, found); }));
    }
  } catch (const boost::thread_resource_error&) {
    // No more threads to be had.
  }
  look_up(names, 0, std::min(share, names.size()), found);
  look_up(names, helped_to, names.size(), found);
  for (const auto& helper : helpers) helper->join();

  // The second name of the pair found, to keep the pair that comes first.
  std::size_t second = names.size();
  std::size_t first_dash = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != "-") continue;
    if (first_dash == names.size()) first_dash = i;
    else if (i < second) second = i, named_twice_ = {names[first_dash], names[i]};
  }
  found.erase(std::remove_if(found.begin(), found.end(), [](const named& n) { return !n.found; }), found.end());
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
      second = found[i].index;
      named_twice_ = {names[found[i - 1].index], names[found[i].index]};
    }
  }
}

int unreadable_reason(const std::vector<unreadable_input>& unreadable, std::size_t index) {
  const auto found = std::lower_bound(unreadable.begin(), unreadable.end(), index,
                                      [](const unreadable_input& u, std::size_t i) { return u.index < i; });
  return found != unreadable.end() && found->index == index ? found->reason : 0;
}

std::optional<std::pair<dev_t, ino_t>> identity_of(const std::string& name) {
  struct stat st {};
  if ((name == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(name.c_str(), &st)) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

bool input_identities::holds(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 &&
         std::binary_search(files_.begin(), files_.end(), std::make_pair(st.st_dev, st.st_ino));
}

}  // namespace ratescope
