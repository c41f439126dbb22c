/*
 * Gives each kind of finding its name and severity, and totals findings by kind or by severity.
 * Lookups index the table directly with the enum's value, which a compile-time check keeps valid.
 * Stream changes counted in unlisted_stream_changes have no entry in the list, so the totals add
 * them separately.
 */
#include "mp3/findings.h"

#include <algorithm>

namespace ratescope::mp3 {

namespace {

// One row a kind, in the enum's order.
constexpr std::array<finding_kind_info, finding_kinds> kind_table{{
    {finding_kind::junk_at_start, "junk_at_start", severity::note},
    {finding_kind::junk_after_id3v2, "junk_after_id3v2", severity::note},
    {finding_kind::gaps, "gaps", severity::damage},
    {finding_kind::bad_headers, "bad_headers", severity::damage},
    {finding_kind::stream_change, "stream_change", severity::note},
    {finding_kind::last_frame_cut, "last_frame_cut", severity::damage},
    {finding_kind::junk_after_frames, "junk_after_frames", severity::note},
    {finding_kind::stream_joined, "stream_joined", severity::note},
    {finding_kind::no_vbr_header, "no_vbr_header", severity::note},
    {finding_kind::vbr_frame_count, "vbr_frame_count", severity::note},
    {finding_kind::vbr_byte_count, "vbr_byte_count", severity::note},
    {finding_kind::audio_length, "audio_length", severity::damage},
    {finding_kind::audio_checksum, "audio_checksum", severity::damage},
    {finding_kind::frame_crc, "frame_crc", severity::damage},
    {finding_kind::side_information, "side_information", severity::damage},
}};

// Also catches a missing row: the array's size is fixed, so the last element would be zero-filled
// and its kind, 0, would not match its index.
constexpr bool table_in_enum_order() {
  for (std::size_t i = 0; i < kind_table.size(); ++i)
    if (static_cast<std::size_t>(kind_table[i].kind) != i) return false;
  return true;
}
static_assert(table_in_enum_order(), "kind_table has one row per kind, in the enum's order");

}  // namespace

// The index is not range-checked, so kind must be one of the enum's own values. The reference
// stays valid for the whole run.
const finding_kind_info& info_of(finding_kind kind) { return kind_table[static_cast<std::size_t>(kind)]; }

const char* severity_name(severity weight) { return weight == severity::damage ? "damage" : "note"; }

std::uint64_t findings::count() const {
  // An entry can stand for several occurrences: entries counting 3 and 1 with 5 unlisted changes
  // make 9.
  std::uint64_t total = unlisted_stream_changes;
  for (const finding& f : list) total += f.count;
  return total;
}

std::uint64_t findings::count_of(finding_kind kind) const {
  std::uint64_t total = kind == finding_kind::stream_change ? unlisted_stream_changes : 0;
  for (const finding& f : list)
    if (f.kind == kind) total += f.count;
  return total;
}

std::uint64_t findings::count_of(severity weight) const {
  // The weight of unlisted changes comes from the table as well, so altering that row moves listed
  // and unlisted ones together.
  std::uint64_t total = info_of(finding_kind::stream_change).severity == weight ? unlisted_stream_changes : 0;
  for (const finding& f : list)
    if (info_of(f.kind).severity == weight) total += f.count;
  return total;
}

const finding* findings::first(finding_kind kind) const {
  const auto found = std::find_if(list.begin(), list.end(), [&](const finding& f) { return f.kind == kind; });
  // Points into list, so it lasts only as long as that element. Null means none is listed, though
  // count_of(finding_kind::stream_change) may still be above zero.
  return found != list.end() ? &*found : nullptr;
}

}  // namespace ratescope::mp3
