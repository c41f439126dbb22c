/*
 * Builds the text format's output: the banner, a heading for each file in a run of several, the
 * warnings, the report and the lines on the decoded audio. text_output is a thin layer over the
 * free functions below, which return strings and print nothing themselves. A finding gets its
 * wording from the warnings table, which note_text searches by kind. The report describes the
 * first frame and the VBR header, and the bitrate chart follows it unless a picture file is named.
 */
#include "writers/text_writer.h"

#include <array>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "audio/spectrum_verdict.h"
#include "mp3/names.h"
#include "record/analyse.h"
#include "plotters/console_plotter.h"
#include "util/text.h"
#include "version.h"

namespace ratescope {

namespace {

// "MPEG v1", "MPEG v2" or "MPEG v2.5"; "undefined" for the reserved code.
std::string version_name(std::int32_t version) {
  // The null test must come before the joining, since adding a null pointer to a string is
  // undefined.
  const char* number = mp3::version_number(version);
  return number != nullptr ? std::string("MPEG v") + number : "undefined";
}

// "Layer I" up to "Layer III"; "undefined" for the reserved code.
std::string layer_name(std::int32_t layer) {
  // The stored code is not the layer's number, so it is converted before the numeral is looked up.
  const char* numeral = mp3::layer_numeral(mp3::layer_number(layer));
  return numeral != nullptr ? std::string("Layer ") + numeral : "undefined";
}

std::string byte_text(std::int64_t position) { return "byte #" + std::to_string(position); }

// The WARNING line of each kind of finding, with its line end.
struct warning_row {
  mp3::finding_kind kind;
  // A plain function pointer is enough because the lambdas below capture nothing, which also lets
  // the table be constexpr.
  std::string (*line)(const mp3::finding&);
};
// The meaning of expected, found, bytes and count changes with the kind, so each line reads them
// in its own way. Each line also brings its own line end, as the callers add none.
constexpr std::array<warning_row, mp3::finding_kinds> warnings{{
    {mp3::finding_kind::junk_at_start, [](const mp3::finding& f) {
      // Position plus length is the first byte after the junk: 417 bytes from position 0 give
      // "byte #417".
      return "WARNING: Junk at the beginning of the file (up to " + byte_text(f.position + static_cast<std::int64_t>(f.bytes)) +
             ")\n\tFile information might be inaccurate.\n\n";
    }},
    {mp3::finding_kind::junk_after_id3v2, [](const mp3::finding& f) {
      return "WARNING: Junk after the ID3v2 tag: " + std::to_string(f.bytes) + " bytes before the first frame (at " +
             byte_text(f.position + static_cast<std::int64_t>(f.bytes)) + ")\n";
    }},
    {mp3::finding_kind::gaps, [](const mp3::finding& f) {
      return "WARNING: Junk between frames: " + std::to_string(f.bytes) + " bytes skipped in " + std::to_string(f.count) +
             (f.count == 1 ? " place" : " places") + " (the first at " + byte_text(f.position) + ")\n";
    }},
    {mp3::finding_kind::bad_headers, [](const mp3::finding& f) {
      return "WARNING: Headers with a bad bitrate or sampling rate: " + std::to_string(f.count) + " (the first at " +
             byte_text(f.position) + ")\n";
    }},
    {mp3::finding_kind::stream_change, [](const mp3::finding& f) {
      // Here expected and found hold whole stream kinds, before and after the change, in the
      // unsigned form kind_name takes.
      return "WARNING: The stream changes from " + mp3::kind_name(static_cast<std::uint32_t>(f.expected)) + " to " +
             mp3::kind_name(static_cast<std::uint32_t>(f.found)) + " at " + byte_text(f.position) + "\n";
    }},
    {mp3::finding_kind::last_frame_cut, [](const mp3::finding& f) {
      return "WARNING: The last frame (at " + byte_text(f.position) + ") is cut short by " + std::to_string(f.bytes) +
             " bytes\n";
    }},
    {mp3::finding_kind::junk_after_frames, [](const mp3::finding& f) {
      return "WARNING: Junk after the last frame: " + std::to_string(f.bytes) + " bytes (from " + byte_text(f.position) +
             ")\n";
    }},
    {mp3::finding_kind::stream_joined, [](const mp3::finding& f) {
      // Here expected selects the name of the later stream and found is its start in milliseconds,
      // so 90500 is passed on as 90.5 seconds.
      return "WARNING: " + mp3::later_stream_name(f.expected) + " starts at " + byte_text(f.position) + " (" +
             clock_time_tenths(static_cast<double>(f.found) / 1000) + "): files joined\n";
    }},
    {mp3::finding_kind::no_vbr_header, [](const mp3::finding& f) {
      // Here expected and found are the two ends of the range of bitrates, not a claim and a
      // measurement.
      return "WARNING: No VBR header, though the frames use " + std::to_string(f.bitrates) + " bitrates (" +
             std::to_string(f.expected) + " to " + std::to_string(f.found) + " kbps)\n";
    }},
    {mp3::finding_kind::vbr_frame_count, [](const mp3::finding& f) {
      return "WARNING: The VBR header counts " + std::to_string(f.expected) + " frames, but " + std::to_string(f.found) +
             " follow it\n";
    }},
    {mp3::finding_kind::vbr_byte_count, [](const mp3::finding& f) {
      return "WARNING: The VBR header counts " + std::to_string(f.expected) + " bytes, but the frames take " +
             std::to_string(f.found) + "\n";
    }},
    {mp3::finding_kind::audio_length, [](const mp3::finding& f) {
      return "WARNING: The encoder wrote " + std::to_string(f.expected) + " bytes of audio, the file holds " +
             std::to_string(f.found) + "\n";
    }},
    {mp3::finding_kind::audio_checksum, [](const mp3::finding& f) {
      // The checksums are 16 bits wide and are narrowed from the finding's wider fields for
      // crc_text.
      return "WARNING: The audio differs from what the encoder wrote: its checksum is " + crc_text(static_cast<std::uint16_t>(f.found)) +
             ", the encoder's tag says " + crc_text(static_cast<std::uint16_t>(f.expected)) + "\n";
    }},
    {mp3::finding_kind::frame_crc, [](const mp3::finding& f) {
      return "WARNING: Frames whose CRC does not hold: " + std::to_string(f.count) + " (the first at " +
             byte_text(f.position) + ")\n";
    }},
    {mp3::finding_kind::side_information, [](const mp3::finding& f) {
      return "WARNING: Frames whose side information cannot be decoded: " + std::to_string(f.count) + " (the first at " +
             byte_text(f.position) + ")\n";
    }},
}};
// A new kind of finding without a row here, or a kind with two, stops the build.
static_assert(mp3::has_each_kind_once(warnings), "a WARNING line for every kind of finding");

class text_output : public output_writer {
 public:
  const char* name() const override { return "text"; }
  bool shows_one_file_as_it_goes() const override { return true; }
  std::string begin() const override { return RATESCOPE_BANNER; }
  std::string heading(const std::string& file, bool first) const override {
    // Headings after the first start with a line end, to set the files apart.
    return (first ? "==> " : "\n==> ") + file + " <==\n";
  }
  std::string note(const mp3::scan_note& note, const mp3::findings& findings) const override {
    return note_text(note, findings);
  }
  std::string decoded(const file_summary& summary) const override { return decoding_text(summary); }
  std::string report(const file_summary& summary) const override {
    std::string text = report_text(summary);
    // A picture takes the chart's place.
    if (summary.picture_file.empty()) text += "* Bitrate plot:\n" + bitrate_chart_text(summary);
    return text;
  }
};

// A figure with one digit after the point.
std::string tenths(double value) {
  // snprintf keeps within the buffer and would cut a longer number short.
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string decoding_text(const file_summary& summary) {
  // No decoding pass gives no text, while a pass that yielded no samples gives the note below.
  if (!summary.decoding) return {};
  const audio::decoding_figures& decoding = *summary.decoding;
  if (decoding.samples == 0) return std::string(could_not_decode_note) + "\n";
  std::string text;
  if (decoding.spectrum) {
    const audio::spectrum_judgement& judgement = decoding.spectrum->judgement;
    text += "Content: " + audio::describe(judgement) + "\n";
    if (judgement.sampling_rate_below_bitrate) {
      const audio::encoding_facts facts = encoding_facts_of(summary);
      const unsigned rate = facts.sampling_rate;
      // Whole kilohertz are shown without a decimal: 48000 gives "48", 44100 gives "44.1".
      const std::string khz = rate % 1000 == 0 ? std::to_string(rate / 1000) : tenths(rate / 1000.0);
      text += "Content: " + std::to_string(facts.bitrate_kbps) + " kbit/s at " + khz +
              " kHz: the source was resampled down before it was encoded\n";
    }
  }
  // A missing loudness still leaves the Content lines to be shown.
  if (!decoding.loudness) return text;
  const audio::loudness_figures& loudness = *decoding.loudness;
  // Without an integrated value the audio is reported as silent; this test must come before the
  // value is read below. The true peak can be missing on its own and is then shown as "-inf".
  if (!loudness.integrated_lufs) return text + "Loudness: silent\n";
  return text + "Loudness: " + tenths(*loudness.integrated_lufs) + " LUFS, range " + tenths(loudness.range_lu) +
         " LU, true peak " + (loudness.true_peak_dbtp ? tenths(*loudness.true_peak_dbtp) : std::string("-inf")) +
         " dBTP\n";
}

// The static object lasts until the program ends, so the table of formats can keep its address.
const output_writer& text_writer() {
  static const text_output text;
  return text;
}

std::string hex_string(std::uint64_t value, unsigned byte_count) {
  std::ostringstream out;
  // The width is a minimum of two digits per byte: 768 in 2 bytes gives "0x0300", and a larger
  // value is not cut. setw holds for the next item alone, so nothing may be written between it and
  // the value.
  out << std::setfill('0') << std::setw(static_cast<int>(2 * byte_count)) << std::hex << value;
  return "0x" + out.str();
}

// The protection bit is inverted in an MPEG header: 0 means that a CRC follows.
std::string frame_info_text(const mp3::frame& f) {
  return "MPEG Version: " + version_name(f.version) + "\nMPEG Layer: " + layer_name(f.layer) +
         "\nHas CRC: " + (f.protection == 0 ? "Yes" : "No") + "\nNominal bitrate: " + std::to_string(f.bitrate) +
         " kbps\nSampling rate: " + std::to_string(f.sampling_rate) + " Hz\nChannel mode: " +
         mp3::channel_mode_name(f.channel_mode) + "\n";
}

std::string note_text(const mp3::scan_note& note, const mp3::findings& findings) {
  // Only a finding is worded here; other notes bring their own text.
  if (note.what != mp3::scan_note::kind::finding) return note.text;
  // The index points into findings.list, so the note and the findings must come from the same
  // scan. An index past the end gives no text.
  if (note.index >= findings.list.size()) return {};
  const mp3::finding& f = findings.list[note.index];
  for (const warning_row& row : warnings)
    if (row.kind == f.kind) return row.line(f);
  return {};
}

std::string notes_text(const std::vector<mp3::scan_note>& notes, const mp3::findings& findings) {
  std::string text;
  // Nothing is put between the notes, which keep their order and must bring their own line ends.
  for (const mp3::scan_note& note : notes) text += note_text(note, findings);
  return text;
}

std::string report_text(const file_summary& s) {
  std::string text;
  // The two version bytes are packed into one number: major 3 and revision 0 make 3 * 256 + 0 =
  // 768, shown as 0x0300.
  if (s.id3v2)
    text += "Tag Identifier / File Magic: ID3\nTag version: " + hex_string(s.id3v2->major * 256u + s.id3v2->revision, 2) +
            "\nID3V2 Flags: " + hex_string(s.id3v2->flags, 1) + "\nTag size: " + std::to_string(s.id3v2->size) + "\n";
  else
    text += "This file doesn't contain an ID3v2 header\n";
  // The text stops without a line end because the answer completes it: "NOT a VBR file" stays on
  // this line, while "VBR file" starts a new one.
  text += "* Information gathered from the first frame:\n" + frame_info_text(s.first_frame) + "* VBR Information: ";
  // A CBR file's "Info" header has the fields of a "Xing" one.
  const std::optional<vbr_facts>& vbr = s.vbr_header;
  // Frames of several bitrates make a VBR file, whatever the header says.
  text += (vbr && vbr->is_vbr) || bitrates_used(s) > 1 ? "\nVBR file\n" : "NOT a VBR file\n";
  // The header's fields are listed whatever the answer above, so a CBR file with an Info header
  // shows them too.
  if (vbr) {
    if (vbr->kind == mp3::vbr_kind::info) text += "Info header\n";
    // This tests whether the header has a count, not whether it is above zero, so a stored 0 is
    // shown.
    if (vbr->frames) text += "\tNumber of frames included (" + std::to_string(*vbr->frames) + ")\n";
    if (vbr->bytes) text += "\tFile size included (" + std::to_string(*vbr->bytes) + ")\n";
    if (vbr->toc) text += "\tTOC included\n";
    if (vbr->scale) text += "\tVBR scale included\n";
  }
  return text;
}

}  // namespace ratescope
