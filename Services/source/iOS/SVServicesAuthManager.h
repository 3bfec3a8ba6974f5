// The services' sign-in manager. Until the services client is built nobody is ever signed in: the
// manager answers signed out, no user name and no network, and signing out changes nothing.
#pragma once

#include <optional>
#include <string>

class SVServicesAuthManager {
 public:
  static SVServicesAuthManager& shared();
  static std::string notificationNBXSignedIn() { return "SVServicesAuthManagernotificationNBXSignedIn"; }
  static std::string notificationNBXSignedOut() { return "SVServicesAuthManagernotificationNBXSignedOut"; }

  bool isSignedIn() const { return false; }
  // The signed-in user's display name; nullopt when nobody is signed in.
  std::optional<std::string> name() const { return std::nullopt; }
  bool networkReachable() const { return false; }
  void signOut() {}

 private:
  SVServicesAuthManager() = default;
};
