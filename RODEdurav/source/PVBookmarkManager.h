// The reader-core side of the outline menu: whether the document has an outline, the children of an
// outline entry read on the document thread and handed to the user interface one at a time as they
// are read, every entry read so far kept for the life of the manager, and the jump to an entry.
//
// Threads: hasBookmarksSync, getChildBookmarksFromNthPosition, navigateToBookmark, addBookmarkToUI
// and the destructor run on the UI thread; the *_impl operations and addBookmark on the document
// thread. The cache and the entries are written only on the document thread; an entry is never
// changed once delivered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "talvoreader/QorGeometry.h"
#include "zq/Handles.h"

namespace zqdoc {
class TOCItem;
}

namespace talvoreader {

class QorDocument;

// One outline entry as the menu receives it.
struct PVBookmark {
  // One reference, owned by the entry; released when the manager goes.
  zqdoc::TOCItem* item = nullptr;
  // A copy of the item's title; empty when it has none.
  zq::String title;
  bool hasChildren = false;
  // The entry this is a child of; null at the top level.
  PVBookmark* parent = nullptr;
};

class PVBookmarkManager {
 public:
  // The has-bookmarks answer.
  static constexpr int32_t kNotAsked = 0;
  static constexpr int32_t kHasBookmarks = 1;
  static constexpr int32_t kNoBookmarks = 2;

  explicit PVBookmarkManager(QorDocument* document);
  // Stops the document thread's pending reads and waits for one in progress, drops the deliveries
  // still queued for the UI thread, and frees every entry with its outline item.
  virtual ~PVBookmarkManager();
  PVBookmarkManager(const PVBookmarkManager&) = delete;
  PVBookmarkManager& operator=(const PVBookmarkManager&) = delete;

  // UI thread: one entry has arrived (nothing here).
  virtual void addBookmarkToUI(PVBookmark* entry, int index);

  // --- UI thread ---
  // Asks the document thread once per manager and waits; later calls answer from the stored value.
  bool hasBookmarksSync();
  // The children of `parent` (null: the top level) from `start` on arrive later through
  // addBookmarkToUI; the menu passes the number of children of that parent it already holds.
  void getChildBookmarksFromNthPosition(PVBookmark* parent, unsigned start);
  // Stops the pending reads and moves the view to the entry's destination. Outside reflow view the
  // position before the jump is stored first.
  void navigateToBookmark(PVBookmark* entry);

  // --- Document thread ---
  bool hasBookmarks_impl();
  void getChildBookmarksFromNthPosition_impl(PVBookmark* parent, unsigned start);
  // Hands one entry to the UI thread.
  virtual void addBookmark(PVBookmark* entry, int index);
  void navigateToBookmark_impl(PVBookmark* entry, PDFViewMode viewMode);

  QorDocument* getDocument() const { return document_; }
  int32_t hasBookmarksAnswer() const { return hasBookmarks_; }
  // The children of `parent` read so far (document thread, or the UI thread once they were
  // delivered); empty when none was read.
  std::vector<PVBookmark*> cachedChildren(PVBookmark* parent) const;

  // Shared with the deliveries queued for the UI thread: emptied when the manager goes.
  using LivenessToken = std::shared_ptr<PVBookmarkManager*>;
  const LivenessToken& livenessToken() const { return alive_; }

 private:
  QorDocument* document_;
  // Kept for the destructor: the document may have gone before the manager.
  uint32_t docID_;
  std::map<PVBookmark*, std::unique_ptr<std::vector<PVBookmark*>>> children_;
  int32_t hasBookmarks_ = kNotAsked;
  // Levels whose reading ended at an item the file does not give (warned once; not read again).
  std::set<PVBookmark*> endedLevels_;
  LivenessToken alive_;
};

}  // namespace talvoreader
