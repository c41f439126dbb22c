// The checks of what lies inside the frames, through the built binary, on
// encoder-made files: the damaged tree and its manifest (each damaged file
// gets the findings its damage gives, at the frames it touched), the
// frame CRCs beside ffmpeg's and mp3val's, a Layer I stream built here with
// a CRC computed bit by bit, the side information beside ffmpeg's decoder,
// and clean files of every version, mode and kind of bitrate.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mp3/frame.h"
#include "support/mp3_builder.h"
#include "support/run_binary.h"
#include "support/temp_file.h"

namespace ratescope::test {
namespace {

const std::string data_dir = RATESCOPE_TEST_DATA;
const std::string damaged_dir = data_dir + "/damaged";
const std::string clean_dir = data_dir + "/clean";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The WARNING lines of a run, in order, without "WARNING: ".
std::vector<std::string> warnings_of(const run_result& run) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(run.err))
    if (starts_with(line, "WARNING: ")) found.push_back(line.substr(9));
  return found;
}

std::vector<std::string> warnings_of(const std::string& path) {
  const run_result run = run_binary({path});
  EXPECT_EQ(0, run.exit_code) << path << ": " << run.err;
  return warnings_of(run);
}

// The line of a per-frame check's finding.
const std::string crc_words = "Frames whose CRC does not hold: ";
const std::string side_words = "Frames whose side information cannot be decoded: ";

struct tally {
  std::uint64_t count = 0;
  long long first = -1;
};

// The count and first position a per-frame check's line gives; none when
// the run has no such line.
tally tally_of(const std::vector<std::string>& warnings, const std::string& words) {
  for (const std::string& line : warnings) {
    if (!starts_with(line, words)) continue;
    tally t;
    // "N (the first at byte #P)"
    t.count = std::stoull(line.substr(words.size()));
    t.first = std::stoll(line.substr(line.find('#') + 1));
    return t;
  }
  return {};
}

// The kinds of a run's warnings: each line's words before the first
// number or colon, so that "The encoder wrote 17135 bytes..." is "The
// encoder wrote".
std::multiset<std::string> kinds_of(const std::vector<std::string>& warnings) {
  std::multiset<std::string> kinds;
  for (const std::string& line : warnings) {
    std::size_t end = line.find_first_of("0123456789:");
    while (end > 0 && line[end - 1] == ' ') --end;
    kinds.insert(line.substr(0, end));
  }
  return kinds;
}

const std::string kind_audio_crc = "The audio differs from what the encoder wrote";
const std::string kind_audio_length = "The encoder wrote";
const std::string kind_frame_crc = "Frames whose CRC does not hold";
const std::string kind_side = "Frames whose side information cannot be decoded";
const std::string kind_junk_between = "Junk between frames";
const std::string kind_vbr = "The VBR header counts";

struct frame_place {
  std::size_t at;
  std::size_t length;
};

// The frames from byte 0 for as long as one follows the last one's end by
// its header's length (no free format, no ID3v2 tag: the files here have
// neither where this is used).
std::vector<frame_place> frames_of(const std::string& bytes) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  std::vector<frame_place> frames;
  std::size_t at = 0;
  while (at + 4 <= bytes.size() && mp3::is_frame_sync(byte(at), byte(at + 1)) && mp3::has_usable_rates(byte(at + 2))) {
    mp3::frame f;
    mp3::decode_header({byte(at), byte(at + 1), byte(at + 2), byte(at + 3)}, f);
    const auto length = static_cast<std::size_t>(std::max<std::int32_t>(f.length(), 0));
    if (length <= 4 || at + length > bytes.size()) break;
    frames.push_back({at, length});
    at += length;
  }
  return frames;
}

// Which frames a per-frame check flags, by index: the binary tells only
// how many and the first, so it runs on the file cut after each frame in
// turn, and a frame is flagged where the count grows. A frame's verdict
// rests on it and the frames before it alone, so the cut changes no
// verdict of the frames it keeps.
std::set<std::size_t> flagged_frames(const std::string& bytes, const std::string& words) {
  const std::vector<frame_place> frames = frames_of(bytes);
  EXPECT_GT(frames.size(), 10u) << "the walk found too few frames";
  const scratch_folder scratch;
  std::set<std::size_t> flagged;
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::string cut = scratch.write("cut.mp3", bytes.substr(0, frames[i].at + frames[i].length));
    const std::uint64_t count = tally_of(warnings_of(cut), words).count;
    if (count > before) flagged.insert(i);
    EXPECT_LE(count, before + 1) << "one frame more made the count grow by more than one, at frame " << i;
    before = count;
  }
  return flagged;
}

std::string set_text(const std::set<std::size_t>& values) {
  std::string text = "{";
  for (std::size_t v : values) text += (text.size() > 1 ? "," : "") + std::to_string(v);
  return text + "}";
}

// One line of the damage manifest.
struct manifest_line {
  std::string damage, made_from, where;
  std::set<std::size_t> frames;  // for "frames A,B,C"
};

std::map<std::string, manifest_line> read_manifest() {
  std::map<std::string, manifest_line> lines;
  std::istringstream in(read_file(damaged_dir + "/MANIFEST.tsv"));
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    manifest_line m;
    std::getline(fields, name, '\t');
    std::getline(fields, m.damage, '\t');
    std::getline(fields, m.made_from, '\t');
    std::getline(fields, m.where, '\t');
    if (starts_with(m.where, "frames ") && m.where.find('-') == std::string::npos) {
      std::istringstream list(m.where.substr(7));
      std::string index;
      while (std::getline(list, index, ',')) m.frames.insert(std::stoul(index));
    }
    lines[name] = m;
  }
  return lines;
}

// The byte positions ffmpeg read as packets but made no frame of, with
// extra options for its decoder; the side data ffprobe prints after a
// packet's position is cut off. The decoder leaves the encoder's delay in
// (skip_manual), else a first frame shorter than the delay would give no
// frame either.
std::set<std::size_t> rejected_by_ffmpeg(const std::string& path, const std::vector<std::string>& decoder_options = {}) {
  const auto positions = [](const run_result& run) {
    std::set<std::size_t> found;
    for (const std::string& line : lines_of(run.out))
      if (!line.empty() && line[0] >= '0' && line[0] <= '9') found.insert(std::stoul(line.substr(0, line.find(','))));
    return found;
  };
  std::vector<std::string> frames_command{"ffprobe", "-v", "quiet", "-flags2", "+skip_manual"};
  frames_command.insert(frames_command.end(), decoder_options.begin(), decoder_options.end());
  for (const char* arg : {"-show_frames", "-show_entries", "frame=pkt_pos", "-of", "csv=p=0"}) frames_command.push_back(arg);
  frames_command.push_back(path);
  const std::set<std::size_t> decoded = positions(run_command(frames_command));
  const std::set<std::size_t> packets = positions(
      run_command({"ffprobe", "-v", "quiet", "-show_packets", "-show_entries", "packet=pos", "-of", "csv=p=0", path}));
  EXPECT_FALSE(packets.empty()) << "ffprobe read no packet of " << path;
  std::set<std::size_t> rejected;
  std::set_difference(packets.begin(), packets.end(), decoded.begin(), decoded.end(),
                      std::inserter(rejected, rejected.begin()));
  return rejected;
}

std::size_t lines_containing(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (const std::string& line : lines_of(text)) count += contains(line, part);
  return count;
}

// ffmpeg's decoder with its CRC check on: the frames whose CRC it reports
// (with "repeat", each on a line, where it would fold equal lines into one).
std::size_t ffmpeg_crc_mismatches(const std::string& path) {
  return lines_containing(
      run_command({"ffmpeg", "-nostdin", "-v", "repeat+error", "-err_detect", "crccheck", "-i", path, "-f", "null", "-"})
          .err,
      "CRC mismatch");
}

// mp3val's count of frames whose CRC is wrong (it reads Layer III only); 0
// when it says nothing of CRCs.
std::size_t mp3val_wrong_crcs(const std::string& path) {
  for (const std::string& line : lines_of(run_command({"mp3val", path}).out)) {
    const std::size_t at = line.find("Wrong CRC in ");
    if (at != std::string::npos) return std::stoul(line.substr(at + 13));
  }
  return 0;
}

void require_tools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    ASSERT_TRUE(on_path(tool)) << tool << " is not installed: scripts/install-deps installs it";
}

// -- The damaged tree --------------------------------------------------------

TEST(damaged_files, each_file_gets_the_findings_its_damage_gives_at_the_frames_it_touched) {
  const std::map<std::string, manifest_line> manifest = read_manifest();
  // The warning kinds of each damaged file, and the frames each per-frame
  // check flags. A frame's CRC fails exactly where bits it covers were
  // flipped. Side information is flagged at every frame whose fields were
  // overwritten, and sometimes at the frame after one: the reservoir holds
  // what the damaged frame's part2_3_length says it left, so when that
  // claims more than the frame holds (or other lengths than the encoder
  // wrote), the next frame's main_data_begin reaches back past what is
  // held. Flipped side information that keeps every field possible is
  // flagged by the CRC alone (frame 6 of side_flipped_crc.mp3, 15 of
  // side_flipped_crc_mpeg2.mp3).
  const struct {
    const char* name;
    std::multiset<std::string> kinds;
    std::set<std::size_t> crc_frames;
    std::set<std::size_t> side_frames;
  } files[] = {
      {"main_data_flipped.mp3", {kind_audio_crc}, {}, {}},
      {"main_data_flipped_mono.mp3", {kind_audio_crc}, {}, {}},
      {"side_overwritten.mp3", {kind_audio_crc, kind_side}, {}, {8, 20, 21, 22, 30, 31}},
      {"side_overwritten_mono.mp3", {kind_audio_crc, kind_side}, {}, {5, 6, 17, 18, 30, 31}},
      {"side_big_values.mp3", {kind_audio_crc, kind_side}, {}, {7, 19}},
      {"side_block_type_0.mp3", {kind_audio_crc, kind_side}, {}, {9, 22}},
      {"side_flipped_crc.mp3", {kind_audio_crc, kind_frame_crc, kind_side}, {6, 19, 30}, {19, 20, 30}},
      {"side_flipped_crc_mpeg2.mp3", {kind_audio_crc, kind_frame_crc, kind_side}, {4, 15, 26}, {4, 26}},
      // twolame writes no encoder tag: no audio CRC to hold the file to.
      {"side_flipped_crc_layer2.mp2", {kind_frame_crc}, {3, 9, 20}, {}},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const auto line = manifest.find(file.name);
    ASSERT_NE(manifest.end(), line) << "no line for the file in the manifest";
    const manifest_line& damage = line->second;
    const std::string bytes = read_file(damaged_dir + "/" + file.name);
    const std::vector<std::string> warnings = warnings_of(damaged_dir + "/" + file.name);
    EXPECT_EQ(file.kinds, kinds_of(warnings)) << "warnings: " << ::testing::PrintToString(warnings);

    if (damage.damage == "side-flip") {
      EXPECT_EQ(damage.frames, file.crc_frames) << "the CRCs fail at the flipped frames";
    }
    EXPECT_EQ(file.crc_frames, flagged_frames(bytes, crc_words)) << "frame CRC";
    if (!file.side_frames.empty() || damage.damage != "side-flip") {
      const std::set<std::size_t> side = flagged_frames(bytes, side_words);
      EXPECT_EQ(file.side_frames, side) << "side information";
      if (damage.damage != "main-data" && damage.damage != "side-flip") {
        for (std::size_t i : damage.frames) {
          EXPECT_EQ(1u, side.count(i)) << "overwritten frame " << i << " not flagged";
        }
      }
      for (std::size_t i : side) {
        EXPECT_TRUE(damage.frames.count(i) != 0 || damage.frames.count(i - 1) != 0)
            << "frame " << i << " flagged, neither damaged nor right after a damaged frame";
      }
    }
  }
}

TEST(damaged_files, the_audio_checksum_line_gives_the_bytes_crc_and_the_encoders) {
  // The encoder's tag carries the CRC-16/ARC of the bytes after its frame;
  // the line gives that of the damaged file's bytes beside the tag's, which
  // is that of the clean file it was made from.
  const std::map<std::string, manifest_line> manifest = read_manifest();
  const auto crc_text = [](std::uint16_t crc) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", crc);
    return std::string(text);
  };
  for (const char* name : {"main_data_flipped.mp3", "main_data_flipped_mono.mp3", "side_overwritten.mp3",
                           "side_big_values.mp3", "zero_block.mp3"}) {
    SCOPED_TRACE(name);
    const std::string damaged = read_file(damaged_dir + "/" + name);
    const std::string clean = read_file(damaged_dir + "/" + manifest.at(name).made_from);
    const std::size_t audio_from = frames_of(clean).at(0).length;
    const std::string expected = kind_audio_crc + ": its checksum is " + crc_text(crc16_arc(damaged.substr(audio_from))) +
                                 ", the encoder's tag says " + crc_text(crc16_arc(clean.substr(audio_from)));
    const std::vector<std::string> warnings = warnings_of(damaged_dir + "/" + name);
    EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(), expected)) << ::testing::PrintToString(warnings);
  }
}

TEST(damaged_files, the_structure_damages_get_the_scans_findings_and_the_audio_length) {
  const std::map<std::string, manifest_line> manifest = read_manifest();
  // Cut and appended frames change the length the encoder's tag gives,
  // from its frame (at byte 0) to the end of the audio: the clean file's
  // size then, the damaged file's now; no CRC is computed over a length
  // that does not hold.
  for (const char* name : {"cut_at_frame.mp3", "frames_appended.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = damaged_dir + "/" + name;
    const auto clean_size = std::filesystem::file_size(damaged_dir + "/" + manifest.at(name).made_from);
    const auto size = std::filesystem::file_size(path);
    const std::vector<std::string> warnings = warnings_of(path);
    EXPECT_EQ((std::multiset<std::string>{kind_vbr, kind_vbr, kind_audio_length}), kinds_of(warnings))
        << ::testing::PrintToString(warnings);
    EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(),
                            "The encoder wrote " + std::to_string(clean_size) + " bytes of audio, the file holds " +
                                std::to_string(size)));
  }

  // Zeroed bytes from the middle of a frame on: the scan skips them as junk,
  // the audio's CRC fails, and the one frame whose side information is
  // flagged is the first after them, whose main data begins main_data_begin
  // bytes back, inside the zeros. No frame holds a CRC or bad fields.
  const std::string path = damaged_dir + "/zero_block.mp3";
  const std::string bytes = read_file(path);
  const std::string& where = manifest.at("zero_block.mp3").where;  // "bytes FROM-TO"
  const std::size_t zeros_end = std::stoul(where.substr(where.find('-') + 1)) + 1;
  const std::size_t resync = bytes.find("\xFF\xFB", zeros_end);
  ASSERT_NE(std::string::npos, resync);
  const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
  const unsigned main_data_begin = (byte(resync + 4) << 1) | (byte(resync + 5) >> 7);  // 9 bits, MPEG-1
  EXPECT_LT(resync + 4 + 32 - main_data_begin, zeros_end) << "the frame's main data begins past the zeros";
  const std::vector<std::string> warnings = warnings_of(path);
  EXPECT_EQ((std::multiset<std::string>{kind_junk_between, kind_vbr, kind_audio_crc, kind_side}), kinds_of(warnings))
      << ::testing::PrintToString(warnings);
  const tally side = tally_of(warnings, side_words);
  EXPECT_EQ(1u, side.count);
  EXPECT_EQ(static_cast<long long>(resync), side.first);
}

TEST(damaged_files, the_clean_inputs_of_the_damage_get_no_warning) {
  for (const char* name : {"clean_cbr128.mp3", "clean_vbr_mono.mp3", "clean_crc112.mp3", "clean_crc_mpeg2_vbr.mp3",
                           "clean_crc_mpeg25_mono.mp3", "clean_crc_layer2.mp2", "clean_free200.mp3"}) {
    const std::vector<std::string> warnings = warnings_of(damaged_dir + "/" + name);
    EXPECT_TRUE(warnings.empty()) << name << ": " << ::testing::PrintToString(warnings);
  }
}

// -- Frame CRCs beside ffmpeg and mp3val -------------------------------------

// The protected files lame -p and twolame --protect made.
const char* const protected_files[] = {
    "crc_l3_mpeg1_joint.mp3",         "crc_l3_mpeg1_mono.mp3",         "crc_l3_mpeg2_joint.mp3",
    "crc_l3_mpeg25_mono.mp3",         "crc_l2_44100_b.mp2",            "crc_l2_48000_a_joint.mp2",
    "crc_l2_48000_a.mp2",             "crc_l2_48000_c_mono.mp2",       "crc_l2_32000_d.mp2",
    "crc_l2_24000_lsf_joint.mp2",     "damaged/clean_crc112.mp3",      "damaged/clean_crc_mpeg2_vbr.mp3",
    "damaged/clean_crc_mpeg25_mono.mp3", "damaged/clean_crc_layer2.mp2",
};

bool is_layer3(const std::string& name) { return ends_with(name, ".mp3"); }

TEST(frame_crc_peers, clean_protected_files_have_no_crc_finding_and_ffmpeg_and_mp3val_agree) {
  require_tools({"ffmpeg", "mp3val"});
  for (const char* name : protected_files) {
    SCOPED_TRACE(name);
    const std::string path = data_dir + "/" + name;
    EXPECT_EQ(0u, tally_of(warnings_of(path), crc_words).count);
    EXPECT_EQ(0u, ffmpeg_crc_mismatches(path)) << "ffmpeg doubts the encoder's file";
    if (is_layer3(name)) {
      EXPECT_EQ(0u, mp3val_wrong_crcs(path)) << "mp3val doubts the encoder's file";
    }
  }
}

TEST(frame_crc_peers, flipped_covered_bits_fail_the_frames_ffmpeg_and_mp3val_find) {
  require_tools({"ffmpeg", "ffprobe", "mp3val"});
  // One bit of the first byte after the CRC field (side information or bit
  // allocation, which every layout covers) turned over in three frames.
  const scratch_folder scratch;
  for (const char* name : protected_files) {
    SCOPED_TRACE(name);
    std::string bytes = read_file(data_dir + "/" + name);
    const std::vector<frame_place> frames = frames_of(bytes);
    ASSERT_GT(frames.size(), 5u);
    const std::set<std::size_t> flipped{2, frames.size() / 2, frames.size() - 2};
    for (std::size_t i : flipped) bytes[frames[i].at + 6] = static_cast<char>(bytes[frames[i].at + 6] ^ 0x10);
    const std::string path = scratch.write(std::filesystem::path(name).filename().string(), bytes);

    const tally crc = tally_of(warnings_of(path), crc_words);
    EXPECT_EQ(flipped.size(), crc.count);
    EXPECT_EQ(static_cast<long long>(frames[*flipped.begin()].at), crc.first);
    // ffmpeg reports each mismatch; with explode it drops those frames,
    // which tells where they are.
    EXPECT_EQ(crc.count, ffmpeg_crc_mismatches(path));
    std::set<std::size_t> at;
    for (std::size_t i : flipped) at.insert(frames[i].at);
    EXPECT_EQ(at, rejected_by_ffmpeg(path, {"-err_detect", "crccheck+explode"}));
    if (is_layer3(name)) {
      EXPECT_EQ(crc.count, mp3val_wrong_crcs(path));
    }
  }
}

TEST(frame_crc_peers, the_damaged_trees_flipped_files_fail_every_frame_ffmpeg_rejects) {
  require_tools({"ffmpeg", "ffprobe", "mp3val"});
  for (const char* name : {"side_flipped_crc.mp3", "side_flipped_crc_mpeg2.mp3", "side_flipped_crc_layer2.mp2"}) {
    SCOPED_TRACE(name);
    const std::string path = damaged_dir + "/" + name;
    const std::string bytes = read_file(path);
    const std::vector<frame_place> frames = frames_of(bytes);
    std::set<std::size_t> failing_at;
    for (std::size_t i : flagged_frames(bytes, crc_words)) failing_at.insert(frames[i].at);
    const std::set<std::size_t> rejected = rejected_by_ffmpeg(path, {"-err_detect", "crccheck+explode"});
    ASSERT_FALSE(rejected.empty()) << "ffmpeg finds no CRC fault";
    EXPECT_TRUE(std::includes(failing_at.begin(), failing_at.end(), rejected.begin(), rejected.end()))
        << "ratescope " << set_text(failing_at) << ", ffmpeg " << set_text(rejected);
    EXPECT_EQ(failing_at.size(), ffmpeg_crc_mismatches(path));
    if (is_layer3(name)) {
      EXPECT_EQ(failing_at.size(), mp3val_wrong_crcs(path));
    }
  }
}

// -- Layer I, built here -----------------------------------------------------

// The frames' CRC bit by bit: polynomial 0x8005 not reflected, from
// 0xFFFF, each byte's highest bit first.
std::uint16_t reference_crc(const std::vector<bool>& bits) {
  std::uint16_t crc = 0xFFFF;
  for (bool bit : bits) {
    const bool top = (crc & 0x8000) != 0;
    crc = static_cast<std::uint16_t>(crc << 1);
    if (top != bit) crc ^= 0x8005;
  }
  return crc;
}

std::vector<bool> bits_of(const std::string& bytes, std::size_t from, std::size_t count) {
  std::vector<bool> bits;
  for (std::size_t i = 0; i < count; ++i)
    bits.push_back(((static_cast<unsigned char>(bytes[from + i / 8]) >> (7 - i % 8)) & 1) != 0);
  return bits;
}

TEST(layer1_crc, a_flipped_allocation_bit_fails_that_frame_and_a_bit_past_the_allocation_none) {
  // MPEG-1 Layer I at 128 kbit/s and 44.1 kHz: 136-byte frames. The CRC
  // covers header bytes 2 and 3, then 4 bits of allocation a subband and
  // channel, one for both channels from the joint-stereo bound on.
  const struct {
    const char* mode;
    unsigned char byte3;
    std::size_t allocation_bits;
  } modes[] = {
      {"stereo", 0x00, 32 * 2 * 4},
      {"joint stereo, bound 8", 0x50, 8 * 2 * 4 + 24 * 4},
      {"joint stereo, bound 16", 0x70, 16 * 2 * 4 + 16 * 4},
      {"mono", 0xC0, 32 * 4},
  };
  constexpr std::size_t frame_bytes = 136, frame_count = 12, flipped_in = 5, flipped_past = 8;
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.mode);
    mp3_builder stream;
    for (std::size_t i = 0; i < frame_count; ++i) {
      std::string frame(frame_bytes, '\0');
      frame[0] = '\xFF';
      frame[1] = '\xFE';  // MPEG-1 Layer I, protected
      frame[2] = static_cast<char>(byte2(4));
      frame[3] = static_cast<char>(mode.byte3);
      // Allocations 0 to 14 in turn (15 is forbidden), then scale factors.
      for (std::size_t nibble = 0; nibble < mode.allocation_bits / 4; ++nibble) {
        const auto value = static_cast<unsigned char>((nibble + i) % 15);
        frame[6 + nibble / 2] = static_cast<char>(frame[6 + nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
      }
      for (std::size_t at = 6 + mode.allocation_bits / 8; at < frame_bytes; ++at) frame[at] = static_cast<char>(at * 7);
      std::vector<bool> covered = bits_of(frame, 2, 16);
      const std::vector<bool> allocation = bits_of(frame, 6, mode.allocation_bits);
      covered.insert(covered.end(), allocation.begin(), allocation.end());
      const std::uint16_t crc = reference_crc(covered);
      frame[4] = static_cast<char>(crc >> 8);
      frame[5] = static_cast<char>(crc & 0xFF);
      // After the CRC: one frame's last allocation bit, another's first bit
      // past the allocation.
      const auto flip = [&frame](std::size_t bit) { frame[6 + bit / 8] = static_cast<char>(frame[6 + bit / 8] ^ (0x80 >> bit % 8)); };
      if (i == flipped_in) flip(mode.allocation_bits - 1);
      if (i == flipped_past) flip(mode.allocation_bits);
      stream.raw(frame);
    }
    const temp_file file(stream.str(), "layer1.mp1");
    const run_result run = run_binary({file.path()});
    ASSERT_EQ(0, run.exit_code) << run.err;
    EXPECT_TRUE(contains(run.err, std::to_string(frame_count) + " frames read")) << run.err;
    const std::vector<std::string> warnings = warnings_of(run);
    EXPECT_EQ((std::vector<std::string>{crc_words + "1 (the first at byte #" + std::to_string(flipped_in * frame_bytes) + ")"}),
              warnings);
  }
}

// -- Side information beside ffmpeg's decoder --------------------------------

TEST(side_information_peers, every_frame_ffmpeg_cannot_decode_is_flagged) {
  require_tools({"ffmpeg", "ffprobe"});
  for (const char* name : {"side_overwritten.mp3", "side_overwritten_mono.mp3", "side_big_values.mp3",
                           "side_block_type_0.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = damaged_dir + "/" + name;
    const std::string bytes = read_file(path);
    const std::vector<frame_place> frames = frames_of(bytes);
    std::set<std::size_t> flagged_at;
    for (std::size_t i : flagged_frames(bytes, side_words)) flagged_at.insert(frames[i].at);
    const std::set<std::size_t> rejected = rejected_by_ffmpeg(path);
    ASSERT_FALSE(rejected.empty()) << "ffmpeg rejects no frame: the damage is not of this kind";
    EXPECT_EQ(rejected.size(),
              lines_containing(run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}).err,
                               "Error while decoding stream"))
        << "the packets without a frame are not ffmpeg's errors";
    EXPECT_TRUE(std::includes(flagged_at.begin(), flagged_at.end(), rejected.begin(), rejected.end()))
        << "ratescope " << set_text(flagged_at) << ", ffmpeg " << set_text(rejected);
  }
}

// -- Clean files of every kind -----------------------------------------------

std::vector<std::string> clean_files() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(clean_dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool free_format(const std::string& name) { return contains(name, "_free"); }

TEST(clean_files, encoder_made_files_of_every_version_mode_and_bitrate_get_no_warning) {
  require_tools({"ffmpeg", "mp3val"});
  const std::vector<std::string> names = clean_files();
  ASSERT_GE(names.size(), 30u) << "make_clean_files.sh made more";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = clean_dir + "/" + name;
    // A last free-format frame, which no header follows, is as long as the
    // one before it: no junk after it, and no check of the audio finds
    // anything.
    const std::vector<std::string> warnings = warnings_of(path);
    EXPECT_EQ(std::multiset<std::string>{}, kinds_of(warnings)) << ::testing::PrintToString(warnings);
    if (free_format(name)) continue;  // which ffmpeg and mp3val do not read
    // The peers find the files whole.
    EXPECT_EQ("", run_command({"ffmpeg", "-nostdin", "-v", "error", "-err_detect", "crccheck", "-i", path, "-f", "null", "-"}).err);
    for (const std::string& line : lines_of(run_command({"mp3val", path}).out)) {
      EXPECT_FALSE(starts_with(line, "WARNING") && !contains(line, "No supported tags")) << line;
    }
  }
}

// A false sync in a frame of lame's 400 kbit/s free-format files (bytes FF
// FB 92 B9 at 16946 of lame_mpeg1_j_free400.mp3, inside the main data of
// the frame at 15674) is a header of a bitrate in a free-format stream: the
// walk takes it only where the frames after it confirm it, so neither that
// frame nor the false one is measured wrong and flagged.
TEST(clean_files, free_format_past_the_bitrate_table_gets_no_side_information_finding) {
  for (const std::string& name : clean_files()) {
    if (!contains(name, "free400")) continue;
    SCOPED_TRACE(name);
    const std::vector<std::string> warnings = warnings_of(clean_dir + "/" + name);
    EXPECT_EQ(std::multiset<std::string>{}, kinds_of(warnings)) << ::testing::PrintToString(warnings);
  }
}

}  // namespace
}  // namespace ratescope::test
