// libratescope's C interface: what a C program reads through it (the
// read_record program, compiled as C) against the JSON the built ratescope
// writes for the same file, by path and from bytes; failures with their
// codes and messages; calls that can make no record; two threads at once.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ratescope.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

using nlohmann::json;

const std::string program = RATESCOPE_BINARY;
const std::string reader = RATESCOPE_READ_RECORD;
const std::string sample = RATESCOPE_SAMPLE;

// A file with damage of several kinds and a second stream: an ID3v2 tag
// with junk after it, a Xing header counting frames it lacks, junk between
// frames, a header of the bad bitrate index, a joined file with its own
// Info header, a frame with a CRC, the last frame cut short before an ID3v1
// tag.
std::string damaged_file() {
  const std::string bad_header("\xFF\xFB\xF0\x44", 4);
  const std::string id3v1 = "TAG" + std::string(125, '\0');
  mp3_builder b;
  b.id3v2(64).zeros(7).xing_frame(byte2(9), 40, 30000).encoder_tag("LAME3.100", 4, 576, 1000);
  b.frames(byte2(9), 12).raw(std::string(23, '\x55')).frames(byte2(11), 6).raw(bad_header).frames(byte2(9), 5);
  b.xing_frame(byte2(9), 8, 3344, 15, false, "Info").frames(byte2(9), 8);
  b.frames(byte2(9), 1, 0x40, 0xFA).raw(std::string(2, '\0')).frames(byte2(9), 3);
  const std::string whole = b.str();
  return whole.substr(0, whole.size() - 200) + id3v1;
}

// A file that begins with three ID3v2 tags in a row: 2.3.0, 2.4.0 with its
// unsynchronisation flag, 2.3.0.
std::string later_tags_file() {
  return mp3_builder{}.id3v2(100).id3v2(50, 4, 0x80).id3v2(0).frames(byte2(9), 20).str();
}

struct read_result {
  int exit_code;
  json read;  // what read_record printed
};

read_result read_record(const std::string& how, const std::string& file, bool strict = false) {
  std::vector<std::string> argv{reader, how, file};
  if (strict) argv.emplace_back("strict");
  const run_result r = run_command(argv);
  EXPECT_TRUE(r.err.empty()) << r.err;
  json read = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(read.is_discarded()) << "read_record wrote no JSON:\n" << r.out;
  return {r.exit_code, read};
}

struct program_result {
  int exit_code;
  std::string line;  // without its line end
};

program_result program_json(const std::string& file, bool strict = false) {
  std::vector<std::string> args{"--format", "json"};
  if (strict) args.emplace_back("--strict");
  args.push_back(file);
  const run_result r = run_binary(args);
  std::string line = r.out;
  EXPECT_TRUE(ends_with(line, "\n")) << line;
  if (!line.empty()) line.pop_back();
  return {r.exit_code, line};
}

// The keys of the checks of the audio, which read_record prints apart
// ("extra", "checks") in the layout of the JSON line's keys of these names.
const char* const check_keys[] = {"audio_checksum", "frame_crc", "side_information"};

// Compares what the reader got with the program's line, naming the fields
// that differ. Where the line has a key of the checks, the readers' value
// of it must be the line's too.
void expect_same_as_program(const read_result& got, const program_result& expected) {
  EXPECT_EQ(expected.exit_code, got.exit_code);
  EXPECT_EQ(expected.exit_code, got.read["extra"]["exit_code"]);
  EXPECT_EQ(expected.line, got.read["json"].get<std::string>());
  const json program_record = json::parse(expected.line);
  json read = got.read["record"];
  for (const char* key : check_keys)
    if (program_record.contains(key)) read[key] = got.read["extra"]["checks"][key];
  EXPECT_EQ(program_record, read) << "fields that differ (from the program's to the readers'): "
                                  << json::diff(program_record, read).dump();
}

TEST(c_interface, reads_every_field_the_program_writes_as_json) {
  const scratch_folder s;
  const std::string damaged = s.write("damaged.mp3", damaged_file());
  const std::string later_tags = s.write("later.mp3", later_tags_file());
  const struct {
    const char* what;
    std::string file;
    bool strict;
  } cases[] = {
      {"the sample", sample, false},
      {"an encoder-made file with an ID3v2 tag", std::string(RATESCOPE_TEST_DATA) + "/id3v2_tagged.mp3", false},
      {"a mono MPEG-2 file with an ID3v1 tag", std::string(RATESCOPE_TEST_DATA) + "/mpeg2_vbr_mono_tagged.mp3", false},
      {"a damaged file", damaged, false},
      {"three ID3v2 tags in a row, the second of ID3v2.4", later_tags, false},
      {"a damaged file, strict: 65 with its figures", damaged, true},
  };
  for (const auto& c : cases) {
    const program_result expected = program_json(c.file, c.strict);
    for (const char* how : {"path", "bytes"}) {
      SCOPED_TRACE(std::string(c.what) + ", by " + how);
      expect_same_as_program(read_record(how, c.file, c.strict), expected);
    }
  }
  // The damaged file is what it was made to be.
  const json record = json::parse(program_json(damaged).line);
  EXPECT_GE(record["findings"]["count"].get<int>(), 5) << record["findings"];
  EXPECT_FALSE(record["tags"]["id3v1"].is_null()) << record["tags"];
  EXPECT_EQ(65, program_json(damaged, true).exit_code);
}

TEST(c_interface, gives_each_finding_its_kind_and_severity_and_each_stream_its_header) {
  const temp_file damaged(damaged_file());
  const json extra = read_record("path", damaged.path()).read["extra"];
  const json findings = json::parse(program_json(damaged.path()).line)["findings"];
  // The list holds one entry a kind found; its names are the kind table's.
  const struct {
    const char* kind;
    const char* severity;
    bool found;
  } kinds[] = {
      {"junk_after_id3v2", "note", !findings["junk_before_first_frame"].is_null()},
      {"gaps", "damage", findings["gaps"]["count"] > 0},
      {"bad_headers", "damage", !findings["bad_headers"].is_null()},
      {"last_frame_cut", "damage", findings["last_frame_missing_bytes"] > 0},
      {"vbr_frame_count", "note", !findings["vbr_frames"].is_null()},
      {"vbr_byte_count", "note", !findings["vbr_bytes"].is_null()},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    ASSERT_TRUE(k.found) << "the damaged file lacks this kind: " << findings;
    json listed = nullptr;
    for (const json& f : extra["findings"])
      if (f["kind"] == k.kind) listed = f;
    ASSERT_FALSE(listed.is_null()) << extra["findings"];
    EXPECT_EQ(k.severity, listed["severity"]);
  }
  // Each stream's header is judged on its own; JSON shows the first that is off.
  const json vbr_frames = findings["vbr_frames"];
  for (const json& f : extra["findings"])
    if (f["kind"] == "vbr_frame_count") {
      EXPECT_EQ(vbr_frames["header"], f["expected"]);
      EXPECT_EQ(vbr_frames["found"], f["found"]);
      break;
    }
  // The joined file's Info frame starts a second stream.
  ASSERT_EQ(2u, extra["streams"].size()) << extra["streams"];
  EXPECT_EQ("Xing", extra["streams"][0]["vbr_header"]["kind"]);
  EXPECT_EQ("LAME3.100", extra["streams"][0]["encoder"]);
  EXPECT_EQ("Info", extra["streams"][1]["vbr_header"]["kind"]);
  EXPECT_GT(extra["streams"][1]["position"], extra["streams"][0]["position"]);
  // The first frame's header word is the file's bytes there.
  const json first = json::parse(program_json(damaged.path()).line)["first_frame"];
  EXPECT_EQ(0xFFFB9040u, extra["header"]) << first;
}

TEST(c_interface, gives_the_id3v2_tags_after_the_first_with_their_headers) {
  const temp_file file(later_tags_file());
  const json tags = json::parse(program_json(file.path()).line)["tags"];
  ASSERT_EQ(2u, tags["later_id3v2"].size()) << tags;
  for (const char* how : {"path", "bytes"}) {
    SCOPED_TRACE(how);
    const json read = read_record(how, file.path()).read;
    EXPECT_EQ(tags, read["record"]["tags"]);
    EXPECT_EQ(json::parse(R"([{"flags":128,"tag_size":50},{"flags":0,"tag_size":0}])"), read["extra"]["later_id3v2"]);
  }
  // A file of one tag, or none, has no later ones.
  for (const std::string& one : {sample, std::string(RATESCOPE_TEST_DATA) + "/id3v2_tagged.mp3"})
    EXPECT_EQ(json::array(), read_record("path", one).read["extra"]["later_id3v2"]) << one;

  rs_record* record = nullptr;
  ASSERT_EQ(0, rs_analyse_path(file.path().c_str(), nullptr, &record));
  ASSERT_EQ(2u, rs_record_later_id3v2_tags(record));
  rs_later_id3v2_tag tag{};
  tag.size = sizeof tag;
  ASSERT_EQ(1, rs_record_later_id3v2_tag(record, 0, &tag));
  EXPECT_EQ(110u, tag.position);
  EXPECT_EQ(60u, tag.length);
  EXPECT_EQ(0x80u, tag.flags);
  EXPECT_EQ(4u, tag.major);
  // A caller whose struct ends before the header gets the place alone.
  rs_later_id3v2_tag older{};
  older.size = offsetof(rs_later_id3v2_tag, major);
  older.major = 99;
  ASSERT_EQ(1, rs_record_later_id3v2_tag(record, 1, &older));
  EXPECT_EQ(170u, older.position);
  EXPECT_EQ(99u, older.major) << "written past the caller's size";
  EXPECT_EQ(0, rs_record_later_id3v2_tag(record, 2, &tag));
  EXPECT_EQ(0u, tag.position);
  EXPECT_EQ(-1, rs_record_later_id3v2_tag(record, 0, nullptr));
  EXPECT_EQ(-1, rs_record_later_id3v2_tag(nullptr, 0, &tag));
  EXPECT_EQ(0u, rs_record_later_id3v2_tags(nullptr));
  rs_record_free(record);
}

// What the checks of the audio read and found, through their readers, on
// files an encoder made (tests/data/damaged) and ones made from them.
TEST(c_interface, gives_the_checks_of_the_audio_of_each_stream_and_frame) {
  const std::string data = std::string(RATESCOPE_TEST_DATA) + "/damaged/";
  const scratch_folder s;
  // Two encoded files joined: a second stream with a tag of its own.
  const std::string joined =
      s.write("joined.mp3", read_file(data + "clean_cbr128.mp3") + read_file(data + "clean_vbr_mono.mp3"));
  const std::string damaged = s.write("damaged.mp3", damaged_file());
  const struct {
    const char* what;
    std::string file;
    const char* checks;  // as read_record prints them
  } cases[] = {
      {"3 frames of a protected file changed, its CRCs and side information with them", data + "side_flipped_crc.mp3",
       R"({"audio_checksum":{"position":0,"checked":true,"expected_length":14993,"found_length":14993,
           "expected_crc":16657,"found_crc":451,"holds":false,"later_streams":[]},
           "frame_crc":{"checked":41,"failed":3,"first_position":2193},
           "side_information":{"checked":41,"failed":3,"first_position":6948}})"},
      {"the protected file it was made from", data + "clean_crc112.mp3",
       R"({"audio_checksum":{"position":0,"checked":true,"expected_length":14993,"found_length":14993,
           "expected_crc":16657,"found_crc":16657,"holds":true,"later_streams":[]},
           "frame_crc":{"checked":41,"failed":0,"first_position":null},
           "side_information":{"checked":41,"failed":0,"first_position":null}})"},
      {"a Layer II file: frame CRCs, no side information, no encoder's tag", data + "side_flipped_crc_layer2.mp2",
       R"({"audio_checksum":null,"frame_crc":{"checked":39,"failed":3,"first_position":1251},
           "side_information":{"checked":0,"failed":0,"first_position":null}})"},
      {"a file cut short: the lengths differ, no CRC is computed", data + "cut_at_frame.mp3",
       R"({"audio_checksum":{"position":0,"checked":true,"expected_length":17135,"found_length":12537,
           "expected_crc":16328,"found_crc":null,"holds":false,"later_streams":[]},
           "frame_crc":null,"side_information":{"checked":30,"failed":0,"first_position":null}})"},
      {"two files joined: a checksum a stream", joined,
       R"({"audio_checksum":{"position":0,"checked":true,"expected_length":17135,"found_length":17135,
           "expected_crc":16328,"found_crc":16328,"holds":true,
           "later_streams":[{"position":17135,"checked":true,"expected_length":10500,"found_length":10500,
                             "expected_crc":21560,"found_crc":21560,"holds":true}]},
           "frame_crc":null,"side_information":{"checked":82,"failed":0,"first_position":null}})"},
      {"a tag whose length and CRC are zero checks nothing; a protected frame of zero CRC", damaged,
       R"({"audio_checksum":{"position":81,"checked":false,"expected_length":0,"found_length":11289,
           "expected_crc":0,"found_crc":null,"holds":null,"later_streams":[]},
           "frame_crc":{"checked":1,"failed":1,"first_position":15123},
           "side_information":{"checked":37,"failed":0,"first_position":null}})"},
      {"a file not scanned", std::string(RATESCOPE_TEST_DATA) + "/noise.wav",
       R"({"audio_checksum":null,"frame_crc":null,"side_information":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* how : {"path", "bytes"}) {
      SCOPED_TRACE(how);
      EXPECT_EQ(json::parse(c.checks), read_record(how, c.file).read["extra"]["checks"]);
    }
  }

  // What fails is a finding of its own kind, with the check's numbers.
  const json extra = read_record("path", data + "side_flipped_crc.mp3").read["extra"];
  const json checks = extra["checks"];
  const json sum = checks["audio_checksum"];
  const struct {
    const char* kind;
    json position, count, bytes, expected, found;
  } findings[] = {
      {"audio_checksum", sum["position"], 1, sum["found_length"], sum["expected_crc"], sum["found_crc"]},
      {"frame_crc", checks["frame_crc"]["first_position"], checks["frame_crc"]["failed"], 0, 0, 0},
      {"side_information", checks["side_information"]["first_position"], checks["side_information"]["failed"], 0, 0, 0},
  };
  ASSERT_EQ(std::size(findings), extra["findings"].size()) << extra["findings"];
  for (std::size_t i = 0; i < std::size(findings); ++i) {
    const auto& f = findings[i];
    const json expected = {{"kind", f.kind},    {"severity", "damage"},   {"position", f.position}, {"count", f.count},
                           {"bytes", f.bytes}, {"expected", f.expected}, {"found", f.found}};
    EXPECT_EQ(expected, extra["findings"][i]);
  }
  EXPECT_EQ(7, json::parse(program_json(data + "side_flipped_crc.mp3").line)["findings"]["count"]);
  const json cut = read_record("path", data + "cut_at_frame.mp3").read["extra"]["findings"];
  EXPECT_TRUE(std::any_of(cut.begin(), cut.end(), [](const json& f) {
    return f["kind"] == "audio_length" && f["severity"] == "damage" && f["expected"] == 17135 && f["found"] == 12537;
  })) << cut;
}

TEST(c_interface, failed_files_return_their_code_and_message_with_a_record) {
  const scratch_folder s;
  const struct {
    const char* what;
    std::string file;
    int code;
    const char* message;
    const char* detail;  // nullptr for none
  } cases[] = {
      {"a missing file", s.path("missing.mp3"), 66, "No such file or directory", nullptr},
      {"a folder", s.dir(), 66, "Is a directory (use -r to walk it)", nullptr},
      {"a WAV file", std::string(RATESCOPE_TEST_DATA) + "/noise.wav", 65, "Unsupported file format.",
       "The file looks like a RIFF/WAVE file, not MPEG audio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const read_result got = read_record("path", c.file);
    EXPECT_EQ(c.code, got.exit_code);
    const json error = got.read["record"]["error"];
    EXPECT_EQ(c.message, error["message"]) << error;
    EXPECT_EQ(c.code, error["exit_code"]) << error;
    EXPECT_EQ(c.detail == nullptr ? json(nullptr) : json(c.detail), error["detail"]) << error;
    expect_same_as_program(got, program_json(c.file));
  }
  // The WAV file's bytes fail as its path does.
  const std::string wav = std::string(RATESCOPE_TEST_DATA) + "/noise.wav";
  EXPECT_EQ(read_record("path", wav).read["record"], read_record("bytes", wav).read["record"]);
}

TEST(c_interface, calls_that_can_make_no_record_return_64_and_leave_none) {
  const rs_options good{sizeof(rs_options), 0, 0, 0, 0};
  rs_record* record = reinterpret_cast<rs_record*>(&record);  // anything but null
  EXPECT_EQ(RS_USAGE, rs_analyse_path(nullptr, &good, &record));
  EXPECT_EQ(nullptr, record);
  EXPECT_EQ(RS_USAGE, rs_analyse_path(sample.c_str(), &good, nullptr));
  EXPECT_EQ(RS_USAGE, rs_analyse_bytes(nullptr, "", 0, &good, &record));
  EXPECT_EQ(RS_USAGE, rs_analyse_bytes("x", nullptr, 10, &good, &record));
  EXPECT_EQ(nullptr, record);

  // Options: a size short of the size field, or fields past those the
  // library knows that are set, cannot be honoured; zeros past them can.
  // The new field fills the struct to its end: padding after it would
  // hold whatever the stack held, and the library reads every byte past
  // the fields it knows.
  struct later_options {
    rs_options known;
    std::int64_t later_field;
  };
  static_assert(sizeof(later_options) == sizeof(rs_options) + sizeof(std::int64_t));
  const struct {
    const char* what;
    later_options given;
    int code;
  } options[] = {
      {"a size of 0", {{0, 0, 0, 0, 0}, 0}, RS_USAGE},
      {"a later struct with its new field zero", {{sizeof(later_options), 0, 0, 0, 0}, 0}, RS_OK},
      {"a later struct with its new field set", {{sizeof(later_options), 0, 0, 0, 0}, 1}, RS_USAGE},
      {"strict", {{sizeof(rs_options), 1, 0, 0, 0}, 0}, RS_DATA_ERROR},
      {"an older struct without strict", {{sizeof(std::size_t), 1, 0, 0, 0}, 0}, RS_OK},
      {"an older struct with strict, without fail_on", {{offsetof(rs_options, fail_on), 1, 0, 0, 0}, 0}, RS_DATA_ERROR},
      {"failing on damage", {{sizeof(rs_options), 0, RS_FAIL_DAMAGE, 0, 0}, 0}, RS_DATA_ERROR},
      {"failing on notes", {{sizeof(rs_options), 0, RS_FAIL_NOTES, 0, 0}, 0}, RS_DATA_ERROR},
      {"failing on what the library does not know", {{sizeof(rs_options), 0, 8, 0, 0}, 0}, RS_USAGE},
  };
  // The damaged file fails with strict alone.
  const temp_file damaged(damaged_file());
  for (const auto& o : options) {
    SCOPED_TRACE(o.what);
    rs_record* made = nullptr;
    EXPECT_EQ(o.code, rs_analyse_path(damaged.path().c_str(), &o.given.known, &made));
    EXPECT_EQ(o.code != RS_USAGE, made != nullptr);
    rs_record_free(made);
  }
  // No options: the defaults. Bytes in memory of no length: a record.
  rs_record* made = nullptr;
  EXPECT_EQ(RS_OK, rs_analyse_path(sample.c_str(), nullptr, &made));
  rs_record_free(made);
  EXPECT_EQ(RS_DATA_ERROR, rs_analyse_bytes("empty.mp3", nullptr, 0, nullptr, &made));
  ASSERT_NE(nullptr, made);
  EXPECT_STREQ("empty.mp3", rs_record_file(made));
  EXPECT_EQ(0, rs_record_scanned(made));
  rs_record_free(made);
  EXPECT_STREQ(RATESCOPE_VERSION, rs_version());
}

// Several threads analyse at once, each its own file, as the library
// promises: the records are those one thread alone makes.
TEST(c_interface_threads, two_threads_analyse_different_files_at_once) {
  const temp_file damaged(damaged_file());
  const std::string damaged_bytes = damaged_file();
  const auto json_of = [](rs_record* record) {
    char* text = nullptr;
    EXPECT_EQ(0, rs_record_json(record, &text));
    std::string line = text != nullptr ? text : "";
    rs_string_free(text);
    rs_record_free(record);
    return line;
  };
  const auto by_path = [&](const std::string& file) {
    rs_record* record = nullptr;
    rs_analyse_path(file.c_str(), nullptr, &record);
    return json_of(record);
  };
  const auto from_bytes = [&] {
    rs_record* record = nullptr;
    rs_analyse_bytes(damaged.path().c_str(), damaged_bytes.data(), damaged_bytes.size(), nullptr, &record);
    return json_of(record);
  };
  const std::string sample_line = program_json(sample).line;
  const std::string damaged_line = program_json(damaged.path()).line;

  // Both threads start their work once both run.
  std::atomic<int> ready{0};
  const auto wait_for_both = [&] {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
  };
  constexpr int rounds = 8;
  std::vector<std::string> sample_lines, damaged_lines;
  std::thread first([&] {
    wait_for_both();
    for (int i = 0; i < rounds; ++i) sample_lines.push_back(by_path(sample));
  });
  std::thread second([&] {
    wait_for_both();
    for (int i = 0; i < rounds; ++i) damaged_lines.push_back(i % 2 == 0 ? from_bytes() : by_path(damaged.path()));
  });
  first.join();
  second.join();
  ASSERT_EQ(std::size_t{rounds}, sample_lines.size());
  ASSERT_EQ(std::size_t{rounds}, damaged_lines.size());
  for (int i = 0; i < rounds; ++i) {
    EXPECT_EQ(sample_line, sample_lines[i]) << "round " << i;
    EXPECT_EQ(damaged_line, damaged_lines[i]) << "round " << i;
  }
}

}  // namespace
}  // namespace ratescope::test

namespace ratescope::test {
namespace {

// The loudness read through rs_record_loudness against the program's JSON
// for the same file; silence; a caller's options of the size before the
// option was added, which decode nothing.
TEST(c_interface, reads_the_loudness_the_program_measures) {
  const json expected = json::parse(run_command({program, "--loudness", "--format", "json", sample}).out);
  ASSERT_TRUE(expected["loudness"].is_object()) << expected;
  rs_options options{};
  options.size = sizeof options;
  options.loudness = 1;
  rs_record* record = nullptr;
  ASSERT_EQ(RS_OK, rs_analyse_path(sample.c_str(), &options, &record));
  rs_loudness loudness{};
  loudness.size = sizeof loudness;
  EXPECT_EQ(1, rs_record_loudness(record, &loudness));
  EXPECT_EQ(0, loudness.silent);
  EXPECT_DOUBLE_EQ(expected["loudness"]["integrated_lufs"].get<double>(), loudness.integrated_lufs);
  EXPECT_DOUBLE_EQ(expected["loudness"]["range_lu"].get<double>(), loudness.range_lu);
  EXPECT_DOUBLE_EQ(expected["loudness"]["true_peak_dbtp"].get<double>(), loudness.true_peak_dbtp);
  EXPECT_EQ(expected["decoding"]["samples"].get<std::uint64_t>(), loudness.samples);
  EXPECT_EQ(expected["decoding"]["decode_errors"].get<std::uint64_t>(), loudness.decode_errors);
  rs_record_free(record);

  const std::string silent = mp3_builder{}.frames(byte2(9), 40).str();
  ASSERT_EQ(RS_OK, rs_analyse_bytes("silent.mp3", silent.data(), silent.size(), &options, &record));
  EXPECT_EQ(1, rs_record_loudness(record, &loudness));
  EXPECT_EQ(1, loudness.silent);
  EXPECT_EQ(0, loudness.has_peak);
  EXPECT_EQ(40u * 1152u, loudness.samples);
  rs_record_free(record);

  rs_options older{};
  older.size = offsetof(rs_options, loudness);
  ASSERT_EQ(RS_OK, rs_analyse_path(sample.c_str(), &older, &record));
  loudness.integrated_lufs = 1;
  EXPECT_EQ(0, rs_record_loudness(record, &loudness));
  EXPECT_EQ(0, loudness.integrated_lufs);
  rs_record_free(record);
}

}  // namespace
}  // namespace ratescope::test
