#include "cli/inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <system_error>

#include "errors.h"
#include "util/owned_fd.h"
#include "util/text.h"

namespace ratescope {

namespace {

bool is_mpeg_audio_name(const std::string& name) {
  const std::string lowered = to_lower(name);
  for (const char* extension : {".mp3", ".mp2", ".mp1", ".mpa"})
    if (ends_with(lowered, extension)) return true;
  return false;
}

}  // namespace

namespace {

// A name the walk found: an audio file (reason 0), or what it could not
// read, with the reason.
struct walked_name {
  std::string path;
  int reason;
};

// What an entry of a folder is, as far as the walk cares.
enum class entry_kind { folder, file, other, gone };

// The kind of path, by the type readdir gave (DT_UNKNOWN: lstat asked);
// through a link, what it leads to, for an audio name only: links to
// folders are not entered. reason is set when the kind cannot be known.
entry_kind kind_of(const std::string& path, unsigned char type, bool audio_name, int& reason) {
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      reason = errno;
      return reason == ENOENT ? entry_kind::gone : entry_kind::other;
    }
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
  }
  if (type == DT_DIR) return entry_kind::folder;
  if (type == DT_REG) return entry_kind::file;
  if (type != DT_LNK || !audio_name) return entry_kind::other;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A link to nothing names no file; one that cannot be followed does.
    if (errno != ENOENT) reason = errno;
    return entry_kind::gone;
  }
  return S_ISREG(st.st_mode) ? entry_kind::file : entry_kind::other;
}

// Appends to found the audio files below top and what below it cannot be
// read. Each folder is read whole and closed before the folders in it are
// opened, so that one descriptor is open at a time, whatever the depth.
void walk_folder(const std::string& top, std::vector<walked_name>& found) {
  std::vector<std::string> pending{top};
  std::vector<std::string> subfolders;
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      found.push_back({folder, errno});
      continue;
    }
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    subfolders.clear();
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        // What was read is kept; the folder is named for the rest.
        if (errno != 0) found.push_back({folder, errno});
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      std::string path = prefix + name;
      const bool audio = is_mpeg_audio_name(name);
      int reason = 0;
      switch (kind_of(path, entry->d_type, audio, reason)) {
        case entry_kind::folder: subfolders.push_back(std::move(path)); break;
        case entry_kind::file:
          if (audio) found.push_back({std::move(path), 0});
          break;
        case entry_kind::other:
        case entry_kind::gone:
          if (reason != 0) found.push_back({std::move(path), reason});
          break;
      }
    }
    ::closedir(dir);
    pending.insert(pending.end(), std::make_move_iterator(subfolders.begin()),
                   std::make_move_iterator(subfolders.end()));
  }
}

}  // namespace

std::vector<std::string> walk_folders(const std::vector<std::string>& names,
                                      std::vector<unreadable_input>& unreadable) {
  std::vector<std::string> walked;
  walked.reserve(names.size());
  std::vector<unreadable_input> walked_unreadable;
  std::vector<walked_name> found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    struct stat st {};
    const int known = unreadable_reason(unreadable, i);
    if (known != 0 || name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (known != 0) walked_unreadable.push_back({walked.size(), known});
      walked.push_back(name);
      continue;
    }
    found.clear();
    walk_folder(name, found);
    std::sort(found.begin(), found.end(), [](const walked_name& a, const walked_name& b) { return a.path < b.path; });
    for (walked_name& f : found) {
      if (f.reason != 0) walked_unreadable.push_back({walked.size(), f.reason});
      walked.push_back(std::move(f.path));
    }
  }
  unreadable = std::move(walked_unreadable);
  return walked;
}

namespace {

// The bytes of a name too long to be held whole that stand for it.
constexpr std::size_t long_name_shown = 64;

}  // namespace

void read_name_list(const std::string& list, bool nul_separated, std::vector<std::string>& names,
                    std::vector<unreadable_input>& unreadable) {
  const auto system_error = [&list](int reason) {
    return e_error(list + ": " + std::generic_category().message(reason), exit_no_input);
  };
  const tallow::owned_fd opened(list == "-" ? -1 : ::open(list.c_str(), O_RDONLY | O_CLOEXEC));
  if (list != "-" && opened.get() < 0) throw system_error(errno);
  const int fd = list == "-" ? STDIN_FILENO : opened.get();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) throw system_error(EISDIR);

  const char separator = nul_separated ? '\0' : '\n';
  const std::size_t first = names.size();
  std::string name;
  bool too_long = false;
  const auto end_name = [&] {
    if (too_long) {
      unreadable.push_back({names.size(), ENAMETOOLONG});
      names.push_back(name.substr(0, long_name_shown) + "...");
    } else if (!name.empty()) {
      names.push_back(name);
    }
    name.clear();
    too_long = false;
  };
  std::vector<char> buffer(std::size_t{64} << 10);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EISDIR) throw system_error(EISDIR);
    if (got < 0) throw e_error(list + ": Failed to read the list of files", exit_io_error);
    if (got == 0) break;
    const char* piece = buffer.data();
    const char* const end = piece + got;
    if (!nul_separated && std::memchr(piece, '\0', static_cast<std::size_t>(got)) != nullptr)
      throw e_error("The list " + list + " holds NUL bytes: give -0 (--null)", exit_usage);
    while (piece < end) {
      const char* const stop = static_cast<const char*>(std::memchr(piece, separator, static_cast<std::size_t>(end - piece)));
      const char* const to = stop == nullptr ? end : stop;
      // A name the system cannot take is kept only as far as it is shown.
      const std::size_t room = too_long ? 0 : PATH_MAX - name.size();
      name.append(piece, std::min(static_cast<std::size_t>(to - piece), room));
      if (name.size() >= PATH_MAX) too_long = true;
      if (stop != nullptr) end_name();
      piece = stop == nullptr ? end : stop + 1;
    }
  }
  end_name();
  if (names.size() == first) throw e_error("The list " + list + " names no files", exit_no_input);
}

}  // namespace ratescope
