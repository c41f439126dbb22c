// Opens a shared object that the program loads into itself with dlopen,
// once every folder from / down to it and the file itself have been found
// safe, so that no other user can have put code of theirs in its place,
// and the file's own bytes have been found whole.
#ifndef RATESCOPE_UTIL_TRUSTED_MODULE_H
#define RATESCOPE_UTIL_TRUSTED_MODULE_H

#include <string>

namespace ratescope {

/// How the opening of a module ended.
enum class module_status {
  loaded,   ///< checked and loaded: handle holds dlopen's handle
  absent,   ///< nothing there: the file or a folder on its way is missing, or cannot be searched
  refused,  ///< there, but not trusted or not whole; nothing of it was run
  failed,   ///< trusted and whole, but dlopen failed on it
};

/// A module that open_trusted_module loaded, or why it did not.
struct module_opening {
  module_status status = module_status::absent;
  std::string path;  ///< the path as given
  /// Loaded: dlopen's handle. It is never closed, nor is the descriptor
  /// the module was loaded through: the dynamic loader knows the module
  /// by that descriptor's name, which must not come to mean another file.
  void* handle = nullptr;
  std::string loaded_as;  ///< loaded: "/proc/self/fd/N", the name dlopen was given
  /// Not loaded: why. Absent and failed in dlerror's words, which begin
  /// with the path ("PATH: cannot open shared object file: No such file
  /// or directory"); refused without the path, which the caller puts in
  /// front: "FOLDER is writable by others", "FOLDER is writable by its
  /// group", "FOLDER is owned by another user", "FOLDER is a symbolic
  /// link", "it is writable by its group" (the file itself), "it is not a
  /// regular file", "it is cut short: its program headers reach past its
  /// end", "it is not an ELF file" and the like.
  std::string reason;

  /// The address of the loaded module's symbol name, or nullptr with
  /// error set to dlerror's words, the module named by its path.
  void* symbol(const char* name, std::string& error) const;
};

/// Opens the module at path, an absolute path whose "." and ".." are
/// taken by name, with dlopen's flags, after these checks, each made on a
/// descriptor opened component by component from / (O_PATH, O_NOFOLLOW),
/// so that what is checked is what is loaded:
/// - every folder on the way, and the file, is owned by root or by the
///   effective user, and writable neither by its group nor by others; a
///   sticky folder that others may write to (the system's temporary
///   folder) is passed, as none but its owner can rename or remove what
///   others put in it: the entry below it must then pass these checks
///   itself. So a program run by root loads nothing from a tree another
///   user owns.
/// - no folder on the way, nor the file, is a symbolic link: a link is
///   refused, not followed.
/// - the file is a regular file holding an ELF object of the program's
///   class and byte order, whose ELF header, program header table and
///   loadable segments lie within the file (a segment mapped past the end
///   of its file would end the process with SIGBUS on first touch).
/// The bytes are read with pread from the descriptor checked, and that
/// descriptor is what dlopen opens, through /proc/self/fd, so that the
/// file cannot be swapped between the checks and the load. When a folder
/// is refused but holds no such file below it, the module is absent, not
/// refused: a caller may then look in another place.
/// Never throws for what it finds; safe from several threads at once.
module_opening open_trusted_module(const std::string& path, int dlopen_flags);

/// The program's own module, opened as open_trusted_module opens it: from
/// installed (the install's place) first, and from built (beside the
/// executable in the build tree) only when nothing is at the first; a
/// module at the first place that is refused or fails to load is what the
/// caller reports, never replaced by the second.
module_opening open_program_module(const std::string& installed, const std::string& built, int dlopen_flags);

}  // namespace ratescope

#endif
