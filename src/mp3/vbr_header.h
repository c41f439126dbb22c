// The headers an encoder writes into the first frame of a file in place of
// audio: "Xing" or "Info" (with the encoder tag that may follow them) and
// Fraunhofer's "VBRI". Plain functions of the frame's bytes.
#ifndef RATESCOPE_MP3_VBR_HEADER_H
#define RATESCOPE_MP3_VBR_HEADER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "mp3/byte_view.h"

namespace ratescope::mp3 {

enum class vbr_kind {
  xing,  ///< "Xing": written into a VBR file's first frame
  info,  ///< "Info": the same layout, written into a CBR file's first frame
  vbri,  ///< "VBRI": Fraunhofer's header, always at frame offset 36
};

/// The kind's tag as the file spells it: "Xing", "Info" or "VBRI".
const char* vbr_kind_name(vbr_kind kind);

/// What a VBR header in a frame says. Offsets count from the frame's first
/// header byte.
struct vbr_header {
  vbr_kind kind;
  std::size_t offset;                   ///< of the 4-byte tag ("Xing", "Info", "VBRI")
  std::optional<std::uint32_t> frames;  ///< the frame count, when present
  std::optional<std::uint32_t> bytes;   ///< the byte count, when present
  bool toc = false;                     ///< a seek table is present
  std::optional<std::uint32_t> scale;   ///< Xing/Info quality scale when present; VBRI quality
  /// Just past the last field read: for Xing/Info where an encoder tag may
  /// begin; for VBRI past the seek table, or past the fixed fields when the
  /// table does not fit.
  std::size_t end;
  // VBRI only (0 otherwise):
  std::uint16_t vbri_version = 0, vbri_delay = 0;
  std::uint16_t toc_entries = 0, toc_scale = 0, toc_entry_size = 0, toc_frames_per_entry = 0;
};

/// The VBR header in frame, which holds one whole MPEG audio frame from its
/// 4-byte header (or fewer bytes when the file ends early); no byte outside
/// the view is read.
///
/// "Xing" or "Info" is searched at frame offsets 4 to 36, lowest first, and
/// needs its whole tag inside the view. After the tag comes a big-endian
/// flag word, then only the fields whose flag is set: frames (bit 0), bytes
/// (bit 1), a 100-byte seek table (bit 2), scale (bit 3). A field that runs
/// past the view is absent, as are those after it, and end stays where the
/// last whole field ended; a flag word cut off counts as no flags set, end
/// then being just past the tag.
///
/// "VBRI" is taken only at offset 36, and when no "Xing" or "Info" comes
/// before it. Its 26 bytes of tag and fixed fields must fit in the view;
/// frames and bytes are then always present. toc is true when the table has
/// entries of at least one byte and fits in the view.
///
/// Where a Layer III frame with this header (byte 0 in the top bits) holds
/// a Xing or Info tag as encoders write it: right after the header, its CRC
/// and its side information (36 in an MPEG-1 stereo frame without CRC);
/// 0 for the other layers.
std::size_t xing_tag_offset(std::uint32_t header);

/// Whether the four bytes are "Xing" or "Info".
inline bool is_xing_or_info(const char* four) {
  return std::memcmp(four, "Xing", 4) == 0 || std::memcmp(four, "Info", 4) == 0;
}

/// nullopt: no header, an audio frame.
std::optional<vbr_header> find_vbr_header(byte_view frame);

/// The ReplayGain an encoder measured and stored in its tag, each value
/// when set.
struct replay_gain {
  std::optional<double> peak;           ///< the highest sample, 1.0 at full scale
  std::optional<double> radio_db;       ///< the track's gain, in dB, 0.1 dB steps
  std::optional<double> audiophile_db;  ///< the album's gain, in dB, 0.1 dB steps
};

/// How the encoder was set, as LAME's tag stores it (LAME and the encoders
/// built on it). Codes are the tag's bits; the texts their meaning.
struct encoder_settings {
  /// The preset or quality as lame's command line spells it: "-V 2",
  /// "--abr 160", "-b 320", "--preset extreme"; empty when the tag tells
  /// none. Taken from the tag's preset field; where it holds none, from the
  /// VBR method with the Xing quality scale (VBR: -V (100 - scale) / 10) or
  /// the bitrate byte (ABR and CBR). Lame stores the quality it used, which
  /// at low sampling rates is not always the one asked for.
  std::string preset;
  unsigned preset_code = 0;  ///< the tag's 11-bit preset field: -V n as 500 - 10n, ABR/CBR bitrate, 1000 up named
  /// Lame's -q (0 best, 9 fastest): (100 - scale) % 10 of the Xing quality
  /// scale, when the header has one of at most 100.
  std::optional<unsigned> quality;
  /// Tag byte 20: the ABR target, the CBR bitrate or the VBR minimum, in
  /// kbit/s; 255 stands for 255 or more.
  unsigned bitrate_byte = 0;
  /// The VBR minimum bitrate (bitrate_byte of a VBR file, when not 0) in
  /// kbit/s.
  std::optional<unsigned> minimum_kbps;
  unsigned stereo_mode_code = 0;      ///< bits 4-2 of tag byte 24
  const char* stereo_mode = "";       ///< "mono", "stereo", "dual channel", "joint stereo", "forced joint stereo", "auto", "intensity stereo", "undefined"
  unsigned source_rate_code = 0;      ///< bits 7-6 of tag byte 24
  const char* source_sampling_rate = "";  ///< "32 kHz or less", "44.1 kHz", "48 kHz", "over 48 kHz"
  unsigned noise_shaping = 0;         ///< bits 1-0 of tag byte 24
  unsigned ath_type = 0;              ///< low nibble of tag byte 19
  /// nullopt when the tag holds no peak and no gain.
  std::optional<replay_gain> replaygain;
  /// The settings in one line, settings_line of these and the tag's lowpass.
  std::string line;
};

/// The settings in a compact line, lame's options as a user would write
/// them: the preset, "-q N", "-m X" (m, s, d, j, f, a; none for the other
/// modes), "--lowpass K" in kHz when lowpass_hz is not 0, and for VBR
/// "-b N", the minimum: "-V 2 -q 0 -m j --lowpass 18.5 -b 32".
std::string settings_line(const encoder_settings& settings, unsigned lowpass_hz);

/// The encoder's tag after a Xing or Info header.
struct encoder_tag {
  /// The 9 name bytes without leading and trailing NULs and spaces, in
  /// UTF-8: a byte outside printable ASCII becomes U+FFFD.
  std::string name;
  bool detailed = false;             ///< the fields below were read
  unsigned revision = 0;             ///< high nibble of tag byte 9
  unsigned vbr_method_code = 0;      ///< low nibble of tag byte 9
  const char* vbr_method = nullptr;  ///< "CBR" (codes 1, 8), "ABR" (2, 9), "VBR" (3 to 7), nullptr otherwise
  unsigned lowpass_hz = 0;           ///< tag byte 10 times 100
  unsigned delay = 0, padding = 0;   ///< encoder delay and padding in samples
  std::uint32_t music_length = 0;    ///< the music's length in bytes as the encoder wrote it
  std::uint16_t music_crc = 0;       ///< CRC of the music as the encoder wrote it
  std::uint16_t tag_crc = 0;         ///< as stored
  bool tag_crc_ok = false;           ///< tag_crc is the crc16 of the frame's bytes before it
  /// The encoder's settings: read with the detailed fields when the tag
  /// names a VBR method (ffmpeg's own tags leave those bytes 0).
  std::optional<encoder_settings> settings;
};

/// The 36-byte encoder tag at header.end of a Xing or Info header that
/// find_vbr_header gave for the same frame. The name is always read; the
/// other fields (detailed) when the name begins with "LAME", "Lavc" or
/// "Lavf" or when the tag's CRC, over the frame's bytes from its first up
/// to the CRC field, holds.
///
/// The settings are read when the tag is detailed and its method code is
/// not 0; the header's quality scale gives their quality.
///
/// nullopt when the header is VBRI, when the header was cut by the end of
/// the view (the tag's place is unknown), when the 36 bytes do not fit in
/// the view, or when the name does not begin with four ASCII letters.
std::optional<encoder_tag> read_encoder_tag(byte_view frame, const vbr_header& header);

/// CRC-16 with polynomial 0x8005, reflected, initial value 0 (the "ARC"
/// CRC): 0xBB3D for the ASCII bytes "123456789". The tag's CRC; crc16_arc
/// of util/crc16.h from 0.
std::uint16_t crc16(const unsigned char* data, std::size_t size);

}  // namespace ratescope::mp3

#endif
