// The checks of what lies inside the frames, which the headers cannot
// show: the CRC the encoder's tag carries over a stream's audio, each
// protected frame's CRC, and each Layer III frame's side information.
// Plain values and single-threaded checkers; the scan feeds them as it
// walks (see stream.cpp for who runs them where).
#ifndef RATESCOPE_MP3_AUDIO_CHECKS_H
#define RATESCOPE_MP3_AUDIO_CHECKS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "mp3/frame.h"
#include "mp3/side_info.h"

namespace ratescope::mp3 {

struct encoder_tag;

/// The CRC of one stream's audio as its encoder's tag gives it, against
/// the bytes: the tag counts the bytes from the first byte of its frame to
/// the end of the stream's last audio frame, and carries the CRC-16/ARC of
/// those after its frame.
struct audio_checksum {
  std::int64_t position = 0;  ///< of the tag's frame
  /// False when the tag's length and CRC are both zero: it checks nothing.
  bool checked = false;
  std::uint64_t expected_length = 0;  ///< as the tag says
  std::uint64_t found_length = 0;     ///< from the tag's frame to the end of the stream's last frame
  std::uint16_t expected_crc = 0;     ///< as the tag says
  /// The CRC of the audio; computed only when the lengths agree.
  std::optional<std::uint16_t> found_crc;

  /// Checked, of the length the tag says, and of its CRC.
  bool holds() const { return checked && found_length == expected_length && found_crc == expected_crc; }
};

/// How many frames a per-frame check read and how many of them failed.
struct frame_check_tally {
  std::uint64_t checked = 0;
  std::uint64_t failed = 0;
  std::int64_t first_position = -1;  ///< of the first that failed; -1 for none

  void add(std::int64_t position, bool failed_here) {
    ++checked;
    if (!failed_here) return;
    if (failed == 0) first_position = position;
    ++failed;
  }
  /// Adds the tally of other frames, checked apart.
  void add(const frame_check_tally& other) {
    checked += other.checked;
    if (other.failed == 0) return;
    if (failed == 0 || other.first_position < first_position) first_position = other.first_position;
    failed += other.failed;
  }
};

/// What the checks of the audio found in a file.
struct audio_check_results {
  /// One a stream whose encoder's tag carries the audio's CRC (a LAME,
  /// Lavc or Lavf tag, or one whose own CRC holds), in file order.
  std::vector<audio_checksum> checksums;
  frame_check_tally frame_crc;         ///< the protected frames, of every layer
  frame_check_tally side_information;  ///< the Layer III frames
};

/// Whether an encoder's tag carries the audio's length and CRC.
bool carries_audio_checksum(const encoder_tag& tag);
/// Whether such a tag checks anything: not when its length and CRC are
/// both zero.
bool checks_audio(const encoder_tag& tag);

/// The first bytes of a frame, which the per-frame checks read: its header,
/// its CRC field, and the side information (Layer III) or the bit
/// allocation and scale-factor selection (Layers I and II) its CRC covers.
inline constexpr std::size_t frame_head_bytes = 48;
struct frame_head {
  std::int64_t position = 0;
  std::uint8_t size = 0;  ///< of bytes held: fewer where the file ends
  std::array<unsigned char, frame_head_bytes> bytes{};
};

/// Whether a frame of this header is checked, and so its head kept: one
/// with a CRC, or of Layer III.
inline bool needs_frame_checks(std::uint32_t header) {
  namespace layout = header_layout;
  constexpr unsigned layer3_code = 1;
  return layout::get(header, layout::protection_bits) == 0 || layout::get(header, layout::layer_bits) == layer3_code;
}

/// Checks frames given in stream order: the CRC of each protected one, the
/// side information of each Layer III one, its main data against the bit
/// reservoir of the frames before.
///
/// take() judges the heads of frames, each by the position of the next
/// (which tells the length of a free-format frame), and keeps the last one
/// until more come, or finish. check() judges a frame at once, by its
/// decoded header and
/// length: runs of frames can so be checked apart, each by a checker of
/// its own, which is first given the frame before the run with told
/// false: that leaves it as the checker of all the frames before would be
/// (the bit reservoir after a frame depends on that frame alone) and
/// tells nothing of that frame.
class frame_checker {
 public:
  void take(const frame_head* heads, std::size_t count);
  /// Judges the last frame taken: its length is its header's, the bytes
  /// the stream holds up to audio_end at most.
  void finish(std::int64_t audio_end);
  /// bytes are the frame's head (fewer where the data ends).
  void check(std::int64_t position, const frame& header, std::int64_t length, byte_view bytes, bool told = true);

  frame_check_tally frame_crc;
  frame_check_tally side_information;

 private:
  void check(const frame_head& head, std::int64_t next_position);
  std::optional<frame_head> pending_;
  main_data_reservoir reservoir_;
  std::int64_t reservoir_end_ = -1;  // where the frame the reservoir last took ends
};

/// A run of bytes whose CRC-16/ARC is folded piece by piece as the bytes
/// come, in order: from `from` up to `to`.
struct checksum_run {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t folded_to = 0;  ///< the bytes before it are in crc
  std::uint16_t crc = 0;

  checksum_run() = default;
  checksum_run(std::int64_t begin, std::int64_t end) : from(begin), to(end), folded_to(begin) {}
  /// Folds what of the size bytes at offset continues the run; bytes before
  /// folded_to, after to, or past a hole are left out.
  void fold(std::int64_t offset, const unsigned char* data, std::size_t size);
  bool complete() const { return folded_to >= to; }
};

}  // namespace ratescope::mp3

#endif
