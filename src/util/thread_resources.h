// What each thread of the process costs in address space, set once before
// the run starts its threads.
#ifndef TALLOW_THREAD_RESOURCES_H
#define TALLOW_THREAD_RESOURCES_H

#include <cstddef>

namespace tallow {

/// The stack every thread started from now on gets by default, the
/// drawing libraries' own threads among them.
inline constexpr std::size_t thread_stack_bytes = std::size_t{1} << 20;

/// Sets the default stack of new threads to thread_stack_bytes (the C
/// library's default is the stack limit, 8 MiB as a rule). Under a limit
/// of address space (ulimit -v), also bounds the memory allocator's pools:
/// it gives each new thread a pool of its own, one for each of up to eight
/// threads a processor, each reserving 64 MiB of address space (128 MiB
/// while it is made). The threads of a collection and those that
/// fontconfig and pango start for a chart took several hundred MiB so, and
/// then the next thread could not be made, which GLib answers by ending
/// the process. The pools then take at most a quarter of the limit, and
/// never more than one a worker and one for the main thread; threads
/// beyond them share pools. Without a limit the allocator keeps its own
/// rule. Call it before the run's threads start.
void limit_thread_resources(unsigned workers);

}  // namespace tallow

#endif
