// The document-view manager as far as the document thread needs it: the one delayed tile check.
#pragma once

#include <atomic>

namespace talvoreader {

class QorDocument;

class QorDocViewManager {
 public:
  explicit QorDocViewManager(QorDocument* document);
  virtual ~QorDocViewManager();
  QorDocViewManager(const QorDocViewManager&) = delete;
  QorDocViewManager& operator=(const QorDocViewManager&) = delete;

  // Posts one fetch-tiles-if-needed runnable to the UI thread `millis` later, unless one is pending.
  // Callable from any thread.
  void scheduleFetchTilesIfNeeded(int millis);
  bool isFetchTilesScheduled() const { return fetchScheduled_.load(std::memory_order_acquire); }

  // On the UI thread, when the scheduled check comes due: asks for the missing tiles of the view.
  virtual void fetchTilesIfNeeded() {}

  QorDocument* getDocument() const { return document_; }

 private:
  QorDocument* document_;
  std::atomic<bool> fetchScheduled_{false};
};

}  // namespace talvoreader
