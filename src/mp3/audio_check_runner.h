// Runs the checks of the audio bytes beside a scan: the frame checks and
// the encoders' audio CRCs. On a large seekable file they run on threads
// of their own, which read the file apart from the scan: the walk tells
// them no more than the places of the frames, so that its time hardly
// grows. On a small file, bytes in memory and a pipe the walk keeps each
// checked frame's head and the checks run on the scan's thread.
#ifndef RATESCOPE_MP3_AUDIO_CHECK_RUNNER_H
#define RATESCOPE_MP3_AUDIO_CHECK_RUNNER_H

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
  /// computed from here on (by the threads in a large file, from the
  /// buffer's bytes otherwise).
  void start_stream(const tagged_stream& stream);
  /// A later stream's tag, found in the walk: its audio's CRC is folded
  /// from the bytes the scan reads from here on.
  void add_stream(const tagged_stream& stream);

  /// Whether the walk keeps the heads of the frames it checks (next_head),
  /// or tells only where the frames do not follow each other (jump): the
  /// threads then find the frames as the walk does, each where the one
  /// before ends, and read their heads themselves.
  bool keeps_heads() const { return !apart_; }
  /// The slot for the next checked frame's head, which the walk fills and
  /// then keeps with commit_head; drop_last_head takes the last one kept
  /// back, before the next slot is asked for.
  frame_head& next_head() {
    if (filled_ == batch_.size()) check_heads();
    return batch_[filled_];
  }
  void commit_head() { ++filled_; }
  void drop_last_head() { --filled_; }

  /// Of a walk that does not keep heads. The first frame:
  void first_frame(std::int64_t position) { run_start_ = position; }
  /// A frame taken at `to`, which is not where the frame at `from`, the
  /// one before, ends (or that one has no length).
  void jump(std::int64_t from, std::int64_t to) {
    if (apart_) jumps_.push_back({from, to});
  }
  /// Every frames_per_run frames, the frame just taken: the frames up to
  /// it are settled, and go to the threads.
  static constexpr std::uint64_t frames_per_run = 2048;
  void frames_reach(std::int64_t position) {
    if (apart_) end_run_at(position);
  }

  /// Judges every frame kept that begins before audio_end (the rest were
  /// dropped by the scan), up to the last frame, which begins at
  /// last_frame; waits for the threads and gives what the checks found.
  /// Streams are the tagged ones as the scan ended, in file order. Throws
  /// e_read_failure, without a message, when a read of the file failed.
  audio_check_results finish(std::int64_t audio_end, std::int64_t last_frame, const std::vector<tagged_stream>& streams);

 private:
  static constexpr std::size_t heads_checked_here = 64;

  struct frame_jump {
    std::int64_t from;  // the frame before
    std::int64_t to;    // the frame taken
  };
  // A run of frames handed to the threads: from the frame at start (only
  // resumed after when resumes is set: the run before judged it) to the
  // one at end, found by their lengths and the jumps; and the bytes whose
  // CRC it folds, from `from` to `to`.
  struct frame_run {
    std::size_t index = 0;  // in file order
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool resumes = false;
    std::vector<frame_jump> jumps;  // of the frames from start to end, in order
    std::int64_t from = 0;
    std::int64_t to = 0;
  };
  // What a thread found in one run.
  struct run_result {
    std::size_t index = 0;
    frame_check_tally frame_crc;
    frame_check_tally side_information;
    checksum_run music;  // the part of the first stream's audio in the run
  };

  bool may_compare(const tagged_stream& stream) const;
  void check_heads();
  void check_here(std::int64_t before);
  void end_run_at(std::int64_t position);
  void queue(std::int64_t end, std::int64_t bytes_to);
  void check_runs_apart(char* window);
  bool check_run(const frame_run& run, char* window, run_result& result) const;
  void add_result(const run_result& result);
  void start_threads();
  void stop_threads();
  static bool fold_by_reads(tallow::file::read_buffer& source, checksum_run& run);
  void fold_into_runs(std::streamoff offset, const char* data, std::size_t count);
  bool fold_the_rest(checksum_run& run);

  tallow::file::read_buffer& source_;
  std::int64_t data_end_;  // of a file; of a pipe, as far as read when the scan began
  bool apart_ = false;
  // Checked here: the heads the walk keeps, and their checker.
  std::vector<frame_head> batch_;
  std::size_t filled_ = 0;
  frame_checker checker_;

  // Checksum runs of the streams folded from the bytes the scan reads, as
  // its buffer takes them in (a pipe) or drops them (a file), by the
  // position of their tag's frame.
  struct folded_run {
    std::int64_t position;
    checksum_run run;
  };
  std::vector<folded_run> folded_runs_;

  // Checked apart, in a large seekable file. A run is handed off a run
  // late, once the frame after its end has been taken.
  std::int64_t run_start_ = -1;
  bool run_resumes_ = false;
  std::int64_t settled_end_ = -1;  // of the run to hand off next; -1 for none yet
  std::vector<frame_jump> jumps_;  // from the run's start on
  std::size_t runs_handed_ = 0;
  std::int64_t next_run_from_ = 0;
  std::int64_t first_stream_position_ = -1;
  checksum_run music_range_;   // the first stream's audio, set before the walk
  checksum_run first_stream_;  // its bytes from the runs, combined in order (under results_mutex_)
  std::vector<std::thread> threads_;
  std::vector<std::unique_ptr<char[]>> windows_;  // one a thread
  // The queue and the threads' sleep, under the lock the walk takes once a
  // run.
  std::mutex mutex_;
  std::condition_variable runs_queued_;  // for the threads that wait for runs
  std::condition_variable room_;         // for the walk, when it waits for room for one
  std::deque<frame_run> queued_;
  std::size_t idle_threads_ = 0;
  bool waking_ = false;  // an idle thread has been told to wake
  bool walk_waits_ = false;
  bool no_more_runs_ = false;
  bool stopping_ = false;
  // The results, under a lock of their own, which the walk never waits for.
  std::mutex results_mutex_;
  std::vector<run_result> early_results_;  // ahead of a run not yet done
  std::size_t next_result_ = 0;            // the index of the run to combine next
  bool failed_read_ = false;
  frame_check_tally frame_crc_apart_;
  frame_check_tally side_information_apart_;
};

}  // namespace ratescope::mp3

#endif
