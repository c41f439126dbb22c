// The console chart drawn from a histogram.
#include "plotters/console_plotter.h"

#include <sstream>

#include <gtest/gtest.h>

#include "mp3/histogram.h"

namespace ratescope {
namespace {

// A histogram of MPEG-1 Layer III frames at 44.1 kHz, each 26 ms long.
mp3::bitrate_histogram histogram_of(std::initializer_list<std::pair<std::int16_t, std::uint32_t>> counts) {
  mp3::bitrate_histogram h;
  for (const auto& [bitrate, count] : counts) {
    // Each bitrate may be listed once: a repeated one would overwrite its count here but still add
    // to the bits below.
    h.counts[bitrate] = count;
    // Invalid frames, keyed -1, count towards the maximum too, so they can set the scale of the
    // bars.
    if (count > h.max_count) h.max_count = count;
    // kbit/s times ms gives bits. Keys 0 and -1 add none. The product is taken in 64 bits, as 320
    // * 26 * 4000000000 needs more than 32.
    if (bitrate > 0) h.audio_bits += std::uint64_t{static_cast<std::uint16_t>(bitrate)} * 26 * count;
  }
  h.computed = true;
  return h;
}

// Takes a histogram through the summary to the chart's text, split at newlines. The tests index
// the result by position: 0 is free, 1 to 14 are 32 to 320 kbit/s, 15 is invalid and 16 to 18 are
// the sums.
std::vector<std::string> chart_lines(const mp3::bitrate_histogram& h) {
  file_summary summary;
  fill_chart(summary, h);
  std::vector<std::string> lines;
  std::istringstream in(bitrate_chart_text(summary));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(console_chart, one_bitrate_fills_its_row_and_sums_up) {
  const auto lines = chart_lines(histogram_of({{128, 1000}}));
  ASSERT_EQ(19u, lines.size());
  EXPECT_EQ("[   free]: 0    ", lines[0]);
  EXPECT_EQ("[ 32kbps]: 0    ", lines[1]);
  // The largest count's bar fills the row to 79 columns: 11 for the label, 4 for the count, 1
  // space and 63 dots.
  EXPECT_EQ("[128kbps]: 1000 " + std::string(63, '.'), lines[9]);
  EXPECT_EQ(79u, lines[9].size());
  EXPECT_EQ("[320kbps]: 0    ", lines[14]);
  EXPECT_EQ("[invalid]: 0", lines[15]);
  EXPECT_EQ("Average bitrate is 128 kbps", lines[16]);
  EXPECT_EQ("\twith a total of 1000 frames", lines[17]);
  // 128 * 26 * 1000 bits / 8 = 416000 bytes.
  EXPECT_EQ("\twhich yields a theoretical (audio data) size of 416000 bytes", lines[18]);
}

TEST(console_chart, bars_are_truncated_to_the_scale_of_the_largest_count) {
  const auto lines = chart_lines(histogram_of({{128, 1000}, {160, 500}, {192, 1}}));
  // 500 * 63 / 1000 = 31.5, cut to 31 dots; a count of 1 comes to less than one dot and gets none.
  EXPECT_EQ("[160kbps]: 500  " + std::string(31, '.'), lines[10]);
  EXPECT_EQ("[192kbps]: 1    ", lines[11]);
  EXPECT_EQ("Average bitrate is 138.70 kbps", lines[16]);  // 208192 / 1501 = 138.702...
}

TEST(console_chart, invalid_frames_scale_the_bars_but_stay_out_of_the_sums) {
  const auto lines = chart_lines(histogram_of({{-1, 90}, {64, 9}, {0, 1}}));
  EXPECT_EQ("[   free]: 1  ", lines[0]);           // count field width from 90
  EXPECT_EQ("[ 64kbps]: 9  " + std::string(6, '.'), lines[5]);  // 9 * 65 / 90
  EXPECT_EQ("[invalid]: 90", lines[15]);
  // The free frame still counts in the divisor: 64 * 9 / 10 = 57.6.
  EXPECT_EQ("Average bitrate is 57.6 kbps", lines[16]);  // free frames weigh 0
  EXPECT_EQ("\twith a total of 10 frames", lines[17]);
  EXPECT_EQ("\twhich yields a theoretical (audio data) size of 1872 bytes", lines[18]);
}

TEST(console_chart, no_counted_frame_draws_empty_rows_and_average_zero) {
  // The first histogram has a largest count of 0, the second a largest count of 5 but no frame to
  // average over; neither may upset a division.
  for (const auto& h : {histogram_of({}), histogram_of({{-1, 5}})}) {
    const auto lines = chart_lines(h);
    ASSERT_EQ(19u, lines.size());
    for (int row = 0; row < 15; ++row) EXPECT_EQ(std::string::npos, lines[row].find('.')) << lines[row];
    EXPECT_EQ("Average bitrate is 0 kbps", lines[16]);
    EXPECT_EQ("\twhich yields a theoretical (audio data) size of 0 bytes", lines[18]);
  }
}

TEST(console_chart, size_estimate_of_26_ms_frames_has_no_overflow) {
  const struct {
    std::uint32_t frames;
    const char* line;
  } cases[] = {
      {13422, "\twhich yields a theoretical (audio data) size of 13958880 bytes"},
      {100000, "\twhich yields a theoretical (audio data) size of 104000000 bytes"},
      {4000000000u, "\twhich yields a theoretical (audio data) size of 4160000000000 bytes"},
  };
  // 13422 is the first count whose product with 320000 exceeds 32 bits.
  for (const auto& c : cases) EXPECT_EQ(c.line, chart_lines(histogram_of({{320, c.frames}}))[18]);
}

// Ten digits are the most a 32-bit count can have; the wider count field leaves 79 - 11 - 10 - 1 =
// 57 dots.
TEST(console_chart, ten_digit_count_still_fits_79_columns) {
  const auto lines = chart_lines(histogram_of({{320, 4000000000u}}));
  EXPECT_EQ(79u, lines[14].size());
  EXPECT_EQ("[320kbps]: 4000000000 " + std::string(57, '.'), lines[14]);
  EXPECT_EQ("Average bitrate is 320 kbps", lines[16]);
}

TEST(console_chart, average_text_cuts_after_two_decimals) {
  EXPECT_EQ("192.34", mp3::average_text(192.34567f));
  EXPECT_EQ("128.5", mp3::average_text(128.5f));
  EXPECT_EQ("160", mp3::average_text(160.0f));
  // A plain cut would give 99.99, so a value this close to 100 has to be rounded before its
  // decimals are cut.
  EXPECT_EQ("100", mp3::average_text(99.999992f));
  EXPECT_EQ("85.27", mp3::average_text(85.2756f));
}

}  // namespace
}  // namespace ratescope
