// The names people give what a frame header's codes mean: the MPEG
// version, the layer, the channel mode, the kind of stream. The one place
// the raw codes are put into words.
#ifndef RATESCOPE_MP3_NAMES_H
#define RATESCOPE_MP3_NAMES_H

#include <cstdint>
#include <string>

namespace ratescope::mp3 {

/// The MPEG version of a header's version code (frame::version) as it is
/// written after "MPEG-": "1" (code 3), "2" (code 2) or "2.5" (code 0);
/// nullptr for the reserved code.
const char* version_number(std::int32_t version_code);

/// The version as the records write it after "MPEG-": version_number, and
/// "1" for the reserved code, which no frame has.
const char* version_text(std::int32_t version_code);

/// The layer of a header's layer code (frame::layer) as people count it:
/// 1 for Layer I (code 3) up to 3 for Layer III (code 1); 0 for the
/// reserved code.
int layer_number(std::int32_t layer_code);

/// "I", "II" or "III" for a layer number; nullptr for any other.
const char* layer_numeral(int layer_number);

/// "Stereo", "Joint Stereo", "Dual Mono" or "Mono" for a channel mode
/// code; "undefined" for any other value.
const char* channel_mode_name(std::int32_t mode);

/// The kind of frame a header starts, as "MPEG-1 Layer III 44100 Hz"
/// (MPEG-1, MPEG-2 or MPEG-2.5; Layer I, II or III).
std::string kind_name(std::uint32_t header);

/// How a finding names the later stream of a number in its file, joined on
/// after the first: "A second stream" (2), "A third stream" (3), then
/// "Stream 4" and on.
std::string later_stream_name(std::uint64_t number);

}  // namespace ratescope::mp3

#endif
