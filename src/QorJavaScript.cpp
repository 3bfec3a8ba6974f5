#include "talvoreader/QorJavaScript.h"

#include <atomic>

namespace {
std::atomic<bool> gEnabled{false};
std::atomic<bool> gReady{false};
// Form documents' contexts alive now; each runs document scripts from the moment it is made.
std::atomic<int> gContexts{0};
}  // namespace

bool QorJavaScript::isEnabled() {
  return gEnabled.load(std::memory_order_acquire) || gContexts.load(std::memory_order_acquire) > 0;
}
bool QorJavaScript::isReady() {
  return gReady.load(std::memory_order_acquire) || gContexts.load(std::memory_order_acquire) > 0;
}
void QorJavaScript::countContext(int change) { gContexts.fetch_add(change, std::memory_order_acq_rel); }
void QorJavaScript::setContextStateForTesting(bool enabled, bool ready) {
  gEnabled.store(enabled, std::memory_order_release);
  gReady.store(ready, std::memory_order_release);
}
