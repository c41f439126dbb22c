/*
 * Judges frames in stream order by their CRC field and, in Layer III, by their side information,
 * and folds a CRC over a range of bytes. take() holds the newest head back until the next one's
 * position is known, and finish() releases the last. Heads end up in the check() that takes a
 * decoded header, which updates the tallies and the reservoir state, so frames must come in file
 * order.
 */
#include "mp3/audio_checks.h"

#include <algorithm>

#include "mp3/frame.h"
#include "mp3/frame_crc.h"
#include "mp3/vbr_header.h"
#include "util/crc16.h"

namespace ratescope::mp3 {

bool carries_audio_checksum(const encoder_tag& tag) { return tag.detailed; }

bool checks_audio(const encoder_tag& tag) { return tag.music_length != 0 || tag.music_crc != 0; }

void frame_checker::take(const frame_head* heads, std::size_t count) {
  if (count == 0) return;
  // The head held from the batch before ends where this batch begins; settling it first keeps the
  // order and gives a free-format frame its length.
  finish(heads[0].position);
  for (std::size_t i = 0; i + 1 < count; ++i) check(heads[i], heads[i + 1].position);
  pending_ = heads[count - 1];
}

void frame_checker::finish(std::int64_t audio_end) {
  if (!pending_) return;
  check(*pending_, audio_end);
  pending_.reset();
}

void frame_checker::check(const frame_head& head, std::int64_t next_position) {
  const unsigned char* b = head.bytes.data();
  frame header;
  decode_header(std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3], header);
  // A free-format frame is as long as the distance to the next one.
  std::int64_t length = header.length();
  if (length <= 4) length = next_position > head.position ? next_position - head.position : 0;
  check(head.position, header, length, {b, head.size});
}

void frame_checker::check(std::int64_t position, const frame& header, std::int64_t length, byte_view bytes,
                          bool told) {
  frame_check_tally untold;
  frame_check_tally& crc_tally = told ? frame_crc : untold;
  frame_check_tally& side_tally = told ? side_information : untold;
  if (header.protection == 0) {
    unsigned free_bitrate = 0;
    // Solves length = 144000 * bitrate / sampling_rate + padding for the bitrate: 576 bytes
    // without padding at 48000 give 192.
    if (header.bitrate == 0 && header.layer == 2 && header.sampling_rate != 0 && length > header.padding)
      free_bitrate = static_cast<unsigned>((length - header.padding) * header.sampling_rate / 144000);
    const mp3::frame_crc crc = check_frame_crc(bytes, free_bitrate);
    // Other verdicts are not counted, so checked holds only frames whose CRC was really compared.
    if (crc.verdict == frame_crc_verdict::holds || crc.verdict == frame_crc_verdict::fails)
      crc_tally.add(position, crc.verdict == frame_crc_verdict::fails);
  }

  if (header.layer != 1) return;
  // The side information of a header with no bitrate or sampling rate is
  // not read: the header is told of as bad already.
  const std::optional<side_info_digest> info =
      header.bitrate >= 0 && header.sampling_rate != 0 ? digest_side_info(header, bytes) : std::nullopt;
  if (!info) {
    reservoir_.reset();
    // No frame begins at -1, so the next Layer III frame starts with an empty reservoir too.
    reservoir_end_ = -1;
    return;
  }
  // Bytes between two frames break the reservoir: the next frame starts
  // afresh.
  if (position != reservoir_end_) reservoir_.reset();
  side_info_flaws flaws = info->flaws;
  // A negative length would turn into a huge size in the cast, hence the clamp to 0.
  flaws.add(reservoir_.feed(header, static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), info->main_data_begin,
                            info->main_data_bits));
  reservoir_end_ = length > 0 ? position + length : -1;
  side_tally.add(position, flaws.any());
}

void checksum_run::fold(std::int64_t offset, const unsigned char* data, std::size_t size) {
  const std::int64_t end = offset + static_cast<std::int64_t>(size);
  // With folded_to 100 and to 250, 80 bytes at offset 90 skip their first 10, fold 70 and move
  // folded_to to 170. A piece at 180 would then leave a hole and is ignored, so complete() stays
  // false until the bytes from 170 on are given.
  if (offset > folded_to || end <= folded_to || folded_to >= to) return;
  const std::int64_t stop = std::min(end, to);
  crc = crc16_arc(crc, data + (folded_to - offset), static_cast<std::size_t>(stop - folded_to));
  folded_to = stop;
}

}  // namespace ratescope::mp3
