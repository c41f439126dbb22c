// The totals of a collection over its files, and the classes they sort a
// file into: how its bitrate runs, and where its average falls.
#ifndef RATESCOPE_WRITERS_RUN_TOTALS_H
#define RATESCOPE_WRITERS_RUN_TOTALS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "mp3/findings.h"
#include "record/file_summary.h"

namespace ratescope {

/// How a file's bitrate runs: one bitrate throughout, an average the
/// encoder aimed at, or a bitrate that varies.
enum class rate_mode { cbr, abr, vbr };

/// Every mode, in the order reports list them.
inline constexpr std::array<rate_mode, 3> rate_modes{rate_mode::cbr, rate_mode::abr, rate_mode::vbr};

/// "CBR", "ABR" or "VBR".
const char* rate_mode_name(rate_mode mode);

/// The mode of a record with figures:
/// the encoder tag's VBR method where it has one, else the VBR header's
/// word (a Xing or VBRI header is VBR, an Info header CBR), else whether
/// the chart has frames at more than one bitrate.
rate_mode rate_mode_of(const file_summary& summary);

/// The lower bounds in kbit/s of the classes of average bitrate above the
/// first: below 128, 128 up to 192, 192 up to 256, and 256 and over.
inline constexpr std::array<int, 3> average_class_bounds{128, 192, 256};
inline constexpr std::size_t average_classes = average_class_bounds.size() + 1;

/// The class of an average bitrate in kbit/s, 0 for the lowest.
std::size_t average_class_of(double average_kbps);

/// What one file adds to the totals, read from its record where the record
/// is made (a worker), so that the writer neither reads nor keeps it.
struct file_tally {
  bool failed = false;
  bool has_figures = false;  ///< false for a file that failed before its scan
  bool with_findings = false;
  double duration_seconds = 0;
  std::size_t average_class = 0;
  rate_mode mode = rate_mode::cbr;
  ratescope::verdict verdict = verdict::clean;
  /// Its decoded spectrum says it was likely transcoded (no finding: the
  /// verdict stays as it is).
  bool likely_transcoded = false;
  /// The findings of each kind (as findings::count_of counts them), by the
  /// kind's value; none for a file without figures.
  std::array<std::uint64_t, mp3::finding_kinds> of_kind{};
};

/// The tally of a file's record.
file_tally tally_of(const file_summary& summary);

/// What a run's files add up to. The collection adds each file's tally in
/// the order of the files, in the thread that writes them, so the totals
/// are the same however many jobs ran; they hold counts alone, whatever
/// the number of files.
class run_totals {
 public:
  /// Counts a file. A file without figures counts as a file and a failure
  /// alone.
  void add(const file_tally& file);

  std::uint64_t files() const { return files_; }
  std::uint64_t failed() const { return failed_; }
  std::uint64_t with_findings() const { return with_findings_; }
  /// The playing time of the files with figures, added up in file order.
  double duration_seconds() const { return duration_seconds_; }
  /// Files with figures per class of their average bitrate.
  const std::array<std::uint64_t, average_classes>& by_average() const { return by_average_; }
  /// Files with figures in a mode.
  std::uint64_t in_mode(rate_mode mode) const { return by_mode_[static_cast<std::size_t>(mode)]; }
  /// Files of a verdict.
  std::uint64_t of_verdict(verdict word) const { return by_verdict_[static_cast<std::size_t>(word)]; }
  /// The findings of a kind in the files with figures, and the files with
  /// one or more of them.
  std::uint64_t findings_of(mp3::finding_kind kind) const { return findings_of_kind_[static_cast<std::size_t>(kind)]; }
  std::uint64_t files_with(mp3::finding_kind kind) const { return files_with_kind_[static_cast<std::size_t>(kind)]; }
  /// The files with figures that have one finding or more of a severity.
  std::uint64_t files_with(mp3::severity weight) const {
    return files_with_severity_[weight == mp3::severity::damage ? 1 : 0];
  }

 private:
  std::uint64_t files_ = 0;
  std::uint64_t failed_ = 0;
  std::uint64_t with_findings_ = 0;
  double duration_seconds_ = 0;
  std::array<std::uint64_t, average_classes> by_average_{};
  std::array<std::uint64_t, rate_modes.size()> by_mode_{};
  std::array<std::uint64_t, 4> by_verdict_{};  // clean, notes, damaged, failed
  std::array<std::uint64_t, mp3::finding_kinds> findings_of_kind_{};
  std::array<std::uint64_t, mp3::finding_kinds> files_with_kind_{};
  std::array<std::uint64_t, 2> files_with_severity_{};  // note, damage
};

/// The closing count of a run: "304 files: 206 clean, 20 with notes, 56
/// damaged, 22 failed", without a line end.
std::string verdict_counts(const run_totals& totals);

}  // namespace ratescope

#endif
