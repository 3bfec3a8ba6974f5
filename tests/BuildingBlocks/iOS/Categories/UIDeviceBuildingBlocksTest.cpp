/*
 * Checks the device's model, memory, free space and system version against independent readings:
 * an installed profile, /proc/meminfo, statvfs and df. Model and version come from the profile of
 * the shared main screen, so a test that sets one puts the current profile back. Memory and disk
 * space move while the tests run, so live figures are compared within a margin, and exact ones are
 * expected only for a fixed text.
 */
#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Screen.h"
#include "testkit/Process.h"

namespace {

TEST(UIDeviceBuildingBlocks, ModelMemoryAndSpaceComeFromTheDevice) {
  auto profile = mira::platform::DeviceProfile::phone();
  profile.model = "iPhone5,2";
  mira::ui::Screen::mainScreen().setProfile(profile);
  EXPECT_EQ(UIDevice_BuildingBlocks::hardwareModel(), "iPhone5,2");
  mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::current());

  const double freeMemory = UIDevice_BuildingBlocks::currentFreeMemory();
  const double minFree = UIDevice_BuildingBlocks::minFreeMemory();
  EXPECT_GT(freeMemory, 0);
  // The lower limit is a share of used and free memory together, not a constant, so it can only be
  // checked against other figures.
  EXPECT_GT(minFree, 0);
  // A fifth of the memory in use and free together is no more than all of it.
  EXPECT_LE(freeMemory, minFree * 5 * 1.05);

  // The caches folder's file system, as statvfs sees it (a megabyte either way for other writers).
  std::filesystem::path caches = mira::platform::FileManager::cachesDirectory();
  while (!std::filesystem::exists(caches)) caches = caches.parent_path();
  // statvfs fails on a path that does not exist, which is why the loop first climbs to the nearest
  // existing parent.
  struct statvfs st {};
  ASSERT_EQ(::statvfs(caches.c_str(), &st), 0);
  // Available blocks times the fragment size are bytes; dividing by 1024 twice gives the megabytes
  // the helper answers in.
  const double expected = static_cast<double>(st.f_bavail) * st.f_frsize / (1024.0 * 1024.0);
  EXPECT_NEAR(UIDevice_BuildingBlocks::currentFreeSpace(), expected, 64);
}

// The figures the kernel reports now, in megabytes.
UIDevice_BuildingBlocks::MemInfo KernelFigures() {
  std::ifstream in("/proc/meminfo");
  std::stringstream text;
  // The file is read in one go, so that the lines parsed below come from a single reading.
  text << in.rdbuf();
  std::istringstream lines(text.str());
  UIDevice_BuildingBlocks::MemInfo m;
  std::string key;
  double kb = 0;
  std::string unit;
  // Each line is a name, a number and perhaps a unit. The loop ends at the end of the text, or at
  // a line with no number after its name.
  while (lines >> key >> kb) {
    // Takes the unit and the rest of the line. Otherwise "kB" would be read as the next name, the
    // number after it would fail to parse and the loop would stop early.
    std::getline(lines, unit);
    // The colon is part of the compared name, so detail lines such as "Active(anon):" do not count
    // a second time.
    if (key == "Active:" || key == "Inactive:" || key == "Unevictable:") m.inUse += kb / 1024;
    // The comma puts both assignments under the condition, so the figures are valid only once
    // MemFree has been seen.
    if (key == "MemFree:") m.free = kb / 1024, m.valid = true;
  }
  return m;
}

// Allows one percent beyond the two readings, whichever is larger: 100 before and 110 after accept
// values from 99 to 111.1.
void ExpectWithinOnePercent(double value, double before, double after) {
  EXPECT_GE(value, std::min(before, after) * 0.99);
  EXPECT_LE(value, std::max(before, after) * 1.01);
}

TEST(UIDeviceBuildingBlocks, MemoryAndSpaceAgreeWithTheKernelAndDf) {
  // The kernel is read before and after the three calls, so that a drift in between widens the
  // accepted range instead of failing the test.
  const auto before = KernelFigures();
  ASSERT_TRUE(before.valid);
  const double inUse = UIDevice_BuildingBlocks::currentMemoryUsage();
  const double free = UIDevice_BuildingBlocks::currentFreeMemory();
  const double minFree = UIDevice_BuildingBlocks::minFreeMemory();
  const auto after = KernelFigures();
  ExpectWithinOnePercent(inUse, before.inUse, after.inUse);
  ExpectWithinOnePercent(free, before.free, after.free);
  ExpectWithinOnePercent(minFree, 0.2 * (before.inUse + before.free), 0.2 * (after.inUse + after.free));

  // A fifth of the sum, exactly, for a known text; a text without MemFree is not valid.
  const auto parsed = UIDevice_BuildingBlocks::parseMemInfo(
      "MemTotal: 8000 kB\nMemFree:  2048 kB\nActive:  1024 kB\nInactive:  512 kB\nUnevictable: 512 kB\n");
  // 2048 kB are 2 megabytes. In use are 1024 + 512 + 512 = 2048 kB, again 2; MemTotal plays no
  // part.
  EXPECT_DOUBLE_EQ(parsed.free, 2.0);
  EXPECT_DOUBLE_EQ(parsed.inUse, 2.0);
  EXPECT_FALSE(UIDevice_BuildingBlocks::parseMemInfo("Active: 10 kB\n").valid);

  // The memory checks above have already run and their failures still count; only the comparison
  // with df is left out.
  if (!mira::testkit::HaveTool("df")) GTEST_SKIP() << "df is not installed";
  std::filesystem::path caches = mira::platform::FileManager::cachesDirectory();
  while (!std::filesystem::exists(caches)) caches = caches.parent_path();
  // The options ask for plain bytes and a single column, so the output is one heading word and one
  // number.
  const auto df = mira::testkit::RunProcess({"df", "-B1", "--output=avail", caches.string()});
  ASSERT_EQ(df.exit_code, 0) << df.err;
  std::istringstream out(df.out);
  std::string header;
  double bytes = 0;
  // The heading must be read first, or the number would fail to parse.
  out >> header >> bytes;
  const double space = UIDevice_BuildingBlocks::currentFreeSpace();
  // The margin is one percent but at least a megabyte: 5 megabytes with 500 free, 1 with 50 free.
  EXPECT_NEAR(space, bytes / (1024.0 * 1024.0), std::max(1.0, bytes / (1024.0 * 1024.0) * 0.01));
}

// Components compare as numbers, so 10.0 is above 9.3 although it sorts lower as text. Missing
// components count as zero, which makes 7 equal to 7.0.0, and 7.0.6 is below 7.1 because the
// second component decides.
TEST(UIDeviceBuildingBlocks, VersionsCompareComponentByComponent) {
  struct Case {
    const char* system;
    const char* version;
    bool less;
  };
  const Case cases[] = {
      {"7.0.4", "7.1", true}, {"7.0.6", "7.1", true}, {"7.1", "7.1", false}, {"10.0", "9.3", false},
      {"9.3", "10.0", true},  {"8.0", "7.1", false},  {"7.1.1", "7.1", false}, {"7", "7.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " against " + c.version);
    auto profile = mira::platform::DeviceProfile::tablet();
    profile.systemVersion = c.system;
    mira::ui::Screen::mainScreen().setProfile(profile);
    EXPECT_EQ(UIDevice_BuildingBlocks::isSystemVersionLessThanVersion(c.version), c.less);
    // The two questions are exact opposites, so equal versions answer true here.
    EXPECT_EQ(UIDevice_BuildingBlocks::isSystemVersionGreaterThanOrEqualToVersion(c.version), !c.less);
  }
  // The last case left its own version on the shared screen, and the check at the end is about the
  // current profile.
  mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::current());
  EXPECT_EQ(UIDeviceConstants::iOSSystem7Point1(), "7.1");
  // The platform layer reports 8 or higher everywhere.
  EXPECT_TRUE(UIDevice_BuildingBlocks::isSystemVersionGreaterThanOrEqualToVersion("8"));
}

}  // namespace
