// The analysed input file: how it begins, its tag, its frames.
#ifndef RATESCOPE_MP3_STREAM_H
#define RATESCOPE_MP3_STREAM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "mp3/audio_checks.h"
#include "mp3/file_kind.h"
#include "mp3/findings.h"
#include "mp3/frame_first.h"
#include "mp3/frame_list.h"
#include "mp3/histogram.h"
#include "mp3/id3v2tag.h"
#include "mp3/trailing_tags.h"
#include "util/named_file.h"
#include "util/read_buffer.h"

namespace ratescope::mp3 {

/// How the file begins.
enum start_kind { start_frame = 0, start_id3v2 = 1, start_junk = 2 };

/// What the scan has to say besides its figures, in the order it said it:
/// a warning about the input, a closing line of the scan, or the place
/// where a finding is told. The caller shows them (a one-file run on
/// standard error, before the report).
struct scan_note {
  enum class kind {
    warning,  ///< text: a warning about the input
    log,      ///< text: a closing line of the scan
    finding,  ///< the finding of index in the stream's findings list
  };
  kind what;
  std::string text;       ///< with its line ends; empty for a finding
  std::size_t index = 0;  ///< of a finding
};

/// Told of a scan's progress as it walks the frames: from its own thread,
/// which a call should keep short.
class scan_progress {
 public:
  virtual ~scan_progress() = default;
  /// Before the walk over the frames after the first.
  virtual void started() = 0;
  /// Once every progress_step frames.
  virtual void advanced() = 0;
  /// After the walk, before the scan says anything more.
  virtual void stopped() = 0;
  static constexpr unsigned progress_step = 64;
};

/// A header frame where a stream starts again (two files joined, say).
struct later_stream_header {
  std::int64_t position;
  vbr_info vbr;  ///< as the first frame's would be read
  std::int64_t length = 0;  ///< of the frame, by its header
  /// Where the last frame before it ends: the end of the stream before.
  std::int64_t previous_end = 0;
};

/// An ID3v2 tag that begins right where the one before it ends.
struct later_id3v2_tag {
  std::int64_t position;  ///< of its "ID3"
  id3v2tag tag;
};

class audio_check_runner;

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

  /// Reads the whole file once: the start, the ID3v2 headers (the first
  /// tag's, then those of any tags that follow it, each where the one
  /// before ends), the first frame with its VBR header, then every frame up
  /// to the end of the audio (the first tag after it, or the end of the
  /// file). A tag whose claimed size runs past the end of the file is taken
  /// to end where the first frame after its header begins, as players take
  /// it. Throws e_no_frame or e_bad_filetype (65) when the file holds no
  /// whole first frame header, the file ending inside a tag's header or the
  /// frame's too, and e_read_failure "Failed to read from input file NAME"
  /// (74) when any read of the file failed. What it has to say (junk, no VBR header, the
  /// closing lines, where each finding is told) goes to notes, those made
  /// before a failure too; progress, when given, hears of the walk. Writes
  /// nothing.
  void scan(scan_progress* progress = nullptr);

  /// Of a source read once (a pipe, standard input): handler is called
  /// with each run of its bytes as the scan reads them, in order, each byte
  /// once, from the first on. Set before scan; a seekable source ignores
  /// it, since read_at reads it again after the scan.
  void follow_pipe(tallow::file::read_buffer::pipe_bytes_handler handler);
  /// True for a regular file or bytes in memory, which read_at reads.
  bool seekable();
  /// Reads up to count bytes at offset of a seekable source, as
  /// read_buffer::read_at does: the bytes read, 0 at the end, -1 when the
  /// read failed.
  ssize_t read_at(std::streamoff offset, char* into, std::size_t count);
  /// Where the audio frames' bytes lie once scanned, tags excluded: from
  /// the first frame to the end of the last one (or of the readable bytes,
  /// when it is cut short).
  struct byte_range {
    std::int64_t begin = 0;
    std::int64_t end = 0;
  };
  byte_range audio_bytes() const;

  /// Frames per bitrate, counted on the first call (without the VBR
  /// header frame).
  const bitrate_histogram& histogram() const;

  start_kind start = start_junk;
  id3v2tag tag;
  /// The ID3v2 tags after the first, each where the one before ends: the
  /// first max_listed_tags of them (the others are skipped alike).
  std::vector<later_id3v2_tag> later_tags;
  static constexpr std::size_t max_listed_tags = 100;
  frame_list frames;  ///< in file order; the first is the first frame
  vbr_info vbr;
  trailing_tags tail_tags;   ///< the tags after the audio, found by scan
  /// The headers of the header frames (Xing, Info) after the first frame,
  /// where a stream starts again: they carry no audio either.
  std::vector<std::uint32_t> later_header_frames;
  /// Those frames, where each lies and what its VBR header and encoder tag
  /// say, beside later_header_frames.
  std::vector<later_stream_header> later_headers;
  mp3::findings findings;    ///< filled by scan
  /// What the checks of the bytes inside the frames found: the encoders'
  /// audio CRCs, the frames' CRCs, the side information; filled by scan.
  audio_check_results checks;
  std::vector<scan_note> notes;  ///< filled by scan
  /// Set by scan when the file's size changed while it was read: its
  /// figures are those of the bytes read, which may not be the file's.
  bool changed_while_read = false;
  static constexpr const char* changed_while_read_message = "The file changed while it was read";

 private:
  void scan_frames();
  void walk_frames(std::uint32_t kind, std::streamoff expected, std::uint64_t& counter);
  bool off_the_path(std::streamoff at, std::uint32_t header, std::streamoff expected, std::uint32_t& kind);
  void read_head_the_long_way(std::streamoff at, frame_head& head);
  void note_later_header(const frame& f);
  void keep_head(const frame& f, frame_head& head);
  void start_head(const frame& f, frame_head& head);
  static bool xing_tag_stands(const char* after_header, std::size_t tag_at, bool protected_frame);
  bool xing_tag_stands_the_long_way(std::streamoff at, std::size_t tag_at, bool protected_frame);
  void check_audio(std::streamoff last_end);
  void drop_last_later_header();
  void note_stream_change(std::streamoff at, std::uint32_t from, std::uint32_t to);
  void note_gap(std::streamoff position, std::streamoff bytes);
  void forget_frames_past_the_audio(std::uint64_t& counter);
  void check_the_end();
  void judge_streams(std::streamoff last_end);
  std::size_t bitrates_used() const;
  std::streamoff free_frame_length_before_last() const;
  void list_findings();
  void note(scan_note::kind what, std::string text);
  void check_reads() const;
  void hide_trailing_tags();
  std::streamoff read_id3v2_tags();
  bool claim_reaches(std::streamoff body, std::streamoff claimed_end);
  bool id3v2_header_at(std::streamoff at);
  void read_tag_header(id3v2tag& header);
  void read_first_frame(frame_first& first);
  [[noreturn]] void fail_as_no_mpeg_audio(const std::string& why);
  /// The most bytes of a pipe's ID3v2 tag that are held, so that the
  /// search for the first frame can come back to them when the pipe ends
  /// before the tag's claimed end.
  static constexpr std::streamoff max_held_tag = std::streamoff{16} << 20;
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

  // What the walk counts as it goes, listed as findings at its end.
  struct walk_tally {
    struct stream_change {
      std::streamoff position;
      std::uint32_t from;
      std::uint32_t to;
    };
    std::uint64_t stream_change_count = 0;
    std::vector<stream_change> stream_changes;  // the first findings::max_listed of them
    std::uint64_t gap_count = 0;
    std::uint64_t gap_bytes = 0;
    std::vector<gap_place> gaps;  // the first findings::max_listed of them
  };

  tallow::file::named_ifstream file_;
  scan_progress* progress_ = nullptr;  // while scanning
  std::unique_ptr<audio_check_runner> checks_;  // while scanning
  walk_tally tally_;
  mutable bitrate_histogram histogram_;  // filled on first request
  std::array<unsigned char, file_kind_bytes> audio_head_{};  // the first bytes after the tag, if any
  std::size_t audio_head_size_ = 0;
};

}  // namespace ratescope::mp3

#endif
