// Where the files of a run come from: the folder walk, the --files-from
// list, and what neither can read; and that -j 0 gives what -j 1 gives
// when descriptors or memory run short.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;

// The "file" and the error message of each JSON record.
std::vector<std::pair<std::string, std::string>> files_and_errors(const std::string& json_lines) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (const std::string& line : lines_of(json_lines)) {
    const nlohmann::json record = nlohmann::json::parse(line);
    listed.emplace_back(record["file"], record["error"].is_null() ? "" : record["error"]["message"]);
  }
  return listed;
}

// Runs argv with read permission checked even for root: a process with
// every capability reads any folder, so root runs it without the two that
// pass over permissions. Empty when that cannot be done here.
std::vector<std::string> without_override(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  if (!on_path("setpriv")) return {};
  argv.insert(argv.begin(), {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
  return argv;
}

TEST(folder_walk, lists_every_file_of_a_deep_tree_with_few_descriptors) {
  const scratch_folder f;
  const std::string audio = mp3_builder{}.frames(byte2(9), 2).str();
  std::vector<std::string> expected;
  std::string level = f.path("music");
  ASSERT_EQ(0, ::mkdir(level.c_str(), 0755));
  // Twelve levels, a file at each and a second folder beside each.
  for (int depth = 0; depth < 12; ++depth) {
    expected.push_back(level + "/f" + std::to_string(depth) + ".mp3");
    ASSERT_EQ(0, ::mkdir((level + "/side").c_str(), 0755));
    expected.push_back(level + "/side/s.mp3");
    level += "/d";
    ASSERT_EQ(0, ::mkdir(level.c_str(), 0755));
  }
  for (const std::string& name : expected) std::ofstream(name, std::ios::binary) << audio;
  std::sort(expected.begin(), expected.end());
  run_settings few;
  few.open_files_limit = 12;
  const run_result r = run_binary({"-r", "--format", "json", f.path("music")}, few);
  EXPECT_EQ(0, r.exit_code) << r.err;
  std::vector<std::string> listed;
  for (const auto& [file, error] : files_and_errors(r.out)) {
    EXPECT_EQ("", error) << file;
    listed.push_back(file);
  }
  EXPECT_EQ(expected, listed);
}

TEST(folder_walk, a_folder_it_cannot_read_fails_in_its_place_and_the_rest_is_read) {
  const scratch_folder f;
  const std::string audio = mp3_builder{}.frames(byte2(9), 2).str();
  const std::string m = f.path("m");
  for (const char* folder : {"m", "m/a", "m/b", "m/b/locked", "m/c"}) ASSERT_EQ(0, ::mkdir(f.path(folder).c_str(), 0755));
  for (const char* file : {"m/a/1.mp3", "m/b/2.mp3", "m/b/locked/hidden.mp3", "m/b/z.mp3", "m/c/3.mp3"})
    f.write(file, audio);
  ASSERT_EQ(0, ::chmod(f.path("m/b/locked").c_str(), 0));
  const std::vector<std::string> check = without_override({"sh", "-c", "! ls " + sh_quote(m + "/b/locked")});
  if (check.empty() || run_command(check).exit_code != 0) {
    ::chmod(f.path("m/b/locked").c_str(), 0755);
    GTEST_SKIP() << "no way here to run the program without reading every folder";
  }
  const run_result json = run_command(without_override({program, "-r", "--format", "json", m}));
  const run_result text = run_command(without_override({program, "-r", m}));
  const run_result alone = run_command(without_override({program, "-r", m + "/b/locked"}));
  ::chmod(f.path("m/b/locked").c_str(), 0755);

  // Where find | sort lists it, with the reason; the exit code is the
  // first failed file's: 66, as for a named file that cannot be read.
  EXPECT_EQ(66, json.exit_code);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{m + "/a/1.mp3", ""},
                                                              {m + "/b/2.mp3", ""},
                                                              {m + "/b/locked", "Permission denied"},
                                                              {m + "/b/z.mp3", ""},
                                                              {m + "/c/3.mp3", ""}}),
            files_and_errors(json.out));
  EXPECT_EQ(program + ": " + m + "/b/locked: Permission denied\n", json.err);
  EXPECT_EQ(66, text.exit_code);
  EXPECT_TRUE(contains(text.err, program + ": " + m + "/b/locked: Permission denied\n")) << text.err;
  EXPECT_TRUE(contains(text.out, "==> " + m + "/b/z.mp3 <==\n")) << text.out;
  // A named folder that cannot be read is one such file.
  EXPECT_EQ(66, alone.exit_code);
  EXPECT_EQ("Failed to read from input file " + m + "/b/locked\nPermission denied\n", alone.err);
}

TEST(files_from, a_list_that_names_nothing_readable_is_told) {
  const scratch_folder f;
  const std::string good = f.write("good.mp3", mp3_builder{}.frames(byte2(9), 2).str());
  f.write("nul list", good + '\0' + good + '\0');
  f.write("empty list", "\n\n");
  ASSERT_EQ(0, ::mkdir(f.path("folder list").c_str(), 0755));
  const struct {
    const char* list;
    int exit_code;
    std::string message;  // what ends standard error
  } cases[] = {
      {"nul list", 64, "\nERROR: The list " + f.path("nul list") + " holds NUL bytes: give -0 (--null)"},
      {"empty list", 66, program + ": The list " + f.path("empty list") + " names no files\n"},
      {"folder list", 66, program + ": " + f.path("folder list") + ": Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const run_result r = run_binary({"--format", "json", "--files-from", f.path(c.list)});
    EXPECT_EQ(c.exit_code, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(ends_with(r.err, c.message)) << r.err;
    // Every usage error shows the options first.
    EXPECT_EQ(c.exit_code == 64, starts_with(r.err, "Available options")) << r.err;
  }
  // With -0 the same list is two names.
  EXPECT_EQ(2u, lines_of(run_binary({"--format", "json", "-0", "--files-from", f.path("nul list")}).out).size());
}

TEST(files_from, a_name_too_long_for_the_system_fails_in_its_place_and_is_never_held_whole) {
  const scratch_folder f;
  const std::string good = f.write("good.mp3", mp3_builder{}.frames(byte2(9), 2).str());
  const std::string long_name(5000, 'n');
  f.write("list", good + "\n" + long_name + "\n" + good + "\n");
  const run_result r = run_binary({"--format", "json", "--files-from", f.path("list")});
  EXPECT_EQ(66, r.exit_code);
  const std::string shown = std::string(64, 'n') + "...";
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{good, ""}, {shown, "File name too long"}, {good, ""}}),
            files_and_errors(r.out));
  EXPECT_EQ(program + ": " + shown + ": File name too long\n", r.err);

  // A list of one 200 MB line, read by a program allowed far less memory.
  if (built_with_sanitizers) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  const run_result huge = run_command(
      {"sh", "-c", "head -c 200000000 /dev/zero | tr '\\0' n | prlimit --as=150000000 " + sh_quote(program) +
                       " --files-from -"});
  EXPECT_EQ(66, huge.exit_code) << huge.err;
  EXPECT_EQ("Failed to read from input file " + shown + "\nFile name too long\n", huge.err);
}

TEST(files_from, the_list_is_an_input_no_picture_replaces_and_no_input_reads_again) {
  const scratch_folder f;
  const std::string song = f.write("song.mp3", mp3_builder{}.frames(byte2(9), 20).str());
  const std::string list = f.write("list.txt", song + "\n");
  // -o names the list, or the list is where the picture of a file goes.
  const std::string picture_list = f.write("song.mp3.png", song + "\n");
  const struct {
    std::vector<std::string> args;
    std::string list;
    std::string picture;
  } cases[] = {
      {{"-g", "-o", list, "--files-from", list}, list, list},
      {{"-p", "chart", "-o", f.dir() + "/./list.txt", "--files-from", list}, list, f.dir() + "/./list.txt"},
      {{"-g", "--files-from", picture_list}, picture_list, song + ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const run_result r = run_binary(c.args);
    EXPECT_EQ(73, r.exit_code);
    EXPECT_EQ("", r.out) << "nothing is written";
    EXPECT_EQ(program + ": Refusing to overwrite the list of files " + c.picture + "\n", r.err);
    EXPECT_EQ(song + "\n", read_file(c.list));
  }

  // Standard input read as the list cannot be read again as an input, by
  // whatever name the list takes, from a pipe or a file.
  for (const char* name : {"/dev/stdin", "/dev/fd/0", "-"}) {
    for (const char* feed : {"cat {} | ", ""}) {
      SCOPED_TRACE(std::string(name) + (*feed ? " from a pipe" : " from a file"));
      std::string command = std::string(feed) + "exec " + sh_quote(program) + " --files-from " + name + " -";
      if (*feed) command.replace(command.find("{}"), 2, sh_quote(list));
      else command += " < " + sh_quote(list);
      const run_result r = run_command({"sh", "-c", command});
      EXPECT_EQ(64, r.exit_code) << r.err;
      EXPECT_TRUE(ends_with(r.err, "ERROR: '" + std::string(name) + "' and '-' name one input (standard input, a FIFO "
                                   "or a device), which can be read only once")) << r.err;
    }
  }
}

TEST(picture_output, is_not_written_to_a_terminal) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) GTEST_SKIP() << "no pseudo-terminal here";
  const std::string side = ::ptsname(terminal);
  // What the program writes there is read away, so that it never waits on
  // a full terminal; the side kept open here ends the reading when closed.
  const int kept_side = ::open(side.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(kept_side, 0);
  std::thread drain([terminal] {
    char buffer[4096];
    while (::read(terminal, buffer, sizeof buffer) > 0) {
    }
  });
  const temp_file song(mp3_builder{}.frames(byte2(9), 20).str());
  run_settings on_terminal;
  on_terminal.stdout_path = side;
  on_terminal.timeout_seconds = 120;
  const run_result gd = run_binary({"-g", "-o", "-", song.path()}, on_terminal);
  const run_result chart = run_binary({"-p", "chart", "-o", "-", song.path()}, on_terminal);
  // Text on a terminal is what it is for.
  const run_result console = run_binary({"-o", "-", song.path()}, on_terminal);
  ::close(kept_side);  // the reader sees the end
  drain.join();
  ::close(terminal);
  for (const run_result* r : {&gd, &chart}) {
    EXPECT_EQ(64, r->exit_code);
    EXPECT_TRUE(starts_with(r->err, "Available options")) << r->err;
    EXPECT_TRUE(ends_with(r->err, "\nERROR: refusing to write a picture to a terminal")) << r->err;
  }
  EXPECT_EQ(0, console.exit_code) << console.err;
  // Not on a terminal, standard output takes the picture.
  const run_result piped = run_binary({"-g", "-o", "-", song.path()});
  EXPECT_EQ(0, piped.exit_code) << piped.err;
  EXPECT_TRUE(starts_with(piped.out, "\x89PNG")) << piped.out.substr(0, 8);
}

// The arguments of a collection of small files, and a few large ones whose
// frames take memory.
std::vector<std::string> collection_of(const scratch_folder& f, std::size_t count, bool large_ones) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t frames = large_ones && i % 30 == 7 ? 4000 : 3 + i % 7;
    names.push_back(f.write("f" + std::to_string(1000 + i) + ".mp3", mp3_builder{}.frames(byte2(9), frames).str()));
  }
  // A failure among them keeps its place and its code.
  names.insert(names.begin() + 5, f.path("missing.mp3"));
  return names;
}

TEST(collection_limits, all_jobs_give_what_one_after_another_gives_when_descriptors_or_memory_run_short) {
  // The sanitizers' runtimes reserve more address space than the limit,
  // and test whether memory can be read through a pipe, which they cannot
  // make once the descriptors have run out: they then take a live object
  // for a broken one.
  if (built_with_sanitizers) GTEST_SKIP() << "the sanitizers' runtimes need descriptors and address space";
  const scratch_folder f;
  const std::vector<std::string> small = collection_of(f, 300, false);
  const scratch_folder g;
  const std::vector<std::string> mixed = collection_of(g, 300, true);
  run_settings few_descriptors;
  few_descriptors.open_files_limit = 16;
  run_settings little_memory;
  little_memory.address_space_limit = 250000000;
  const struct {
    const char* limit;
    const run_settings& settings;
    const std::vector<std::string>& files;
  } cases[] = {{"16 descriptors", few_descriptors, small}, {"250 MB of address space", little_memory, mixed}};
  for (const auto& c : cases) {
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--format", "json"}}) {
      SCOPED_TRACE(std::string(c.limit) + (format.empty() ? ", text" : ", json"));
      const auto run = [&](const char* jobs) {
        std::vector<std::string> args = format;
        args.insert(args.end(), {"-j", jobs});
        args.insert(args.end(), c.files.begin(), c.files.end());
        run_settings settings = c.settings;
        settings.timeout_seconds = 300;  // a run that hangs fails, not the suite
        return run_binary(args, settings);
      };
      const run_result serial = run("1");
      ASSERT_EQ(66, serial.exit_code) << serial.err;
      ASSERT_TRUE(contains(serial.err, program + ": " + c.files[5] + ": No such file or directory\n")) << serial.err;
      // However many processors there are, and more jobs than that.
      for (const char* jobs : {"0", "16"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const run_result parallel = run(jobs);
        EXPECT_FALSE(parallel.timed_out);
        EXPECT_EQ(serial.exit_code, parallel.exit_code);
        EXPECT_TRUE(serial.out == parallel.out) << "standard output differs";
        EXPECT_EQ(serial.raw_err, parallel.raw_err);
      }
    }
  }
}

}  // namespace
}  // namespace ratescope::test
