/*
 * Rebuilds a borrowed location from its kind and the fields that kind uses, then wraps the result
 * in a shared pointer whose deleter chooses the thread for the release.
 */
#include "RODEdurav/source/PVLocationRef.h"

#include "talvoreader/QorThreadManager.h"
#include "vellodoc/PDFLocation.h"

namespace talvoreader {

namespace {

// Gives null for null or for a location that is not a PDFLocation. Both link kinds go through
// makeLink, told apart by its last argument, which is true for kLinkEnd.
vellodoc::PDFLocation* copyOf(zqdoc::Location* given) {
  auto* l = dynamic_cast<vellodoc::PDFLocation*>(given);
  if (!l) return nullptr;
  vellodoc::PDFDocument* d = l->document();
  switch (l->kind()) {
    case vellodoc::PDFLocation::kContent: return vellodoc::PDFLocation::makeContent(d, l->contentPoint());
    case vellodoc::PDFLocation::kLinkStart:
    case vellodoc::PDFLocation::kLinkEnd:
      return vellodoc::PDFLocation::makeLink(d, l->page(), l->linkIndex(), l->kind() == vellodoc::PDFLocation::kLinkEnd);
    case vellodoc::PDFLocation::kDestination: return vellodoc::PDFLocation::makeDestination(d, l->destination());
    default: return vellodoc::PDFLocation::makePage(d, l->page());
  }
}

void releaseOnDocumentThread(zqdoc::Location* location) {
  if (!location) return;
  // Only the UI thread posts the release; other threads, or a moment when no thread manager
  // exists, release in place.
  if (QorThreadManager::exists() && QorThreadManager::isUIThread()) {
    QorThreadManager::postFunctionToBackgroundThread(nullptr, [location] { location->release(); });
    return;
  }
  location->release();
}

}  // namespace

PVLocationRef takeLocationRef(zqdoc::Location* borrowed) {
  zqdoc::Location* copy = nullptr;
  try {
    copy = copyOf(borrowed);
  } catch (...) {
    return nullptr;
  }
  return copy ? PVLocationRef(copy, releaseOnDocumentThread) : nullptr;
}

}  // namespace talvoreader
