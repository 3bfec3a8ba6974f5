// The engine's watchdog. The library exports these two calls but its public headers do not declare
// them; this is their one declaration in the tree.
#pragma once

#include <JavaScriptCore/JavaScript.h>

extern "C" {

// Asked when an evaluation has run past the limit; true stops it.
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* userData);

// Every top-level evaluation in the group's contexts runs under the limit (seconds).
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* userData);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);

}  // extern "C"
