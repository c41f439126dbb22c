// Small text helpers: for the charts, and for names and options.
#ifndef RATESCOPE_UTIL_TEXT_H
#define RATESCOPE_UTIL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace ratescope {

/// The text an output string stream writes for value: decimal integers,
/// floats in the default six-significant-digit form.
template <class T>
std::string stringify(const T& value) {
  std::ostringstream out;
  out.fill('0');
  out.width(0);
  out << std::dec << value;
  return out.str();
}

/// A number as the records and the report write it: a whole number as one
/// (128, not 128.0), any other in the shortest form that reads back as the
/// same double, as JSON writes it (85.27).
std::string number_text(double value);

/// A 16-bit value (a CRC) as 0x and four upper-case hexadecimal digits:
/// 0x0C99.
std::string crc_text(std::uint16_t value);

enum text_alignment { align_right = 0, align_left = 1, align_center = 2 };

/// text with every character through tolower of the "C" locale.
std::string to_lower(std::string text);

/// text as UTF-8 for machine output and pictures: each byte that is no
/// part of a valid UTF-8 sequence becomes U+FFFD, the way JSON output
/// replaces them; valid text is returned unchanged.
std::string valid_utf8(const std::string& text);

/// utf8 with each of the 66 Unicode noncharacters (U+FDD0 to U+FDEF, and
/// the last two code points of every plane, U+FFFE and U+FFFF to U+10FFFE
/// and U+10FFFF) as U+FFFD: text layout libraries refuse them, and HTML
/// takes them for errors. Bytes that are no UTF-8 are kept as they are.
std::string without_noncharacters(const std::string& utf8);

/// The markup a text is written into: the rules of what it may hold differ.
enum class markup { html, xml };

/// Appends raw to out as character data or an attribute value of markup:
/// UTF-8 (each byte that is none as U+FFFD, as valid_utf8 has it), the
/// characters that mean markup as references (&amp; &lt; &gt; &quot;, and
/// ' as &#39; in HTML, &apos; in XML), and what the markup does not take:
/// - html: each control character but tab and line feed as its picture
///   (U+2400 up, DEL as U+2421), which HTML would drop or refuse, so that
///   none goes unseen; each noncharacter as U+FFFD, which HTML takes for
///   an error;
/// - xml: each character XML 1.0 does not allow, not even as a reference
///   (a control character but tab, line feed and carriage return, U+FFFE,
///   U+FFFF), as U+FFFD.
void append_markup_text(std::string& out, const std::string& raw, markup dialect);

/// raw as append_markup_text writes it.
std::string markup_text(const std::string& raw, markup dialect);

/// A file's name cut in the middle, "…" in place of what was left out, to
/// at most max_characters characters (UTF-8 sequences kept whole).
std::string shortened_in_the_middle(const std::string& utf8, std::size_t max_characters);

/// A time as m:ss, or h:mm:ss from an hour on; whole seconds, rounded down.
std::string clock_time(double seconds);

/// A time as m:ss.s, or h:mm:ss.s from an hour on, rounded to tenths.
std::string clock_time_tenths(double seconds);

/// Where a cut stream stops of how long it should play: "cut at 3:58 of
/// 4:00", in tenths where whole seconds would not tell the two apart
/// ("cut at 0:00.8 of 0:01.0").
std::string cut_at_words(double seconds, double promised);

/// n with a comma between each three digits: "1,234,567".
std::string with_thousands(std::uint64_t n);

/// True when text ends with suffix (case-sensitive).
bool ends_with(const std::string& text, const std::string& suffix);

/// Widens text to at least width characters with repeats of filler (which
/// must not be empty); a longer text is returned unchanged. Centring puts
/// the odd character of fill on the right.
std::string pad_text(const std::string& text, std::size_t width,
                     const std::string& filler, text_alignment alignment);

}  // namespace ratescope

#endif
