// What a file that holds no MPEG audio is, in words for the user.
#ifndef RATESCOPE_MP3_FILE_KIND_H
#define RATESCOPE_MP3_FILE_KIND_H

#include <cstddef>
#include <string>

namespace ratescope::mp3 {

/// How many first bytes file_kind_note looks at: enough to tell a text
/// file by its first lines.
inline constexpr std::size_t file_kind_bytes = 512;

/// The notes for what the whole file is, which its first bytes cannot tell.
inline constexpr const char* empty_file_note = "The file is empty";
inline constexpr const char* zero_file_note = "The file holds only zero bytes";

/// "The file looks like a PNG image, not MPEG audio" (no full stop) when
/// the first bytes of the audio, right at the start of the file or after
/// its ID3v2 tag, make the kind plain; "" when they do not. The kinds, by
/// their first bytes: ADTS AAC audio, a RIFF/WAVE, FLAC, Ogg or MP4 file,
/// a JPEG or PNG image, a ZIP archive, a PDF document; then an HTML page
/// (<!DOCTYPE html, <html, <head or <body in any case, after white space
/// or a UTF-8 byte order mark) and last a text file (printable ASCII or
/// UTF-8 with a line break and no NUL; a character that size cuts short
/// at its end counts as text).
std::string file_kind_note(const unsigned char* bytes, std::size_t size);

/// True when none of the size bytes is other than zero.
bool only_zero_bytes(const unsigned char* bytes, std::size_t size);

}  // namespace ratescope::mp3

#endif
