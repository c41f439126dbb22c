// --format html end to end: the page the binary writes, read back by
// libxml2's HTML parser and by headless Chromium, for its rows, its
// escaping, its findings and errors, and the totals after the table.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xmlstring.h>
#include <libxml/xpath.h>
#include <nlohmann/json.hpp>

#include "plotters/pixels.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string data_dir = RATESCOPE_TEST_DATA;
const std::string chromium = "/usr/bin/chromium";

// A page parsed by libxml2, asked with XPath.
class parsed_page {
 public:
  explicit parsed_page(const std::string& html)
      : doc_(htmlReadMemory(html.data(), static_cast<int>(html.size()), "report.html", "UTF-8",
                            HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {}
  ~parsed_page() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
  }
  parsed_page(const parsed_page&) = delete;
  parsed_page& operator=(const parsed_page&) = delete;

  bool valid() const { return doc_ != nullptr; }

  /// The text content of each node the expression selects, in page order.
  std::vector<std::string> texts(const std::string& xpath) const {
    std::vector<std::string> found;
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
    if (result != nullptr && result->nodesetval != nullptr)
      for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        found.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
      }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return found;
  }

  std::size_t count(const std::string& xpath) const { return texts(xpath).size(); }

  /// The text of the one node the expression selects; "<none>" or
  /// "<several>" otherwise.
  std::string text(const std::string& xpath) const {
    const std::vector<std::string> found = texts(xpath);
    return found.size() == 1 ? found.front() : found.empty() ? "<none>" : "<several>";
  }

  /// The text of a cell of the row of file number row (from 1).
  std::string cell(std::size_t row, const std::string& column) const {
    return text("//table[@id='files']/tbody/tr[" + std::to_string(row) + "]/td[@class='" + column + "']");
  }

  /// The count a row of the totals holds.
  std::string total(const std::string& id) const { return text("//section[@id='summary']//tr[@id='" + id + "']/td"); }

 private:
  htmlDocPtr doc_;
};

std::vector<std::string> html_args(const std::vector<std::string>& files, const char* jobs = "1") {
  std::vector<std::string> args{"--format", "html", "-j", jobs};
  args.insert(args.end(), files.begin(), files.end());
  return args;
}

TEST(html_report, rows_show_each_file_in_order_and_the_totals_add_them_up) {
  const scratch_folder f;
  const struct {
    std::string file;
    std::string format, rate, lowest, highest, mode, header, encoder;
  } cases[] = {
      {data_dir + "/vbr_xing.mp3", "MPEG-1 Layer III", "44100 Hz", "56", "224", "VBR", "Xing", "LAME3.100"},
      {data_dir + "/abr_both.mp3", "MPEG-1 Layer III", "32000 Hz", "80", "160", "ABR", "Xing", "LAME3.100"},
      {data_dir + "/cbr_info.mp3", "MPEG-1 Layer III", "44100 Hz", "128", "128", "CBR", "Info", "LAME3.100"},
      {data_dir + "/layer2_48000.mp2", "MPEG-1 Layer II", "48000 Hz", "192", "192", "CBR", "none", "none"},
      {data_dir + "/mpeg2_vbr_mono_tagged.mp3", "MPEG-2 Layer III", "24000 Hz", "16", "112", "VBR", "Xing",
       "LAME3.100"},
      // The encoder's word beats the header's: a Xing header, lame's CBR.
      {f.write("tagged_cbr.mp3",
               mp3_builder{}.xing_frame(byte2(9), 4, 0, 1).encoder_tag("LAME3.99r", 1, 576, 0).frames(byte2(9), 4).str()),
       "MPEG-1 Layer III", "44100 Hz", "128", "128", "CBR", "Xing", "LAME3.99r"},
      // Without an encoder tag the header's word beats the chart, but an
      // Info header over frames of two bitrates is no CBR file.
      {f.write("info_mixed.mp3", mp3_builder{}
                                     .xing_frame(byte2(9), 4, 0, 1, false, "Info")
                                     .frames(byte2(9), 2)
                                     .frames(byte2(13), 2)
                                     .str()),
       "MPEG-1 Layer III", "44100 Hz", "128", "256", "VBR", "Info", "none"},
      // With neither, the chart alone: one bitrate or more.
      {f.write("plain_cbr.mp3", mp3_builder{}.frames(byte2(14), 5).str()), "MPEG-1 Layer III", "44100 Hz", "320",
       "320", "CBR", "none", "none"},
      {f.write("plain_vbr.mp3", mp3_builder{}.frames(byte2(11), 3).frames(byte2(12), 3).str()), "MPEG-1 Layer III",
       "44100 Hz", "192", "224", "VBR", "none", "none"},
      {f.dir() + "/missing.mp3", "", "", "", "", "", "", ""},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(c.file);
  const run_result r = run_binary(html_args(files));
  EXPECT_EQ(66, r.exit_code) << "the missing file's code";
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(std::size(cases), page.count("//table[@id='files']/tbody/tr")) << r.out;

  // The figures are those of the JSON records of the same run.
  std::vector<std::string> json_args = files;
  json_args.insert(json_args.begin(), {"--format", "json"});
  const run_result records = run_binary(json_args);
  std::vector<nlohmann::json> summaries;
  for (std::size_t from = 0, end; (end = records.out.find('\n', from)) != std::string::npos; from = end + 1)
    summaries.push_back(nlohmann::json::parse(records.out.substr(from, end - from)));
  ASSERT_EQ(std::size(cases), summaries.size());

  double duration = 0;
  std::size_t by_class[4] = {};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::size_t row = i + 1;
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.file, page.cell(row, "name"));
    EXPECT_EQ(c.format, page.cell(row, "format"));
    EXPECT_EQ(c.rate, page.cell(row, "rate"));
    EXPECT_EQ(c.lowest, page.cell(row, "lowest"));
    EXPECT_EQ(c.highest, page.cell(row, "highest"));
    EXPECT_EQ(c.mode, page.cell(row, "mode"));
    EXPECT_EQ(c.header, page.cell(row, "vbr-header"));
    EXPECT_EQ(c.encoder, page.cell(row, "encoder"));
    const nlohmann::json& s = summaries[i];
    if (s["first_frame"].is_null()) continue;
    const double average = s["average_kbps"].get<double>();
    EXPECT_DOUBLE_EQ(average, std::stod(page.cell(row, "average")));
    duration += s["duration_seconds"].get<double>();
    ++by_class[average < 128 ? 0 : average < 192 ? 1 : average < 256 ? 2 : 3];
    EXPECT_EQ(1u, page.count("//table[@id='files']/tbody/tr[" + std::to_string(row) + "]//svg")) << "its chart";
    // Frames of several bitrates and no VBR header are a note.
    const bool no_header = c.mode == std::string("VBR") && c.header == std::string("none");
    EXPECT_EQ(no_header ? "No VBR header, though the frames use 2 bitrates (192 to 224 kbps)" : "none",
              page.cell(row, "findings"));
  }
  EXPECT_EQ("0:02.4", page.cell(1, "duration")) << "93 frames of 1152 samples at 44.1 kHz";
  EXPECT_EQ("Failed (exit code 66): No such file or directory", page.cell(std::size(cases), "findings"));

  // The totals come after the table, and the top of the page leads there.
  EXPECT_EQ(1u, page.count("/html/body/p/a[@href='#summary']"));
  EXPECT_EQ(1u, page.count("//table[@id='files']/following::section[@id='summary']"));
  EXPECT_EQ(std::to_string(std::size(cases)), page.total("total-files"));
  EXPECT_NEAR(duration, std::stod(page.text("//tr[@id='total-duration']/td/@data-value")), 1e-9);
  EXPECT_EQ(std::to_string(by_class[0]), page.total("total-average-under-128"));
  EXPECT_EQ(std::to_string(by_class[1]), page.total("total-average-128-191"));
  EXPECT_EQ(std::to_string(by_class[2]), page.total("total-average-192-255"));
  EXPECT_EQ(std::to_string(by_class[3]), page.total("total-average-256-and-over"));
  EXPECT_EQ("4", page.total("total-mode-cbr"));
  EXPECT_EQ("1", page.total("total-mode-abr"));
  EXPECT_EQ("4", page.total("total-mode-vbr"));
  EXPECT_EQ("1", page.total("total-with-findings"));
  EXPECT_EQ("1", page.total("total-failed"));
}

TEST(html_report, text_from_files_is_escaped_and_utf8) {
  const scratch_folder f;
  const std::string bytes = mp3_builder{}.frames(byte2(9), 3).str();
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"quote\"and'apostrophe.mp3", "quote\"and'apostrophe.mp3"},
      {"<script>alert(1)<script>.mp3", "<script>alert(1)<script>.mp3"},
      {"a &amp; <b>bold.mp3", "a &amp; <b>bold.mp3"},
      {"new\nline.mp3", "new\nline.mp3"},
      {"bad\xFF\xFE.mp3", "bad" + fffd + fffd + ".mp3"},
      // A control character that HTML cannot hold shows as its picture.
      {"bell\x07.mp3", "bell\xE2\x90\x87.mp3"},
      // Noncharacters, which HTML takes for errors, show as U+FFFD.
      {"non\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xB7\x90\xF0\x9F\xBF\xBF.mp3", "non" + fffd + fffd + fffd + fffd + ".mp3"},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) files.push_back(f.write(c.name, bytes));
  // An encoder's name is text from the file too.
  files.push_back(f.write("encoder.mp3", mp3_builder{}
                                             .xing_frame(byte2(9), 3, 0, 1)
                                             .encoder_tag("Evil<&\"'>", 3, 576, 0)
                                             .frames(byte2(9), 3)
                                             .str()));
  const run_result r = run_binary(html_args(files));
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(1, xmlCheckUTF8(reinterpret_cast<const unsigned char*>(r.out.c_str()))) << "the page is UTF-8";
  EXPECT_FALSE(contains(r.out, "<script>alert")) << r.out;
  EXPECT_FALSE(contains(r.out, "<b>")) << r.out;
  EXPECT_FALSE(contains(r.out, "Evil<")) << r.out;
  EXPECT_FALSE(contains(r.out, "\xEF\xBF\xBE")) << "U+FFFE is left";

  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(files.size(), page.count("//table[@id='files']/tbody/tr"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(f.dir() + "/" + cases[i].shown, page.cell(i + 1, "name"));
  }
  EXPECT_EQ("Evil<&\"'>", page.cell(files.size(), "encoder"));
  // The page's own script is its only one, and no name made an element.
  EXPECT_EQ(1u, page.count("//script"));
  EXPECT_EQ(0u, page.count("//tbody//*[self::b or self::script]"));
}

TEST(html_report, damage_shows_its_findings_and_a_missing_file_its_error) {
  const scratch_folder f;
  const std::string frames = mp3_builder{}.frames(byte2(9), 6).str();  // 417 or 418 bytes each
  const std::string gap = f.write("gap.mp3", mp3_builder{}.frames(byte2(9), 6).zeros(100).frames(byte2(9), 6).str());
  const std::string cut = f.write("cut.mp3", frames.substr(0, frames.size() - 50));
  const std::string missing = f.dir() + "/missing.mp3";
  const run_result r = run_binary(html_args({gap, cut, missing}));
  EXPECT_EQ(66, r.exit_code);
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(3u, page.count("//table[@id='files']/tbody/tr"));
  EXPECT_EQ(std::vector<std::string>{"Junk between frames: 100 bytes skipped in 1 place (the first at byte #" +
                                     std::to_string(frames.size()) + ")"},
            page.texts("//tbody/tr[1]/td[@class='findings']/ul/li"));
  EXPECT_EQ(std::vector<std::string>{"The last frame is cut short by 50 bytes"},
            page.texts("//tbody/tr[2]/td[@class='findings']/ul/li"));
  // The failed file: its name, its error, no figures.
  EXPECT_EQ(1u, page.count("//tbody/tr[3][@class='file failed']"));
  EXPECT_EQ(missing, page.cell(3, "name"));
  EXPECT_EQ("Failed (exit code 66): No such file or directory", page.text("//tbody/tr[3]/td/p[@class='error']"));
  EXPECT_EQ("", page.cell(3, "average"));
  EXPECT_EQ("3", page.total("total-files"));
  EXPECT_EQ("2", page.total("total-with-findings"));
  EXPECT_EQ("1", page.total("total-failed"));
  // The files by verdict, and the counts the summary ends in.
  EXPECT_EQ("0", page.total("total-verdict-clean"));
  EXPECT_EQ("2", page.total("total-verdict-damaged"));
  EXPECT_EQ("1", page.total("total-verdict-failed"));
  EXPECT_EQ("3 files: 0 clean, 0 with notes, 2 damaged, 1 failed", page.text("//p[@id='verdict-counts']"));

  // One file alone is a whole page too.
  const run_result alone = run_binary({"--format", "html", missing});
  EXPECT_EQ(66, alone.exit_code);
  EXPECT_TRUE(starts_with(alone.out, "<!DOCTYPE html>\n")) << alone.out;
  EXPECT_TRUE(ends_with(alone.out, "</html>\n")) << alone.out;
  const parsed_page one(alone.out);
  EXPECT_EQ(1u, one.count("//table[@id='files']/tbody/tr[@class='file failed']"));
  EXPECT_EQ("1", one.total("total-failed"));
}

TEST(html_report, the_checks_of_the_audio_are_findings_and_damage) {
  const std::string damaged = data_dir + "/damaged";
  const std::vector<std::string> files{damaged + "/side_flipped_crc.mp3", damaged + "/cut_at_frame.mp3",
                                       damaged + "/clean_cbr128.mp3"};
  const run_result r = run_binary(html_args(files));
  EXPECT_EQ(0, r.exit_code) << r.err;
  const parsed_page page(r.out);
  ASSERT_TRUE(page.valid());
  ASSERT_EQ(3u, page.count("//table[@id='files']/tbody/tr"));
  EXPECT_EQ((std::vector<std::string>{
                "The audio differs from what the encoder wrote: its checksum is 0x01C3, the encoder's tag says 0x4111",
                "Frames whose CRC does not hold: 3 (the first at byte #2193)",
                "Frames whose side information cannot be decoded: 3 (the first at byte #6948)"}),
            page.texts("//tbody/tr[1]/td[@class='findings']/ul/li"));
  EXPECT_EQ((std::vector<std::string>{"The VBR header counts 40 frames, but 29 follow it",
                                      "The VBR header counts 17135 bytes, but the frames take 12537",
                                      "The encoder wrote 17135 bytes of audio, the file holds 12537"}),
            page.texts("//tbody/tr[2]/td[@class='findings']/ul/li"));
  EXPECT_EQ("none", page.cell(3, "findings"));
  EXPECT_EQ("2", page.total("total-with-findings"));

  // With --strict they alone fail the file, and stay beside its error.
  const run_result strict = run_binary({"--format", "html", "--strict", files[0]});
  EXPECT_EQ(65, strict.exit_code);
  const parsed_page failed(strict.out);
  ASSERT_TRUE(failed.valid());
  EXPECT_EQ(1u, failed.count("//tbody/tr[@class='file failed']"));
  EXPECT_EQ("Failed (exit code 65): The file is damaged: 7 findings",
            failed.text("//tbody/tr[1]/td/p[@class='error']"));
  EXPECT_EQ(3u, failed.count("//tbody/tr[1]/td[@class='findings']/ul/li")) << "the findings stay beside the error";
  EXPECT_EQ("1", failed.total("total-failed"));
}

// Chromium's arguments for a run without network, profile or sandbox
// surprises; --no-sandbox where it refuses to run without it, as root.
std::vector<std::string> chromium_command(const std::string& profile) {
  std::vector<std::string> command{chromium,        "--headless",          "--disable-gpu",
                                   "--disable-quic", "--no-first-run",     "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile};
  if (::geteuid() == 0) command.push_back("--no-sandbox");
  return command;
}

TEST(html_report, a_browser_reads_the_page_and_draws_it) {
  ASSERT_EQ(0, ::access(chromium.c_str(), X_OK)) << chromium << " is needed: scripts/install-deps installs it";
  const scratch_folder f;
  std::vector<std::string> files{std::string(RATESCOPE_SAMPLE), data_dir + "/vbr_xing.mp3",
                                 data_dir + "/layer2_44100.mp2", f.dir() + "/missing.mp3"};
  const std::string report = f.path("report.html");
  run_settings to_file;
  to_file.stdout_path = report;
  ASSERT_EQ(66, run_binary(html_args(files), to_file).exit_code);

  // A guard against a hung browser alone, far beyond what a run takes.
  run_settings guarded;
  guarded.timeout_seconds = 120;
  std::vector<std::string> dump = chromium_command(f.path("profile-dom"));
  dump.insert(dump.end(), {"--dump-dom", "file://" + report});
  const run_result dom = run_command(dump, guarded);
  ASSERT_EQ(0, dom.exit_code) << dom.err;
  const parsed_page page(dom.out);
  ASSERT_TRUE(page.valid());
  EXPECT_EQ(files.size(), page.count("//table[@id='files']/tbody/tr")) << dom.out;
  EXPECT_EQ(std::to_string(files.size()), page.total("total-files"));
  EXPECT_EQ("1", page.total("total-failed"));
  // The script ran: it marks the table sortable.
  EXPECT_EQ(1u, page.count("//table[@id='files' and contains(@class, 'sortable')]")) << "the script failed";

  const std::string picture = f.path("report.png");
  std::vector<std::string> shot = chromium_command(f.path("profile-shot"));
  shot.insert(shot.end(), {"--window-size=1280,800", "--screenshot=" + picture, "file://" + report});
  const run_result drawn = run_command(shot, guarded);
  ASSERT_EQ(0, drawn.exit_code) << drawn.err;
  const decoded_png png(read_file(picture));
  ASSERT_TRUE(png.valid()) << "no PNG at " << picture;
  bool coloured = false;
  const colour corner = png.at(0, 0);
  for (int y = 0; y < png.height() && !coloured; y += 3)
    for (int x = 0; x < png.width() && !coloured; x += 3) coloured = png.at(x, y) != corner;
  EXPECT_TRUE(coloured) << "the screenshot is one colour";
}

}  // namespace
}  // namespace ratescope::test
