// --format json: each file's record as one line of JSON (JSON Lines).
#ifndef RATESCOPE_WRITERS_JSON_WRITER_H
#define RATESCOPE_WRITERS_JSON_WRITER_H

#include <string>

#include <nlohmann/json.hpp>

#include "record/file_summary.h"
#include "writers/output_writer.h"

namespace ratescope {

/// The writer of --format json.
const output_writer& json_writer();

/// The object of a record, its keys as the manual lists them: every key but
/// "file" and "error" null for a file without figures.
nlohmann::ordered_json json_of(const file_summary& summary);

/// The record as one line of JSON with its line end; what is no UTF-8 in a
/// name is written as U+FFFD.
std::string json_line(const file_summary& summary);

}  // namespace ratescope

#endif
