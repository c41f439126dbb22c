// Fuzz target over the HTML report: one to four files, each a name and
// either bytes scanned as a file or a failure with any message and detail,
// made into records and written as a page with its totals. Each record, a
// row of the table, must read on its own through libxml2's HTML parser with
// no error (its cells leave out their end tags, as HTML lets them; every
// other element is closed and every text escaped) as one row of sixteen
// cells, its class its verdict, the name's cell giving back a printable
// ASCII name unchanged; the whole page must read through the same parser
// with no error but the elements HTML 4 does not know (the section), with a
// row a file.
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

// The element children of node named name.
std::vector<xmlNodePtr> children_named(xmlNodePtr node, const char* name) {
  std::vector<xmlNodePtr> found;
  for (const xmlNodePtr child : child_elements(node))
    if (name_of(child) == name) found.push_back(child);
  return found;
}

void check_row(const std::string& row, const file_summary& summary) {
  const std::string table = "<table><tbody>" + row + "</tbody></table>";
  const parse_errors errors;
  htmlDocPtr doc = htmlReadMemory(table.data(), static_cast<int>(table.size()), "row.html", "UTF-8", HTML_PARSE_NONET);
  if (doc == nullptr || errors.count() != 0) {
    std::fwrite(row.data(), 1, row.size(), stderr);
    for (const auto& e : errors.found()) std::fprintf(stderr, "%d: %s", e.code, e.message.c_str());
  }
  FUZZ_CHECK(doc != nullptr && errors.count() == 0);
  // html > body > table > tbody > tr, one row.
  std::vector<xmlNodePtr> path{xmlDocGetRootElement(doc)};
  for (const char* name : {"body", "table", "tbody", "tr"}) {
    const std::vector<xmlNodePtr> found = children_named(path.back(), name);
    FUZZ_CHECK(found.size() == 1);
    path.push_back(found.front());
  }
  const xmlNodePtr tr = path.back();
  const std::vector<xmlNodePtr> cells = child_elements(tr);
  FUZZ_CHECK(cells.size() == 16);
  for (const xmlNodePtr cell : cells) FUZZ_CHECK(name_of(cell) == "td");
  const std::string word = verdict_name(verdict_of(summary));
  FUZZ_CHECK(attribute_of(tr, "class").rfind(word, 0) == 0);
  FUZZ_CHECK(content_of(cells[1]) == word);
  if (printable_ascii(summary.file)) FUZZ_CHECK(content_of(cells[0]) == summary.file);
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
    check_row(row, summary);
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
