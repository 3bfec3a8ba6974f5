/*
 * Answers questions about the device's memory, disk space and system version. The memory figures
 * come from a fresh read of /proc/meminfo on each call, parsed by parseMemInfo, which works on
 * plain text and so needs no device. Version checks split both texts into numbers and compare them
 * pairwise.
 */
#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Screen.h"

BB_DEFINE_CONSTANTS_CLASS(UIDeviceConstants)
#define BB_CONSTANTS_CLASS UIDeviceConstants
UIDEVICE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {
constexpr double kMB = 1024.0 * 1024.0;

UIDevice_BuildingBlocks::MemInfo ReadMemInfo() {
  std::ifstream in("/proc/meminfo");
  // An unreadable file gives the default record: both figures 0 and valid false.
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return UIDevice_BuildingBlocks::parseMemInfo(text.str());
}

std::vector<long long> Components(const std::string& version) {
  std::vector<long long> parts;
  size_t i = 0;
  // At most a handful of components are meaningful; longer texts are cut off.
  while (i <= version.size() && parts.size() < 16) {
    // "7.0.6" gives 7, 0, 6. A trailing dot adds a 0, because the loop still runs when i equals
    // the size, and an empty text gives a single 0. Only the leading number of a piece counts, so
    // "1b" reads as 1.
    const size_t dot = version.find('.', i);
    const std::string piece = version.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    parts.push_back(std::strtoll(piece.c_str(), nullptr, 10));
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  return parts;
}
}  // namespace

UIDevice_BuildingBlocks::MemInfo UIDevice_BuildingBlocks::parseMemInfo(const std::string& text) {
  MemInfo info;
  std::istringstream lines(text);
  std::string line;
  double inUseKB = 0, freeKB = 0;
  bool sawFree = false;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    // strtod skips the padding after the colon and stops at the unit.
    const double kb = std::strtod(line.c_str() + colon + 1, nullptr);
    // Keys must match exactly: lines such as "Active(anon)" are parts of "Active" and would
    // otherwise be counted twice.
    if (key == "Active" || key == "Inactive" || key == "Unevictable") inUseKB += kb;
    if (key == "MemFree") freeKB = kb, sawFree = true;
  }
  if (!sawFree) return info;
  // The file counts in units of 1024 bytes, so 2048 becomes 2 megabytes.
  info.inUse = inUseKB * 1024 / kMB;
  info.free = freeKB * 1024 / kMB;
  info.valid = true;
  return info;
}

double UIDevice_BuildingBlocks::currentMemoryUsage() { return ReadMemInfo().inUse; }

double UIDevice_BuildingBlocks::currentFreeMemory() { return ReadMemInfo().free; }

double UIDevice_BuildingBlocks::minFreeMemory() { return 0.2 * (currentMemoryUsage() + currentFreeMemory()); }

double UIDevice_BuildingBlocks::currentFreeSpace() {
  // The folder may not be made yet: its nearest existing ancestor is on the same file system.
  std::filesystem::path folder = mira::platform::FileManager::cachesDirectory();
  std::error_code ec;
  // The walk ends at the root, whose parent is itself, or when no parent is left. The error code
  // keeps exists from throwing; a folder that cannot be examined counts as missing and the walk
  // goes on upwards.
  while (!std::filesystem::exists(folder, ec) && folder.has_parent_path() && folder.parent_path() != folder) {
    folder = folder.parent_path();
  }
  const auto bytes = mira::platform::DeviceProfile::freeSpaceBytes(folder.string());
  return bytes ? static_cast<double>(*bytes) / kMB : 0;
}

std::string UIDevice_BuildingBlocks::hardwareModel() { return mira::ui::Screen::mainScreen().profile().model; }

std::string UIDevice_BuildingBlocks::systemVersion() { return mira::ui::Screen::mainScreen().profile().systemVersion; }

int UIDevice_BuildingBlocks::compareVersions(const std::string& a, const std::string& b) {
  std::vector<long long> x = Components(a), y = Components(b);
  const size_t n = std::max(x.size(), y.size());
  // Padding the shorter list with zeros makes "7.1" equal to "7.1.0" and lets the loop index both
  // lists up to n.
  x.resize(n, 0);
  y.resize(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

bool UIDevice_BuildingBlocks::isSystemVersionGreaterThanOrEqualToVersion(const std::string& version) {
  return compareVersions(systemVersion(), version) >= 0;
}

bool UIDevice_BuildingBlocks::isSystemVersionLessThanVersion(const std::string& version) {
  return compareVersions(systemVersion(), version) < 0;
}
