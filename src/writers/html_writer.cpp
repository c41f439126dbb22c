#include "writers/html_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/spectrum_verdict.h"
#include "mp3/findings.h"
#include "mp3/frame.h"
#include "mp3/names.h"
#include "mp3/vbr_header.h"
#include "util/text.h"
#include "version.h"
#include "writers/brief_writer.h"
#include "writers/run_totals.h"

namespace ratescope {

namespace {

// The page up to the first row of the table: its style, its script, the
// link to the totals, the table's columns and headings.
constexpr const char* page_head_before_generator = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content=")";

// The table's rows lay out as rows of fixed-width cells (flex boxes rather
// than a table's layout, which measures every cell of every row before it
// draws the first), and a browser lays out only the rows near the window
// (content-visibility), so that a page of twenty thousand files draws as
// fast as its text parses. The cells carry no classes: the columns' looks
// go by position, to keep each row short.
constexpr const char* page_head_after_generator = R"page(">
<title>ratescope report</title>
<style>
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #1d232b; background: #fff; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.2em; margin: 1.5em 0 .5em; }
h3 { font-size: 1em; margin: 1.2em 0 .4em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #c9d1db; padding: .25em .5em; text-align: left; vertical-align: top; }
thead th { background: #e8edf3; position: sticky; top: 0; }
#files { display: block; width: max-content; border-collapse: separate; border-spacing: 0; }
#files thead, #files tbody { display: block; }
#files thead { position: sticky; top: 0; z-index: 1; }
#files tr { display: flex; border-left: 1px solid #c9d1db; }
#files thead tr { border-top: 1px solid #c9d1db; }
#files tbody tr { content-visibility: auto; contain-intrinsic-size: auto 4em; }
#files th, #files td { flex: none; box-sizing: border-box; border-width: 0 1px 1px 0; }
#files td { overflow-wrap: anywhere; }
#files :is(th, td):nth-child(1) { width: 16em; white-space: pre-wrap; }
#files :is(th, td):nth-child(2) { width: 6.5em; }
#files :is(th, td):nth-child(3) { width: 6em; }
#files :is(th, td):nth-child(4) { width: 8.5em; }
#files :is(th, td):nth-child(5) { width: 38em; }
#files :is(th, td):nth-child(6) { width: 9.5em; }
#files :is(th, td):nth-child(7) { width: 6.5em; }
#files :is(th, td):nth-child(8) { width: 6em; }
#files :is(th, td):nth-child(n+9):nth-child(-n+11) { width: 6em; }
#files :is(th, td):nth-child(12) { width: 4.5em; }
#files :is(th, td):nth-child(13) { width: 5.5em; }
#files :is(th, td):nth-child(14) { width: 7em; }
#files :is(th, td):nth-child(15) { width: 10em; }
#files :is(th, td):nth-child(16) { width: 9em; }
#files td:nth-child(3), #files td:nth-child(n+7):nth-child(-n+11) { text-align: right; }
#files tr.notes td:nth-child(2), #files tr.transcoded td:nth-child(4) { color: #8a4b00; }
#files tr.damaged td:nth-child(2), #files tr.failed td:nth-child(2) { color: #a3161b; font-weight: bold; }
#files td:nth-child(5) ul { margin: 0; padding-left: 1.2em; color: #8a4b00; }
#files.problems tr.clean:not(.transcoded) { display: none; }
#files.sortable thead th { cursor: pointer; }
th[aria-sort="ascending"]::after { content: " \25B2"; }
th[aria-sort="descending"]::after { content: " \25BC"; }
tr.failed td { background: #fdecec; }
.error { color: #a3161b; font-weight: bold; margin: 0; }
svg.chart { display: block; }
svg.chart rect { fill: #2f6db5; }
svg.chart line { stroke: #8795a6; }
table.totals td { text-align: right; }
tr.severity th, tr.severity td { background: #f2f5f8; font-weight: bold; }
</style>
<script>
// What the page does with scripts on; it reads the same without them.
// - A click (or Enter) on a heading sorts the table by its column, up and
//   then down: a number column by its cells' data-value, else the number
//   (or the clock time) its text begins with.
// - A box above the table hides the rows of clean files (a likely
//   transcode stays).
// - A row's chart is drawn from its cell, once the row comes near the
//   window, in place of its text: a bar for each bitrate of its scale (the
//   table's data-scales by the cell's data-scale, or the cell's data-bars),
//   as high as the frames its text gives ("128: 90, 192: 10"), free format
//   before them and invalid frames after them where there are some.
document.addEventListener("DOMContentLoaded", function () {
  var table = document.getElementById("files");
  if (!table) return;
  table.classList.add("sortable");
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  // A number, or a clock time (M:SS.s, H:MM:SS.s) as seconds.
  function number(text) {
    if (text.indexOf(":") < 0) return parseFloat(text);
    return text.split(":").reduce(function (sum, part) { return sum * 60 + parseFloat(part); }, 0);
  }
  Array.prototype.forEach.call(heads, function (head, column) {
    head.tabIndex = 0;
    var numeric = head.getAttribute("data-type") === "number";
    function key(row) {
      var cell = row.cells[column];
      if (!numeric) return cell.textContent;
      var value = cell.hasAttribute("data-value") ? parseFloat(cell.getAttribute("data-value")) : number(cell.textContent);
      return isNaN(value) ? -Infinity : value;
    }
    function sort() {
      var up = head.getAttribute("aria-sort") !== "ascending";
      Array.prototype.forEach.call(heads, function (h) { h.removeAttribute("aria-sort"); });
      head.setAttribute("aria-sort", up ? "ascending" : "descending");
      var rows = Array.prototype.map.call(body.rows, function (row) { return [key(row), row]; });
      rows.sort(function (a, b) {
        var x = a[0], y = b[0];
        var order = numeric ? (x < y ? -1 : x > y ? 1 : 0) : x.localeCompare(y);
        return up ? order : -order;
      });
      var sorted = document.createDocumentFragment();
      rows.forEach(function (pair) { sorted.appendChild(pair[1]); });
      body.appendChild(sorted);
    }
    head.addEventListener("click", sort);
    head.addEventListener("keydown", function (event) {
      if (event.key === "Enter" || event.key === " ") { event.preventDefault(); sort(); }
    });
  });

  var box = document.createElement("input");
  box.type = "checkbox";
  box.id = "problems-only";
  var label = document.createElement("label");
  label.appendChild(box);
  label.appendChild(document.createTextNode(" Problems only (hide the clean files)"));
  var controls = document.createElement("p");
  controls.id = "controls";
  controls.appendChild(label);
  table.parentNode.insertBefore(controls, table);
  box.addEventListener("change", function () { table.classList.toggle("problems", box.checked); });

  var svg = "http://www.w3.org/2000/svg";
  function element(name, attributes) {
    var made = document.createElementNS(svg, name);
    for (var a in attributes) made.setAttribute(a, attributes[a]);
    return made;
  }
  function kbps(k) { return k === 0 ? "free format" : k < 0 ? "invalid" : k + " kbit/s"; }
  var scales = table.getAttribute("data-scales").split("|");
  function draw(cell) {
    var frames = {};
    cell.textContent.split(", ").forEach(function (count) {
      var parts = count.split(": ");
      if (parts.length === 2) frames[parts[0] === "free" ? 0 : parts[0] === "invalid" ? -1 : parts[0]] = parseInt(parts[1], 10);
    });
    var scale = cell.hasAttribute("data-scale") ? scales[cell.getAttribute("data-scale")] : cell.getAttribute("data-bars");
    var rates = scale.split(" ").map(Number);
    if (frames[0]) rates.unshift(0);
    if (frames[-1]) rates.push(-1);
    var bars = rates.map(function (rate) { return { kbps: rate, frames: frames[rate] || 0 }; });
    var most = 0;
    bars.forEach(function (b) { most = Math.max(most, b.frames); });
    var width = bars.length * 7 + 1, height = 28;
    var chart = element("svg", { "class": "chart", width: width, height: height, viewBox: "0 0 " + width + " " + height,
                                 role: "img", "aria-label": "Frames per bitrate: " + bars.map(function (b) {
                                   return kbps(b.kbps) + " " + b.frames; }).join(", ") });
    bars.forEach(function (b, i) {
      if (b.frames === 0) return;
      var tall = Math.max(1, Math.floor(b.frames * (height - 1) / most));
      var bar = element("rect", { x: 1 + i * 7, y: height - 1 - tall, width: 6, height: tall });
      var tip = element("title", {});
      tip.textContent = kbps(b.kbps) + ": " + b.frames + (b.frames === 1 ? " frame" : " frames");
      bar.appendChild(tip);
      chart.appendChild(bar);
    });
    chart.appendChild(element("line", { x1: 0, y1: height - 0.5, x2: width, y2: height - 0.5 }));
    cell.textContent = "";
    cell.appendChild(chart);
  }
  // The charts of the rows in the window are drawn at once, the others as
  // they come near it.
  var charts = body.querySelectorAll("td[data-scale], td[data-bars]");
  var near = "IntersectionObserver" in window ? new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) {
      if (!entry.isIntersecting) return;
      near.unobserve(entry.target);
      draw(entry.target);
    });
  }, { rootMargin: "600px 0px" }) : null;
  // Where the rows in the window end is read first, in one layout, then
  // their charts drawn.
  var shown = 0;
  while (shown < charts.length && charts[shown].getBoundingClientRect().top < window.innerHeight) ++shown;
  Array.prototype.forEach.call(charts, function (cell, i) {
    if (i < shown || !near) draw(cell);
    else near.observe(cell);
  });
});
</script>
</head>
<body>
<h1>Bitrate report</h1>
<p>One row per file, in the order given. <a href="#summary">Summary</a> (after the files)</p>
<table id="files" data-scales=")page";

// The table's headings, after the bitrate scales of its charts.
constexpr const char* page_table_head = R"page(">
<thead>
<tr><th>File</th><th data-type="number">Verdict</th><th data-type="number">Number of findings</th><th data-type="number">Content</th><th>Findings</th><th>Format</th><th data-type="number">Sampling rate</th><th data-type="number">Duration</th><th data-type="number">Average kbit/s</th><th data-type="number">Lowest kbit/s</th><th data-type="number">Highest kbit/s</th><th>Mode</th><th>VBR header</th><th>Encoder</th><th>Encoder settings</th><th>Frames per bitrate</th></tr>
</thead>
<tbody>
)page";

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

// A bitrate of the chart's text as a person reads it.
std::string kbps_text(int kbps) {
  if (kbps == 0) return "free";
  if (kbps < 0) return "invalid";
  return std::to_string(kbps);
}

// A cell; one that sorts by a value other than the number (or the clock
// time) its text begins with has it as data-value. Cells leave out their
// end tags, which HTML does not need before the next cell or the row's
// end: a tenth of the weight of a page of many files.
void append_cell(std::string& row, const std::string& html, const std::string& value = {}) {
  row += value.empty() ? "<td>" : "<td data-value=\"" + value + "\">";
  row += html;
}

// The bitrates of each kind of frame's table, without free format and the
// bad index: the scales a chart's bars stand on, in the table's
// data-scales ("32 40 ... 320|8 16 ... 160", as mp3::header_layout's rows).
std::vector<std::vector<int>> bitrate_scales() {
  std::vector<std::vector<int>> scales;
  for (const auto& row : mp3::header_layout::bitrate_rows) scales.emplace_back(row.begin() + 1, row.end() - 1);
  return scales;
}

std::string scales_text() {
  std::string text;
  for (const std::vector<int>& scale : bitrate_scales()) {
    if (!text.empty()) text += '|';
    for (std::size_t i = 0; i < scale.size(); ++i) text += (i == 0 ? "" : " ") + std::to_string(scale[i]);
  }
  return text;
}

// The chart's cell, from which the page's script draws the chart: its text
// the frames of each bitrate that has some, "128: 90, 192: 10" ("free" for
// free format, "invalid" for frames of no valid bitrate), which is what a
// reader without scripts sees; data-scale the number of the scale in
// data-scales of the bitrates the chart has a bar for each of (free format
// and invalid frames only where there are some), or where the stream
// changes to a kind with other bitrates, data-bars with those bitrates.
void append_chart_cell(std::string& row, const std::vector<chart_row>& chart) {
  std::vector<int> scale;
  std::string counts;
  for (const chart_row& r : chart) {
    if (r.kbps > 0) scale.push_back(r.kbps);
    if (r.frames == 0) continue;
    if (!counts.empty()) counts += ", ";
    counts += kbps_text(r.kbps) + ": " + std::to_string(r.frames);
  }
  const std::vector<std::vector<int>> scales = bitrate_scales();
  const auto known = std::find(scales.begin(), scales.end(), scale);
  if (known != scales.end()) {
    row += "<td data-scale=\"" + std::to_string(known - scales.begin()) + "\">";
  } else {
    row += "<td data-bars=\"";
    for (std::size_t i = 0; i < scale.size(); ++i) row += (i == 0 ? "" : " ") + std::to_string(scale[i]);
    row += "\">";
  }
  row += counts;
}

std::string byte_text(std::int64_t position) { return "byte #" + std::to_string(position); }

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

// The sentence of each kind of finding, as the text report warns of it,
// from the finding and its place ("0:06.1 (byte #135142)": its playing time
// and its byte), and the heading of its row in the totals.
struct sentence_row {
  mp3::finding_kind kind;
  const char* heading;
  std::string (*sentence)(const mp3::finding&, const std::string& at);
};
constexpr std::array<sentence_row, mp3::finding_kinds> sentences{{
    {mp3::finding_kind::junk_at_start, "Junk at the beginning of the file", [](const mp3::finding& f, const std::string&) {
      return "Junk at the beginning of the file: " + plural(f.bytes, " byte", " bytes") + " before the first frame (from " +
             byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::junk_after_id3v2, "Junk after the ID3v2 tag", [](const mp3::finding& f, const std::string&) {
      return "Junk after the ID3v2 tag: " + plural(f.bytes, " byte", " bytes") + " before the first frame (from " +
             byte_text(f.position) + ")";
    }},
    {mp3::finding_kind::gaps, "Junk between frames", [](const mp3::finding& f, const std::string& at) {
      return "Junk between frames: " + plural(f.bytes, " byte", " bytes") + " skipped in " +
             plural(f.count, " place", " places") + ", the first at " + at;
    }},
    {mp3::finding_kind::bad_headers, "Headers with a bad bitrate or sampling rate", [](const mp3::finding& f, const std::string& at) {
      return "Headers with a bad bitrate or sampling rate: " + std::to_string(f.count) + ", the first at " + at;
    }},
    {mp3::finding_kind::stream_change, "Changes of the stream's kind", [](const mp3::finding& f, const std::string& at) {
      return "The stream changes from " + mp3::kind_name(static_cast<std::uint32_t>(f.expected)) + " to " +
             mp3::kind_name(static_cast<std::uint32_t>(f.found)) + " at " + at;
    }},
    {mp3::finding_kind::last_frame_cut, "The last frame cut short", [](const mp3::finding& f, const std::string& at) {
      return "The last frame, at " + at + ", is cut short by " + plural(f.bytes, " byte", " bytes");
    }},
    {mp3::finding_kind::junk_after_frames, "Junk after the last frame", [](const mp3::finding& f, const std::string& at) {
      return "Junk after the last frame: " + plural(f.bytes, " byte", " bytes") + " from " + at;
    }},
    {mp3::finding_kind::stream_joined, "Streams joined", [](const mp3::finding& f, const std::string& at) {
      return mp3::later_stream_name(f.expected) + " starts at " + at + ": files joined";
    }},
    {mp3::finding_kind::no_vbr_header, "No VBR header over several bitrates", [](const mp3::finding& f, const std::string&) {
      return "No VBR header, though the frames use " + std::to_string(f.bitrates) + " bitrates (" +
             std::to_string(f.expected) + " to " + std::to_string(f.found) + " kbps)";
    }},
    {mp3::finding_kind::vbr_frame_count, "The VBR header's count of frames", [](const mp3::finding& f, const std::string&) {
      return "The VBR header counts " + std::to_string(f.expected) + " frames, but " + std::to_string(f.found) +
             " follow it";
    }},
    {mp3::finding_kind::vbr_byte_count, "The VBR header's count of bytes", [](const mp3::finding& f, const std::string&) {
      return "The VBR header counts " + std::to_string(f.expected) + " bytes, but the frames take " +
             std::to_string(f.found);
    }},
    {mp3::finding_kind::audio_length, "The length of the audio", [](const mp3::finding& f, const std::string&) {
      return "The encoder wrote " + plural(f.expected, " byte", " bytes") + " of audio, the file holds " +
             std::to_string(f.found);
    }},
    {mp3::finding_kind::audio_checksum, "The audio's checksum", [](const mp3::finding& f, const std::string&) {
      return "The audio differs from what the encoder wrote: its checksum is " + crc_text(static_cast<std::uint16_t>(f.found)) +
             ", the encoder's tag says " + crc_text(static_cast<std::uint16_t>(f.expected));
    }},
    {mp3::finding_kind::frame_crc, "Frames whose CRC does not hold", [](const mp3::finding& f, const std::string& at) {
      return "Frames whose CRC does not hold: " + std::to_string(f.count) + ", the first at " + at;
    }},
    {mp3::finding_kind::side_information, "Frames whose side information cannot be decoded", [](const mp3::finding& f, const std::string& at) {
      return "Frames whose side information cannot be decoded: " + std::to_string(f.count) + ", the first at " + at;
    }},
}};
static_assert(mp3::has_each_kind_once(sentences), "a sentence for every kind of finding");

const sentence_row& sentence_row_of(mp3::finding_kind kind) {
  for (const sentence_row& row : sentences)
    if (row.kind == kind) return row;
  return sentences.front();
}

// The findings cell of a row: the error of a failed file, then the findings of
// one with figures, or "none". Each finding's place is its playing time
// (M:SS.s, H:MM:SS.s from an hour on) and its byte.
std::string findings_html(const file_summary& summary) {
  std::string html;
  if (summary.error)
    html += "<p class=\"error\">Failed (exit code " + std::to_string(summary.error->exit_code) + "): " +
            text_of(error_text(*summary.error)) + "</p>";
  if (!summary.scanned) return html;
  if (summary.findings.list.empty()) return html.empty() ? "none" : html;
  const mp3::finding* cut = cut_finding(summary);
  html += "<ul>";
  for (std::size_t i = 0; i < summary.findings.list.size(); ++i) {
    const mp3::finding& f = summary.findings.list[i];
    const double seconds = i < summary.finding_times.size() ? summary.finding_times[i] : 0;
    std::string sentence = sentence_row_of(f.kind).sentence(f, clock_time_tenths(seconds) + " (" + byte_text(f.position) + ")");
    if (&f == cut)
      sentence += ": " + cut_at_words(summary.duration_seconds, promised_seconds(summary));
    html += "<li>" + text_of(sentence) + "</li>";
  }
  return html + "</ul>";
}

// The sorting value of a spectrum's verdict: a likely transcode first when
// the column is sorted down, then the files it cannot tell of, then the
// full band ones; a file not decoded has none and comes last.
const char* content_value(audio::spectrum_verdict verdict) {
  switch (verdict) {
    case audio::spectrum_verdict::likely_transcoded:
      return "2";
    case audio::spectrum_verdict::cannot_tell:
      return "1";
    case audio::spectrum_verdict::full_band:
      break;
  }
  return "0";
}

// A row: its class the file's verdict (and "failed" too for a file that
// failed for its findings, "transcoded" for a likely transcode), its cells
// in the order of the headings.
std::string row_of(const file_summary& summary) {
  const mp3::frame& first = summary.first_frame;
  const verdict word = verdict_of(summary);
  std::string row = "<tr class=\"";
  row += verdict_name(word);
  if (summary.error && word != verdict::failed) row += " failed";
  if (likely_transcoded(summary)) row += " transcoded";
  row += "\">";
  append_cell(row, text_of(summary.file));
  append_cell(row, verdict_name(word), std::to_string(static_cast<int>(word)));
  append_cell(row, summary.scanned ? std::to_string(summary.findings.count()) : std::string());
  if (summary.scanned && summary.decoding && summary.decoding->spectrum) {
    const audio::spectrum_verdict content = summary.decoding->spectrum->judgement.verdict;
    append_cell(row, audio::spectrum_verdict_name(content), content_value(content));
  } else {
    append_cell(row, "");
  }
  append_cell(row, findings_html(summary));
  if (!summary.scanned) {
    // Format to the chart: no figures.
    for (int cell = 0; cell < 11; ++cell) row += "<td>";
  } else {
    append_cell(row, text_of(format_text(first)));
    append_cell(row, std::to_string(first.sampling_rate) + " Hz");
    append_cell(row, clock_time_tenths(summary.duration_seconds));
    append_cell(row, number_text(summary.average_kbps));
    const bitrate_range range = bitrate_range_of(summary);
    for (const std::optional<int>& kbps : {range.lowest, range.highest}) {
      if (!kbps) append_cell(row, "");
      else if (*kbps == 0) append_cell(row, "free", "0");
      else append_cell(row, std::to_string(*kbps));
    }
    append_cell(row, rate_mode_name(rate_mode_of(summary)));
    append_cell(row, !summary.vbr_header ? "none" : text_of(mp3::vbr_kind_name(summary.vbr_header->kind)));
    append_cell(row, !summary.encoder ? "none" : text_of(summary.encoder->name));
    append_cell(row, summary.encoder && summary.encoder->settings ? text_of(summary.encoder->settings->line) : "");
    append_chart_cell(row, summary.chart);
  }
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

// The findings by kind, under their severity: for each severity a row of
// its findings and the files with one or more, then a row for each kind of
// it that the files have, in report order. Ids: total-severity-damage,
// total-severity-note, total-kind-gaps, total-kind-last-frame-cut.
void append_kinds(std::string& page, const run_totals& totals) {
  page += "<h3>Findings by kind</h3>\n<table class=\"totals kinds\">\n<thead><tr><th>Kind</th><th>Findings</th>"
          "<th>Files</th></tr></thead>\n";
  for (const auto& [weight, heading] : {std::pair{mp3::severity::damage, "Damage"}, std::pair{mp3::severity::note, "Notes"}}) {
    std::uint64_t findings = 0;
    std::string rows;
    for (const sentence_row& kind : sentences) {
      const mp3::finding_kind_info& info = mp3::info_of(kind.kind);
      if (info.severity != weight || totals.files_with(kind.kind) == 0) continue;
      findings += totals.findings_of(kind.kind);
      std::string id = info.name;
      std::replace(id.begin(), id.end(), '_', '-');
      rows += "<tr id=\"total-kind-" + id + "\"><th>" + kind.heading + "</th><td>" +
              std::to_string(totals.findings_of(kind.kind)) + "</td><td>" + std::to_string(totals.files_with(kind.kind)) +
              "</td></tr>\n";
    }
    page += "<tbody>\n<tr class=\"severity\" id=\"total-severity-" + std::string(mp3::severity_name(weight)) + "\"><th>" +
            heading + "</th><td>" + std::to_string(findings) + "</td><td>" + std::to_string(totals.files_with(weight)) +
            "</td></tr>\n" + rows + "</tbody>\n";
  }
  page += "</table>\n";
}

class html_output : public output_writer {
 public:
  const char* name() const override { return "html"; }

  std::string begin() const override {
    return std::string(page_head_before_generator) + "ratescope " RATESCOPE_VERSION + page_head_after_generator +
           scales_text() + page_table_head;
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
            "mode is told.</p>\n";
    append_kinds(page, totals);
    page += "<p id=\"verdict-counts\">" + verdict_counts(totals) + "</p>\n</section>\n</body>\n</html>\n";
    return page;
  }
};

}  // namespace

const output_writer& html_writer() {
  static const html_output html;
  return html;
}

}  // namespace ratescope
