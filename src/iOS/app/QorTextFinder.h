// The text finder: one per document view. A search for the next or the previous occurrence of a
// text starts on the UI thread, runs on the document thread as a find-text runnable and reports
// its outcome (1 found, 2 not found, 3 cancelled) back on the UI thread. The reader core
// highlights the hit and brings it into view before the outcome arrives.
//
// The runnables never point at the finder itself: they share a small state block with it, so a
// finder deleted while its runnables are still queued (the document view closing mid-search) is
// never reached through them, and the finder's destructor waits for a search that is running.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/foundation/Object.h"
#include "talvoreader/QorDocument.h"
#include "zq/String.h"

namespace talvoreader {

class QorTextFinder;

// The outcome codes of a search.
inline constexpr int32_t kFindResultFound = 1;
inline constexpr int32_t kFindResultNotFound = 2;
inline constexpr int32_t kFindResultCancelled = 3;

// What a finder shares with its runnables; it outlives the finder for as long as one holds it.
struct QorTextFinderShared {
  QorTextFinderShared(QorDocument* d) : document(d), docID(d ? d->getDocID() : 0) {}
  QorDocument* const document;
  const QorDocument::DocID docID;
  // Raised on the UI thread by cancelFind, read and lowered on the document thread.
  std::atomic<bool> cancelled{false};
  // Raised by the finder's destructor: the runnables do nothing from then on.
  std::atomic<bool> detached{false};
  // The finder: set and cleared on the UI thread only, read there by the outcome's runnable.
  QorTextFinder* finder = nullptr;
  // Held by the document thread for the whole of a search.
  std::mutex searching;
};

class QorTextFinder {
 public:
  explicit QorTextFinder(QorDocument* document);
  virtual ~QorTextFinder();
  QorTextFinder(const QorTextFinder&) = delete;
  QorTextFinder& operator=(const QorTextFinder&) = delete;

  // The outcome of a search, on the UI thread.
  virtual void onSearchComplete(int32_t result) = 0;

  // UI thread: starts one search from what the user looks at and returns at once.
  void findText(const zq::String& text, bool backwards);
  // UI thread: cancels the queued and the running searches of the document.
  void cancelFind();
  // UI thread: hides the selection handles and removes the find highlight on the document thread.
  void removeTextHighlight();

  QorDocument* getDocument() const { return shared_->document; }
  bool isCancelled() const { return shared_->cancelled.load(std::memory_order_acquire); }

  // Document thread: the run of a find-text runnable, and the posting of its outcome.
  static void findTextImpl(const std::shared_ptr<QorTextFinderShared>& shared, const zq::String& text,
                           int32_t startPage, bool backwards);
  static void postSearchComplete(const std::shared_ptr<QorTextFinderShared>& shared, int32_t result);
  static void removeTextHighlightImpl(const std::shared_ptr<QorTextFinderShared>& shared);

 private:
  std::shared_ptr<QorTextFinderShared> shared_;
};

// The delegate side: the find navigation item hears each outcome through this.
class QorTextFinderSearchDelegate {
 public:
  virtual ~QorTextFinderSearchDelegate() = default;
  virtual void onSearchComplete(int32_t result) = 0;
};

class QorTextFinderIOS final : public QorTextFinder {
 public:
  explicit QorTextFinderIOS(QorDocument* document) : QorTextFinder(document) {}
  // A delegate still waiting hears 3.
  ~QorTextFinderIOS() override;

  // Held strongly until its outcome; a delegate already set (even the same one) first hears 3.
  // The object must adopt QorTextFinderSearchDelegate.
  void setSearchDelegate(mira::platform::Object* delegate);
  mira::platform::Object* searchDelegate() const { return delegate_.get(); }
  // Tells the delegate, then drops it: one outcome per search.
  void onSearchComplete(int32_t result) override;

 private:
  mira::platform::Ref<mira::platform::Object> delegate_;
};

// The factory the reader's document-view manager makes its finder with; the caller owns it.
QorTextFinderIOS* createTextFinder(QorDocument* document);

}  // namespace talvoreader
