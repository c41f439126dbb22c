/*
 * Writes a scanned stream's report as text: the tag if there is one, the first frame's fields,
 * then what the VBR header holds. The stream's method sets the order and hands the first two parts
 * to the free functions, which put codes into words through the shared name lookups.
 */
#include "mp3/report.h"

#include <iomanip>
#include <iostream>
#include <sstream>

#include "mp3/names.h"
#include "mp3/stream.h"

namespace ratescope::mp3 {

namespace {

// "MPEG v1", "MPEG v2" or "MPEG v2.5"; "undefined" for the reserved code.
std::string version_name(std::int32_t version) {
  const char* number = version_number(version);
  return number != nullptr ? std::string("MPEG v") + number : "undefined";
}

// "Layer I" up to "Layer III"; "undefined" for the reserved code.
std::string layer_name(std::int32_t layer) {
  // The reserved code becomes layer 0, which has no numeral, so one null test covers it.
  const char* numeral = layer_numeral(layer_number(layer));
  return numeral != nullptr ? std::string("Layer ") + numeral : "undefined";
}

}  // namespace

std::string hex_string(std::uint64_t value, unsigned byte_count) {
  std::ostringstream out;
  // The width is a minimum: a value with more digits is written whole, not cut. Taking a 64-bit
  // value also makes a single byte print as a number, not as a character.
  out << std::setfill('0') << std::setw(static_cast<int>(2 * byte_count)) << std::hex << value;
  return "0x" + out.str();
}

void print_tag_info(const id3v2tag& tag, std::ostream& out) {
  // The two version bytes are joined into one number: 3 and 0 give 768, written as 0x0300.
  out << "Tag Identifier / File Magic: " << std::string(tag.identifier.data(), tag.identifier.size()) << "\n"
      << "Tag version: " << hex_string(tag.version[0] * 256u + tag.version[1], 2) << "\n"
      << "ID3V2 Flags: " << hex_string(tag.flags, 1) << "\n"
      << "Tag size: " << tag.size << std::endl;
}

std::ostream& print_frame_info(std::ostream& out, const frame& f) {
  out << "MPEG Version: " << version_name(f.version) << "\n"
      << "MPEG Layer: " << layer_name(f.layer) << "\n"
      << "Has CRC: " << (f.protection == 0 ? "Yes" : "No") << "\n"
      << "Nominal bitrate: " << f.bitrate << " kbps\n"
      << "Sampling rate: " << f.sampling_rate << " Hz\n"
      << "Channel mode: " << channel_mode_name(f.channel_mode) << "\n";
  return out;
}

// The frame list must not be empty, as its first frame is read without a check.
void stream::print_report(std::ostream& out) const {
  if (start == start_id3v2) print_tag_info(tag, out);
  else out << "This file doesn't contain an ID3v2 header\n";
  out << "* Information gathered from the first frame:\n";
  print_frame_info(out, frames.front());
  out << "* VBR Information: ";
  // A CBR file's "Info" header has the fields of a "Xing" one.
  if (vbr.is_vbr) out << "\nVBR file\n";
  else out << "NOT a VBR file\n";
  // The kind of header is tested apart from is_vbr, so a file reported as not VBR can still list
  // its header's fields below.
  if (vbr.header && vbr.header->kind == vbr_kind::info) out << "Info header\n";
  if (vbr.header) {
    if (vbr.has_frame_count) out << "\tNumber of frames included (" << vbr.frame_count << ")\n";
    if (vbr.has_byte_count) out << "\tFile size included (" << vbr.byte_count << ")\n";
    if (vbr.has_toc) out << "\tTOC included\n";
    if (vbr.has_scale) out << "\tVBR scale included\n";
  }
  out.flush();
}

}  // namespace ratescope::mp3
