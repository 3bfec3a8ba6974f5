#include "Services/QorServicesAuthManager.h"

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/QorServicesManager.h"
#include "platform/foundation/NotificationCenter.h"

QorServicesAuthManager& QorServicesAuthManager::shared() {
  // Made once, thread-safe; process-wide.
  static auto* manager = new QorServicesAuthManager;
  return *manager;
}

void QorServicesAuthManager::recordSignedOut() {
  BBPrefs& prefs = BBPrefs::shared();
  prefs.set_servicesUserSignedOutAfterUpdate11_2(true);
  prefs.set_servicesUserSignedOutAfterUpdate11_2_5(true);
}

void QorServicesAuthManager::authenticationFailure(const std::function<void(const mira::platform::Error&)>& failure) {
  recordSignedOut();
  SVServicesAuthManager::authenticationFailure(failure);
}

void QorServicesAuthManager::signOut() {
  recordSignedOut();
  SVServicesAuthManager::signOut();
}

void QorServicesAuthManager::updateUsersQSFPrefsStatusWithCompletion(const std::function<void()>& completion) {
  struct Waiting {
    std::function<void()> completion;
    mira::platform::Ref<mira::platform::Object> signedOutObserver;
    // Runs the completion the first time only, and stops watching for a sign-out.
    void finish() {
      if (signedOutObserver) mira::platform::NotificationCenter::defaultCenter().removeObserver(signedOutObserver.get());
      signedOutObserver = nullptr;
      std::function<void()> block = std::move(completion);
      completion = nullptr;
      if (block) block();
    }
    ~Waiting() {
      if (signedOutObserver) mira::platform::NotificationCenter::defaultCenter().removeObserver(signedOutObserver.get());
    }
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->completion = completion;
  std::weak_ptr<Waiting> weak(waiting);
  waiting->signedOutObserver = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      notificationNBXSignedOut(), nullptr, [weak](const mira::platform::Notification&) {
        if (auto w = weak.lock()) w->finish();
      });
  // The streaming requests answer nobody once the user has signed out: the sign-out observer runs
  // the completion then.
  QorServicesManager::shared().updateQSFInfoWithCompletion([waiting] { waiting->finish(); });
}
