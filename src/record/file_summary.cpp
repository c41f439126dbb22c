/*
 * Copies what a finished scan found into a plain record, then answers questions from that record
 * alone. Summarising gathers tags and headers first, then the chart, and last the playing times of
 * the findings, since later steps read fields that earlier ones set. A failed file gets a record
 * with its error and at most the notes and findings said so far. The functions after that, from
 * the bitrate range to the cut finding, read only the record, so they also work on a failed one
 * and then give an empty or zero answer.
 */
#include "record/file_summary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "errors.h"
#include "mp3/findings.h"
#include "mp3/frame.h"
#include "mp3/histogram.h"
#include "mp3/playing_time.h"
#include "mp3/trailing_tags.h"

namespace ratescope {

namespace {

// The caller must have checked vbr.header, which is dereferenced here unchecked. A count the
// header does not carry stays empty, so a stated 0 remains distinct from no statement.
vbr_facts facts_of(const mp3::vbr_info& vbr) {
  vbr_facts facts;
  facts.kind = vbr.header->kind;
  facts.is_vbr = vbr.is_vbr;
  if (vbr.has_frame_count) facts.frames = vbr.frame_count;
  if (vbr.has_byte_count) facts.bytes = vbr.byte_count;
  facts.toc = vbr.has_toc;
  facts.scale = vbr.has_scale;
  return facts;
}

file_tags tags_of(const mp3::stream& s) {
  file_tags tags;
  if (s.start == mp3::start_id3v2) tags.id3v2 = tag_place{0, 10 + std::uint64_t{s.tag.size}};
  for (const mp3::later_id3v2_tag& later : s.later_tags) {
    const mp3::id3v2tag& t = later.tag;
    tags.later_id3v2.push_back({{static_cast<std::uint64_t>(later.position), 10 + std::uint64_t{t.size}},
                                {t.version[0], t.version[1], t.flags, t.size}});
  }
  // Each kind has one slot, so of two tags of the same kind the later in the list is kept.
  for (const mp3::tail_tag& t : s.tail_tags.tags) {
    const tag_place place{t.position, t.size};
    switch (t.kind) {
      case mp3::tail_tag_kind::id3v1: tags.id3v1 = place; break;
      case mp3::tail_tag_kind::apev2: tags.apev2 = place; break;
      case mp3::tail_tag_kind::lyrics3v2: tags.lyrics3 = place; break;
    }
  }
  return tags;
}

// The playing time at each finding's place and each gap place's, in one
// walk over the frames.
void time_findings(file_summary& summary, const mp3::stream& s) {
  const mp3::findings& f = summary.findings;
  std::vector<std::pair<std::int64_t, std::size_t>> places;  // position, index (gaps after the findings)
  for (std::size_t i = 0; i < f.list.size(); ++i) places.emplace_back(f.list[i].position, i);
  // Gap places are numbered on from the findings: with 3 findings, the first gap place has index
  // 3. The index is what leads each time back to its owner after sorting.
  for (std::size_t i = 0; i < f.gap_places.size(); ++i) places.emplace_back(f.gap_places[i].position, f.list.size() + i);
  std::sort(places.begin(), places.end());
  std::vector<std::int64_t> positions;
  positions.reserve(places.size());
  for (const auto& place : places) positions.push_back(place.first);
  const std::vector<double> times = mp3::playing_times(s, positions);
  summary.finding_times.assign(f.list.size(), 0);
  summary.gap_times.assign(f.gap_places.size(), 0);
  // times[i] belongs to the i-th place in sorted order, not to the i-th finding, so each is put
  // back by its stored index.
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::size_t index = places[i].second;
    if (index < f.list.size()) summary.finding_times[index] = times[i];
    else summary.gap_times[index - f.list.size()] = times[i];
  }
}

}  // namespace

// An error with exit_data_error on a scanned file does not count as failed here, so a file failed
// for a likely transcode, with no findings, is still clean.
verdict verdict_of(const file_summary& summary) {
  // A scanned file's error is its findings' (65, under strict) or that it
  // changed while it was read, whose figures are of bytes no longer there.
  if (!summary.scanned || (summary.error && summary.error->exit_code != exit_data_error)) return verdict::failed;
  if (summary.findings.count_of(mp3::severity::damage) > 0) return verdict::damaged;
  if (summary.findings.count_of(mp3::severity::note) > 0) return verdict::notes;
  return verdict::clean;
}

const char* verdict_name(verdict word) {
  switch (word) {
    case verdict::clean: return "clean";
    case verdict::notes: return "notes";
    case verdict::damaged: return "damaged";
    case verdict::failed: return "failed";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

void fill_chart(file_summary& summary, const mp3::bitrate_histogram& histogram) {
  summary.chart.clear();
  // The rows in the chart's order: free, the table's bitrates, then invalid.
  for (auto entry = std::next(histogram.counts.begin()); entry != histogram.counts.end(); ++entry)
    summary.chart.push_back({entry->first, entry->second});
  // The histogram's first entry is the invalid one, which the loop above skipped, so counts must
  // not be empty.
  summary.chart.push_back({invalid_kbps, histogram.counts.begin()->second});
  const mp3::chart_totals totals = mp3::chart_totals_of(histogram);
  summary.chart_frames = totals.frames;
  summary.most_frames = histogram.max_count;
  summary.mean_kbps = totals.mean;
  summary.average_kbps = std::stod(totals.average);
  summary.size_estimate_bytes = totals.size_bytes;
}

// The stream must have at least one frame, as front() on an empty list is undefined.
file_summary summarise(const std::string& name, const mp3::stream& s) {
  file_summary summary;
  summary.file = name;
  summary.scanned = true;
  if (s.start == mp3::start_id3v2) summary.id3v2 = id3v2_header{s.tag.version[0], s.tag.version[1], s.tag.flags, s.tag.size};
  summary.tags = tags_of(s);
  summary.first_frame = s.frames.front();
  if (s.vbr.header) summary.vbr_header = facts_of(s.vbr);
  summary.encoder = s.vbr.encoder;
  for (const mp3::later_stream_header& later : s.later_headers) {
    stream_header header;
    header.position = later.position;
    if (later.vbr.header) header.vbr = facts_of(later.vbr);
    header.encoder = later.vbr.encoder;
    summary.later_headers.push_back(header);
  }

  const mp3::bitrate_histogram& histogram = s.histogram();
  if (summary.encoder && summary.encoder->detailed) {
    const std::uint64_t trimmed = std::uint64_t{summary.encoder->delay} + summary.encoder->padding;
    // Unsigned subtraction would wrap for a very short file: 1152 samples with 1576 to trim give
    // 0, not a huge number.
    summary.gapless_samples = histogram.samples >= trimmed ? histogram.samples - trimmed : 0;
  }
  summary.frames = s.frames.size();
  // Must come before bitrates_used below, which counts the chart's rows.
  fill_chart(summary, histogram);
  // An Info header in a file whose frames vary does not make it CBR.
  if (summary.vbr_header && bitrates_used(summary) > 1) summary.vbr_header->is_vbr = true;
  summary.duration_seconds = histogram.duration_seconds();
  summary.findings = s.findings;
  // Reads summary.findings, so the findings have to be copied first.
  time_findings(summary, s);
  summary.checks = s.checks;
  summary.notes = s.notes;
  return summary;
}

// scanned stays false and finding_times stays empty even when findings are copied, so readers must
// not assume a time beside each finding.
file_summary failed_summary(const std::string& name, const file_error& error, const mp3::stream* partly_scanned) {
  file_summary summary;
  summary.file = name;
  summary.error = error;
  if (partly_scanned != nullptr) {
    summary.notes = partly_scanned->notes;
    summary.findings = partly_scanned->findings;
  }
  return summary;
}

bitrate_range bitrate_range_of(const file_summary& summary) {
  bitrate_range range;
  // The rows run from the lowest bitrate up; the invalid row is no rate.
  for (const chart_row& row : summary.chart) {
    if (row.kbps < 0 || row.frames == 0) continue;
    // Tests whether a value is set, not whether it is zero: free format with frames gives a lowest
    // of 0 that later rows leave alone. With frames at 128 and 192 only, the range ends as 128 to
    // 192.
    if (!range.lowest) range.lowest = row.kbps;
    range.highest = row.kbps;
  }
  return range;
}

std::size_t bitrates_used(const file_summary& summary) {
  std::size_t used = 0;
  for (const chart_row& row : summary.chart) used += row.kbps >= 0 && row.frames > 0;
  return used;
}

double first_time_of(const file_summary& summary, mp3::finding_kind kind) {
  const mp3::finding* first = summary.findings.first(kind);
  if (first == nullptr) return 0;
  // The pointer must point into this record's own list for the difference to be an index.
  const auto index = static_cast<std::size_t>(first - summary.findings.list.data());
  // A record that failed in its scan has findings without times; the bound check gives 0 for it.
  return index < summary.finding_times.size() ? summary.finding_times[index] : 0;
}

double promised_seconds(const file_summary& summary) {
  const mp3::frame& first = summary.first_frame;
  if (!summary.vbr_header || !summary.vbr_header->frames || first.sampling_rate == 0) return 0;
  const unsigned samples =
      mp3::samples_per_frame(static_cast<unsigned>(first.version), static_cast<unsigned>(first.layer));
  // The count becomes a double before multiplying, as 4,000,000 frames of 1152 samples would
  // overflow 32 bits. 10,000 such frames at 44,100 Hz give about 261.2 seconds.
  return static_cast<double>(*summary.vbr_header->frames) * samples / first.sampling_rate;
}

const mp3::finding* cut_finding(const file_summary& summary) {
  // A promise of 0, meaning unknown, is never longer than the duration, so it ends here too.
  if (!(promised_seconds(summary) > summary.duration_seconds)) return nullptr;
  for (const mp3::finding_kind kind :
       {mp3::finding_kind::last_frame_cut, mp3::finding_kind::audio_length, mp3::finding_kind::vbr_frame_count})
    if (const mp3::finding* f = summary.findings.first(kind)) return f;
  return nullptr;
}

bool likely_transcoded(const file_summary& summary) {
  // The order matters: decoding and its spectrum are each tested before being dereferenced, as a
  // file may have been analysed without them.
  return summary.scanned && summary.decoding && summary.decoding->spectrum &&
         summary.decoding->spectrum->judgement.verdict == audio::spectrum_verdict::likely_transcoded;
}

}  // namespace ratescope
