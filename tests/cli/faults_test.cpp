// Faults around the run: failed reads, signals and limits while the picture
// is written, concurrent writers, odd inputs, a spinner where no terminal
// is, and the exit code of each documented failure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/inotify.h>
#include <sys/syscall.h>

#include "support/child_process.h"
#include "support/folder_watch.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;

run_result shell(const std::string& script) { return run_command({"sh", "-c", script}); }

// The names in a directory other than . and ..
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Two megabytes of frames: the scan takes several reads of the buffer.
const std::string& long_file() {
  static const std::string bytes = mp3_builder{}.frames(byte2(9), 5000).str();
  return bytes;
}

bool can_trace() { return on_path("strace") && shell("strace -o /dev/null true").exit_code == 0; }

TEST(faults, a_read_error_in_the_middle_of_the_scan_ends_with_74_and_no_chart_or_picture) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or cannot trace here";
  const scratch_folder s;
  s.write("in.mp3", long_file());
  for (const char* mode : {"", "-g "}) {
    SCOPED_TRACE(*mode ? "image mode" : "console mode");
    // LeakSanitizer cannot run under ptrace.
    const run_result r = shell("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" "
                               "strace -f -o /dev/null -e trace=pread64 -e inject=pread64:error=EIO:when=4 " +
                               sh_quote(program) + " " + mode + sh_quote(s.path("in.mp3")));
    EXPECT_EQ(74, r.exit_code) << r.err;
    EXPECT_EQ(banner, r.out);
    EXPECT_TRUE(ends_with(r.err, program + ": Failed to read from input file " + s.path("in.mp3") + "\n")) << r.err;
    EXPECT_FALSE(contains(r.err, "frames read")) << r.err;
  }
  EXPECT_EQ(std::vector<std::string>{"in.mp3"}, entries(s.dir())) << "no picture, no temporary file";
}

// A call of a traced run: its name and its number among the calls of that
// name, as strace's when= counts them.
struct call_place {
  std::string name;
  int nth = 0;
};

// The system call numbers of the calls that write bytes to a descriptor.
const std::map<std::string, long>& write_calls() {
  static const std::map<std::string, long> calls{
      {"write", SYS_write}, {"writev", SYS_writev}, {"pwrite64", SYS_pwrite64}, {"pwritev", SYS_pwritev}};
  return calls;
}

// The first call in an `strace -y` log that writes bytes to a file whose
// path contains part.
call_place first_write_to(const std::string& log, const std::string& part) {
  static const std::regex call(R"(^(?:\d+\s+)?([a-z0-9_]+)\()");
  std::map<std::string, int> seen;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const int nth = ++seen[m[1]];
    if (write_calls().count(m[1]) != 0 && contains(line, part)) return {m[1], nth};
  }
  return {};
}

// Whether pid is inside the write call named, to a file whose path
// contains part: /proc/PID/syscall gives the call's number and arguments
// while a process is stopped or blocked in it.
bool in_write_to(pid_t pid, const std::string& name, const std::string& part) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  if (!(in >> number >> fd) || number != write_calls().at(name)) return false;
  char target[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(std::stol(fd, nullptr, 16));
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 && contains(std::string(target, static_cast<std::size_t>(n)), part);
}

// argv that runs the binary with args under strace with the given options
// (-o, -e inject=...). The program stays the direct child (-D), and a
// SIGTERM to strace makes it detach (-I1). LeakSanitizer cannot run under
// ptrace.
std::vector<std::string> traced(const std::vector<std::string>& strace_options, const std::vector<std::string>& args) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> argv{"env", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                "strace", "-D", "-I1", "-f", "-y"};
  argv.insert(argv.end(), strace_options.begin(), strace_options.end());
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(faults, a_signal_while_the_picture_is_made_leaves_the_old_picture_or_the_new_one_whole) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or cannot trace here";
  const scratch_folder s;
  const scratch_folder logs;
  const std::string in = s.write("in.mp3", mp3_builder{}.frames(byte2(9), 2000).frames(byte2(11), 2000).str());
  const std::string out = s.path("out.png");
  const std::vector<std::string> args{"-g", "-o", out, in};
  const std::string temporary = ".out.png.";

  // The new picture, and the call that first writes to the temporary file.
  const run_result plain = run_command(traced({"-o", logs.path("log")}, args));
  ASSERT_EQ(0, plain.exit_code) << plain.err;
  const std::string new_picture = read_file(out);
  ASSERT_EQ(0, ::unlink(out.c_str()));
  const call_place first_write = first_write_to(read_file(logs.path("log")), "/" + temporary);
  ASSERT_FALSE(first_write.name.empty()) << "no write to the temporary picture in\n" << read_file(logs.path("log"));
  // strace holds that call until it is told to detach, so the program
  // cannot get past it to the rename, however fast or slow the machine is,
  // before the test has sent its signal.
  const std::vector<std::string> hold{"-o", "/dev/null", "-e",
                                      "inject=" + first_write.name +
                                          ":delay_enter=3600s:when=" + std::to_string(first_write.nth)};

  enum moment { drawing, temporary_made, picture_in_place };
  const struct {
    const char* what;
    moment when;
  } moments[] = {
      {"once it says it draws, its write held", drawing},
      {"once the temporary picture exists, its write held", temporary_made},
      {"once the picture is in place", picture_in_place},
  };
  const std::string old_picture = "an old picture\n";
  for (const int signal_number : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) {
    for (const auto& m : moments) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + ", " + m.what);
      s.write("out.png", old_picture);
      folder_watch watch(s.dir(), IN_CREATE | IN_MOVED_TO);
      ASSERT_TRUE(watch.watching());
      const bool held = m.when != picture_in_place;
      child_process run(held ? traced(hold, args) : std::vector<std::string>{program, "-g", "-o", out, in});
      switch (m.when) {
        case drawing:
          ASSERT_TRUE(run.read_error_until("Using the GD output module\n"));
          break;
        case temporary_made:
          ASSERT_NE("", watch.wait_for(IN_CREATE, temporary, run.exit_fd())) << "the run ended first";
          break;
        case picture_in_place:
          ASSERT_NE("", watch.wait_for(IN_MOVED_TO, "out.png", run.exit_fd())) << "the run ended first";
          break;
      }
      const int tracer = held ? open_tracer(run.pid()) : -1;
      if (held) {
        ASSERT_GE(tracer, 0) << "the run is not traced";
      }
      ::kill(run.pid(), signal_number);
      if (held) {
        // The signal ends the run, or waits in the held write for it to go
        // on. strace must not detach while it passes a signal on (the
        // signal would be lost), so it is told to only once the run is in
        // the held write, where the signal waits.
        pollfd ended{run.exit_fd(), POLLIN, 0};
        while (::poll(&ended, 1, 1) == 0 && !in_write_to(run.pid(), first_write.name, "/" + temporary)) {
        }
        end_tracer(tracer);
      }
      const run_result r = run.finish();

      const std::string after = read_file(out);
      if (held) {
        EXPECT_EQ(signal_number, r.signal) << r.err;
        EXPECT_TRUE(after == old_picture) << "a picture of " << after.size() << " bytes";
      } else {
        EXPECT_TRUE(after == new_picture) << "a picture of " << after.size() << " bytes";
      }
      auto names = entries(s.dir());
      std::sort(names.begin(), names.end());
      EXPECT_EQ((std::vector<std::string>{"in.mp3", "out.png"}), names) << "a temporary file was left";
    }
  }
}

TEST(faults, a_file_that_shrinks_while_it_is_read_says_so_and_fails_with_74) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or cannot trace here";
  const scratch_folder s;
  const std::string in = s.write("in.mp3", long_file());
  // The first read is the file's last 64 KiB (for its tags), the next ones
  // the frames, 256 KiB at a time: the third is held while the file is cut.
  const std::vector<std::string> hold{"-o", "/dev/null", "-e", "inject=pread64:delay_enter=3600s:when=3"};
  child_process run(traced(hold, {"--format", "json", in}));
  // In a read of the file itself (the loader of strace reads too).
  const auto in_read_of_the_file = [&] {
    std::ifstream syscall("/proc/" + std::to_string(run.pid()) + "/syscall");
    long number = -1;
    std::string fd;
    if (!(syscall >> number >> fd) || number != SYS_pread64) return false;
    char target[4096];
    const std::string link = "/proc/" + std::to_string(run.pid()) + "/fd/" + std::to_string(std::stol(fd, nullptr, 16));
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    return n > 0 && std::string(target, static_cast<std::size_t>(n)) == in;
  };
  pollfd ended{run.exit_fd(), POLLIN, 0};
  while (::poll(&ended, 1, 1) == 0 && !in_read_of_the_file()) {
  }
  ASSERT_EQ(0, ::poll(&ended, 1, 0)) << "the run ended before its third read";
  const int tracer = open_tracer(run.pid());
  ASSERT_GE(tracer, 0);
  ASSERT_EQ(0, ::truncate(in.c_str(), 300000));
  end_tracer(tracer);  // the held read goes on, on the shorter file
  const run_result r = run.finish();
  EXPECT_EQ(74, r.exit_code) << r.err;
  EXPECT_TRUE(ends_with(r.err, ": " + in + ": The file changed while it was read\n") ||
              ends_with(r.err, ": The file changed while it was read\n"))
      << r.err;
  const nlohmann::json record = nlohmann::json::parse(r.out);
  EXPECT_EQ("The file changed while it was read", record["error"]["message"]);
  // The figures are those of the bytes read: no more frames than 300,000
  // bytes hold, and a last frame cut by less than its length.
  ASSERT_FALSE(record["frames"].is_null()) << r.out;
  EXPECT_LE(record["frames"].get<long>(), 300000 / 417 + 1);
  EXPECT_LT(record["findings"]["last_frame_missing_bytes"].get<long>(), 418) << record["findings"];
  EXPECT_TRUE(record["findings"]["junk_after_last_frame"].is_null()) << "the bytes that are gone are no junk";
}

// How many threads of pid are inside a rename call.
int threads_in_rename(pid_t pid) {
  int count = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const std::string& task : entries(tasks)) {
    std::ifstream in(tasks + "/" + task + "/syscall");
    long number = -1;
    if (in >> number && (number == SYS_rename || number == SYS_renameat || number == SYS_renameat2)) ++count;
  }
  return count;
}

// Whether the main thread of pid is a zombie: the process is ending.
bool has_ended_its_main_thread(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::string::size_type name_end = line.rfind(')');
  return name_end != std::string::npos && line.compare(name_end, 3, ") Z") == 0;
}

TEST(faults, a_signal_while_a_collection_makes_pictures_leaves_no_temporary_file) {
  if (!can_trace()) GTEST_SKIP() << "strace is missing or cannot trace here";
  const scratch_folder s;
  std::vector<std::string> args{"--format", "json", "-g", "-j", "4"};
  for (unsigned i = 0; i < 8; ++i)
    args.push_back(s.write("f" + std::to_string(i) + ".mp3", mp3_builder{}.frames(byte2(9), 50 + i).str()));
  // Every rename is held, so each of the four workers ends up with a whole
  // temporary picture that it cannot put in place: four temporaries at once.
  const std::vector<std::string> hold{"-o", "/dev/null", "-e",
                                      "inject=rename,renameat,renameat2:delay_enter=3600s"};
  const std::string old_picture = "an old picture\n";
  for (const int signal_number : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    s.write("f2.mp3.png", old_picture);
    child_process run(traced(hold, args));
    pollfd ended{run.exit_fd(), POLLIN, 0};
    while (::poll(&ended, 1, 1) == 0 && threads_in_rename(run.pid()) < 4) {
    }
    ASSERT_EQ(0, ::poll(&ended, 1, 0)) << "the run ended before its workers were held";
    const auto temporaries = [&] {
      std::vector<std::string> found;
      for (const std::string& name : entries(s.dir()))
        if (name[0] == '.') found.push_back(name);
      return found;
    };
    EXPECT_EQ(4u, temporaries().size());
    const int tracer = open_tracer(run.pid());
    ASSERT_GE(tracer, 0) << "the run is not traced";
    // The main thread, waiting for the first file's record, takes the signal
    // (held threads are not given signals), and strace passes it on. strace
    // is let go once that thread has ended, which it does only as the whole
    // process ends by the signal; the held threads then end too.
    ::kill(run.pid(), signal_number);
    while (::poll(&ended, 1, 1) == 0 && !has_ended_its_main_thread(run.pid())) {
    }
    end_tracer(tracer);
    const run_result r = run.finish();
    EXPECT_EQ(signal_number, r.signal) << r.err;
    EXPECT_EQ(std::vector<std::string>{}, temporaries()) << "a temporary file was left";
    EXPECT_EQ(old_picture, read_file(s.path("f2.mp3.png")));
  }
}

TEST(faults, a_file_size_limit_leaves_the_old_picture) {
  const scratch_folder s;
  s.write("in.mp3", long_file());
  s.write("out.png", "an old picture\n");
  // As `ulimit -f 2` in a shell, SIGXFSZ at its default.
  const run_result r = shell("trap - XFSZ; ulimit -f 2; exec " + sh_quote(program) + " -g -o " + sh_quote(s.path("out.png")) +
                             " " + sh_quote(s.path("in.mp3")));
  EXPECT_EQ(73, r.exit_code) << r.err;
  EXPECT_TRUE(ends_with(r.err, ": Failed to write output file " + s.path("out.png") + "\nFile too large\n")) << r.err;
  EXPECT_EQ("an old picture\n", read_file(s.path("out.png")));
  auto names = entries(s.dir());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"in.mp3", "out.png"}), names) << "a temporary file was left";
}

TEST(faults, concurrent_runs_on_one_output_leave_one_whole_picture) {
  const scratch_folder s;
  s.write("a.mp3", mp3_builder{}.frames(byte2(9), 3000).str());
  s.write("b.mp3", mp3_builder{}.frames(byte2(12), 2000).frames(byte2(1), 2000).str());
  ASSERT_EQ(0, run_binary({"-g", s.path("a.mp3")}).exit_code);
  ASSERT_EQ(0, run_binary({"-g", s.path("b.mp3")}).exit_code);
  const std::string a = read_file(s.path("a.mp3.png"));
  const std::string b = read_file(s.path("b.mp3.png"));
  ASSERT_NE(a, b);
  for (int round = 0; round < 15; ++round) {
    const std::string out = sh_quote(s.path("out.png"));
    const run_result r = shell(sh_quote(program) + " -g -o " + out + " " + sh_quote(s.path("a.mp3")) + " >/dev/null 2>&1 & " +
                               sh_quote(program) + " -g -o " + out + " " + sh_quote(s.path("b.mp3")) +
                               " >/dev/null 2>&1 & wait");
    const std::string picture = read_file(s.path("out.png"));
    ASSERT_TRUE(picture == a || picture == b) << "round " << round << ": " << picture.size() << " bytes";
  }
}

TEST(faults, the_new_picture_gets_the_mode_of_a_plain_create) {
  const scratch_folder s;
  s.write("in.mp3", mp3_builder{}.frames(byte2(9), 10).str());
  const run_result r = shell("umask 027; exec " + sh_quote(program) + " -g " + sh_quote(s.path("in.mp3")));
  ASSERT_EQ(0, r.exit_code) << r.err;
  struct stat st {};
  ASSERT_EQ(0, ::stat(s.path("in.mp3.png").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777u);
}

TEST(faults, a_replaced_picture_keeps_the_mode_owner_and_group_of_the_old_one) {
  const scratch_folder s;
  const std::string in = s.write("in.mp3", mp3_builder{}.frames(byte2(9), 10).str());
  const std::string picture = s.path("in.mp3.png");
  // Who else may own the old picture: anyone, for root; for another user
  // a group of theirs other than the one a new file gets, if they have one.
  const bool root = ::geteuid() == 0;
  uid_t owner = ::geteuid();
  gid_t group = ::getegid();
  if (root) {
    owner = 4321;
    group = 4322;
  } else {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(static_cast<int>(groups.size()), groups.data()))));
    for (const gid_t g : groups)
      if (g != group) group = g;
  }
  for (const mode_t mode : {0600u, 0640u, 0604u}) {
    SCOPED_TRACE(std::to_string(mode));
    s.write("in.mp3.png", "the old picture");
    ASSERT_EQ(0, ::chown(picture.c_str(), owner, group));
    ASSERT_EQ(0, ::chmod(picture.c_str(), mode));
    // A umask that would give 0644, and a mode that differs from it.
    const run_result r = shell("umask 022; exec " + sh_quote(program) + " -g " + sh_quote(in));
    ASSERT_EQ(0, r.exit_code) << r.err;
    struct stat st {};
    ASSERT_EQ(0, ::stat(picture.c_str(), &st));
    EXPECT_NE("the old picture", read_file(picture));
    EXPECT_EQ(mode, st.st_mode & 07777u);
    EXPECT_EQ(owner, st.st_uid);
    EXPECT_EQ(group, st.st_gid);
  }
}

TEST(faults, a_failed_picture_tells_the_systems_reason_on_the_next_line) {
  const scratch_folder s;
  const std::string in = s.write("in.mp3", long_file());
  ::mkdir(s.path("folder.png").c_str(), 0755);
  const struct {
    const char* what;
    std::string output;
    std::string script_before;
    std::string reason;
  } cases[] = {
      {"a missing directory", s.path("no/such.png"), "", "No such file or directory"},
      {"a directory", s.path("folder.png"), "", "Is a directory"},
      {"a full device", "/dev/full", "", "No space left on device"},
      {"a file size limit", s.path("out.png"), "ulimit -f 2; ", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = shell(c.script_before + "exec " + sh_quote(program) + " -g -o " + sh_quote(c.output) + " " +
                               sh_quote(in) + " >/dev/null");
    EXPECT_EQ(73, r.exit_code) << r.err;
    EXPECT_TRUE(ends_with(r.err, ": Failed to write output file " + c.output + "\n" + c.reason + "\n")) << r.err;
  }
  // The picture on standard output: the same reason, after its own words;
  // the run ends with 74, as any run whose standard output was lost.
  const run_result piped = shell(sh_quote(program) + " -g -o - " + sh_quote(in) + " >/dev/full");
  EXPECT_EQ(74, piped.exit_code) << piped.err;
  EXPECT_TRUE(contains(piped.err, ": Failed to write the picture to standard output\nNo space left on device\n"))
      << piped.err;
}

TEST(faults, a_directory_as_input_cannot_be_opened) {
  const scratch_folder s;
  const run_result named = run_binary({s.dir()});
  EXPECT_EQ(66, named.exit_code);
  EXPECT_EQ(banner, named.out);
  EXPECT_EQ("Failed to read from input file " + s.dir() + "\nIs a directory (use -r to walk it)\n", named.err);
  // Standard input opened on a directory is the same failure.
  const run_result redirected = shell(sh_quote(program) + " - < " + sh_quote(s.dir()));
  EXPECT_EQ(66, redirected.exit_code);
  EXPECT_EQ("Failed to read from input file -\nIs a directory (use -r to walk it)\n", redirected.err);
}

TEST(faults, a_file_size_limit_fails_the_picture_and_the_collection_goes_on) {
  const scratch_folder s;
  const std::string a = s.write("a.mp3", read_file(std::string(RATESCOPE_TEST_DATA) + "/vbr_xing.mp3"));
  const std::string b = s.write("b.mp3", read_file(std::string(RATESCOPE_TEST_DATA) + "/vbr_xing.mp3"));
  s.write("a.mp3.png", "the old picture");
  // Pictures of these files take some 3 KB: past a 2000-byte limit, each
  // write fails with EFBIG instead of ending the process by SIGXFSZ.
  const run_result r = run_command({"prlimit", "--fsize=2000", program, "--format", "json", "-g", a, b});
  EXPECT_EQ(73, r.exit_code) << r.err;
  const std::string::size_type line_end = r.out.find('\n');
  ASSERT_NE(std::string::npos, line_end) << r.out;
  for (const std::string& line : {r.out.substr(0, line_end), r.out.substr(line_end + 1)}) {
    const nlohmann::json error = nlohmann::json::parse(line)["error"];
    EXPECT_EQ(73, error["exit_code"]) << line;
    EXPECT_EQ("File too large", error["detail"]) << line;
  }
  EXPECT_TRUE(contains(r.err, ": " + a + ": Failed to write output file " + a + ".png\n")) << r.err;
  EXPECT_TRUE(contains(r.err, ": " + a + ": File too large\n")) << r.err;
  EXPECT_EQ("the old picture", read_file(s.path("a.mp3.png")));
  std::vector<std::string> left = entries(s.dir());
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<std::string>{"a.mp3", "a.mp3.png", "b.mp3"}), left);
}

TEST(faults, a_picture_name_of_any_length_the_system_takes_is_written) {
  const scratch_folder s;
  const std::string in = s.write("in.mp3", mp3_builder{}.frames(byte2(9), 20).str());
  // The temporary name is longer than the picture's: from 248 bytes on it
  // would pass the 255 bytes a name may have.
  for (const std::size_t length : {247u, 248u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'p') + ".png";
    const run_result r = run_binary({"-g", "-o", s.path(name), in});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("\x89PNG", read_file(s.path(name)).substr(0, 4));
    EXPECT_EQ(0, ::unlink(s.path(name).c_str()));
    EXPECT_EQ(std::vector<std::string>{"in.mp3"}, entries(s.dir()));
  }
}

TEST(faults, no_picture_replaces_an_input_whatever_name_leads_to_it) {
  const scratch_folder s;
  const std::string song_bytes = mp3_builder{}.frames(byte2(9), 20).str();
  const std::string song = sh_quote(s.write("song.mp3", song_bytes));
  ASSERT_EQ(0, ::symlink("song.mp3", s.path("link.mp3").c_str()));
  const std::string bin = sh_quote(program);
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"the input's name", bin + " -g -o " + song + " " + song},
      {"a link to the input", bin + " -g -o " + sh_quote(s.path("link.mp3")) + " " + song},
      {"standard input redirected from the picture", bin + " -g -o " + song + " - < " + song},
      {"/dev/stdin redirected from the picture", bin + " -g -o " + song + " /dev/stdin < " + song},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = shell(c.script);
    EXPECT_EQ(73, r.exit_code) << r.err;
    EXPECT_TRUE(contains(r.err, "Refusing to overwrite the input file")) << r.err;
    EXPECT_EQ(song_bytes, read_file(s.path("song.mp3")));
  }
  // In a collection, the default picture of one input that is another input.
  s.write("song.mp3.png", "not a picture");
  const run_result r = run_binary({"--format", "json", "-g", s.path("song.mp3"), s.path("song.mp3.png")});
  EXPECT_EQ(73, r.exit_code) << r.err;
  EXPECT_EQ(73, nlohmann::json::parse(r.out.substr(0, r.out.find('\n')))["error"]["exit_code"]) << r.out;
  EXPECT_EQ("not a picture", read_file(s.path("song.mp3.png")));
}

TEST(faults, standard_input_or_a_fifo_named_twice_is_a_usage_error) {
  const scratch_folder s;
  const std::string song = sh_quote(s.write("song.mp3", mp3_builder{}.frames(byte2(9), 20).str()));
  const std::string fifo = s.path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string bin = sh_quote(program);
  const struct {
    const char* what;
    std::string script;
    std::string names;  // as the error gives them
  } cases[] = {
      {"- twice on a pipe", "cat " + song + " | " + bin + " --format csv -j 0 - -", "'-' and '-'"},
      {"- and /dev/stdin", "cat " + song + " | " + bin + " - /dev/stdin", "'-' and '/dev/stdin'"},
      {"/dev/fd/0 and -", "cat " + song + " | " + bin + " /dev/fd/0 -", "'/dev/fd/0' and '-'"},
      {"- twice on a file", bin + " - - < " + song, "'-' and '-'"},
      // Never opened, so no writer is needed: the names are only looked up.
      {"two names of one FIFO", bin + " " + sh_quote(fifo) + " " + sh_quote(s.dir() + "/./fifo"),
       "'" + fifo + "' and '" + s.dir() + "/./fifo'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = shell(c.script);
    EXPECT_EQ(64, r.exit_code) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(contains(r.err, "ERROR: " + c.names + " name one input")) << r.err;
  }
  // A regular file given twice is read twice.
  const run_result twice = shell(bin + " --format csv " + song + " " + song);
  EXPECT_EQ(0, twice.exit_code) << twice.err;
  EXPECT_EQ(3u, static_cast<std::size_t>(std::count(twice.out.begin(), twice.out.end(), '\n')));
}

TEST(faults, a_fifo_whose_writer_comes_late_is_read) {
  const scratch_folder s;
  const std::string bytes = mp3_builder{}.frames(byte2(9), 50).str();
  const std::string fifo = s.path("fifo");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  child_process run({program, fifo});
  // A writer's non-blocking open fails until a reader has the FIFO open, so
  // once it succeeds the program is waiting in its open for a writer.
  int writer = -1;
  while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    ASSERT_EQ(ENXIO, errno) << std::strerror(errno);
    pollfd ended{run.exit_fd(), POLLIN, 0};
    ASSERT_EQ(0, ::poll(&ended, run.exit_fd() >= 0 ? 1 : 0, 1)) << "the run ended without a writer";
  }
  ASSERT_EQ(0, ::fcntl(writer, F_SETFL, 0));
  // A reader that went away fails the write instead of killing the test.
  const auto saved = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()), ::write(writer, bytes.data(), bytes.size())) << std::strerror(errno);
  std::signal(SIGPIPE, saved);
  ::close(writer);
  const run_result r = run.finish();
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_TRUE(contains(r.err, "\n50 frames read\n")) << r.err;
  EXPECT_TRUE(contains(r.out, "[128kbps]: 50 ")) << r.out;
}

TEST(faults, no_spinner_is_drawn_when_standard_error_is_no_terminal) {
  const scratch_folder s;
  s.write("in.mp3", mp3_builder{}.frames(byte2(9), 3000).str());
  for (int run = 0; run < 100; ++run) {
    const run_result r = run_binary({s.path("in.mp3")});
    ASSERT_EQ(0, r.exit_code);
    ASSERT_FALSE(contains(r.raw_err, "\r")) << "run " << run << ": " << r.raw_err;
  }
}

// One case for each failure the manual's EXIT STATUS lists.
TEST(faults, each_documented_failure_ends_with_its_exit_code) {
  const scratch_folder s;
  s.write("ok.mp3", mp3_builder{}.frames(byte2(9), 3).str());
  s.write("text.txt", std::string(5000, 'a'));
  s.write("cut_tag.mp3", std::string("ID3\x03\x00\x00\x00\x00", 8));
  s.write("cut_header.mp3", "\xFF\xFB\x90");
  const std::string ok = sh_quote(s.path("ok.mp3"));
  const std::string bin = sh_quote(program);
  const struct {
    const char* what;
    std::string script;
    int code;
  } cases[] = {
      {"a chart", bin + " " + ok, 0},
      {"the plotter list", bin + " -p list", 0},
      {"an unknown option", bin + " --frobnicate " + ok, 64},
      {"an ambiguous option", bin + " --old " + ok, 64},
      {"no input file", bin, 64},
      {"no MPEG audio", bin + " " + sh_quote(s.path("text.txt")), 65},
      {"a missing input file", bin + " " + sh_quote(s.path("missing.mp3")), 66},
      {"an unknown plotter", bin + " -p nosuch " + ok, 70},
      {"an output in a missing directory", bin + " -g -o " + sh_quote(s.path("no/such.png")) + " " + ok, 73},
      {"an output naming the input", bin + " -g -o " + ok + " " + ok, 73},
      {"an ID3v2 header cut in its size bytes", bin + " " + sh_quote(s.path("cut_tag.mp3")), 65},
      {"a first frame header cut", bin + " " + sh_quote(s.path("cut_header.mp3")), 65},
      {"standard output full", bin + " " + ok + " >/dev/full", 74},
      {"standard output full after a file failed", bin + " --format json " + sh_quote(s.path("text.txt")) + " " + ok +
       " >/dev/full", 74},
      {"standard output closed", bin + " --format csv " + ok + " " + ok + " >&-", 74},
      {"standard input that is a directory", bin + " - < " + sh_quote(s.dir()), 66},
      {"standard input named twice", "cat " + ok + " | " + bin + " - /dev/stdin", 64},
      {"a picture over standard input's file", bin + " -g -o " + ok + " - < " + ok, 73},
      {"the plotter list on a full standard error", bin + " -p list 2>/dev/full", 74},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = shell(c.script);
    EXPECT_EQ(c.code, r.exit_code) << r.err;
    // Lost records are always told of.
    if (contains(c.script, " >/dev/full") || contains(c.script, " >&-")) {
      EXPECT_TRUE(ends_with(r.err, ": Failed to write to standard output\n")) << r.err;
    }
  }
}

}  // namespace
}  // namespace ratescope::test
