// --format html: a collection as one self-contained HTML page, written as
// the files come.
#ifndef RATESCOPE_WRITERS_HTML_WRITER_H
#define RATESCOPE_WRITERS_HTML_WRITER_H

#include "writers/output_writer.h"

namespace ratescope {

/// The writer of --format html. begin() opens the page and its table of
/// files, record() makes a file's row (its verdict, its figures, its frames
/// per bitrate, its findings with their places in playing time, or its
/// error) from its record alone, so that workers make rows side by side;
/// end() closes the table and writes the run's totals after it (by class,
/// mode, verdict, and the findings by kind under their severity), where a
/// link at the top leads. The page loads nothing: its style and script are
/// inline, and it reads in full without the script, which sorts the table
/// by a column, adds a box that hides the clean files' rows, and draws each
/// row's chart as it comes near the window. Rows are short (no classes, no
/// end tags of cells, no picture) and lay out at fixed widths, so that a
/// page of many thousand files stays light. Every text from a file is UTF-8
/// (a bad byte and a noncharacter as U+FFFD) with its markup characters
/// escaped.
const output_writer& html_writer();

}  // namespace ratescope

#endif
