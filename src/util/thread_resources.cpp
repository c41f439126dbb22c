#include "util/thread_resources.h"

#include <malloc.h>
#include <pthread.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace tallow {

namespace {

// What each of the allocator's pools beside the main one reserves.
constexpr std::uint64_t pool_reservation = std::uint64_t{64} << 20;

}  // namespace

void limit_thread_resources(unsigned workers) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    // Nothing to undo when it fails: threads keep the library's default.
    if (::pthread_attr_setstacksize(&attributes, thread_stack_bytes) == 0)
      ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
  }
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // A pool per worker keeps workers from waiting on each other's
  // allocations, where the limit leaves room for them.
  const std::uint64_t affordable = limit.rlim_cur / 4 / pool_reservation;
  const std::uint64_t pools = std::clamp<std::uint64_t>(affordable, 1, std::uint64_t{workers} + 1);
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::min<std::uint64_t>(pools, 1024)));
}

}  // namespace tallow
