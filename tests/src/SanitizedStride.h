// How sparsely the reader's walks over the whole corpus step.
#pragma once

#include <cstddef>

namespace talvoreader::testing {

// Every 8th file where the program carries a sanitizer's runtime (its run is there for memory and
// thread safety), every file elsewhere. Read where the test is compiled, so that it holds also where
// the test sources are built without checks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(MIRA_SANITIZED_PROGRAMS)
inline constexpr size_t kSanitizedProgramStride = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr size_t kSanitizedProgramStride = 8;
#else
inline constexpr size_t kSanitizedProgramStride = 1;
#endif
#else
inline constexpr size_t kSanitizedProgramStride = 1;
#endif

}  // namespace talvoreader::testing
