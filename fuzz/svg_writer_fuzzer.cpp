// Fuzz target over the SVG writer. The first byte chooses the scene: the
// chart of the rest scanned as a file (a name and a size first), or a scene
// built from the bytes, whose texts, roles, title and font are any bytes
// at all. The document is read back with libxml2's XML parser, which must
// find it well-formed with no error; it must hold an element for each
// drawn item, and give back each printable ASCII text unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "errors.h"
#include "fuzz_support.h"
#include "mp3/stream.h"
#include "plotters/chart_layout.h"
#include "plotters/svg_writer.h"
#include "xml_support.h"

namespace ratescope::fuzz {
namespace {

// A scene whose every part comes from the input; the texts it points into
// live in texts.
rs_scene built_scene(byte_reader& input, std::deque<std::string>& texts, std::vector<rs_item>& items,
                     std::deque<std::vector<double>>& points) {
  // Coordinates of a quarter pixel, within a few thousand pixels.
  const auto coordinate = [&] { return (static_cast<double>(input.word()) - 8192) / 4; };
  const auto colour = [&] {
    return rs_colour{input.byte(), input.byte(), input.byte(), input.byte()};
  };
  // A text cut at its first NUL, as a C string ends there.
  const auto text = [&]() -> const char* {
    texts.push_back(input.counted_text().c_str());
    return texts.back().c_str();
  };
  rs_scene scene{};
  scene.version = RATESCOPE_CHART_SCENE_VERSION;
  scene.width = input.word() % 4000;
  scene.height = input.word() % 4000;
  scene.background = colour();
  scene.title = input.byte() % 8 == 0 ? nullptr : text();
  scene.font_family = input.byte() % 8 == 0 ? nullptr : text();
  const std::size_t count = input.byte() % 32;
  for (std::size_t i = 0; i < count; ++i) {
    rs_item item{};
    item.kind = input.byte() % 5;
    item.x = coordinate();
    item.y = coordinate();
    item.w = coordinate();
    item.h = coordinate();
    item.fill = colour();
    item.stroke = colour();
    item.line_width = input.byte() / 8.0;
    item.dash = input.byte() / 16.0;
    points.emplace_back(input.byte() % 16 * 2);
    for (double& p : points.back()) p = coordinate();
    item.points = points.back().data();
    item.point_count = points.back().size() / 2;
    item.text = input.byte() % 4 == 0 ? nullptr : text();
    item.font_size = input.byte() / 4.0;
    item.anchor = input.byte() % 4;
    item.bold = input.byte() % 2;
    item.role = input.byte() % 4 == 0 ? nullptr : text();
    items.push_back(item);
  }
  scene.items = items.data();
  scene.item_count = items.size();
  return scene;
}

void check_document(const rs_scene& scene, const std::string& svg) {
  const parse_errors errors;
  xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "chart.svg", "UTF-8", XML_PARSE_NONET);
  if (doc == nullptr || errors.count() != 0) std::fwrite(svg.data(), 1, svg.size(), stderr);
  FUZZ_CHECK(doc != nullptr && errors.count() == 0);

  xmlNodePtr root = xmlDocGetRootElement(doc);
  FUZZ_CHECK(root != nullptr && name_of(root) == "svg");
  const std::vector<xmlNodePtr> children = child_elements(root);
  // The title, the background, and an element for each item but the empty
  // texts.
  std::vector<const rs_item*> drawn;
  for (std::size_t i = 0; i < scene.item_count; ++i) {
    const rs_item& item = scene.items[i];
    const bool empty_text = item.kind == rs_text && (item.text == nullptr || *item.text == '\0');
    if (item.kind >= rs_rectangle && item.kind <= rs_text && !empty_text) drawn.push_back(&item);
  }
  FUZZ_CHECK(children.size() == drawn.size() + 2);
  const std::string title = scene.title != nullptr ? scene.title : "";
  if (printable_ascii(title)) FUZZ_CHECK(content_of(children[0]) == title);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const rs_item& item = *drawn[i];
    xmlNodePtr element = children[i + 2];
    const std::string text = item.text != nullptr ? item.text : "";
    if (printable_ascii(text) && (item.kind == rs_text || item.kind == rs_rectangle))
      FUZZ_CHECK(content_of(element) == text);
    const std::string role = item.role != nullptr ? item.role : "";
    if (printable_ascii(role)) FUZZ_CHECK(attribute_of(element, "class") == role);
  }
  xmlFreeDoc(doc);
}

void write(const std::uint8_t* data, std::size_t size) {
  byte_reader input(data, size);
  if (input.byte() % 2 == 0) {
    std::deque<std::string> texts;
    std::vector<rs_item> items;
    std::deque<std::vector<double>> points;
    const rs_scene scene = built_scene(input, texts, items, points);
    check_document(scene, svg_document(scene));
    return;
  }
  const std::string name = input.counted_text();
  const chart_size at{smallest_chart.width + static_cast<int>(input.word() % 1000),
                      smallest_chart.height + static_cast<int>(input.word() % 1000)};
  mp3::stream s("input.mp3", tallow::file::in_memory, input.rest());
  try {
    s.scan();
  } catch (const e_error&) {
    return;
  }
  chart_drawing drawing = lay_out_chart(name, s, at);
  const rs_scene& scene = drawing.scene();
  check_document(scene, svg_document(scene));
}

}  // namespace
}  // namespace ratescope::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ratescope::fuzz::write(data, size);
  return 0;
}
