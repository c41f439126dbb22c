/*
 * Turns one file_summary into one line of JSON. json_of sets down the top-level keys as null, then
 * replaces those the summary has figures for with what the small helpers build, one helper to a
 * value; json_line prints the result, and the writer class only passes records on to it. Objects
 * here are ordered_json, which keeps keys in the order they were first inserted, so the order of
 * the code is the order readers of the output see. The helpers share no state: each works from its
 * arguments alone, and a missing part mostly comes out as null rather than as a left-out key.
 */
#include "writers/json_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/spectrum_verdict.h"
#include "mp3/audio_checks.h"
#include "mp3/findings.h"
#include "mp3/frame.h"
#include "mp3/names.h"
#include "mp3/vbr_header.h"

namespace ratescope {

using json = nlohmann::ordered_json;

namespace {

// 1 for Layer I up to 3 for Layer III, as people count; null when reserved.
json layer_number(std::int32_t layer) {
  // The qualified name matters: it reaches the mp3 function, which gives 0 for a reserved layer,
  // and not this function of the same name.
  const int number = mp3::layer_number(layer);
  return number != 0 ? json(number) : json(nullptr);
}

std::string id3v2_version(const id3v2_header& tag) {
  return "2." + std::to_string(tag.major) + "." + std::to_string(tag.revision);
}

// The tag's header fields; where the tag lies in the file is told apart from this, by tags_of.
json id3v2_of(const file_summary& s) {
  if (!s.id3v2) return nullptr;
  return {{"version", id3v2_version(*s.id3v2)}, {"flags", s.id3v2->flags}, {"size", s.id3v2->size}};
}

json place_of(const std::optional<tag_place>& place) {
  if (!place) return nullptr;
  return {{"position", place->position}, {"size", place->size}};
}

// The size is that of the place, not the size field of the header, which id3v2_of writes; only the
// version is taken from the header.
json id3v2_place_of(const tag_place& place, const id3v2_header& header) {
  return {{"position", place.position}, {"version", id3v2_version(header)}, {"size", place.size}};
}

// Every tag of the file, where it is and how big: the ID3v2 tag at the
// start and those after the audio; null for a kind the file lacks. The
// ID3v2 tags that follow the first are listed after it, under a key of
// their own that only a file with such tags has, so that every other
// record keeps its keys.
json tags_of(const file_summary& s) {
  // Needs both the place and the parsed header, so either one missing gives null. Both branches
  // are spelled as json because a conditional needs one common type.
  json tags = {{"id3v2", s.tags.id3v2 && s.id3v2 ? id3v2_place_of(*s.tags.id3v2, *s.id3v2) : json(nullptr)}};
  // Has to stay between the first tag and id3v1: a new key goes to the end of the object, so
  // moving this block would move the key in the output.
  if (!s.tags.later_id3v2.empty()) {
    json later = json::array();
    for (const later_id3v2_place& tag : s.tags.later_id3v2) later.push_back(id3v2_place_of(tag.place, tag.header));
    tags["later_id3v2"] = later;
  }
  tags["id3v1"] = place_of(s.tags.id3v1);
  tags["apev2"] = place_of(s.tags.apev2);
  tags["lyrics3"] = place_of(s.tags.lyrics3);
  return tags;
}

// The protection bit of an MPEG header is inverted: 0 means that a CRC follows the header, hence
// the comparison that makes crc true.
json first_frame_of(const mp3::frame& f) {
  return {{"position", f.position},
          {"version", mp3::version_text(f.version)},
          {"layer", layer_number(f.layer)},
          {"crc", f.protection == 0},
          {"bitrate_kbps", f.bitrate},
          {"sampling_rate_hz", f.sampling_rate},
          {"channel_mode", mp3::channel_mode_name(f.channel_mode)}};
}

// Null stands for an empty optional only; one that holds 0 is written as 0, so a reader can tell
// "zero" from "not given".
template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

json vbr_header_of(const std::optional<vbr_facts>& vbr) {
  if (!vbr) return nullptr;
  return {{"kind", mp3::vbr_kind_name(vbr->kind)}, {"is_vbr", vbr->is_vbr}, {"frames", or_null(vbr->frames)},
          {"bytes", or_null(vbr->bytes)},          {"toc", vbr->toc},       {"scale", vbr->scale}};
}

json replaygain_of(const std::optional<mp3::replay_gain>& gain) {
  if (!gain) return nullptr;
  return {{"peak", or_null(gain->peak)}, {"radio_db", or_null(gain->radio_db)},
          {"audiophile_db", or_null(gain->audiophile_db)}};
}

json settings_of(const std::optional<mp3::encoder_settings>& settings) {
  if (!settings) return nullptr;
  const mp3::encoder_settings& e = *settings;
  // An empty preset name is written as null, not as an empty string.
  return {{"preset", e.preset.empty() ? json(nullptr) : json(e.preset)},
          {"quality", or_null(e.quality)},
          {"minimum_kbps", or_null(e.minimum_kbps)},
          {"stereo_mode", e.stereo_mode},
          {"source_sampling_rate", e.source_sampling_rate},
          {"replaygain", replaygain_of(e.replaygain)},
          {"noise_shaping", e.noise_shaping},
          {"ath_type", e.ath_type}};
}

// A tag that is not detailed has null for the method, lowpass, delay and padding, so that their
// unset values do not pass for figures. In a detailed tag a lowpass or delay of 0 is written as 0,
// but a vbr_method that tests false is still null. The gapless samples come from the summary, not
// from the tag.
json encoder_of(const file_summary& s) {
  if (!s.encoder) return nullptr;
  const mp3::encoder_tag& tag = *s.encoder;
  const bool detailed = tag.detailed;
  return {{"name", tag.name},
          {"vbr_method", detailed && tag.vbr_method ? json(tag.vbr_method) : json(nullptr)},
          {"lowpass_hz", detailed ? json(tag.lowpass_hz) : json(nullptr)},
          {"delay", detailed ? json(tag.delay) : json(nullptr)},
          {"padding", detailed ? json(tag.padding) : json(nullptr)},
          {"gapless_samples", or_null(s.gapless_samples)},
          {"tag_crc_ok", tag.tag_crc_ok},
          {"settings", settings_of(tag.settings)}};
}

// A finding's object with its kind's severity, "damage" or "note", last.
json weighed(json finding, mp3::finding_kind kind) {
  // Lets a null through untouched: indexing a null by a key would turn it into an object holding
  // nothing but a severity.
  if (finding.is_object()) finding["severity"] = mp3::severity_name(mp3::info_of(kind).severity);
  return finding;
}

// The findings under their documented keys: one key a kind (two kinds of
// junk before the first frame share one), in the order the manual lists;
// each object carries its severity, and beside each position the playing
// time there.
json findings_of(const file_summary& s) {
  using mp3::finding_kind;
  const mp3::findings& f = s.findings;
  // Finds a finding's playing time by its index, worked out from its address: the pointer must
  // point into f.list itself, never at a copy. finding_times runs parallel to that list; where it
  // is shorter, the time is null.
  const auto time_of = [&](const mp3::finding* at) {
    const auto index = static_cast<std::size_t>(at - f.list.data());
    return index < s.finding_times.size() ? json(s.finding_times[index]) : json(nullptr);
  };
  // Should a file have both kinds, the later in this loop, junk after the ID3v2 tag, replaces the
  // other. after_id3v2 tells a reader which kind it was.
  json junk_before = nullptr;
  for (const finding_kind kind : {finding_kind::junk_at_start, finding_kind::junk_after_id3v2})
    if (const mp3::finding* junk = f.first(kind))
      junk_before = weighed({{"after_id3v2", kind == finding_kind::junk_after_id3v2},
                             {"position", junk->position},
                             {"time_seconds", time_of(junk)},
                             {"bytes", junk->bytes}},
                            kind);
  // A finding of several places (bad headers, frames that fail a check):
  // how many, and the first.
  const auto count_and_first = [&](finding_kind kind) {
    const mp3::finding* first = f.first(kind);
    return first != nullptr ? weighed({{"count", first->count},
                                       {"first_position", first->position},
                                       {"first_time_seconds", time_of(first)}},
                                      kind)
                            : json(nullptr);
  };
  // Stays an empty array, not null, when the stream never changes. The loop takes each finding by
  // reference because time_of needs its address within the list. For this kind expected and found
  // hold the packed stream kinds before and after the change, which kind_name puts into words.
  json changes = json::array();
  for (const mp3::finding& c : f.list)
    if (c.kind == finding_kind::stream_change)
      changes.push_back(weighed({{"position", c.position},
                                 {"time_seconds", time_of(&c)},
                                 {"from", mp3::kind_name(static_cast<std::uint32_t>(c.expected))},
                                 {"to", mp3::kind_name(static_cast<std::uint32_t>(c.found))}},
                                finding_kind::stream_change));
  // Each later stream where files are joined: its header frame, its
  // number in the file and the playing time before it.
  json joined = json::array();
  // This kind uses its number fields in its own way: expected is the stream's number in the file,
  // and found the playing time in milliseconds, so a found of 61500 is written as 61.5 seconds.
  // The division is done in double to keep the fraction.
  for (const mp3::finding& j : f.list)
    if (j.kind == finding_kind::stream_joined)
      joined.push_back(weighed({{"position", j.position},
                                {"stream", j.expected},
                                {"seconds", static_cast<double>(j.found) / 1000}},
                               finding_kind::stream_joined));
  // Here expected and found carry the lowest and the highest bitrate in use, not a claim and a
  // count.
  json no_vbr_header = nullptr;
  if (const mp3::finding* none = f.first(finding_kind::no_vbr_header))
    no_vbr_header = weighed({{"bitrates", none->bitrates}, {"lowest_kbps", none->expected}, {"highest_kbps", none->found}},
                            finding_kind::no_vbr_header);
  // One entry for each gap place kept in the findings, its time taken from gap_times at the same
  // index, or null where that list is shorter.
  json places = json::array();
  for (std::size_t i = 0; i < f.gap_places.size(); ++i)
    places.push_back({{"position", f.gap_places[i].position},
                      {"time_seconds", i < s.gap_times.size() ? json(s.gap_times[i]) : json(nullptr)},
                      {"bytes", f.gap_places[i].bytes}});
  // These two pointers may be null; the object below then writes zeros instead of null.
  const mp3::finding* gaps = f.first(finding_kind::gaps);
  const mp3::finding* cut = f.first(finding_kind::last_frame_cut);
  json junk_after = nullptr;
  if (const mp3::finding* junk = f.first(finding_kind::junk_after_frames))
    junk_after = weighed({{"position", junk->position}, {"time_seconds", time_of(junk)}, {"bytes", junk->bytes}},
                         finding_kind::junk_after_frames);
  // For kinds where a header's claim stands against what was counted: expected is the claim, found
  // the count. No position is given.
  const auto counts = [&](finding_kind kind) {
    const mp3::finding* counted = f.first(kind);
    return counted != nullptr ? weighed({{"header", counted->expected}, {"found", counted->found}}, kind)
                              : json(nullptr);
  };
  // What an encoder's tag says of its stream's audio against what the file
  // holds, of the first stream that differs; CRCs as numbers.
  const auto audio = [&](finding_kind kind) {
    const mp3::finding* differs = f.first(kind);
    return differs != nullptr
               ? weighed({{"position", differs->position},
                          {"time_seconds", time_of(differs)},
                          {"header", differs->expected},
                          {"found", differs->found}},
                         kind)
               : json(nullptr);
  };
  // A kind that was not found does not look the same under each key: gaps is an object even then,
  // with count 0, bytes 0, no places and its severity; stream_changes and streams_joined are empty
  // arrays; last_frame_missing_bytes is a plain 0, the one kind written without a severity; the
  // others are null.
  return {{"count", f.count()},
          {"junk_before_first_frame", junk_before},
          {"bad_headers", count_and_first(finding_kind::bad_headers)},
          {"stream_changes", changes},
          {"gaps", weighed({{"count", gaps != nullptr ? gaps->count : 0},
                            {"bytes", gaps != nullptr ? gaps->bytes : 0},
                            {"places", places}},
                           finding_kind::gaps)},
          {"last_frame_missing_bytes", cut != nullptr ? cut->bytes : 0},
          {"junk_after_last_frame", junk_after},
          {"streams_joined", joined},
          {"no_vbr_header", no_vbr_header},
          {"vbr_frames", counts(finding_kind::vbr_frame_count)},
          {"vbr_bytes", counts(finding_kind::vbr_byte_count)},
          {"audio_length", audio(finding_kind::audio_length)},
          {"audio_checksum", audio(finding_kind::audio_checksum)},
          {"frame_crc", count_and_first(finding_kind::frame_crc)},
          {"side_information", count_and_first(finding_kind::side_information)}};
}

// One tagged stream's audio CRC: what the tag says, what the stream holds.
json checksum_of(const mp3::audio_checksum& sum) {
  // holds is null for a checksum that was not checked, so that false means a real mismatch.
  return {{"position", sum.position},
          {"checked", sum.checked},
          {"expected_length", sum.expected_length},
          {"found_length", sum.found_length},
          {"expected_crc", sum.expected_crc},
          {"found_crc", or_null(sum.found_crc)},
          {"holds", sum.checked ? json(sum.holds()) : json(nullptr)}};
}

// The first tagged stream's audio CRC, the later streams' beside it (files
// joined); null when no encoder's tag carries one.
json audio_checksum_of(const mp3::audio_check_results& checks) {
  // Must come before front(), which is undefined on an empty vector.
  if (checks.checksums.empty()) return nullptr;
  json first = checksum_of(checks.checksums.front());
  json later = json::array();
  // Starts at 1, as the first stream is the object itself. With a single tagged stream,
  // later_streams is an empty array.
  for (std::size_t i = 1; i < checks.checksums.size(); ++i) later.push_back(checksum_of(checks.checksums[i]));
  first["later_streams"] = later;
  return first;
}

// Without a failure the first position means nothing, so it is null rather than a number that
// looks like a place.
json tally_of(const mp3::frame_check_tally& tally) {
  return {{"checked", tally.checked},
          {"failed", tally.failed},
          {"first_position", tally.failed > 0 ? json(tally.first_position) : json(nullptr)}};
}

// Rows are written as they stand, those with no frames too. As in the HTML chart, a kbps of 0 is
// free format and a negative one counts frames of no valid bitrate.
json chart_of(const file_summary& s) {
  json chart = json::array();
  for (const chart_row& row : s.chart) chart.push_back({{"kbps", row.kbps}, {"frames", row.frames}});
  return chart;
}

// Holds no data, so the one instance can serve any number of records.
class json_output : public output_writer {
 public:
  const char* name() const override { return "json"; }
  std::string record(const file_summary& summary) const override { return json_line(summary); }
};

// The spectrum's judgement, in whole Hz.
json spectrum_of(const audio::spectrum_judgement& judgement) {
  // The cutoff is rounded to the nearest whole number, 15999.6 to 16000, and is null if none was
  // found. A typical source bitrate is told only for a likely transcode, even if the judgement
  // holds one for another verdict.
  return {{"cutoff_hz", judgement.cutoff_hz ? json(std::lround(*judgement.cutoff_hz)) : json(nullptr)},
          {"encoding_keeps_hz", judgement.encoding_keeps_hz},
          {"verdict", audio::spectrum_verdict_name(judgement.verdict)},
          {"typical_source_kbps", judgement.verdict == audio::spectrum_verdict::likely_transcoded
                                      ? or_null(judgement.typical_source_kbps)
                                      : json(nullptr)},
          {"low_sampling_rate", judgement.sampling_rate_below_bitrate}};
}

}  // namespace

// The local static is built once, on the first call, and lives until the program ends, so callers
// may keep the reference.
const output_writer& json_writer() {
  static const json_output json_lines;
  return json_lines;
}

json json_of(const file_summary& s) {
  // Names the top-level keys up front, so that a failed file's record has the same ones as a
  // complete one. Assigning to a key below replaces its null in place: the order of the output is
  // settled here, not by the order of the assignments. The verdict is filled in at once, as it is
  // told for a file without figures too.
  json summary = {{"file", s.file},          {"id3v2", nullptr},   {"first_frame", nullptr}, {"tags", nullptr},
                  {"vbr_header", nullptr}, {"encoder", nullptr}, {"gapless_samples", nullptr},
                  {"frames", nullptr},  {"chart", nullptr},
                  {"average_kbps", nullptr}, {"size_estimate_bytes", nullptr}, {"duration_seconds", nullptr},
                  {"findings", nullptr},   {"audio_checksum", nullptr}, {"frame_crc", nullptr},
                  {"side_information", nullptr}, {"decoding", nullptr}, {"loudness", nullptr},
                  {"spectrum", nullptr}, {"error", nullptr}, {"verdict", verdict_name(verdict_of(s))}};
  if (s.scanned) {
    summary["id3v2"] = id3v2_of(s);
    summary["tags"] = tags_of(s);
    summary["first_frame"] = first_frame_of(s.first_frame);
    summary["vbr_header"] = vbr_header_of(s.vbr_header);
    summary["encoder"] = encoder_of(s);
    summary["gapless_samples"] = or_null(s.gapless_samples);
    summary["frames"] = s.frames;
    summary["chart"] = chart_of(s);
    summary["average_kbps"] = s.average_kbps;
    summary["size_estimate_bytes"] = s.size_estimate_bytes;
    summary["duration_seconds"] = s.duration_seconds;
    summary["findings"] = findings_of(s);
    summary["audio_checksum"] = audio_checksum_of(s.checks);
    // Null where no frame had a CRC checked, while the side information below gets its tally even
    // when that is zero.
    summary["frame_crc"] = s.checks.frame_crc.checked > 0 ? tally_of(s.checks.frame_crc) : json(nullptr);
    summary["side_information"] = tally_of(s.checks.side_information);
    // Loudness and spectrum come out of the decoding, so both stay null for a file that was not
    // decoded, and each is also null by itself if the decoding lacks it.
    if (s.decoding) {
      summary["decoding"] = {{"samples", s.decoding->samples}, {"decode_errors", s.decoding->decode_errors}};
      if (s.decoding->loudness) {
        const audio::loudness_figures& loudness = *s.decoding->loudness;
        summary["loudness"] = {{"integrated_lufs", or_null(loudness.integrated_lufs)},
                               {"range_lu", loudness.range_lu},
                               {"true_peak_dbtp", or_null(loudness.true_peak_dbtp)}};
      }
      if (s.decoding->spectrum) summary["spectrum"] = spectrum_of(s.decoding->spectrum->judgement);
    }
  }
  // Not an alternative to the figures above: a scanned file may carry an error as well, and its
  // record then has both.
  if (s.error)
    summary["error"] = {{"message", s.error->message},
                        {"exit_code", s.error->exit_code},
                        {"detail", s.error->detail.empty() ? json(nullptr) : json(s.error->detail)}};
  return summary;
}

// An indent of -1 puts the whole object on one line, and line breaks inside strings are escaped,
// so the newline added here is the only one and ends the record. With the library's default error
// handler, a bad byte would throw instead of being replaced.
std::string json_line(const file_summary& summary) {
  // File names are bytes: what is no UTF-8 in them is written as U+FFFD.
  return json_of(summary).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace ratescope
