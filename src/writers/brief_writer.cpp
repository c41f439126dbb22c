#include "writers/brief_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mp3/findings.h"
#include "util/text.h"
#include "writers/run_totals.h"

namespace ratescope {

namespace {

using mp3::finding_kind;

// "N things", or "1 thing".
std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

class brief_context {
 public:
  explicit brief_context(const file_summary& s) : s_(s) {}

  // The words of one kind's findings; empty where the file has none.
  std::string words(finding_kind kind) const {
    const mp3::finding* first = s_.findings.first(kind);
    if (first == nullptr) return {};
    const std::uint64_t count = s_.findings.count_of(kind);
    // A cut file says where it stops once, in place of the words of the
    // finding that tells it.
    const mp3::finding* cut = cut_finding(s_);
    if (first == cut) return cut_at_words(s_.duration_seconds, promised_seconds(s_));
    const std::string at = clock_time_tenths(first_time_of(s_, kind));
    switch (kind) {
      case finding_kind::junk_at_start: return "junk before the first frame (" + counted(first->bytes, "byte", "bytes") + ")";
      case finding_kind::junk_after_id3v2:
        return "junk after the ID3v2 tag (" + counted(first->bytes, "byte", "bytes") + ")";
      case finding_kind::gaps: return counted(count, "gap", "gaps") + ", the first at " + at;
      case finding_kind::bad_headers: return counted(count, "bad header", "bad headers") + ", the first at " + at;
      case finding_kind::stream_change:
        return count == 1 ? "the stream changes at " + at : counted(count, "stream change", "stream changes") +
                                                                 ", the first at " + at;
      case finding_kind::last_frame_cut: return "the last frame cut short at " + at;
      // Said in the cut's words where the file is cut, by the cut frame.
      case finding_kind::audio_length:
        return cut != nullptr ? std::string() : "the audio's length is not what the encoder wrote";
      case finding_kind::junk_after_frames: return "junk after the last frame at " + at;
      case finding_kind::vbr_frame_count:
        return "the VBR header counts " + counted(first->expected, "frame", "frames") + ", " +
               std::to_string(first->found) + " follow it";
      case finding_kind::vbr_byte_count:
        return "the VBR header counts " + counted(first->expected, "byte", "bytes") + ", the frames take " +
               std::to_string(first->found);
      case finding_kind::audio_checksum: return "the audio differs from what the encoder wrote";
      case finding_kind::stream_joined:
        return count == 1 ? "a second stream starts at " + at + ": files joined"
                          : counted(count, "stream", "streams") + " joined on, the first at " + at;
      case finding_kind::no_vbr_header:
        return "no VBR header, though the frames use " + std::to_string(first->bitrates) + " bitrates (" +
               std::to_string(first->expected) + " to " + std::to_string(first->found) + " kbps)";
      case finding_kind::frame_crc: return counted(count, "frame", "frames") + " whose CRC fails, the first at " + at;
      case finding_kind::side_information:
        return counted(count, "frame", "frames") + " whose side information cannot be decoded, the first at " + at;
    }
    return {};
  }

 private:
  const file_summary& s_;
};

// A failure in words: its detail, else its message, as a clause.
std::string failure_words(const file_error& error) {
  std::string words = error.detail.empty() ? error.message : error.detail;
  while (!words.empty() && words.back() == '.') words.pop_back();
  if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && (words.size() < 2 || !(words[1] >= 'A' && words[1] <= 'Z')))
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  return words;
}

// The path on one line: control characters as U+FFFD, as bytes of no
// UTF-8 already are.
std::string one_line(const std::string& path) {
  const std::string text = valid_utf8(path);
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) shown += "\xEF\xBF\xBD";
    else shown += c;
  }
  return shown;
}

class brief_output : public output_writer {
 public:
  const char* name() const override { return "brief"; }
  bool tells_failures() const override { return true; }
  std::string record(const file_summary& summary) const override { return brief_line(summary); }
  std::string end(const run_totals& totals) const override { return verdict_counts(totals) + "\n"; }
};

}  // namespace

const output_writer& brief_writer() {
  static const brief_output brief;
  return brief;
}

// The program's clocks of lengths round down; a length here rounds to the
// nearest second, as a place rounds to the nearest tenth.
std::string time_length(double seconds) { return clock_time(std::round(std::max(seconds, 0.0))); }

// ", likely transcoded (typical of 128 kbit/s)" for a likely transcode,
// else nothing.
std::string transcode_words(const file_summary& s) {
  if (!likely_transcoded(s)) return {};
  const std::optional<unsigned>& typical = s.decoding->spectrum->judgement.typical_source_kbps;
  return ", likely transcoded" + (typical ? " (typical of " + std::to_string(*typical) + " kbit/s)" : std::string());
}

std::string brief_line(const file_summary& s) {
  const verdict word = verdict_of(s);
  std::string line = verdict_name(word);
  line.resize(7, ' ');
  line += " " + one_line(s.file) + ": ";
  if (word == verdict::failed) return line + (s.error ? failure_words(*s.error) : "failed") + "\n";
  if (word == verdict::clean) {
    // The preset the encoder's tag tells, after the mode: "4:00, VBR -V 2".
    const bool preset = s.encoder && s.encoder->settings && !s.encoder->settings->preset.empty();
    return line + time_length(s.duration_seconds) + ", " + rate_mode_name(rate_mode_of(s)) +
           (preset ? " " + s.encoder->settings->preset : std::string()) + transcode_words(s) + "\n";
  }
  const brief_context context(s);
  std::string details;
  for (std::size_t kind = 0; kind < mp3::finding_kinds; ++kind) {
    const std::string words = context.words(static_cast<finding_kind>(kind));
    if (words.empty()) continue;
    details += (details.empty() ? "" : "; ") + words;
  }
  return line + details + transcode_words(s) + "\n";
}

}  // namespace ratescope
