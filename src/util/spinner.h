// A turning character on standard error while long work runs.
//
// The work calls spinner_tick once per unit done; a tick that finds the
// spinner thread waiting makes it draw the next of | / - \ at the start of
// the line. Ticks are not stored. All drawing happens on the spinner's own
// thread, so the caller never waits for the terminal.
#ifndef RATESCOPE_UTIL_SPINNER_H
#define RATESCOPE_UTIL_SPINNER_H

#include <ostream>

namespace ratescope {

/// Begins a run on a new thread when standard error is a terminal. If no
/// thread can be launched the work goes on without a spinner.
void spinner_start();

/// Wakes the spinner thread if it is waiting; otherwise does nothing.
void spinner_tick();

/// Asks the current run to finish after at most one more frame and waits
/// until its last character is written, so that nothing of it follows
/// what the caller writes next. Harmless when called again or with no run
/// going on.
void spinner_stop();

/// Lets later runs start (the default) or makes every start do nothing.
void spinner_enable(bool on);

/// Makes later runs draw to out whether or not standard error is a
/// terminal, for tests that watch them; nullptr goes back to standard error.
void spinner_draw_to(std::ostream* out);

/// Blocks until every run started so far has written its last character
/// and left the thread's work; lets tests read what a run drew.
void spinner_wait_idle();

/// Starts a run for the length of a scope and stops it on every way out.
class spinner_guard {
 public:
  spinner_guard() { spinner_start(); }
  ~spinner_guard() { spinner_stop(); }
  spinner_guard(const spinner_guard&) = delete;
  spinner_guard& operator=(const spinner_guard&) = delete;
};

}  // namespace ratescope

#endif
