#include "driver.h"

#include <algorithm>
#include <cstring>
#include <csignal>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/thread/thread.hpp>

#include "errors.h"
#include "analysis.h"
#include "inputs.h"
#include "collection.h"
#include "options.h"
#include "plotters/console_plotter.h"
#include "plotters/gd_plotter.h"
#include "util/log_stream.h"
#include "util/text.h"

namespace ratescope {

namespace po = boost::program_options;

void register_plotters() {
  bitrate_plotter::register_plotter(boost::make_shared<console_plotter>());
  bitrate_plotter::register_plotter(boost::make_shared<gd_plotter>());
}

namespace {

// The first command-line argument, as the system passed it, before messages.
std::string program_name = "ratescope";

// Reports a command line the options allow but the run cannot take, as the
// option library's own errors are reported.
int usage_error(const option_descriptions& options, const std::string& message) {
  std::cerr << options.available << "\nERROR: " << message;
  return exit_usage;
}

int run_steps(int argc, char** argv) {
  program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "ratescope";
  register_plotters();

  option_values values;
  const option_descriptions options(values);

  po::variables_map map;
  // The names after the last option and the token after it (its value, or
  // a name) can only be names: they are taken as they are, after what the
  // option library parses, where they would come too. So the names of a
  // collection are copied once, not twice over by the library.
  const int first_arg = argc > 0 ? 1 : 0;
  int trailing_names = argc;
  if (std::none_of(argv + first_arg, argv + argc, [](const char* a) { return std::strcmp(a, "--") == 0; })) {
    trailing_names = first_arg;
    for (int i = argc - 1; i >= first_arg; --i)
      if (argv[i][0] == '-' && argv[i][1] != '\0') {
        trailing_names = std::min(argc, i + 2);
        break;
      }
  }
  try {
    const std::vector<std::string> args(argv + first_arg, argv + trailing_names);
    po::store(po::command_line_parser(args)
                  .options(options.whole)
                  .positional(options.positional)
                  .extra_style_parser(options.file_name_runs)
                  .run(),
              map);
  } catch (const po::error& e) {
    std::cerr << options.available << "\nERROR: " << e.what();
    return exit_usage;
  }
  po::notify(map);
  values.input_files.insert(values.input_files.end(), argv + trailing_names, argv + argc);

  if (map.count("help") || map.count("help-full")) {
    std::cout << banner;
    print_usage(std::cout);
    std::cout << (map.count("help") ? options.available : options.whole) << std::endl;
    return exit_ok;
  }
  if (map.count("version")) {
    std::cout << banner;
    print_version();
    return exit_ok;
  }

  analysis_settings settings;
  settings.image_requested = map.count("image") > 0;
  settings.plotter_name = to_lower(values.plotter_name);
  if (settings.plotter_name == "list") {
    std::cerr << "Available plotters:\n";
    print_list(bitrate_plotter::list_plotters());
    std::cerr << std::endl;
    return std::cerr ? exit_ok : exit_io_error;
  }

  if (map.count("files-from")) {
    try {
      std::vector<std::string> listed = read_name_list(values.files_from, map.count("null") > 0);
      values.input_files.insert(values.input_files.end(), std::make_move_iterator(listed.begin()),
                                std::make_move_iterator(listed.end()));
    } catch (const e_error& e) {
      std::cerr << program_name << ": " << e.what() << std::endl;
      return e.code();
    }
  } else if (map.count("null")) {
    return usage_error(options, "option '-0' is for the list of '--files-from'");
  }
  if (values.input_files.empty()) {
    std::cerr << banner << "No input file provided" << std::endl;
    print_usage(std::cerr);
    std::cerr << options.available;
    return exit_usage;
  }
  if (map.count("recursive")) {
    values.input_files = walk_folders(values.input_files);
    if (values.input_files.empty()) {
      std::cerr << program_name << ": No MPEG audio files found" << std::endl;
      return exit_no_input;
    }
  }
  const std::vector<std::string>& files = values.input_files;
  if (values.format == "json") settings.format = output_format::json;
  else if (values.format == "csv") settings.format = output_format::csv;
  else if (values.format != "text")
    return usage_error(options, "the argument ('" + values.format + "') for option '--format' is invalid");
  if (values.jobs < 0)
    return usage_error(options, "the argument ('" + std::to_string(values.jobs) + "') for option '--jobs' is invalid");
  if (files.size() > 1 && map.count("output"))
    return usage_error(options, "option '--output' names one picture and cannot be used with more than one input file");
  const bool picture_to_standard_output = map.count("output") && values.output_file == "-";
  if (picture_to_standard_output && settings.format != output_format::text)
    return usage_error(options, "option '--output -' puts the picture on standard output, where --format " +
                                    values.format + " puts its records");
  const bool picture_wanted = settings.image_requested || settings.plotter_name == "gd";
  if (picture_wanted && !map.count("output") && std::find(files.begin(), files.end(), "-") != files.end())
    return usage_error(options, "the picture of standard input needs a name: give it with -o (-o - for standard output)");
  const unsigned wanted = values.jobs == 0 ? std::max(1u, boost::thread::hardware_concurrency())
                                           : static_cast<unsigned>(values.jobs);
  const unsigned jobs = std::min(wanted, max_jobs);
  // Each name is looked up once, before any file is read; a list read from
  // standard input has taken it as the first input.
  if (values.files_from == "-") {
    std::vector<std::string> with_list{"-"};
    with_list.insert(with_list.end(), files.begin(), files.end());
    settings.inputs = input_identities(with_list, jobs);
  } else {
    settings.inputs = input_identities(files, jobs);
  }
  const auto& [first_name, second_name] = settings.inputs.stream_named_twice();
  if (!first_name.empty())
    return usage_error(options, "'" + first_name + "' and '" + second_name +
                                    "' name one input (standard input, a FIFO or a device), which can be read only once");
  settings.output_file = values.output_file;
  settings.program_name = program_name;
  settings.strict = map.count("strict") > 0;
  settings.old_colourscheme = map.count("old-colourscheme") || map.count("old-colorscheme");

  if (files.size() > 1 || settings.format != output_format::text) {
    if (settings.format == output_format::text) std::cout << banner;
    return analyse_collection(files, settings, jobs);
  }

  // One file in text: written as it goes, the spinner turning meanwhile.
  // A picture on standard output has it alone: the text goes to standard
  // error.
  std::ostream& text_out = picture_to_standard_output ? std::cerr : std::cout;
  text_out << banner;
  analysis_output output{text_out, std::cerr, log_stream()};
  const file_result result = analyse_file(files.front(), settings, output);
  if (result.exit_code == exit_no_input) {
    std::cerr << "Failed to read from input file " << files.front() << "\n" << result.message << std::endl;
  } else if (result.exit_code != exit_ok) {
    std::cerr << program_name << ": " << result.message << std::endl;
    if (!result.detail.empty()) std::cerr << result.detail << std::endl;
  }
  return result.exit_code;
}

}  // namespace

int run(int argc, char** argv) {
  // A write past a file size limit then fails with EFBIG, which fails that
  // picture, instead of ending the whole run.
  std::signal(SIGXFSZ, SIG_IGN);
  int code = exit_software;
  try {
    code = run_steps(argc, argv);
  } catch (const std::exception& e) {
    // Not one of the program's own errors: out of memory, say.
    std::cerr << program_name << ": " << e.what() << std::endl;
    return exit_software;
  }
  // Records lost on the way out are reported whatever else failed: a
  // script must not take a cut output for a whole one.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << program_name << ": Failed to write to standard output" << std::endl;
    return exit_io_error;
  }
  return code;
}

}  // namespace ratescope
