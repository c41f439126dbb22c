/*
 * Reduces a file's record to a small tally and sums the tallies into the counts of a run. tally_of
 * does all the reading and classing of the record; run_totals::add then works from the tally
 * alone. Both stop early for a file without figures, which therefore reaches the file, verdict and
 * failure counts but not the averages, modes or findings.
 */
#include "writers/run_totals.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace ratescope {

const char* rate_mode_name(rate_mode mode) {
  switch (mode) {
    case rate_mode::cbr: return "CBR";
    case rate_mode::abr: return "ABR";
    case rate_mode::vbr: return "VBR";
  }
  return "";
}

rate_mode rate_mode_of(const file_summary& summary) {
  // Frames of more than one bitrate are never CBR, whatever a header or
  // the encoder says (free format counts as a bitrate of its own; invalid
  // frames as none).
  const bool frames_vary = bitrates_used(summary) > 1;
  // What the encoder says it did is the surest word.
  if (summary.encoder && summary.encoder->detailed && summary.encoder->vbr_method != nullptr) {
    // A claim of CBR gives way to frames that vary, but ABR is kept, as varying frames are normal
    // for it. Any other method counts as VBR.
    const std::string method = summary.encoder->vbr_method;
    if (method == "CBR") return frames_vary ? rate_mode::vbr : rate_mode::cbr;
    if (method == "ABR") return rate_mode::abr;
    return rate_mode::vbr;
  }
  // The condition groups as (is_vbr or frames_vary), so either one is enough for VBR.
  if (summary.vbr_header) return summary.vbr_header->is_vbr || frames_vary ? rate_mode::vbr : rate_mode::cbr;
  return frames_vary ? rate_mode::vbr : rate_mode::cbr;
}

// Counts the bounds the average reaches: 127.9 reaches none and gives 0, 192 reaches 128 and 192
// and gives 2, 320 gives 3. The result never exceeds 3, the last index of by_average_.
std::size_t average_class_of(double average_kbps) {
  return static_cast<std::size_t>(std::count_if(average_class_bounds.begin(), average_class_bounds.end(),
                                                [&](int bound) { return average_kbps >= bound; }));
}

file_tally tally_of(const file_summary& summary) {
  file_tally file;
  file.failed = summary.error.has_value();
  file.verdict = verdict_of(summary);
  file.likely_transcoded = likely_transcoded(summary);
  // A file that failed after its scan (--strict, or changed while read)
  // keeps its figures, and they count.
  file.has_figures = summary.scanned;
  if (!file.has_figures) return file;
  file.with_findings = summary.findings.count() > 0;
  file.duration_seconds = summary.duration_seconds;
  file.average_class = average_class_of(summary.average_kbps);
  file.mode = rate_mode_of(summary);
  for (std::size_t kind = 0; kind < mp3::finding_kinds; ++kind)
    file.of_kind[kind] = summary.findings.count_of(static_cast<mp3::finding_kind>(kind));
  return file;
}

void run_totals::add(const file_tally& file) {
  ++files_;
  // The verdict's value is the index, so it must stay below the four places of by_verdict_.
  ++by_verdict_[static_cast<std::size_t>(file.verdict)];
  if (file.failed) ++failed_;
  if (!file.has_figures) return;
  if (file.with_findings) ++with_findings_;
  duration_seconds_ += file.duration_seconds;
  ++by_average_[file.average_class];
  ++by_mode_[static_cast<std::size_t>(file.mode)];
  // A file with several kinds of one severity must count once for it, so the loop sets flags (1
  // for damage, 0 for the rest) that are added after it.
  std::array<bool, 2> of_severity{};
  for (std::size_t kind = 0; kind < mp3::finding_kinds; ++kind) {
    if (file.of_kind[kind] == 0) continue;
    findings_of_kind_[kind] += file.of_kind[kind];
    ++files_with_kind_[kind];
    of_severity[mp3::info_of(static_cast<mp3::finding_kind>(kind)).severity == mp3::severity::damage ? 1 : 0] = true;
  }
  for (std::size_t weight = 0; weight < 2; ++weight) files_with_severity_[weight] += of_severity[weight];
}

std::string verdict_counts(const run_totals& totals) {
  return std::to_string(totals.files()) + (totals.files() == 1 ? " file: " : " files: ") +
         std::to_string(totals.of_verdict(verdict::clean)) + " clean, " + std::to_string(totals.of_verdict(verdict::notes)) +
         " with notes, " + std::to_string(totals.of_verdict(verdict::damaged)) + " damaged, " +
         std::to_string(totals.of_verdict(verdict::failed)) + " failed";
}

}  // namespace ratescope
