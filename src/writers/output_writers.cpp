// The table of output formats.
#include "writers/output_writers.h"

#include <cstddef>
#include <vector>

#include "writers/brief_writer.h"
#include "writers/csv_writer.h"
#include "writers/html_writer.h"
#include "writers/json_writer.h"
#include "writers/text_writer.h"

namespace ratescope {

namespace {

// Every format, in the order help lists them.
const std::vector<const output_writer*>& output_writers() {
  // Built once, on the first call; it holds addresses, so each writer must live as long as the
  // list.
  static const std::vector<const output_writer*> writers{&text_writer(), &json_writer(), &csv_writer(),
                                                         &html_writer(), &brief_writer()};
  return writers;
}

}  // namespace

const output_writer* find_output_writer(const std::string& name) {
  // The whole name must match, case included.
  for (const output_writer* writer : output_writers())
    if (name == writer->name()) return writer;
  return nullptr;
}

std::string output_format_names() {
  const std::vector<const output_writer*>& writers = output_writers();
  std::string names;
  // Three names a, b and c give "a, b or c". The test for the first name comes before the one for
  // the last, so a single name would get no " or " in front.
  for (std::size_t i = 0; i < writers.size(); ++i)
    names += (i == 0 ? "" : i + 1 == writers.size() ? " or " : ", ") + std::string(writers[i]->name());
  return names;
}

}  // namespace ratescope
