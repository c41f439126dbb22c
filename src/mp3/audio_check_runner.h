// Runs the checks of the audio bytes beside a scan: the frame checks on
// the heads the walk keeps, the encoders' audio CRCs over the bytes. On a
// large seekable file they run on threads of their own, reading the file
// apart from the scan, so that the scan's time hardly grows; on a small
// one, bytes in memory and a pipe, on the scan's thread.
#ifndef RATESCOPE_MP3_AUDIO_CHECK_RUNNER_H
#define RATESCOPE_MP3_AUDIO_CHECK_RUNNER_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mp3/audio_checks.h"
#include "mp3/vbr_header.h"
#include "util/read_buffer.h"

namespace ratescope::mp3 {

/// A stream whose encoder's tag carries the audio's CRC, as the scan found
/// it: its header frame and where its last frame ends.
struct tagged_stream {
  std::int64_t position = 0;      ///< of the tag's frame
  std::int64_t frame_length = 0;  ///< of the tag's frame
  encoder_tag tag;
  std::int64_t end = 0;  ///< of the stream's last frame, within the data
};

class audio_check_runner {
 public:
  /// Reads what it needs from source, the scanned file's buffer, which must
  /// outlive it.
  explicit audio_check_runner(tallow::file::read_buffer& source);
  /// Stops the threads, if any, and waits for them.
  ~audio_check_runner();
  audio_check_runner(const audio_check_runner&) = delete;
  audio_check_runner& operator=(const audio_check_runner&) = delete;

  /// The first stream's tag, read before the walk: its audio's CRC is
  /// computed from here on (on threads of its own in a large file, as the
  /// pipe's bytes come in a pipe).
  void start_stream(const tagged_stream& stream);
  /// A later stream's tag, found in the walk: its audio's CRC is folded
  /// from the bytes the scan reads from here on.
  void add_stream(const tagged_stream& stream);

  /// The slot for the next frame's head, which the walk fills and then
  /// keeps with commit_head, or leaves for the next one.
  frame_head& next_head() {
    if (filled_ == batch_.size()) hand_off();
    return batch_[filled_];
  }
  void commit_head() { ++filled_; }

  /// Judges every frame kept that begins before audio_end (the rest were
  /// dropped by the scan), waits for the threads and gives what the checks
  /// found; streams are the tagged ones as the scan ended, in file order.
  /// Throws e_read_failure, without a message, when a read of the file
  /// failed.
  audio_check_results finish(std::int64_t audio_end, const std::vector<tagged_stream>& streams);

 private:
  static constexpr std::size_t batch_frames = 2048;     // handed to the frame thread
  static constexpr std::size_t batch_frames_here = 64;  // checked on the scan's thread
  static constexpr std::size_t queued_batches = 2;

  struct music_part {
    checksum_run run;
    bool failed = false;
  };

  void hand_off();
  void check_here(std::int64_t before);
  void check_frames_apart();
  void start_threads();
  void stop_threads();
  static void fold_by_reads(tallow::file::read_buffer& source, checksum_run& run, std::vector<char>& into,
                            const std::atomic<bool>& stop, bool& failed);
  void fold_into_runs(std::streamoff offset, const char* data, std::size_t count);
  bool fold_the_rest(checksum_run& run);

  // The scan's thread writes the batch it fills on every frame, the frame
  // thread the checker on every frame: each on cache lines of its own, so
  // that neither slows the other.
  static constexpr std::size_t cache_line = 64;
  tallow::file::read_buffer& source_;
  alignas(cache_line) std::vector<frame_head> batch_;
  std::size_t filled_ = 0;
  alignas(cache_line) frame_checker checker_;
  bool failed_read_ = false;

  // Checksum runs of the streams folded from the bytes the scan reads, as
  // its buffer takes them in (a pipe) or drops them (a file), by the
  // position of their tag's frame.
  struct folded_run {
    std::int64_t position;
    checksum_run run;
  };
  std::vector<folded_run> folded_runs_;

  // Threads, for a large seekable file.
  alignas(cache_line) bool apart_ = false;
  std::int64_t first_stream_position_ = -1;
  std::vector<music_part> music_parts_;
  std::vector<std::vector<char>> music_buffers_;
  std::vector<std::thread> music_threads_;
  std::thread frame_thread_;
  std::atomic<bool> stop_{false};
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<std::vector<frame_head>> full_batches_;
  std::vector<std::vector<frame_head>> spare_batches_;
  bool no_more_batches_ = false;
};

}  // namespace ratescope::mp3

#endif
