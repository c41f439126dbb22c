#include "mp3/trailing_tags.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace ratescope::mp3 {
namespace {

constexpr std::uint64_t id3v1_size = 128;
constexpr std::uint64_t ape_footer_size = 32;  // a header has the same size
constexpr std::uint32_t ape_has_header = 1u << 31;
constexpr std::uint32_t ape_is_header = 1u << 29;
// An item: value length and flags, then a key of 2 to 255 characters and
// its NUL.
constexpr std::uint64_t ape_item_fixed = 8;
constexpr std::uint64_t ape_key_min = 2;
constexpr std::uint64_t ape_key_max = 255;
constexpr char ape_preamble[] = "APETAGEX";
constexpr char lyrics_begin[] = "LYRICSBEGIN";
constexpr char lyrics_end[] = "LYRICS200";
constexpr std::uint64_t lyrics_begin_size = sizeof lyrics_begin - 1;
constexpr std::uint64_t lyrics_digits = 6;
// The size digits and the end marker that follow a Lyrics3v2 tag's fields.
constexpr std::uint64_t lyrics_trailer_size = lyrics_digits + sizeof lyrics_end - 1;

// The last bytes of a file, addressed by their positions in the file; and,
// through a reader when there is one, any other bytes of it.
class tail_bytes {
 public:
  tail_bytes(byte_view tail, std::uint64_t file_size, const file_bytes_reader& reader)
      : size_(std::min<std::uint64_t>(tail.size, file_size)),
        data_(tail.size == 0 ? nullptr : tail.data + (tail.size - size_)),
        start_(file_size - size_),
        file_size_(file_size),
        reader_(reader) {}

  // The position of the first byte held.
  std::uint64_t start() const { return start_; }

  // The count bytes from position on, or null when any of them is not held
  // (before the tail or past the end of the file).
  const unsigned char* at(std::uint64_t position, std::uint64_t count) const {
    if (position < start_ || count > size_ || position - start_ > size_ - count) return nullptr;
    return data_ + (position - start_);
  }

  // The same, read from the file where they are not held and there is a
  // reader; valid until the next call.
  const unsigned char* read(std::uint64_t position, std::uint64_t count) {
    if (const unsigned char* held = at(position, count)) return held;
    if (!reader_ || count > file_size_ || position > file_size_ - count) return nullptr;
    read_.resize(static_cast<std::size_t>(count));
    return reader_(position, read_.size(), read_.data()) ? read_.data() : nullptr;
  }

 private:
  std::uint64_t size_;
  const unsigned char* data_;
  std::uint64_t start_;
  std::uint64_t file_size_;
  const file_bytes_reader& reader_;
  std::vector<unsigned char> read_;  // the bytes of the last read from the file
};

bool begins_with(const unsigned char* bytes, const char* text) {
  return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

std::uint32_t little_endian(const unsigned char* b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

enum class items_fit { exactly, not_at_all, unseen };

// Whether count APE items fill the bytes from first to end exactly.
items_fit ape_items_fit(tail_bytes& bytes, std::uint64_t first, std::uint64_t end, std::uint32_t count) {
  std::uint64_t at = first;
  // Each item takes at least 11 bytes of a tag of at most 4 GiB: the loop
  // ends after as many items as the bytes can hold.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (end - at < ape_item_fixed + ape_key_min + 1) return items_fit::not_at_all;
    const std::uint64_t head_size = std::min(ape_item_fixed + ape_key_max + 1, end - at);
    const unsigned char* item = bytes.read(at, head_size);
    if (item == nullptr) return items_fit::unseen;
    const std::uint64_t value_size = little_endian(item);
    std::uint64_t key_size = 0;
    while (ape_item_fixed + key_size < head_size && item[ape_item_fixed + key_size] != 0) {
      const unsigned char c = item[ape_item_fixed + key_size];
      if (c < 0x20 || c > 0x7E) return items_fit::not_at_all;
      ++key_size;
    }
    // A key of 256 characters or more, or one the bytes end in, has no NUL.
    if (key_size < ape_key_min || ape_item_fixed + key_size == head_size) return items_fit::not_at_all;
    at += ape_item_fixed + key_size + 1;
    if (value_size > end - at) return items_fit::not_at_all;
    at += value_size;
  }
  return at == end ? items_fit::exactly : items_fit::not_at_all;
}

// The APE tag whose 32-byte footer ends at end: "APETAGEX", version 1000 or
// 2000, the size of the items and the footer, the item count, the flags and
// eight reserved bytes (not checked: they carry nothing a reader needs);
// before it the header it flags and the items it counts.
std::optional<tail_tag> ape_tag_ending_at(tail_bytes& bytes, std::uint64_t end) {
  if (end < ape_footer_size) return std::nullopt;
  const unsigned char* footer = bytes.at(end - ape_footer_size, ape_footer_size);
  if (footer == nullptr || !begins_with(footer, ape_preamble)) return std::nullopt;
  const std::uint32_t version = little_endian(footer + 8);
  const std::uint32_t tag_size = little_endian(footer + 12);
  const std::uint32_t item_count = little_endian(footer + 16);
  const std::uint32_t flags = little_endian(footer + 20);
  if ((version != 1000 && version != 2000) || tag_size < ape_footer_size || (flags & ape_is_header) != 0)
    return std::nullopt;
  // A 32-bit size plus a header fits in 64 bits; only the start can go wrong.
  const bool has_header = (flags & ape_has_header) != 0;
  const std::uint64_t size = std::uint64_t{tag_size} + (has_header ? ape_footer_size : 0);
  if (size > end) return std::nullopt;
  const std::uint64_t start = end - size;
  tail_tag tag{tail_tag_kind::apev2, start, size};
  if (has_header) {
    const unsigned char* header = bytes.read(start, ape_footer_size);
    if (header == nullptr) {
      tag.items_checked = false;
      return tag;
    }
    if (!begins_with(header, ape_preamble)) return std::nullopt;
  }
  // The footer ends the item bytes it counts.
  const std::uint64_t items_start = start + (has_header ? ape_footer_size : 0);
  switch (ape_items_fit(bytes, items_start, end - ape_footer_size, item_count)) {
    case items_fit::exactly: return tag;
    case items_fit::unseen: tag.items_checked = false; return tag;
    case items_fit::not_at_all: break;
  }
  return std::nullopt;
}

// The Lyrics3v2 tag that ends at end: "LYRICSBEGIN", the fields, six ASCII
// digits giving the size from "LYRICSBEGIN" up to them, and "LYRICS200".
std::optional<tail_tag> lyrics_tag_ending_at(const tail_bytes& bytes, std::uint64_t end) {
  if (end < lyrics_trailer_size) return std::nullopt;
  const unsigned char* trailer = bytes.at(end - lyrics_trailer_size, lyrics_trailer_size);
  if (trailer == nullptr || !begins_with(trailer + lyrics_digits, lyrics_end)) return std::nullopt;
  std::uint64_t fields_size = 0;
  for (std::uint64_t i = 0; i < lyrics_digits; ++i) {
    if (trailer[i] < '0' || trailer[i] > '9') return std::nullopt;
    fields_size = fields_size * 10 + (trailer[i] - '0');
  }
  // Six digits keep the size below a million: no overflow here.
  const std::uint64_t size = fields_size + lyrics_trailer_size;
  if (fields_size < lyrics_begin_size || size > end) return std::nullopt;
  const std::uint64_t start = end - size;
  // The marker at the start is the only check of the size, so a start
  // outside the tail leaves the tag unrecognised.
  const unsigned char* begin = bytes.at(start, lyrics_begin_size);
  if (begin == nullptr || !begins_with(begin, lyrics_begin)) return std::nullopt;
  return tail_tag{tail_tag_kind::lyrics3v2, start, size};
}

// The ID3v1 tag that ends at end: 128 bytes that begin with "TAG".
std::optional<tail_tag> id3v1_tag_ending_at(const tail_bytes& bytes, std::uint64_t end) {
  if (end < id3v1_size) return std::nullopt;
  const unsigned char* id3v1 = bytes.at(end - id3v1_size, id3v1_size);
  if (id3v1 == nullptr || !begins_with(id3v1, "TAG")) return std::nullopt;
  return tail_tag{tail_tag_kind::id3v1, end - id3v1_size, id3v1_size};
}

}  // namespace

trailing_tags find_trailing_tags(byte_view tail, std::uint64_t file_size, const file_bytes_reader& read_before) {
  tail_bytes bytes(tail, file_size, read_before);
  trailing_tags found{file_size, {}};
  std::uint64_t end = file_size;

  // Every tag found is at least 26 bytes long and its end must lie inside
  // the tail, so the loop runs at most once for each 26 bytes of the tail.
  // The APE and Lyrics3v2 tags, whose checks are strong, are tried first:
  // "TAG" alone could begin the last 128 bytes of either.
  bool id3v1_found = false;
  for (;;) {
    std::optional<tail_tag> tag = ape_tag_ending_at(bytes, end);
    if (!tag) tag = lyrics_tag_ending_at(bytes, end);
    if (!tag && !id3v1_found) tag = id3v1_tag_ending_at(bytes, end);
    if (!tag) break;
    id3v1_found = id3v1_found || tag->kind == tail_tag_kind::id3v1;
    found.tags.push_back(*tag);
    end = tag->position;
  }

  std::reverse(found.tags.begin(), found.tags.end());
  found.audio_end = end;
  return found;
}

}  // namespace ratescope::mp3
