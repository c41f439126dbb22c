#include "mp3/frame_list.h"

#include <new>
#include <stdexcept>
#include <utility>

#include <sys/mman.h>

namespace ratescope::mp3 {

namespace {

// Blocks double from a small first one, for short files, up to the size of
// a huge page, and stay at that size.
constexpr std::size_t first_block_bytes = 4096;
constexpr std::size_t small_blocks = 9;  // 4 KiB .. 1 MiB
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

void free_block(frame_list::record* first, bool huge) {
  if (huge)
    ::operator delete(first, std::align_val_t{huge_page_bytes});
  else
    ::operator delete(first);
}

}  // namespace

frame_list::~frame_list() {
  for (const block& b : blocks_) free_block(b.first, b.huge);
}

frame_list::frame_list(const frame_list& other) {
  for (const frame& f : other) push_back(f);
}

frame_list::frame_list(frame_list&& other) noexcept
    : blocks_(std::exchange(other.blocks_, {})),
      next_(std::exchange(other.next_, nullptr)),
      block_end_(std::exchange(other.block_end_, nullptr)),
      far_(std::exchange(other.far_, {})),
      last_position_(std::exchange(other.last_position_, 0)),
      size_(std::exchange(other.size_, 0)),
      tally_(std::exchange(other.tally_, {})) {}

frame_list& frame_list::operator=(frame_list other) noexcept {
  std::swap(blocks_, other.blocks_);
  std::swap(next_, other.next_);
  std::swap(block_end_, other.block_end_);
  std::swap(far_, other.far_);
  std::swap(last_position_, other.last_position_);
  std::swap(size_, other.size_);
  std::swap(tally_, other.tally_);
  return *this;
}

frame_list::record frame_list::pack(const frame& f) {
  if ((f.header & header_layout::sync_bits) != header_layout::sync_bits)
    throw std::invalid_argument("frame_list: a frame that was not read from a header");
  record r = (f.header >> header_low_bit) & header_mask;
  // Unsigned, so that a position before the last one counts as far.
  const std::uint64_t distance = static_cast<std::uint64_t>(f.position) - static_cast<std::uint64_t>(last_position_);
  if (distance < far) {
    r |= static_cast<record>(distance) << distance_shift;
  } else {
    far_.push_back(f.position);
    r |= far << distance_shift;
  }
  ++tally_[tally_index(f.header)];
  last_position_ = f.position;
  return r;
}

void frame_list::truncate(std::size_t count) {
  if (count >= size_) return;
  if (count == 0) {
    *this = frame_list();
    return;
  }
  // Walk to the last frame kept, counting the far positions up to it and
  // taking the dropped frames out of the tally.
  std::size_t index = 0;
  std::size_t far_kept = 0;
  std::streamoff last = 0;
  for (const_iterator it = begin(); it != end(); ++it, ++index) {
    if (index < count) {
      if (*it.at_ >> distance_shift == far) ++far_kept;
      last = it.position_;
    } else {
      --tally_[tally_index(it->header)];
    }
  }
  // The block that holds the record after the last one kept becomes the
  // last block; a full block stays the last one, filled to its end.
  std::size_t before = 0;
  std::size_t b = 0;
  while (before + blocks_[b].capacity < count) before += blocks_[b++].capacity;
  for (std::size_t i = b + 1; i < blocks_.size(); ++i) free_block(blocks_[i].first, blocks_[i].huge);
  blocks_.resize(b + 1);
  next_ = blocks_[b].first + (count - before);
  block_end_ = blocks_[b].first + blocks_[b].capacity;
  far_.resize(far_kept);
  last_position_ = last;
  size_ = count;
}

void frame_list::add_block() {
  const bool huge = blocks_.size() >= small_blocks;
  const std::size_t bytes = huge ? huge_page_bytes : first_block_bytes << blocks_.size();
  blocks_.reserve(blocks_.size() + 1);  // so that the push below cannot throw
  void* const memory = huge ? ::operator new(bytes, std::align_val_t{huge_page_bytes}) : ::operator new(bytes);
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off the block is used as it is.
  if (huge) ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
  blocks_.push_back(block{static_cast<record*>(memory), bytes / sizeof(record), huge});
  next_ = blocks_.back().first;
  block_end_ = next_ + blocks_.back().capacity;
}

}  // namespace ratescope::mp3
