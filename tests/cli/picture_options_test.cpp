// The built binary's options of where pictures go: -o in a run that draws
// none, and --picture-dir, which gathers the pictures of a run in one
// folder under names made from their inputs' paths.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plotters/pixels.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

// Runs the built program with -o and --picture-dir and checks exit codes, messages and the exact
// set of files left behind. Each test works in its own scratch folder, which names_in lists, so a
// stray or misplaced picture shows as an extra name. run_in serves the runs whose inputs need
// relative paths, since --picture-dir makes the picture names from those paths.
const std::string program = RATESCOPE_BINARY;
const std::string output_warning = "WARNING: -o has no effect without a picture plotter (-g or -p chart)\n";
const std::string dir_warning = "WARNING: --picture-dir has no effect without a picture plotter (-g or -p chart)\n";

// front is taken by value, so one run's options can be joined to several endings without changing.
std::vector<std::string> joined(std::vector<std::string> front, const std::vector<std::string>& back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

// The names in a folder, "" when it cannot be read.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  // With an error code, a folder that cannot be opened gives no entries instead of an exception;
  // the empty name then sets it apart from an empty folder.
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
    names.insert(entry.path().filename().string());
  if (failed) names.insert("");
  return names;
}

// The binary run with args in folder, so that relative names are its.
run_result run_in(const std::string& folder, const std::vector<std::string>& args) {
  // The && keeps the program from running in the wrong folder if cd fails, and exec puts it in the
  // shell's place so that the exit code is its own. program has to be an absolute path, as it is
  // looked up after the cd.
  std::string command = "cd " + sh_quote(folder) + " && exec " + sh_quote(program);
  for (const std::string& arg : args) command += " " + sh_quote(arg);
  return run_command({"sh", "-c", command});
}

TEST(picture_options, are_told_once_to_do_nothing_without_a_picture_plotter_and_change_nothing_else) {
  const scratch_folder s;
  const std::string in = s.write("in.mp3", mp3_builder{}.frames(byte2(9), 20).frames(byte2(11), 5).str());
  const std::string missing = s.path("missing.mp3");
  const std::string picture = s.path("picture.png");
  const struct {
    std::vector<std::string> options;
    std::string input;
  } runs[] = {
      {{}, in},
      {{"-p", "console"}, in},
      {{"--format", "json"}, in},
      {{"--format", "csv"}, in},
      {{"--format", "html"}, in},
      {{"--strict"}, in},
      {{}, missing},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(testing::PrintToString(run.options) + " " + run.input);
    const run_result plain = run_binary(joined(run.options, {run.input}));
    const run_result with_output = run_binary(joined(run.options, {"-o", picture, run.input}));
    const run_result with_dir = run_binary(joined(run.options, {"--picture-dir", s.dir(), run.input}));
    // Comparing the whole of standard error shows that the warning comes once and first, with the
    // plain run's text unchanged after it, even when the input is missing.
    for (const auto& [told, warning] : {std::pair{&with_output, output_warning}, std::pair{&with_dir, dir_warning}}) {
      EXPECT_EQ(plain.exit_code, told->exit_code) << told->err;
      EXPECT_EQ(plain.out, told->out);
      EXPECT_EQ(warning + plain.err, told->err);
    }
  }
  // Has to stand before the runs below, which do write picture.png into this folder.
  EXPECT_EQ((std::set<std::string>{"in.mp3"}), names_in(s.dir())) << "no picture was written";

  // Where -o does something, or something else is wrong, nothing is said of it.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
  } untold[] = {
      {"a picture is drawn", {"-g", "-o", picture, in}, 0},
      {"the chart is drawn", {"-p", "chart", "-o", picture, in}, 0},
      {"-o - moves the report to standard error", {"-o", "-", in}, 0},
      {"no plotter has the name", {"-p", "nosuch", "-o", picture, in}, 70},
  };
  for (const auto& c : untold) {
    SCOPED_TRACE(c.what);
    const run_result r = run_binary(c.args);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    EXPECT_FALSE(contains(r.err, "WARNING: -o")) << r.err;
  }
}

TEST(picture_dir, takes_the_pictures_of_a_walked_tree_under_names_from_their_paths) {
  const scratch_folder s;
  // Parents come before their children, as mkdir makes one level at a time.
  for (const char* folder : {"music", "music/a", "music/b", "pics"}) ASSERT_EQ(0, ::mkdir(s.path(folder).c_str(), 0755));
  // Two inputs of one name, with pictures that differ.
  s.write("music/a/x.mp3", mp3_builder{}.frames(byte2(9), 300).str());
  s.write("music/b/x.mp3", mp3_builder{}.frames(byte2(5), 100).frames(byte2(14), 200).str());

  // Run inside the scratch folder, so that the names are made from music/a/x.mp3 and not from the
  // scratch path.
  const run_result r = run_in(s.dir(), {"--format", "json", "-g", "-r", "-j", "2", "--picture-dir", "pics", "music"});
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(2u, lines_of(r.out).size()) << r.out;
  EXPECT_EQ((std::set<std::string>{"music%2Fa%2Fx.mp3.png", "music%2Fb%2Fx.mp3.png"}), names_in(s.path("pics")));
  EXPECT_EQ((std::set<std::string>{"x.mp3"}), names_in(s.path("music/a"))) << "nothing beside the inputs";
  EXPECT_EQ((std::set<std::string>{"x.mp3"}), names_in(s.path("music/b")));
  for (const char* input : {"music/a/x.mp3", "music/b/x.mp3"}) {
    SCOPED_TRACE(input);
    std::string flat = input;
    // Ends because the replacement holds no slash: music/a/x.mp3 becomes music%2Fa/x.mp3, then
    // music%2Fa%2Fx.mp3.
    for (std::size_t at; (at = flat.find('/')) != std::string::npos;) flat.replace(at, 1, "%2F");
    const std::string gathered = read_file(s.path("pics/" + flat + ".png"));
    const decoded_png png(gathered);
    ASSERT_TRUE(png.valid());
    EXPECT_EQ(1024, png.width());
    EXPECT_EQ(768, png.height());
    // The picture its input alone gives.
    ASSERT_EQ(0, run_in(s.dir(), {"-g", "-o", "alone.png", input}).exit_code);
    EXPECT_EQ(read_file(s.path("alone.png")), gathered) << "each picture is its own input's";
  }
  // Without this, inputs that drew alike would let swapped pictures pass the loop above.
  EXPECT_NE(read_file(s.path("pics/music%2Fa%2Fx.mp3.png")), read_file(s.path("pics/music%2Fb%2Fx.mp3.png")));

  // One file named by its absolute path, drawn by the chart plotter.
  const std::string absolute = s.path("music/a/x.mp3");
  const run_result one = run_binary({"-p", "chart", "--picture-dir", s.path("pics") + "/", absolute});
  ASSERT_EQ(0, one.exit_code) << one.err;
  std::string flat;
  // An absolute path begins with a slash, so its picture's name begins with %2F.
  for (char c : absolute) flat += c == '/' ? std::string("%2F") : std::string(1, c);
  const decoded_png chart(read_file(s.path("pics/" + flat + ".png")));
  ASSERT_TRUE(chart.valid()) << "no chart at pics/" << flat << ".png";
  // The width tells the chart from the 1024-pixel picture that -g draws.
  EXPECT_EQ(1200, chart.width());
  EXPECT_EQ((std::set<std::string>{"x.mp3"}), names_in(s.path("music/a")));
}

TEST(picture_dir, that_is_no_folder_fails_before_any_input_is_read) {
  const scratch_folder s;
  const std::string in = s.write("in.mp3", mp3_builder{}.frames(byte2(9), 20).str());
  const std::string file = s.write("file", "not a folder");
  // The third case has no plotter, yet a bad folder is an error there and not the warning checked
  // above. error_end holds just the end of standard error, so text before it is not compared.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string error_end;
  } cases[] = {
      {{"-g", "--picture-dir", s.path("missing"), in},
       73,
       program + ": --picture-dir " + s.path("missing") + ": No such file or directory\n"},
      {{"--format", "json", "-p", "chart", "--picture-dir", file, in, in},
       73,
       program + ": --picture-dir " + file + ": Not a directory\n"},
      {{"--picture-dir", file, in}, 73, program + ": --picture-dir " + file + ": Not a directory\n"},
      {{"-g", "--picture-dir", s.dir(), "-o", s.path("a.png"), in},
       64,
       "\nERROR: option '--picture-dir' names each picture after its input and cannot be used with '--output', "
       "which names the one picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const run_result r = run_binary(c.args);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    // Empty, without even the banner, so the run stops before any report is begun.
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(ends_with(r.err, c.error_end)) << r.err;
    EXPECT_FALSE(contains(r.err, "frames read")) << "the input is not read";
  }
  // Neither the missing folder nor a.png has been made.
  EXPECT_EQ((std::set<std::string>{"in.mp3", "file"}), names_in(s.dir()));
}

}  // namespace
}  // namespace ratescope::test
