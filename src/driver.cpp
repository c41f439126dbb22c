#include "driver.h"

#include <cctype>
#include <exception>
#include <iostream>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>
#include <sys/stat.h>

#include "errors.h"
#include "mp3/stream.h"
#include "options.h"
#include "plotters/console_plotter.h"
#include "plotters/gd_plotter.h"
#include "util/log_stream.h"

namespace ratescope {

namespace po = boost::program_options;

std::string program_name;

std::string to_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return suffix.size() <= text.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void register_plotters() {
  bitrate_plotter::register_plotter(boost::make_shared<console_plotter>());
  bitrate_plotter::register_plotter(boost::make_shared<gd_plotter>());
}

namespace {

// True when both names lead to the same existing file.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int run_steps(int argc, char** argv) {
  program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "ratescope";
  register_plotters();

  option_values values;
  const option_descriptions options(values);

  po::variables_map map;
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    po::store(po::command_line_parser(args).options(options.whole).positional(options.positional).run(),
              map);
  } catch (const po::error& e) {
    std::cerr << options.available << "\nERROR: " << e.what();
    return exit_usage;
  }
  po::notify(map);
  const bool image_requested = map.count("image") > 0;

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

  values.plotter_name = to_lower(values.plotter_name);
  if (values.plotter_name == "list") {
    std::cerr << "Available plotters:\n";
    print_list(bitrate_plotter::list_plotters());
    std::cerr << std::endl;
    return std::cerr ? exit_ok : exit_io_error;
  }

  if (!map.count("input")) {
    std::cerr << banner << "No input file provided" << std::endl;
    print_usage(std::cerr);
    std::cerr << options.available;
    return exit_usage;
  }

  std::cout << banner;
  // Opened once, here: a second open could block on a FIFO whose writer
  // has gone.
  mp3::stream input(values.input_file);
  if (!input.is_open()) {
    std::cerr << "Failed to read from input file " << values.input_file << std::endl;
    return exit_no_input;
  }

  try {
    const plotter_type requested = image_requested ? graphical | file_output : textual | printed;
    const bitrate_plotter& plotter = values.plotter_name.empty()
                                         ? bitrate_plotter::find_plotter_by_type(requested)
                                         : bitrate_plotter::find_plotter_by_name(values.plotter_name);
    const bool image_output = type_matches(plotter.type(), graphical);
    if (values.output_file.empty()) values.output_file = values.input_file + ".png";
    plot_options plot_opts(values.output_file);

    // Writing the picture over the file being read would destroy it.
    if (image_output && same_file(values.output_file, values.input_file))
      throw e_write_failure("Refusing to overwrite the input file " + values.output_file);

    input.scan();
    input.print_report();

    if (image_output) {
      if (!ends_with(plot_opts.output_file, ".png"))
        log_stream() << "Warning: output filename doesn't end in '.png', but output *will* be PNG\n";
      if (map.count("old-colourscheme") || map.count("old-colorscheme"))
        plot_opts.old_colourscheme = true;
    } else {
      std::cout << "* Bitrate plot:\n";
    }
    plotter.plot(input, plot_opts);
  } catch (const e_error& e) {
    std::cerr << program_name << ": " << e.what() << std::endl;
    return e.code();
  }
  return exit_ok;
}

}  // namespace

int run(int argc, char** argv) {
  int code = exit_software;
  try {
    code = run_steps(argc, argv);
  } catch (const std::exception& e) {
    // Not one of the program's own errors: out of memory, say.
    std::cerr << program_name << ": " << e.what() << std::endl;
    return exit_software;
  }
  if (code == exit_ok) {
    std::cout.flush();
    if (!std::cout) {
      std::cerr << program_name << ": Failed to write to standard output" << std::endl;
      return exit_io_error;
    }
  }
  return code;
}

}  // namespace ratescope
