// The table of output formats: each one writer, found by its --format name.
#ifndef RATESCOPE_WRITERS_OUTPUT_WRITERS_H
#define RATESCOPE_WRITERS_OUTPUT_WRITERS_H

#include <string>

#include "writers/output_writer.h"

namespace ratescope {

/// The writer of a --format name ("text", "json", "csv", "html"); nullptr
/// for a name no format has.
const output_writer* find_output_writer(const std::string& name);

/// The names of the formats, as help and messages list them: "text, json,
/// csv or html".
std::string output_format_names();

}  // namespace ratescope

#endif
