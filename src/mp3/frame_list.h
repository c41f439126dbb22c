// The container that holds a file's frames in file order.
#ifndef RATESCOPE_MP3_FRAME_LIST_H
#define RATESCOPE_MP3_FRAME_LIST_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "mp3/frame.h"

namespace ratescope::mp3 {

/// Frames by value, in the order they were appended. A frame read from a
/// file is kept in eight bytes, its position and the header bits it was
/// decoded from, in a few large blocks: an hour-long file's 140 000 frames
/// take about 1 MB, with no allocation per frame. Frames whose fields no
/// header gives are kept whole beside them. Elements are given out as
/// values, decoded again; equal in every field to what was appended.
class frame_list {
 public:
  using record = std::uint64_t;

 private:
  // Every block but the last is full; the last is filled up to next_.
  struct block {
    record* first;
    std::size_t capacity;
    bool huge;  // of huge-page size and alignment
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = frame;
    using difference_type = std::ptrdiff_t;
    using reference = frame;  // made on each access
    struct pointer {
      frame value;
      const frame* operator->() const { return &value; }
    };

    const_iterator() = default;
    frame operator*() const { return list_->unpack(*at_); }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      if (++at_ == block_end_) enter(block_ + 1);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
    friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.at_ != b.at_; }

   private:
    friend class frame_list;
    const_iterator(const frame_list* list, const block* b) : list_(list) { enter(b); }
    void enter(const block* b) {
      block_ = b;
      const std::vector<block>& blocks = list_->blocks_;
      const auto index = static_cast<std::size_t>(b - blocks.data());
      const bool last = index + 1 == blocks.size();
      if (index >= blocks.size() || (last && list_->next_ == b->first)) {
        at_ = block_end_ = nullptr;  // the end of every list
      } else {
        at_ = b->first;
        block_end_ = last ? list_->next_ : b->first + b->capacity;
      }
    }

    const frame_list* list_ = nullptr;
    const block* block_ = nullptr;
    const record* at_ = nullptr;
    const record* block_end_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = frame;
  using size_type = std::size_t;

  frame_list() = default;
  ~frame_list();
  frame_list(const frame_list& other);
  frame_list(frame_list&& other) noexcept;
  frame_list& operator=(frame_list other) noexcept;

  void push_back(const frame& f) {
    if (next_ == block_end_) add_block();
    *next_ = pack(f);  // may throw: nothing is changed then
    ++next_;
    ++size_;
  }

  /// How many frames hold each bitrate of the table, by table index, so
  /// that counting them needs no pass over the list.
  const std::array<std::uint64_t, 16>& bitrate_tally() const { return tally_; }
  /// How many frames hold a bitrate the table lacks (only frames made by
  /// hand do); they are in no entry of bitrate_tally().
  std::uint64_t other_bitrates() const { return other_bitrates_; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  frame front() const { return unpack(*blocks_.front().first); }
  frame back() const { return unpack(next_[-1]); }
  const_iterator begin() const { return const_iterator(this, blocks_.data()); }
  const_iterator end() const { return const_iterator(); }

 private:
  // A record: the position in bits 0-47, the header's bits 20-6 (version
  // to channel mode) in bits 48-62; or, with bit 63 set, the index of a
  // frame kept whole.
  static constexpr int position_bits = 48;
  static constexpr int header_low_bit = 6;
  static constexpr std::uint32_t header_mask = 0x7FFF;
  static constexpr record kept_whole = record{1} << 63;
  static constexpr record position_mask = (record{1} << position_bits) - 1;

  record pack(const frame& f);
  frame unpack(record r) const {
    if (r & kept_whole) return whole_[r & ~kept_whole];
    frame f;
    decode_header(header_layout::sync_bits | static_cast<std::uint32_t>(r >> position_bits) << header_low_bit, f);
    f.position = static_cast<std::streamoff>(r & position_mask);
    return f;
  }
  void add_block();

  std::vector<block> blocks_;
  record* next_ = nullptr;       // where the next record goes
  record* block_end_ = nullptr;  // the end of the last block
  std::vector<frame> whole_;     // the frames no header gives
  std::size_t size_ = 0;
  std::array<std::uint64_t, 16> tally_{};
  std::uint64_t other_bitrates_ = 0;
};

}  // namespace ratescope::mp3

#endif
