// Building functions from PDF function dictionaries (the stream dictionary for Types 0 and 4).
#pragma once

#include "velloria/functions/Function.h"

namespace velloria::pdf::store {
class Dictionary;
class Object;
}  // namespace velloria::pdf::store

namespace velloria::pdf::content {

// Stitching functions nest at most this deep: a dictionary at depth kMaxFunctionDepth is error 2.
inline constexpr int kMaxFunctionDepth = 10;
// Largest calculator program text read from a stream.
inline constexpr size_t kMaxCalculatorProgramBytes = size_t{1} << 20;

// A new function from `dict` at nesting `depth` (0 for a top-level function). Malformed
// dictionaries fail with error 2, tables beyond their bounds with error 6, exhausted stack budget
// with error 4. The returned reference holds the only count.
FunctionRef CreateFunction(const store::Dictionary& dict, int depth = 0);

}  // namespace velloria::pdf::content
