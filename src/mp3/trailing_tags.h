// The tags at the end of a file (ID3v1, APEv2 and APEv1, Lyrics3v2), found
// from the file's last bytes.
#ifndef RATESCOPE_MP3_TRAILING_TAGS_H
#define RATESCOPE_MP3_TRAILING_TAGS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "mp3/byte_view.h"

namespace ratescope::mp3 {

enum class tail_tag_kind { id3v1, apev2, lyrics3v2 };  ///< apev2 covers APEv1 too

struct tail_tag {
  tail_tag_kind kind;
  std::uint64_t position;  ///< of the tag's first byte, from the start of the file
  std::uint64_t size;      ///< in bytes, headers and footers included
  /// False for an APE tag whose items begin before the bytes the search
  /// could read: it is taken on its footer's word, and the caller, who may
  /// know more of those bytes, is to judge it.
  bool items_checked = true;
};

struct trailing_tags {
  std::uint64_t audio_end;     ///< where the first trailing tag begins; the file size when there is none
  std::vector<tail_tag> tags;  ///< in file order
};

/// How many of a file's last bytes the search is given (and a reader of a
/// pipe keeps).
inline constexpr std::size_t trailing_tag_window = 65536;

/// Reads count bytes of the file from position on into `into`; false when
/// they cannot all be read.
using file_bytes_reader = std::function<bool(std::uint64_t position, std::size_t count, unsigned char* into)>;

/// The tags that end the file, peeled from its end: any chain of APEv2 (or
/// APEv1), Lyrics3v2 and ID3v1 tags in any order, each ending where the next
/// begins, with one ID3v1 tag at most. At each end an APE tag is tried
/// first, then a Lyrics3v2 tag, then ID3v1 (128 bytes that begin with
/// "TAG"). tail holds the last tail.size bytes of a
/// file of file_size bytes (all of it when the file is shorter than the
/// window); a longer tail counts as its last file_size bytes.
///
/// An APE footer makes a tag only when the items before it parse to exactly
/// the size it gives, as many as it counts: each a 4-byte little-endian
/// value length, 4 bytes of flags, a key of 2 to 255 characters from 0x20
/// to 0x7E ended by a NUL, and the value; a header it flags must be there.
/// Otherwise its bytes are left to the audio, to be judged as frames or
/// junk. The items and header of a tag longer than the tail are read with
/// read_before when it is given; without it such a tag is taken on its
/// footer's word, marked items_checked false.
///
/// The search stops at the first tag whose footer, or whose Lyrics3v2 size
/// and end marker, lie before the tail. A Lyrics3v2 tag whose start lies
/// there is not recognised, its "LYRICSBEGIN" being the only check of its
/// size. Sizes that reach past the start of the file end the search.
trailing_tags find_trailing_tags(byte_view tail, std::uint64_t file_size,
                                 const file_bytes_reader& read_before = {});

}  // namespace ratescope::mp3

#endif
