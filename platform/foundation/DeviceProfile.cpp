/*
 * Builds the device description from two presets, tablet and phone, which a "WxH@S" text can
 * refine with its own size and scale. The environment is consulted once per process, and later
 * calls to current() share that result. The memory and disk figures are instead read afresh from
 * the system at each call.
 */
#include "platform/foundation/DeviceProfile.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mira::platform {
namespace {

std::string MachineModel() {
  struct utsname u {};
  if (::uname(&u) != 0) return "unknown";
  return u.machine;
}

// The whole text has to be a number: "768" passes, "768px" fails because parsing stops before the
// end.
bool ParseNumber(std::string_view s, double* out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

DeviceProfile DeviceProfile::tablet() {
  DeviceProfile p;
  p.model = MachineModel();
  return p;
}

DeviceProfile DeviceProfile::phone() {
  DeviceProfile p;
  p.idiom = UserInterfaceIdiom::Phone;
  p.screenPoints = {320, 568};
  p.model = MachineModel();
  p.keyboardHeightPortrait = 216;
  p.keyboardHeightLandscape = 162;
  return p;
}

std::optional<DeviceProfile> DeviceProfile::fromDescription(std::string_view description) {
  if (description == "tablet") return tablet();
  if (description == "phone") return phone();
  const size_t x = description.find('x');
  const size_t at = description.find('@');
  // An '@' ahead of the 'x' is refused here, since at - x - 1 below would wrap around.
  // "1024x768@2" has x = 4 and at = 8, giving "1024", "768" and "2".
  if (x == std::string_view::npos || at == std::string_view::npos || at < x) return std::nullopt;
  double w, h, s;
  if (!ParseNumber(description.substr(0, x), &w) || !ParseNumber(description.substr(x + 1, at - x - 1), &h) ||
      !ParseNumber(description.substr(at + 1), &s)) {
    return std::nullopt;
  }
  // Written as a negated range test so that NaN, which the parser accepts, is refused too.
  if (!(w >= 100 && w <= 10000 && h >= 100 && h <= 10000 && s >= 1 && s <= 4)) return std::nullopt;
  // A screen whose short side reaches a tablet's is laid out as one.
  DeviceProfile p = std::min(w, h) >= 600 ? tablet() : phone();
  // The preset supplies idiom and keyboard heights; 800x600@2 starts from the tablet, 800x599@2
  // from the phone.
  p.screenPoints = {w, h};
  p.scale = s;
  return p;
}

const DeviceProfile& DeviceProfile::current() {
  static const DeviceProfile profile = [] {
    const char* description = std::getenv("MIRA_DEVICE");
    if (description && *description) {
      if (auto p = fromDescription(description)) return *p;
    }
    return tablet();
  }();
  return profile;
}

uint64_t DeviceProfile::freeMemoryBytes(const char* meminfo) {
  std::ifstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    // 13 is the length of "MemAvailable:"; the figure after it is in kB.
    std::istringstream ss(line.substr(13));
    uint64_t kb = 0;
    if (ss >> kb) return kb * 1024;
    return 0;
  }
  return 0;
}

std::optional<uint64_t> DeviceProfile::freeSpaceBytes(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace mira::platform
