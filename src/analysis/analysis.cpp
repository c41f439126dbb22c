#include "analysis/analysis.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "errors.h"
#include "writers/formats.h"
#include "mp3/stream.h"
#include "plotters/bitrate_plotter.h"

namespace ratescope {

namespace {

void show(mp3::stream& input, const std::string& name, const analysis_settings& settings, analysis_output& output,
          file_result& result) {
  const bool text = settings.format->streams_reports();
  // A record draws nothing unless a picture is asked for.
  const bitrate_plotter* const plotter =
      text || settings.image_requested || !settings.plotter_name.empty() ? &chosen_plotter(settings) : nullptr;
  const bool image_output = plotter != nullptr && type_matches(plotter->type(), graphical);
  plot_options options = settings.plotting;
  options.output_file = settings.output_file.empty() ? name + ".png" : settings.output_file;
  options.input_name = name;
  options.out = &output.out;
  options.log = &output.log;

  // Writing the picture over a file the run reads would destroy it.
  const bool to_standard_output = options.output_file == "-";
  if (image_output && !to_standard_output && settings.inputs.holds(options.output_file))
    throw e_write_failure("Refusing to overwrite the input file " + options.output_file);

  input.scan(output.warnings, output.log);
  if (text) input.print_report(output.out);
  if (!image_output && text) output.out << "* Bitrate plot:\n";
  if (plotter != nullptr && (text || image_output)) plotter->plot(input, options);
  if (!text) result.summary = json_summary(name, &input);
  // The figures are of the bytes read, shown as such, and the file fails.
  if (input.changed_while_read) {
    result.exit_code = exit_io_error;
    result.message = mp3::stream::changed_while_read_message;
  } else if (settings.strict && input.findings.count() > 0) {
    // Damage fails the file, for scripts that stop on it.
    const std::uint64_t count = input.findings.count();
    result.exit_code = exit_data_error;
    result.message = "The file is damaged: " + std::to_string(count) + (count == 1 ? " finding" : " findings");
  }
  if (result.exit_code != exit_ok && !text) set_error(result.summary, result.message, result.exit_code);
}

}  // namespace

const bitrate_plotter& chosen_plotter(const analysis_settings& settings) {
  const plotter_type requested = settings.image_requested ? graphical | file_output : textual | printed;
  return settings.plotter_name.empty() ? bitrate_plotter::find_plotter_by_type(requested)
                                       : bitrate_plotter::find_plotter_by_name(settings.plotter_name);
}

const bitrate_plotter* chosen_plotter_if_any(const analysis_settings& settings) {
  try {
    return &chosen_plotter(settings);
  } catch (const bitrate_plotter::e_no_plotter_matches_name&) {
    return nullptr;
  }
}

bool draws_pictures(const analysis_settings& settings) {
  const bitrate_plotter* const plotter = chosen_plotter_if_any(settings);
  return plotter != nullptr && type_matches(plotter->type(), graphical);
}

file_result analyse_file(const std::string& name, const analysis_settings& settings, analysis_output& output) {
  file_result result;
  const auto fail = [&](const std::string& message, int code, const std::string& detail = "") {
    result.exit_code = code;
    result.message = message;
    result.detail = detail;
    if (!settings.format->streams_reports()) {
      result.summary = json_summary(name, nullptr);
      set_error(result.summary, message, code, detail);
    }
  };
  // Opened once, here: a second open could block on a FIFO whose writer
  // has gone.
  mp3::stream input(name);
  if (!input.is_open()) return failed_open(name, input.open_error(), settings);
  try {
    show(input, name, settings, output, result);
  } catch (const e_error& e) {
    fail(e.what(), e.code(), e.detail());
  } catch (const std::bad_alloc&) {
    fail("Out of memory", exit_software);
    result.out_of_memory = true;
  } catch (const std::exception& e) {
    // Not one of the program's own errors: out of memory, say.
    fail(e.what(), exit_software);
  }
  return result;
}

file_result failed_open(const std::string& name, int reason, const analysis_settings& settings) {
  // The system's reason is the message; a one-file run puts it after its
  // own line (see analysis.h).
  file_result result;
  result.exit_code = exit_no_input;
  result.message = std::generic_category().message(reason) + (reason == EISDIR ? " (use -r to walk it)" : "");
  result.open_error = reason;
  if (!settings.format->streams_reports()) {
    result.summary = json_summary(name, nullptr);
    set_error(result.summary, result.message, result.exit_code, result.detail);
  }
  return result;
}

}  // namespace ratescope
