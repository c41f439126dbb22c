// A line of progress for a long run, redrawn in place on a terminal.
#ifndef TALLOW_PROGRESS_H
#define TALLOW_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace tallow {

/// "N/TOTAL files, R files/s, M:SS left", redrawn in place on out (a
/// terminal: the caller decides) as items are done, at most ten times a
/// second, and a last time, with its line end, when the run is over:
/// "TOTAL/TOTAL files, R files/s, in M:SS", and after it what the caller
/// counted of the run ("; 304 files: 206 clean, ..."). Other output to the
/// terminal erases the line first.
class progress_line {
 public:
  progress_line(std::ostream& out, std::size_t total);

  /// done items of the total are done; draws when the last draw is old
  /// enough.
  void update(std::size_t done);
  /// Clears the line, so that other text starts at the left margin; the
  /// next update draws it again.
  void erase();
  /// Draws the last line, with a line end; counts, when not empty, ends it
  /// after a semicolon.
  void finish(std::size_t done, const std::string& counts = {});

  /// The text of the line after seconds, with done of total done; the last
  /// line (over) ends in counts, when they are not empty.
  static std::string text(std::size_t done, std::size_t total, double seconds, bool over,
                          const std::string& counts = {});

 private:
  void draw(std::size_t done, bool over, const std::string& counts = {});

  std::ostream& out_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
  bool shown_ = false;
};

}  // namespace tallow

#endif
