// The command-line vocabulary and the fixed texts of the program.
#ifndef RATESCOPE_CLI_OPTIONS_H
#define RATESCOPE_CLI_OPTIONS_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/program_options/option.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/positional_options.hpp>

namespace ratescope {

extern const char* const banner;

/// Writes "Usage: ratescope [options] <file.mp3>", a newline and a flush.
void print_usage(std::ostream& out);

/// The four version lines on standard output, flushed.
void print_version();

/// "* " + text + "\n" for each text, on standard error.
void print_list(const std::vector<std::string>& texts);

/// The text variables the parsed options are stored into on notify.
struct option_values {
  /// The file names, in the order given, bare or with -i; stored as they
  /// are parsed.
  std::vector<std::string> input_files;
  /// Runs of bare file names taken by file_name_runs, until stored.
  std::vector<std::vector<std::string>> name_runs;
  std::string plotter_name;
  std::string output_file;
  std::string picture_dir;  ///< --picture-dir: the folder the pictures go into
  std::string format = "text";
  int jobs = 1;
  std::string files_from;  ///< a list of file names, "-" for standard input
  std::string size;        ///< --size WIDTHxHEIGHT of the chart plotter, as given
  /// What fails a file under --strict: "damage,notes" for the bare option,
  /// the list given with --strict=LIST.
  std::string strict;
};

/// The option descriptions: "Available options" (with "Graphics output
/// options" nested), "Aliased options", and the whole that is parsed.
/// format_names lists the --format values for its help ("text, json or
/// csv"), as the table of output writers names them.
struct option_descriptions {
  option_descriptions(option_values& values, const std::string& format_names);

  boost::program_options::options_description available{"Available options"};
  boost::program_options::options_description graphics{"Graphics output options"};
  boost::program_options::options_description aliased{"Aliased options"};
  boost::program_options::options_description whole;
  boost::program_options::positional_options_description positional;
  /// The style parser that takes each run of bare file names at once (see
  /// options.cpp): give it to the command-line parser.
  std::function<std::vector<boost::program_options::option>(std::vector<std::string>&)> file_name_runs;
};

/// The build date in asctime layout without its newline, from the
/// compiler's __DATE__ and __TIME__ (which honour SOURCE_DATE_EPOCH).
std::string compilation_date(const char* date, const char* time);

}  // namespace ratescope

#endif
