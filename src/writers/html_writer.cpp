#include "writers/html_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mp3/findings.h"
#include "mp3/names.h"
#include "mp3/vbr_header.h"
#include "util/text.h"
#include "version.h"
#include "writers/run_totals.h"

namespace ratescope {

namespace {

// The page up to the first row of the table: its style, the script that
// sorts the table, the link to the totals and the table's headings. A
// heading with data-type="number" sorts by its cells' data-value.
constexpr const char* page_head_before_generator = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content=")";

constexpr const char* page_head_after_generator = R"(">
<title>ratescope report</title>
<style>
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #1d232b; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.2em; margin: 1.5em 0 .5em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #c9d1db; padding: .25em .5em; text-align: left; vertical-align: top; }
thead th { background: #e8edf3; position: sticky; top: 0; }
table.sortable thead th { cursor: pointer; }
th[aria-sort="ascending"]::after { content: " \25B2"; }
th[aria-sort="descending"]::after { content: " \25BC"; }
td.rate, td.duration, td.average, td.lowest, td.highest { text-align: right; white-space: nowrap; }
td.name { min-width: 14em; max-width: 28em; overflow-wrap: anywhere; white-space: pre-wrap; }
td.format, td.mode, td.encoder-settings { white-space: nowrap; }
tr.failed td { background: #fdecec; }
.error { color: #a3161b; font-weight: bold; margin: 0; }
ul.findings { margin: 0; padding-left: 1.2em; color: #8a4b00; }
svg.chart { display: block; }
svg.chart rect { fill: #2f6db5; }
svg.chart line { stroke: #8795a6; }
table.totals td { text-align: right; }
</style>
<script>
// Sorts the table of files by the column of a heading that is clicked (or
// given Enter), up and then down; the page reads the same without it.
document.addEventListener("DOMContentLoaded", function () {
  var table = document.getElementById("files");
  if (!table) return;
  table.classList.add("sortable");
  var heads = table.tHead.rows[0].cells;
  Array.prototype.forEach.call(heads, function (head, column) {
    head.tabIndex = 0;
    var numeric = head.getAttribute("data-type") === "number";
    function key(row) {
      var cell = row.cells[column];
      if (!numeric) return cell.textContent;
      var value = parseFloat(cell.getAttribute("data-value"));
      return isNaN(value) ? -Infinity : value;
    }
    function sort() {
      var up = head.getAttribute("aria-sort") !== "ascending";
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
      head.setAttribute("aria-sort", up ? "ascending" : "descending");
      var body = table.tBodies[0];
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = key(a), y = key(b);
        var order = numeric ? (x < y ? -1 : x > y ? 1 : 0) : x.localeCompare(y);
        return up ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    }
    head.addEventListener("click", sort);
    head.addEventListener("keydown", function (event) {
      if (event.key === "Enter" || event.key === " ") { event.preventDefault(); sort(); }
    });
  });
});
</script>
</head>
<body>
<h1>Bitrate report</h1>
<p>One row per file, in the order given. <a href="#summary">Summary</a> (after the files)</p>
<table id="files">
<thead>
<tr><th>File</th><th>Format</th><th data-type="number">Sampling rate</th><th data-type="number">Duration</th><th data-type="number">Average kbit/s</th><th data-type="number">Lowest kbit/s</th><th data-type="number">Highest kbit/s</th><th>Mode</th><th>VBR header</th><th>Encoder</th><th>Encoder settings</th><th>Frames per bitrate</th><th>Findings</th></tr>
</thead>
<tbody>
)";

// The chart of a row: one bar a bitrate, as high as its share of the
// frames of the file's most common bitrate.
constexpr int bar_width = 6;
constexpr int bar_gap = 1;
constexpr int chart_height = 28;

// Appends text to page as the page shows text from a file: UTF-8, markup
// as references, control characters as their pictures so that none goes
// unseen, noncharacters as U+FFFD (see append_markup_text).
void append_text(std::string& page, const std::string& raw) { append_markup_text(page, raw, markup::html); }

std::string text_of(const std::string& raw) {
  std::string text;
  append_text(text, raw);
  return text;
}


const char* layer_text(int layer) {
  const char* numeral = mp3::layer_numeral(layer);
  return numeral != nullptr ? numeral : "reserved";
}

// "MPEG-1 Layer III" of a file's first frame.
std::string format_text(const mp3::frame& first) {
  return std::string("MPEG-") + mp3::version_text(first.version) + " Layer " +
         layer_text(mp3::layer_number(first.layer));
}

// A bitrate of the chart as a person reads it.
std::string kbps_text(int kbps) {
  if (kbps == 0) return "free format";
  if (kbps < 0) return "invalid";
  return std::to_string(kbps) + " kbit/s";
}

// A cell that sorts by value; empty for a file without figures.
void append_number_cell(std::string& row, const char* name, const std::string& value, const std::string& shown) {
  row += "<td class=\"";
  row += name;
  row += '"';
  if (!value.empty()) row += " data-value=\"" + value + "\">" + shown;
  else row += '>';
  row += "</td>";
}

void append_cell(std::string& row, const char* name, const std::string& html) {
  row += "<td class=\"";
  row += name;
  row += "\">" + html + "</td>";
}

// The chart of a file's frames per bitrate as inline SVG: a bar for each
// bitrate of its table, free format and invalid frames only where there are
// some, each bar telling its count when pointed at.
std::string chart_svg(const std::vector<chart_row>& chart) {
  std::vector<chart_row> bars;
  std::uint64_t most = 0;
  for (const chart_row& row : chart) {
    if (row.kbps <= 0 && row.frames == 0) continue;
    bars.push_back(row);
    most = std::max(most, row.frames);
  }
  const int width = static_cast<int>(bars.size()) * (bar_width + bar_gap) + bar_gap;
  std::string label = "Frames per bitrate:";
  std::string shapes;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const chart_row& b = bars[i];
    label += (i == 0 ? " " : ", ") + kbps_text(b.kbps) + " " + std::to_string(b.frames);
    if (b.frames == 0) continue;
    // Any frames at all show as one pixel at least.
    const auto height = static_cast<int>(std::max<std::uint64_t>(1, b.frames * (chart_height - 1) / most));
    const int x = bar_gap + static_cast<int>(i) * (bar_width + bar_gap);
    shapes += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(chart_height - 1 - height) +
              "\" width=\"" + std::to_string(bar_width) + "\" height=\"" + std::to_string(height) + "\"><title>" +
              kbps_text(b.kbps) + ": " + std::to_string(b.frames) + (b.frames == 1 ? " frame" : " frames") +
              "</title></rect>";
  }
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(chart_height);
  // The middle of the bottom row of pixels, under the bars.
  const std::string baseline = std::to_string(chart_height - 1) + ".5";
  return "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h + "\" role=\"img\" aria-label=\"" + label + "\">" + shapes +
         "<line x1=\"0\" y1=\"" + baseline + "\" x2=\"" + w + "\" y2=\"" + baseline + "\"></line></svg>";
}

std::string byte_text(std::int64_t position) { return "byte #" + std::to_string(position); }

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

// The sentence of each kind of finding, as the text report warns of it.
struct sentence_row {
  mp3::finding_kind kind;
  std::string (*sentence)(const mp3::finding&);
};
constexpr std::array<sentence_row, mp3::finding_kinds> sentences{{
    {mp3::finding_kind::junk_at_start, [](const mp3::finding& f) {
      return "Junk at the beginning of the file: " + plural(f.bytes, " byte", " bytes") + " before the first frame (from " +
             byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::junk_after_id3v2, [](const mp3::finding& f) {
      return "Junk after the ID3v2 tag: " + plural(f.bytes, " byte", " bytes") + " before the first frame (from " +
             byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::gaps, [](const mp3::finding& f) {
      return "Junk between frames: " + plural(f.bytes, " byte", " bytes") + " skipped in " +
             plural(f.count, " place", " places") + " (the first at " + byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::bad_headers, [](const mp3::finding& f) {
      return "Headers with a bad bitrate or sampling rate: " + std::to_string(f.count) + " (the first at " +
             byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::stream_change, [](const mp3::finding& f) {
      return "The stream changes from " + mp3::kind_name(static_cast<std::uint32_t>(f.expected)) + " to " +
             mp3::kind_name(static_cast<std::uint32_t>(f.found)) + " at " + byte_text(f.position);
    }},
    {mp3::finding_kind::last_frame_cut, [](const mp3::finding& f) { return "The last frame is cut short by " + plural(f.bytes, " byte", " bytes"); }},
    {mp3::finding_kind::junk_after_frames, [](const mp3::finding& f) {
      return "Junk after the last frame: " + plural(f.bytes, " byte", " bytes") + " (from " + byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::stream_joined, [](const mp3::finding& f) {
      return mp3::later_stream_name(f.expected) + " starts at " + byte_text(f.position) + " (" +
             clock_time_tenths(static_cast<double>(f.found) / 1000) + "): files joined";
    }},
    {mp3::finding_kind::no_vbr_header, [](const mp3::finding& f) {
      return "No VBR header, though the frames use " + std::to_string(f.bitrates) + " bitrates (" +
             std::to_string(f.expected) + " to " + std::to_string(f.found) + " kbps)";
    }},
    {mp3::finding_kind::vbr_frame_count, [](const mp3::finding& f) {
      return "The VBR header counts " + std::to_string(f.expected) + " frames, but " + std::to_string(f.found) +
             " follow it";
    }},
    {mp3::finding_kind::vbr_byte_count, [](const mp3::finding& f) {
      return "The VBR header counts " + std::to_string(f.expected) + " bytes, but the frames take " +
             std::to_string(f.found);
    }},
    {mp3::finding_kind::audio_length, [](const mp3::finding& f) {
      return "The encoder wrote " + plural(f.expected, " byte", " bytes") + " of audio, the file holds " +
             std::to_string(f.found);
    }},
    {mp3::finding_kind::audio_checksum, [](const mp3::finding& f) {
      return "The audio differs from what the encoder wrote: its checksum is " + crc_text(static_cast<std::uint16_t>(f.found)) +
             ", the encoder's tag says " + crc_text(static_cast<std::uint16_t>(f.expected));
    }},
    {mp3::finding_kind::frame_crc, [](const mp3::finding& f) {
      return "Frames whose CRC does not hold: " + std::to_string(f.count) + " (the first at " + byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::side_information, [](const mp3::finding& f) {
      return "Frames whose side information cannot be decoded: " + std::to_string(f.count) + " (the first at " +
             byte_text(f.position) + ")";
    }},
}};
static_assert(mp3::has_each_kind_once(sentences), "a sentence for every kind of finding");

// The sentence of a finding.
std::string sentence_of(const mp3::finding& f) {
  for (const sentence_row& row : sentences)
    if (row.kind == f.kind) return row.sentence(f);
  return {};
}

// The last cell of a row: the error of a failed file, then the findings of
// one with figures, or "none".
std::string findings_html(const file_summary& summary) {
  std::string html;
  if (summary.error)
    html += "<p class=\"error\">Failed (exit code " + std::to_string(summary.error->exit_code) + "): " +
            text_of(error_text(*summary.error)) + "</p>";
  if (!summary.scanned) return html;
  if (summary.findings.list.empty()) return html.empty() ? "none" : html;
  html += "<ul class=\"findings\">";
  for (const mp3::finding& f : summary.findings.list)
    html += "<li>" + text_of(sentence_of(f)) + "</li>";
  return html + "</ul>";
}

std::string row_of(const file_summary& summary) {
  const mp3::frame& first = summary.first_frame;
  std::string row = !summary.error ? "<tr class=\"file\">" : "<tr class=\"file failed\">";
  append_cell(row, "name", text_of(summary.file));
  if (!summary.scanned) {
    for (const char* name : {"format", "rate", "duration", "average", "lowest", "highest", "mode", "vbr-header",
                             "encoder", "encoder-settings", "chart"})
      append_cell(row, name, "");
  } else {
    append_cell(row, "format", text_of(format_text(first)));
    const std::string rate = std::to_string(first.sampling_rate);
    append_number_cell(row, "rate", rate, rate + " Hz");
    append_number_cell(row, "duration", number_text(summary.duration_seconds),
                       clock_time_tenths(summary.duration_seconds));
    const std::string average = number_text(summary.average_kbps);
    append_number_cell(row, "average", average, average);
    const bitrate_range range = bitrate_range_of(summary);
    for (const auto& [name, kbps] : {std::pair{"lowest", range.lowest}, std::pair{"highest", range.highest}}) {
      if (kbps) append_number_cell(row, name, std::to_string(*kbps), *kbps == 0 ? "free" : std::to_string(*kbps));
      else append_number_cell(row, name, "", "");
    }
    append_cell(row, "mode", rate_mode_name(rate_mode_of(summary)));
    append_cell(row, "vbr-header", !summary.vbr_header ? "none" : text_of(mp3::vbr_kind_name(summary.vbr_header->kind)));
    append_cell(row, "encoder", !summary.encoder ? "none" : text_of(summary.encoder->name));
    append_cell(row, "encoder-settings",
                summary.encoder && summary.encoder->settings
                    ? text_of(summary.encoder->settings->line)
                    : "");
    append_cell(row, "chart", chart_svg(summary.chart));
  }
  append_cell(row, "findings", findings_html(summary));
  return row + "</tr>\n";
}

// The heading of a class of average bitrate: "under 128 kbit/s",
// "128&#8211;191 kbit/s", "256 kbit/s and over".
std::string average_class_text(std::size_t index) {
  if (index == 0) return "under " + std::to_string(average_class_bounds.front()) + " kbit/s";
  const std::string low = std::to_string(average_class_bounds[index - 1]);
  if (index == average_class_bounds.size()) return low + " kbit/s and over";
  return low + "&#8211;" + std::to_string(average_class_bounds[index] - 1) + " kbit/s";
}

// The id of a class's row of totals: "total-average-under-128",
// "total-average-128-191", "total-average-256-and-over".
std::string average_class_id(std::size_t index) {
  if (index == 0) return "total-average-under-" + std::to_string(average_class_bounds.front());
  const std::string low = std::to_string(average_class_bounds[index - 1]);
  if (index == average_class_bounds.size()) return "total-average-" + low + "-and-over";
  return "total-average-" + low + "-" + std::to_string(average_class_bounds[index] - 1);
}

// A row of the totals: its id, its heading and its count.
void append_total(std::string& page, const std::string& id, const std::string& heading, std::uint64_t count) {
  page += "<tr id=\"" + id + "\"><th>" + heading + "</th><td>" + std::to_string(count) + "</td></tr>\n";
}

class html_output : public output_writer {
 public:
  const char* name() const override { return "html"; }

  std::string begin() const override {
    return std::string(page_head_before_generator) + "ratescope " RATESCOPE_VERSION + page_head_after_generator;
  }

  std::string record(const file_summary& summary) const override { return row_of(summary); }

  std::string end(const run_totals& totals) const override {
    std::string page = "</tbody>\n</table>\n<section id=\"summary\">\n<h2>Summary</h2>\n<table class=\"totals\">\n";
    append_total(page, "total-files", "Files", totals.files());
    // The time as a person reads it, and its seconds as the cells hold them.
    const double seconds = totals.duration_seconds();
    page += "<tr id=\"total-duration\"><th>Total duration</th><td data-value=\"" + number_text(seconds) + "\">" +
            clock_time_tenths(seconds) + "</td></tr>\n";
    for (std::size_t i = 0; i < average_classes; ++i)
      append_total(page, average_class_id(i), "Average bitrate " + average_class_text(i), totals.by_average()[i]);
    for (const rate_mode mode : rate_modes)
      append_total(page, "total-mode-" + to_lower(rate_mode_name(mode)), rate_mode_name(mode), totals.in_mode(mode));
    append_total(page, "total-with-findings", "With findings", totals.with_findings());
    append_total(page, "total-failed", "Failed", totals.failed());
    // By verdict: a file failed for its findings counts by them.
    for (const auto& [word, heading] : {std::pair{verdict::clean, "Clean"}, std::pair{verdict::notes, "With notes"},
                                        std::pair{verdict::damaged, "Damaged"}, std::pair{verdict::failed, "Not analysed"}})
      append_total(page, std::string("total-verdict-") + verdict_name(word), heading, totals.of_verdict(word));
    page += "</table>\n<p>Classes and modes count the files that were read; see ratescope(1) for how a file's "
            "mode is told.</p>\n<p id=\"verdict-counts\">" + verdict_counts(totals) +
            "</p>\n</section>\n</body>\n</html>\n";
    return page;
  }
};

}  // namespace

const output_writer& html_writer() {
  static const html_output html;
  return html;
}

}  // namespace ratescope
