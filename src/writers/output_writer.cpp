/*
 * Supplies the empty defaults for the pieces a format may leave out, so that a writer overrides
 * just those it shows, and joins an error's message and detail.
 */
#include "writers/output_writer.h"

namespace ratescope {

std::string output_writer::heading(const std::string&, bool) const { return {}; }

std::string output_writer::note(const mp3::scan_note&, const mp3::findings&) const { return {}; }

std::string output_writer::decoded(const file_summary&) const { return {}; }

std::string output_writer::report(const file_summary&) const { return {}; }

std::string output_writer::record(const file_summary&) const { return {}; }

std::string output_writer::end(const run_totals&) const { return {}; }

// Without a detail the message stands alone, with no trailing space.
std::string error_text(const file_error& error) {
  return error.detail.empty() ? error.message : error.message + " " + error.detail;
}

}  // namespace ratescope
