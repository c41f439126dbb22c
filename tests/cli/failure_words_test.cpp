// The built binary on files that hold no MPEG audio: the line after the
// error says what the file is, alike by name, on standard input and
// through a pipe, and in the JSON record's error detail.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string program = RATESCOPE_BINARY;
const std::string unsupported = "Unsupported file format.";
const std::string no_next_frame = "Couldn't find next frame.";

std::string looks_like(const std::string& kind) { return "The file looks like " + kind + ", not MPEG audio"; }

// Bytes that hold no frame sync, to follow a kind's first bytes.
std::string filler(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(0x20 + i % 0x50);
  return bytes;
}

const std::string html_page =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head><meta charset=\"utf-8\"><title>404 Not Found</title></head>\n"
    "<body><h1>Not Found</h1><p>The requested URL was not found on this server.</p></body>\n"
    "</html>\n";

// What follows the line "PROGRAM: MESSAGE" in err: the note and its line
// end, or "" when the error is the last line. "<no error line>" when err
// has no such line.
std::string after_error_line(const std::string& err, const std::string& message) {
  const std::string line = program + ": " + message + "\n";
  const std::size_t at = err.find(line);
  return at == std::string::npos ? "<no error line>" : err.substr(at + line.size());
}

TEST(failure_words, the_line_after_the_error_says_what_the_file_is) {
  const std::string mebibyte(std::size_t{1} << 20, '\0');
  std::string id3v1(128, '\0');
  id3v1.replace(0, 3, "TAG");
  const struct {
    const char* what;
    std::string bytes;
    std::string message;
    std::string note;  // "" for none
  } cases[] = {
      {"an empty file", "", unsupported, "The file is empty"},
      {"one zero byte", std::string(1, '\0'), unsupported, "The file holds only zero bytes"},
      {"4 KiB of zeros", std::string(4096, '\0'), unsupported, "The file holds only zero bytes"},
      // Longer than a read of the file: the zeros are told past the first.
      {"1 MiB of zeros", mebibyte, unsupported, "The file holds only zero bytes"},
      {"1 MiB of zeros and a byte 01", mebibyte + '\x01', unsupported, ""},
      {"zeros and an ID3v1 tag", std::string(4096, '\0') + id3v1, unsupported, ""},
      {"zeros after an ID3v2 tag", mp3_builder{}.id3v2(20).str() + std::string(4096, '\0'), no_next_frame, ""},
      {"an HTML error page", html_page, unsupported, looks_like("an HTML page")},
      {"an HTML page after a byte order mark and white space", "\xEF\xBB\xBF\r\n  <html><body>gone</body></html>",
       unsupported, looks_like("an HTML page")},
      {"an HTML page after an ID3v2 tag", mp3_builder{}.id3v2(20).str() + html_page, no_next_frame,
       looks_like("an HTML page")},
      {"a playlist", "#EXTM3U\n#EXTINF:215,Artist \xE2\x80\x93 Title\nmusic/track01.mp3\n", unsupported,
       looks_like("a text file")},
      {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + filler(3000), unsupported,
       looks_like("a JPEG image")},
      {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) + filler(3000), unsupported,
       looks_like("a PNG image")},
      {"ZIP", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + filler(3000), unsupported,
       looks_like("a ZIP archive")},
      {"PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n" + filler(3000), unsupported, looks_like("a PDF document")},
      {"FLAC", "fLaC" + filler(3000), unsupported, looks_like("a FLAC file")},
  };
  const scratch_folder s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.write("in.mp3", c.bytes);
    const std::string rest = c.note.empty() ? "" : c.note + "\n";
    const struct {
      const char* way;
      run_result text;
      run_result json;
    } ways[] = {
        {"by name", run_binary({file}), run_binary({"--format", "json", file})},
        {"standard input from the file",
         run_command({"sh", "-c", sh_quote(program) + " - < " + sh_quote(file)}),
         run_command({"sh", "-c", sh_quote(program) + " --format json - < " + sh_quote(file)})},
        {"through a pipe", run_binary_on_pipe(file), run_binary_on_pipe(file, {"--format", "json"})},
    };
    for (const auto& w : ways) {
      SCOPED_TRACE(w.way);
      EXPECT_EQ(65, w.text.exit_code);
      EXPECT_EQ(banner, w.text.out);
      EXPECT_EQ(rest, after_error_line(w.text.err, c.message)) << w.text.err;

      EXPECT_EQ(65, w.json.exit_code);
      const nlohmann::json record = nlohmann::json::parse(w.json.out);
      const nlohmann::json& error = record.at("error");
      EXPECT_EQ(c.message, error.at("message")) << w.json.out;
      EXPECT_EQ(65, error.at("exit_code")) << w.json.out;
      EXPECT_EQ(c.note.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.note), error.at("detail")) << w.json.out;
    }
  }
}

}  // namespace
}  // namespace ratescope::test
