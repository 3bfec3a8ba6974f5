#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"

#include <sys/statvfs.h>

#include <filesystem>

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Screen.h"

namespace {

TEST(UIDeviceBuildingBlocks, ModelMemoryAndSpaceComeFromTheDevice) {
  auto profile = mira::platform::DeviceProfile::phone();
  profile.model = "iPhone5,2";
  mira::ui::Screen::mainScreen().setProfile(profile);
  EXPECT_EQ(UIDevice_BuildingBlocks::hardwareModel(), "iPhone5,2");
  mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::current());

  const uint64_t freeMemory = UIDevice_BuildingBlocks::currentFreeMemory();
  const uint64_t minFree = UIDevice_BuildingBlocks::minFreeMemory();
  EXPECT_GT(freeMemory, 0u);
  EXPECT_GT(minFree, 0u);
  // A fifth of all memory is no more than all of it, and free memory is part of it.
  EXPECT_LE(freeMemory, minFree * 5 + 1);

  // The caches folder's file system, as statvfs sees it (a megabyte either way for other writers).
  std::filesystem::path caches = mira::platform::FileManager::cachesDirectory();
  while (!std::filesystem::exists(caches)) caches = caches.parent_path();
  struct statvfs st {};
  ASSERT_EQ(::statvfs(caches.c_str(), &st), 0);
  const double expected = static_cast<double>(st.f_bavail) * st.f_frsize / (1024.0 * 1024.0);
  EXPECT_NEAR(static_cast<double>(UIDevice_BuildingBlocks::currentFreeSpace()), expected, 64);
}

}  // namespace
