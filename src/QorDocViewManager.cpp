#include "talvoreader/QorDocViewManager.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "talvoreader/QorThreadManager.h"

namespace talvoreader {

namespace {
// The managers alive now; touched on the UI thread only (creation, destruction, the delayed check).
struct LiveManagers {
  std::mutex m;
  std::vector<const QorDocViewManager*> live;
};
LiveManagers& liveManagers() {
  static LiveManagers l;
  return l;
}
bool isLive(const QorDocViewManager* m) {
  std::lock_guard<std::mutex> g(liveManagers().m);
  for (auto* p : liveManagers().live)
    if (p == m) return true;
  return false;
}
}  // namespace

QorDocViewManager::QorDocViewManager(QorDocument* document) : document_(document) {
  std::lock_guard<std::mutex> g(liveManagers().m);
  liveManagers().live.push_back(this);
}

QorDocViewManager::~QorDocViewManager() {
  std::lock_guard<std::mutex> g(liveManagers().m);
  std::erase(liveManagers().live, this);
}

void QorDocViewManager::scheduleFetchTilesIfNeeded(int millis) {
  if (fetchScheduled_.exchange(true, std::memory_order_acq_rel)) return;
  QorThreadManager::postFunctionToUIThreadDelayed(document_, [this] {
    // A manager destroyed while its check was pending is not touched.
    if (!isLive(this)) return;
    fetchScheduled_.store(false, std::memory_order_release);
    fetchTilesIfNeeded();
  }, millis);
}

}  // namespace talvoreader
