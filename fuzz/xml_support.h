// What the fuzz targets that read their output back with libxml2 share.
#ifndef RATESCOPE_FUZZ_XML_SUPPORT_H
#define RATESCOPE_FUZZ_XML_SUPPORT_H

#include <string>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace ratescope::fuzz {

/// While it lives, keeps the errors libxml2's parsers report (their
/// codes and messages) instead of printing them.
class parse_errors {
 public:
  parse_errors() {
    // A function of the parameters libxml2 passes, whichever constness its
    // version gives the error.
    xmlSetStructuredErrorFunc(this, [](void* self, auto error) {
      static_cast<parse_errors*>(self)->found_.push_back({error->code, error->message != nullptr ? error->message : ""});
    });
  }
  ~parse_errors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  parse_errors(const parse_errors&) = delete;
  parse_errors& operator=(const parse_errors&) = delete;

  struct error {
    int code;
    std::string message;
  };
  const std::vector<error>& found() const { return found_; }
  std::size_t count() const { return found_.size(); }

 private:
  std::vector<error> found_;
};

/// The text content of a node.
inline std::string content_of(xmlNodePtr node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

/// The value of a node's attribute; empty when it has none.
inline std::string attribute_of(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return out;
}

/// The element children of a node, in order.
inline std::vector<xmlNodePtr> child_elements(xmlNodePtr node) {
  std::vector<xmlNodePtr> children;
  for (xmlNodePtr child = node->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) children.push_back(child);
  return children;
}

/// The node's name.
inline std::string name_of(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

}  // namespace ratescope::fuzz

#endif
