// The SVG writer of the readable chart.
#include "plotters/svg_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "plotters/png_writer.h"
#include "util/text.h"

namespace ratescope {

std::string xml_escaped(const std::string& text) { return markup_text(text, markup::xml); }

namespace {

// A coordinate with at most two decimals, no trailing zeros.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  // For a finite value of ordinary size "%.2f" leaves a point and two digits, so stripping zeros
  // stops at the point at the latest: 12.50 becomes 12.5, while 100.00 becomes "100." and then,
  // without its point, 100.
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A small negative such as -0.001 prints as "-0.00" and is stripped to "-0", which is written as
  // plain 0.
  return s == "-0" ? "0" : s;
}

std::string colour(const rs_colour& c) {
  // Seven characters, as in #ff8000, and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// The colour as an attribute pair, with its opacity where it is not opaque.
std::string paint(const char* attribute, const rs_colour& c) {
  if (c.alpha == 0) return std::string(" ") + attribute + "=\"none\"";
  std::string out = std::string(" ") + attribute + "=\"" + colour(c) + "\"";
  // The opacity goes through number, so it has two decimals at most: an alpha of 128 is 128 / 255
  // = 0.50196 and is written as 0.5.
  if (c.alpha != 255) out += std::string(" ") + attribute + "-opacity=\"" + number(c.alpha / 255.0) + "\"";
  return out;
}

std::string stroke_of(const rs_item& item) {
  std::string out = paint("stroke", item.stroke) + " stroke-width=\"" + number(item.line_width) + "\"";
  // SVG repeats a dash list of one value, so dashes and gaps are equally long.
  if (item.dash > 0) out += " stroke-dasharray=\"" + number(item.dash) + "\"";
  return out;
}

std::string points_of(const rs_item& item) {
  std::string out;
  // The points lie as x, y pairs in one array, which must hold 2 * point_count numbers; no points
  // give an empty list.
  for (std::size_t i = 0; i < item.point_count; ++i) {
    if (i > 0) out += ' ';
    out += number(item.points[2 * i]) + "," + number(item.points[2 * i + 1]);
  }
  return out;
}

// Any value other than middle and end counts as start.
const char* anchor_name(int anchor) {
  if (anchor == rs_anchor_middle) return "middle";
  if (anchor == rs_anchor_end) return "end";
  return "start";
}

// bytes in base64 (RFC 4648), padded, for a data: URI.
std::string base64(const std::string& bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each group of three bytes, a begun one included: 4 bytes need (4 + 2) / 3 * 4
  // = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // The cast to unsigned char comes first: a char of 0x80 or more may be negative, and widening
    // it directly would set bits outside its own eight.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[group >> 18 & 63];
    out += digits[group >> 12 & 63];
    // Missing bytes count as zero bits, and a digit that holds nothing but them becomes padding:
    // the single byte 0x4D splits into 19 and 16 and gives "TQ==".
    out += left > 1 ? digits[group >> 6 & 63] : '=';
    out += left > 2 ? digits[group & 63] : '=';
  }
  return out;
}

// An image item as an <image> holding its pixels as a PNG data: URI,
// stretched over its rectangle; an unsmoothed one keeps its pixels square.
std::string image_element(const rs_item& item, const std::string& cls, const std::string& text) {
  std::string png;
  // rgb_png reads 3 bytes for each pixel, so the image must hold image_columns * image_rows * 3 of
  // them.
  if (item.image != nullptr && item.image_columns > 0 && item.image_rows > 0)
    png = rgb_png(item.image, item.image_columns, item.image_rows);
  // Without pixels, or when compressing failed, the item gives no element and the rest of the
  // document is still written.
  if (png.empty()) return "";
  std::string out = "<image" + cls + " x=\"" + number(item.x) + "\" y=\"" + number(item.y) + "\" width=\"" +
                    number(item.w) + "\" height=\"" + number(item.h) + "\" preserveAspectRatio=\"none\"" +
                    (item.smooth != 0 ? "" : " style=\"image-rendering:pixelated\"") +
                    " href=\"data:image/png;base64," + base64(png) + "\"";
  return text.empty() ? out + "/>" : out + "><title>" + text + "</title></image>";
}

// Role and text are escaped here, once, before they go into any markup. image_element gets them
// ready for use and must not escape them again, or an & would show as its entity. An empty result
// means that the item has nothing to write.
std::string element(const rs_item& item) {
  const std::string role = item.role != nullptr ? xml_escaped(item.role) : "";
  const std::string cls = role.empty() ? "" : " class=\"" + role + "\"";
  const std::string text = item.text != nullptr ? xml_escaped(item.text) : "";
  switch (item.kind) {
    case rs_rectangle: {
      std::string out = "<rect" + cls + " x=\"" + number(item.x) + "\" y=\"" + number(item.y) + "\" width=\"" +
                        number(item.w) + "\" height=\"" + number(item.h) + "\"" + paint("fill", item.fill);
      // Without a line width no stroke is written at all, and SVG's default is none.
      if (item.line_width > 0) out += stroke_of(item);
      return text.empty() ? out + "/>" : out + "><title>" + text + "</title></rect>";
    }
    case rs_line:
      // For a line w and h are the offsets of its end point and may be negative: x = 10 with w =
      // -4 ends at 6.
      return "<line" + cls + " x1=\"" + number(item.x) + "\" y1=\"" + number(item.y) + "\" x2=\"" +
             number(item.x + item.w) + "\" y2=\"" + number(item.y + item.h) + "\"" + stroke_of(item) + "/>";
    case rs_polyline:
      // The fill is switched off explicitly, since SVG would otherwise fill the area under an open
      // polyline in black.
      return "<polyline" + cls + " points=\"" + points_of(item) + "\" fill=\"none\"" + stroke_of(item) +
             " stroke-linejoin=\"round\"/>";
    case rs_polygon:
      return "<polygon" + cls + " points=\"" + points_of(item) + "\"" + paint("fill", item.fill) + "/>";
    case rs_text:
      if (text.empty()) return "";
      return "<text" + cls + " x=\"" + number(item.x) + "\" y=\"" + number(item.y) + "\" font-size=\"" +
             number(item.font_size) + "\"" + (item.bold ? " font-weight=\"bold\"" : "") + " text-anchor=\"" +
             anchor_name(item.anchor) + "\"" + paint("fill", item.fill) + ">" + text + "</text>";
    case rs_image:
      return image_element(item, cls, text);
  }
  // Reached for a kind that none of the cases handles, which svg_document then leaves out.
  return "";
}

}  // namespace

std::string svg_document(const rs_scene& scene) {
  const std::string width = number(scene.width);
  const std::string height = number(scene.height);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                    "\" viewBox=\"0 0 " + width + " " + height + "\" font-family=\"" +
                    xml_escaped(scene.font_family != nullptr ? scene.font_family : "sans-serif") + ", sans-serif\">\n";
  out += "<title>" + xml_escaped(scene.title != nullptr ? scene.title : "") + "</title>\n";
  // SVG paints in document order, so the background has to come before the items.
  out += "<rect class=\"background\" width=\"" + width + "\" height=\"" + height + "\"" +
         paint("fill", scene.background) + "/>\n";
  for (std::size_t i = 0; i < scene.item_count; ++i) {
    const std::string e = element(scene.items[i]);
    if (!e.empty()) out += e + "\n";
  }
  return out + "</svg>\n";
}

}  // namespace ratescope
