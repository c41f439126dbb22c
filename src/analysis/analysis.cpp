#include "analysis/analysis.h"

#include <exception>
#include <new>
#include <optional>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>

#include "errors.h"
#include "plotters/bitrate_plotter.h"
#include "record/analyse.h"
#include "util/flat_name.h"

namespace ratescope {

namespace {

// The plotter that draws the picture settings ask for; null when none is
// asked for (the text report has its chart).
const bitrate_plotter* picture_plotter(const analysis_settings& settings) {
  if (!settings.image_requested && settings.plotter_name.empty()) return nullptr;
  const bitrate_plotter& plotter = chosen_plotter(settings);
  return type_matches(plotter.type(), graphical) ? &plotter : nullptr;
}

// Writes notes through the format, as they were said: the closing lines to
// the log, the rest to the warnings.
void tell(const std::vector<mp3::scan_note>& notes, const mp3::findings& findings, const analysis_settings& settings,
          analysis_output& output) {
  for (const mp3::scan_note& note : notes) {
    const std::string text = settings.format->note(note, findings);
    if (text.empty()) continue;
    std::ostream& to = note.what == mp3::scan_note::kind::log ? output.log : output.warnings;
    to << text << std::flush;
  }
}

// Passes what a plotter writes to its log on through the format, as notes
// of the log, as it comes.
class plot_notes : public std::streambuf {
 public:
  plot_notes(const analysis_settings& settings, analysis_output& output) : settings_(settings), output_(output) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char ch = traits_type::to_char_type(c);
      pass(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    pass(text, n);
    return n;
  }

 private:
  void pass(const char* text, std::streamsize n) {
    tell({{mp3::scan_note::kind::log, std::string(text, static_cast<std::size_t>(n))}}, {}, settings_, output_);
  }

  const analysis_settings& settings_;
  analysis_output& output_;
};

void show(mp3::stream& input, const std::string& name, const analysis_settings& settings, analysis_output& output,
          file_result& result) {
  const bitrate_plotter* const plotter = picture_plotter(settings);
  plot_options options = settings.plotting;
  options.output_file = picture_file(settings, name);
  options.input_name = name;
  options.out = &output.out;

  // Writing the picture over a file the run reads would destroy it.
  const bool to_standard_output = options.output_file == "-";
  if (plotter != nullptr && !to_standard_output && settings.inputs.holds(options.output_file))
    throw e_write_failure("Refusing to overwrite the input file " + options.output_file);

  std::optional<audio::decode_pass> decoding;
  start_decoding(decoding, input, name, settings.options);
  try {
    input.scan(output.progress);
  } catch (const std::exception&) {
    // What the scan said before it failed is told before its failure.
    tell(input.notes, input.findings, settings, output);
    throw;
  }
  file_summary summary = summarise(name, input);
  if (plotter != nullptr) summary.picture_file = options.output_file;
  tell(summary.notes, summary.findings, settings, output);
  if (decoding) {
    finish_decoding(*decoding, summary);
    output.warnings << settings.format->decoded(summary) << std::flush;
  }
  output.out << settings.format->report(summary) << std::flush;
  if (plotter != nullptr) {
    // What the plotter says is a note like the scan's, told as it comes:
    // "Using the ... output module" before the picture is drawn.
    plot_notes notes(settings, output);
    std::ostream plot_log(&notes);
    options.log = &plot_log;
    if (summary.decoding && summary.decoding->spectrum) options.spectrum = &*summary.decoding->spectrum;
    plotter->plot(input, options);
  }
  summary.error = failure_after_scan(input, summary, settings.options);
  result.summary = std::move(summary);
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

std::string picture_file(const analysis_settings& settings, const std::string& input) {
  if (!settings.output_file.empty()) return settings.output_file;
  if (settings.picture_dir.empty()) return input + ".png";
  const std::string& dir = settings.picture_dir;
  return dir + (dir.back() == '/' ? "" : "/") + flat_name(input) + ".png";
}

file_result analyse_file(const std::string& name, const analysis_settings& settings, analysis_output& output) {
  file_result result;
  // Opened once, here: a second open could block on a FIFO whose writer
  // has gone.
  mp3::stream input(name);
  if (!input.is_open()) return failed_open(name, input.open_error(), settings);
  const auto fail = [&](const std::string& message, int code, const std::string& detail = "") {
    // A file that fails keeps no figures, what the scan said before it did.
    result.summary = failed_summary(name, {message, code, detail}, &input);
  };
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

file_result failed_open(const std::string& name, int reason, const analysis_settings&) {
  // The system's reason is the message; a one-file run puts it after its
  // own line (see analysis.h).
  file_result result;
  result.open_error = reason;
  result.summary = failed_summary(name, open_failure(reason));
  return result;
}

}  // namespace ratescope
