// The encoder's settings read from the LAME tags of files lame made
// (tests/data/settings, by make_settings_files.sh): the built program's
// JSON, CSV (read back with Python's csv module), HTML (libxml2) and the
// chart's facts line (the SVG read back).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plotters/svg_reader.h"
#include "support/html_page.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

using nlohmann::json;

const std::string settings_dir = std::string(RATESCOPE_TEST_DATA) + "/settings/";

// What lame stored for each file, read from the tag's bytes, and the CSV
// column's line. mediainfo's "Encoding settings" agree on the preset
// (-V, --abr, -b), -q, -m, the lowpass and the VBR minimum.
struct lame_file {
  const char* file;
  const char* preset;
  int quality;
  int minimum_kbps;  // -1: null
  const char* stereo_mode;
  const char* source_rate;
  unsigned noise_shaping, ath_type;
  double radio_db;   // 0: no ReplayGain
  const char* line;
};

const lame_file lame_files[] = {
    {"lame_v0", "-V 0", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 0 -q 0 -m j --lowpass 22.1 -b 32"},
    {"lame_v1", "-V 1", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 1 -q 0 -m j --lowpass 19.5 -b 32"},
    {"lame_v2", "-V 2", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 2 -q 0 -m j --lowpass 18.5 -b 32"},
    {"lame_v3", "-V 3", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 3 -q 0 -m j --lowpass 18 -b 32"},
    {"lame_v4", "-V 4", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 4 -q 0 -m j --lowpass 17.5 -b 32"},
    {"lame_v5", "-V 5", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 5 -q 0 -m j --lowpass 17 -b 32"},
    {"lame_v6", "-V 6", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 6 -q 0 -m j --lowpass 16.5 -b 32"},
    // Lame resamples -V 7 to -V 9 of a 44.1 kHz input and stores the
    // quality it then used.
    {"lame_v7", "-V 5", 0, 32, "joint stereo", "44.1 kHz", 1, 5, -8.8, "-V 5 -q 0 -m j -b 32"},
    {"lame_v8", "-V 5", 0, 8, "joint stereo", "44.1 kHz", 1, 5, -9.5, "-V 5 -q 0 -m j -b 8"},
    {"lame_v9", "-V 6", 0, 8, "joint stereo", "44.1 kHz", 1, 5, -9.7, "-V 6 -q 0 -m j -b 8"},
    {"lame_22k_v5", "-V 3", 0, 8, "joint stereo", "32 kHz or less", 1, 5, -9.7, "-V 3 -q 0 -m j --lowpass 11 -b 8"},
    {"lame_abr160", "--abr 160", 3, -1, "joint stereo", "44.1 kHz", 2, 4, -8.4, "--abr 160 -q 3 -m j --lowpass 17.5"},
    {"lame_abr64", "--abr 64", 3, -1, "joint stereo", "44.1 kHz", 2, 4, -9.1, "--abr 64 -q 3 -m j --lowpass 11"},
    // 320 kbit/s, whose bitrate byte says 255.
    {"lame_b320", "-b 320", 3, -1, "joint stereo", "44.1 kHz", 1, 4, -8.8, "-b 320 -q 3 -m j --lowpass 20.5"},
    {"lame_b128", "-b 128", 3, -1, "joint stereo", "44.1 kHz", 2, 4, -8.4, "-b 128 -q 3 -m j --lowpass 17"},
    {"lame_q0_b64", "-b 64", 0, -1, "joint stereo", "44.1 kHz", 2, 4, -9.1, "-b 64 -q 0 -m j --lowpass 11"},
    {"lame_q9_b64", "-b 64", 9, -1, "joint stereo", "44.1 kHz", 0, 4, -9.1, "-b 64 -q 9 -m j --lowpass 11"},
    {"lame_mono_b64", "-b 64", 3, -1, "mono", "44.1 kHz", 2, 4, -8.4, "-b 64 -q 3 -m m --lowpass 16.5"},
    {"lame_stereo_48k_b128", "-b 128", 3, -1, "stereo", "48 kHz", 2, 4, -8.2, "-b 128 -q 3 -m s --lowpass 17"},
    {"lame_v4_noreplaygain", "-V 4", 0, 32, "joint stereo", "44.1 kHz", 1, 5, 0, "-V 4 -q 0 -m j --lowpass 17.5 -b 32"},
};

std::string path_of(const lame_file& f) { return settings_dir + f.file + ".mp3"; }

std::vector<std::string> all_paths() {
  std::vector<std::string> paths;
  for (const lame_file& f : lame_files) paths.push_back(path_of(f));
  return paths;
}

TEST(encoder_settings, json_holds_what_lame_stored_in_each_files_tag) {
  std::vector<std::string> args{"--format", "json", "-j", "1"};
  for (const std::string& path : all_paths()) args.push_back(path);
  const run_result r = run_binary(args);
  ASSERT_EQ(0, r.exit_code) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(std::size(lame_files), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const lame_file& f = lame_files[i];
    SCOPED_TRACE(f.file);
    const json record = json::parse(lines[i]);
    const json& s = record["encoder"]["settings"];
    ASSERT_TRUE(s.is_object()) << record["encoder"];
    EXPECT_EQ(f.preset, s["preset"]);
    EXPECT_EQ(f.quality, s["quality"]);
    EXPECT_EQ(f.minimum_kbps < 0 ? json(nullptr) : json(f.minimum_kbps), s["minimum_kbps"]);
    EXPECT_EQ(f.stereo_mode, s["stereo_mode"]);
    EXPECT_EQ(f.source_rate, s["source_sampling_rate"]);
    EXPECT_EQ(f.noise_shaping, s["noise_shaping"]);
    EXPECT_EQ(f.ath_type, s["ath_type"]);
    if (f.radio_db == 0) {
      EXPECT_TRUE(s["replaygain"].is_null()) << s["replaygain"];
    } else {
      // Lame measures the track's gain; the peak only when asked to decode.
      EXPECT_EQ((json{{"peak", nullptr}, {"radio_db", f.radio_db}, {"audiophile_db", nullptr}}), s["replaygain"]);
    }
  }

  // --replaygain-accurate stores the peak: a sine at -6 dB, half of full
  // scale.
  const run_result peak = run_binary({"--format", "json", settings_dir + "lame_v2_peak.mp3"});
  ASSERT_EQ(0, peak.exit_code) << peak.err;
  const json gain = json::parse(peak.out)["encoder"]["settings"]["replaygain"];
  ASSERT_TRUE(gain["peak"].is_number()) << gain;
  EXPECT_NEAR(0.5012, gain["peak"].get<double>(), 0.005);
  EXPECT_EQ(-8.8, gain["radio_db"]);
}

// The words of a settings line as option and value: "-V 2 -q 0 --vbr-new"
// gives {"-V": "2", "-q": "0", "--vbr-new": ""}; mediainfo writes
// "-lowpass" where the line has "--lowpass".
std::map<std::string, std::string> options_of(const std::string& line) {
  std::map<std::string, std::string> options;
  std::istringstream words(line);
  std::string word;
  std::string last;
  while (words >> word) {
    if (word == "-lowpass") word = "--lowpass";
    if (word[0] == '-' && !(word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1])))) {
      options[word];
      last = word;
    } else if (!last.empty()) {
      options[last] = word;
    }
  }
  return options;
}

// The settings line held against mediainfo's "Encoding settings" and
// mutagen's encoder_settings of the same files. They agree on the preset,
// -q, -m, the lowpass and the VBR minimum, but for what the peers add or
// leave out: mediainfo writes a "-V 4" that means nothing for CBR and ABR,
// and "--vbr-new" for VBR, and no bitrate for -b 320 (the tag's byte
// holds 255); mutagen names ABR "--preset N", and tells -V 7 to -V 9 of
// a 44.1 kHz source from the sampling rate lame resampled to, where the
// tag (and so this program and mediainfo) stores the quality lame then
// used.
TEST(encoder_settings, agree_with_mediainfo_and_mutagen) {
  if (!on_path("mediainfo")) GTEST_SKIP() << "mediainfo is not installed";
  const run_result has_mutagen = run_command({"/usr/bin/python3", "-c", "import mutagen"});
  if (has_mutagen.exit_code != 0) GTEST_SKIP() << "Debian's python3 has no mutagen (python3-mutagen)";

  const std::map<std::string, std::string> mutagen_differs{
      {"lame_abr160", "--preset 160"}, {"lame_abr64", "--preset 64"},
      {"lame_v7", "-V 7"}, {"lame_v8", "-V 8"}, {"lame_v9", "-V 9"}};
  const std::string mutagen_reader =
      "import sys, mutagen.mp3\nfor p in sys.argv[1:]: print(mutagen.mp3.MP3(p).info.encoder_settings)\n";
  std::vector<std::string> mutagen_args{"/usr/bin/python3", "-c", mutagen_reader};
  for (const std::string& path : all_paths()) mutagen_args.push_back(path);
  const run_result mutagen = run_command(mutagen_args);
  ASSERT_EQ(0, mutagen.exit_code) << mutagen.err;
  const std::vector<std::string> mutagen_lines = lines_of(mutagen.out);
  ASSERT_EQ(std::size(lame_files), mutagen_lines.size()) << mutagen.out;

  for (std::size_t i = 0; i < std::size(lame_files); ++i) {
    const lame_file& f = lame_files[i];
    SCOPED_TRACE(f.file);
    const run_result info = run_command({"mediainfo", "--Inform=Audio;%Encoded_Library_Settings%", path_of(f)});
    ASSERT_EQ(0, info.exit_code) << info.err;
    std::map<std::string, std::string> theirs = options_of(info.out);
    std::map<std::string, std::string> ours = options_of(f.line);
    theirs.erase("--vbr-new");
    if (ours.count("-V") == 0) theirs.erase("-V");
    if (std::string(f.preset) == "-b 320") theirs["-b"] = "320";
    EXPECT_EQ(ours, theirs) << "mediainfo: " << info.out;

    const auto differs = mutagen_differs.find(f.file);
    EXPECT_EQ(differs == mutagen_differs.end() ? std::string(f.preset) : differs->second, mutagen_lines[i]);
  }
}

TEST(encoder_settings, csv_adds_the_line_in_its_column_after_the_counts) {
  if (!on_path("python3")) GTEST_SKIP() << "python3, whose csv module reads the output, is not installed";
  std::string command = sh_quote(RATESCOPE_BINARY) + " --format csv";
  for (const std::string& path : all_paths()) command += " " + sh_quote(path);
  // A file without an encoder's tag: the column is empty.
  const std::string untagged = std::string(RATESCOPE_TEST_DATA) + "/cbr32.mp3";
  command += " " + sh_quote(untagged);
  const std::string reader = "import csv, json, sys\nprint(json.dumps(list(csv.reader(sys.stdin, strict=True))))\n";
  const run_result r = run_command({"sh", "-c", command + " | python3 -c " + sh_quote(reader)});
  ASSERT_EQ(0, r.exit_code) << r.err;
  const json rows = json::parse(r.out);
  ASSERT_EQ(std::size(lame_files) + 2, rows.size());
  const std::vector<std::string> header = rows[0].get<std::vector<std::string>>();
  const std::size_t column = static_cast<std::size_t>(
      std::find(header.begin(), header.end(), "encoder_settings") - header.begin());
  ASSERT_LT(column, header.size()) << "no column encoder_settings";
  EXPECT_EQ("notes", header[column - 1]);
  for (std::size_t i = 0; i < std::size(lame_files); ++i) {
    const std::vector<std::string> row = rows[i + 1].get<std::vector<std::string>>();
    ASSERT_EQ(header.size(), row.size());
    EXPECT_EQ(path_of(lame_files[i]), row.front());
    EXPECT_EQ(lame_files[i].line, row[column]) << lame_files[i].file;
  }
  EXPECT_EQ(untagged, rows.back()[0]);
  EXPECT_EQ("", rows.back()[column]);
}

// The text of the cell under "Encoder settings" of each row of the HTML
// report.
std::vector<std::string> settings_cells(const std::string& html) {
  const parsed_page page(html);
  return page.texts("//table[@id='files']/tbody/tr/td[" + std::to_string(page.column("Encoder settings")) + "]");
}

TEST(encoder_settings, html_shows_the_line_beside_the_encoders_name) {
  const std::string untagged = std::string(RATESCOPE_TEST_DATA) + "/cbr32.mp3";
  const run_result r = run_binary({"--format", "html", "-j", "1", settings_dir + "lame_v2.mp3",
                                   settings_dir + "lame_abr160.mp3", untagged});
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ((std::vector<std::string>{"-V 2 -q 0 -m j --lowpass 18.5 -b 32", "--abr 160 -q 3 -m j --lowpass 17.5", ""}),
            settings_cells(r.out));
}

TEST(encoder_settings, the_charts_facts_line_names_the_preset_after_the_encoder) {
  const scratch_folder folder;
  const struct {
    const char* file;
    const char* encoder;
  } cases[] = {{"lame_v0", "LAME3.100 -V 0"}, {"lame_abr64", "LAME3.100 --abr 64"}, {"lame_b320", "LAME3.100 -b 320"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string output = folder.path(std::string(c.file) + ".svg");
    const run_result r = run_binary({"-p", "chart", "-o", output, settings_dir + c.file + ".mp3"});
    ASSERT_EQ(0, r.exit_code) << r.err;
    const svg_document svg(read_file(output));
    ASSERT_TRUE(svg.valid());
    const std::vector<std::string> facts = svg.texts("facts");
    ASSERT_EQ(1u, facts.size());
    const std::string& line = facts[0];
    EXPECT_EQ(line.size() - std::string(c.encoder).size(), line.rfind(c.encoder)) << line;
  }
}

}  // namespace
}  // namespace ratescope::test
