// The stop for programming errors (a call on the wrong thread, a missing or doubly registered
// singleton): writes the file, function and line to standard error and aborts. Tests install a
// handler that throws instead, so a stop can be asserted.
#pragma once

#include <functional>

namespace mira::platform {

[[noreturn]] void consistencyFailure(const char* file, const char* function, unsigned long line);

// Replaces what a stop does after its message is written; an empty handler restores abort().
// Answers the previous handler. A handler that returns is followed by abort().
using ConsistencyHandler = std::function<void(const char* file, const char* function, unsigned long line)>;
ConsistencyHandler setConsistencyFailureHandler(ConsistencyHandler handler);

}  // namespace mira::platform

#define MIRA_CONSISTENCY_FAILURE() ::mira::platform::consistencyFailure(__FILE__, __func__, __LINE__)
