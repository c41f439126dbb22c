#include "analysis/collection.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "analysis/captured_output.h"
#include "errors.h"
#include "writers/run_totals.h"
#include "util/progress.h"
#include "util/replacement_file.h"
#include "util/spinner.h"

namespace ratescope {

static_assert(max_jobs <= tallow::file::max_open_replacements, "a worker writes one picture at a time");

namespace {

// How many finished files each worker may hold while the writer is behind:
// enough that the writer seldom waits for a worker woken too late, few
// enough that memory does not grow with the collection.
constexpr std::size_t results_per_worker = 16;

struct file_slot {
  capture written;     // what the file showed as it went (text)
  std::string record;  // the file's record (json, csv and html)
  file_tally tally;    // what the file adds to the totals
  bool recorded = false;  // record and tally are made
  file_result result;
  bool done = false;
};

// Whether nothing of a file is shown: with --only-problems, a clean file
// is counted alone, in every format, unless its spectrum says it was
// likely transcoded.
bool left_out(const analysis_settings& settings, const file_tally& tally) {
  return settings.only_problems && tally.verdict == verdict::clean && !tally.likely_transcoded;
}

// The message of a file failed by std::bad_alloc.
constexpr const char* out_of_memory = "Out of memory";

// Fails the file of slot alone, with what is known of the fault; nothing
// here allocates, so that it holds when memory has run out.
void fail_alone(file_slot& slot, const char* message) noexcept {
  slot.written.chunks.clear();
  slot.record.clear();
  slot.recorded = false;
  // The message is short enough to need no allocation.
  slot.result.summary.error = file_error{message, exit_software, {}};
  slot.result.open_error = 0;
  slot.result.out_of_memory = message == out_of_memory;
}

// Analyses file number index into slot. No failure leaves here: out of
// memory, or any other fault while one file is analysed, fails that file
// and the run goes on (in a worker thread, an exception would end the
// process).
void analyse_into(const std::vector<std::string>& files, std::size_t index, const analysis_settings& settings,
                  file_slot& slot) noexcept {
  try {
    const std::string& file = files[index];
    if (const int reason = unreadable_reason(settings.unreadable, index)) {
      slot.result = failed_open(file, reason, settings);
    } else {
      capture_buffer out_buffer(slot.written, false);
      capture_buffer err_buffer(slot.written, true);
      std::ostream out(&out_buffer);
      std::ostream err(&err_buffer);
      analysis_output output{out, err, err};
      slot.result = analyse_file(file, settings, output);
      // A capture fails only when it cannot grow; the stream swallows that.
      if (!out || !err) {
        fail_alone(slot, out_of_memory);
        return;
      }
    }
    // The record and the tally are made here, in the worker, so that the
    // writer only writes and adds; the summary is not kept.
    slot.tally = tally_of(slot.result.summary);
    if (left_out(settings, slot.tally)) slot.written.chunks.clear();  // nothing of it is shown
    else slot.record = settings.format->record(slot.result.summary);
    slot.recorded = true;
    // Only the error is kept, for the message the writer gives.
    std::optional<file_error> error = std::move(slot.result.summary.error);
    slot.result.summary = file_summary{};
    slot.result.summary.error = std::move(error);
  } catch (const std::bad_alloc&) {
    fail_alone(slot, out_of_memory);
  } catch (const std::exception&) {
    fail_alone(slot, "Internal error");
  }
}

// Writes text to out with prefix before every line.
void write_prefixed(std::ostream& out, const std::string& text, const std::string& prefix, bool& line_start) {
  std::size_t from = 0;
  while (from < text.size()) {
    if (line_start) out << prefix;
    const std::size_t end = text.find('\n', from);
    const std::size_t to = end == std::string::npos ? text.size() : end + 1;
    out.write(text.data() + from, static_cast<std::streamsize>(to - from));
    line_start = end != std::string::npos;
    from = to;
  }
}

// The records of json, csv and html on standard output, written in batches of
// whole records with one write call each: records that come faster than
// they are written cost one call a batch, and a run that is cut short (a
// signal, a reader gone) leaves no record half written. A failed write
// fails std::cout, as a write through it would.
class record_writer {
 public:
  /// progress, when there is one, is erased before records are written.
  explicit record_writer(tallow::progress_line* progress) : progress_(progress) {
    // Taken while there is memory to take: with workers using what is left,
    // adding a record never allocates.
    pending_.reserve(2 * batch_bytes);
  }

  void add(const std::string& record) {
    if (pending_.size() + record.size() > pending_.capacity()) flush();
    if (record.size() > pending_.capacity()) {
      // A record larger than the batch goes out as it is.
      write_out(record);
      return;
    }
    pending_ += record;
  }
  bool full() const { return pending_.size() >= batch_bytes; }

  void flush() {
    write_out(pending_);
    pending_.clear();
  }

 private:
  void write_out(const std::string& bytes) {
    if (progress_ != nullptr && !bytes.empty()) progress_->erase();
    std::cout.flush();  // what went through std::cout goes first
    std::size_t from = 0;
    while (from < bytes.size() && std::cout) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + from, bytes.size() - from);
      if (n > 0) from += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EINTR) std::cout.setstate(std::ios::badbit);
    }
  }

  static constexpr std::size_t batch_bytes = std::size_t{64} << 10;
  tallow::progress_line* progress_;
  std::string pending_;
};

// Writes what the file of slot showed and counts it in totals, which
// therefore add up the files in their order. headed tells whether a file's
// heading was written before; a file left out writes none.
void show(const std::string& file, file_slot& slot, const analysis_settings& settings, bool& headed,
          record_writer& records, run_totals& totals, tallow::progress_line* progress) {
  const file_result& result = slot.result;
  // A file failed alone has no record yet: it is made here.
  if (!slot.recorded) {
    const file_summary summary = failed_summary(file, *result.summary.error);
    slot.record = settings.format->record(summary);
    slot.tally = tally_of(summary);
  }
  // What the file showed as it went, after its heading (its name, as head(1)
  // has it in text); its lines to standard error after the name too.
  const std::string heading = left_out(settings, slot.tally) ? "" : settings.format->heading(file, !headed);
  headed = headed || !heading.empty();
  if (!heading.empty() || !slot.written.chunks.empty()) {
    if (progress != nullptr) progress->erase();
    std::cout << heading;
    bool line_start = true;
    for (const capture::chunk& c : slot.written.chunks) {
      if (c.to_stderr) {
        std::cout.flush();
        write_prefixed(std::cerr, c.text, file + ": ", line_start);
      } else {
        std::cout << c.text;
      }
    }
    std::cout.flush();
  }
  records.add(slot.record);
  totals.add(slot.tally);
  if (const std::optional<file_error>& error = result.summary.error; error && !settings.format->tells_failures()) {
    // The records before the message are out before it.
    records.flush();
    if (progress != nullptr) progress->erase();
    std::cerr << settings.program_name << ": " << file << ": " << error->message << std::endl;
    if (!error->detail.empty())
      std::cerr << settings.program_name << ": " << file << ": " << error->detail << std::endl;
  }
}

}  // namespace

namespace {

// The files of a run between the workers that analyse them and the writer
// that shows them in order. Workers run at most window files ahead of the
// one being written, so that memory does not grow with the collection:
// file i waits in slots_[i % window].
class file_queue {
 public:
  file_queue(std::size_t files, std::size_t window)
      : files_(files), window_(window), wake_at_(std::max<std::size_t>(1, window / 2)), slots_(window) {}

  // For a worker: the next file to analyse, once there is room for it;
  // false when there is none left.
  bool take(std::size_t& index) {
    boost::unique_lock<boost::mutex> lock(mutex_);
    while (next_ < files_ && next_ >= written_ + window_) {
      ++resting_;
      room_.wait(lock);
      --resting_;
    }
    if (next_ >= files_) return false;
    index = next_++;
    return true;
  }

  // For a worker: the file at index is done.
  void put(std::size_t index, file_slot&& done) {
    const boost::lock_guard<boost::mutex> lock(mutex_);
    file_slot& slot = slots_[index % window_];
    slot = std::move(done);
    slot.done = true;
    if (index == awaited_) finished_.notify_one();
  }

  // For the writer: the slot of file index, once done; before_waiting runs
  // (without the lock) when it is not done yet.
  template <class Before>
  file_slot& wait_for(std::size_t index, Before before_waiting) {
    file_slot& slot = slots_[index % window_];
    boost::unique_lock<boost::mutex> lock(mutex_);
    if (!slot.done) {
      lock.unlock();
      before_waiting();
      lock.lock();
    }
    awaited_ = index;
    while (!slot.done) finished_.wait(lock);
    awaited_ = files_;
    return slot;
  }

  // The slot file index is written from when the writer analyses it itself.
  file_slot& slot_of(std::size_t index) { return slots_[index % window_]; }

  // For the writer: no worker starts another file. Returns how many files
  // were taken: those a worker is analysing, or has done.
  std::size_t stop() {
    std::size_t taken = 0;
    {
      const boost::lock_guard<boost::mutex> lock(mutex_);
      taken = next_;
      next_ = files_;
    }
    room_.notify_all();
    return taken;
  }

  // For the writer: files up to count are written (and their slots
  // emptied); with stop, no worker starts another file.
  void written(std::size_t count, bool stop) {
    bool wake = false;
    {
      const boost::lock_guard<boost::mutex> lock(mutex_);
      written_ = count;
      if (stop) next_ = files_;
      // A small file takes less time than waking a thread for it: resting
      // workers are woken only once half the window is free.
      wake = resting_ > 0 && (next_ >= files_ || written_ + window_ - next_ >= wake_at_);
    }
    if (wake) room_.notify_all();
  }

 private:
  const std::size_t files_;
  const std::size_t window_;
  const std::size_t wake_at_;
  std::vector<file_slot> slots_;
  boost::mutex mutex_;
  boost::condition_variable finished_;  // a slot is done
  boost::condition_variable room_;      // a file was written, or the run stops
  std::size_t next_ = 0;                // the next file a worker takes
  std::size_t written_ = 0;             // files written out
  std::size_t awaited_ = files_;        // the file the writer waits for, if any
  std::size_t resting_ = 0;             // workers waiting for room
};

// Up to count threads running work; fewer when no more can be made (a
// process or memory limit), none for a count of one.
std::vector<std::unique_ptr<boost::thread>> start_workers(std::size_t count, const std::function<void()>& work) {
  std::vector<std::unique_ptr<boost::thread>> workers;
  try {
    // Room for all of them first: a thread started and then dropped by a
    // push_back that ran out of memory would run on, detached, unjoined.
    workers.reserve(count);
    while (workers.size() < count) workers.push_back(std::make_unique<boost::thread>(work));
  } catch (const boost::thread_resource_error&) {
    // The run goes on with those there are, or in this thread.
  } catch (const std::bad_alloc&) {
  }
  return workers;
}

// The worker threads of a queue, stopped and joined when the crew goes:
// whatever ends the run, an exception too, no worker outlives the queue.
class worker_crew {
 public:
  worker_crew(file_queue& queue, std::size_t count, const std::function<void()>& work)
      : queue_(queue), workers_(start_workers(count, work)) {}
  ~worker_crew() { end(); }
  worker_crew(const worker_crew&) = delete;
  worker_crew& operator=(const worker_crew&) = delete;

  bool empty() const { return workers_.empty(); }

  /// No worker starts another file; waits for them all. Returns how many
  /// files were taken (done by a worker, each waiting in its slot).
  std::size_t end() {
    const std::size_t taken = queue_.stop();
    for (const auto& worker : workers_) worker->join();
    workers_.clear();
    return taken;
  }

 private:
  file_queue& queue_;
  std::vector<std::unique_ptr<boost::thread>> workers_;
};

// Descriptors this process has open; all of them (limit) when not one
// more can be opened to count them.
std::size_t open_descriptors(std::size_t limit) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    if (errno == EMFILE || errno == ENFILE) return limit;
    // No /proc: each descriptor is asked after, up to a bound.
    std::size_t open = 0;
    for (int fd = 0; fd < static_cast<int>(std::min<std::size_t>(limit, 65536)); ++fd)
      if (::fcntl(fd, F_GETFD) != -1) ++open;
    return open;
  }
  std::size_t open = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++open;
  ::closedir(dir);
  return open > 0 ? open - 1 : 0;  // the folder's own descriptor is not kept
}

// The most workers the open-file limit leaves room for. A worker holds at
// most its input and, for a picture, the picture's temporary file; the
// process keeps a few more free for what opens files for a moment (a
// library loading, fontconfig reading its configuration and caches).
std::size_t workers_by_descriptors(const analysis_settings& settings) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return max_jobs;
  const std::size_t allowed = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t per_worker = draws_pictures(settings) ? 2 : 1;
  const std::size_t kept_free = 3;
  const std::size_t in_use = open_descriptors(allowed) + kept_free;
  return in_use >= allowed ? 0 : (allowed - in_use) / per_worker;
}

// A failure that another worker's share of the process may have caused: no
// descriptor left for the input, or no memory (69: a picture that could not
// be made in memory). The file is analysed again, alone.
bool failed_for_want_of_room(const file_result& result) {
  return result.open_error == EMFILE || result.open_error == ENFILE || result.out_of_memory ||
         result.exit_code() == exit_unavailable;
}

}  // namespace

int analyse_collection(const std::vector<std::string>& files, analysis_settings settings, unsigned jobs) {
  // Runs of the spinner would share the terminal's line: none turns here.
  spinner_enable(false);
  // Each thread draws every picture on the images of its last one.
  settings.plotting.reuse_images = true;
  std::cout << settings.format->begin();

  // Progress for a person at a terminal; nothing in pipes or files.
  std::optional<tallow::progress_line> progress;
  if (::isatty(STDERR_FILENO)) progress.emplace(std::cerr, files.size());
  tallow::progress_line* const shown_progress = progress ? &*progress : nullptr;
  // Before the workers take what memory there is.
  record_writer records(shown_progress);

  std::size_t wanted_workers = jobs <= 1 ? 0 : std::min<std::size_t>({jobs, max_jobs, files.size()});
  // Workers that would run out of descriptors would fail files one after
  // another does not; with room for one, it is one after another.
  wanted_workers = std::min(wanted_workers, workers_by_descriptors(settings));
  if (wanted_workers < 2) wanted_workers = 0;
  file_queue queue(files.size(), std::max<std::size_t>(1, wanted_workers * results_per_worker));
  worker_crew workers(queue, wanted_workers, [&] {
    for (std::size_t index; queue.take(index);) {
      file_slot done;
      analyse_into(files, index, settings, done);
      queue.put(index, std::move(done));
    }
  });
  // The workers are done once a file fails for want of room; the files they
  // had taken, below this, wait in their slots.
  std::size_t worked_to = 0;

  run_totals totals;
  bool headed = false;
  int exit_code = exit_ok;
  std::size_t written = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    file_slot* slot = &queue.slot_of(i);
    const bool by_worker = !workers.empty() || i < worked_to;
    if (!workers.empty())
      // The records go out while the writer waits; when the files come
      // faster than that, a batch at a time.
      slot = &queue.wait_for(i, [&] { records.flush(); });
    else if (i >= worked_to)
      analyse_into(files, i, settings, *slot);
    // What failed beside other workers for want of descriptors or memory is
    // analysed again with the run down to this thread, as one file after
    // another would be; the rest of the run goes on that way.
    if (by_worker && failed_for_want_of_room(slot->result)) {
      if (!workers.empty()) worked_to = workers.end();
      *slot = file_slot{};
      analyse_into(files, i, settings, *slot);
    }
    show(files[i], *slot, settings, headed, records, totals, shown_progress);
    // One file after another, each record goes out as it is made.
    if (workers.empty() || records.full()) records.flush();
    if (exit_code == exit_ok) exit_code = slot->result.exit_code();
    *slot = file_slot{};  // what was shown is not kept
    written = i + 1;
    // There is nowhere to put the rest; the caller reports the failure.
    queue.written(written, !std::cout);
    if (!std::cout) break;
    if (progress) progress->update(written);
  }
  records.add(settings.format->end(totals));
  records.flush();
  // The last line ends in the files of each verdict, counted as the brief
  // format's closing line counts them.
  if (progress) progress->finish(written, verdict_counts(totals));
  workers.end();
  return exit_code;
}

}  // namespace ratescope
