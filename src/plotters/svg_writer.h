// The readable chart as SVG, written from its scene without any library:
// its texts stay text, which a reader can select and search.
#ifndef RATESCOPE_PLOTTERS_SVG_WRITER_H
#define RATESCOPE_PLOTTERS_SVG_WRITER_H

#include <string>

#include "plotters/chart_scene.h"

namespace ratescope {

/// The scene as a standalone SVG document: each item one element in
/// drawing order with its role as class (texts as <text>, a rectangle's
/// text as its <title>), the scene's title as the document's <title>.
/// Every text is escaped for XML.
std::string svg_document(const rs_scene& scene);

/// text with &, <, >, " and ' as XML entities.
std::string xml_escaped(const std::string& text);

}  // namespace ratescope

#endif
