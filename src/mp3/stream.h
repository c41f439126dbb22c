// The analysed input file: how it begins, its tag, its frames.
#ifndef RATESCOPE_MP3_STREAM_H
#define RATESCOPE_MP3_STREAM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include "mp3/file_kind.h"
#include "mp3/frame_first.h"
#include "mp3/frame_list.h"
#include "mp3/histogram.h"
#include "mp3/id3v2tag.h"
#include "mp3/trailing_tags.h"
#include "util/named_file.h"

namespace ratescope::mp3 {

/// How the file begins.
enum start_kind { start_frame = 0, start_id3v2 = 1, start_junk = 2 };

/// What the one pass over a file found wrong with it after its first frame.
struct findings {
  /// Bytes skipped between two frames: the search for the next frame had
  /// to pass them where the frame before said it would begin.
  struct gap {
    std::streamoff position;  ///< where the skipped bytes begin
    std::streamoff bytes;
  };
  static constexpr std::size_t max_listed_gaps = 100;

  /// Bytes before the first frame: after the ID3v2 tag when there is one,
  /// else from the start of the file.
  bool junk_after_id3v2 = false;
  std::streamoff junk_before_position = 0;
  std::streamoff junk_before_bytes = 0;
  /// Headers of the bad bitrate index or the reserved sampling rate.
  std::uint64_t bad_header_count = 0;
  std::streamoff first_bad_header = 0;

  /// Where the stream turns to frames of another version, layer or
  /// sampling rate, and the headers of the last frame of the old kind's
  /// stream and the first of the new one.
  struct stream_change {
    std::streamoff position;
    std::uint32_t from;
    std::uint32_t to;
  };
  std::uint64_t stream_change_count = 0;
  std::vector<stream_change> stream_changes;  ///< the first max_listed_gaps of them

  std::uint64_t gap_count = 0;
  std::uint64_t gap_bytes = 0;
  std::vector<gap> gaps;  ///< the first max_listed_gaps of them
  /// Bytes the last frame lacks at the end of the file (or before its
  /// ID3v1 tag); 0 when it is whole.
  std::streamoff last_frame_missing = 0;
  /// Bytes between the end of the last frame and the end of the audio
  /// (the first trailing tag, or the end of the file) that are neither.
  std::streamoff junk_after_position = 0;
  std::streamoff junk_after_bytes = 0;
  /// The bytes from the first frame to the end of the frames, to set beside
  /// the count the VBR header gives.
  std::uint64_t stream_bytes = 0;
  /// The audio frames after the header frame, to set beside its count.
  std::uint64_t vbr_frames_found = 0;
  bool vbr_frames_differ = false;
  bool vbr_bytes_differ = false;

  /// How many findings there are: junk before the first frame, each bad
  /// header, each gap, a cut last frame, junk after the last frame and each
  /// VBR count that differs.
  std::uint64_t count() const {
    return (junk_before_bytes > 0) + bad_header_count + stream_change_count + gap_count + (last_frame_missing > 0) +
           (junk_after_bytes > 0) + vbr_frames_differ + vbr_bytes_differ;
  }
};

class stream {
 public:
  /// Opens the file; reads nothing.
  explicit stream(const std::string& file_name);
  /// Scans bytes in memory as it would a file of that name that held them.
  stream(const std::string& name, tallow::file::in_memory_t, std::string bytes);

  /// False when the file could not be opened (or is a directory).
  bool is_open() const { return file_.is_open(); }
  /// Why the file could not be opened: the system's errno, EISDIR for a
  /// directory.
  int open_error() const { return file_.open_error(); }
  ~stream();
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;

  /// Reads the whole file once: the start, the ID3v2 header, the first
  /// frame with its VBR header, then every frame up to the end of the
  /// audio (the first tag after it, or the end of the file). Throws
  /// e_read_failure or e_bad_filetype when the file holds no first frame,
  /// and e_read_failure "Failed to read from input file NAME" (74) when any
  /// read of the file failed. Warnings about the input (junk, no VBR
  /// header, the findings) go to warnings, the closing lines of the scan
  /// to log.
  void scan(std::ostream& warnings, std::ostream& log);

  /// Writes the tag, first-frame and VBR sections to out.
  void print_report(std::ostream& out) const;

  /// Frames per bitrate, counted on the first call (without the VBR
  /// header frame).
  const bitrate_histogram& histogram() const;

  start_kind start = start_junk;
  id3v2tag tag;
  frame_list frames;  ///< in file order; the first is the first frame
  vbr_info vbr;
  trailing_tags tail_tags;   ///< the tags after the audio, found by scan
  /// The headers of the header frames (Xing, Info) after the first frame,
  /// where a stream starts again: they carry no audio either.
  std::vector<std::uint32_t> later_header_frames;
  struct findings findings;  ///< filled by scan
  /// Set by scan when the file's size changed while it was read: its
  /// figures are those of the bytes read, which may not be the file's.
  bool changed_while_read = false;
  static constexpr const char* changed_while_read_message = "The file changed while it was read";

 private:
  void scan_frames();
  void walk_frames(std::uint32_t kind, std::streamoff expected, std::uint64_t& counter);
  bool off_the_path(std::streamoff at, std::uint32_t header, std::streamoff expected, std::uint32_t& kind);
  void read_ahead(std::streamoff at, std::array<char, 4>& bytes);
  void note_stream_change(std::streamoff at, std::uint32_t from, std::uint32_t to);
  void note_gap(std::streamoff position, std::streamoff bytes);
  void forget_frames_past_the_audio(std::uint64_t& counter);
  void check_the_end();
  void print_findings() const;
  void check_reads() const;
  void hide_trailing_tags();
  void find_start();
  void find_first_frame();
  enum class end_rule { at_frame_end, anywhere, never };
  /// The most bytes of junk after a frame that frames_follow passes over to
  /// find the next one.
  static constexpr int max_junk_after_frame = 4;
  bool frames_follow(std::streamoff at, end_rule end);
  bool free_format_follows(std::streamoff at, const frame& f);
  bool free_frame_stands(const frame& f);
  bool frames_run_into(std::streamoff position) const;
  bool usable_header_at(std::streamoff at);
  void keep_audio_head();
  /// Leaves the file at the next 0xFF whose next byte accept takes.
  template <class Accept>
  void find_next_frame(Accept accept);

  tallow::file::named_ifstream file_;
  std::ostream* warnings_ = nullptr;  // while scanning
  std::ostream* log_ = nullptr;
  mutable bitrate_histogram histogram_;  // filled on first request
  std::array<unsigned char, file_kind_bytes> audio_head_{};  // the first bytes after the tag, if any
  std::size_t audio_head_size_ = 0;
  std::vector<std::streamoff> later_header_positions_;  // beside later_header_frames
};

}  // namespace ratescope::mp3

#endif
