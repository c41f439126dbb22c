// The text format: the report's fields, the notes and WARNING lines.
#include "writers/text_writer.h"

#include <sstream>

#include <gtest/gtest.h>

namespace ratescope {
namespace {

// The second argument is a least width in bytes: 0 in one byte gives two digits, while 0xABC needs
// three and keeps them.
TEST(text_report, hex_string_pads_two_digits_per_byte_and_never_cuts) {
  EXPECT_EQ("0x0300", hex_string(0x0300, 2));
  EXPECT_EQ("0x00", hex_string(0, 1));
  EXPECT_EQ("0x40", hex_string(0x40, 1));
  EXPECT_EQ("0xabc", hex_string(0xABC, 1));
}

TEST(text_report, frame_info_names_codes_and_says_undefined_for_the_rest) {
  mp3::frame f;
  // Codes again: layer 3 is Layer I, and protection 0 means a CRC is present.
  f.version = 0;
  f.layer = 3;
  f.protection = 0;
  f.bitrate = -1;
  f.sampling_rate = 0;
  f.channel_mode = 2;
  EXPECT_EQ("MPEG Version: MPEG v2.5\nMPEG Layer: Layer I\nHas CRC: Yes\nNominal bitrate: -1 kbps\n"
            "Sampling rate: 0 Hz\nChannel mode: Dual Mono\n",
            frame_info_text(f));

  // A default frame's version, layer and mode have no name, but its numbers are printed unchanged.
  EXPECT_EQ("MPEG Version: undefined\nMPEG Layer: undefined\nHas CRC: Yes\nNominal bitrate: -1 kbps\n"
            "Sampling rate: 65535 Hz\nChannel mode: undefined\n",
            frame_info_text(mp3::frame{}));
}

}  // namespace
}  // namespace ratescope
