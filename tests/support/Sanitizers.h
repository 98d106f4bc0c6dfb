#pragma once
// Which sanitizers this test build runs under, for the few tests whose truth a sanitizer's
// own allocator changes. GCC says so by a macro, clang by a feature test.

#if defined(__has_feature)
#define KXTEST_HAS_FEATURE(feature) __has_feature(feature)
#else
#define KXTEST_HAS_FEATURE(feature) 0
#endif

namespace kxtest {

#if defined(__SANITIZE_ADDRESS__) || KXTEST_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__) || KXTEST_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace kxtest
