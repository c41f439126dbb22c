// Whether this build runs under AddressSanitizer or ThreadSanitizer.
#ifndef TALLOW_SANITIZERS_H
#define TALLOW_SANITIZERS_H

// Defines TALLOW_SANITIZED to 1 when it does: GCC says so with macros of
// its own, clang through __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALLOW_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALLOW_SANITIZED 1
#endif

#endif
