// What a file that holds no MPEG audio looks like, from its first bytes.
#ifndef RATESCOPE_MP3_FILE_KIND_H
#define RATESCOPE_MP3_FILE_KIND_H

#include <cstddef>
#include <string>

namespace ratescope::mp3 {

/// How many first bytes file_kind_note looks at.
inline constexpr std::size_t file_kind_bytes = 12;

/// "The file looks like ADTS AAC audio, not MPEG audio." (or a RIFF/WAVE,
/// FLAC, Ogg or MP4 file) when the first bytes of the audio, right at the
/// start of the file or after its ID3v2 tag, make the kind plain; "" when
/// they do not.
std::string file_kind_note(const unsigned char* bytes, std::size_t size);

}  // namespace ratescope::mp3

#endif
