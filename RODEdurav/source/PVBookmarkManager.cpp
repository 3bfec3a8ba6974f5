#include "RODEdurav/source/PVBookmarkManager.h"

#include <cstdio>

#include "RODEdurav/source/PVBookmarkRunnables.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorLastViewedPosition.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFOutline.h"

namespace talvoreader {

namespace {

// Whether the item is the same outline dictionary as the parent entry or one of its ancestors: an
// outline whose chains lead back up would open into itself without end, so such an entry is shown
// without children.
bool repeatsAncestor(zqdoc::TOCItem* item, const PVBookmark* parent) {
  const auto* pdf = dynamic_cast<vellodoc::PDFTOCItem*>(item);
  const int32_t number = pdf ? pdf->objectNumber() : 0;
  if (number == 0) return false;
  for (const PVBookmark* up = parent; up; up = up->parent) {
    const auto* above = dynamic_cast<vellodoc::PDFTOCItem*>(up->item);
    if (above && above->objectNumber() == number) return true;
  }
  return false;
}

}  // namespace

PVBookmarkManager::PVBookmarkManager(QorDocument* document)
    : document_(document),
      docID_(document ? document->getDocID() : 0),
      alive_(std::make_shared<PVBookmarkManager*>(this)) {}

PVBookmarkManager::~PVBookmarkManager() {
  // Deliveries still queued for the UI thread find the manager gone.
  *alive_ = nullptr;
  // The outline items belong to the engine document: they are released on the document thread
  // while it is open. A closed document may already be gone with its object store (the manager
  // then asks the state table by the id it kept, never the document); its items are left alone.
  const bool open = document_ && QorDocument::isDocumentOpen(docID_);
  auto teardown = [this, open] {
    for (auto& [parent, entries] : children_) {
      for (PVBookmark* e : *entries) {
        if (open && e->item) e->item->release();
        e->item = nullptr;
        e->parent = nullptr;
        e->title = zq::String();
        delete e;
      }
    }
    children_.clear();
  };
  if (open && QorThreadManager::exists()) {
    // Pending reads are skipped; a read or jump in progress (or queued ahead) ends before the wait
    // does, so nothing on the document thread reaches the manager afterwards.
    QorThreadManager::cancelMessages(document_, kRunnableTypeGetChildBookmarks, true);
    QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, teardown);
  } else {
    teardown();
  }
}

void PVBookmarkManager::addBookmarkToUI(PVBookmark*, int) {}

// --- UI thread ---

bool PVBookmarkManager::hasBookmarksSync() {
  if (hasBookmarks_ == kNotAsked) {
    auto* question = new PVHasBookmarksRunnable(this);
    QorRunnableSmartPtr held(question);
    QorThreadManager::postToBackgroundThreadAndWait(held);
    hasBookmarks_ = question->result ? kHasBookmarks : kNoBookmarks;
  }
  return hasBookmarks_ == kHasBookmarks;
}

void PVBookmarkManager::getChildBookmarksFromNthPosition(PVBookmark* parent, unsigned start) {
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVGetChildBookmarksRunnable(this, parent, start)));
}

void PVBookmarkManager::navigateToBookmark(PVBookmark* entry) {
  QorDocViewManager* view = document_ ? document_->getDocViewManager() : nullptr;
  if (!view) MIRA_CONSISTENCY_FAILURE();
  // The marker goes ahead of the jump: a long read stops at its next entry.
  QorThreadManager::cancelMessages(document_, kRunnableTypeGetChildBookmarks, true);
  const PDFViewMode mode = view->getViewMode();
  // The view's position is the UI thread's: it is kept here, before the jump is posted.
  if (mode != kViewModeReflow) {
    QorLastViewedPosition before = view->previousPosition();
    view->getLastViewedPosition(before);
    view->previousPosition() = before;
  }
  view->syncDocNavigationMatrixWithViewState();
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVNavigateToBookmarkRunnable(this, entry, mode)));
}

// --- Document thread ---

bool PVBookmarkManager::hasBookmarks_impl() {
  if (!document_) MIRA_CONSISTENCY_FAILURE();
  zqdoc::Document* engine = document_->GetDocument();
  if (!engine) MIRA_CONSISTENCY_FAILURE();
  zqdoc::TOCItem* root = engine->getTOCRoot();
  if (!root) return false;
  const bool any = root->getChildCount() > 0;
  root->release();
  return any;
}

void PVBookmarkManager::getChildBookmarksFromNthPosition_impl(PVBookmark* parent, unsigned start) {
  if (!document_) MIRA_CONSISTENCY_FAILURE();
  std::unique_ptr<std::vector<PVBookmark*>>& slot = children_[parent];
  if (!slot) slot = std::make_unique<std::vector<PVBookmark*>>();
  std::vector<PVBookmark*>& cached = *slot;

  zqdoc::TOCItem* root = nullptr;
  zqdoc::TOCItem* item = parent ? parent->item : nullptr;
  if (!parent) {
    zqdoc::Document* engine = document_->GetDocument();
    if (!engine) MIRA_CONSISTENCY_FAILURE();
    // A damaged /Outlines gives no root: there is nothing to read.
    root = engine->getTOCRoot();
    if (!root) return;
    item = root;
  }
  if (!item) return;

  const QorDocument::DocID id = document_->getDocID();
  auto cancelled = [id] { return QorThreadManager::shouldCancelMessage(id, kRunnableTypeGetChildBookmarks); };
  const size_t n = cached.size();
  bool stopped = false;
  for (size_t i = start; i < n; ++i) {
    if (cancelled()) {
      stopped = true;
      break;
    }
    addBookmark(cached[i], static_cast<int>(i));
  }
  if (!stopped && !endedLevels_.count(parent)) {
    const int32_t count = item->getChildCount();
    for (int32_t i = static_cast<int32_t>(n); i < count; ++i) {
      if (cancelled()) break;
      zqdoc::TOCItem* child = item->getChild(i);
      if (!child) {
        // The file's chain gives fewer items than its count: the level ends here, with what exists.
        std::fprintf(stderr, "talvoreader: outline item %d of %d is missing; the level ends there\n", i, count);
        endedLevels_.insert(parent);
        break;
      }
      auto* entry = new PVBookmark{child, child->getTitle(), child->getChildCount() > 0 && !repeatsAncestor(child, parent),
                                   parent};
      cached.push_back(entry);
      addBookmark(entry, i);
    }
  }
  if (root) root->release();
}

void PVBookmarkManager::addBookmark(PVBookmark* entry, int index) {
  if (!entry) MIRA_CONSISTENCY_FAILURE();
  QorThreadManager::postToUIThread(
      QorRunnableSmartPtr(new PVAddBookmarksToUIRunnable(alive_, document_, entry, index)));
}

void PVBookmarkManager::navigateToBookmark_impl(PVBookmark* entry, PDFViewMode viewMode) {
  if (!entry || !document_) MIRA_CONSISTENCY_FAILURE();
  if (viewMode == kViewModeReflow) {
    if (QorRendererClient* client = document_->getRendererClient()) client->navigateToBookmarkLocation(entry->item);
    return;
  }
  auto* item = dynamic_cast<vellodoc::PDFTOCItem*>(entry->item);
  vellodoc::PDFDest destination;
  if (!item || !item->copyDestination(destination)) return;
  QorDocument* document = document_;
  LivenessToken alive = alive_;
  QorThreadManager::postFunctionToUIThread(document, [alive, document, destination] {
    if (!*alive) return;
    if (QorDocViewManager* view = document->getDocViewManager()) view->navigateToLocation(destination);
  });
}

std::vector<PVBookmark*> PVBookmarkManager::cachedChildren(PVBookmark* parent) const {
  const auto it = children_.find(parent);
  return it == children_.end() || !it->second ? std::vector<PVBookmark*>() : *it->second;
}

}  // namespace talvoreader
