// The runnables of the outline menu: the has-outline question (waited for), the read of one level
// (type 9, so that a navigation can cancel it), the delivery of one entry to the UI thread, and the
// jump to an entry.
#pragma once

#include "RODEdurav/source/PVBookmarkManager.h"
#include "talvoreader/QorRunnable.h"

namespace talvoreader {

class PVHasBookmarksRunnable final : public QorRunnable {
 public:
  explicit PVHasBookmarksRunnable(PVBookmarkManager* manager);
  void operator()() override;

  PVBookmarkManager* manager;
  bool result = false;
};

class PVGetChildBookmarksRunnable final : public QorRunnable {
 public:
  PVGetChildBookmarksRunnable(PVBookmarkManager* manager, PVBookmark* parent, unsigned start);
  void operator()() override;
  RunnableType getType() override { return kRunnableTypeGetChildBookmarks; }

 private:
  PVBookmarkManager* manager_;
  PVBookmark* parent_;
  unsigned start_;
};

// Runs on the UI thread; does nothing once the manager has gone.
class PVAddBookmarksToUIRunnable final : public QorRunnable {
 public:
  PVAddBookmarksToUIRunnable(const PVBookmarkManager::LivenessToken& manager, QorDocument* document,
                             PVBookmark* entry, int index);
  void operator()() override;

 private:
  PVBookmarkManager::LivenessToken manager_;
  PVBookmark* entry_;
  int index_;
};

// Carries the view mode the UI thread saw when the entry was chosen.
class PVNavigateToBookmarkRunnable final : public QorRunnable {
 public:
  PVNavigateToBookmarkRunnable(PVBookmarkManager* manager, PVBookmark* entry, PDFViewMode viewMode);
  void operator()() override;

 private:
  PVBookmarkManager* manager_;
  PVBookmark* entry_;
  PDFViewMode viewMode_;
};

}  // namespace talvoreader
