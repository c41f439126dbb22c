/*
 * Draws a throttled status line over itself on a terminal. update and finish both go through draw,
 * which measures the time since construction, has text build the words and sets shown_; erase and
 * finish clear shown_ again.
 */
#include "util/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tallow {

namespace {

constexpr std::chrono::milliseconds redraw_every{100};

std::string minutes_and_seconds(double seconds) {
  // Rounding comes before the split into minutes, so 59.6 gives "1:00" and not "0:60".
  const auto whole = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

progress_line::progress_line(std::ostream& out, std::size_t total)
    : out_(out), total_(total), start_(std::chrono::steady_clock::now()), drawn_(start_) {}

std::string progress_line::text(std::size_t done, std::size_t total, double seconds, bool over,
                                const std::string& counts) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = std::to_string(done) + "/" + std::to_string(total) + " files, " +
                     std::to_string(static_cast<long long>(std::llround(rate))) + " files/s, ";
  if (over) return line + "in " + minutes_and_seconds(seconds) + (counts.empty() ? "" : "; " + counts);
  if (rate <= 0) return line + "time left unknown";
  // At 50 of 200 after 10 seconds the rate is 5, so 150 / 5 gives "0:30 left". done must not
  // exceed total, as the subtraction is unsigned.
  return line + minutes_and_seconds(static_cast<double>(total - done) / rate) + " left";
}

void progress_line::update(std::size_t done) {
  const auto now = std::chrono::steady_clock::now();
  // The interval counts only while a line is showing, so the first update, or one after erase,
  // draws at once.
  if (shown_ && now - drawn_ < redraw_every) return;
  drawn_ = now;
  draw(done, false);
}

void progress_line::erase() {
  if (!shown_) return;
  out_ << "\r\x1b[K" << std::flush;
  shown_ = false;
}

void progress_line::finish(std::size_t done, const std::string& counts) {
  draw(done, true, counts);
  out_ << "\n" << std::flush;
  shown_ = false;
}

void progress_line::draw(std::size_t done, bool over, const std::string& counts) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  out_ << "\r\x1b[K" << text(done, total_, seconds, over, counts) << std::flush;
  shown_ = true;
}

}  // namespace tallow
