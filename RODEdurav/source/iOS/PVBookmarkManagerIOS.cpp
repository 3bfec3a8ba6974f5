/*
 * Passes bookmark entries on to one delegate, kept as a raw pointer plus a weak reference that
 * tells whether a platform object behind it still lives.
 */
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"

namespace talvoreader {

PVBookmarkManagerIOS* PVBookmarkManagerIOS::create(QorDocument* document) { return new PVBookmarkManagerIOS(document); }

PVBookmarkManagerIOS::~PVBookmarkManagerIOS() {
  // Told from this destructor because the base class, with its part of the manager, is destroyed
  // only afterwards.
  if (PVBookmarkManagerDelegate* d = delegate()) {
    mira::platform::Ref<mira::platform::Object> hold = delegateObject_.lock();
    d->bookmarkManagerWillGo();
  }
  delegateObject_ = nullptr;
  delegate_ = nullptr;
}

void PVBookmarkManagerIOS::setDelegate(PVBookmarkManagerDelegate* delegate) {
  delegate_ = delegate;
  // A null delegate casts to null and so counts as no object.
  auto* object = dynamic_cast<mira::platform::Object*>(delegate);
  delegateIsObject_ = object != nullptr;
  delegateObject_ = object;
}

PVBookmarkManagerDelegate* PVBookmarkManagerIOS::delegate() const {
  // The weak reference is also empty for a delegate that is not a platform object, so the flag is
  // needed to tell that case from one that has gone.
  if (delegateIsObject_ && delegateObject_.expired()) return nullptr;
  return delegate_;
}

void PVBookmarkManagerIOS::addBookmarkToUI(PVBookmark* entry, int index) {
  if (!delegate_) return;
  // Held for the call: a menu closing inside it stays alive until the call returns.
  mira::platform::Ref<mira::platform::Object> hold;
  if (delegateIsObject_) {
    hold = delegateObject_.lock();
    if (!hold) return;
  }
  delegate_->addBookmark(entry, index);
}

}  // namespace talvoreader
