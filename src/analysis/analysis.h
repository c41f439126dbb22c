// The analysis of one input file, from opening it to its plot or summary.
#ifndef RATESCOPE_ANALYSIS_ANALYSIS_H
#define RATESCOPE_ANALYSIS_ANALYSIS_H

#include <ostream>
#include <string>
#include <vector>

#include "analysis/input_identities.h"
#include "mp3/stream.h"
#include "plotters/bitrate_plotter.h"
#include "record/analyse.h"
#include "record/file_summary.h"
#include "writers/output_writer.h"
#include "writers/text_writer.h"

namespace ratescope {

/// How every file of a run is analysed.
struct analysis_settings {
  std::string plotter_name;      ///< lowered; empty to choose by type
  bool image_requested = false;  ///< -g: choose the image plotter by type
  std::string output_file;       ///< the picture's name; empty for the input's name + ".png"
  /// The folder every picture goes into, each named after its input's
  /// path (see picture_file); empty for beside each input.
  std::string picture_dir;
  /// What every plot of the run is drawn with (the colours, the chart's
  /// size, images kept from one picture to the next); the output file, the
  /// input's name and the streams are each file's.
  plot_options plotting{""};
  const output_writer* format = &text_writer();  ///< how each file is shown
  input_identities inputs;       ///< every input of the run: no picture replaces one
  /// The inputs known to fail before they are opened, by their place
  /// among the files of the run (sorted).
  std::vector<unreadable_input> unreadable;
  std::string program_name = "ratescope";  ///< as the system passed it, before messages
  analysis_options options;      ///< how each file is analysed (--strict)
  /// --only-problems: clean files show nothing, neither their records nor
  /// their text reports (they are counted all the same).
  bool only_problems = false;
};

/// Where the analysis of one file writes what its format shows as it goes:
/// its figures to out, the warnings and findings about it to warnings, the
/// closing lines of the scan and a plotter's notes to log; and who hears of
/// the scan's progress, if anyone.
struct analysis_output {
  std::ostream& out;
  std::ostream& warnings;
  std::ostream& log;
  mp3::scan_progress* progress = nullptr;
};

/// How the analysis of a file ended.
struct file_result {
  file_summary summary;        ///< the file's record; its error is the file's failure, if any
  int open_error = 0;          ///< the errno of an open that failed (exit code 66), else 0
  bool out_of_memory = false;  ///< the failure was for want of memory

  /// 0, or the code of the failure.
  int exit_code() const { return exit_code_of(summary); }
};

/// The plotter that settings choose: the one named, else the first image
/// plotter for -g, else the first text plotter. Throws
/// bitrate_plotter::e_no_plotter_matches_name (70) for a name that none
/// has.
const bitrate_plotter& chosen_plotter(const analysis_settings& settings);

/// The plotter that settings choose; null for a name that no plotter has,
/// which the analysis of each file reports, with the names there are.
const bitrate_plotter* chosen_plotter_if_any(const analysis_settings& settings);

/// Whether the plotter that settings choose draws pictures.
bool draws_pictures(const analysis_settings& settings);

/// The file the picture of input is written to: settings.output_file when
/// there is one; else in settings.picture_dir, flat_name(input) + ".png"
/// (util/flat_name.h), so that inputs of one name in different folders
/// get pictures of their own; else input + ".png", beside it.
std::string picture_file(const analysis_settings& settings, const std::string& input);

/// Opens the file ("-" for standard input), chooses the plotter, scans the
/// file and shows it as settings say: the notes of the scan and what the
/// format shows of its figures (in text, the report and chart), then the
/// picture when one is asked for; the record in the result.
/// A file that cannot be opened fails with 66 and the system's reason as
/// the message ("No such file or directory").
/// Every failure is caught and given back in the result; one that is not
/// the program's own (out of memory, say) with exit code 70.
file_result analyse_file(const std::string& name, const analysis_settings& settings, analysis_output& output);

/// The result of a file that cannot be opened for reason (an errno value),
/// as analyse_file gives it: 66, the system's reason as the message.
file_result failed_open(const std::string& name, int reason, const analysis_settings& settings);

}  // namespace ratescope

#endif
