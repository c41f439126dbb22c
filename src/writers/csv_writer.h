// --format csv: a header row, then one row per file (RFC 4180).
#ifndef RATESCOPE_WRITERS_CSV_WRITER_H
#define RATESCOPE_WRITERS_CSV_WRITER_H

#include <string>

#include "record/file_summary.h"
#include "writers/output_writer.h"

namespace ratescope {

/// The writer of --format csv.
const output_writer& csv_writer();

/// The header row, with its line end (CR LF, as RFC 4180 has it).
std::string csv_header();

/// The row of a record, with its line end.
std::string csv_row(const file_summary& summary);

}  // namespace ratescope

#endif
