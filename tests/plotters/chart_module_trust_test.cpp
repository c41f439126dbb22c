// The built binary drawing a chart from copies of itself in planted
// trees: the modules it refuses, in which words, with nothing of theirs
// run (the marker module writes a file when its constructor runs), the
// ones it loads, and the dynamic loader given only the descriptor the
// checks were made on.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "plotters/pixels.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

void make_folder(const fs::path& folder, mode_t mode = 0755) {
  fs::create_directories(folder);
  ASSERT_EQ(0, ::chmod(folder.c_str(), mode)) << folder;
}

void give_to_nobody(const fs::path& entry) { ASSERT_EQ(0, ::chown(entry.c_str(), nobody, nobody)) << entry; }

// The built ratescope at program, a hard link where the file system
// allows one (its mode is never changed), else a copy: /proc/self/exe
// then names program, beside which the module is looked for.
void place_program(const fs::path& program) {
  fs::create_directories(program.parent_path());
  std::error_code linked;
  fs::create_hard_link(RATESCOPE_BINARY, program, linked);
  if (linked) fs::copy_file(RATESCOPE_BINARY, program);
}

void place_module(const char* module, const fs::path& at, mode_t mode = 0644, std::size_t cut = std::string::npos) {
  fs::create_directories(at.parent_path());
  std::ofstream(at, std::ios::binary) << read_file(module).substr(0, cut);
  ASSERT_EQ(0, ::chmod(at.c_str(), mode)) << at;
}

// A run of the program in a tree: its chart of a small file.
struct chart_run {
  run_result run;
  bool marked;   // the marker module's constructor ran
  bool charted;  // a PNG was written
  std::string png;
};

chart_run draw_chart(const fs::path& root, const fs::path& program) {
  const std::string input = (root / "input.mp3").string();
  std::ofstream(input, std::ios::binary) << mp3_builder{}.frames(byte2(9), 40).str();
  const fs::path marker = root / "marker";
  chart_run result;
  result.run = run_command({"env", "RATESCOPE_TEST_MARKER=" + marker.string(), program.string(), "-p", "chart", input});
  result.marked = fs::exists(marker);
  result.charted = fs::exists(input + ".png");
  if (result.charted) result.png = read_file(input + ".png");
  return result;
}

// Whether text holds line as one of its lines: the run's error stands
// among its other messages (and, built with sanitizers, their reports).
bool has_line(const std::string& text, const std::string& line) { return contains("\n" + text, "\n" + line + "\n"); }

// One planted tree: how it is built under the scratch folder S, where the
// program lies in it, and the module the run must refuse, with why.
struct planted_case {
  const char* what;
  std::function<void(const fs::path& root)> build;
  std::string program;  // from S
  std::string module;   // from S
  std::string reason;   // "@" stands for S
};

std::string with_root(std::string text, const std::string& root) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size()))
    text.replace(at, 1, root);
  return text;
}

const std::string installed_module = std::string("bin/") + RATESCOPE_CHART_MODULE_DIR + "/ratescope-chart.so";

// Runs the program of each tree: the module must be refused, for its
// reason, with nothing of it run and no chart written.
void check_refused(const std::vector<planted_case>& cases) {
  for (const planted_case& c : cases) {
    SCOPED_TRACE(c.what);
    const scratch_folder scratch;
    const fs::path root = scratch.dir();
    c.build(root);
    if (::testing::Test::HasFatalFailure()) return;
    const fs::path program = root / c.program;
    const chart_run drawn = draw_chart(root, program);
    EXPECT_EQ(69, drawn.run.exit_code) << drawn.run.err;
    const std::string refusal = program.string() + ": refusing the chart module " + (root / c.module).string() + ": " +
                                with_root(c.reason, root.string());
    EXPECT_TRUE(has_line(drawn.run.err, refusal)) << "no line\n" << refusal << "\nin\n" << drawn.run.err;
    EXPECT_FALSE(drawn.marked) << "the refused module's constructor ran";
    EXPECT_FALSE(drawn.charted) << "a chart was written";
  }
}

// The trap of a tree another user made: a program running as root would
// run what they put there.
TEST(chart_module_trust, a_module_in_a_tree_another_user_owns_is_refused_before_it_runs) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  check_refused({
      {"planted through a folder another user owns",
       [](const fs::path& s) {
         place_program(s / "theirs/ratescope");
         place_module(RATESCOPE_MARKER_MODULE, s / "theirs/ratescope-chart.so");
         give_to_nobody(s / "theirs");
       },
       "theirs/ratescope", "theirs/ratescope-chart.so", "@/theirs is owned by another user"},
      {"in another user's folder of a sticky world-writable one",
       [](const fs::path& s) {
         make_folder(s / "tmp", 01777);
         place_program(s / "tmp/theirs/ratescope");
         place_module(RATESCOPE_MARKER_MODULE, s / "tmp/theirs/ratescope-chart.so");
         give_to_nobody(s / "tmp/theirs");
       },
       "tmp/theirs/ratescope", "tmp/theirs/ratescope-chart.so", "@/tmp/theirs is owned by another user"},
  });
}

TEST(chart_module_trust, a_module_its_group_or_others_could_change_or_cut_short_is_refused_before_it_runs) {
  check_refused({
      {"a group-writable module",
       [](const fs::path& s) {
         place_program(s / "bin/ratescope");
         place_module(RATESCOPE_MARKER_MODULE, s / "bin/ratescope-chart.so", 0664);
       },
       "bin/ratescope", "bin/ratescope-chart.so", "it is writable by its group"},
      {"a world-writable module",
       [](const fs::path& s) {
         place_program(s / "bin/ratescope");
         place_module(RATESCOPE_MARKER_MODULE, s / "bin/ratescope-chart.so", 0646);
       },
       "bin/ratescope", "bin/ratescope-chart.so", "it is writable by others"},
      {"a world-writable folder without the sticky bit",
       [](const fs::path& s) {
         place_program(s / "open/bin/ratescope");
         place_module(RATESCOPE_MARKER_MODULE, s / "open/bin/ratescope-chart.so");
         make_folder(s / "open", 0777);
       },
       "open/bin/ratescope", "open/bin/ratescope-chart.so", "@/open is writable by others"},
      // Every loadable segment but the first begins past the first page.
      {"the real module cut after its first page",
       [](const fs::path& s) {
         place_program(s / "bin/ratescope");
         place_module(RATESCOPE_CHART_MODULE, s / "bin/ratescope-chart.so", 0644, 4096);
       },
       "bin/ratescope", "bin/ratescope-chart.so", "it is cut short: its program headers reach past its end"},
      // A refused installed module is not passed over for the build
      // tree's, which would load.
      {"a refused installed module beside a good one",
       [](const fs::path& s) {
         place_program(s / "bin/ratescope");
         place_module(RATESCOPE_MARKER_MODULE, s / installed_module, 0664);
         place_module(RATESCOPE_CHART_MODULE, s / "bin/ratescope-chart.so");
       },
       "bin/ratescope", installed_module, "it is writable by its group"},
  });
}

// The sticky world-writable folder (the system's temporary folder) with
// an entry of root's below it: the module loads, and draws, or, when it
// is the marker module, runs its constructor and is found to lack the
// chart's entry points.
TEST(chart_module_trust, a_module_below_a_sticky_folder_in_roots_folder_loads) {
  const scratch_folder scratch;
  const fs::path root = scratch.dir();
  make_folder(root / "tmp", 01777);
  const fs::path drawing = root / "tmp/drawing/ratescope";
  place_program(drawing);
  place_module(RATESCOPE_CHART_MODULE, drawing.parent_path() / "ratescope-chart.so");
  const chart_run drawn = draw_chart(root, drawing);
  ASSERT_EQ(0, drawn.run.exit_code) << drawn.run.err;
  const decoded_png png(drawn.png);
  ASSERT_TRUE(png.valid());
  EXPECT_EQ(1200, png.width());
  EXPECT_EQ(800, png.height());

  const fs::path marking = root / "tmp/marking/ratescope";
  place_program(marking);
  place_module(RATESCOPE_MARKER_MODULE, marking.parent_path() / "ratescope-chart.so");
  const chart_run marked = draw_chart(root, marking);
  EXPECT_TRUE(marked.marked) << "the module's constructor did not run";
  EXPECT_EQ(69, marked.run.exit_code) << marked.run.err;
  const std::string failure = marking.string() + ": Failed to load the chart module: " +
                              (marking.parent_path() / "ratescope-chart.so").string() +
                              ": undefined symbol: rs_chart_module_version";
  EXPECT_TRUE(has_line(marked.run.err, failure)) << "no line\n" << failure << "\nin\n" << marked.run.err;
}

// What the dynamic loader opens, seen by strace: the module only as
// /proc/self/fd/N; by its own path only the checks' O_PATH descriptors.
TEST(chart_module_trust, the_dynamic_loader_opens_the_module_only_through_the_checked_descriptor) {
  if (!on_path("strace")) GTEST_SKIP() << "strace is not installed";
  if (run_command({"strace", "-o", "/dev/null", "true"}).exit_code != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace is not allowed)";
  const scratch_folder scratch;
  const std::string input = scratch.write("input.mp3", mp3_builder{}.frames(byte2(9), 40).str());
  const std::string log = scratch.path("openat.log");
  // LeakSanitizer cannot run under ptrace: the traced run goes without it.
  const char* const asan_options = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      "ASAN_OPTIONS=" + std::string(asan_options != nullptr ? asan_options : "") + ":detect_leaks=0";
  const run_result run = run_command(
      {"env", no_leak_check, "strace", "-f", "-e", "trace=openat", "-o", log, RATESCOPE_BINARY, "-p", "chart", input});
  ASSERT_EQ(0, run.exit_code) << run.err;
  std::ifstream lines(log);
  int by_descriptor = 0;
  int by_path = 0;
  for (std::string line; std::getline(lines, line);) {
    if (contains(line, "ratescope-chart.so\"")) {
      ++by_path;
      EXPECT_TRUE(contains(line, "O_PATH")) << "the module opened by its path for more than a check: " << line;
    }
    if (contains(line, "\"/proc/self/fd/") && !contains(line, "= -1")) ++by_descriptor;
  }
  EXPECT_EQ(1, by_path) << "the module's own name opened once, by the check";
  EXPECT_GE(by_descriptor, 1) << "the module was not loaded through /proc/self/fd";
}

}  // namespace
}  // namespace ratescope::test
