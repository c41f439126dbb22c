// The text format (the default): the banner, each file's report and chart
// on standard output, its notes and WARNING lines on standard error.
#ifndef RATESCOPE_WRITERS_TEXT_WRITER_H
#define RATESCOPE_WRITERS_TEXT_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "mp3/findings.h"
#include "mp3/frame.h"
#include "mp3/stream.h"
#include "record/file_summary.h"
#include "writers/output_writer.h"

namespace ratescope {

/// The writer of the text format.
const output_writer& text_writer();

/// "0x" and value in lowercase hex, zero-padded to two digits per byte.
std::string hex_string(std::uint64_t value, unsigned byte_count);

/// The six lines of a frame's header fields.
std::string frame_info_text(const mp3::frame& f);

/// The lines of a note; of a finding, its WARNING line.
std::string note_text(const mp3::scan_note& note, const mp3::findings& findings);

/// The lines of every note, in order.
std::string notes_text(const std::vector<mp3::scan_note>& notes, const mp3::findings& findings);

/// What a one-file run tells of the decoding pass on standard error: the
/// spectrum's judgement, "Content: " and audio::describe's words ("Content:
/// full band: content up to 20.4 kHz"), with a second line where the
/// sampling rate is lower than the bitrate suggests ("Content: 320 kbit/s
/// at 32 kHz: the source was resampled down before it was encoded"); then
/// with loudness measured, "Loudness: -16.2 LUFS, range 5.1 LU, true peak
/// -1.0 dBTP" or "Loudness: silent"; the note could_not_decode_note when no
/// sample could be decoded; nothing without the pass. With line ends.
std::string decoding_text(const file_summary& summary);
inline constexpr const char* could_not_decode_note =
    "The audio could not be decoded: the decoder found no frame it could read";

/// The tag, first-frame and VBR sections of a scanned file's report.
std::string report_text(const file_summary& summary);

}  // namespace ratescope

#endif
