// One object per thread, without thread_local's destructor registration.
#ifndef TALLOW_PER_THREAD_H
#define TALLOW_PER_THREAD_H

#include <pthread.h>

namespace tallow {

/// Gives each thread its own T, made on the thread's first get() and
/// destroyed when the thread ends. A thread_local object with a destructor
/// registers it with the C library on first use, and the C library ends
/// the process when that registration cannot allocate, as happens to a
/// worker that first reaches it when memory has run out; this registers
/// nothing, so running out of memory stays std::bad_alloc from get().
/// Meant for function-local statics: per_thread<T> itself is never
/// destroyed, and the main thread's T lives until the process ends.
template <class T>
class per_thread {
 public:
  per_thread() { ::pthread_key_create(&key_, [](void* object) { delete static_cast<T*>(object); }); }

  T& get() {
    if (mine_ == nullptr) {
      T* const made = new T();
      // Of the first keys, which need no allocation to set.
      ::pthread_setspecific(key_, made);
      mine_ = made;
    }
    return *mine_;
  }

 private:
  pthread_key_t key_{};
  static thread_local T* mine_;
};

template <class T>
thread_local T* per_thread<T>::mine_ = nullptr;

}  // namespace tallow

#endif
