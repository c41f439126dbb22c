// Faults around the run: failed reads, signals and limits while the picture
// is written, concurrent writers, odd inputs, a spinner where no terminal
// is, and the exit code of each documented failure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;

// Quotes text for sh.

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

TEST(faults, a_read_error_in_the_middle_of_the_scan_ends_with_74_and_no_chart_or_picture) {
  if (!on_path("strace")) GTEST_SKIP() << "strace is not installed";
  if (shell("strace -o /dev/null true").exit_code != 0) GTEST_SKIP() << "strace cannot trace here";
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

TEST(faults, signals_during_the_picture_leave_the_old_picture_whole) {
  const scratch_folder s;
  s.write("in.mp3", mp3_builder{}.frames(byte2(9), 40000).frames(byte2(11), 40000).str());
  const std::string old_picture = "an old picture\n";
  // How long a picture takes here, to aim the signals inside it.
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(0, run_binary({"-g", "-o", s.path("new.png"), s.path("in.mp3")}).exit_code);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
  const std::string new_picture = read_file(s.path("new.png"));
  ::unlink(s.path("new.png").c_str());

  std::mt19937 random(11);
  int interrupted = 0;
  for (int run = 0; run < 20; ++run) {
    const char* signal_name = run % 4 == 0 ? "INT" : run % 4 == 1 ? "HUP" : "TERM";
    s.write("out.png", old_picture);
    // The picture is written at the end of a run: most signals go there.
    const long delay = static_cast<long>(took.count() / 2 + random() % static_cast<unsigned>(took.count() / 2 + 1));
    const run_result r = shell(sh_quote(program) + " -g -o " + sh_quote(s.path("out.png")) + " " + sh_quote(s.path("in.mp3")) +
                               " >/dev/null 2>&1 & sleep " + std::to_string(delay / 1e6) + "; kill -" + signal_name +
                               " $! 2>/dev/null; wait $!; echo $?");
    const std::string after = read_file(s.path("out.png"));
    ASSERT_TRUE(after == old_picture || after == new_picture) << "run " << run << ": a picture of "
                                                              << after.size() << " bytes";
    if (after == old_picture) ++interrupted;
    ASSERT_EQ((std::vector<std::string>{"in.mp3", "out.png"}), [&] {
      auto names = entries(s.dir());
      std::sort(names.begin(), names.end());
      return names;
    }()) << "run " << run << " left a temporary file";
  }
  EXPECT_GT(interrupted, 0) << "no signal came while the picture was drawn";
}

TEST(faults, a_file_size_limit_leaves_the_old_picture) {
  const scratch_folder s;
  s.write("in.mp3", long_file());
  s.write("out.png", "an old picture\n");
  // As `ulimit -f 2` in a shell, SIGXFSZ at its default.
  const run_result r = shell("trap - XFSZ; ulimit -f 2; exec " + sh_quote(program) + " -g -o " + sh_quote(s.path("out.png")) +
                             " " + sh_quote(s.path("in.mp3")));
  EXPECT_NE(0, r.exit_code);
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

TEST(faults, a_directory_as_input_cannot_be_opened) {
  const scratch_folder s;
  const run_result r = run_binary({s.dir()});
  EXPECT_EQ(66, r.exit_code);
  EXPECT_EQ(banner, r.out);
  EXPECT_EQ("Failed to read from input file " + s.dir() + "\n", r.err);
}

TEST(faults, a_fifo_whose_writer_waits_is_read) {
  const scratch_folder s;
  s.write("in.mp3", mp3_builder{}.frames(byte2(9), 50).str());
  ASSERT_EQ(0, ::mkfifo(s.path("fifo").c_str(), 0600));
  const run_result r = shell("(sleep 1; cat " + sh_quote(s.path("in.mp3")) + ") > " + sh_quote(s.path("fifo")) + " & exec " +
                             sh_quote(program) + " " + sh_quote(s.path("fifo")));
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
      {"an ID3v2 header cut in its size bytes", bin + " " + sh_quote(s.path("cut_tag.mp3")), 74},
      {"a first frame header cut", bin + " " + sh_quote(s.path("cut_header.mp3")), 74},
      {"standard output full", bin + " " + ok + " >/dev/full", 74},
      {"the plotter list on a full standard error", bin + " -p list 2>/dev/full", 74},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.code, shell(c.script).exit_code);
  }
}

}  // namespace
}  // namespace ratescope::test
