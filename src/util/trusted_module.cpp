// The module opener: a walk from / down to the file on O_PATH
// descriptors, the checks of each step, the ELF headers read from the
// file's descriptor, and dlopen through /proc/self/fd.
#include "util/trusted_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/owned_fd.h"

namespace ratescope {

using tallow::owned_fd;

namespace {

// The components of an absolute path, "." dropped and ".." taking the
// one before it away ("/.." is "/").
std::vector<std::string> components_of(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string path;
  for (std::size_t i = from; i < to; ++i) path += (i == from ? "" : "/") + parts[i];
  return path;
}

// Why an entry, a folder on the way or the module itself, cannot be
// trusted; nothing when it can. who is the entry as the reason names it.
std::optional<std::string> distrust(const struct stat& entry, bool is_folder, const std::string& who) {
  const std::string is = who == "it" ? "it is" : who + " is";
  if (S_ISLNK(entry.st_mode)) return is + " a symbolic link";
  if (!is_folder && !S_ISREG(entry.st_mode)) return is + " not a regular file";
  if (entry.st_uid != 0 && entry.st_uid != ::geteuid()) return is + " owned by another user";
  // In a sticky folder only an entry's owner (and the folder's) may
  // rename or remove it: what others write there cannot take the place
  // of the entry on the way, which is checked in its turn.
  const bool sticky_folder = is_folder && S_ISDIR(entry.st_mode) && (entry.st_mode & S_ISVTX) != 0;
  if (!sticky_folder && (entry.st_mode & S_IWOTH) != 0) return is + " writable by others";
  if (!sticky_folder && (entry.st_mode & S_IWGRP) != 0) return is + " writable by its group";
  return std::nullopt;
}

// Exactly size bytes at offset, or false.
bool read_at(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = EIO;  // the file ends before the bytes its headers name
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Whether [offset, offset + length) lies within size bytes.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

constexpr unsigned char program_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr const char* program_class_name = sizeof(void*) == 8 ? "64-bit" : "32-bit";
constexpr unsigned char program_byte_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// Why the ELF object of fd, size bytes long, is not one the dynamic
// loader can map without touching past its end; nothing when it is.
std::optional<std::string> flaw_of_elf(int fd, std::uint64_t size) {
  ElfW(Ehdr) header{};
  const std::size_t head = size < sizeof header ? static_cast<std::size_t>(size) : sizeof header;
  if (!read_at(fd, &header, head, 0)) return std::string("it cannot be read: ") + std::strerror(errno);
  if (head < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return std::string("it is not an ELF file");
  if (head <= EI_DATA) return std::string("it is cut short: its ELF header reaches past its end");
  if (header.e_ident[EI_CLASS] != program_class)
    return std::string("it is not a ") + program_class_name + " ELF object, as the program is";
  if (header.e_ident[EI_DATA] != program_byte_order)
    return std::string("it is an ELF object of another byte order than the program's");
  if (head < sizeof header) return std::string("it is cut short: its ELF header reaches past its end");
  if (header.e_phnum > 0 && header.e_phentsize != sizeof(ElfW(Phdr)))
    return std::string("its program headers are not of its ELF class's size");
  const std::uint64_t table_size = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (!within(header.e_phoff, table_size, size))
    return std::string("it is cut short: its program header table reaches past its end");
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!segments.empty() && !read_at(fd, segments.data(), static_cast<std::size_t>(table_size), header.e_phoff))
    return std::string("it cannot be read: ") + std::strerror(errno);
  for (const ElfW(Phdr)& segment : segments)
    if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz, size))
      return std::string("it is cut short: its program headers reach past its end");
  return std::nullopt;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// text with each mention of the name the module was loaded as put as
// its path.
std::string named_by_path(std::string text, const std::string& loaded_as, const std::string& path) {
  if (loaded_as.empty()) return text;
  for (std::size_t at = text.find(loaded_as); at != std::string::npos; at = text.find(loaded_as, at + path.size())) {
    // "/proc/self/fd/1" must not match the start of "/proc/self/fd/12".
    const std::size_t end = at + loaded_as.size();
    if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      at += 1;
      continue;
    }
    text.replace(at, loaded_as.size(), path);
  }
  return text;
}

module_opening absent(module_opening opening, int error) {
  opening.status = module_status::absent;
  opening.reason = opening.path + ": cannot open shared object file: " + std::strerror(error);
  return opening;
}

module_opening refused(module_opening opening, std::string reason) {
  opening.status = module_status::refused;
  opening.reason = std::move(reason);
  return opening;
}

}  // namespace

void* module_opening::symbol(const char* name, std::string& error) const {
  ::dlerror();
  void* const found = ::dlsym(handle, name);
  if (found == nullptr) {
    const char* text = ::dlerror();
    error = named_by_path(text != nullptr ? text : path + ": undefined symbol: " + name, loaded_as, path);
  }
  return found;
}

module_opening open_trusted_module(const std::string& path, int dlopen_flags) {
  module_opening opening;
  opening.path = path;
  if (path.empty() || path.front() != '/') return refused(std::move(opening), "its path is not absolute");
  const std::vector<std::string> parts = components_of(path);
  if (parts.empty()) return refused(std::move(opening), "it is not a regular file");

  owned_fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return absent(std::move(opening), errno);
  struct stat entry {};
  if (::fstat(at.get(), &entry) != 0) return absent(std::move(opening), errno);
  std::optional<std::string> distrusted = distrust(entry, true, "/");
  // The step whose entry was refused (0 for / itself, whose refusal too
  // is met from /): what is below it is only looked for, to tell a
  // refused module from an absent one.
  std::size_t refused_at = 0;

  for (std::size_t i = 0; i < parts.size() && !distrusted; ++i) {
    const bool last = i + 1 == parts.size();
    owned_fd next(::openat(at.get(), parts[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return absent(std::move(opening), errno);
    if (::fstat(next.get(), &entry) != 0) return absent(std::move(opening), errno);
    if (!last && !S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode)) return absent(std::move(opening), ENOTDIR);
    distrusted = distrust(entry, !last, last ? "it" : "/" + joined(parts, 0, i + 1));
    if (distrusted) {
      refused_at = i;
      break;
    }
    at = std::move(next);
  }

  if (distrusted) {
    // The rest of the way from the folder above the refused entry: the
    // module is there when the walk's last step exists (a link at its
    // end counts, followed on the way).
    const std::string rest = joined(parts, refused_at, parts.size());
    struct stat below {};
    if (::fstatat(at.get(), rest.c_str(), &below, AT_SYMLINK_NOFOLLOW) != 0) return absent(std::move(opening), errno);
    return refused(std::move(opening), *distrusted);
  }

  // The file's own checks, on a descriptor that reads the very inode
  // walked to: reopened through /proc, never by its path again.
  // O_NONBLOCK: whatever the file turned out to be, opening it waits for
  // nothing.
  owned_fd file(::open(fd_path(at.get()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return absent(std::move(opening), errno);
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return absent(std::move(opening), errno);
  if (opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino)
    return refused(std::move(opening), "it changed while it was opened");
  if (const std::optional<std::string> flaw = flaw_of_elf(file.get(), static_cast<std::uint64_t>(opened.st_size)))
    return refused(std::move(opening), *flaw);

  const std::string loaded_as = fd_path(file.get());
  ::dlerror();
  void* const handle = ::dlopen(loaded_as.c_str(), dlopen_flags);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    opening.status = module_status::failed;
    opening.reason = named_by_path(text != nullptr ? text : loaded_as + ": cannot be loaded", loaded_as, path);
    // dlopen may name the missing dependency alone: the module is named too.
    if (opening.reason.rfind(path, 0) != 0) opening.reason = path + ": " + opening.reason;
    return opening;
  }
  opening.status = module_status::loaded;
  opening.handle = handle;
  opening.loaded_as = loaded_as;
  file.release();  // kept open: see module_opening::handle
  return opening;
}

module_opening open_program_module(const std::string& installed, const std::string& built, int dlopen_flags) {
  module_opening opened = open_trusted_module(installed, dlopen_flags);
  if (opened.status == module_status::absent) {
    module_opening beside = open_trusted_module(built, dlopen_flags);
    if (beside.status != module_status::absent) opened = std::move(beside);
  }
  return opened;
}

}  // namespace ratescope
