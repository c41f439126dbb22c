// The tags at the end of a file (ID3v1, APEv2 and APEv1, Lyrics3v2), found
// from the file's last bytes.
#ifndef RATESCOPE_MP3_TRAILING_TAGS_H
#define RATESCOPE_MP3_TRAILING_TAGS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp3/byte_view.h"

namespace ratescope::mp3 {

enum class tail_tag_kind { id3v1, apev2, lyrics3v2 };  ///< apev2 covers APEv1 too

struct tail_tag {
  tail_tag_kind kind;
  std::uint64_t position;  ///< of the tag's first byte, from the start of the file
  std::uint64_t size;      ///< in bytes, headers and footers included
};

struct trailing_tags {
  std::uint64_t audio_end;     ///< where the first trailing tag begins; the file size when there is none
  std::vector<tail_tag> tags;  ///< in file order
};

/// How many of a file's last bytes the search is given (and a reader of a
/// pipe keeps).
inline constexpr std::size_t trailing_tag_window = 65536;

/// The tags that end the file, peeled from its end: an ID3v1 tag in the last
/// 128 bytes, then any chain of APEv2 (or APEv1) and Lyrics3v2 tags, each
/// ending where the next begins. tail holds the last tail.size bytes of a
/// file of file_size bytes (all of it when the file is shorter than the
/// window); a longer tail counts as its last file_size bytes.
///
/// The search stops at the first tag whose footer, or whose Lyrics3v2 size
/// and end marker, lie before the tail. An APE tag whose header lies before
/// the tail is taken on its footer's word; a Lyrics3v2 tag whose start lies
/// there is not recognised, its "LYRICSBEGIN" being the only check of its
/// size. Sizes that reach past the start of the file end the search.
trailing_tags find_trailing_tags(byte_view tail, std::uint64_t file_size);

}  // namespace ratescope::mp3

#endif
