/*
 * Turns a scanned stream into a JSON object and writes that object as a JSON line or a CSV row.
 * json_summary builds the object from the small *_of helpers, set_error fills in its "error" key,
 * and the writers' record() then takes the finished summary. The CSV side reads only the summary,
 * never the stream, so a key renamed in json_summary must be renamed in csv_row and
 * bitrate_range_of too. Null stands for what is unknown or absent throughout, and becomes an empty
 * CSV field where the value is written directly.
 */
#include "writers/formats.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mp3/frame.h"
#include "mp3/names.h"
#include "mp3/stream.h"
#include "mp3/vbr_header.h"
#include "plotters/console_plotter.h"
#include "util/text.h"
#include "version.h"

namespace ratescope {

using json = nlohmann::ordered_json;

namespace {

// The version as written after "MPEG-" ("1" for the reserved code, which
// no frame has).
const char* version_text(std::int32_t version) {
  // mp3::version_number gives null for a code without a number, and a null pointer must not reach
  // the json constructor as a string.
  const char* number = mp3::version_number(version);
  return number != nullptr ? number : "1";
}

// 1 for Layer I up to 3 for Layer III, as people count; null when reserved.
json layer_number(std::int32_t layer) {
  // 0 is the helper's sign for a reserved layer and is not passed on as a number.
  const int number = mp3::layer_number(layer);
  return number != 0 ? json(number) : json(nullptr);
}

// The size here is the tag's own size field, without the 10 bytes that tags_of adds: a field of
// 1000 is 1000 here and 1010 there.
json id3v2_of(const mp3::stream& s) {
  if (s.start != mp3::start_id3v2) return nullptr;
  return {{"version", "2." + std::to_string(s.tag.version[0]) + "." + std::to_string(s.tag.version[1])},
          {"flags", s.tag.flags},
          {"size", s.tag.size}};
}

// Every tag of the file, where it is and how big: the ID3v2 tag at the
// start and those after the audio; null for a kind the file lacks.
json tags_of(const mp3::stream& s) {
  // All four keys are set first, so they are present in this order whichever tags the file has;
  // the code below only replaces nulls.
  json tags = {{"id3v2", nullptr}, {"id3v1", nullptr}, {"apev2", nullptr}, {"lyrics3", nullptr}};
  if (s.start == mp3::start_id3v2)
    tags["id3v2"] = {{"position", 0},
                     {"version", "2." + std::to_string(s.tag.version[0]) + "." + std::to_string(s.tag.version[1])},
                     {"size", 10 + std::uint64_t{s.tag.size}}};
  // Each kind has one key, so if a kind comes up twice the later tag in the list replaces the
  // earlier one.
  for (const mp3::tail_tag& t : s.tail_tags.tags) {
    // Whatever is neither id3v1 nor apev2 lands under "lyrics3", so a new tail_tag_kind needs a
    // branch of its own here.
    const char* key = t.kind == mp3::tail_tag_kind::id3v1 ? "id3v1" : t.kind == mp3::tail_tag_kind::apev2 ? "apev2" : "lyrics3";
    tags[key] = {{"position", t.position}, {"size", t.size}};
  }
  return tags;
}

// "crc" is true when the protection field is 0: in an MPEG audio header a cleared protection bit
// means that a CRC follows.
json first_frame_of(const mp3::frame& f) {
  return {{"position", f.position},
          {"version", version_text(f.version)},
          {"layer", layer_number(f.layer)},
          {"crc", f.protection == 0},
          {"bitrate_kbps", f.bitrate},
          {"sampling_rate_hz", f.sampling_rate},
          {"channel_mode", mp3::channel_mode_name(f.channel_mode)}};
}

// The counts are null when the header does not carry them, which keeps a missing count apart from
// a stored 0.
json vbr_header_of(const mp3::vbr_info& vbr) {
  if (!vbr.header) return nullptr;
  return {{"kind", mp3::vbr_kind_name(vbr.header->kind)},
          {"is_vbr", vbr.is_vbr},
          {"frames", vbr.has_frame_count ? json(vbr.frame_count) : json(nullptr)},
          {"bytes", vbr.has_byte_count ? json(vbr.byte_count) : json(nullptr)},
          {"toc", vbr.has_toc},
          {"scale", vbr.has_scale}};
}

// The samples the encoder says the file plays: every audio frame's
// samples, less the encoder's delay and padding.
json gapless_samples_of(const mp3::stream& s) {
  // Delay and padding are used only from a detailed tag; without one the result is null, not the
  // untrimmed count.
  const std::optional<mp3::encoder_tag>& tag = s.vbr.encoder;
  if (!tag || !tag->detailed) return nullptr;
  const std::uint64_t samples = s.histogram().samples;
  const std::uint64_t trimmed = std::uint64_t{tag->delay} + tag->padding;
  // The values are unsigned, so a trim larger than the audio would wrap round to a huge number; it
  // gives 0 instead. With 11520 samples, a delay of 576 and a padding of 1000 the result is 9944;
  // with 1152 samples it is 0.
  return samples >= trimmed ? json(samples - trimmed) : json(0);
}

// A tag that is not detailed gives its name and tag_crc_ok, with null for the rest. In a detailed
// tag a lowpass, delay or padding of 0 is kept as 0, while an unset vbr_method becomes null.
json encoder_of(const mp3::stream& s) {
  const std::optional<mp3::encoder_tag>& tag = s.vbr.encoder;
  if (!tag) return nullptr;
  const bool detailed = tag->detailed;
  return {{"name", tag->name},
          {"vbr_method", detailed && tag->vbr_method ? json(tag->vbr_method) : json(nullptr)},
          {"lowpass_hz", detailed ? json(tag->lowpass_hz) : json(nullptr)},
          {"delay", detailed ? json(tag->delay) : json(nullptr)},
          {"padding", detailed ? json(tag->padding) : json(nullptr)},
          {"gapless_samples", gapless_samples_of(s)},
          {"tag_crc_ok", tag->tag_crc_ok}};
}

// A finding that did not occur is null, except that the lists are then empty and the plain counts
// 0. The gap totals come from their own counters, not from the length of "places". For the VBR
// differences, "header" is what the VBR header states and "found" is what the scan counted.
json findings_of(const mp3::stream& s) {
  const mp3::findings& f = s.findings;
  json places = json::array();
  for (const mp3::findings::gap& g : f.gaps) places.push_back({{"position", g.position}, {"bytes", g.bytes}});
  json changes = json::array();
  for (const mp3::findings::stream_change& c : f.stream_changes)
    changes.push_back({{"position", c.position}, {"from", mp3::kind_name(c.from)}, {"to", mp3::kind_name(c.to)}});
  return {{"count", f.count()},
          {"junk_before_first_frame",
           f.junk_before_bytes > 0 ? json{{"after_id3v2", f.junk_after_id3v2},
                                          {"position", f.junk_before_position},
                                          {"bytes", f.junk_before_bytes}}
                                   : json(nullptr)},
          {"bad_headers", f.bad_header_count > 0 ? json{{"count", f.bad_header_count}, {"first_position", f.first_bad_header}}
                                                 : json(nullptr)},
          {"stream_changes", changes},
          {"gaps", {{"count", f.gap_count}, {"bytes", f.gap_bytes}, {"places", places}}},
          {"last_frame_missing_bytes", f.last_frame_missing},
          {"junk_after_last_frame", f.junk_after_bytes > 0
                                        ? json{{"position", f.junk_after_position}, {"bytes", f.junk_after_bytes}}
                                        : json(nullptr)},
          {"vbr_frames", f.vbr_frames_differ ? json{{"header", s.vbr.frame_count}, {"found", f.vbr_frames_found}}
                                             : json(nullptr)},
          {"vbr_bytes", f.vbr_bytes_differ ? json{{"header", s.vbr.byte_count}, {"found", f.stream_bytes}}
                                           : json(nullptr)}};
}

// A CSV field (RFC 4180), quoted where it must be, its text as UTF-8.
std::string csv_field(const std::string& raw) {
  const std::string text = valid_utf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Picks the text by the JSON type: null is an empty field, a string is quoted where needed, and
// the rest goes through number_text, whose output for numbers has no comma to quote.
std::string csv_value(const json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return csv_field(value.get<std::string>());
  return number_text(value);
}

}  // namespace

namespace {

// Makes no records: the empty string from record() adds nothing to what the analysis has already
// written.
class text_output : public output_writer {
 public:
  const char* name() const override { return "text"; }
  bool streams_reports() const override { return true; }
  std::string begin() const override { return RATESCOPE_BANNER; }
  std::string record(const json&) const override { return {}; }
};

class json_output : public output_writer {
 public:
  const char* name() const override { return "json"; }
  bool streams_reports() const override { return false; }
  std::string begin() const override { return {}; }
  // The indent of -1 keeps the object on one line, and line ends inside strings are escaped, so
  // each record is exactly one line. The replace handler matters because dump() throws on invalid
  // UTF-8 by default.
  std::string record(const json& summary) const override {
    // File names are bytes: what is no UTF-8 in them is written as U+FFFD.
    return summary.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  }
};

// Adds only the header and the row; the quoting and the choice of columns are in the functions
// below.
class csv_output : public output_writer {
 public:
  const char* name() const override { return "csv"; }
  bool streams_reports() const override { return false; }
  std::string begin() const override { return csv_header(); }
  std::string record(const json& summary) const override { return csv_row(summary); }
};

}  // namespace

// The default for formats with nothing to say after the last file; a writer that tells totals
// overrides it.
std::string output_writer::end(const run_totals&) const { return {}; }

std::string error_text(const json& error) {
  std::string text = error["message"].get<std::string>();
  if (error.contains("detail") && error["detail"].is_string()) text += " " + error["detail"].get<std::string>();
  return text;
}

std::string number_text(const json& value) {
  // A whole number in the chart's way of writing it: 128, not 128.0.
  if (value.is_number_float()) {
    // The value counts as whole if it survives the trip through an integer: 128.0 comes back equal
    // and is written 128, while 85.27 comes back as 85 and is left to dump().
    const double number = value.get<double>();
    const auto whole = static_cast<std::int64_t>(number);
    if (number == static_cast<double>(whole)) return std::to_string(whole);
  }
  return value.dump();
}

// Needs the "chart" key to exist, though it may be null, as it is for a failed file; both ends are
// then empty.
bitrate_range bitrate_range_of(const json& summary) {
  bitrate_range range;
  if (!summary["chart"].is_array()) return range;
  // The rows run from the lowest bitrate up; the invalid row is no rate.
  for (const json& row : summary["chart"]) {
    const int kbps = row["kbps"].get<int>();
    // The invalid row has kbps -1, so the test must let 0 through, which is free format. Rows
    // without frames are listed too and must not widen the range.
    if (kbps < 0 || row["frames"].get<std::uint64_t>() == 0) continue;
    // The first row that counts sets the lowest and each later one moves the highest, which is
    // right only while the rows ascend. Rows 0:0, 128:40, 320:2 and -1:3 give 128 to 320.
    if (!range.lowest) range.lowest = kbps;
    range.highest = kbps;
  }
  return range;
}

const output_writer& text_writer() {
  // Built on the first call and kept until the program ends, so the reference stays valid; the two
  // writers below work the same way.
  static const text_output text;
  return text;
}

const output_writer& json_writer() {
  static const json_output json_lines;
  return json_lines;
}

const output_writer& csv_writer() {
  static const csv_output csv;
  return csv;
}

// A non-null stream must have at least one frame and a histogram with at least one entry, since
// the first of each is read without a test.
json json_summary(const std::string& file, const mp3::stream* scanned) {
  // Every key is set here, as null where not yet known. An ordered_json keeps the order of
  // insertion, so the assignments below fill the values in without moving a key, and a failed file
  // has the same keys as a scanned one.
  json summary = {{"file", file},          {"id3v2", nullptr},   {"first_frame", nullptr}, {"tags", nullptr},
                  {"vbr_header", nullptr}, {"encoder", nullptr}, {"gapless_samples", nullptr},
                  {"frames", nullptr},  {"chart", nullptr},
                  {"average_kbps", nullptr}, {"size_estimate_bytes", nullptr}, {"duration_seconds", nullptr},
                  {"findings", nullptr},   {"error", nullptr}};
  if (scanned == nullptr) return summary;
  const mp3::stream& s = *scanned;
  const mp3::bitrate_histogram& histogram = s.histogram();
  // The rows in the chart's order: free, the table's bitrates, then invalid.
  json chart = json::array();
  // The histogram's first entry holds the invalid frames, so the loop starts at the second and the
  // first is added last, under -1. bitrate_range_of relies on both the order and the -1.
  for (auto entry = std::next(histogram.counts.begin()); entry != histogram.counts.end(); ++entry)
    chart.push_back({{"kbps", entry->first}, {"frames", entry->second}});
  chart.push_back({{"kbps", -1}, {"frames", histogram.counts.begin()->second}});
  const chart_totals totals = chart_totals_of(histogram);

  summary["id3v2"] = id3v2_of(s);
  summary["tags"] = tags_of(s);
  summary["first_frame"] = first_frame_of(s.frames.front());
  summary["vbr_header"] = vbr_header_of(s.vbr);
  summary["encoder"] = encoder_of(s);
  summary["gapless_samples"] = gapless_samples_of(s);
  summary["frames"] = s.frames.size();
  summary["chart"] = chart;
  // The average comes as text from the chart's totals and is parsed back, so the record has the
  // figure as the chart's totals give it.
  summary["average_kbps"] = std::stod(totals.average);
  summary["size_estimate_bytes"] = totals.size_bytes;
  summary["duration_seconds"] = histogram.duration_seconds();
  summary["findings"] = findings_of(s);
  return summary;
}

// Replaces the whole "error" value, so a second call leaves nothing of the first. The other keys
// are untouched, and an empty detail is stored as null, which error_text skips.
void set_error(json& summary, const std::string& message, int exit_code, const std::string& detail) {
  summary["error"] = {
      {"message", message}, {"exit_code", exit_code}, {"detail", detail.empty() ? json(nullptr) : json(detail)}};
}

std::string csv_header() {
  // These 15 names match the fields of csv_row one for one and in order; a change to one list
  // needs the same change in the other.
  return "file,version,layer,sampling_rate_hz,frames,average_kbps,lowest_kbps,highest_kbps,vbr_header,"
         "duration_seconds,findings,error,channel_mode,vbr_header_kind,encoder\r\n";
}

std::string csv_row(const json& summary) {
  const json& first = summary["first_frame"];
  // A null "first_frame" is the sign of a failed file. Fields inside nested objects are read only
  // after this test, because looking up a key in a const null value throws. Top-level keys such as
  // "frames" need no test: they exist as nulls and csv_value leaves them empty.
  const bool scanned = !first.is_null();
  const bitrate_range range = bitrate_range_of(summary);
  const json& error = summary["error"];
  const std::vector<std::string> fields{
      csv_value(summary["file"]),
      scanned ? csv_value(first["version"]) : "",
      scanned ? csv_value(first["layer"]) : "",
      scanned ? csv_value(first["sampling_rate_hz"]) : "",
      csv_value(summary["frames"]),
      csv_value(summary["average_kbps"]),
      range.lowest ? std::to_string(*range.lowest) : "",
      range.highest ? std::to_string(*range.highest) : "",
      scanned ? (summary["vbr_header"].is_null() ? "no" : "yes") : "",
      csv_value(summary["duration_seconds"]),
      scanned ? csv_value(summary["findings"]["count"]) : "",
      error.is_null() ? "" : csv_field(error_text(error)),
      scanned ? csv_value(first["channel_mode"]) : "",
      scanned && !summary["vbr_header"].is_null() ? csv_value(summary["vbr_header"]["kind"]) : "",
      scanned && !summary["encoder"].is_null() ? csv_value(summary["encoder"]["name"]) : "",
  };
  std::string row;
  // Empty fields still get their comma, so each row has the same number of columns as the header.
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + fields[i];
  return row + "\r\n";
}

}  // namespace ratescope
