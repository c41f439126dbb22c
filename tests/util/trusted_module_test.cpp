// The module opener on trees the tests build: what it loads, what it
// refuses and in which words, what it takes for absent; and that a refused
// module's constructor never runs (the marker module writes a file when
// it does).
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/temp_file.h"
#include "util/trusted_module.h"

namespace ratescope::test {
namespace {

namespace fs = std::filesystem;

// Builds small folder trees, asks open_trusted_module for a module in them and compares the
// status, the full reason and the handle. Most tests hand a table of tree_case to check_cases,
// which builds each tree in its own scratch folder and uses the marker file to tell whether code
// of the module ran. Two tests call the opener directly, to look at symbol lookup and at an error
// from dlopen. The helpers that assert return void, as the ASSERT macros require, so a caller has
// to ask whether one failed. Giving entries to another user needs root, and the test that does so
// is skipped without it.
constexpr uid_t nobody = 65534;

// Lets a failed comparison print a word instead of a number. The switch has no default, and a
// value outside the enumerators ends as "?".
const char* status_name(module_status status) {
  switch (status) {
    case module_status::loaded:
      return "loaded";
    case module_status::absent:
      return "absent";
    case module_status::refused:
      return "refused";
    case module_status::failed:
      return "failed";
  }
  return "?";
}

// A folder made with exactly mode (umask aside), with its parents.
void make_folder(const fs::path& folder, mode_t mode = 0755) {
  // The umask can take bits away from a new folder, 0777 becoming 0755 under 022, so chmod sets
  // the mode afterwards. A folder that already exists just gets the new mode, which lets a case
  // open up a folder after filling it.
  fs::create_directories(folder);
  ASSERT_EQ(0, ::chmod(folder.c_str(), mode)) << folder;
}

// lchown changes the entry itself, never the target of a link, and leaves everything below a
// folder with its owner.
void give_to_nobody(const fs::path& entry) { ASSERT_EQ(0, ::lchown(entry.c_str(), nobody, nobody)) << entry; }

// The marker module copied to at with mode, its folders made.
void place_module(const fs::path& at, mode_t mode = 0644, const std::string& bytes = read_file(RATESCOPE_MARKER_MODULE)) {
  fs::create_directories(at.parent_path());
  // The temporary stream is closed at the end of this statement, so all bytes are written before
  // the mode is set. A mode such as 0400 could not come first, as it would keep an ordinary user
  // from opening the file for writing.
  std::ofstream(at, std::ios::binary) << bytes;
  ASSERT_EQ(0, ::chmod(at.c_str(), mode)) << at;
}

// One case: a tree built under a fresh scratch folder, the module's path
// in it, and how the opening must end. "@" in the path and the reason
// stands for the scratch folder.
struct tree_case {
  const char* what;
  // Runs inside check_cases, not where the table is written, so whatever it captures must still be
  // valid then.
  std::function<void(const fs::path& root)> build;
  std::string module;
  module_status status;
  // Compared in full, so a change of wording in the opener fails the case; a loaded module has an
  // empty reason.
  std::string reason;
};

std::string with_root(std::string text, const std::string& root) {
  // The search goes on behind the inserted root, so an "@" within the root itself is not replaced
  // again, which could loop forever.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size()))
    text.replace(at, 1, root);
  return text;
}

// Opens each case's module and checks how it ended and whether its
// constructor ran: only a loaded module's may.
void check_cases(const std::vector<tree_case>& cases) {
  for (const tree_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case means that no marker file of an earlier case can be found here.
    const scratch_folder scratch;
    const fs::path root = scratch.dir();
    c.build(root);
    // A failed ASSERT in build leaves only that function. Without this check the module would be
    // opened in a half-built tree and the failures below would mislead.
    if (::testing::Test::HasFatalFailure()) return;
    const std::string marker = scratch.path("marker");
    ::setenv("RATESCOPE_TEST_MARKER", marker.c_str(), 1);
    const std::string path = with_root(c.module, root.string());
    // RTLD_NOW resolves all symbols during the call, so a missing one shows here and not at a
    // later use; RTLD_LOCAL keeps the module's symbols from libraries loaded after it.
    const module_opening opened = open_trusted_module(path, RTLD_NOW | RTLD_LOCAL);
    ::unsetenv("RATESCOPE_TEST_MARKER");
    EXPECT_STREQ(status_name(c.status), status_name(opened.status)) << opened.reason;
    EXPECT_EQ(with_root(c.reason, root.string()), opened.reason);
    // dlopen runs constructors before it returns, so a null handle alone would not show that a
    // refused module's code stayed unrun.
    EXPECT_EQ(c.status == module_status::loaded, fs::exists(marker)) << "whether the module's constructor ran";
    EXPECT_EQ(c.status == module_status::loaded, opened.handle != nullptr);
  }
}

// In a sticky folder only an entry's owner, the folder's owner or root may rename or remove the
// entry, which is why mode 01777 is accepted where 0777 is not. In the last case "bin" is never
// made: the path opens only because ".." is resolved by name before the file system sees it.
TEST(trusted_module, loads_a_module_that_only_root_or_the_user_can_change) {
  check_cases({
      {"a plain tree", [](const fs::path& s) { place_module(s / "lib/m.so"); }, "@/lib/m.so", module_status::loaded, ""},
      {"a read-only module", [](const fs::path& s) { place_module(s / "m.so", 0400); }, "@/m.so",
       module_status::loaded, ""},
      {"below a sticky world-writable folder, in a folder of the user's",
       [](const fs::path& s) {
         // The folder gets its mode first; place_module then finds it there and leaves the mode as
         // it is.
         make_folder(s / "tmp", 01777);
         place_module(s / "tmp/mine/m.so");
       },
       "@/tmp/mine/m.so", module_status::loaded, ""},
      {"in a sticky world-writable folder itself",
       [](const fs::path& s) {
         make_folder(s / "tmp", 01777);
         place_module(s / "tmp/m.so");
       },
       "@/tmp/m.so", module_status::loaded, ""},
      {"\".\" and \"..\" taken by name", [](const fs::path& s) { place_module(s / "lib/m.so"); },
       "@/bin/../lib/./m.so", module_status::loaded, ""},
  });
}

TEST(trusted_module, a_loaded_module_names_its_symbols_by_its_path) {
  const scratch_folder scratch;
  const std::string path = scratch.path("m.so");
  place_module(path);
  const module_opening opened = open_trusted_module(path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_EQ(module_status::loaded, opened.status) << opened.reason;
  // The name goes through an open descriptor, so it stands for the file that descriptor holds and
  // not for whatever the path leads to later.
  EXPECT_TRUE(starts_with(opened.loaded_as, "/proc/self/fd/")) << opened.loaded_as;
  std::string error;
  void* const answer = opened.symbol("rs_marker_answer", error);
  ASSERT_NE(nullptr, answer) << error;
  int (*function)() = nullptr;
  // C++ does not guarantee a cast from an object pointer to a function pointer, so the bytes are
  // copied; POSIX gives both the same representation.
  std::memcpy(&function, &answer, sizeof function);
  EXPECT_EQ(42, function());
  EXPECT_EQ(nullptr, opened.symbol("rs_no_such_entry", error));
  // The message carries the path the caller asked for, although the module was loaded under its
  // descriptor's name.
  EXPECT_EQ(path + ": undefined symbol: rs_no_such_entry", error);
}

// A reason says "it" for the module and gives the path for a folder above it. Where group and
// others may both write, as with 0777 and 0666, the reason names the others. The FIFO has no
// writer, so an opener that opened it for reading in blocking mode would hang the test.
TEST(trusted_module, refuses_what_its_group_others_or_a_link_could_change) {
  check_cases({
      {"a group-writable module", [](const fs::path& s) { place_module(s / "m.so", 0664); }, "@/m.so",
       module_status::refused, "it is writable by its group"},
      {"a world-writable module", [](const fs::path& s) { place_module(s / "m.so", 0646); }, "@/m.so",
       module_status::refused, "it is writable by others"},
      {"a world-writable folder without the sticky bit",
       [](const fs::path& s) {
         // The open folder is two levels above the module, so looking only at the module's own
         // folder would miss it.
         place_module(s / "open/lib/m.so");
         make_folder(s / "open", 0777);
       },
       "@/open/lib/m.so", module_status::refused, "@/open is writable by others"},
      {"a group-writable folder",
       [](const fs::path& s) {
         place_module(s / "shared/m.so");
         make_folder(s / "shared", 0775);
       },
       "@/shared/m.so", module_status::refused, "@/shared is writable by its group"},
      {"a world-writable module in a sticky folder",
       [](const fs::path& s) {
         make_folder(s / "tmp", 01777);
         // The sticky bit guards against renaming and removing, not against writing into the file,
         // so the module's own mode still decides.
         place_module(s / "tmp/m.so", 0666);
       },
       "@/tmp/m.so", module_status::refused, "it is writable by others"},
      {"a folder reached through a symbolic link",
       [](const fs::path& s) {
         // The target tree would load by its real path, which leaves the link as the only ground
         // for refusal.
         place_module(s / "real/m.so");
         fs::create_directory_symlink(s / "real", s / "link");
       },
       "@/link/m.so", module_status::refused, "@/link is a symbolic link"},
      {"a module that is a symbolic link",
       [](const fs::path& s) {
         place_module(s / "real.so");
         fs::create_symlink(s / "real.so", s / "m.so");
       },
       "@/m.so", module_status::refused, "it is a symbolic link"},
      {"a folder in the module's place", [](const fs::path& s) { make_folder(s / "m.so"); }, "@/m.so",
       module_status::refused, "it is not a regular file"},
      {"a FIFO in the module's place", [](const fs::path& s) { ASSERT_EQ(0, ::mkfifo((s / "m.so").c_str(), 0644)); },
       "@/m.so", module_status::refused, "it is not a regular file"},
      {"a relative path", [](const fs::path& s) { place_module(s / "m.so"); }, "m.so", module_status::refused,
       "its path is not absolute"},
  });
}

// The trap of a tree another user made: a program running as root would
// run what they put there.
TEST(trusted_module, refuses_a_tree_another_user_owns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  check_cases({
      {"a folder another user owns",
       [](const fs::path& s) {
         place_module(s / "theirs/lib/m.so");
         // Only the upper folder changes hands. Its owner could still put another "lib" in place
         // of this one, so the folders below do not make up for it.
         give_to_nobody(s / "theirs");
       },
       "@/theirs/lib/m.so", module_status::refused, "@/theirs is owned by another user"},
      {"a module another user owns",
       [](const fs::path& s) {
         place_module(s / "m.so");
         give_to_nobody(s / "m.so");
       },
       "@/m.so", module_status::refused, "it is owned by another user"},
      {"another user's folder in a sticky world-writable folder",
       [](const fs::path& s) {
         make_folder(s / "tmp", 01777);
         place_module(s / "tmp/theirs/m.so");
         give_to_nobody(s / "tmp/theirs");
       },
       "@/tmp/theirs/m.so", module_status::refused, "@/tmp/theirs is owned by another user"},
      {"a sticky world-writable folder another user owns",
       [](const fs::path& s) {
         make_folder(s / "tmp", 01777);
         place_module(s / "tmp/mine/m.so");
         // The owner of a sticky folder may rename and remove what others put there, so the bit
         // does not help when that owner is another user.
         give_to_nobody(s / "tmp");
       },
       "@/tmp/mine/m.so", module_status::refused, "@/tmp is owned by another user"},
  });
}

std::string module_bytes() { return read_file(RATESCOPE_MARKER_MODULE); }

// The cuts test the checks in turn. 4096 bytes keep the headers but not the segments, eight bytes
// past the ELF header end within the first table entry, and 20 bytes hold the 16 identification
// bytes but not the whole header. An empty file lacks even the magic number, so it counts as no
// ELF file, not as one cut short.
TEST(trusted_module, refuses_a_file_that_is_no_whole_elf_object_of_the_programs_kind) {
  std::string other_class = module_bytes();
  // Just one identification byte differs from a module that loads, so the refusal can only come
  // from that byte. Choosing by pointer size keeps the case right on 32-bit and 64-bit builds.
  other_class[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
  std::string other_order = module_bytes();
  other_order[EI_DATA] = other_order[EI_DATA] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB;
  const std::string bits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
  const auto module_of = [](std::string bytes) {
    // The inner function holds its own copy of the bytes, because it runs after module_of has
    // returned and its parameter is gone.
    return [bytes](const fs::path& s) { place_module(s / "m.so", 0644, bytes); };
  };
  check_cases({
      // Every loadable segment but the first begins past the first page.
      {"cut after its first page", module_of(module_bytes().substr(0, 4096)), "@/m.so", module_status::refused,
       "it is cut short: its program headers reach past its end"},
      {"cut inside its program header table", module_of(module_bytes().substr(0, sizeof(ElfW(Ehdr)) + 8)), "@/m.so",
       module_status::refused, "it is cut short: its program header table reaches past its end"},
      {"cut inside its ELF header", module_of(module_bytes().substr(0, 20)), "@/m.so", module_status::refused,
       "it is cut short: its ELF header reaches past its end"},
      {"empty", module_of(""), "@/m.so", module_status::refused, "it is not an ELF file"},
      {"a text", module_of("not a library\n"), "@/m.so", module_status::refused, "it is not an ELF file"},
      {"of the other class", module_of(other_class), "@/m.so", module_status::refused,
       "it is not a " + bits + " ELF object, as the program is"},
      {"of the other byte order", module_of(other_order), "@/m.so", module_status::refused,
       "it is an ELF object of another byte order than the program's"},
  });
}

// A module found safe that dlopen cannot load: dlopen's words, naming the
// path it was asked for, not the descriptor it was given.
TEST(trusted_module, a_trusted_file_dlopen_refuses_fails_in_its_words_with_its_path) {
  const scratch_folder scratch;
  const std::string path = scratch.path("program.so");
  // The built program is a whole ELF file of the right kind, so it passes the opener's own checks,
  // but dlopen does not load executables.
  place_module(path, 0755, read_file(RATESCOPE_BINARY));
  const module_opening opened = open_trusted_module(path, RTLD_NOW | RTLD_LOCAL);
  // Failed, not refused: the opener had no objection, and the error came from dlopen.
  EXPECT_EQ(module_status::failed, opened.status) << opened.reason;
  EXPECT_TRUE(starts_with(opened.reason, path + ": ")) << opened.reason;
  EXPECT_FALSE(contains(opened.reason, "/proc/self/fd")) << opened.reason;
  EXPECT_EQ(nullptr, opened.handle);
}

// Absent is for a caller to look elsewhere: nothing there, or a refused
// folder with nothing below it.
TEST(trusted_module, tells_an_absent_module_from_a_refused_one) {
  // A missing entry and a file in a folder's place both count as absent, and the reason repeats
  // the path as asked, with its "..". Absence wins over a world-writable folder, since nothing
  // there could be loaded. A dangling link is itself an entry, so it is refused.
  check_cases({
      {"no module", [](const fs::path& s) { make_folder(s / "lib"); }, "@/lib/m.so", module_status::absent,
       "@/lib/m.so: cannot open shared object file: No such file or directory"},
      {"no folder", [](const fs::path&) {}, "@/bin/../lib/m.so", module_status::absent,
       "@/bin/../lib/m.so: cannot open shared object file: No such file or directory"},
      {"a file where a folder is", [](const fs::path& s) { place_module(s / "lib"); }, "@/lib/m.so",
       module_status::absent, "@/lib/m.so: cannot open shared object file: Not a directory"},
      {"nothing in a world-writable folder", [](const fs::path& s) { make_folder(s / "open", 0777); }, "@/open/m.so",
       module_status::absent, "@/open/m.so: cannot open shared object file: No such file or directory"},
      {"a dangling link", [](const fs::path& s) { fs::create_symlink(s / "none.so", s / "m.so"); }, "@/m.so",
       module_status::refused, "it is a symbolic link"},
  });
}

}  // namespace
}  // namespace ratescope::test
