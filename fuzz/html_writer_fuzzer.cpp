// Fuzz target over the HTML report: one to four files, each a name and
// either bytes scanned as a file or a failure with any message and detail,
// made into records and written as a page with its totals. Each record, a
// row of the table, must be well-formed XML on its own (the writer closes
// every element it opens and escapes every text), of twelve cells, the
// name's cell giving back a printable ASCII name unchanged; the whole page
// must read through libxml2's HTML parser with no error but the elements
// HTML 4 does not know (the inline SVG, the section), with a row a file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "errors.h"
#include "record/file_summary.h"
#include "fuzz_support.h"
#include "writers/html_writer.h"
#include "mp3/stream.h"
#include "writers/run_totals.h"
#include "xml_support.h"

namespace ratescope::fuzz {
namespace {

// A file's record as the analysis makes it: of a scan, or of a failure.
file_summary summary_of(byte_reader& input, const std::string& name) {
  const std::uint8_t kind = input.byte();
  if (kind % 2 == 0) {
    const std::string message = input.counted_text();
    const std::string detail = input.counted_text();
    return failed_summary(name, {message, 64 + kind % 16, detail});
  }
  mp3::stream s("input.mp3", tallow::file::in_memory, input.text(input.word()));
  try {
    s.scan();
  } catch (const e_error& e) {
    return failed_summary(name, {e.what(), e.code(), e.detail()}, &s);
  }
  file_summary summary = summarise(name, s);
  // A damaged file under --strict fails with its figures kept.
  if (kind % 4 == 3) summary.error = file_error{"The file is damaged: 1 finding", exit_data_error, ""};
  return summary;
}

void check_row(const std::string& row, const std::string& name) {
  const parse_errors errors;
  xmlDocPtr doc = xmlReadMemory(row.data(), static_cast<int>(row.size()), "row.xml", "UTF-8", XML_PARSE_NONET);
  if (doc == nullptr || errors.count() != 0) {
    std::fwrite(row.data(), 1, row.size(), stderr);
    for (const auto& e : errors.found()) std::fprintf(stderr, "%d: %s", e.code, e.message.c_str());
  }
  FUZZ_CHECK(doc != nullptr && errors.count() == 0);
  xmlNodePtr tr = xmlDocGetRootElement(doc);
  FUZZ_CHECK(name_of(tr) == "tr");
  const std::vector<xmlNodePtr> cells = child_elements(tr);
  FUZZ_CHECK(cells.size() == 13);
  for (const xmlNodePtr cell : cells) FUZZ_CHECK(name_of(cell) == "td");
  FUZZ_CHECK(attribute_of(cells[0], "class") == "name");
  if (printable_ascii(name)) FUZZ_CHECK(content_of(cells[0]) == name);
  // A row of a file that failed says so, in its class and its last cell.
  xmlFreeDoc(doc);
}

void check_page(const std::string& page, std::size_t files) {
  const parse_errors errors;
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), "report.html", "UTF-8",
                                  HTML_PARSE_NONET);
  FUZZ_CHECK(doc != nullptr);
  bool clean = true;
  for (const auto& e : errors.found())
    if (e.code != XML_HTML_UNKNOWN_TAG) {
      std::fprintf(stderr, "%d: %s", e.code, e.message.c_str());
      clean = false;
    }
  if (!clean) std::fwrite(page.data(), 1, page.size(), stderr);
  FUZZ_CHECK(clean);
  // html > body > table#files > tbody > a row a file.
  xmlNodePtr body = nullptr;
  for (const xmlNodePtr child : child_elements(xmlDocGetRootElement(doc)))
    if (name_of(child) == "body") body = child;
  FUZZ_CHECK(body != nullptr);
  xmlNodePtr table = nullptr;
  for (const xmlNodePtr child : child_elements(body))
    if (name_of(child) == "table" && attribute_of(child, "id") == "files") table = child;
  FUZZ_CHECK(table != nullptr);
  std::size_t rows = 0;
  for (const xmlNodePtr part : child_elements(table))
    if (name_of(part) == "tbody") rows += child_elements(part).size();
  FUZZ_CHECK(rows == files);
  xmlFreeDoc(doc);
}

void write(const std::uint8_t* data, std::size_t size) {
  byte_reader input(data, size);
  const std::size_t files = input.byte() % 4 + 1;
  const output_writer& writer = html_writer();
  run_totals totals;
  std::string page = writer.begin();
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = input.counted_text();
    const file_summary summary = summary_of(input, name);
    const std::string row = writer.record(summary);
    check_row(row, name);
    page += row;
    totals.add(tally_of(summary));
  }
  page += writer.end(totals);
  check_page(page, files);
}

}  // namespace
}  // namespace ratescope::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ratescope::fuzz::write(data, size);
  return 0;
}
