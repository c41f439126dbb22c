#include "cli/options.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>

#include <boost/program_options/value_semantic.hpp>
#include <boost/version.hpp>

#include "plotters/chart_size.h"
#include "version.h"

namespace ratescope {

namespace po = boost::program_options;

const char* const banner = RATESCOPE_BANNER;

void print_usage(std::ostream& out) {
  out << "Usage: ratescope [options] <file.mp3>" << std::endl;
}

namespace {

std::string compiler_text() {
#if defined(__clang__)
  return "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__);
#elif defined(__GNUC__)
  return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
#else
  return "an unknown compiler 0.0";
#endif
}

// Day of the week, 0 for Sunday (Sakamoto's method).
int weekday(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

}  // namespace

std::string compilation_date(const char* date, const char* time) {
  // date is "Mmm dd yyyy" (day space-padded), time is "hh:mm:ss".
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char days[] = "SunMonTueWedThuFriSat";
  char month_name[4] = {};
  int day = 0;
  int year = 0;
  if (std::sscanf(date, "%3s %d %d", month_name, &day, &year) != 3) return date;
  const char* found = std::strstr(months, month_name);
  if (found == nullptr) return date;
  const int month = static_cast<int>(found - months) / 3 + 1;
  char text[64];
  std::snprintf(text, sizeof text, "%.3s %s %2d %s %d", days + 3 * weekday(year, month, day),
                month_name, day, time, year);
  return text;
}

void print_version() {
  std::cout << "Boost version: " << BOOST_VERSION / 100000 << "." << BOOST_VERSION / 100 % 1000
            << "." << BOOST_VERSION % 100 << "\n"
            << "GD lib version: 2.0.34\n"
            << "Date of compilation: " << compilation_date(__DATE__, __TIME__) << "\n"
            << "Compiled with " << compiler_text() << "\n"
            << std::flush;
}

void print_list(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) std::cerr << "* " << text << "\n";
}

namespace {

// A run of bare file names stands in the parsed options as one token of
// this form: a NUL (which no argument can hold), then the run's number.
const std::string run_mark("\0run", 4);

// The value of "input": each token a file name given with -i, or the mark
// of a run of bare names, whose names are moved into place. So the names
// keep the order they were given in, and the option library, which would
// otherwise erase each bare name from the front of the tokens left and
// store each as an option of its own (time in the square of their
// number), handles one token a run.
class file_names : public po::value_semantic {
 public:
  explicit file_names(option_values& values) : values_(values) {}

  std::string name() const override { return "arg"; }
  unsigned min_tokens() const override { return 1; }
  unsigned max_tokens() const override { return 1; }
  bool is_composing() const override { return true; }
  bool is_required() const override { return false; }
  bool apply_default(boost::any&) const override { return false; }
  void notify(const boost::any&) const override {}

  void parse(boost::any& value_store, const std::vector<std::string>& tokens, bool) const override {
    for (const std::string& token : tokens) {
      if (token.compare(0, run_mark.size(), run_mark) != 0) {
        values_.input_files.push_back(token);
        continue;
      }
      std::vector<std::string>& run = values_.name_runs.at(std::stoul(token.substr(run_mark.size())));
      values_.input_files.insert(values_.input_files.end(), std::make_move_iterator(run.begin()),
                                 std::make_move_iterator(run.end()));
      run = {};
    }
    value_store = true;  // given
  }

 private:
  option_values& values_;
};

}  // namespace

// What a bare --strict fails a file on: every finding.
const char* const strict_when_bare = "damage,notes";

option_descriptions::option_descriptions(option_values& values, const std::string& format_names) {
  // Takes a run of bare file names ("-" and tokens that do not begin with
  // "-") at once. A value of an option in the next token never reaches
  // this as a name: its option takes it first, after asking each style
  // parser whether that token, given alone, is an option; so a lone token
  // is left to the library, which takes it as a name at no cost.
  file_name_runs = [&values](std::vector<std::string>& tokens) -> std::vector<po::option> {
    // --strict takes a value only as --strict=LIST: the token after a bare
    // --strict stays a file name, as it was before the option took one.
    if (!tokens.empty() && tokens.front() == "--strict") {
      tokens.erase(tokens.begin());
      return {po::option("strict", {strict_when_bare})};
    }
    if (tokens.size() < 2) return {};
    auto end = tokens.begin();
    while (end != tokens.end() && (end->empty() || (*end)[0] != '-' || *end == "-")) ++end;
    if (end == tokens.begin()) return {};
    values.name_runs.emplace_back(std::make_move_iterator(tokens.begin()), std::make_move_iterator(end));
    tokens.erase(tokens.begin(), end);
    return {po::option("input", {run_mark + std::to_string(values.name_runs.size() - 1)})};
  };
  // The description is copied.
  const std::string format_help = "output format: " + format_names + " (text is the default)";
  const std::string size_help = "the chart plotter's size in pixels, WIDTHxHEIGHT (default " +
                                std::to_string(chart_size{}.width) + "x" + std::to_string(chart_size{}.height) + ")";
  available.add_options()
      ("input,i", new file_names(values), "input file (several may be given; - reads standard input)")
      ("named-plotter,p", po::value<std::string>(&values.plotter_name),
       "manually choose plotter (use \"list\" for a list of available plotters)")
      ("help,h", "show this text")
      ("help-full,H", "show the full list of options (including ignored options)")
      ("version,V", "show version information")
      ("format", po::value<std::string>(&values.format), format_help.c_str())
      ("jobs,j", po::value<int>(&values.jobs), "analyse this many files at once (0: one per processor)")
      ("recursive,r", "walk folders for .mp3, .mp2, .mp1 and .mpa files")
      ("strict", po::value<std::string>(&values.strict)->implicit_value(strict_when_bare)->value_name("LIST"),
       "count a file with findings as failed (exit code 65); --strict=LIST only those of a comma list of "
       "damage, notes and transcode (a likely transcode; implies --decode)")
      ("only-problems", "leave out clean files' records and text reports (the counts still count them)")
      ("decode", "decode the audio after the scan and judge its spectrum: full band, likely transcoded or "
                 "cannot tell (JSON: the samples decoded, the decoder's errors, the spectrum)")
      ("loudness", "measure the loudness of the decoded audio (EBU R 128: integrated, range, true peak); "
                   "implies --decode")
      ("files-from", po::value<std::string>(&values.files_from),
       "read file names from this file, one per line (- reads standard input)")
      ("null,0", "with --files-from: the names end in NUL bytes, not newlines");
  graphics.add_options()
      ("image,g", "output to an image")
      ("output,o", po::value<std::string>(&values.output_file),
       "output file (the chart plotter writes .png, .svg or .pdf by its extension)")
      ("picture-dir", po::value<std::string>(&values.picture_dir),
       "write every picture into this folder, named after its input's path")
      ("size", po::value<std::string>(&values.size), size_help.c_str())
      ("old-colourscheme", "use the older colourscheme");
  available.add(graphics);
  aliased.add_options()("old-colorscheme", "same as --old-colourscheme");
  whole.add(available).add(aliased);
  positional.add("input", -1);
}

}  // namespace ratescope
