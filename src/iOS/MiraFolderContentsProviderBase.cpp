/*
 * Keeps the client of a folder listing as a typed pointer for the calls and a weak one for its
 * lifetime, and passes results on only while the client lives.
 */
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

// The base does not derive from the protocol, so this cross-cast succeeds only if the concrete
// class derives from both.
MiraFolderContentsProvider& MiraFolderContentsProviderBase::asProvider() {
  auto* provider = dynamic_cast<MiraFolderContentsProvider*>(this);
  if (!provider) MIRA_CONSISTENCY_FAILURE();
  return *provider;
}

MiraFolderContentsProviderDelegate* MiraFolderContentsProviderBase::delegate() const {
  if (!delegate_) return nullptr;
  return delegateObject_.lock() ? delegate_ : nullptr;
}

void MiraFolderContentsProviderBase::setDelegate(MiraFolderContentsProviderDelegate* delegate) {
  if (!delegate) {
    delegate_ = nullptr;
    delegateObject_ = nullptr;
    return;
  }
  auto* object = dynamic_cast<mira::platform::Object*>(delegate);
  if (!object) MIRA_CONSISTENCY_FAILURE();
  delegate_ = delegate;
  delegateObject_ = object;
}

void MiraFolderContentsProviderBase::fileListGenerated(const MiraFileInfoArray& contents) {
  asProvider();
  // The locked reference is held to the end of the method, keeping the client alive during its own
  // callback.
  const auto client = delegateObject_.lock();
  if (!client || !delegate_) return;
  delegate_->folderContentsProvider(this, contents);
}

void MiraFolderContentsProviderBase::fileListGenerationFailed(const mira::platform::Error& error) {
  asProvider();
  const auto client = delegateObject_.lock();
  if (!client || !delegate_) return;
  delegate_->folderContentsProviderFailedToLoad(this, error);
}
