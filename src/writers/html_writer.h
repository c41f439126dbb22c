// --format html: a collection as one self-contained HTML page, written as
// the files come.
#ifndef RATESCOPE_WRITERS_HTML_WRITER_H
#define RATESCOPE_WRITERS_HTML_WRITER_H

#include "writers/output_writer.h"

namespace ratescope {

/// The writer of --format html. begin() opens the page and its table of
/// files, record() makes a file's row (its figures, a chart of its
/// bitrates as inline SVG, its findings or its error) from its record
/// alone, so that workers make rows side by side; end() closes the table
/// and writes the run's totals after it, where a link at the top leads.
/// The page loads nothing: its style is inline, and a small inline script
/// sorts the table by a column when its heading is clicked, which the page
/// does not need to be read. Every text from a file is UTF-8 (a bad byte
/// and a noncharacter as U+FFFD) with its markup characters escaped.
const output_writer& html_writer();

}  // namespace ratescope

#endif
