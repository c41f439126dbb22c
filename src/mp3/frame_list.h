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

/// Frames read from a file, by value, in the order they were appended. A
/// frame is kept in four bytes: the header bits it was decoded from and its
/// distance from the frame before, in a few large blocks, so that a 10-hour
/// file's 1.4 million frames take 5.5 MB with no allocation per frame.
/// Positions too far from the one before are kept beside the records.
/// Elements are given out as values decoded from those bits, equal in every
/// field to what was appended; the list is walked in order only.
class frame_list {
 public:
  using record = std::uint32_t;

 private:
  // Every block but the last is full; the last is filled up to next_.
  struct block {
    record* first;
    std::size_t capacity;
    bool huge;  // of huge-page size and alignment
  };

  // A record: in bits 0-14 the header's bits 20-6 (version to channel
  // mode); in bits 16-31 the distance from the position of the frame
  // before (from 0 for the first), or far when the position is the next
  // one kept in far_.
  static constexpr record header_mask = 0x7FFF;
  static constexpr int header_low_bit = 6;
  static constexpr int distance_shift = 16;
  static constexpr record far = 0xFFFF;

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
    frame operator*() const { return unpack(*at_, position_); }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      const std::streamoff before = position_;
      if (++at_ == block_end_) enter(block_ + 1);
      if (at_ != nullptr) arrive(before);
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
    const_iterator(const frame_list* list, const block* b) : list_(list) {
      enter(b);
      if (at_ != nullptr) arrive(0);
    }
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
    // Works out the position of the record just reached.
    void arrive(std::streamoff before) {
      const record distance = *at_ >> distance_shift;
      position_ = distance == far ? list_->far_[far_index_++] : before + distance;
    }

    const frame_list* list_ = nullptr;
    const block* block_ = nullptr;
    const record* at_ = nullptr;
    const record* block_end_ = nullptr;
    std::streamoff position_ = 0;  // of the record at at_
    std::size_t far_index_ = 0;    // of the next far position
  };
  using iterator = const_iterator;
  using value_type = frame;
  using size_type = std::size_t;

  frame_list() = default;
  ~frame_list();
  frame_list(const frame_list& other);
  frame_list(frame_list&& other) noexcept;
  frame_list& operator=(frame_list other) noexcept;

  /// Appends a frame decoded from a header (its header field set); throws
  /// std::invalid_argument, changing nothing, for one that was never read.
  void push_back(const frame& f) {
    if (next_ == block_end_) add_block();
    *next_ = pack(f);  // may throw: nothing is changed then
    ++next_;
    ++size_;
  }

  /// Keeps the first count frames and drops the rest, their tally with
  /// them; a walk over the list, for the rare list that was read too far.
  void truncate(std::size_t count);

  /// The number of kinds of header the tally tells apart.
  static constexpr std::size_t tally_size = 2048;
  /// How many frames have each bitrate index, so that counting them needs
  /// no pass over the list.
  std::array<std::uint64_t, 16> bitrate_tally() const {
    std::array<std::uint64_t, 16> by_bitrate{};
    for (std::size_t i = 0; i < tally_.size(); ++i)
      by_bitrate[header_layout::get(header_of_tally_index(i), header_layout::bitrate_bits)] += tally_[i];
    return by_bitrate;
  }
  /// How many frames have each version, layer, bitrate index and
  /// sampling-rate index, at tally_index of their header.
  const std::array<std::uint64_t, tally_size>& header_tally() const { return tally_; }
  /// The header's bits 20-10: version, layer, protection, bitrate index
  /// and rate index (i.e. vvllpbbbbrr), one shift and mask per frame.
  static constexpr std::size_t tally_index(std::uint32_t header) {
    return header >> header_layout::rate_bits.shift & (tally_size - 1);
  }
  /// The header of the kind at a tally index: its version, layer,
  /// protection, bitrate and rate bits set, the rest of them clear.
  static constexpr std::uint32_t header_of_tally_index(std::size_t index) {
    return header_layout::sync_bits | static_cast<std::uint32_t>(index) << header_layout::rate_bits.shift;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  frame front() const { return *begin(); }
  frame back() const { return unpack(*last_record(), last_position_); }
  const_iterator begin() const { return const_iterator(this, blocks_.data()); }
  const_iterator end() const { return const_iterator(); }

 private:
  record pack(const frame& f);
  // The last block is empty only when an append failed after making it.
  const record* last_record() const {
    if (next_ != blocks_.back().first) return next_ - 1;
    const block& before = blocks_[blocks_.size() - 2];
    return before.first + before.capacity - 1;
  }
  static frame unpack(record r, std::streamoff position) {
    frame f;
    decode_header(header_layout::sync_bits | (r & header_mask) << header_low_bit, f);
    f.position = position;
    return f;
  }
  void add_block();

  std::vector<block> blocks_;
  record* next_ = nullptr;       // where the next record goes
  record* block_end_ = nullptr;  // the end of the last block
  std::vector<std::streamoff> far_;  // positions too far from the one before, in order
  std::streamoff last_position_ = 0;  // of the last frame appended
  std::size_t size_ = 0;
  std::array<std::uint64_t, tally_size> tally_{};  // by tally_index
};

}  // namespace ratescope::mp3

#endif
