/*
 * Turns the summary of a file into one CSV row and supplies the header that goes with it, through
 * an output_writer that holds no state. begin() gives the header and record() hands each summary
 * to csv_row, which builds the fields as text in column order and then joins them. What only a
 * scan can tell is left empty for a file that was not scanned, so a blank means unknown while 0 is
 * a real count. Free text must pass through csv_field first, because the join quotes nothing.
 */
#include "writers/csv_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/spectrum_verdict.h"
#include "mp3/audio_checks.h"
#include "mp3/names.h"
#include "mp3/vbr_header.h"
#include "util/text.h"

namespace ratescope {

namespace {

// A CSV field (RFC 4180), quoted where it must be, its text as UTF-8.
std::string csv_field(const std::string& raw) {
  // Converted before the search below, so the test for special characters sees the same text that
  // is written.
  const std::string text = valid_utf8(raw);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  // A quote inside the text is doubled: a"b,c becomes "a""b,c". Commas and line ends stay as they
  // are, since the outer quotes cover them.
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The first tagged stream's audio CRC in a word: "holds", "differs",
// "length differs" or "unchecked" (the tag's length and CRC both zero).
const char* checksum_word(const mp3::audio_checksum& sum) {
  // The order matters: the length is compared before holds() is asked, so "differs" means that the
  // lengths agree and the check still fails.
  if (!sum.checked) return "unchecked";
  if (sum.found_length != sum.expected_length) return "length differs";
  return sum.holds() ? "holds" : "differs";
}

class csv_output : public output_writer {
 public:
  const char* name() const override { return "csv"; }
  std::string begin() const override { return csv_header(); }
  std::string record(const file_summary& summary) const override { return csv_row(summary); }
};

}  // namespace

const output_writer& csv_writer() {
  // Built on the first call and kept until the program ends, so a caller may hold on to the
  // reference.
  static const csv_output csv;
  return csv;
}

std::string csv_header() {
  // The 33 names stand in the order of the 33 fields in csv_row. Nothing compares the two lists,
  // so a column must be added or moved in both.
  return "file,version,layer,sampling_rate_hz,frames,average_kbps,lowest_kbps,highest_kbps,vbr_header,"
         "duration_seconds,findings,error,channel_mode,vbr_header_kind,encoder,audio_checksum,audio_expected_crc,"
         "audio_found_crc,frame_crc_checked,frame_crc_failed,side_info_checked,side_info_failed,verdict,damage,"
         "notes,encoder_settings,loudness_lufs,loudness_range_lu,true_peak_dbtp,content,cutoff_hz,encoding_keeps_hz,"
         "typical_source_kbps\r\n";
}

std::string csv_row(const file_summary& s) {
  const bool scanned = s.scanned;
  const mp3::frame& first = s.first_frame;
  const bitrate_range range = bitrate_range_of(s);
  const int layer = mp3::layer_number(first.layer);
  // Null when there is no checksum to tell, which empties all three audio checksum columns. Like
  // the pointers below, it points into s and owns nothing.
  const mp3::audio_checksum* sum = scanned && !s.checks.checksums.empty() ? &s.checks.checksums.front() : nullptr;
  // Keeps "none found" apart from "not looked at": 0 for a scanned file, empty for any other.
  const auto count = [&](std::uint64_t value) { return scanned ? std::to_string(value) : std::string(); };
  const audio::loudness_figures* loudness =
      scanned && s.decoding && s.decoding->loudness ? &*s.decoding->loudness : nullptr;
  // A measurement can be present and still lack one of its figures; that field is then empty, not
  // 0.
  const auto figure = [](const std::optional<double>& value) { return value ? number_text(*value) : std::string(); };
  const audio::spectrum_judgement* judgement =
      scanned && s.decoding && s.decoding->spectrum ? &s.decoding->spectrum->judgement : nullptr;
  // The typical source bitrate is written only under this verdict, even if the judgement carries
  // one otherwise.
  const bool transcoded = judgement != nullptr && judgement->verdict == audio::spectrum_verdict::likely_transcoded;
  // The file, the error and the verdict do not depend on the scan, so a failed file still gets a
  // full row. The cutoff is rounded to whole hertz: 15999.6 is written as 16000.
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
      sum != nullptr ? checksum_word(*sum) : "",
      sum != nullptr ? crc_text(sum->expected_crc) : "",
      sum != nullptr && sum->found_crc ? crc_text(*sum->found_crc) : "",
      count(s.checks.frame_crc.checked),
      count(s.checks.frame_crc.failed),
      count(s.checks.side_information.checked),
      count(s.checks.side_information.failed),
      verdict_name(verdict_of(s)),
      count(s.findings.count_of(mp3::severity::damage)),
      count(s.findings.count_of(mp3::severity::note)),
      scanned && s.encoder && s.encoder->settings ? csv_field(s.encoder->settings->line) : "",
      loudness != nullptr ? figure(loudness->integrated_lufs) : "",
      loudness != nullptr ? number_text(loudness->range_lu) : "",
      loudness != nullptr ? figure(loudness->true_peak_dbtp) : "",
      judgement != nullptr ? audio::spectrum_verdict_name(judgement->verdict) : "",
      judgement != nullptr && judgement->cutoff_hz ? std::to_string(std::lround(*judgement->cutoff_hz)) : "",
      judgement != nullptr ? std::to_string(judgement->encoding_keeps_hz) : "",
      transcoded && judgement->typical_source_kbps ? std::to_string(*judgement->typical_source_kbps) : "",
  };
  std::string row;
  // The comma goes before each field but the first, so an empty field keeps its place: "a", "" and
  // "b" give a,,b.
  for (std::size_t i = 0; i < fields.size(); ++i) row += (i ? "," : "") + fields[i];
  return row + "\r\n";
}

}  // namespace ratescope
