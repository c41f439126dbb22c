// One object per thread, without thread_local's destructor registration.
#ifndef TALLOW_PER_THREAD_H
#define TALLOW_PER_THREAD_H

#include <pthread.h>

#include <new>

namespace tallow {

/// Gives each thread its own T, made on the thread's first get() and
/// destroyed when the thread ends. A thread_local object with a destructor
/// registers it with the C library on first use, and the C library ends
/// the process when that registration cannot allocate, as happens to a
/// worker that first reaches it when memory has run out; this registers
/// nothing, so running out of memory stays std::bad_alloc from get(). It
/// keeps no thread_local variable at all either: in the chart module,
/// which is opened with dlopen, such a variable lives in storage that the
/// C library allocates for each thread on first use, which the leak
/// checker of a sanitized build reads unreliably. Meant for
/// function-local statics, taken once per file or chart: per_thread<T>
/// itself is never destroyed, and the main thread's T lives until the
/// process ends.
template <class T>
class per_thread {
 public:
  per_thread() { ::pthread_key_create(&key_, [](void* object) { delete static_cast<T*>(object); }); }

  T& get() {
    if (void* const mine = ::pthread_getspecific(key_)) return *static_cast<T*>(mine);
    T* const made = new T();
    // Setting a key allocates only past the first keys of the process.
    if (::pthread_setspecific(key_, made) != 0) {
      delete made;
      throw std::bad_alloc();
    }
    return *made;
  }

 private:
  pthread_key_t key_{};
};

}  // namespace tallow

#endif
