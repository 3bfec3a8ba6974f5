/*
 * Tells whether the machine has a usable default route, read from the kernel's route tables, and
 * posts a notification when that answer changes. startNotifier() notes the current status and
 * watches a netlink socket on the main run loop; each wake-up leads to statusMayHaveChanged(),
 * which computes the status again and compares it with the last one. The host is never contacted
 * or looked up: its name matters only when it means this machine. A process-wide override for
 * tests comes before everything else.
 */
#include "platform/net/Reachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace mira::net {

namespace {

// Guards the override and the list below. It is not recursive, so it must be released before
// currentReachabilityStatus() is called, which takes it too.
std::mutex gMutex;
std::optional<NetworkStatus> gOverride;
// Plain pointers that own nothing; stopNotifier(), which the destructor also calls, takes each out
// before its object goes.
std::vector<Reachability*> gStarted;

bool InterfaceCarriesTraffic(const std::string& name) {
  // IFNAMSIZ counts the terminator, so a name that fills it could not be passed whole.
  if (name.empty() || name.size() >= IFNAMSIZ || name == "lo") return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq req{};
  // copy() writes no terminator; the zeroed struct and the length check above provide it.
  name.copy(req.ifr_name, IFNAMSIZ - 1);
  // UP says the interface is enabled, RUNNING that it is operational; an unplugged cable can leave
  // the first without the second.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0 && (req.ifr_flags & IFF_UP) && (req.ifr_flags & IFF_RUNNING) &&
            !(req.ifr_flags & IFF_LOOPBACK);
  ::close(fd);
  return ok;
}

// /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
bool DefaultRouteV4() {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // column names
  // The limit bounds the time spent on a huge table. A file that cannot be opened yields no lines
  // and so no route.
  for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
    std::istringstream f(line);
    std::string iface, dest, gateway, flags, refs, use, metric, mask;
    if (!(f >> iface >> dest >> gateway >> flags >> refs >> use >> metric >> mask)) continue;
    unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    if (dest == "00000000" && mask == "00000000" && (fl & 0x1 /* up */) && !(fl & 0x200 /* reject */) &&
        InterfaceCarriesTraffic(iface))
      return true;
  }
  return false;
}

// /proc/net/ipv6_route: dest prefix src prefix next-hop metric refs use flags iface
bool DefaultRouteV6() {
  std::ifstream in("/proc/net/ipv6_route");
  std::string line;
  for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
    std::istringstream f(line);
    std::string dest, prefix, src, srcPrefix, hop, metric, refs, use, flags, iface;
    if (!(f >> dest >> prefix >> src >> srcPrefix >> hop >> metric >> refs >> use >> flags >> iface)) continue;
    unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    // An address is 32 hexadecimal digits here, and a prefix of 00 makes it the default route.
    // This table has no line of column names to skip.
    if (dest == std::string(32, '0') && prefix == "00" && (fl & 0x1) && !(fl & 0x200) && InterfaceCarriesTraffic(iface))
      return true;
  }
  return false;
}

// This machine itself: "localhost" (any case, with or without a final dot), an IPv4 address of
// 127.0.0.0/8 or the IPv6 loopback, bracketed or not. Nothing is looked up.
bool IsLoopbackHost(std::string host) {
  // "[::1]" becomes "::1"; the size test leaves a bare "[]" alone.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.pop_back();
  std::string lower;
  for (char c : host) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

platform::Ref<Reachability> Reachability::reachabilityWithHostName(std::string hostName) {
  return platform::make<Reachability>(std::move(hostName));
}

Reachability::~Reachability() { stopNotifier(); }

NetworkStatus Reachability::systemStatus() {
  // Any default route is reported as Wi-Fi, whatever the kind of link.
  return DefaultRouteV4() || DefaultRouteV6() ? ReachableViaWiFi : NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Comes before the loopback test, so the override applies to local hosts too.
    if (gOverride) return *gOverride;
  }
  // The loopback interface is always there, routes or not.
  if (IsLoopbackHost(host_)) return ReachableViaWiFi;
  return systemStatus();
}

bool Reachability::startNotifier() {
  if (started_) return true;
  started_ = true;
  // The baseline: starting posts nothing, only a later difference does.
  last_ = currentReachabilityStatus();
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gStarted.push_back(this);
  }
  socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (socket_ < 0) return false;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  // Links, routes and addresses of both families, since the status depends on the routes and on
  // the state of their interfaces.
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(socket_);
    socket_ = -1;
    return false;
  }
  // The run loop keeps the callback, and a strong reference there would keep the monitor alive and
  // its destructor from running.
  platform::Weak<Reachability> weak(this);
  int fd = socket_;
  source_ = platform::RunLoop::main().addFileDescriptor(fd, POLLIN, [weak, fd](short) {
    // Drain what the kernel sent; the messages only say that something changed.
    char buffer[8192];
    // At most 64 messages per wake-up, so a burst cannot hold up the main thread; the whole batch
    // costs one status check.
    for (int i = 0; i < 64 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
    }
    if (auto self = weak.lock()) self->statusMayHaveChanged();
  });
  return true;
}

void Reachability::stopNotifier() {
  if (!started_) return;
  started_ = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gStarted.erase(std::remove(gStarted.begin(), gStarted.end(), this), gStarted.end());
  }
  if (socket_ >= 0) {
    // Unregistered before the close, or the run loop would go on watching a number the system may
    // give to another file.
    platform::RunLoop::main().removeFileDescriptor(source_);
    ::close(socket_);
    socket_ = -1;
  }
}

void Reachability::statusMayHaveChanged() {
  // A check queued by setStatusForTesting() can arrive after the monitor was stopped.
  if (!started_) return;
  NetworkStatus now = currentReachabilityStatus();
  if (now == last_) return;
  // Stored before posting, so an observer that causes another check does not get the same change
  // twice.
  last_ = now;
  platform::NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification, this);
}

void Reachability::setStatusForTesting(std::optional<NetworkStatus> status) {
  // Weak references are gathered under the lock and used later on the main run loop, so a monitor
  // may go away in between. Passing nullopt lifts the override, and monitors then compare against
  // the real status.
  std::vector<platform::Weak<Reachability>> monitors;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gOverride = status;
    for (Reachability* r : gStarted) monitors.emplace_back(r);
  }
  for (auto& weak : monitors) {
    platform::RunLoop::main().perform([weak] {
      if (auto self = weak.lock()) self->statusMayHaveChanged();
    });
  }
}

}  // namespace mira::net
