// Whether the network can be reached, per host name, with a change notification on the main loop.
//
// The machine's routing decides: reachable (over Wi-Fi; this machine has no cellular link) when a
// default route, IPv4 or IPv6, leaves through an interface that is up and is not the loopback; a
// monitor of a loopback host (localhost, 127.0.0.0/8, ::1) is always reachable over Wi-Fi. An
// rtnetlink socket watched by the main run loop reports link and route changes; each change of the
// status posts kReachabilityChangedNotification with the monitor as its object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

namespace mira::net {

enum NetworkStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public platform::Object {
 public:
  static platform::Ref<Reachability> reachabilityWithHostName(std::string hostName);
  explicit Reachability(std::string host) : host_(std::move(host)) {}
  ~Reachability() override;

  const std::string& hostName() const { return host_; }
  // Starts watching (on the main thread). Answers false when the system's change source could not be
  // opened; the status is still answered on demand.
  bool startNotifier();
  void stopNotifier();
  // The status injected for testing when there is one; else reachable over Wi-Fi for a loopback host
  // and the system's answer for any other.
  NetworkStatus currentReachabilityStatus() const;

  // Replaces the system's answer for every monitor (nullopt returns to the system). Each started
  // monitor whose status changes posts one notification on the main loop.
  static void setStatusForTesting(std::optional<NetworkStatus> status);

  // The system's answer, read from the routing tables (exposed for the monitor's own tests).
  static NetworkStatus systemStatus();

 private:
  void statusMayHaveChanged();

  std::string host_;
  int socket_ = -1;
  uint64_t source_ = 0;
  bool started_ = false;
  NetworkStatus last_ = NotReachable;
};

}  // namespace mira::net
