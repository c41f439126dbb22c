// How a run shows its files: the output writer interface, the text, JSON
// and CSV writers (writers.h has the table of them all), and the analysis
// of a file as data (one JSON object, or one CSV row).
#ifndef RATESCOPE_WRITERS_FORMATS_H
#define RATESCOPE_WRITERS_FORMATS_H

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ratescope {

namespace mp3 {
class stream;
}

class run_totals;

/// One output format: what it writes before the files, for each file and
/// after them. The text format's reports and charts are written by the
/// analysis itself as it goes (the spinner and the warnings interleave with
/// them), so its writer streams reports and makes no records.
class output_writer {
 public:
  virtual ~output_writer() = default;

  /// The format's name, as --format takes it.
  virtual const char* name() const = 0;
  /// True when the analysis writes each file's report and chart itself;
  /// false when it makes the file's summary for record().
  virtual bool streams_reports() const = 0;
  /// What comes before the first file: the banner, or a CSV header row.
  virtual std::string begin() const = 0;
  /// A file's record from its summary (json_summary), with its line end;
  /// empty for a writer that streams reports.
  virtual std::string record(const nlohmann::ordered_json& summary) const = 0;
  /// What comes after the last file, which may tell the totals of the
  /// run's files.
  virtual std::string end(const run_totals& totals) const;
};

/// The writers of the text format (the default), of --format json (JSON
/// Lines) and of --format csv. The table of every format is in writers.h.
const output_writer& text_writer();
const output_writer& json_writer();
const output_writer& csv_writer();

/// The object of a file for --format json (its keys are listed in the
/// manual). scanned is the stream after a successful scan, or nullptr when
/// the file failed; then every key but "file" and "error" is null.
nlohmann::ordered_json json_summary(const std::string& file, const mp3::stream* scanned);

/// Sets the "error" key of a summary: the message, the exit code and the
/// line that may go with the message (null when empty).
void set_error(nlohmann::ordered_json& summary, const std::string& message, int exit_code,
               const std::string& detail = "");


/// The message of a summary's "error" and the line that goes with it, as
/// one text.
std::string error_text(const nlohmann::ordered_json& error);

/// A number of a summary as the records write it: a whole number as one
/// (128, not 128.0), any other as JSON does (85.27).
std::string number_text(const nlohmann::ordered_json& value);

/// The lowest and highest bitrates in kbit/s of a summary's chart that
/// have frames, free format as 0; neither when none has (or the file
/// failed).
struct bitrate_range {
  std::optional<int> lowest;
  std::optional<int> highest;
};
bitrate_range bitrate_range_of(const nlohmann::ordered_json& summary);

/// The header row of --format csv, with its line end (CR LF, as RFC 4180
/// has it).
std::string csv_header();

/// The row of a summary made by json_summary, with its line end.
std::string csv_row(const nlohmann::ordered_json& summary);

}  // namespace ratescope

#endif
