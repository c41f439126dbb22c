// The side-information checks on whole encoder-made files: no frame of a
// clean file is flagged, and every frame a decoder rejects in a file whose
// side information was overwritten is.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mp3/frame.h"
#include "mp3/side_info.h"
#include "support/run_binary.h"

namespace ratescope::mp3 {
namespace {

const std::string data_dir = RATESCOPE_TEST_DATA;
const std::string damaged_dir = data_dir + "/damaged";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct walked_frame {
  std::size_t position;
  std::size_t length;
  frame header;
};

// The frames of a file from its first byte (or past an ID3v2 tag) for as
// long as one header follows the last frame's end; free-format frames run
// to the next header with the same first three bytes but the padding bit.
std::vector<walked_frame> walk_frames(const std::string& bytes) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  std::size_t at = 0;
  if (bytes.compare(0, 3, "ID3") == 0 && bytes.size() >= 10)
    at = 10 + (std::size_t{byte(6)} << 21 | std::size_t{byte(7)} << 14 | std::size_t{byte(8)} << 7 | byte(9));
  std::vector<walked_frame> frames;
  while (at + 4 <= bytes.size() && is_frame_sync(byte(at), byte(at + 1)) && has_usable_rates(byte(at + 2))) {
    walked_frame f{at, 0, {}};
    decode_header({byte(at), byte(at + 1), byte(at + 2), byte(at + 3)}, f.header);
    f.length = static_cast<std::size_t>(f.header.length());
    if (f.header.bitrate == 0) {
      std::size_t next = at + 4;
      while (next + 3 <= bytes.size() && !(byte(next) == byte(at) && byte(next + 1) == byte(at + 1) &&
                                           (byte(next + 2) & 0xFD) == (byte(at + 2) & 0xFD)))
        ++next;
      f.length = (next + 3 <= bytes.size() ? next : bytes.size()) - at;
    }
    if (f.length == 0 || at + f.length > bytes.size()) break;
    frames.push_back(f);
    at += f.length;
  }
  return frames;
}

struct checked_frame {
  std::size_t index;
  std::size_t position;
  side_info_flaws flaws;
};

// Every Layer III frame of the file checked in order, one reservoir for
// them all.
std::vector<checked_frame> check_frames(const std::string& bytes) {
  std::vector<checked_frame> checked;
  main_data_reservoir reservoir;
  const std::vector<walked_frame> frames = walk_frames(bytes);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const walked_frame& f = frames[i];
    const byte_view view{reinterpret_cast<const unsigned char*>(bytes.data()) + f.position, f.length};
    const std::optional<side_info> info = read_side_info(f.header, view);
    if (!info) {
      reservoir.reset();
      continue;
    }
    side_info_flaws flaws = field_flaws(*info);
    // The one-pass digest a scan reads must tell the same.
    const std::optional<side_info_digest> digest = digest_side_info(f.header, view);
    EXPECT_TRUE(digest && digest->main_data_begin == info->main_data_begin &&
                digest->main_data_bits == info->main_data_bits() && digest->flaws == flaws)
        << "the digest of frame " << i << " differs from its side information";
    flaws.add(reservoir.feed(f.header, f.length, *info));
    checked.push_back({i, f.position, flaws});
  }
  return checked;
}

TEST(side_info_files, no_frame_of_an_encoder_made_file_is_flagged) {
  // lame and ffmpeg; CBR, ABR, VBR; MPEG-1, 2 and 2.5; mono and stereo;
  // with CRCs and in free format; and files whose main data alone is
  // damaged, which leaves the side information as the encoder wrote it.
  const struct {
    std::string path;
    std::size_t frames;
  } files[] = {
      {data_dir + "/cbr_info.mp3", 79},
      {data_dir + "/vbr_xing.mp3", 94},
      {data_dir + "/mono_vbr.mp3", 94},
      {data_dir + "/id3v2_tagged.mp3", 41},
      {data_dir + "/cbr_notag_false_sync.mp3", 78},
      {data_dir + "/cbr32.mp3", 59},
      {data_dir + "/ffmpeg_cbr32.mp3", 22},
      {data_dir + "/abr_both.mp3", 30},
      {data_dir + "/ffmpeg_vbr_mono_id3v1.mp3", 22},
      {data_dir + "/mpeg2_cbr.mp3", 42},
      {data_dir + "/mpeg2_vbr_mono_tagged.mp3", 45},
      {data_dir + "/mpeg25_cbr_mono.mp3", 16},
      {data_dir + "/mpeg25_vbr.mp3", 23},
      {damaged_dir + "/clean_cbr128.mp3", 0},
      {damaged_dir + "/clean_vbr_mono.mp3", 0},
      {damaged_dir + "/clean_crc112.mp3", 0},
      {damaged_dir + "/clean_crc_mpeg2_vbr.mp3", 0},
      {damaged_dir + "/clean_crc_mpeg25_mono.mp3", 0},
      {damaged_dir + "/clean_free200.mp3", 0},
      {damaged_dir + "/main_data_flipped.mp3", 0},
      {damaged_dir + "/main_data_flipped_mono.mp3", 0},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    const std::string bytes = read_file(file.path);
    ASSERT_FALSE(bytes.empty());
    const std::vector<checked_frame> checked = check_frames(bytes);
    if (file.frames != 0)
      EXPECT_EQ(file.frames, checked.size()) << "the walk missed frames";
    else
      EXPECT_GE(checked.size(), 15u) << "the walk missed frames";
    for (const checked_frame& f : checked)
      EXPECT_FALSE(f.flaws.any()) << "frame " << f.index << " at " << f.position << ": reasons " << f.flaws.bits();
  }
}

// The byte positions of the packets ffmpeg read but could not decode into
// a frame, and how many decoding errors it reported on its own.
struct decoder_rejections {
  std::set<std::size_t> positions;
  std::size_t errors = 0;
};

decoder_rejections rejected_by_ffmpeg(const std::string& path) {
  decoder_rejections rejected;
  const test::run_result packets =
      test::run_command({"ffprobe", "-v", "quiet", "-show_packets", "-show_entries", "packet=pos", "-of", "csv=p=0", path});
  const test::run_result frames = test::run_command(
      {"ffprobe", "-v", "quiet", "-show_frames", "-show_entries", "frame=pkt_pos", "-of", "csv=p=0", path});
  std::set<std::size_t> decoded;
  for (const std::string& line : test::lines_of(frames.out))
    if (!line.empty()) decoded.insert(std::stoul(line));
  for (const std::string& line : test::lines_of(packets.out))
    if (!line.empty() && decoded.count(std::stoul(line)) == 0) rejected.positions.insert(std::stoul(line));
  const test::run_result decode = test::run_command({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
  for (const std::string& line : test::lines_of(decode.err))
    if (test::contains(line, "Error while decoding stream")) ++rejected.errors;
  return rejected;
}

// The frames the manifest says were damaged, counted from 0.
std::set<std::size_t> damaged_frames(const std::string& name) {
  std::istringstream manifest(read_file(damaged_dir + "/MANIFEST.tsv"));
  std::string line;
  while (std::getline(manifest, line)) {
    if (!test::starts_with(line, name + "\t")) continue;
    std::set<std::size_t> frames;
    std::istringstream where(line.substr(line.rfind("\tframes ") + 8));
    std::string index;
    while (std::getline(where, index, ',')) frames.insert(std::stoul(index));
    return frames;
  }
  return {};
}

TEST(side_info_files, every_frame_whose_overwritten_side_information_a_decoder_rejects_is_flagged) {
  const bool have_ffmpeg = test::on_path("ffmpeg") && test::on_path("ffprobe");
  // Whole side information overwritten with random bytes gives any reason;
  // one field rewritten, the reason of that field alone.
  const struct {
    std::string name;
    bool one_field;
    side_info_flaw reason;
  } files[] = {
      {"side_overwritten.mp3", false, side_info_flaw::big_values_over_288},
      {"side_overwritten_mono.mp3", false, side_info_flaw::big_values_over_288},
      {"side_big_values.mp3", true, side_info_flaw::big_values_over_288},
      {"side_block_type_0.mp3", true, side_info_flaw::window_switching_block_0},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = damaged_dir + "/" + file.name;
    const std::set<std::size_t> damaged = damaged_frames(file.name);
    ASSERT_FALSE(damaged.empty()) << "no line for the file in the manifest";
    std::set<std::size_t> flagged_at;
    for (const checked_frame& f : check_frames(read_file(path))) {
      if (f.flaws.any()) flagged_at.insert(f.position);
      // The damaged frames themselves are flagged, whatever a decoder
      // makes of them; with one field rewritten, no other frame is.
      if (damaged.count(f.index) != 0) {
        EXPECT_TRUE(f.flaws.any()) << "damaged frame " << f.index;
        if (file.one_field) {
          side_info_flaws only;
          only.add(file.reason);
          EXPECT_EQ(only.bits(), f.flaws.bits()) << "damaged frame " << f.index;
        }
      } else if (file.one_field) {
        EXPECT_FALSE(f.flaws.any()) << "undamaged frame " << f.index << ": reasons " << f.flaws.bits();
      }
    }
    if (!have_ffmpeg) continue;

    const decoder_rejections rejected = rejected_by_ffmpeg(path);
    ASSERT_FALSE(rejected.positions.empty()) << "ffmpeg rejects no frame: the damage is not of this kind";
    EXPECT_EQ(rejected.errors, rejected.positions.size()) << "the packets without a frame are not ffmpeg's errors";
    for (std::size_t at : rejected.positions) EXPECT_EQ(1u, flagged_at.count(at)) << "rejected frame at " << at;
  }
  if (!have_ffmpeg) GTEST_SKIP() << "ffmpeg is not installed: checked against the manifest only";
}

}  // namespace
}  // namespace ratescope::mp3
