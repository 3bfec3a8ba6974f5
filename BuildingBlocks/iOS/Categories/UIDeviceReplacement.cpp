/*
 * Produces two kinds of identifier. One is the digest of a network hardware address with a salt
 * appended; the other starts from a random UUID that is created once, stored in the user defaults
 * and then reused, with its digest as the global form. The store can be swapped atomically through
 * setDefaults, while a lock covers the UUID's lookup and creation.
 */
#include "BuildingBlocks/iOS/Categories/UIDeviceReplacement.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/defaults/UserDefaults.h"

namespace {

// The same on every device; it keeps the device identifier from being the plain digest of an
// address anyone on the network can see.
constexpr const char kDeviceSalt[] = "miRa.d3v1";
static_assert(sizeof(kDeviceSalt) - 1 == 9);

constexpr const char* kVendorIdentifierKey = "MiraIdentifierForVendor";

std::atomic<mira::platform::UserDefaults*> gDefaults{nullptr};
// Held from lookup to storing in identifierForVendor, so two threads cannot each make a UUID and
// return different ones.
std::mutex gVendorLock;

mira::platform::UserDefaults& Defaults() {
  auto* d = gDefaults.load(std::memory_order_acquire);
  // The installed store is borrowed, not owned, and must stay alive for as long as it is
  // installed.
  return d ? *d : mira::platform::UserDefaults::Standard();
}

std::string Hex(const unsigned char* bytes, size_t n, const char* format) {
  std::string out;
  // Room for two hex digits and the terminator, which is what the formats passed here produce.
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, format, bytes[i]);
    out += buf;
  }
  return out;
}

bool IsVersion4UUID(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison rejects both a missing hyphen at the four fixed places and a stray one
    // elsewhere.
    if (hyphen != (s[i] == '-')) return false;
    if (!hyphen && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::optional<std::string> NewUUID() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    // getrandom may deliver fewer bytes than asked for, so the loop continues from where it
    // stopped.
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  // These two lines set the version and variant bits and keep the rest random: a byte 6 of 0xAB
  // becomes 0x4B, a byte 8 of 0xFF becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  const std::string h = Hex(b, 16, "%02X");
  // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12, the shape IsVersion4UUID accepts when the
  // value is read back.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace

void UIDeviceReplacement::setDefaults(mira::platform::UserDefaults* defaults) {
  gDefaults.store(defaults, std::memory_order_release);
}

std::optional<std::string> UIDeviceReplacement::stringFromMD5(const std::string& text) {
  const size_t length = std::strlen(text.c_str());
  if (length == 0) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), length, digest, &size, EVP_md5(), nullptr) != 1 || size != 16) return std::nullopt;
  return Hex(digest, 16, "%02x");
}

std::optional<std::string> UIDeviceReplacement::macaddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    std::fprintf(stderr, "Error: getifaddrs error\n");
    return std::nullopt;
  }
  // "en0" when the machine has it; else the first interface by name with a hardware address.
  std::map<std::string, std::string> found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Link-layer entries are the ones that carry a hardware address. An entry may have no address
    // at all, so the null test comes before the family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6) continue;
    bool zero = true;
    for (int i = 0; i < 6; ++i) zero = zero && ll->sll_addr[i] == 0;
    // An address of six zero bytes counts as having none.
    if (zero) continue;
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", ll->sll_addr[0], ll->sll_addr[1],
                  ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
    // The text is copied, so the list can be freed before a result is chosen. The map sorts by
    // name, which makes the fallback independent of the system's listing order: "eth0" wins over
    // "wlan0".
    found.emplace(a->ifa_name, text);
  }
  ::freeifaddrs(list);
  if (auto en0 = found.find("en0"); en0 != found.end()) return en0->second;
  if (found.empty()) {
    std::fprintf(stderr, "Error: if_nametoindex error\n");
    return std::nullopt;
  }
  return found.begin()->second;
}

std::string UIDeviceReplacement::uniqueDeviceIdentifier() {
  // A missing address reads as the platform writes a nil object.
  const std::string address = macaddress().value_or("(null)");
  return *stringFromMD5(address + kDeviceSalt);
}

std::string UIDeviceReplacement::identifierForVendor() {
  std::lock_guard<std::mutex> guard(gVendorLock);
  mira::platform::UserDefaults& defaults = Defaults();
  // A stored string of the wrong shape is treated as absent and gets replaced below.
  if (auto stored = defaults.stringForKey(kVendorIdentifierKey); stored && IsVersion4UUID(*stored)) return *stored;
  const std::optional<std::string> made = NewUUID();
  // Without random bytes the result is empty and nothing is stored, so a later call tries again;
  // uniqueGlobalDeviceIdentifier turns the empty text into nullopt.
  if (!made) return {};
  defaults.setObject(kVendorIdentifierKey, *made);
  defaults.synchronize();
  return *made;
}

std::optional<std::string> UIDeviceReplacement::uniqueGlobalDeviceIdentifier() {
  const std::string vendor = identifierForVendor();
  if (vendor.empty()) return std::nullopt;
  return stringFromMD5(vendor);
}
