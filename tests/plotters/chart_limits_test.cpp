// The chart plotter at the edges of what the machine gives it: an
// address-space limit, no fonts at all, fontconfig's configuration loaded
// by two threads at once.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

constexpr long mebibyte = 1L << 20;
constexpr const char png_signature[] = "\x89PNG\r\n\x1a\n";

// Sets an environment variable for the runs of one test.
class environment_variable {
 public:
  environment_variable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~environment_variable() { ::unsetenv(name_); }
  environment_variable(const environment_variable&) = delete;
  environment_variable& operator=(const environment_variable&) = delete;

 private:
  const char* name_;
};

// The command line that runs args under strace with strace_options: the
// leak checker of an AddressSanitizer build cannot work under a tracer.
std::vector<std::string> traced(const std::vector<std::string>& strace_options, const std::vector<std::string>& args) {
  const char* const asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> argv{"env", std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0",
                                "strace", "-f", "-qq"};
  argv.insert(argv.end(), strace_options.begin(), strace_options.end());
  argv.push_back(RATESCOPE_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A fontconfig configuration that reads the system's own, at path: a file
// of the test's, so that its opening can be watched.
std::string system_fonts_configuration(const scratch_folder& folder) {
  return folder.write("fonts.conf",
                      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                      "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include></fontconfig>\n");
}

// 40 small files of two bitrates, named in the order a run lists them.
std::vector<std::string> forty_files(const scratch_folder& folder) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mp3";
    files.push_back(folder.write(name, mp3_builder{}.frames(byte2(9), 30 + i).frames(byte2(11), 20).str()));
  }
  return files;
}

TEST(chart_limits, a_collection_under_an_address_space_limit_gives_a_record_a_file_in_order) {
  if (built_with_sanitizers) GTEST_SKIP() << "the sanitizers' runtimes reserve more address space than the limits";
  for (const long limit : {120 * mebibyte, 200 * mebibyte, 300 * mebibyte}) {
    SCOPED_TRACE("address space " + std::to_string(limit / mebibyte) + " MiB");
    const scratch_folder folder;
    const std::vector<std::string> files = forty_files(folder);
    std::vector<std::string> args{"-p", "chart", "-j", "4", "--format", "json"};
    args.insert(args.end(), files.begin(), files.end());
    run_settings settings;
    settings.address_space_limit = limit;
    const run_result run = run_binary(args, settings);
    ASSERT_EQ(run.signal, 0) << run.err;
    ASSERT_FALSE(run.timed_out);
    std::istringstream lines(run.out);
    std::size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
      ASSERT_LT(i, files.size());
      const auto record = nlohmann::json::parse(line);
      EXPECT_EQ(record.at("file"), files[i]);
      // Below 300 MiB a chart may fail its file alone, and says why.
      if (!record.at("error").is_null()) {
        EXPECT_TRUE(record["error"]["message"] == "Out of memory" ||
                    record["error"]["message"].get<std::string>().rfind("Failed to load the chart module", 0) == 0)
            << record["error"];
      }
    }
    EXPECT_EQ(i, files.size());
    if (limit >= 300 * mebibyte) {
      EXPECT_EQ(run.exit_code, 0) << run.err;
      for (const std::string& file : files)
        EXPECT_EQ(read_file(file + ".png").substr(0, 8), png_signature) << file;
    }
  }
}

TEST(chart_limits, one_chart_in_each_format_is_drawn_under_an_address_space_limit) {
  if (built_with_sanitizers) GTEST_SKIP() << "the sanitizers' runtimes reserve more address space than the limits";
  const scratch_folder folder;
  const std::string input = folder.write("in.mp3", mp3_builder{}.frames(byte2(9), 200).str());
  for (const long limit : {120 * mebibyte, 200 * mebibyte, 300 * mebibyte})
    for (const char* extension : {".png", ".svg", ".pdf"}) {
      SCOPED_TRACE(std::to_string(limit / mebibyte) + " MiB, " + extension);
      const std::string output = folder.path(std::to_string(limit) + extension);
      run_settings settings;
      settings.address_space_limit = limit;
      const run_result run = run_binary({"-p", "chart", "-o", output, input}, settings);
      ASSERT_EQ(run.signal, 0) << run.err;
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_FALSE(read_file(output).empty());
    }
}

TEST(chart_limits, no_fonts_at_all_fail_the_chart_and_a_missing_glyph_does_not) {
  const scratch_folder folder;
  const std::string input = folder.write("in.mp3", mp3_builder{}.frames(byte2(9), 50).str());
  {
    const std::string empty = folder.write("empty.conf",
                                           "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + folder.path("cache") +
                                               "</cachedir></fontconfig>\n");
    const environment_variable no_fonts("FONTCONFIG_FILE", empty);
    for (const char* extension : {".png", ".pdf"}) {
      SCOPED_TRACE(extension);
      const std::string output = folder.path(std::string("chart") + extension);
      const run_result run = run_binary({"-p", "chart", "-o", output, input});
      EXPECT_EQ(run.exit_code, 69);
      EXPECT_TRUE(contains(run.err, ": No fonts for the chart's text (install fonts-dejavu-core)\n")) << run.err;
      EXPECT_TRUE(read_file(output).empty());
    }
    // The SVG names its fonts and leaves them to the reader.
    EXPECT_EQ(run_binary({"-p", "chart", "-o", folder.path("chart.svg"), input}).exit_code, 0);
    // A collection fails each file alone.
    const std::string second = folder.write("second.mp3", mp3_builder{}.frames(byte2(9), 50).str());
    const run_result both = run_binary({"-p", "chart", "--format", "json", input, second});
    EXPECT_EQ(both.exit_code, 69);
    EXPECT_EQ(std::count(both.out.begin(), both.out.end(), '\n'), 2);
  }
  // Glyphs DejaVu lacks (CJK) are drawn by whatever font has them, or as
  // boxes: the fonts are there.
  const std::string named = folder.write("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.mp3", read_file(input));
  const run_result cjk = run_binary({"-p", "chart", "-o", folder.path("cjk.png"), named});
  EXPECT_EQ(cjk.exit_code, 0) << cjk.err;
  EXPECT_EQ(read_file(folder.path("cjk.png")).substr(0, 8), png_signature);
}

TEST(chart_limits, fontconfig_loads_its_configuration_once_while_the_chart_is_prepared) {
  if (!on_path("strace")) GTEST_SKIP() << "strace is not installed";
  const scratch_folder folder;
  const std::string configuration = system_fonts_configuration(folder);
  const environment_variable fonts("FONTCONFIG_FILE", configuration);
  const std::string input = folder.write("in.mp3", mp3_builder{}.frames(byte2(9), 50).str());
  const std::string trace = folder.path("trace");
  // The configuration's opening is held for a second: a thread that loads
  // it meanwhile instead of waiting opens it again.
  const run_result run = run_command(traced({"-o", trace, "-P", configuration, "-e", "trace=openat", "-e",
                                             "inject=openat:delay_enter=1000000"},
                                            {"-p", "chart", "-o", folder.path("chart.png"), input}));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string opened = read_file(trace);
  std::size_t opens = 0;
  for (std::size_t at = opened.find("openat("); at != std::string::npos; at = opened.find("openat(", at + 1)) ++opens;
  EXPECT_EQ(opens, 1u) << opened;
}

TEST(chart_limits, a_collections_workers_start_no_threads_of_the_drawing_libraries) {
  if (!on_path("strace")) GTEST_SKIP() << "strace is not installed";
  const scratch_folder folder;
  // Charts with every kind of text: a gap's legend, bars without frames.
  std::vector<std::string> args{"-p", "chart", "-j", "4", "--format", "json"};
  for (int i = 0; i < 8; ++i)
    args.push_back(folder.write("f" + std::to_string(i) + ".mp3",
                                mp3_builder{}.frames(byte2(9), 40 + i).zeros(100).frames(byte2(14), 10).str()));
  const run_result run = run_command(traced({"-o", folder.path("trace"), "-e", "trace=clone,clone3"}, args));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Each line begins with the number of the thread that made one: the
  // main thread makes the workers and the preparation's two threads, and
  // the preparation's thread that readies the fonts makes pango's.
  std::set<std::string> makers;
  std::istringstream lines(read_file(folder.path("trace")));
  for (std::string line; std::getline(lines, line);)
    if (line.find("clone") != std::string::npos && line.find("resumed") == std::string::npos)
      makers.insert(line.substr(0, line.find(' ')));
  EXPECT_LE(makers.size(), 2u) << read_file(folder.path("trace"));
}

}  // namespace
}  // namespace ratescope::test
