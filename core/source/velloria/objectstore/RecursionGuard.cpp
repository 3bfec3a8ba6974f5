/*
 * Counts the live guards of each thread; the count rises only after both checks pass, since a
 * throwing constructor runs no destructor.
 */
#include "velloria/objectstore/RecursionGuard.h"

#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::store {

namespace {
thread_local int32_t gDepth = 0;
}

RecursionGuard::RecursionGuard() {
  CheckStackBudget();
  if (gDepth >= kMaxNesting) ThrowRuntimeError(kVellorRuntimeStackLimitErr);
  ++gDepth;
}

RecursionGuard::~RecursionGuard() { --gDepth; }

}  // namespace velloria::pdf::store
