// The program's operator new and operator delete, linked into the program
// alone (the tests and fuzzers keep the runtime's, and the sanitizers
// theirs).
//
// Running out of memory must fail one file, not end the process. Some
// destructors allocate (nlohmann::json's does, to destroy nested values
// without recursion), and an allocation that fails in a destructor calls
// std::terminate, during the unwinding of a std::bad_alloc or not. So a
// small allocation that malloc cannot serve is served from a pool kept for
// that alone (destructors and the unwinding ask for little); the pool's
// blocks are never handed to malloc's free, and the pool starts over once
// none of them is in use. A large allocation that fails, or a small one
// once the pool is spent, throws std::bad_alloc (after the new-handler, if
// one is set), as the runtime's operator new does: that is what fails a
// file. The runtime's array and nothrow forms forward to these.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "util/sanitizers.h"

// The sanitizers bring operators of their own.
#ifndef TALLOW_SANITIZED

namespace {

constexpr std::size_t pool_bytes = std::size_t{4} << 20;
// The largest allocation the pool serves.
constexpr std::size_t small_bytes = std::size_t{64} << 10;
alignas(std::max_align_t) char pool[pool_bytes];

// The blocks of the pool in use (high half) and the bytes taken from its
// start (low half), changed together so that the pool can start over.
std::atomic<std::uint64_t> pool_state{0};
constexpr std::uint64_t one_block = std::uint64_t{1} << 32;

void* take_from_pool(std::size_t size) noexcept {
  const std::size_t rounded = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  std::uint64_t state = pool_state.load();
  for (;;) {
    const std::uint64_t taken = state & (one_block - 1);
    if (rounded > pool_bytes - taken) return nullptr;
    if (pool_state.compare_exchange_weak(state, state + one_block + rounded)) return pool + taken;
  }
}

bool give_back_to_pool(void* p) noexcept {
  if (p < static_cast<void*>(pool) || p >= static_cast<void*>(pool + pool_bytes)) return false;
  std::uint64_t state = pool_state.load();
  for (;;) {
    const std::uint64_t left = state - one_block;
    // The last block in use: the pool starts over from its beginning.
    const std::uint64_t next = left < one_block ? 0 : left;
    if (pool_state.compare_exchange_weak(state, next)) return true;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* const p = std::malloc(size)) return p;
    if (size <= small_bytes)
      if (void* const p = take_from_pool(size)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* p) noexcept {
  if (!give_back_to_pool(p)) std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

#endif
