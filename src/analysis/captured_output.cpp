/*
 * Both stream buffers append to one shared capture, so the relative order of their text survives
 * until write_capture replays it.
 */
#include "analysis/captured_output.h"

namespace ratescope {

void capture::append(bool to_stderr, const char* text, std::size_t size) {
  // Writing "a" and "b" to output, then "c" to error, gives two chunks, "ab" and "c".
  if (chunks.empty() || chunks.back().to_stderr != to_stderr) chunks.push_back({to_stderr, {}});
  chunks.back().text.append(text, size);
}

capture_buffer::int_type capture_buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char ch = traits_type::to_char_type(c);
    into_.append(to_stderr_, &ch, 1);
  }
  // Returning eof would signal failure, so an eof argument, which stores nothing, is turned into
  // another value.
  return traits_type::not_eof(c);
}

std::streamsize capture_buffer::xsputn(const char* s, std::streamsize n) {
  into_.append(to_stderr_, s, static_cast<std::size_t>(n));
  return n;
}

void write_capture(const capture& written, std::ostream& out, std::ostream& err) {
  for (const capture::chunk& c : written.chunks) {
    std::ostream& to = c.to_stderr ? err : out;
    to << c.text << std::flush;
  }
}

}  // namespace ratescope
