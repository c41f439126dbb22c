// --format brief: one line a file, its verdict and what is wrong in words,
// then the run's counts.
#ifndef RATESCOPE_WRITERS_BRIEF_WRITER_H
#define RATESCOPE_WRITERS_BRIEF_WRITER_H

#include <string>

#include "record/file_summary.h"
#include "writers/output_writer.h"

namespace ratescope {

/// The writer of --format brief.
const output_writer& brief_writer();

/// A record's line, with its line end: the verdict padded to 7 characters
/// and a space, the path (each control character and byte of no UTF-8 as
/// U+FFFD), ": " and the detail: a clean file's duration and mode
/// ("4:00, VBR"), else its findings in words separated by "; ", or why it
/// failed.
std::string brief_line(const file_summary& summary);

/// A length of playing time, M:SS (H:MM:SS from an hour on), to the
/// nearest second; places are clock_time_tenths (util/text.h).
std::string time_length(double seconds);

}  // namespace ratescope

#endif
