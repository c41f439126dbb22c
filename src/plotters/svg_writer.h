// The readable chart as SVG, written from its scene without any library:
// its texts stay text, which a reader can select and search.
#ifndef RATESCOPE_PLOTTERS_SVG_WRITER_H
#define RATESCOPE_PLOTTERS_SVG_WRITER_H

#include <string>

#include "drawing/chart_scene.h"

namespace ratescope {

/// The scene as a standalone SVG document: each item one element in
/// drawing order with its role as class (texts as <text>, a rectangle's
/// or an image's text as its <title>, an image as an <image> stretched
/// over its rectangle whose href is its pixels as a PNG data: URI), the
/// scene's title as the document's <title>.
/// Every text is escaped for XML (xml_escaped), so the document is
/// well-formed whatever bytes the scene's texts hold.
std::string svg_document(const rs_scene& scene);

/// text as XML 1.0 character data or attribute value: UTF-8 (each byte
/// that is none as U+FFFD, as valid_utf8 has it), &, <, >, " and ' as
/// entities, and each character XML does not allow (a control character
/// other than tab, line feed and carriage return; U+FFFE; U+FFFF) as
/// U+FFFD. Surrogates cannot reach it: their UTF-8 forms are no UTF-8.
std::string xml_escaped(const std::string& text);

}  // namespace ratescope

#endif
