// The readable chart's layout: title and facts, the bars of the
// distribution, the bitrate over time with the findings on it, the legend.
#include "plotters/chart_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "audio/decode_pass.h"
#include "audio/spectrum_verdict.h"
#include "mp3/findings.h"
#include "mp3/frame.h"
#include "mp3/histogram.h"
#include "mp3/names.h"
#include "mp3/playing_time.h"
#include "mp3/stream.h"
#include "mp3/vbr_header.h"
#include "plotters/console_plotter.h"
#include "record/file_summary.h"
#include "util/text.h"

namespace ratescope {

chart_drawing::chart_drawing(chart_size size, const std::string& title) : title_(title) {
  scene_.version = RATESCOPE_CHART_SCENE_VERSION;
  scene_.width = size.width;
  scene_.height = size.height;
  scene_.background = {255, 255, 255, 255};
  scene_.font_family = chart_font_family;
}

const rs_scene& chart_drawing::scene() {
  scene_.title = title_.c_str();
  scene_.items = items_.data();
  scene_.item_count = items_.size();
  return scene_;
}

void chart_drawing::add(rs_item item, const std::string& text, std::vector<double> points) {
  if (!text.empty() || item.kind == rs_text) {
    texts_.push_back(text);
    item.text = texts_.back().c_str();
  }
  if (!points.empty()) {
    point_lists_.push_back(std::move(points));
    item.points = point_lists_.back().data();
    item.point_count = point_lists_.back().size() / 2;
  }
  items_.push_back(item);
}

void chart_drawing::add_image(rs_item item, std::vector<std::uint8_t> rgb, std::size_t columns, std::size_t rows,
                              const std::string& text) {
  item.kind = rs_image;
  images_.push_back(std::move(rgb));
  item.image = images_.back().data();
  item.image_columns = columns;
  item.image_rows = rows;
  add(item, text);
}

namespace {

// Viridis (Smith and van der Walt, public domain) at nine even steps from
// its darkest to its lightest, in sRGB; between them the colour is
// interpolated. Its lightness rises evenly, so that a level reads the same
// in any part of the scale, and in greyscale.
constexpr std::array<std::array<std::uint8_t, 3>, 9> viridis{{
    {68, 1, 84},
    {71, 45, 123},
    {59, 82, 139},
    {44, 114, 142},
    {33, 144, 140},
    {39, 173, 129},
    {93, 200, 99},
    {170, 220, 50},
    {253, 231, 37},
}};

// The spectrogram's scale: a full-scale sine near 0 dB, the quietest
// content a 16-bit file holds near -100, silence below.
constexpr double spectrogram_floor_db = -120;
constexpr double spectrogram_top_db = 0;

// The Okabe-Ito colours, which stay apart for colour-blind readers; each
// kind of mark also differs in its dash, so that greyscale keeps them
// apart too.
constexpr rs_colour black{0, 0, 0, 255};
constexpr rs_colour orange{230, 159, 0, 255};
constexpr rs_colour sky_blue{86, 180, 233, 255};
constexpr rs_colour bluish_green{0, 158, 115, 255};
constexpr rs_colour blue{0, 114, 178, 255};
constexpr rs_colour vermillion{213, 94, 0, 255};
constexpr rs_colour reddish_purple{204, 121, 167, 255};
constexpr rs_colour grid_grey{221, 221, 221, 255};
constexpr rs_colour text_grey{68, 68, 68, 255};
constexpr rs_colour white{255, 255, 255, 255};
constexpr rs_colour none{0, 0, 0, 0};

constexpr rs_colour with_alpha(rs_colour c, std::uint8_t alpha) { return {c.red, c.green, c.blue, alpha}; }

// The kinds of finding that have a place in time, as the legend names them.
struct mark_kind {
  const char* role;
  rs_colour colour;
  double dash;  // in units of the scale; 0 solid
};
constexpr mark_kind gap_mark{"finding-gap", vermillion, 0};
constexpr mark_kind bad_header_mark{"finding-bad-header", black, 2};
constexpr mark_kind stream_change_mark{"finding-stream-change", bluish_green, 6};
constexpr mark_kind junk_mark{"finding-junk", orange, 4};
constexpr mark_kind cut_frame_mark{"finding-cut-frame", reddish_purple, 0};
constexpr mark_kind bad_crc_mark{"finding-bad-crc", blue, 3};
constexpr mark_kind bad_side_information_mark{"finding-bad-side-information", blue, 8};

struct mark {
  std::streamoff position;  // the byte the finding is at; past the frames for the end
  const mark_kind* kind;
  double seconds = 0;       // filled by the walk over the frames
};

// A step of 1, 2 or 5 times a power of ten, at least rough.
double nice_step(double rough) {
  if (rough <= 0) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= rough) return m * power;
  return 10 * power;
}

// A time step for axis ticks: seconds, minutes or hours that read well.
double time_step(double rough) {
  constexpr double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600};
  for (const double s : steps)
    if (s >= rough) return s;
  return nice_step(rough / 3600) * 3600;
}

std::string share_text(std::uint64_t count, std::uint64_t total) {
  // A share that rounds to nothing still tells that there are frames.
  if (count > 0 && total > 0 && 1000 * count < total) return "<0.1%";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / total);
  return text;
}

std::string kbps_label(std::int16_t bitrate) {
  if (bitrate == -1) return "bad";
  if (bitrate == 0) return "free";
  return std::to_string(bitrate);
}

std::string tick_seconds(double seconds, double step) {
  if (step < 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
  }
  return clock_time(seconds + 1e-9);
}

// The chart's text styles, sizes at the default chart's size: its title,
// its line of facts, the labels, and the counts over the bars.
struct text_style {
  double size;
  bool bold;
};
constexpr text_style title_style{22, true};
constexpr text_style facts_style{13, false};
constexpr text_style label_style{11, false};
constexpr text_style count_style{11, true};
constexpr text_style chart_styles[] = {title_style, facts_style, label_style, count_style};

// The advance of each printable ASCII character, space to tilde, in
// DejaVu Sans (regular) in units of 1/2048 em, unhinted as the chart's
// texts are laid out.
constexpr std::array<std::uint16_t, 95> dejavu_sans_advances{
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};

// How wide a regular text of font_size pixels is drawn, a little more
// rather than less: each other character (a UTF-8 sequence) is counted an
// em, more than most glyphs take, and kerning is allowed a little room.
double text_width(const std::string& text, double font_size) {
  double units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) units += dejavu_sans_advances[byte - 0x20];
    else if ((byte & 0xC0) != 0x80) units += 2048;  // a control character or the first byte of a sequence
  }
  return units / 2048 * font_size * 1.02;
}

// Builds items in the units of one scale: sizes are given at the default
// chart's size and multiplied by the chart's own.
class painter {
 public:
  painter(chart_drawing& drawing, double scale) : drawing_(drawing), k_(scale) {}
  double k() const { return k_; }

  void text(double x, double y, const std::string& text, const text_style& style, rs_anchor anchor,
            const char* role, rs_colour colour = black) {
    rs_item item{};
    item.kind = rs_text;
    item.x = x;
    item.y = y;
    item.fill = colour;
    item.font_size = style.size * k_;
    item.anchor = anchor;
    item.bold = style.bold ? 1 : 0;
    item.role = role;
    drawing_.add(item, text);
  }
  void line(double x1, double y1, double x2, double y2, rs_colour colour, double width, const char* role,
            double dash = 0) {
    // A thin line along the pixel grid is put on the middle of a pixel row
    // or column, so that it is drawn crisp instead of blurred over two.
    if (width * k_ < 1.5) {
      if (x1 == x2) x1 = x2 = std::floor(x1) + 0.5;
      if (y1 == y2) y1 = y2 = std::floor(y1) + 0.5;
    }
    rs_item item{};
    item.kind = rs_line;
    item.x = x1;
    item.y = y1;
    item.w = x2 - x1;
    item.h = y2 - y1;
    item.stroke = colour;
    item.line_width = width * k_;
    item.dash = dash * k_;
    item.role = role;
    drawing_.add(item);
  }
  void rectangle(double x, double y, double w, double h, rs_colour fill, const char* role, const std::string& label) {
    rs_item item{};
    item.kind = rs_rectangle;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.fill = fill;
    item.stroke = none;
    item.role = role;
    // A rectangle's text is no drawn text: the SVG writer gives it as the
    // shape's title, for a reader that points at it.
    drawing_.add(item, label);
  }
  void image(const rs_item& item, std::vector<std::uint8_t> rgb, std::size_t columns, std::size_t rows,
             const std::string& text) {
    drawing_.add_image(item, std::move(rgb), columns, rows, text);
  }
  void shape(rs_item_kind kind, std::vector<double> points, rs_colour fill, rs_colour stroke, double width,
             const char* role) {
    rs_item item{};
    item.kind = kind;
    item.fill = fill;
    item.stroke = stroke;
    item.line_width = width * k_;
    item.role = role;
    drawing_.add(item, {}, std::move(points));
  }

 private:
  chart_drawing& drawing_;
  double k_;
};

// The lowest, highest and mean bitrate of the frames in one pixel column.
struct column {
  int lowest = 0;
  int highest = 0;
  double sum = 0;
  std::uint64_t frames = 0;
};

// One walk over the audio frames: each column's bitrates.
std::vector<column> walk_columns(const mp3::stream& s, double duration, std::size_t count) {
  std::vector<column> columns(count);
  const double columns_a_second = duration > 0 ? static_cast<double>(count) / duration : 0;
  const auto last = static_cast<std::ptrdiff_t>(count) - 1;
  double at = 0;
  bool first = true;
  for (const mp3::frame& f : s.frames) {
    const bool header_frame = first && s.vbr.header.has_value();
    first = false;
    if (header_frame) continue;
    const double length = mp3::frame_seconds(f);
    if (f.bitrate > 0 && duration > 0) {
      const auto c0 =
          std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::floor(at * columns_a_second)), 0, last);
      const auto c1 = std::clamp<std::ptrdiff_t>(
          static_cast<std::ptrdiff_t>(std::ceil((at + length) * columns_a_second)) - 1, c0, last);
      for (std::ptrdiff_t c = c0; c <= c1; ++c) {
        column& col = columns[static_cast<std::size_t>(c)];
        col.lowest = col.frames == 0 ? f.bitrate : std::min<int>(col.lowest, f.bitrate);
        col.highest = col.frames == 0 ? f.bitrate : std::max<int>(col.highest, f.bitrate);
        col.sum += f.bitrate;
        ++col.frames;
      }
    }
    at += length;
  }
  return columns;
}

// The marks of the findings with a place, and the legend's lines for all.
struct finding_texts {
  std::vector<mark> marks;
  std::vector<std::pair<const mark_kind*, std::string>> placed;  // legend entries with a mark
  std::vector<std::string> unplaced;                              // findings with no place in time
};

// Where the chart marks the findings of a kind.
enum class mark_place {
  each_finding,  // at each finding's position
  each_gap,      // at each listed gap
  end,           // past the frames
  none,          // nowhere: the legend alone tells it
};

// What the legend tells of a kind's findings beside their numbers, from the
// file's record: where the first plays, and how long a cut file is of how
// long its encoder wrote it.
struct legend_facts {
  std::string at;   // the first finding's playing time, M:SS.s
  std::string cut;  // "cut at 3:58 of 4:00", on the one line that tells it; else empty
};

// The chart's words for a kind of finding, and its mark.
struct chart_wording {
  mp3::finding_kind kind;
  const mark_kind* mark;  // null for mark_place::none
  mark_place place;
  // The legend's line, from the first finding of the kind, the count of
  // them all and the record's facts.
  std::string (*legend)(const mp3::finding& first, std::uint64_t count, const legend_facts& facts);
};

std::string counted(std::uint64_t count, const char* one, const char* many) {
  return with_thousands(count) + (count == 1 ? one : many);
}

// "N things, the first at M:SS.s", or "1 thing at M:SS.s".
std::string counted_from(std::uint64_t count, const char* one, const char* many, const legend_facts& facts) {
  return counted(count, one, many) + (count == 1 ? " at " : ", the first at ") + facts.at;
}

// A line that tells a cut file's length after what it says.
std::string with_cut(std::string line, const legend_facts& facts) {
  return facts.cut.empty() ? line : line + ": " + facts.cut;
}

// One row a kind, in the legend's order. Junk before the first frame plays
// at the start: its line needs no time.
constexpr std::array<chart_wording, mp3::finding_kinds> chart_wordings{{
    {mp3::finding_kind::junk_at_start, &junk_mark, mark_place::each_finding,
     [](const mp3::finding& f, std::uint64_t, const legend_facts&) {
       return "junk before the first frame: " + counted(f.bytes, " byte", " bytes");
     }},
    {mp3::finding_kind::junk_after_id3v2, &junk_mark, mark_place::each_finding,
     [](const mp3::finding& f, std::uint64_t, const legend_facts&) {
       return "junk before the first frame: " + counted(f.bytes, " byte", " bytes");
     }},
    {mp3::finding_kind::bad_headers, &bad_header_mark, mark_place::each_finding,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       return counted_from(f.count, " bad header", " bad headers", facts) + (f.count == 1 ? "" : " (marked)");
     }},
    {mp3::finding_kind::stream_change, &stream_change_mark, mark_place::each_finding,
     [](const mp3::finding&, std::uint64_t count, const legend_facts& facts) {
       return counted_from(count, " stream change", " stream changes", facts);
     }},
    {mp3::finding_kind::gaps, &gap_mark, mark_place::each_gap,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       return counted(f.count, " gap, ", " gaps, ") + counted(f.bytes, " byte", " bytes") +
              (f.count == 1 ? ", at " : ", the first at ") + facts.at;
     }},
    {mp3::finding_kind::last_frame_cut, &cut_frame_mark, mark_place::end,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       if (!facts.cut.empty()) return facts.cut + ", the last frame " + counted(f.bytes, " byte", " bytes") + " short";
       return "last frame cut at " + facts.at + ": " + counted(f.bytes, " byte", " bytes") + " missing";
     }},
    {mp3::finding_kind::junk_after_frames, &junk_mark, mark_place::end,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       return "junk after the last frame at " + facts.at + ": " + counted(f.bytes, " byte", " bytes");
     }},
    {mp3::finding_kind::stream_joined, &stream_change_mark, mark_place::each_finding,
     [](const mp3::finding&, std::uint64_t count, const legend_facts& facts) {
       return counted(count + 1, " stream", " streams") + " joined, the second at " + facts.at;
     }},
    {mp3::finding_kind::no_vbr_header, nullptr, mark_place::none,
     [](const mp3::finding& f, std::uint64_t, const legend_facts&) {
       return "no VBR header, " + with_thousands(f.bitrates) + " bitrates (" + with_thousands(f.expected) + " to " +
              with_thousands(f.found) + " kbps)";
     }},
    {mp3::finding_kind::vbr_frame_count, nullptr, mark_place::none,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       return with_cut("VBR header counts " + with_thousands(f.expected) + " frames, " + with_thousands(f.found) +
                           " found",
                       facts);
     }},
    {mp3::finding_kind::vbr_byte_count, nullptr, mark_place::none,
     [](const mp3::finding& f, std::uint64_t, const legend_facts&) {
       return "VBR header counts " + with_thousands(f.expected) + " bytes, " + with_thousands(f.found) + " found";
     }},
    {mp3::finding_kind::audio_length, nullptr, mark_place::none,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       return with_cut("encoder's tag counts " + with_thousands(f.expected) + " bytes of audio, " +
                           with_thousands(f.found) + " found",
                       facts);
     }},
    {mp3::finding_kind::audio_checksum, nullptr, mark_place::none,
     [](const mp3::finding&, std::uint64_t, const legend_facts&) {
       return std::string("audio differs from what the encoder wrote");
     }},
    {mp3::finding_kind::frame_crc, &bad_crc_mark, mark_place::each_finding,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       return counted_from(f.count, " frame whose CRC fails", " frames whose CRC fails", facts) +
              (f.count == 1 ? "" : " (marked)");
     }},
    {mp3::finding_kind::side_information, &bad_side_information_mark, mark_place::each_finding,
     [](const mp3::finding& f, std::uint64_t, const legend_facts& facts) {
       return counted_from(f.count, " frame whose side information cannot be decoded",
                           " frames whose side information cannot be decoded", facts) +
              (f.count == 1 ? "" : " (marked)");
     }},
}};
static_assert(mp3::has_each_kind_once(chart_wordings), "a legend line for every kind of finding");

// The marks and legend lines of the record's findings.
finding_texts findings_of(const file_summary& record) {
  const mp3::findings& f = record.findings;
  finding_texts out;
  constexpr std::streamoff end = INT64_MAX;
  const mp3::finding* const cut = cut_finding(record);
  for (const chart_wording& row : chart_wordings) {
    const mp3::finding* first = f.first(row.kind);
    if (first == nullptr) continue;
    switch (row.place) {
      case mark_place::each_finding:
        for (const mp3::finding& each : f.list)
          if (each.kind == row.kind) out.marks.push_back({each.position, row.mark});
        break;
      case mark_place::each_gap:
        for (const mp3::gap_place& gap : f.gap_places) out.marks.push_back({gap.position, row.mark});
        break;
      case mark_place::end: out.marks.push_back({end, row.mark}); break;
      case mark_place::none: break;
    }
    legend_facts facts{clock_time_tenths(first_time_of(record, row.kind)), {}};
    if (first == cut) facts.cut = cut_at_words(record.duration_seconds, promised_seconds(record));
    const std::string text = row.legend(*first, f.count_of(row.kind), facts);
    if (row.mark != nullptr) out.placed.emplace_back(row.mark, text);
    else out.unplaced.push_back(text);
  }
  std::stable_sort(out.marks.begin(), out.marks.end(),
                   [](const mark& a, const mark& b) { return a.position < b.position; });
  return out;
}

// The name as one line of UTF-8: control characters (a newline, say) show
// as U+FFFD too, and the title stays one line; so do noncharacters, which
// pango refuses to draw.
std::string one_line(const std::string& name) {
  std::string out;
  for (const char c : without_noncharacters(valid_utf8(name))) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? std::string("\uFFFD") : std::string(1, c);
  }
  return out;
}

std::string facts_line(const mp3::stream& s, const mp3::chart_totals& totals, double duration) {
  const mp3::frame first = s.frames.front();
  std::string vbr = "no VBR header";
  if (s.vbr.header) vbr = std::string(mp3::vbr_kind_name(s.vbr.header->kind)) + " header";
  std::string facts = mp3::kind_name(first.header) + "  \u00b7  " + mp3::channel_mode_name(first.channel_mode) +
                      "  \u00b7  " + clock_time(duration) + "  \u00b7  " + with_thousands(totals.frames) +
                      " frames  \u00b7  " + totals.average + " kbit/s average  \u00b7  " + vbr;
  if (s.vbr.encoder) {
    facts += "  \u00b7  " + one_line(s.vbr.encoder->name);
    if (s.vbr.encoder->settings && !s.vbr.encoder->settings->preset.empty())
      facts += " " + s.vbr.encoder->settings->preset;
  }
  return facts;
}

// A line of the legend: its swatch and its text, and where it is put.
struct legend_entry {
  rs_colour colour;
  double dash;
  std::string text;
  const char* role;
  double x = 0;         // where the swatch begins
  std::size_t row = 0;  // from the top, 0 the first
};

// The legend: what the lines are, then each finding.
std::vector<legend_entry> legend_entries(const finding_texts& findings) {
  std::vector<legend_entry> entries{{blue, 0, "mean bitrate", "legend"},
                                    {with_alpha(sky_blue, 140), 0, "lowest to highest", "legend"},
                                    {black, 6, "average", "legend"}};
  for (const auto& [kind, text] : findings.placed)
    entries.push_back({kind->colour, kind->dash, text, "legend-finding"});
  for (const std::string& text : findings.unplaced) entries.push_back({text_grey, 1, text, "legend-finding"});
  if (findings.placed.empty() && findings.unplaced.empty())
    entries.push_back({bluish_green, 0, "no findings", "legend"});
  return entries;
}

// Places the entries in rows from x start on, an entry going to the next
// row where it would pass end, so that no text runs off the chart at any
// size; a text too long for a row of its own is shortened in the middle.
// Sizes at the scale k; texts of font_size pixels.
void flow_legend(std::vector<legend_entry>& entries, double start, double end, double k, double font_size) {
  const double swatch = 28 * k;  // the swatch and the room after it
  double x = start;
  std::size_t row = 0;
  for (legend_entry& entry : entries) {
    const std::string whole = entry.text;
    const auto too_long = [&] { return swatch + text_width(entry.text, font_size) > end - start; };
    for (std::size_t characters = whole.size(); characters > 3 && too_long(); --characters)
      entry.text = shortened_in_the_middle(whole, characters);
    const double entry_width = swatch + text_width(entry.text, font_size);
    if (x > start && x + entry_width > end) {
      x = start;
      ++row;
    }
    entry.x = x;
    entry.row = row;
    x += entry_width + 18 * k;
  }
}

// The chart's sizes in units of the default's: fonts and margins grow and
// shrink with the smaller side's ratio.
double scale_of(chart_size size) {
  return std::clamp(std::min(size.width / 1200.0, size.height / 800.0), 0.5, 3.0);
}

}  // namespace

rs_colour spectrogram_colour(double db) {
  double t = (db - spectrogram_floor_db) / (spectrogram_top_db - spectrogram_floor_db);
  if (!(t > 0)) t = 0;  // NaN too
  if (t > 1) t = 1;
  const double at = t * static_cast<double>(viridis.size() - 1);
  const auto below = std::min(static_cast<std::size_t>(at), viridis.size() - 2);
  const double f = at - static_cast<double>(below);
  const auto mix = [&](std::size_t c) {
    return static_cast<std::uint8_t>(
        std::lround(viridis[below][c] + f * (static_cast<double>(viridis[below + 1][c]) - viridis[below][c])));
  };
  return {mix(0), mix(1), mix(2), 255};
}

namespace {

// The spectrum a panel can show: levels that fill its rows and columns,
// an image cairo can hold, a band to draw.
bool drawable(const audio::spectrum_figures* spectrum) {
  return spectrum != nullptr && spectrum->rows > 0 && spectrum->columns > 0 && spectrum->rows <= 32767 &&
         spectrum->columns <= 32767 && spectrum->top_hz > 0 &&
         spectrum->spectrogram_db.size() == static_cast<std::size_t>(spectrum->rows) * spectrum->columns;
}

// The panel's height past the time chart at the scale k: the room for its
// title and colour bar, then the spectrogram itself.
double panel_gap(double k) { return std::round(44 * k); }
double panel_height(double k) { return std::round(150 * k); }

std::string khz_text(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000);
  return text;
}

// The spectrogram's levels as an image: the highest band in its top row.
std::vector<std::uint8_t> spectrogram_pixels(const audio::spectrum_figures& spectrum) {
  const std::size_t rows = spectrum.rows;
  const std::size_t columns = spectrum.columns;
  std::vector<std::uint8_t> rgb(rows * columns * 3);
  for (std::size_t row = 0; row < rows; ++row) {
    const float* levels = spectrum.spectrogram_db.data() + row * columns;
    std::uint8_t* out = rgb.data() + (rows - 1 - row) * columns * 3;
    for (std::size_t c = 0; c < columns; ++c) {
      const rs_colour colour = spectrogram_colour(levels[c]);
      *out++ = colour.red;
      *out++ = colour.green;
      *out++ = colour.blue;
    }
  }
  return rgb;
}

// The panel's title: what the spectrum says of the encoding.
std::string panel_title(const audio::spectrum_judgement& judgement) {
  std::string title = std::string("spectrum: ") + audio::spectrum_verdict_name(judgement.verdict);
  if (judgement.verdict == audio::spectrum_verdict::likely_transcoded && judgement.typical_source_kbps)
    title += ", typical of " + std::to_string(*judgement.typical_source_kbps) + " kbit/s or less";
  return title;
}

// The panel from top to bottom between left and right (the time chart's
// columns): its title and colour bar above it, its frequency axis at its
// left, the wall and the encoding's lowpass as labelled lines.
void lay_out_panel(painter& p, const audio::spectrum_figures& spectrum, double left, double right, double top,
                   double bottom) {
  const double k = p.k();
  const double label_size = label_style.size * k;
  rs_item image{};
  image.x = left;
  image.y = top;
  image.w = right - left;
  image.h = bottom - top;
  image.smooth = 1;
  image.role = "spectrogram";
  p.image(image, spectrogram_pixels(spectrum), spectrum.columns, spectrum.rows,
          "spectrogram, 0 to " + khz_text(spectrum.top_hz) + ", " +
              std::to_string(static_cast<int>(spectrogram_floor_db)) + " to 0 dB");
  const auto y_of = [&](double hz) { return bottom - hz / spectrum.top_hz * (bottom - top); };

  // The frequency axis in kHz: about five steps to the top.
  const double top_khz = spectrum.top_hz / 1000;
  const double step = nice_step(top_khz / 5);
  for (double tick = 0; tick <= top_khz + 1e-9; tick += step) {
    const double y = y_of(tick * 1000);
    p.line(left - 5 * k, y, left, y, black, 1, "frequency-tick-mark");
    char text[16];
    std::snprintf(text, sizeof text, "%g", tick);
    p.text(left - 8 * k, y + 4 * k, text, label_style, rs_anchor_end, "frequency-tick", text_grey);
  }
  p.text(24 * k, top - 10 * k, "kHz", label_style, rs_anchor_start, "axis-title", text_grey);

  // The colour bar at the right above the panel: the scale's levels from
  // left to right, labelled every 30 dB.
  const double bar_right = right;
  const double bar_left = right - 200 * k;
  std::vector<std::uint8_t> scale;
  constexpr std::size_t scale_steps = 256;
  for (std::size_t i = 0; i < scale_steps; ++i) {
    const rs_colour c = spectrogram_colour(spectrogram_floor_db + (spectrogram_top_db - spectrogram_floor_db) *
                                                                      static_cast<double>(i) / (scale_steps - 1));
    scale.insert(scale.end(), {c.red, c.green, c.blue});
  }
  rs_item bar{};
  bar.x = bar_left;
  bar.y = top - 16 * k;
  bar.w = bar_right - bar_left;
  bar.h = 8 * k;
  bar.smooth = 1;
  bar.role = "colour-bar";
  p.image(bar, std::move(scale), scale_steps, 1, "colour scale, -120 to 0 dB");
  for (double db = spectrogram_floor_db; db <= spectrogram_top_db + 1e-9; db += 30) {
    const double x = bar_left + (db - spectrogram_floor_db) / (spectrogram_top_db - spectrogram_floor_db) *
                                    (bar_right - bar_left);
    p.text(x, top - 20 * k, std::to_string(static_cast<int>(db)), label_style,
           db >= spectrogram_top_db ? rs_anchor_end : rs_anchor_middle, "colour-bar-label", text_grey);
  }
  p.text(bar_left - 6 * k, top - 8 * k, "dB", label_style, rs_anchor_end, "colour-bar-label", text_grey);

  // The title, shortened to end before the scale's unit.
  const double title_room = bar_left - 30 * k - left;
  const std::string whole = panel_title(spectrum.judgement);
  std::string title = whole;
  for (std::size_t characters = whole.size(); characters > 3 && text_width(title, label_size) > title_room;
       --characters)
    title = shortened_in_the_middle(whole, characters);
  p.text(left, top - 10 * k, title, count_style, rs_anchor_start, "spectrogram-title");

  // The lines, then their labels over them: the wall's label at the
  // left, the lowpass's at the right, so that lines close together keep
  // their labels apart; each label above its line, or under it where the
  // panel's top is too near, on a dark box that keeps it legible on any
  // colour and over the other line.
  struct line_label {
    double y;
    std::string text;
    bool at_left;
    const char* role;
  };
  std::vector<line_label> labels;
  const auto add_line = [&](double hz, std::string label, rs_colour colour, double dash, bool at_left,
                            const char* role, const char* label_role) {
    if (!(hz > 0) || hz > spectrum.top_hz) return;
    const double y = y_of(hz);
    p.line(left, y, right, y, colour, 2, role, dash);
    labels.push_back({y, std::move(label), at_left, label_role});
  };
  const audio::spectrum_judgement& judgement = spectrum.judgement;
  if (judgement.cutoff_hz)
    add_line(*judgement.cutoff_hz, "content stops at " + khz_text(*judgement.cutoff_hz), vermillion, 0, true,
             "spectrum-wall", "spectrum-wall-label");
  add_line(judgement.encoding_keeps_hz, "encoding keeps " + khz_text(judgement.encoding_keeps_hz), white, 6, false,
           "spectrum-lowpass", "spectrum-lowpass-label");
  for (const line_label& label : labels) {
    const double width = text_width(label.text, label_size);
    const double x = label.at_left ? left + 6 * k : right - 6 * k;
    const double baseline =
        label.y - top >= 16 * k || bottom - label.y < 16 * k ? label.y - 5 * k : label.y + 14 * k;
    const double box_left = label.at_left ? x - 3 * k : x - width - 3 * k;
    p.rectangle(box_left, baseline - 11 * k, width + 6 * k, 14 * k, with_alpha(black, 170), "spectrum-label-box", "");
    p.text(x, baseline, label.text, label_style, label.at_left ? rs_anchor_start : rs_anchor_end, label.role, white);
  }
  // The bottom axis under the image; the image's own edge is the left one,
  // so that its first column stays in view.
  p.line(left, bottom, right, bottom, black, 1, "spectrogram-axis");
}

}  // namespace

chart_drawing lay_out_warm_up(chart_size size) {
  chart_drawing drawing({64, 64}, "");
  painter p(drawing, scale_of(size));
  for (const text_style& style : chart_styles)
    p.text(1, 40, "0123456789 .,:%<>() frames kbit/s average MPEG Layer bad free \u00b7", style, rs_anchor_start,
           "warm-up");
  // An empty text is matched to fonts of its own: a bar with no frames has
  // an empty share.
  p.text(1, 40, "", label_style, rs_anchor_start, "warm-up");
  return drawing;
}

chart_drawing lay_out_chart(const std::string& name, const mp3::stream& scanned, chart_size size,
                            const audio::spectrum_figures* spectrum) {
  const std::string title = one_line(name);
  chart_drawing drawing(size, title);
  const double width = size.width;
  const double height = size.height;
  painter p(drawing, scale_of(size));
  const double k = p.k();
  const mp3::bitrate_histogram& histogram = scanned.histogram();
  const mp3::chart_totals totals = mp3::chart_totals_of(histogram);
  const double duration = histogram.duration_seconds();

  // The title, cut to what fits at about 0.62 em a character, and the facts.
  const double left = 80 * k;
  const double right = width - 24 * k;
  const auto title_room = static_cast<std::size_t>(std::max(8.0, (width - 48 * k) / (0.62 * 22 * k)));
  p.text(24 * k, 34 * k, shortened_in_the_middle(title, title_room), title_style, rs_anchor_start, "title");
  if (!scanned.frames.empty())
    p.text(24 * k, 60 * k, facts_line(scanned, totals, duration), facts_style, rs_anchor_start, "facts", text_grey);

  // The distribution: the table's bitrates, free and bad only with frames.
  std::vector<std::pair<std::int16_t, std::uint64_t>> bars;
  for (const auto& [bitrate, count] : histogram.counts)
    if (bitrate > 0 || count > 0) bars.emplace_back(bitrate, count);
  std::rotate(bars.begin(), std::find_if(bars.begin(), bars.end(), [](const auto& b) { return b.first >= 0; }),
              bars.end());  // bad last, as the text chart has it
  const double bars_top = 110 * k;
  const double bars_bottom = std::floor(height * 0.47);
  std::uint64_t most = 1;
  for (const auto& bar : bars) most = std::max(most, bar.second);
  const double count_step = std::max(1.0, nice_step(static_cast<double>(most) / 5));
  const double count_top = std::ceil(static_cast<double>(most) / count_step) * count_step;
  const auto count_y = [&](double count) { return bars_bottom - count / count_top * (bars_bottom - bars_top); };
  for (double tick = 0; tick <= count_top + 0.5; tick += count_step) {
    const double y = count_y(tick);
    p.line(left, y, right, y, grid_grey, 1, "grid");
    p.text(left - 8 * k, y + 4 * k, with_thousands(static_cast<std::uint64_t>(tick)), label_style, rs_anchor_end, "count-tick",
           text_grey);
  }
  p.text(24 * k, bars_top - 24 * k, "frames", label_style, rs_anchor_start, "axis-title", text_grey);
  const double slot = (right - left) / static_cast<double>(std::max<std::size_t>(bars.size(), 1));
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto [bitrate, count] = bars[i];
    const double centre = left + slot * (static_cast<double>(i) + 0.5);
    const double bar_width = std::max(2.0, slot * 0.7);
    // A bar of one frame or more stands at least two pixels high.
    double top = count_y(static_cast<double>(count));
    if (count > 0) top = std::min(top, bars_bottom - 2);
    if (count > 0)
      p.rectangle(centre - bar_width / 2, top, bar_width, bars_bottom - top, blue, "bar",
                  kbps_label(bitrate) + " kbit/s: " + with_thousands(count) + " frames");
    p.text(centre, top - 18 * k, with_thousands(count), count_style, rs_anchor_middle, "bar-count");
    p.text(centre, top - 5 * k, count > 0 ? share_text(count, totals.frames) : "", label_style, rs_anchor_middle, "bar-share",
           text_grey);
    p.text(centre, bars_bottom + 16 * k, kbps_label(bitrate), label_style, rs_anchor_middle, "bar-label");
  }
  p.line(left, bars_bottom, right, bars_bottom, black, 1, "axis");
  p.text((left + right) / 2, bars_bottom + 36 * k, "bitrate (kbit/s)", label_style, rs_anchor_middle, "axis-title", text_grey);

  // The bitrate over time, a column a pixel.
  const double time_top = bars_bottom + 84 * k;
  // The record gives each finding's playing time and the length the
  // encoder promised, as every other output tells them; a stream of no
  // frames has no record, nor findings to place.
  finding_texts findings;
  if (!scanned.frames.empty()) findings = findings_of(summarise(name, scanned));
  // The legend's rows, 18 apart: three fit under the time axis, and each
  // more raises the axis by one, as far as the time chart keeps some height.
  std::vector<legend_entry> legend = legend_entries(findings);
  flow_legend(legend, 24 * k, width - 24 * k, k, label_style.size * k);
  const double row_pitch = 18 * k;
  const double rows_more = static_cast<double>(std::max<std::size_t>(legend.back().row + 1, 3) - 3);
  const double time_bottom = std::floor(std::max(height - 100 * k - rows_more * row_pitch, time_top + 40 * k));
  const auto column_count = static_cast<std::size_t>(std::max(1.0, std::floor(right - left)));
  const std::vector<column> columns = walk_columns(scanned, duration, column_count);
  std::vector<std::int64_t> mark_positions;
  for (const mark& m : findings.marks) mark_positions.push_back(m.position);
  const std::vector<double> mark_times = mp3::playing_times(scanned, mark_positions);
  for (std::size_t i = 0; i < findings.marks.size(); ++i) findings.marks[i].seconds = mark_times[i];
  // The axis reaches the highest bitrate drawn: the table's, and that of
  // any frame the table does not count (a later frame with a VBR header).
  int highest = 0;
  for (const auto& [bitrate, count] : histogram.counts)
    if (count > 0) highest = std::max<int>(highest, bitrate);
  for (const column& c : columns) highest = std::max(highest, c.highest);
  const double rate_step = nice_step(std::max(highest, 32) / 4.0);
  const double rate_top = std::ceil(std::max(highest, 32) / rate_step) * rate_step;
  const auto rate_y = [&](double kbps) { return time_bottom - kbps / rate_top * (time_bottom - time_top); };
  const auto time_x = [&](double seconds) { return duration > 0 ? left + seconds / duration * (right - left) : left; };
  for (double tick = 0; tick <= rate_top + 0.5; tick += rate_step) {
    p.line(left, rate_y(tick), right, rate_y(tick), grid_grey, 1, "grid");
    p.text(left - 8 * k, rate_y(tick) + 4 * k, std::to_string(static_cast<int>(tick)), label_style, rs_anchor_end, "rate-tick",
           text_grey);
  }
  p.text(24 * k, time_top - 14 * k, "kbit/s", label_style, rs_anchor_start, "axis-title", text_grey);
  // A spectrogram's panel goes under the time chart, on its time axis,
  // whose labels go under the panel; the picture grows by the panel.
  const bool with_panel = drawable(spectrum);
  const double panel_top = time_bottom + panel_gap(k);
  const double panel_bottom = panel_top + panel_height(k);
  const double grown = with_panel ? panel_bottom - time_bottom : 0;
  const double axis_bottom = time_bottom + grown;
  if (with_panel) drawing.set_height(height + grown);
  const double step = time_step(duration / 8);
  for (double tick = 0; duration > 0 && tick <= duration + 1e-9; tick += step) {
    p.line(time_x(tick), time_bottom, time_x(tick), time_bottom + 5 * k, black, 1, "time-tick");
    if (with_panel) p.line(time_x(tick), axis_bottom, time_x(tick), axis_bottom + 5 * k, black, 1, "time-tick");
    // A label at the right end ends there instead of running off the chart.
    const bool at_end = time_x(tick) > right - 30 * k;
    p.text(time_x(tick), axis_bottom + 18 * k, tick_seconds(tick, step), label_style,
           at_end ? rs_anchor_end : rs_anchor_middle, "time-label");
  }
  p.text((left + right) / 2, axis_bottom + 38 * k, "time", label_style, rs_anchor_middle, "axis-title", text_grey);

  // The band from the lowest to the highest bitrate, and the mean, through
  // each run of columns that has frames.
  for (std::size_t c = 0; c < columns.size();) {
    if (columns[c].frames == 0) {
      ++c;
      continue;
    }
    std::vector<double> band;
    std::vector<double> mean;
    const std::size_t start = c;
    for (; c < columns.size() && columns[c].frames > 0; ++c) {
      const double x = left + static_cast<double>(c) + 0.5;
      band.insert(band.end(), {x, rate_y(columns[c].highest)});
      mean.insert(mean.end(), {x, rate_y(columns[c].sum / static_cast<double>(columns[c].frames))});
    }
    for (std::size_t back = c; back-- > start;)
      band.insert(band.end(), {left + static_cast<double>(back) + 0.5, rate_y(columns[back].lowest)});
    // A run of one column is a line a pixel wide, not a shape without area.
    if (c - start == 1) {
      band = {band[0] - 0.5, band[1], band[0] + 0.5, band[1], band[0] + 0.5, band[3], band[0] - 0.5, band[3]};
      mean = {mean[0] - 0.5, mean[1], mean[0] + 0.5, mean[1]};
    }
    p.shape(rs_polygon, std::move(band), with_alpha(sky_blue, 140), none, 0, "range");
    p.shape(rs_polyline, std::move(mean), none, blue, 1.5, "mean");
  }
  p.line(left, time_bottom, right, time_bottom, black, 1, "axis");
  p.line(left, time_top, left, time_bottom, black, 1, "axis");
  const double average = std::strtod(totals.average.c_str(), nullptr);
  if (totals.frames > 0) {
    p.line(left, rate_y(average), right, rate_y(average), black, 1.5, "average", 6);
    // The label stands above the time chart's right end, where no bitrate
    // is drawn, after a piece of the dashed line it names.
    const std::string label = "average " + totals.average + " kbit/s";
    const double label_y = time_top - 10 * k;
    const double label_x = right - text_width(label, label_style.size * k);
    p.line(label_x - 28 * k, label_y - 4 * k, label_x - 6 * k, label_y - 4 * k, black, 1.5, "average-swatch", 6);
    p.text(right, label_y, label, label_style, rs_anchor_end, "average-label");
  }
  for (const mark& m : findings.marks)
    p.line(time_x(m.seconds), time_top, time_x(m.seconds), time_bottom, m.kind->colour, 2, m.kind->role,
           m.kind->dash);

  if (with_panel) lay_out_panel(p, *spectrum, left, right, panel_top, panel_bottom);

  // The legend under the time chart (and the panel): its first row 46
  // above the bottom, higher by a row for each row past the third.
  const double legend_top = height + grown - 46 * k - rows_more * row_pitch;
  for (const legend_entry& entry : legend) {
    const double y = legend_top + static_cast<double>(entry.row) * row_pitch;
    p.line(entry.x, y - 4 * k, entry.x + 22 * k, y - 4 * k, entry.colour, 3, "legend-swatch", entry.dash);
    p.text(entry.x + 28 * k, y, entry.text, label_style, rs_anchor_start, entry.role);
  }
  return drawing;
}

}  // namespace ratescope
