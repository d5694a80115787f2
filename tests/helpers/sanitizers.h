// Whether this build runs under AddressSanitizer (then zu does too): a few
// tests that take memory or descriptors away from the process cannot run
// under it, since the sanitizer's own bookkeeping needs them.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZU_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZU_TEST_SANITIZED 1
#endif
#endif
#ifndef ZU_TEST_SANITIZED
#define ZU_TEST_SANITIZED 0
#endif
