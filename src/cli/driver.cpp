#include "cli/driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/thread/thread.hpp>

#include "errors.h"
#include "analysis/analysis.h"
#include "analysis/captured_output.h"
#include "cli/inputs.h"
#include "analysis/collection.h"
#include "cli/options.h"
#include "plotters/chart_plotter.h"
#include "plotters/console_plotter.h"
#include "plotters/gd_plotter.h"
#include "record/file_summary.h"
#include "util/log_stream.h"
#include "util/spinner.h"
#include "util/text.h"
#include "util/thread_resources.h"
#include "writers/output_writer.h"
#include "writers/output_writers.h"

namespace ratescope {

namespace po = boost::program_options;

void register_plotters() {
  bitrate_plotter::register_plotter(boost::make_shared<console_plotter>());
  bitrate_plotter::register_plotter(boost::make_shared<gd_plotter>());
  // After gd, so that -g (the first graphical plotter) keeps its picture.
  bitrate_plotter::register_plotter(boost::make_shared<chart_plotter>());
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

// What the command line says, as the option library parsed it.
struct command_line {
  option_values values;
  option_descriptions options{values, output_format_names()};
  po::variables_map map;
  /// The files known to fail before they are opened (see gather_files).
  std::vector<unreadable_input> unreadable;
  bool has(const char* option) const { return map.count(option) > 0; }
};

// Parses argv into line; the exit code of a usage error, or nothing.
std::optional<int> parse(int argc, char** argv, command_line& line) {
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
                  .options(line.options.whole)
                  .positional(line.options.positional)
                  .extra_style_parser(line.options.file_name_runs)
                  .run(),
              line.map);
  } catch (const po::error& e) {
    std::cerr << line.options.available << "\nERROR: " << e.what();
    return exit_usage;
  }
  po::notify(line.map);
  line.values.input_files.insert(line.values.input_files.end(), argv + trailing_names, argv + argc);
  return std::nullopt;
}

// Help, the version or the plotter list, when asked for: its exit code.
std::optional<int> answer_requests(const command_line& line) {
  if (line.has("help") || line.has("help-full")) {
    std::cout << banner;
    print_usage(std::cout);
    std::cout << (line.has("help") ? line.options.available : line.options.whole) << std::endl;
    return exit_ok;
  }
  if (line.has("version")) {
    std::cout << banner;
    print_version();
    return exit_ok;
  }
  if (to_lower(line.values.plotter_name) == "list") {
    std::cerr << "Available plotters:\n";
    print_list(bitrate_plotter::list_plotters());
    std::cerr << std::endl;
    return std::cerr ? exit_ok : exit_io_error;
  }
  return std::nullopt;
}

// The files of the run: those named, those of a --files-from list, and
// with -r those below the folders among them; the exit code of a failure,
// or nothing. What the list or the walk could not read is kept in place,
// to fail there.
std::optional<int> gather_files(command_line& line) {
  std::vector<std::string>& files = line.values.input_files;
  if (line.has("files-from")) {
    try {
      read_name_list(line.values.files_from, line.has("null"), files, line.unreadable);
    } catch (const e_error& e) {
      if (e.code() == exit_usage) return usage_error(line.options, e.what());
      std::cerr << program_name << ": " << e.what() << std::endl;
      return e.code();
    }
  } else if (line.has("null")) {
    return usage_error(line.options, "option '-0' is for the list of '--files-from'");
  }
  if (files.empty()) {
    std::cerr << banner << "No input file provided" << std::endl;
    print_usage(std::cerr);
    std::cerr << line.options.available;
    return exit_usage;
  }
  if (line.has("recursive")) {
    files = walk_folders(files, line.unreadable);
    if (files.empty()) {
      std::cerr << program_name << ": No MPEG audio files found" << std::endl;
      return exit_no_input;
    }
  }
  return std::nullopt;
}

// The picture that would replace the --files-from list, or "": -o's, or
// with none, an input's picture (beside it, or in --picture-dir).
std::string picture_over_list(const command_line& line, const analysis_settings& settings,
                              const std::vector<std::string>& files) {
  const auto list = identity_of(line.values.files_from);
  if (!list) return "";
  if (line.has("output")) return line.values.output_file != "-" && identity_of(line.values.output_file) == list
                                     ? line.values.output_file
                                     : "";
  for (const std::string& file : files) {
    if (file == "-") continue;
    std::string picture = picture_file(settings, file);
    if (identity_of(picture) == list) return picture;
  }
  return "";
}

// The exit code of a --picture-dir that is no folder, told on standard
// error with the system's reason; nothing for a folder. Whether the
// pictures can be written there each picture tells, as beside its input.
std::optional<int> check_picture_dir(const std::string& dir) {
  struct stat st {};
  int reason = 0;
  if (::stat(dir.c_str(), &st) != 0) reason = errno;
  else if (!S_ISDIR(st.st_mode)) reason = ENOTDIR;
  if (reason == 0) return std::nullopt;
  std::cerr << program_name << ": --picture-dir " << dir << ": " << std::generic_category().message(reason)
            << std::endl;
  return exit_cant_create;
}

// What the plotter that will draw takes from the command line: its usage
// error's exit code, or nothing. A name that no plotter has takes no
// --size.
std::optional<int> settle_plotter(const command_line& line, analysis_settings& settings) {
  plot_request request;
  if (line.has("size")) request.size = &line.values.size;
  if (line.has("output")) request.output_file = &line.values.output_file;
  const bitrate_plotter* const plotter = chosen_plotter_if_any(settings);
  const std::optional<std::string> refused = plotter != nullptr ? plotter->settle(request, settings.plotting)
                                                                : bitrate_plotter::takes_no_size(request);
  if (refused) return usage_error(line.options, *refused);
  return std::nullopt;
}

// The settings of the run and its number of jobs, from a command line the
// run can take; the exit code of a usage error, or nothing. Looks up every
// input, once, before any is read.
std::optional<int> settle(const command_line& line, analysis_settings& settings, unsigned& jobs) {
  const option_values& values = line.values;
  const std::vector<std::string>& files = values.input_files;
  settings.image_requested = line.has("image");
  settings.picture_dir = values.picture_dir;
  settings.plotter_name = to_lower(values.plotter_name);
  settings.format = find_output_writer(values.format);
  if (settings.format == nullptr)
    return usage_error(line.options, "the argument ('" + values.format + "') for option '--format' is invalid (" +
                                         output_format_names() + ")");
  if (values.jobs < 0)
    return usage_error(line.options,
                       "the argument ('" + std::to_string(values.jobs) + "') for option '--jobs' is invalid");
  if (line.has("picture-dir") && line.has("output"))
    return usage_error(line.options, "option '--picture-dir' names each picture after its input and cannot be "
                                     "used with '--output', which names the one picture");
  if (files.size() > 1 && line.has("output"))
    return usage_error(line.options,
                       "option '--output' names one picture and cannot be used with more than one input file");
  if (line.has("output") && values.output_file == "-" && !settings.format->shows_one_file_as_it_goes())
    return usage_error(line.options, "option '--output -' puts the picture on standard output, where --format " +
                                         values.format + " puts its records");
  const bool picture_wanted = draws_pictures(settings);
  if (picture_wanted && !line.has("output") && std::find(files.begin(), files.end(), "-") != files.end())
    return usage_error(line.options,
                       "the picture of standard input needs a name: give it with -o (-o - for standard output)");
  // As gzip does: a picture is no text for a person to read.
  if (picture_wanted && line.has("output") && values.output_file == "-" && ::isatty(STDOUT_FILENO))
    return usage_error(line.options, "refusing to write a picture to a terminal");
  if (line.has("picture-dir"))
    if (const auto failed = check_picture_dir(values.picture_dir)) return failed;
  const unsigned wanted = values.jobs == 0 ? std::max(1u, boost::thread::hardware_concurrency())
                                           : static_cast<unsigned>(values.jobs);
  jobs = std::min(wanted, max_jobs);
  // Before any thread of the run starts: the lookups below may start some.
  tallow::limit_thread_resources(jobs);
  // The list was read first, from whatever it names: standard input, a
  // FIFO, a device, which cannot be read again as an input.
  if (line.has("files-from")) {
    std::vector<std::string> with_list{values.files_from};
    with_list.insert(with_list.end(), files.begin(), files.end());
    settings.inputs = input_identities(with_list, jobs);
  } else {
    settings.inputs = input_identities(files, jobs);
  }
  auto [first_name, second_name] = settings.inputs.stream_named_twice();
  // A list that names standard input has it to itself, whatever it is.
  if (first_name.empty() && line.has("files-from") && std::find(files.begin(), files.end(), "-") != files.end() &&
      identity_of(values.files_from) == identity_of("-")) {
    first_name = values.files_from;
    second_name = "-";
  }
  if (!first_name.empty())
    return usage_error(line.options, "'" + first_name + "' and '" + second_name +
                                         "' name one input (standard input, a FIFO or a device), which can be read "
                                         "only once");
  if (picture_wanted && line.has("files-from")) {
    const std::string picture = picture_over_list(line, settings, files);
    if (!picture.empty()) {
      std::cerr << program_name << ": Refusing to overwrite the list of files " << picture << std::endl;
      return exit_cant_create;
    }
  }
  settings.unreadable = line.unreadable;
  settings.output_file = values.output_file;
  settings.program_name = program_name;
  settings.options.decode = line.has("decode") || line.has("loudness");
  settings.options.loudness = line.has("loudness");
  if (line.has("strict")) {
    // A comma list of what fails a file: damage, notes, transcode (which
    // decodes, as --loudness does: the spectrum is the decoding pass's).
    std::string_view rest = line.values.strict;
    for (;;) {
      const std::string_view word = rest.substr(0, rest.find(','));
      if (word == "damage") settings.options.fail_on_damage = true;
      else if (word == "notes") settings.options.fail_on_notes = true;
      else if (word == "transcode") settings.options.fail_on_transcode = settings.options.decode = true;
      else
        return usage_error(line.options, "--strict takes a comma list of damage, notes and transcode, not '" +
                                             std::string(word) + "'");
      if (word.size() == rest.size()) break;
      rest.remove_prefix(word.size() + 1);
    }
  }
  settings.plotting.old_colourscheme = line.has("old-colourscheme") || line.has("old-colorscheme");
  settings.only_problems = line.has("only-problems");
  return settle_plotter(line, settings);
}

// -o and --picture-dir say where pictures go: a run that draws none is
// told, once, that they do nothing, and goes on as without them. "-o -"
// is no name: it also moves a one-file text report to standard error,
// picture or not. A plotter name that no plotter has fails each file,
// which says more.
void warn_of_idle_picture_options(const command_line& line, const analysis_settings& settings) {
  if (chosen_plotter_if_any(settings) == nullptr || draws_pictures(settings)) return;
  const char* const why = " has no effect without a picture plotter (-g or -p chart)";
  if (line.has("output") && line.values.output_file != "-") std::cerr << "WARNING: -o" << why << std::endl;
  if (line.has("picture-dir")) std::cerr << "WARNING: --picture-dir" << why << std::endl;
}

// The spinner on standard error, turning while a scan walks the frames.
class spinner_progress : public mp3::scan_progress {
 public:
  void started() override { spinner_start(); }
  void advanced() override { spinner_tick(); }
  void stopped() override { spinner_stop(); }
};

// One file in text: written as it goes, the spinner turning meanwhile. A
// picture on standard output has it alone: the text goes to standard
// error. With --only-problems the text is held until the file's verdict is
// known, and a clean file shows none of it, not the banner either.
int analyse_one(const std::string& file, const analysis_settings& settings) {
  std::ostream& text_out = settings.output_file == "-" ? std::cerr : std::cout;
  capture held;
  capture_buffer held_out(held, false);
  capture_buffer held_err(held, true);
  std::ostream held_out_stream(&held_out);
  std::ostream held_err_stream(&held_err);
  const bool holding = settings.only_problems;
  std::ostream& out = holding ? held_out_stream : text_out;
  std::ostream& err = holding ? held_err_stream : std::cerr;
  out << settings.format->begin();
  spinner_progress spinner;
  analysis_output output{out, err, holding ? held_err_stream : log_stream(), &spinner};
  const int unreadable = unreadable_reason(settings.unreadable, 0);
  const file_result result =
      unreadable != 0 ? failed_open(file, unreadable, settings) : analyse_file(file, settings, output);
  if (holding) {
    if (!held_out_stream || !held_err_stream) throw std::bad_alloc();
    if (verdict_of(result.summary) == verdict::clean && !likely_transcoded(result.summary))
      return result.exit_code();
    write_capture(held, text_out, std::cerr);
  }
  if (const std::optional<file_error>& error = result.summary.error) {
    if (error->exit_code == exit_no_input) {
      std::cerr << "Failed to read from input file " << file << "\n" << error->message << std::endl;
    } else {
      std::cerr << program_name << ": " << error->message << std::endl;
      if (!error->detail.empty()) std::cerr << error->detail << std::endl;
    }
  }
  return result.exit_code();
}

int run_steps(int argc, char** argv) {
  program_name = argc > 0 && argv[0] != nullptr ? argv[0] : "ratescope";
  register_plotters();
  command_line line;
  if (const auto failed = parse(argc, argv, line)) return *failed;
  if (const auto answered = answer_requests(line)) return *answered;
  if (const auto failed = gather_files(line)) return *failed;
  analysis_settings settings;
  unsigned jobs = 1;
  if (const auto failed = settle(line, settings, jobs)) return *failed;
  warn_of_idle_picture_options(line, settings);
  const std::vector<std::string>& files = line.values.input_files;
  // The plotter readies what it needs while the files are read (the chart
  // its drawing module); the threads that draw are the collection's
  // workers, or this one.
  std::unique_ptr<plot_preparation> preparing;
  if (const bitrate_plotter* const plotter = chosen_plotter_if_any(settings)) {
    plot_options plotting = settings.plotting;
    plotting.output_file = settings.output_file;
    preparing = plotter->prepare(plotting, jobs > 1 ? std::min<std::size_t>(jobs, files.size()) : 1);
  }
  // One file whose report streams is written as it goes; anything else is
  // a collection of records.
  if (files.size() > 1 || !settings.format->shows_one_file_as_it_goes())
    return analyse_collection(files, std::move(settings), jobs);
  return analyse_one(files.front(), settings);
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
