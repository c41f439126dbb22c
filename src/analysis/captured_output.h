// What the analysis of one file writes to standard output and standard
// error, held back in the order it was written, to be shown later or not
// at all.
#ifndef RATESCOPE_ANALYSIS_CAPTURED_OUTPUT_H
#define RATESCOPE_ANALYSIS_CAPTURED_OUTPUT_H

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace ratescope {

/// What one file wrote, in the order it wrote it, to either stream: a
/// chunk for each run of text written to one of them.
struct capture {
  struct chunk {
    bool to_stderr;
    std::string text;
  };
  std::vector<chunk> chunks;

  /// Adds size bytes at text, written to standard error or output.
  void append(bool to_stderr, const char* text, std::size_t size);
};

/// A stream buffer that appends what is written through it to one stream
/// of a capture. Writing fails (std::bad_alloc) only when the capture
/// cannot grow; a stream over the buffer then swallows that and is bad.
class capture_buffer : public std::streambuf {
 public:
  capture_buffer(capture& into, bool to_stderr) : into_(into), to_stderr_(to_stderr) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  capture& into_;
  bool to_stderr_;
};

/// Writes what was captured, in its order: each chunk of standard output
/// to out, each of standard error to err, flushing the one before the
/// other begins.
void write_capture(const capture& written, std::ostream& out, std::ostream& err);

}  // namespace ratescope

#endif
