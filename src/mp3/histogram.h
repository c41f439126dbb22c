// Frames per bitrate of a frame list.
#ifndef RATESCOPE_MP3_HISTOGRAM_H
#define RATESCOPE_MP3_HISTOGRAM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mp3/frame_list.h"

namespace ratescope::mp3 {

class bitrate_histogram {
 public:
  /// One zero count for every value of the MPEG-1 Layer III bitrate table.
  bitrate_histogram();
  /// One zero count for every value of table.
  explicit bitrate_histogram(const std::vector<std::int16_t>& table);

  /// Counts the frames per bitrate, leaving out the first one when
  /// skip_first is set (the VBR header frame carries no audio), and one
  /// frame of each header in left_out (later header frames). The keys
  /// become the bitrate table of the first frame's version and layer, and
  /// the bitrates of frames of other kinds, where a stream changes, that it
  /// lacks.
  void count(const frame_list& frames, bool skip_first, const std::vector<std::uint32_t>& left_out = {});

  /// Keys ordered as signed numbers: -1, 0, then the table's 14 bitrates
  /// (and those of other kinds of frame).
  std::map<std::int16_t, std::uint32_t> counts;
  std::uint32_t max_count = 0;
  /// The size estimate in bits: each counted frame's bitrate times its
  /// duration in whole milliseconds, rounded (26 ms for 1152 samples at
  /// 44.1 kHz, 72 ms for 576 at 8 kHz); a frame without a sampling rate
  /// lasts 0 ms.
  std::uint64_t audio_bits = 0;
  /// The samples of every counted frame, the bad ones included.
  std::uint64_t samples = 0;
  /// The samples of the chart's frames that have a sampling rate, by the
  /// rate in Hz: the parts of the playing time.
  std::map<std::uint32_t, std::uint64_t> samples_by_rate;
  bool computed = false;

  /// The exact playing time of the chart's frames: their samples at each
  /// sampling rate over that rate, added up.
  double duration_seconds() const;
};

/// The average's text: stringify of the float, cut (not rounded) two
/// characters after the decimal point.
std::string average_text(float average);

/// The figures under a chart: the frames of its rows (the invalid ones
/// left out), their average bitrate as the chart writes it, and the size
/// estimate of each frame's bitrate over its own duration.
struct chart_totals {
  std::uint32_t frames = 0;
  float mean = 0;       ///< 0 when there are no frames
  std::string average;  ///< average_text of the mean; "0" when there are no frames
  std::uint64_t size_bytes = 0;
};
chart_totals chart_totals_of(const bitrate_histogram& histogram);

}  // namespace ratescope::mp3

#endif
