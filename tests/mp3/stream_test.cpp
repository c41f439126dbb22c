// Walking a whole file: where frames are found and how a scan fails.
#include "mp3/stream.h"

#include <sstream>

#include <gtest/gtest.h>

#include "errors.h"
#include "support/expect_error.h"
#include "support/mp3_builder.h"

namespace ratescope::mp3 {
namespace {

using test::byte2;
using test::mp3_builder;

// Keeps what the tests compare of a finished scan, copied out by value so that it outlives the
// stream. positions and bitrates run in step: entry i of both tells of frame i, its first byte in
// the file and its rate in kbit/s, where -1 and 0 stand for header indexes that name no rate.
struct scanned {
  start_kind start;
  std::vector<std::streamoff> positions;
  std::vector<int> bitrates;
  vbr_info vbr;
};

// Runs a whole scan over bytes held in memory. start and frames are read after scan() has
// returned, since it is the scan that fills them. An error thrown by scan() passes through to the
// caller, so the test of failing files builds its streams itself.
scanned scan_bytes(const std::string& bytes) {
  stream s("input.mp3", tallow::file::in_memory, bytes);
  s.scan();
  scanned r{s.start, {}, {}, s.vbr};
  for (const frame& f : s.frames) {
    r.positions.push_back(f.position);
    r.bitrates.push_back(f.bitrate);
  }
  return r;
}

// Gives the expected positions of count frames of one length: every(267, 417, 2) is 267 and 684. A
// count of 0 gives an empty list.
std::vector<std::streamoff> every(std::streamoff first, std::streamoff step, int count) {
  std::vector<std::streamoff> positions;
  for (int i = 0; i < count; ++i) positions.push_back(first + i * step);
  return positions;
}

TEST(stream_scan, finds_every_frame_where_the_file_begins_it) {
  // The distances follow from the frame headers: 144 * 128000 / 44100 rounded down is 417 bytes,
  // and at 32 kbit/s it is 104. An ID3v2 tag adds 10 header bytes to its size, so 257 bytes of tag
  // put the first frame at 267, and an empty tag with 3 stray bytes puts it at 13. A Xing frame is
  // listed like the others and takes the first of its case's four positions.
  const struct {
    const char* what;
    std::string bytes;
    // A tag at byte 0 decides the kind even when stray bytes follow it; start_junk is for skipped
    // bytes with no tag in front.
    start_kind start;
    std::vector<std::streamoff> positions;
  } cases[] = {
      {"frames from byte 0", mp3_builder{}.frames(byte2(9), 5).str(), start_frame, every(0, 417, 5)},
      {"100 junk bytes", mp3_builder{}.zeros(100).frames(byte2(9), 3).str(), start_junk, every(100, 417, 3)},
      {"one junk byte", mp3_builder{}.junk({0x12}).frames(byte2(9), 2).str(), start_junk, every(1, 417, 2)},
      {"tag of 257 bytes", mp3_builder{}.id3v2(257).frames(byte2(9), 2).str(), start_id3v2, every(267, 417, 2)},
      {"tag, then stray bytes", mp3_builder{}.id3v2(0).junk({1, 2, 3}).frames(byte2(9), 2).str(), start_id3v2,
       every(13, 417, 2)},
      {"trailing 0xFF", mp3_builder{}.frames(byte2(9), 3).junk({0xFF}).str(), start_frame, every(0, 417, 3)},
      {"last header cut", mp3_builder{}.frames(byte2(9), 3).junk({0xFF, 0xFB, 0x90}).str(), start_frame,
       every(0, 417, 3)},
      {"32 kbit/s frames, shorter than the VBR fields", mp3_builder{}.frames(byte2(1), 4).str(), start_frame,
       every(0, 104, 4)},
      {"Xing first frame", mp3_builder{}.xing_frame(byte2(9), 3, 1668).frames(byte2(9), 3).str(), start_frame,
       every(0, 417, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const scanned r = scan_bytes(c.bytes);
    EXPECT_EQ(c.start, r.start);
    EXPECT_EQ(c.positions, r.positions);
  }
}

// 128 bytes of ID3v1 tag whose title holds a frame header.
std::string id3v1_tag() {
  // The header FF FB 90 64 stands at bytes 3 to 6 of the tag and reads as a 128 kbit/s frame, so a
  // search that entered the tag would meet something to report.
  std::string tag = "TAG\xFF\xFB\x90\x64";
  // Adds 121 NULs to the 7 bytes. They can't simply stand in the literal, because a std::string
  // made from a plain literal ends at its first NUL.
  tag.resize(128, '\0');
  return tag;
}

TEST(stream_scan, a_first_frame_behind_skipped_bytes_must_be_followed_by_two_frames) {
  // The end of the file, or an ID3v1 tag, may stand in for followers that are missing. In the
  // first case the header at byte 1 claims 417 bytes, but byte 418 lies in the audio of the frame
  // at 55, so the search moves on to 55. In the sampling rate case a frame does start at 418, but
  // at 48 kHz: the one before it is dropped and the run of 384-byte frames (144 * 128000 / 48000)
  // starts there.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::streamoff> positions;
  } cases[] = {
      {"a header in the junk with no frame at its end",
       mp3_builder{}.junk({0x12, 0xFF, 0xFB, 0x90, 0x64}).zeros(50).frames(byte2(9), 3).str(), every(55, 417, 3)},
      {"the same between the tag and the frames",
       mp3_builder{}.id3v2(0).junk({0x12, 0xFF, 0xFB, 0x90, 0x64}).zeros(20).frames(byte2(9), 2).str(),
       every(35, 417, 2)},
      {"one frame that ends with the file", mp3_builder{}.junk({0x12}).frames(byte2(9), 1).str(), every(1, 417, 1)},
      {"one frame, then an ID3v1 tag", mp3_builder{}.junk({0x12}).frames(byte2(9), 1).raw(id3v1_tag()).str(),
       every(1, 417, 1)},
      {"a frame followed by one of another sampling rate",
       mp3_builder{}.junk({0x12}).frame(byte2(9)).frames(byte2(9, 1), 3).str(), every(418, 384, 3)},
      {"a free-format header, which has no end", mp3_builder{}.junk({0x12}).frame(byte2(0)).frames(byte2(9), 2).str(),
       every(5, 417, 2)},
      {"MPEG 2.5 frames", mp3_builder{}.zeros(7).frames(byte2(1, 2), 3, 0xC4, 0xE3).str(), every(7, 72, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.positions, scan_bytes(c.bytes).positions);
  }
}

TEST(stream_scan, later_frames_share_the_first_ones_version_and_layer) {
  // A Layer II and an MPEG-2 header among MPEG-1 Layer III frames are passed
  // over; the search goes on after their sync.
  const std::string bytes = mp3_builder{}
                                .frames(byte2(9), 2)
                                .frame(byte2(9), 0x40, 0xFD)
                                .frame(byte2(9), 0x40, 0xF3)
                                .frames(byte2(9), 1)
                                .str();
  // The first two frames end at 834. Index 9 means 160 kbit/s in Layer II, 522 bytes, and 80
  // kbit/s in MPEG-2 Layer III, 261 bytes, so the next matching header is at 1617.
  EXPECT_EQ((std::vector<std::streamoff>{0, 417, 834 + 522 + 261}), scan_bytes(bytes).positions);
}

TEST(stream_scan, a_first_frame_without_a_length_is_followed_from_its_header_end) {
  // A free-format header at byte 0 is taken as the first frame, although the same header behind
  // junk is passed over. The builder lays out its four bytes alone, so the next frame is at 4.
  const scanned r = scan_bytes(mp3_builder{}.frame(byte2(0)).frames(byte2(9), 3).str());
  EXPECT_EQ((std::vector<std::streamoff>{0, 4, 421, 838}), r.positions);
}

TEST(stream_scan, an_id3v1_tag_is_not_searched) {
  // The audio ends at 1251; a search that ran on would meet the title's header at byte 1254.
  const scanned r = scan_bytes(mp3_builder{}.frames(byte2(9), 3).raw(id3v1_tag()).str());
  EXPECT_EQ(every(0, 417, 3), r.positions);
}

TEST(stream_scan, layer_one_frames_are_walked_in_four_byte_slots) {
  // 448 kbit/s at 48 kHz: 112 slots, 113 when padded.
  mp3_builder bytes;
  for (unsigned padding : {0, 1, 0}) bytes.frame(byte2(14, 1, padding), 0x40, 0xFF);
  const scanned r = scan_bytes(bytes.str());
  // The padded second frame is 113 * 4 = 452 bytes long, which puts the third at 448 + 452 = 900.
  // Padding of a single byte, as in Layer III, would put it at 897.
  EXPECT_EQ((std::vector<std::streamoff>{0, 448, 900}), r.positions);
  EXPECT_EQ((std::vector<int>{448, 448, 448}), r.bitrates);
}

TEST(stream_scan, sync_bytes_inside_the_first_frames_audio_are_not_frames) {
  // Both replacements put in as many bytes as they take out, so the later frames stay at 417 and
  // 834. Offsets 200 and 300 lie inside the first frame, which the walk crosses by its length.
  std::string bytes = mp3_builder{}.frames(byte2(9), 3).str();
  bytes.replace(200, 4, "\xFF\xFB\xC0\x40");  // would read as a 224 kbit/s frame
  bytes.replace(300, 2, "\xFF\xF0");
  EXPECT_EQ(every(0, 417, 3), scan_bytes(bytes).positions);
}

TEST(stream_scan, frames_without_a_usable_length_are_stepped_over_by_their_header) {
  // Bad index, free format and reserved rate give no length: the next search
  // starts right after their four header bytes.
  const std::string bytes = mp3_builder{}
                                .frames(byte2(9), 1)
                                .frame(byte2(15))
                                .frame(byte2(0))
                                .frame(byte2(9, 3))
                                .frames(byte2(9), 1)
                                .str();
  const scanned r = scan_bytes(bytes);
  EXPECT_EQ((std::vector<std::streamoff>{0, 417, 421, 425, 429}), r.positions);
  // Index 15 is recorded as -1 and free format as 0. The frame with the reserved sampling rate
  // keeps 128, as its bitrate index is valid even though no length can be worked out.
  EXPECT_EQ((std::vector<int>{128, -1, 0, 128, 128}), r.bitrates);
}

TEST(stream_scan, a_stream_of_back_to_back_sync_bytes_ends) {
  // After a free-format first frame every two bytes form an unusable
  // header; the walk still moves forward.
  const scanned r = scan_bytes(std::string("\xFF\xFF\x00\xFF", 4) + std::string(4096, '\xFF'));
  // Without this an empty list would pass the loop below with nothing compared.
  ASSERT_FALSE(r.positions.empty());
  for (std::size_t i = 1; i < r.positions.size(); ++i) ASSERT_LT(r.positions[i - 1], r.positions[i]);
}

TEST(stream_scan, files_without_a_first_frame_fail_with_their_errors) {
  // The first bytes decide the error: each case that begins with "ID3" is a read failure, the
  // others are a bad file type. The exit code is 65 for both. In the case of junk, a frame and a
  // cut header, the frame at byte 1 is not confirmed, since neither a whole frame nor the end of
  // the file follows it.
  const struct {
    const char* what;
    std::string bytes;
    bool bad_filetype;
    const char* message;
    int code;
  } cases[] = {
      {"empty", "", true, "Unsupported file format.", 65},
      {"two sync bytes", "\xFF\xFB", true, "Unsupported file format.", 65},
      {"no sync at all", std::string(1000, 'a'), true, "Unsupported file format.", 65},
      // A file that ends inside a header holds no frame: a data error.
      {"ID3 alone", "ID3", false, "Couldn't find next frame.", 65},
      {"tag without frames", mp3_builder{}.id3v2(20).str(), false, "Couldn't find next frame.", 65},
      {"tag size past the end, nothing after the header", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10), false,
       "Couldn't find next frame.", 65},
      {"tag size bytes cut off", std::string("ID3\x03\x00\x00\x00\x00", 8), false, "Couldn't find next frame.", 65},
      {"first header cut off", "\xFF\xFB\x90", true, "Unsupported file format.", 65},
      {"a tag, then a cut first header", mp3_builder{}.id3v2(0).raw("\xFF\xFB\x90").str(), false,
       "Couldn't find next frame.", 65},
      {"junk, then a frame and a cut header", mp3_builder{}.junk({0x12}).frames(byte2(9), 1).raw("\xFF\xFB\x90").str(),
       true, "Unsupported file format.", 65},
      {"a tag, then a sync of the reserved version", mp3_builder{}.id3v2(0).frames(byte2(9), 2, 0x40, 0xEB).str(), false,
       "Couldn't find next frame.", 65},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is built outside the expectation, so that only an error from scan() can meet it.
    stream s("input.mp3", tallow::file::in_memory, c.bytes);
    if (c.bad_filetype) EXPECT_ERROR(s.scan(), e_bad_filetype, c.message, c.code);
    else EXPECT_ERROR(s.scan(), e_read_failure, c.message, c.code);
  }
}

// Counts what a scan tells of its progress, in order.
class progress_log : public scan_progress {
 public:
  // Starting and stopping go into one string, so that their order is checked along with their
  // number; steps are just counted.
  void started() override { events += 's'; }
  void advanced() override { ++steps; }
  void stopped() override { events += 'e'; }
  std::string events;
  unsigned steps = 0;
};

TEST(stream_scan, tells_its_progress_through_the_walk_and_its_end) {
  stream s("input.mp3", tallow::file::in_memory, mp3_builder{}.frames(byte2(9), 1000).str());
  progress_log progress;
  s.scan(&progress);
  EXPECT_EQ("se", progress.events) << "started once, stopped once";
  // Whole division: frames left over after the last full progress_step bring no further step.
  EXPECT_EQ(1000u / scan_progress::progress_step, progress.steps);
}

TEST(stream_scan, says_what_it_has_to_say_as_notes_in_order) {
  using kind = scan_note::kind;
  const struct {
    const char* what;
    std::string bytes;
    std::vector<kind> kinds;
    std::string first_text;
  } cases[] = {
      {"audio without a VBR header", mp3_builder{}.frames(byte2(9), 2).str(), {kind::log, kind::log, kind::warning},
       "No more frames found after byte #"},
      {"Info header whose byte count is off", mp3_builder{}.xing_frame(byte2(9), 2, 0, 15, false, "Info").frames(byte2(9), 2).str(),
       {kind::log, kind::log, kind::warning, kind::finding}, "No more frames found after byte #"},
      {"VBRI header", mp3_builder{}.vbri_frame(byte2(9), 2, 0).frames(byte2(9), 2).str(), {kind::log, kind::log, kind::finding},
       "No more frames found after byte #"},
      {"junk first, the CBR warning after the closing lines", mp3_builder{}.junk({1, 2, 3}).frames(byte2(9), 3).str(),
       {kind::finding, kind::log, kind::log, kind::warning}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stream s("input.mp3", tallow::file::in_memory, c.bytes);
    s.scan();
    std::vector<kind> kinds;
    for (const scan_note& n : s.notes) kinds.push_back(n.what);
    EXPECT_EQ(c.kinds, kinds);
    ASSERT_FALSE(s.notes.empty());
    // rfind from position 0 can match at the very start alone, so this tests for a prefix. The
    // empty first_text of the last case matches whatever the finding says.
    EXPECT_EQ(0u, s.notes.front().text.rfind(c.first_text, 0)) << s.notes.front().text;
    for (const scan_note& n : s.notes) {
      if (n.what == kind::warning) {
        EXPECT_EQ(std::string(cbr_warning), n.text);
      }
      if (n.what == kind::finding) {
        // A finding's note carries an index into the stream's list of findings, which has to stay
        // within that list.
        EXPECT_LT(n.index, s.findings.list.size());
      }
    }
  }
}

TEST(stream_scan, reads_the_vbr_header_of_each_stream_joined_on) {
  // Two VBR files joined: the second one's Xing frame carries no audio, and
  // its header is read as the first one's is.
  const std::string one = mp3_builder{}.xing_frame(byte2(9), 4, 0, 1).frames(byte2(9), 4).str();
  const std::string two = mp3_builder{}.xing_frame(byte2(9), 6, 0, 1).frames(byte2(9), 6).str();
  stream s("input.mp3", tallow::file::in_memory, one + two);
  s.scan();
  // Stops the test here if the header was missed, because the lines below index the list.
  ASSERT_EQ(1u, s.later_headers.size());
  EXPECT_EQ(static_cast<std::int64_t>(one.size()), s.later_headers[0].position);
  ASSERT_TRUE(s.later_headers[0].vbr.header.has_value());
  EXPECT_EQ(vbr_kind::xing, s.later_headers[0].vbr.header->kind);
  EXPECT_EQ(6u, s.later_headers[0].vbr.frame_count);
  EXPECT_EQ(s.later_header_frames.size(), s.later_headers.size());
  // 4 + 6 audio frames. Both Xing frames are 128 kbit/s too, so counting them would give 12, and
  // leaving out just the first would give 11.
  EXPECT_EQ(10u, s.histogram().counts.at(128)) << "neither header frame is audio";
}

TEST(stream_scan, histogram_is_counted_once_without_the_vbr_frame) {
  stream s("input.mp3", tallow::file::in_memory,
           mp3_builder{}.xing_frame(byte2(9), 3, 0).frames(byte2(9), 3).frames(byte2(11), 2).str());
  s.scan();
  const bitrate_histogram& h = s.histogram();
  EXPECT_EQ(3u, h.counts.at(128));
  EXPECT_EQ(2u, h.counts.at(192));
  // The same object comes back, and the count of 3 below shows that the second call did not add
  // the frames to it again, which would give 6.
  EXPECT_EQ(&h, &s.histogram());
  EXPECT_EQ(3u, s.histogram().counts.at(128));
}

}  // namespace
}  // namespace ratescope::mp3
