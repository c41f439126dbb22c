// The chart's SVG read back with libxml2 and queried with XPath.
#ifndef RATESCOPE_TESTS_PLOTTERS_SVG_READER_H
#define RATESCOPE_TESTS_PLOTTERS_SVG_READER_H

#include <map>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace ratescope::test {

/// An SVG document read with libxml2; its elements are in the namespace
/// prefix "s" in XPath expressions.
class svg_document {
 public:
  explicit svg_document(const std::string& bytes)
      : doc_(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "chart.svg", "UTF-8", XML_PARSE_NONET)) {
    if (doc_ != nullptr) {
      context_ = xmlXPathNewContext(doc_);
      xmlXPathRegisterNs(context_, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
    }
  }
  ~svg_document() {
    if (context_ != nullptr) xmlXPathFreeContext(context_);
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  svg_document(const svg_document&) = delete;
  svg_document& operator=(const svg_document&) = delete;

  bool valid() const { return doc_ != nullptr; }

  /// An element an XPath expression selects: its attributes and its text.
  struct element {
    std::map<std::string, std::string> attributes;
    std::string text;
    double number(const std::string& name) const { return std::stod(attributes.at(name)); }
  };
  std::vector<element> select(const std::string& xpath) const {
    std::vector<element> found;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context_);
    if (result == nullptr) return found;
    for (int i = 0; result->nodesetval != nullptr && i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr node = result->nodesetval->nodeTab[i];
      element e;
      for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        e.attributes[reinterpret_cast<const char*>(a->name)] = reinterpret_cast<const char*>(value);
        xmlFree(value);
      }
      xmlChar* text = xmlNodeGetContent(node);
      e.text = reinterpret_cast<const char*>(text);
      xmlFree(text);
      found.push_back(e);
    }
    xmlXPathFreeObject(result);
    return found;
  }
  /// The texts of the text elements of a class.
  std::vector<std::string> texts(const std::string& role) const {
    std::vector<std::string> out;
    for (const element& e : select("//s:text[@class='" + role + "']")) out.push_back(e.text);
    return out;
  }

 private:
  xmlDocPtr doc_;
  xmlXPathContextPtr context_ = nullptr;
};

}  // namespace ratescope::test

#endif
