/*
 * Supplies the process-wide service managers and answers their workflow requests without doing any
 * work. Each manager is created on the first call to its shared() and is not deleted here, so it
 * has no destructor run at exit. The workflow methods call their completion before they return, so
 * a caller that waits for it still goes on.
 */
#include "Services/QorServicesManager.h"

#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"

SVServicesAuthManager& SVServicesAuthManager::shared() {
  static auto* manager = new SVServicesAuthManager;
  return *manager;
}

SVServicesManager& SVServicesManager::shared() {
  static auto* manager = new SVServicesManager;
  return *manager;
}

QorServicesManager& QorServicesManager::shared() {
  static auto* manager = new QorServicesManager;
  return *manager;
}

QorServicesOutboxQueueManager& QorServicesOutboxQueueManager::shared() {
  static auto* manager = new QorServicesOutboxQueueManager;
  return *manager;
}

QorServicesQSFQueueManager& QorServicesQSFQueueManager::shared() {
  static auto* manager = new QorServicesQSFQueueManager;
  return *manager;
}

void QorServicesManager::addFileToRecentFiles(const std::string&, const std::optional<std::string>&,
                                              const Completion& completion) {
  // An empty std::function throws when called, so callers may leave the completion out only
  // because of this test.
  if (completion) completion();
}

void QorServicesManager::initiateMakefolioWorkflowForFile(const std::string&, const std::optional<std::string>&, bool,
                                                          bool, const Completion& completion) {
  if (completion) completion();
}

void QorServicesManager::initiateSendfolioWorkflowForFiles(const std::vector<mira::platform::Ref<mira::platform::Object>>&,
                                                           const Completion& completion) {
  if (completion) completion();
}

void QorServicesManager::refreshQSFList(const Completion& success, const std::function<void(const std::string&)>&) {
  // The list counts as refreshed at once; the failure block is never called.
  if (success) success();
}

bool QorServicesManager::shouldShowDocumentsStreamUIWithStrictEnforcement(bool, const Completion& triedFetchingStatus) {
  // The block runs before the sign-in state is read, so a change it makes there shows in the
  // answer.
  if (triedFetchingStatus) triedFetchingStatus();
  return SVServicesAuthManager::shared().isSignedIn();
}

bool QorServicesManager::shouldContainOutbox() const { return !QorServicesOutboxQueueManager::shared().filesInQueue().empty(); }
