#pragma once
// Whether this test program runs under AddressSanitizer or ThreadSanitizer, where every
// request runs ten to twenty times slower and a thread takes much longer to start: tests
// that race real time give the slow side more room there.

namespace tovrel::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

}  // namespace tovrel::testing
