// Fuzz target over the whole analysis of a file: scan, report, histogram and
// console chart, checking after every successful scan what the scanner
// promises about its frame list, its closing lines and the chart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "fuzz_support.h"
#include "mp3/frame.h"
#include "mp3/histogram.h"
#include "mp3/stream.h"
#include "plotters/console_plotter.h"
#include "record/file_summary.h"
#include "writers/text_writer.h"

namespace ratescope::fuzz {
namespace {

// The errors a scan may end with when the file holds no usable first frame:
// data errors, a file in memory failing no read (one that ends inside a
// header holds no frame either).
bool documented_scan_error(const e_error& e) {
  const std::string message = e.what();
  return (message == "Unsupported file format." && e.code() == exit_data_error) ||
         (message == "Couldn't find next frame." && e.code() == exit_data_error);
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

void check_frames(const mp3::stream& s, const std::uint8_t* data, std::size_t size) {
  FUZZ_CHECK(!s.frames.empty());
  const auto first_at = static_cast<std::size_t>(s.frames.front().position);
  std::streamoff previous = -1;
  for (const mp3::frame& f : s.frames) {
    FUZZ_CHECK(f.position > previous);
    previous = f.position;
    // Each position is that of a whole header in the file.
    FUZZ_CHECK(f.position >= 0 && static_cast<std::uint64_t>(f.position) + 4 <= size);
    const auto at = static_cast<std::size_t>(f.position);
    FUZZ_CHECK(mp3::is_frame_sync(data[at], data[at + 1]));
    // Every frame is of the first frame's version and layer, but where the
    // stream changes.
    if (s.findings.count_of(mp3::finding_kind::stream_change) == 0) {
      namespace layout = mp3::header_layout;
      const auto kind_at = [&](std::size_t p) {
        const std::uint32_t word = std::uint32_t{data[p]} << 24 | std::uint32_t{data[p + 1]} << 16;
        return word & (layout::bits_of(layout::version_bits) | layout::bits_of(layout::layer_bits));
      };
      FUZZ_CHECK(kind_at(at) == kind_at(first_at));
    }
    const std::vector<std::int16_t> table = mp3::bitrate_table(static_cast<unsigned>(f.version), static_cast<unsigned>(f.layer));
    FUZZ_CHECK(f.bitrate == table[data[at + 2] >> 4]);
  }

  const bool id3 = size >= 3 && data[0] == 'I' && data[1] == 'D' && data[2] == '3';
  if (id3) FUZZ_CHECK(s.start == mp3::start_id3v2);
  else if (size >= 3 && mp3::is_frame_sync(data[0], data[1]) && mp3::has_usable_rates(data[2]))
    FUZZ_CHECK(s.start == mp3::start_frame);
  else FUZZ_CHECK(s.start == mp3::start_junk);
  if (s.start == mp3::start_frame) FUZZ_CHECK(s.frames.front().position == 0);
}

void check_messages(const mp3::stream& s, const std::string& err, const std::string& log) {
  const std::string junk = "WARNING: Junk at the beginning of the file (up to byte #" +
                           std::to_string(s.frames.front().position) + ")\n";
  FUZZ_CHECK((s.start == mp3::start_junk) == starts_with(err, junk));
  // Before the closing lines, the note of a tag whose claimed size runs
  // past the end of the file, if one did.
  const std::string claim = "The ID3v2 tag claims ";
  const std::size_t closing = starts_with(log, claim) ? log.find('\n') + 1 : 0;
  FUZZ_CHECK(s.start == mp3::start_id3v2 || closing == 0);
  FUZZ_CHECK(log.substr(closing) == "No more frames found after byte #" + std::to_string(s.frames.back().position) +
                                        "\n" + std::to_string(s.frames.size()) + " frames read\n");
}

void check_histogram(const mp3::stream& s, const mp3::bitrate_histogram& h) {
  const mp3::frame first = s.frames.front();
  const std::vector<std::int16_t> table =
      mp3::bitrate_table(static_cast<unsigned>(first.version), static_cast<unsigned>(first.layer));
  FUZZ_CHECK(h.computed);
  // The first frame's table, and other kinds' rows only where the stream
  // changes.
  for (const std::int16_t bitrate : table) FUZZ_CHECK(h.counts.count(bitrate) == 1);
  if (s.findings.count_of(mp3::finding_kind::stream_change) == 0)
    FUZZ_CHECK(h.counts.size() == std::set<std::int16_t>(table.begin(), table.end()).size());
  std::uint64_t total = 0;
  std::uint32_t largest = 0;
  for (const auto& [bitrate, count] : h.counts) {
    total += count;
    largest = std::max(largest, count);
  }
  FUZZ_CHECK(total == s.frames.size() - (s.vbr.header ? 1 : 0) - s.later_header_frames.size());
  FUZZ_CHECK(largest == h.max_count);
}

void check_chart(const std::string& chart, const mp3::bitrate_histogram& h) {
  std::istringstream lines(chart);
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '[') continue;
    ++rows;
    FUZZ_CHECK(line.size() <= 79);
  }
  // A row for each bitrate but the invalid one, and the invalid line.
  FUZZ_CHECK(rows == static_cast<int>(h.counts.size()));
}

void analyse(const std::uint8_t* data, std::size_t size) {
  mp3::stream s("input.mp3", tallow::file::in_memory, std::string(reinterpret_cast<const char*>(data), size));
  try {
    s.scan();
  } catch (const e_error& e) {
    // Garbage without a first frame is refused, with a documented error.
    FUZZ_CHECK(documented_scan_error(e));
    return;
  }
  check_frames(s, data, size);
  // The closing lines go to the log, the rest to the warnings.
  std::string err;
  std::string log;
  for (const mp3::scan_note& note : s.notes)
    (note.what == mp3::scan_note::kind::log ? log : err) += note_text(note, s.findings);
  check_messages(s, err, log);

  const file_summary summary = summarise("input.mp3", s);
  FUZZ_CHECK(!report_text(summary).empty());
  const mp3::bitrate_histogram& h = s.histogram();
  check_histogram(s, h);
  check_chart(bitrate_chart_text(summary), h);
}

}  // namespace
}  // namespace ratescope::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ratescope::fuzz::analyse(data, size);
  return 0;
}
