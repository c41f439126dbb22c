#include "util/spinner.h"

#include <atomic>
#include <cstdint>
#include <iostream>

#include <boost/chrono/duration.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/exceptions.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <unistd.h>

namespace ratescope {

namespace {

constexpr char spinner_chars[] = {'|', '/', '-', '\\'};
constexpr unsigned spinner_char_count = 4;
constexpr boost::chrono::milliseconds frame_pause(50);

// Runs are numbered. A run is done once the stop count has reached its
// number, so a stop at any moment, even before the thread first waits,
// ends exactly the run it was meant for, and a thread that is still
// finishing can never see the next run's state as its own.
struct spinner_state {
  boost::mutex mutex;
  boost::condition_variable wakeup;  // ticks and stops
  boost::condition_variable stop;    // stops only: cuts a pause short
  boost::condition_variable idle;
  std::uint64_t started = 0;   // runs launched
  std::uint64_t stopped = 0;   // runs asked to stop
  std::uint64_t finished = 0;  // runs whose thread has written its last output
};

// Set while a thread waits for a tick, so that ticks at any other time cost
// one load instead of a notification. Outside the state, which is made on
// first use, so that a tick need not ask for it.
std::atomic<bool> waiting{false};

// Set by tests, which watch the frames through a stream that is no terminal.
std::atomic<std::ostream*> drawn_to{nullptr};

// Cleared while several files are analysed at once, whose runs would share
// the one line of the terminal.
std::atomic<bool> enabled{true};

// Never destroyed: a detached thread may still use it while the process ends.
spinner_state& state() {
  static spinner_state* s = new spinner_state;
  return *s;
}

struct impl {
  std::uint64_t run;
  std::ostream* out;

  void operator()() const {
    spinner_state& s = state();
    unsigned char_index = 0;
    boost::unique_lock<boost::mutex> lock(s.mutex);
    const auto stopped = [&] { return s.stopped >= run; };
    while (!stopped()) {
      waiting.store(true, std::memory_order_relaxed);
      s.wakeup.wait(lock);
      waiting.store(false, std::memory_order_relaxed);
      // Draw without the lock, so a stop never waits for the terminal.
      lock.unlock();
      // One write per frame, so that text of the main thread never lands
      // inside it.
      const char frame[] = {'\r', '[', spinner_chars[char_index], ']'};
      out->write(frame, sizeof frame);
      char_index = (char_index + 1) % spinner_char_count;
      lock.lock();
      // Let the frame stand before waiting again: ticks meanwhile are lost,
      // which caps the frame rate and keeps ticks cheap for the work.
      s.stop.wait_for(lock, frame_pause, stopped);
    }
    lock.unlock();
    out->flush();
    *out << '\r';
    out->flush();
    lock.lock();
    ++s.finished;
    s.idle.notify_all();
  }
};

}  // namespace

void spinner_draw_to(std::ostream* out) { drawn_to.store(out, std::memory_order_relaxed); }

void spinner_enable(bool on) { enabled.store(on, std::memory_order_relaxed); }

void spinner_start() {
  if (!enabled.load(std::memory_order_relaxed)) return;
  // Frames are for a person watching a terminal, not for a log file.
  std::ostream* out = drawn_to.load(std::memory_order_relaxed);
  if (out == nullptr && ::isatty(STDERR_FILENO) == 1) out = &std::cerr;
  if (out == nullptr) return;
  spinner_state& s = state();
  boost::lock_guard<boost::mutex> lock(s.mutex);
  try {
    boost::thread thread(impl{s.started + 1, out});
    thread.detach();
    ++s.started;
  } catch (const boost::thread_resource_error&) {
    // No thread to be had: the work goes on without a spinner.
  }
}

void spinner_tick() {
  if (waiting.load(std::memory_order_relaxed)) state().wakeup.notify_one();
}

void spinner_stop() {
  spinner_state& s = state();
  boost::unique_lock<boost::mutex> lock(s.mutex);
  s.stopped = s.started;
  s.wakeup.notify_all();
  s.stop.notify_all();
  // Whatever is written next must come after the run's last character.
  while (s.finished < s.started) s.idle.wait(lock);
}

void spinner_wait_idle() {
  spinner_state& s = state();
  boost::unique_lock<boost::mutex> lock(s.mutex);
  while (s.finished < s.started) s.idle.wait(lock);
}

}  // namespace ratescope
