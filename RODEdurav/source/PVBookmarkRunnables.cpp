/*
 * Wraps the bookmark manager's calls as runnables tied to its document. Those for the document
 * thread hold a plain manager pointer, so the manager must outlive their run. The delivery to the
 * UI thread holds the shared token instead and may run after the manager has gone.
 */
#include "RODEdurav/source/PVBookmarkRunnables.h"

namespace talvoreader {

PVHasBookmarksRunnable::PVHasBookmarksRunnable(PVBookmarkManager* m) : QorRunnable(m->getDocument()), manager(m) {}

// hasBookmarksSync waits for this call, then reads result through the reference it still holds.
void PVHasBookmarksRunnable::operator()() { result = manager->hasBookmarks_impl(); }

PVGetChildBookmarksRunnable::PVGetChildBookmarksRunnable(PVBookmarkManager* manager, PVBookmark* parent,
                                                         unsigned start)
    : QorRunnable(manager->getDocument()), manager_(manager), parent_(parent), start_(start) {}

void PVGetChildBookmarksRunnable::operator()() { manager_->getChildBookmarksFromNthPosition_impl(parent_, start_); }

PVAddBookmarksToUIRunnable::PVAddBookmarksToUIRunnable(const PVBookmarkManager::LivenessToken& manager,
                                                       QorDocument* document, PVBookmark* entry, int index)
    : QorRunnable(document), manager_(manager), entry_(entry), index_(index) {}

void PVAddBookmarksToUIRunnable::operator()() {
  // The manager's destructor nulls the pointer inside the token and runs on this same thread, so
  // the manager cannot go between the check and the call.
  if (PVBookmarkManager* m = manager_ ? *manager_ : nullptr) m->addBookmarkToUI(entry_, index_);
}

PVNavigateToBookmarkRunnable::PVNavigateToBookmarkRunnable(PVBookmarkManager* manager, PVBookmark* entry,
                                                           PDFViewMode viewMode)
    : QorRunnable(manager->getDocument()), manager_(manager), entry_(entry), viewMode_(viewMode) {}

// The mode was read when the jump was posted, so a later switch of view does not alter this jump.
void PVNavigateToBookmarkRunnable::operator()() { manager_->navigateToBookmark_impl(entry_, viewMode_); }

}  // namespace talvoreader
