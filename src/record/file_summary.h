// What the analysis of one file yields: one plain record that every output
// reads (the text report, JSON, CSV, HTML, the run's totals, the library's
// callers). Numbers stay numbers here; the writers format them.
#ifndef RATESCOPE_RECORD_FILE_SUMMARY_H
#define RATESCOPE_RECORD_FILE_SUMMARY_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/decode_pass.h"
#include "mp3/audio_checks.h"
#include "mp3/findings.h"
#include "mp3/frame.h"
#include "mp3/histogram.h"
#include "mp3/stream.h"
#include "mp3/vbr_header.h"

namespace ratescope {

/// The ten-byte header of the ID3v2 tag a file begins with.
struct id3v2_header {
  std::uint8_t major = 0;     ///< 3 for ID3v2.3
  std::uint8_t revision = 0;
  std::uint8_t flags = 0;
  std::uint32_t size = 0;     ///< the bytes after the header, as the tag says
};

/// Where a tag lies in the file and how big it is, headers and footers
/// included.
struct tag_place {
  std::uint64_t position = 0;
  std::uint64_t size = 0;
};

/// An ID3v2 tag that follows the first one: where it lies and its header.
struct later_id3v2_place {
  tag_place place;
  id3v2_header header;
};

/// Every tag of the file: the ID3v2 tag at the start (and any that follow
/// it), those after the audio.
struct file_tags {
  std::optional<tag_place> id3v2;
  /// The ID3v2 tags after the first, in file order, each beginning where
  /// the one before ends.
  std::vector<later_id3v2_place> later_id3v2;
  std::optional<tag_place> id3v1;
  std::optional<tag_place> apev2;  ///< APEv1 too
  std::optional<tag_place> lyrics3;
};

/// What a VBR header (Xing, Info or VBRI) says.
struct vbr_facts {
  mp3::vbr_kind kind = mp3::vbr_kind::xing;
  /// Xing and VBRI: a VBR file; Info: a CBR one, unless its frames use
  /// more than one bitrate (the header of the first frame; a later
  /// stream's header says what it says).
  bool is_vbr = false;
  std::optional<std::uint32_t> frames;
  std::optional<std::uint32_t> bytes;
  bool toc = false;
  bool scale = false;
};

/// A header frame of a stream: the file's first frame, or one where a
/// stream starts again (two files joined), with what its headers say.
struct stream_header {
  std::int64_t position = 0;  ///< of the frame
  std::optional<vbr_facts> vbr;
  std::optional<mp3::encoder_tag> encoder;
};

/// A row of the chart: a bitrate in kbit/s (0 free format, -1 the frames of
/// no valid bitrate) and its frames.
struct chart_row {
  int kbps = 0;
  std::uint64_t frames = 0;
};
inline constexpr int invalid_kbps = -1;

/// Why a file failed: the message, the exit code, a second line or empty.
struct file_error {
  std::string message;
  int exit_code = 0;
  std::string detail;
};

/// The record of one file. A file that failed before its scan has its name,
/// its error and what the scan said before it failed; scanned is false and
/// every figure is empty.
struct file_summary {
  std::string file;  ///< the name as given (bytes, not always UTF-8)
  bool scanned = false;

  std::optional<id3v2_header> id3v2;
  file_tags tags;
  mp3::frame first_frame;  ///< its position, header and fields
  std::optional<vbr_facts> vbr_header;
  std::optional<mp3::encoder_tag> encoder;
  /// The header frames where a stream starts again, after the first frame.
  std::vector<stream_header> later_headers;
  /// The samples the encoder says the file plays: every audio frame's, less
  /// its delay and padding; only with a detailed encoder tag.
  std::optional<std::uint64_t> gapless_samples;

  std::uint64_t frames = 0;     ///< every frame, header frames included
  /// The chart's rows: free format, the first frame's bitrate table (and
  /// the bitrates of other kinds where the stream changes) from the lowest
  /// up, then the invalid row last.
  std::vector<chart_row> chart;
  std::uint32_t chart_frames = 0;  ///< the frames of every row but the invalid one
  std::uint32_t most_frames = 0;   ///< the frames of the fullest row
  /// The average bitrate of the chart's frames, as a float adds them up.
  float mean_kbps = 0;
  /// That average cut (not rounded) two digits after the point, as the
  /// report prints it: what the records give.
  double average_kbps = 0;
  std::uint64_t size_estimate_bytes = 0;
  double duration_seconds = 0;
  mp3::findings findings;
  /// The playing time in seconds where each finding begins, beside
  /// findings.list, and where each gap place does, beside
  /// findings.gap_places: that of the audio frames before it.
  std::vector<double> finding_times;
  std::vector<double> gap_times;
  /// What the checks of the bytes inside the frames found: each tagged
  /// stream's audio CRC, the frames' CRCs, the side information.
  mp3::audio_check_results checks;

  /// What the decoding pass found (--decode, --loudness); none without it.
  std::optional<audio::decoding_figures> decoding;

  /// What the scan said (notes) and the findings it told, in order; a file
  /// that failed in its scan keeps those said before.
  std::vector<mp3::scan_note> notes;
  /// Where the file's picture went, when one was drawn.
  std::string picture_file;
  std::optional<file_error> error;
};

/// What a record says of its file in a word: clean (no finding), notes
/// (findings, none of them damage), damaged, or failed (not analysed: it
/// could not be read, holds no MPEG audio, or changed while it was read).
/// A file failed for its findings (a strict run) keeps its verdict by them.
enum class verdict : std::uint8_t { clean, notes, damaged, failed };
verdict verdict_of(const file_summary& summary);
/// Its name for people and programs: "clean", "notes", "damaged", "failed".
const char* verdict_name(verdict word);

/// Whether a record's decoded spectrum says the file was likely
/// transcoded: no finding, and no verdict of its own, but a problem all
/// the same for --only-problems and --strict=transcode.
bool likely_transcoded(const file_summary& summary);

/// The record of a scanned stream named name.
file_summary summarise(const std::string& name, const mp3::stream& scanned);

/// Sets the chart's rows and totals of summary from a histogram.
void fill_chart(file_summary& summary, const mp3::bitrate_histogram& histogram);

/// The record of a file that failed before or in its scan: no figures,
/// what the scan said before (when it got that far) and the error.
file_summary failed_summary(const std::string& name, const file_error& error,
                            const mp3::stream* partly_scanned = nullptr);

/// The lowest and highest bitrates in kbit/s of a record's chart that have
/// frames, free format as 0; neither when none has (or the file failed).
struct bitrate_range {
  std::optional<int> lowest;
  std::optional<int> highest;
};
bitrate_range bitrate_range_of(const file_summary& summary);

/// How many bitrates a record's chart has frames of, free format counting
/// as one and the invalid row as none: more than one makes a VBR file,
/// whatever its headers say.
std::size_t bitrates_used(const file_summary& summary);

/// The playing time in seconds where the first finding of kind begins; 0
/// where the record has none.
double first_time_of(const file_summary& summary, mp3::finding_kind kind);

/// How long the encoder promised the stream plays, where its VBR header
/// counts its frames: those frames at the first frame's samples and rate;
/// 0 where it does not tell. Longer than duration_seconds: the file is cut.
double promised_seconds(const file_summary& summary);

/// The finding whose words tell where a cut stream stops of how long it
/// should play ("cut at 3:58 of 4:00"), said once a file: the cut last
/// frame, else the encoder's audio length, else the VBR header's count of
/// frames; null where the file plays no shorter than promised.
const mp3::finding* cut_finding(const file_summary& summary);

}  // namespace ratescope

#endif
