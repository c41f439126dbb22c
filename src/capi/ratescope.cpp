// The C interface of libratescope: the record of record/analyse.h behind
// an opaque handle, read through sized structs. Every entry point that can
// fail catches at its edge and answers with a code; the readers only copy
// what the record already holds, so they cannot fail.
#include "capi/ratescope.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/spectrum_verdict.h"
#include "errors.h"
#include "mp3/audio_checks.h"
#include "mp3/findings.h"
#include "mp3/names.h"
#include "mp3/vbr_header.h"
#include "record/analyse.h"
#include "record/file_summary.h"
#include "version.h"
#include "writers/json_writer.h"

// The handle: the record, and the names of the kinds of frame of its
// stream changes, made once so that a reader hands out pointers into them.
struct rs_record {
  // The readers hand out pointers into the strings held here, so those pointers last only until
  // rs_record_free, and the summary must not change once the handle is out.
  ratescope::file_summary summary;
  struct change_kinds {
    std::string before;
    std::string after;
  };
  std::vector<change_kinds> kinds;  // one a finding, empty but for stream changes
};

namespace {

using ratescope::file_summary;

// Fills the caller's struct with as much of full as the caller's size
// holds, keeping the size the caller set. Fields are only ever added at the
// end of a struct, so an older caller's size ends where its fields do.
template <class T>
int fill(T* out, const T& full) {
  // The size must at least cover the size field itself, or the struct cannot be read or written at
  // all. The readers pass this -1 on to the caller.
  if (out == nullptr || out->size < sizeof out->size) return -1;
  // The copy below also overwrites the size field with full's value, so the caller's is saved
  // first and put back afterwards.
  const std::size_t size = out->size;
  // The smaller size bounds both sides. A caller that gives 16 bytes gets the first 16 of a longer
  // struct, and a caller with a larger struct never causes a read past full.
  std::memcpy(static_cast<void*>(out), &full, std::min(size, sizeof full));
  out->size = size;
  return 1;
}

// Zeroes what the caller's size holds of its struct: the answer for what
// the record does not have.
template <class T>
int fill_none(T* out) {
  // A successful fill becomes 0 here, which gives the readers their three answers: 1 for filled, 0
  // for nothing to give, -1 for a bad argument.
  const T empty{};
  return fill(out, empty) < 0 ? -1 : 0;
}

// The options the caller gave, or nothing when they are not ones this
// library can honour: a size short of the size field, or set fields past
// those it knows.
std::optional<ratescope::analysis_options> options_of(const rs_options* given) {
  ratescope::analysis_options options;
  // No options at all means the defaults, which is different from options that are refused.
  if (given == nullptr) return options;
  if (given->size < sizeof given->size) return std::nullopt;
  // Copying into a zeroed struct makes every field past the caller's size read as unset, so an
  // older caller's shorter struct needs no special case.
  rs_options known{};
  std::memcpy(&known, given, std::min(given->size, sizeof known));
  // Bytes past the known fields are options of a later interface. All zero, they ask for nothing
  // and pass; a single set byte refuses the call instead of ignoring the request.
  if (given->size > sizeof known) {
    const unsigned char* const extra = reinterpret_cast<const unsigned char*>(given) + sizeof known;
    if (std::any_of(extra, extra + (given->size - sizeof known), [](unsigned char b) { return b != 0; }))
      return std::nullopt;
  }
  // A field counts only when the caller's size covers all of it, since a size that ends inside a
  // field would have copied just part of its value. The same test guards each field below.
  if (given->size >= offsetof(rs_options, strict) + sizeof known.strict && known.strict != 0)
    options.fail_on_damage = options.fail_on_notes = true;
  if (given->size >= offsetof(rs_options, fail_on) + sizeof known.fail_on) {
    // One unknown bit refuses the whole set, so a caller never believes that a condition is being
    // checked when it is not.
    if ((known.fail_on & ~(RS_FAIL_DAMAGE | RS_FAIL_NOTES | RS_FAIL_TRANSCODE)) != 0) return std::nullopt;
    // Combined with what strict has already turned on, so fail_on can add conditions but not
    // remove them. strict with RS_FAIL_TRANSCODE alone sets all three.
    options.fail_on_damage = options.fail_on_damage || (known.fail_on & RS_FAIL_DAMAGE) != 0;
    options.fail_on_notes = options.fail_on_notes || (known.fail_on & RS_FAIL_NOTES) != 0;
    // The transcode judgement is read from the spectrum of the decoded audio, so asking for it
    // turns decoding on as well.
    if ((known.fail_on & RS_FAIL_TRANSCODE) != 0) options.fail_on_transcode = options.decode = true;
  }
  if (given->size >= offsetof(rs_options, loudness) + sizeof known.loudness && known.loudness != 0)
    options.decode = options.loudness = true;
  // Can only turn decoding on. A zero here leaves it on when loudness or the transcode condition
  // needs it.
  if (given->size >= offsetof(rs_options, decode) + sizeof known.decode && known.decode != 0) options.decode = true;
  return options;
}

// Takes over the summary and builds kinds in step with the findings list, so that one index serves
// both in rs_record_finding.
std::unique_ptr<rs_record> handle_of(file_summary summary) {
  auto record = std::make_unique<rs_record>(rs_record{std::move(summary), {}});
  for (const ratescope::mp3::finding& f : record->summary.findings.list) {
    // For a stream change, expected and found carry codes of frame kinds, which are turned into
    // text here. Any other finding gets an empty pair, without which the later indexes would
    // shift.
    if (f.kind == ratescope::mp3::finding_kind::stream_change)
      record->kinds.push_back({ratescope::mp3::kind_name(static_cast<std::uint32_t>(f.expected)),
                               ratescope::mp3::kind_name(static_cast<std::uint32_t>(f.found))});
    else
      record->kinds.emplace_back();
  }
  return record;
}

// Runs an analysis into *record and returns the file's exit code; the
// edge of the library, where nothing may pass.
template <class Analyse>
int analyse_into(rs_record** record, const rs_options* given, Analyse analyse) noexcept {
  // Without a place for the record the result could not be handed back or freed, so nothing is
  // run. Past this point *record is null until the analysis has succeeded.
  if (record == nullptr) return ratescope::exit_usage;
  *record = nullptr;
  const std::optional<ratescope::analysis_options> options = options_of(given);
  if (!options) return ratescope::exit_usage;
  try {
    // The handle stays owned by made until release, so an exception thrown in between frees it and
    // leaves *record null.
    std::unique_ptr<rs_record> made = handle_of(analyse(*options));
    // Worked out before the handle is released, because a throw afterwards would leave the caller
    // with both a failure code and a record. A code other than exit_ok can still come with a
    // record to free.
    const int code = ratescope::exit_code_of(made->summary);
    *record = made.release();
    return code;
  } catch (const std::bad_alloc&) {
    // Running out of memory gives the same code as any other fault of the library, and *record is
    // still null.
    return ratescope::exit_software;
  } catch (const std::exception&) {
    // The analysis catches every failure of a file into its record: what
    // comes here is a fault of the library, which leaves no record either.
    return ratescope::exit_software;
  }
}

// Each optional becomes a has_ flag and a value, with 0 standing in when absent. The flag is what
// tells a missing count from a count of 0.
rs_vbr_header vbr_of(const ratescope::vbr_facts& vbr) {
  rs_vbr_header h{};
  h.kind = ratescope::mp3::vbr_kind_name(vbr.kind);
  h.is_vbr = vbr.is_vbr;
  h.has_frames = vbr.frames.has_value();
  h.frames = vbr.frames.value_or(0);
  h.has_bytes = vbr.bytes.has_value();
  h.bytes = vbr.bytes.value_or(0);
  h.toc = vbr.toc;
  h.scale = vbr.scale;
  return h;
}

// The name is borrowed from the tag, not copied, so the tag passed in must be one that lives in
// the record and not a temporary.
rs_encoder_tag encoder_of(const ratescope::mp3::encoder_tag& tag) {
  rs_encoder_tag t{};
  t.name = tag.name.c_str();
  t.detailed = tag.detailed;
  // Without the details these fields stay 0 from the initialiser. A reader must look at detailed
  // before taking a delay or padding of 0 as a real value.
  if (tag.detailed) {
    t.vbr_method = tag.vbr_method;
    t.lowpass_hz = tag.lowpass_hz;
    t.delay = tag.delay;
    t.padding = tag.padding;
  }
  t.tag_crc_ok = tag.tag_crc_ok;
  return t;
}

// preset and line are borrowed from the record, as the name is in encoder_of.
rs_encoder_settings settings_of(const ratescope::mp3::encoder_settings& s) {
  rs_encoder_settings t{};
  t.preset = s.preset.c_str();
  t.line = s.line.c_str();
  t.has_quality = s.quality.has_value();
  t.quality = s.quality.value_or(0);
  t.has_minimum = s.minimum_kbps.has_value();
  t.minimum_kbps = s.minimum_kbps.value_or(0);
  t.stereo_mode = s.stereo_mode;
  t.source_sampling_rate = s.source_sampling_rate;
  // Two levels of absence: with no replaygain all three has_ flags stay 0, and with one each
  // figure can still be missing by itself.
  if (s.replaygain) {
    t.has_peak = s.replaygain->peak.has_value();
    t.peak = s.replaygain->peak.value_or(0);
    t.has_radio_gain = s.replaygain->radio_db.has_value();
    t.radio_db = s.replaygain->radio_db.value_or(0);
    t.has_audiophile_gain = s.replaygain->audiophile_db.has_value();
    t.audiophile_db = s.replaygain->audiophile_db.value_or(0);
  }
  t.noise_shaping = s.noise_shaping;
  t.ath_type = s.ath_type;
  return t;
}

// A check of each frame as the struct gives it.
rs_frame_check frame_check_of(const ratescope::mp3::frame_check_tally& tally) {
  rs_frame_check c{};
  c.checked = tally.checked;
  c.failed = tally.failed;
  c.first_position = tally.first_position;
  return c;
}

// The VBR facts and encoder tag of a stream's header frame, or null.
const ratescope::stream_header* later_header(const rs_record* record, std::size_t stream) {
  // Stream 0 is the first stream and is not kept in this list, so it gives null like an index past
  // the end. With two later headers, streams 1 and 2 are valid.
  if (record == nullptr || stream == 0 || stream > record->summary.later_headers.size()) return nullptr;
  return &record->summary.later_headers[stream - 1];
}

}  // namespace

extern "C" {

const char* rs_version(void) noexcept { return RATESCOPE_VERSION; }

int rs_analyse_path(const char* path, const rs_options* options, rs_record** record) noexcept {
  // *record is cleared on this path as well, so after any return the caller can pass it to
  // rs_record_free.
  if (path == nullptr) {
    if (record != nullptr) *record = nullptr;
    return ratescope::exit_usage;
  }
  // Capturing by reference is sound because analyse_into runs the lambda before it returns.
  return analyse_into(record, options, [&](const ratescope::analysis_options& o) {
    return ratescope::analyse_path(path, o);
  });
}

int rs_analyse_bytes(const char* name, const void* bytes, std::size_t size, const rs_options* options,
                     rs_record** record) noexcept {
  // Null bytes are accepted with a size of 0, which analyses an empty input.
  if (name == nullptr || (bytes == nullptr && size > 0)) {
    if (record != nullptr) *record = nullptr;
    return ratescope::exit_usage;
  }
  return analyse_into(record, options, [&](const ratescope::analysis_options& o) {
    // The analysis gets its own copy, so the caller's buffer is needed only during the call.
    // Copying inside the lambda puts a failed allocation under analyse_into's handlers, and an
    // empty input never builds a string from a null pointer.
    std::string copy = size > 0 ? std::string(static_cast<const char*>(bytes), size) : std::string();
    return ratescope::analyse_bytes(name, std::move(copy), o);
  });
}

// Ends the life of every string that the readers handed out for this record. Null is accepted, as
// delete ignores it.
void rs_record_free(rs_record* record) noexcept { delete record; }

// Gives the caller a string of its own, independent of the record, to be released with
// rs_string_free. On failure *json is null.
int rs_record_json(const rs_record* record, char** json) noexcept {
  if (record == nullptr || json == nullptr) return ratescope::exit_usage;
  *json = nullptr;
  try {
    std::string line = ratescope::json_line(record->summary);
    // The newline that ends a line of JSON output is dropped, so the caller gets the bare object.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // Allocated with malloc because rs_string_free releases it with free; the two must change
    // together. The extra byte holds the terminating zero.
    char* const copy = static_cast<char*>(std::malloc(line.size() + 1));
    if (copy == nullptr) return ratescope::exit_software;
    std::memcpy(copy, line.c_str(), line.size() + 1);
    *json = copy;
    return ratescope::exit_ok;
  } catch (const std::bad_alloc&) {
    return ratescope::exit_software;
  } catch (const std::exception&) {
    // The serialiser replaces what is no UTF-8 and throws for nothing
    // else: a fault here is the library's.
    return ratescope::exit_software;
  }
}

// Only for text from rs_record_json. The strings inside records and structs belong to the record
// or the library and must not come here.
void rs_string_free(char* text) noexcept { std::free(text); }

const char* rs_record_file(const rs_record* record) noexcept {
  return record != nullptr ? record->summary.file.c_str() : nullptr;
}

// A null record answers 0, the same as a file that was not scanned.
int rs_record_scanned(const rs_record* record) noexcept { return record != nullptr && record->summary.scanned; }

const char* rs_record_verdict(const rs_record* record) noexcept {
  return record != nullptr ? ratescope::verdict_name(ratescope::verdict_of(record->summary)) : nullptr;
}

// Works for an unscanned file too, unlike most readers below, since a file that failed early has
// nothing but its error to show.
int rs_record_error(const rs_record* record, rs_error* error) noexcept {
  if (record == nullptr) return -1;
  if (!record->summary.error) return fill_none(error);
  const ratescope::file_error& e = *record->summary.error;
  rs_error full{};
  full.exit_code = e.exit_code;
  full.message = e.message.c_str();
  // An empty detail is given as null, so the caller has one test for whether there is any.
  full.detail = e.detail.empty() ? nullptr : e.detail.c_str();
  return fill(error, full);
}

int rs_record_id3v2_header(const rs_record* record, rs_id3v2_header* header) noexcept {
  if (record == nullptr) return -1;
  if (!record->summary.scanned || !record->summary.id3v2) return fill_none(header);
  const ratescope::id3v2_header& tag = *record->summary.id3v2;
  rs_id3v2_header full{};
  full.major = tag.major;
  full.revision = tag.revision;
  full.flags = tag.flags;
  // The tag's own size goes to tag_size because size in these structs is the size of the struct.
  full.tag_size = tag.size;
  return fill(header, full);
}

int rs_record_tag(const rs_record* record, int kind, rs_tag_place* place) noexcept {
  if (record == nullptr) return -1;
  const ratescope::file_tags& tags = record->summary.tags;
  // Points at the chosen optional without copying it. An unknown kind leaves it null and is
  // answered like an absent tag, with 0 and a zeroed struct.
  const std::optional<ratescope::tag_place>* found = nullptr;
  switch (kind) {
    case RS_TAG_ID3V2: found = &tags.id3v2; break;
    case RS_TAG_ID3V1: found = &tags.id3v1; break;
    case RS_TAG_APEV2: found = &tags.apev2; break;
    case RS_TAG_LYRICS3: found = &tags.lyrics3; break;
    default: break;
  }
  if (!record->summary.scanned || found == nullptr || !found->has_value()) return fill_none(place);
  rs_tag_place full{};
  full.position = (*found)->position;
  full.length = (*found)->size;
  return fill(place, full);
}

// Also the bound for rs_record_later_id3v2_tag: as it is 0 for an unscanned file, the index test
// there needs no test of scanned.
std::size_t rs_record_later_id3v2_tags(const rs_record* record) noexcept {
  return record != nullptr && record->summary.scanned ? record->summary.tags.later_id3v2.size() : 0;
}

int rs_record_later_id3v2_tag(const rs_record* record, std::size_t index, rs_later_id3v2_tag* tag) noexcept {
  if (record == nullptr) return -1;
  if (index >= rs_record_later_id3v2_tags(record)) return fill_none(tag);
  const ratescope::later_id3v2_place& later = record->summary.tags.later_id3v2[index];
  rs_later_id3v2_tag full{};
  full.position = later.place.position;
  full.length = later.place.size;
  full.major = later.header.major;
  full.revision = later.header.revision;
  full.flags = later.header.flags;
  full.tag_size = later.header.size;
  return fill(tag, full);
}

int rs_record_first_frame(const rs_record* record, rs_frame* frame) noexcept {
  if (record == nullptr) return -1;
  if (!record->summary.scanned) return fill_none(frame);
  const ratescope::mp3::frame& f = record->summary.first_frame;
  rs_frame full{};
  full.position = f.position;
  full.header = f.header;
  full.version = ratescope::mp3::version_text(f.version);
  full.layer = ratescope::mp3::layer_number(f.layer);
  // The protection bit works in reverse: 0 in an MPEG audio header means that a CRC follows it.
  full.crc = f.protection == 0;
  full.bitrate_kbps = f.bitrate;
  full.sampling_rate_hz = f.sampling_rate;
  full.channel_mode = ratescope::mp3::channel_mode_name(f.channel_mode);
  return fill(frame, full);
}

std::size_t rs_record_streams(const rs_record* record) noexcept {
  if (record == nullptr || !record->summary.scanned) return 0;
  // The first stream has its header in the summary itself and the others are in later_headers, so
  // two later headers make three streams.
  return 1 + record->summary.later_headers.size();
}

std::int64_t rs_record_stream_position(const rs_record* record, std::size_t stream) noexcept {
  // The count is 0 for a null or unscanned record, so this one test covers those as well. It also
  // guarantees that later_header finds an entry below.
  if (stream >= rs_record_streams(record)) return -1;
  return stream == 0 ? record->summary.first_frame.position : later_header(record, stream)->position;
}

int rs_record_vbr_header(const rs_record* record, std::size_t stream, rs_vbr_header* header) noexcept {
  if (record == nullptr) return -1;
  const std::optional<ratescope::vbr_facts>* vbr = nullptr;
  // For stream 0 of an unscanned file later_header gives null too, so vbr stays null and the
  // answer is 0.
  if (stream == 0 && record->summary.scanned) vbr = &record->summary.vbr_header;
  else if (const ratescope::stream_header* later = later_header(record, stream)) vbr = &later->vbr;
  if (vbr == nullptr || !vbr->has_value()) return fill_none(header);
  // The first star follows the pointer, the second opens the optional; both were tested just
  // above.
  return fill(header, vbr_of(**vbr));
}

int rs_record_encoder_tag(const rs_record* record, std::size_t stream, rs_encoder_tag* tag) noexcept {
  if (record == nullptr) return -1;
  const std::optional<ratescope::mp3::encoder_tag>* encoder = nullptr;
  if (stream == 0 && record->summary.scanned) encoder = &record->summary.encoder;
  else if (const ratescope::stream_header* later = later_header(record, stream)) encoder = &later->encoder;
  if (encoder == nullptr || !encoder->has_value()) return fill_none(tag);
  return fill(tag, encoder_of(**encoder));
}

int rs_record_encoder_settings(const rs_record* record, std::size_t stream, rs_encoder_settings* settings) noexcept {
  if (record == nullptr) return -1;
  const std::optional<ratescope::mp3::encoder_tag>* encoder = nullptr;
  if (stream == 0 && record->summary.scanned) encoder = &record->summary.encoder;
  else if (const ratescope::stream_header* later = later_header(record, stream)) encoder = &later->encoder;
  // Three things can be missing here: the stream, its encoder tag, and the settings within the
  // tag. The order matters, as each test opens what the one before it found.
  if (encoder == nullptr || !encoder->has_value() || !(*encoder)->settings) return fill_none(settings);
  return fill(settings, settings_of(*(*encoder)->settings));
}

// A plain number with no sized struct. It is set to 0 when unknown, so the return value of 1 or 0
// is what tells an unknown length from a length of 0.
int rs_record_gapless_samples(const rs_record* record, std::uint64_t* samples) noexcept {
  if (record == nullptr || samples == nullptr) return -1;
  *samples = record->summary.gapless_samples.value_or(0);
  return record->summary.gapless_samples.has_value();
}

int rs_record_totals(const rs_record* record, rs_totals* totals) noexcept {
  if (record == nullptr) return -1;
  if (!record->summary.scanned) return fill_none(totals);
  const file_summary& s = record->summary;
  rs_totals full{};
  full.frames = s.frames;
  full.average_kbps = s.average_kbps;
  full.size_estimate_bytes = s.size_estimate_bytes;
  full.duration_seconds = s.duration_seconds;
  full.chart_frames = s.chart_frames;
  full.most_frames = s.most_frames;
  return fill(totals, full);
}

std::size_t rs_record_chart_rows(const rs_record* record) noexcept {
  return record != nullptr ? record->summary.chart.size() : 0;
}

int rs_record_chart_row(const rs_record* record, std::size_t index, rs_chart_row* row) noexcept {
  if (record == nullptr) return -1;
  if (index >= record->summary.chart.size()) return fill_none(row);
  rs_chart_row full{};
  full.kbps = record->summary.chart[index].kbps;
  full.frames = record->summary.chart[index].frames;
  return fill(row, full);
}

std::uint64_t rs_record_finding_count(const rs_record* record) noexcept {
  return record != nullptr ? record->summary.findings.count() : 0;
}

// The number of listed findings, and the bound for rs_record_finding. Loops should use this one
// and not rs_record_finding_count, which is computed separately.
std::size_t rs_record_findings(const rs_record* record) noexcept {
  return record != nullptr ? record->summary.findings.list.size() : 0;
}

// Looks the name up among all kinds, so it needs no record. Null or a name that no kind has gives
// null.
const char* rs_kind_severity(const char* kind) noexcept {
  if (kind == nullptr) return nullptr;
  for (std::size_t i = 0; i < ratescope::mp3::finding_kinds; ++i) {
    const ratescope::mp3::finding_kind_info& info = ratescope::mp3::info_of(static_cast<ratescope::mp3::finding_kind>(i));
    if (std::strcmp(info.name, kind) == 0) return ratescope::mp3::severity_name(info.severity);
  }
  return nullptr;
}

int rs_record_finding(const rs_record* record, std::size_t index, rs_finding* finding) noexcept {
  if (record == nullptr) return -1;
  if (index >= record->summary.findings.list.size()) return fill_none(finding);
  const ratescope::mp3::finding& f = record->summary.findings.list[index];
  const ratescope::mp3::finding_kind_info& info = ratescope::mp3::info_of(f.kind);
  rs_finding full{};
  full.kind = info.name;
  full.severity = ratescope::mp3::severity_name(info.severity);
  full.position = f.position;
  full.count = f.count;
  full.bytes = f.bytes;
  full.expected = f.expected;
  full.found = f.found;
  full.bitrates = f.bitrates;
  // Only stream changes have names to point to. For other findings both pointers stay null, and
  // expected and found are plain numbers.
  if (f.kind == ratescope::mp3::finding_kind::stream_change) {
    full.expected_kind = record->kinds[index].before.c_str();
    full.found_kind = record->kinds[index].after.c_str();
  }
  // The list of times can be shorter than the list of findings. A finding without one keeps the
  // initial value of time_seconds.
  if (index < record->summary.finding_times.size()) full.time_seconds = record->summary.finding_times[index];
  return fill(finding, full);
}

std::uint64_t rs_record_unlisted_stream_changes(const rs_record* record) noexcept {
  return record != nullptr ? record->summary.findings.unlisted_stream_changes : 0;
}

std::size_t rs_record_gap_places(const rs_record* record) noexcept {
  return record != nullptr ? record->summary.findings.gap_places.size() : 0;
}

int rs_record_gap_place(const rs_record* record, std::size_t index, rs_gap_place* place) noexcept {
  if (record == nullptr) return -1;
  if (index >= record->summary.findings.gap_places.size()) return fill_none(place);
  rs_gap_place full{};
  full.position = record->summary.findings.gap_places[index].position;
  full.bytes = record->summary.findings.gap_places[index].bytes;
  // As with findings, a place with no matching time keeps the initial value.
  if (index < record->summary.gap_times.size()) full.time_seconds = record->summary.gap_times[index];
  return fill(place, full);
}

std::size_t rs_record_audio_checksums(const rs_record* record) noexcept {
  if (record == nullptr || !record->summary.scanned) return 0;
  return record->summary.checks.checksums.size();
}

int rs_record_audio_checksum(const rs_record* record, std::size_t index, rs_audio_checksum* checksum) noexcept {
  if (record == nullptr) return -1;
  // The count is 0 for an unscanned file, so every index is out of range there.
  if (index >= rs_record_audio_checksums(record)) return fill_none(checksum);
  const ratescope::mp3::audio_checksum& sum = record->summary.checks.checksums[index];
  rs_audio_checksum full{};
  full.position = sum.position;
  full.checked = sum.checked;
  full.expected_length = sum.expected_length;
  full.found_length = sum.found_length;
  full.expected_crc = sum.expected_crc;
  // A checksum that could not be computed reads as 0 in found_crc, so this flag has to be looked
  // at first.
  full.has_found_crc = sum.found_crc.has_value();
  full.found_crc = sum.found_crc.value_or(0);
  full.holds = sum.holds();
  return fill(checksum, full);
}

int rs_record_frame_crc(const rs_record* record, rs_frame_check* check) noexcept {
  if (record == nullptr) return -1;
  // When no frame had its CRC checked the answer is 0, so a result of 1 means that checked is at
  // least 1.
  if (!record->summary.scanned || record->summary.checks.frame_crc.checked == 0) return fill_none(check);
  return fill(check, frame_check_of(record->summary.checks.frame_crc));
}

int rs_record_side_information(const rs_record* record, rs_frame_check* check) noexcept {
  if (record == nullptr) return -1;
  // Unlike the frame CRC, a scanned file answers 1 here even when checked is 0.
  if (!record->summary.scanned) return fill_none(check);
  return fill(check, frame_check_of(record->summary.checks.side_information));
}

int rs_record_loudness(const rs_record* record, rs_loudness* loudness) noexcept {
  if (record == nullptr) return -1;
  const file_summary& summary = record->summary;
  // Loudness needs a scanned file that was decoded with loudness measured. Short of any of these
  // the answer is 0.
  if (!summary.scanned || !summary.decoding || !summary.decoding->loudness) return fill_none(loudness);
  const ratescope::audio::loudness_figures& figures = *summary.decoding->loudness;
  rs_loudness full{};
  // This value does not reach the caller, because fill puts the caller's own size back.
  full.size = sizeof full;
  // No integrated figure is reported as silence. integrated_lufs is then 0, which would otherwise
  // read as very loud, so silent must be checked first.
  full.silent = figures.integrated_lufs ? 0 : 1;
  full.integrated_lufs = figures.integrated_lufs.value_or(0);
  full.range_lu = figures.range_lu;
  full.has_peak = figures.true_peak_dbtp ? 1 : 0;
  full.true_peak_dbtp = figures.true_peak_dbtp.value_or(0);
  full.samples = summary.decoding->samples;
  full.decode_errors = summary.decoding->decode_errors;
  return fill(loudness, full);
}

int rs_record_spectrum(const rs_record* record, rs_spectrum* spectrum) noexcept {
  if (record == nullptr) return -1;
  const file_summary& summary = record->summary;
  if (!summary.scanned || !summary.decoding || !summary.decoding->spectrum) return fill_none(spectrum);
  const ratescope::audio::spectrum_judgement& judgement = summary.decoding->spectrum->judgement;
  rs_spectrum full{};
  full.size = sizeof full;
  // Maps the internal verdicts to the interface's constants one by one, so reordering the internal
  // enum cannot change what callers see.
  switch (judgement.verdict) {
    case ratescope::audio::spectrum_verdict::likely_transcoded:
      full.verdict = RS_CONTENT_LIKELY_TRANSCODED;
      // Set for this verdict alone. It stays 0 for the others, and also when the judgement names
      // no bitrate.
      full.typical_source_kbps = judgement.typical_source_kbps.value_or(0);
      break;
    case ratescope::audio::spectrum_verdict::full_band:
      full.verdict = RS_CONTENT_FULL_BAND;
      break;
    case ratescope::audio::spectrum_verdict::cannot_tell:
      full.verdict = RS_CONTENT_CANNOT_TELL;
      break;
  }
  full.verdict_name = ratescope::audio::spectrum_verdict_name(judgement.verdict);
  // Without a wall in the spectrum there is no cutoff: the flag and cutoff_hz are both 0, and
  // encoding_keeps_hz still tells how high the encoding reaches.
  full.has_cutoff = judgement.cutoff_hz ? 1 : 0;
  full.cutoff_hz = judgement.cutoff_hz.value_or(0);
  full.encoding_keeps_hz = judgement.encoding_keeps_hz;
  full.low_sampling_rate = judgement.sampling_rate_below_bitrate ? 1 : 0;
  full.samples = summary.decoding->samples;
  full.decode_errors = summary.decoding->decode_errors;
  return fill(spectrum, full);
}

}  // extern "C"
