#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Screen.h"

namespace {
constexpr uint64_t kMB = 1024 * 1024;
}  // namespace

std::string UIDevice_BuildingBlocks::hardwareModel() { return mira::ui::Screen::mainScreen().profile().model; }

uint64_t UIDevice_BuildingBlocks::currentFreeMemory() {
  return mira::platform::DeviceProfile::freeMemoryBytes() / kMB;
}

uint64_t UIDevice_BuildingBlocks::minFreeMemory() {
  // In use and free together are the physical memory.
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  const uint64_t total = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  return total / kMB * 20 / 100;
}

uint64_t UIDevice_BuildingBlocks::currentFreeSpace() {
  // The folder may not be made yet: its nearest existing ancestor is on the same file system.
  std::filesystem::path folder = mira::platform::FileManager::cachesDirectory();
  std::error_code ec;
  while (!std::filesystem::exists(folder, ec) && folder.has_parent_path() && folder.parent_path() != folder) {
    folder = folder.parent_path();
  }
  return mira::platform::DeviceProfile::freeSpaceBytes(folder.string()).value_or(0) / kMB;
}
