#include "talvoreader/QorJavaScript.h"

#include <atomic>

namespace {
std::atomic<bool> gEnabled{false};
std::atomic<bool> gReady{false};
}  // namespace

bool QorJavaScript::isEnabled() { return gEnabled.load(std::memory_order_acquire); }
bool QorJavaScript::isReady() { return gReady.load(std::memory_order_acquire); }
void QorJavaScript::setContextStateForTesting(bool enabled, bool ready) {
  gEnabled.store(enabled, std::memory_order_release);
  gReady.store(ready, std::memory_order_release);
}
