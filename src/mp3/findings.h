// What a scan finds wrong with a file: one list of findings, each of a
// kind from one table. The outputs word them, each from a table of its own
// keyed by the kind.
#ifndef RATESCOPE_MP3_FINDINGS_H
#define RATESCOPE_MP3_FINDINGS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ratescope::mp3 {

/// Every kind of finding, in the order a report tells them. Adding one is
/// a value here, a row in kind_table (findings.cpp), its detection, and a
/// row in each output's wording table.
enum class finding_kind : std::uint8_t {
  junk_at_start,      ///< bytes before the first frame of a file without an ID3v2 tag
  junk_after_id3v2,   ///< bytes between the ID3v2 tag and the first frame
  gaps,               ///< bytes skipped between frames, in one place or more
  bad_headers,        ///< headers of the bad bitrate index or the reserved sampling rate
  stream_change,      ///< frames of another version, layer or sampling rate from here on
  last_frame_cut,     ///< the last frame lacks bytes at the end of the audio
  junk_after_frames,  ///< bytes after the last frame that are neither frames nor tags
  stream_joined,      ///< a stream starts again with a header frame of its own: files joined
  no_vbr_header,      ///< frames of several bitrates, and no VBR header before them
  vbr_frame_count,    ///< a VBR header counts other frames than its stream holds
  vbr_byte_count,     ///< a VBR header counts other bytes than its stream's frames take
  audio_length,       ///< the encoder's tag counts other bytes of audio than the stream holds
  audio_checksum,     ///< the audio's CRC is not the one the encoder's tag carries
  frame_crc,          ///< frames whose CRC does not hold
  side_information,   ///< Layer III frames whose side information cannot be decoded
};
inline constexpr std::size_t finding_kinds = 15;

/// How much a finding weighs: damage, where what a player plays is lost or
/// wrong; a note, where the file's structure is off but every frame plays.
enum class severity : std::uint8_t { note, damage };

/// A severity's name for programs: "note" or "damage".
const char* severity_name(severity weight);

/// What every finding of a kind shares.
struct finding_kind_info {
  finding_kind kind;
  const char* name;  ///< a name for programs: "gaps", "last_frame_cut"
  mp3::severity severity;
};

/// The row of kind in the table of kinds.
const finding_kind_info& info_of(finding_kind kind);

/// Whether a table keyed by kind (rows with a `kind` member, in any order)
/// has a row for every kind, each once: for the wording tables of the
/// outputs, checked when they are compiled.
template <class Row, std::size_t rows>
constexpr bool has_each_kind_once(const std::array<Row, rows>& table) {
  if (rows != finding_kinds) return false;
  for (std::size_t kind = 0; kind < finding_kinds; ++kind) {
    std::size_t found = 0;
    for (const Row& row : table) found += static_cast<std::size_t>(row.kind) == kind;
    if (found != 1) return false;
  }
  return true;
}

/// One finding. What its numbers mean depends on its kind:
///  - position: where it begins (for several, the first of them); for a
///    cut frame, that frame's; for the VBR counts and the encoder's
///    checksum, the header frame's; for a joined stream, its header
///    frame's; for no VBR header, the first frame's;
///  - count: how many places it stands for (gaps, bad headers, frames whose
///    CRC or side information fails), else 1;
///  - bytes: the bytes it covers: the junk, the skipped bytes of every gap,
///    those the cut frame lacks;
///  - expected, found: what the VBR header counts and what the file has;
///    the audio's bytes and its CRC as the encoder's tag gives them and as
///    the stream has them; for a stream change, the headers of the last
///    frame of the old kind and of the first of the new one; for a joined
///    stream, its number in the file (2 for the second) and the playing
///    time of the audio frames before it in milliseconds, rounded; for no
///    VBR header, the lowest and the highest bitrate in kbit/s that frames
///    have (free format as 0);
///  - bitrates: for no VBR header, how many bitrates the frames use; else 0.
struct finding {
  finding_kind kind;
  std::int64_t position = 0;
  std::uint64_t count = 1;
  std::uint64_t bytes = 0;
  std::uint64_t expected = 0;
  std::uint64_t found = 0;
  std::uint64_t bitrates = 0;
};

/// One place of bytes skipped between frames.
struct gap_place {
  std::int64_t position;  ///< where the skipped bytes begin
  std::uint64_t bytes;
};

/// The findings of a file, in report order.
struct findings {
  /// The most gaps, and stream changes, that are listed one by one.
  static constexpr std::size_t max_listed = 100;

  std::vector<finding> list;
  /// The first max_listed gaps of the gaps finding, one by one.
  std::vector<gap_place> gap_places;
  /// The stream changes past the first max_listed, which have no finding
  /// of their own.
  std::uint64_t unlisted_stream_changes = 0;

  /// How many there are, a finding counted once for each place it stands
  /// for: each gap, each bad header, each stream change.
  std::uint64_t count() const;
  /// How many there are of a kind, counted as count() counts them.
  std::uint64_t count_of(finding_kind kind) const;
  /// How many there are of a severity, counted as count() counts them.
  std::uint64_t count_of(severity weight) const;
  /// The first finding of kind, or null.
  const finding* first(finding_kind kind) const;
};

}  // namespace ratescope::mp3

#endif
