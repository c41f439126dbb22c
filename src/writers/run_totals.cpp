#include "writers/run_totals.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

namespace ratescope {

using json = nlohmann::ordered_json;

const char* rate_mode_name(rate_mode mode) {
  switch (mode) {
    case rate_mode::cbr: return "CBR";
    case rate_mode::abr: return "ABR";
    case rate_mode::vbr: return "VBR";
  }
  return "";
}

rate_mode rate_mode_of(const json& summary) {
  // What the encoder says it did is the surest word.
  const json& encoder = summary["encoder"];
  if (encoder.is_object() && encoder["vbr_method"].is_string()) {
    const std::string method = encoder["vbr_method"].get<std::string>();
    if (method == "CBR") return rate_mode::cbr;
    if (method == "ABR") return rate_mode::abr;
    return rate_mode::vbr;
  }
  const json& header = summary["vbr_header"];
  if (header.is_object()) return header["is_vbr"].get<bool>() ? rate_mode::vbr : rate_mode::cbr;
  // Free format counts as a bitrate of its own; invalid frames as none.
  std::size_t bitrates = 0;
  for (const json& row : summary["chart"])
    if (row["kbps"].get<int>() >= 0 && row["frames"].get<std::uint64_t>() > 0) ++bitrates;
  return bitrates > 1 ? rate_mode::vbr : rate_mode::cbr;
}

std::size_t average_class_of(double average_kbps) {
  return static_cast<std::size_t>(std::count_if(average_class_bounds.begin(), average_class_bounds.end(),
                                                [&](int bound) { return average_kbps >= bound; }));
}

file_tally tally_of(const json& summary) {
  file_tally file;
  file.failed = !summary["error"].is_null();
  // A file that failed after its scan (--strict, or changed while read)
  // keeps its figures, and they count.
  file.has_figures = !summary["first_frame"].is_null();
  if (!file.has_figures) return file;
  file.with_findings = summary["findings"]["count"].get<std::uint64_t>() > 0;
  file.duration_seconds = summary["duration_seconds"].get<double>();
  file.average_class = average_class_of(summary["average_kbps"].get<double>());
  file.mode = rate_mode_of(summary);
  return file;
}

void run_totals::add(const file_tally& file) {
  ++files_;
  if (file.failed) ++failed_;
  if (!file.has_figures) return;
  if (file.with_findings) ++with_findings_;
  duration_seconds_ += file.duration_seconds;
  ++by_average_[file.average_class];
  ++by_mode_[static_cast<std::size_t>(file.mode)];
}

}  // namespace ratescope
