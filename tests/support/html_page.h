// An HTML page the program wrote, parsed by libxml2's HTML parser and
// asked with XPath; and the places of the report's table by heading.
#ifndef RATESCOPE_TESTS_SUPPORT_HTML_PAGE_H
#define RATESCOPE_TESTS_SUPPORT_HTML_PAGE_H

#include <cstddef>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>

namespace ratescope::test {

class parsed_page {
 public:
  explicit parsed_page(const std::string& html);
  ~parsed_page();
  parsed_page(const parsed_page&) = delete;
  parsed_page& operator=(const parsed_page&) = delete;

  bool valid() const { return doc_ != nullptr; }

  /// The text content of each node the expression selects, in page order.
  std::vector<std::string> texts(const std::string& xpath) const;
  std::size_t count(const std::string& xpath) const { return texts(xpath).size(); }

  /// The text of the one node the expression selects; "<none>" or
  /// "<several>" otherwise.
  std::string text(const std::string& xpath) const;

  /// The place (from 1) of the column of the files' table under heading;
  /// 0 where none is.
  std::size_t column(const std::string& heading) const;

  /// The XPath of the cell under heading of the row of file number row
  /// (from 1).
  std::string cell_path(std::size_t row, const std::string& heading) const;

  /// The text of that cell.
  std::string cell(std::size_t row, const std::string& heading) const { return text(cell_path(row, heading)); }

  /// The sentences of the findings of the row of file number row.
  std::vector<std::string> findings(std::size_t row) const { return texts(cell_path(row, "Findings") + "/ul/li"); }

  /// The count a row of the totals holds.
  std::string total(const std::string& id) const { return text("//section[@id='summary']//tr[@id='" + id + "']/td"); }

 private:
  htmlDocPtr doc_;
};

}  // namespace ratescope::test

#endif
