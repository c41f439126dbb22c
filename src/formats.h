// The analysis of a file as data: one JSON object, or one CSV row.
#ifndef RATESCOPE_FORMATS_H
#define RATESCOPE_FORMATS_H

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ratescope {

namespace mp3 {
class stream;
}

/// The object of a file for --format json (its keys are listed in the
/// manual). scanned is the stream after a successful scan, or nullptr when
/// the file failed; then every key but "file" and "error" is null.
nlohmann::ordered_json json_summary(const std::string& file, const mp3::stream* scanned);

/// Sets the "error" key of a summary: the message, the exit code and the
/// line that may go with the message (null when empty).
void set_error(nlohmann::ordered_json& summary, const std::string& message, int exit_code,
               const std::string& detail = "");

/// The exact playing time of the chart's frames: their samples at each
/// sampling rate over that rate, added up.
double duration_seconds(const mp3::stream& scanned);

/// The header row of --format csv, with its line end (CR LF, as RFC 4180
/// has it).
std::string csv_header();

/// The row of a summary made by json_summary, with its line end.
std::string csv_row(const nlohmann::ordered_json& summary);

}  // namespace ratescope

#endif
