/*
 * Parses a report page with libxml2's HTML parser and answers XPath queries on it as plain
 * strings. The other queries build on texts(): text() expects a single match, and column() looks
 * up a heading so that cell_path() can address a cell by it.
 */
#include "support/html_page.h"

#include <libxml/xpath.h>

namespace ratescope::test {

parsed_page::parsed_page(const std::string& html)
    : doc_(htmlReadMemory(html.data(), static_cast<int>(html.size()), "report.html", "UTF-8",
                          HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}

parsed_page::~parsed_page() {
  if (doc_ != nullptr) xmlFreeDoc(doc_);
}

std::vector<std::string> parsed_page::texts(const std::string& xpath) const {
  std::vector<std::string> found;
  xmlXPathContextPtr context = xmlXPathNewContext(doc_);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
  if (result != nullptr && result->nodesetval != nullptr)
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      // The content includes the text of nested elements; it is a fresh allocation, copied into
      // the vector before being freed.
      xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      found.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      xmlFree(text);
    }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return found;
}

std::string parsed_page::text(const std::string& xpath) const {
  const std::vector<std::string> found = texts(xpath);
  // The two markers make a failed comparison show whether nothing or too much matched.
  return found.size() == 1 ? found.front() : found.empty() ? "<none>" : "<several>";
}

std::size_t parsed_page::column(const std::string& heading) const {
  const std::vector<std::string> headings = texts("//table[@id='files']/thead/tr/th");
  for (std::size_t i = 0; i < headings.size(); ++i)
    if (headings[i] == heading) return i + 1;
  return 0;
}

std::string parsed_page::cell_path(std::size_t row, const std::string& heading) const {
  return "//table[@id='files']/tbody/tr[" + std::to_string(row) + "]/td[" + std::to_string(column(heading)) + "]";
}

}  // namespace ratescope::test
