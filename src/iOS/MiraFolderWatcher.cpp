/*
 * Forwards the change callback of a platform folder watcher to a delegate. Watching begins in the
 * constructor and lasts until `kqRef_` is dropped, so owning the object is all a client has to do.
 */
#include "reader_ios_src/MiraFolderWatcher.h"

#include <cstdio>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FolderWatcher.h"

mira::platform::Ref<MiraFolderWatcher> MiraFolderWatcher::initWithDelegate(MiraFolderWatcherDelegate* delegate,
                                                                           const std::string& folderPath) {
  return mira::platform::make<MiraFolderWatcher>(delegate, folderPath);
}

MiraFolderWatcher::MiraFolderWatcher(MiraFolderWatcherDelegate* delegate, std::string folderPath)
    : delegate_(delegate), folderPath_(std::move(folderPath)) {
  if (folderPath_.empty()) MIRA_CONSISTENCY_FAILURE();
  // A delegate that is not a platform object offers no weak reference. Only its raw pointer is
  // kept, so it has to outlive the watcher.
  if (auto* object = dynamic_cast<mira::platform::Object*>(delegate)) {
    delegateObject_ = object;
    delegateIsObject_ = true;
  }
  startWatcher();
}

MiraFolderWatcher::~MiraFolderWatcher() { stopWatcher(); }

// For a platform object the raw pointer is handed out only while the weak one has not expired; it
// is not cleared when the delegate goes.
MiraFolderWatcherDelegate* MiraFolderWatcher::delegate() const {
  if (!delegateIsObject_) return delegate_;
  return delegateObject_.expired() ? nullptr : delegate_;
}

bool MiraFolderWatcher::watching() const { return kqRef_ && kqRef_->watching(); }

void MiraFolderWatcher::startWatcher() {
  // The callback holds the watcher weakly: a release stops every later call.
  mira::platform::Weak<MiraFolderWatcher> weakSelf(this);
  kqRef_ = mira::platform::make<mira::platform::FolderWatcher>(folderPath_, [weakSelf] {
    const auto self = weakSelf.lock();
    if (!self) return;
    if (!self->delegateIsObject_) {
      if (self->delegate_) self->delegate_->folderContentChanged();
      return;
    }
    // Kept alive for the length of the call.
    if (const auto object = self->delegateObject_.lock()) self->delegate_->folderContentChanged();
  });
  // `kqRef_` is kept after a failure too, so `watching()` answers false through it.
  if (!kqRef_->watching()) {
    std::fprintf(stderr, "mira: the folder %s cannot be watched: %s\n", folderPath_.c_str(), kqRef_->error().c_str());
  }
}

void MiraFolderWatcher::stopWatcher() { kqRef_ = nullptr; }
