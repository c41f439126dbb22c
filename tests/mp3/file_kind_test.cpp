// Telling what a file is from its first bytes, when it holds no MPEG audio.
#include "mp3/file_kind.h"

#include <string>

#include <gtest/gtest.h>

namespace ratescope::mp3 {
namespace {

// The head's own size is passed on, so a NUL byte inside it counts as data and doesn't end the
// input early.
std::string note_of(const std::string& head) {
  return file_kind_note(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

// EXPECT_EQ compares the whole note, so a change of wording in file_kind_note fails every row that
// expects a kind.
std::string looks_like(const std::string& kind) { return "The file looks like " + kind + ", not MPEG audio"; }

// A signature has to be complete to count, and HTML wins over plain text even when the page has
// line breaks. Text needs a line break, no control bytes but white space, and valid UTF-8. A
// sequence cut off by the end of the head is accepted, since the head may stop anywhere; the same
// break in the middle is not.
TEST(file_kind, names_the_kind_its_first_bytes_make_plain) {
  const struct {
    const char* what;
    // Rows with a NUL inside give their length by hand, because a string built from a bare literal
    // stops at the first NUL: the MP4 head would come out empty. That literal is also split after
    // \x20, since the f of ftyp is a hex digit and would join the escape.
    std::string head;
    std::string note;  // "" for none
  } cases[] = {
      {"ADTS AAC", std::string("\xFF\xF1\x50\x80", 4), looks_like("ADTS AAC audio")},
      {"RIFF/WAVE", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), looks_like("a RIFF/WAVE file")},
      {"RIFF that is no WAVE", std::string("RIFF\x24\0\0\0AVI LIST", 16), ""},
      {"FLAC", "fLaC\x01\x02", looks_like("a FLAC file")},
      {"Ogg", "OggS\x01\x02", looks_like("an Ogg file")},
      {"MP4", std::string("\0\0\0\x20" "ftypisom", 12), looks_like("an MP4 file")},
      {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), looks_like("a JPEG image")},
      {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), looks_like("a PNG image")},
      {"PNG signature cut short", "\x89PNG\r\n", ""},
      {"ZIP", std::string("PK\x03\x04\x14\0\0\0", 8), looks_like("a ZIP archive")},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", looks_like("a PDF document")},
      {"HTML doctype", "<!DOCTYPE html>\n<html>", looks_like("an HTML page")},
      {"HTML in lower case after white space", " \t\r\n<!doctype html><title>x</title>", looks_like("an HTML page")},
      {"HTML after a byte order mark", "\xEF\xBB\xBF\n<HTML lang=en>", looks_like("an HTML page")},
      {"HTML head", "<Head><title>404 Not Found</title>", looks_like("an HTML page")},
      {"HTML body, on one line", "<BODY>", looks_like("an HTML page")},
      {"another tag is text", "<svg>\n</svg>\n", looks_like("a text file")},
      {"ASCII text", "line one\r\nline two\tand a tab\r\n", looks_like("a text file")},
      {"UTF-8 text after a byte order mark", "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F dich\n\xE2\x82\xAC \xF0\x9F\x8E\xB5\n",
       looks_like("a text file")},
      {"UTF-8 cut short at the end of the head", "caf\xC3\xA9\nna\xC3", looks_like("a text file")},
      {"text without a line break", "one line and no more", ""},
      {"text with a NUL", std::string("line\n\0line\n", 11), ""},
      {"text with a control byte", "line\n\x1B[0mline\n", ""},
      {"a lone continuation byte", "line\n\x80line\n", ""},
      {"an overlong form", "line\n\xC0\xAFline\n", ""},
      {"a UTF-16 surrogate", "line\n\xED\xA0\x80line\n", ""},
      {"a C1 control", "line\n\xC2\x85line\n", ""},
      {"a code point past U+10FFFF", "line\n\xF4\x90\x80\x80\n", ""},
      {"a sequence broken in the middle", "line\n\xE2\x82line\n", ""},
      {"zero bytes", std::string(64, '\0'), ""},
      {"nothing", "", ""},
  };
  // EXPECT lets the remaining rows run after a mismatch, and c.what names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(c.note, note_of(c.head)) << c.what;
}

TEST(file_kind, tells_zero_bytes_from_others) {
  const std::string zeros(1000, '\0');
  const auto bytes = reinterpret_cast<const unsigned char*>(zeros.data());
  EXPECT_TRUE(only_zero_bytes(bytes, zeros.size()));
  // A length of zero counts as zero bytes only, as no byte contradicts it.
  EXPECT_TRUE(only_zero_bytes(bytes, 0));
  std::string last = zeros;
  // The one byte that differs is the last of 1000, so a scan that stopped early would still answer
  // true.
  last.back() = '\x01';
  EXPECT_FALSE(only_zero_bytes(reinterpret_cast<const unsigned char*>(last.data()), last.size()));
}

}  // namespace
}  // namespace ratescope::mp3
