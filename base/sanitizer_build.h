#pragma once
// Which sanitizer runtime this build links, for the few places that must
// know (the leak checker's ignore scopes, tests that replace the allocator).
// GCC names it with __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__, clang with
// __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define MAROVIN_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define MAROVIN_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(MAROVIN_ADDRESS_SANITIZER)
#define MAROVIN_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer) && !defined(MAROVIN_THREAD_SANITIZER)
#define MAROVIN_THREAD_SANITIZER 1
#endif
#endif
