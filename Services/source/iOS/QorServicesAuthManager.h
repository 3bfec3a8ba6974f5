// The application's sign-in manager: the one instance behind SVServicesAuthManager::shared(). Every
// sign-out and every authentication failure is first recorded in the two preferences that choose
// the client identity of the next sign-in; nothing sets them back. Main thread only.
#pragma once

#include <functional>

#include "Services/SVServicesAuthManager.h"

class QorServicesAuthManager : public SVServicesAuthManager {
 public:
  // The one manager (made once, thread-safe); the base's shared() answers the same object.
  static QorServicesAuthManager& shared();

  // Both preferences, then the base's report (the user stays signed in).
  void authenticationFailure(const std::function<void(const mira::platform::Error&)>& failure) override;
  // Both preferences, then the base's sign-out: tokens, the services manager, the notification.
  void signOut() override;
  // The signed-in user's documents-streaming information is refreshed, then `completion` runs once:
  // when the refresh has answered, or at once when the user is signed out before that (the
  // streaming requests then answer nobody).
  void updateUsersQSFPrefsStatusWithCompletion(const std::function<void()>& completion) override;

 private:
  QorServicesAuthManager() = default;
  static void recordSignedOut();
};
