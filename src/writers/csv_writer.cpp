#include "writers/csv_writer.h"

#include <cstddef>
#include <string>
#include <vector>

#include "mp3/names.h"
#include "mp3/vbr_header.h"
#include "util/text.h"

namespace ratescope {

namespace {

// A CSV field (RFC 4180), quoted where it must be, its text as UTF-8.
std::string csv_field(const std::string& raw) {
  const std::string text = valid_utf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

class csv_output : public output_writer {
 public:
  const char* name() const override { return "csv"; }
  std::string begin() const override { return csv_header(); }
  std::string record(const file_summary& summary) const override { return csv_row(summary); }
};

}  // namespace

const output_writer& csv_writer() {
  static const csv_output csv;
  return csv;
}

std::string csv_header() {
  return "file,version,layer,sampling_rate_hz,frames,average_kbps,lowest_kbps,highest_kbps,vbr_header,"
         "duration_seconds,findings,error,channel_mode,vbr_header_kind,encoder\r\n";
}

std::string csv_row(const file_summary& s) {
  const bool scanned = s.scanned;
  const mp3::frame& first = s.first_frame;
  const bitrate_range range = bitrate_range_of(s);
  const int layer = mp3::layer_number(first.layer);
  const std::vector<std::string> fields{
      csv_field(s.file),
      scanned ? csv_field(mp3::version_text(first.version)) : "",
      scanned && layer != 0 ? std::to_string(layer) : "",
      scanned ? std::to_string(first.sampling_rate) : "",
      scanned ? std::to_string(s.frames) : "",
      scanned ? number_text(s.average_kbps) : "",
      range.lowest ? std::to_string(*range.lowest) : "",
      range.highest ? std::to_string(*range.highest) : "",
      scanned ? (s.vbr_header ? "yes" : "no") : "",
      scanned ? number_text(s.duration_seconds) : "",
      scanned ? std::to_string(s.findings.count()) : "",
      s.error ? csv_field(error_text(*s.error)) : "",
      scanned ? csv_field(mp3::channel_mode_name(first.channel_mode)) : "",
      scanned && s.vbr_header ? csv_field(mp3::vbr_kind_name(s.vbr_header->kind)) : "",
      scanned && s.encoder ? csv_field(s.encoder->name) : "",
  };
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + fields[i];
  return row + "\r\n";
}

}  // namespace ratescope
