// The register of password-protected documents: recording under trimmed paths, the asymmetric
// look-up, a stored value of another kind, the purge of orphans handed to the main thread, and a
// recording thread racing the purge without losing an entry.
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::RunLoop;
using mira::platform::RunLoopMode;
using mira::platform::UserDefaults;
using mira::platform::Value;

class QorPasswordProtectedFilesManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::Standard().removeObjectForKey(QorPasswordProtectedFilesManager::kDefaultsKey);
    folder = fs::path(BBDocumentsDirectoryPath()) / "Locked";
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    UserDefaults::Standard().removeObjectForKey(QorPasswordProtectedFilesManager::kDefaultsKey);
    fs::remove_all(folder);
  }
  std::string file(const std::string& name) {
    std::ofstream(folder / name) << "%PDF";
    return (folder / name).string();
  }
  // Runs `work` on a thread while the main loop serves the removals it hands over.
  static void onThreadServingMain(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      work();
      done = true;
    });
    while (!done) RunLoop::main().runMode(RunLoopMode::Default, 0);
    t.join();
  }
  QorPasswordProtectedFilesManager& m = QorPasswordProtectedFilesManager::shared();
  fs::path folder;
};

TEST_F(QorPasswordProtectedFilesManagerTest, RecordsUnderTrimmedPathsAndPurgesOrphans) {
  const std::string a = file("a.pdf");
  EXPECT_FALSE(m.isPasswordProtectedFile("/Locked/a.pdf"));  // never recorded
  m.setPasswordProtectedFile(true, a);
  EXPECT_TRUE(m.isPasswordProtectedFile("/Locked/a.pdf"));
  EXPECT_FALSE(m.isPasswordProtectedFile(a));  // the look-up takes the trimmed key as it stands
  m.setPasswordProtectedFile(false, file("b.pdf"));
  EXPECT_EQ(m.passwordProtectedFiles().count("/Locked/b.pdf"), 1u);
  EXPECT_FALSE(m.isPasswordProtectedFile("/Locked/b.pdf"));

  // Moved: the old entry stays until a purge finds its file gone; the new path is not protected.
  fs::rename(a, folder / "moved.pdf");
  EXPECT_FALSE(m.isPasswordProtectedFile("/Locked/moved.pdf"));
  EXPECT_TRUE(m.isPasswordProtectedFile("/Locked/a.pdf"));
  int changes = 0;
  const uint64_t token = m.observe(QorPasswordProtectedFilesManager::kDefaultsKey, [&](const Value&, const Value&) { ++changes; });
  onThreadServingMain([&] { m.purgeOrphanFileInfo(); });
  m.removeObservation(token);
  EXPECT_EQ(m.passwordProtectedFiles().count("/Locked/a.pdf"), 0u);
  EXPECT_EQ(m.passwordProtectedFiles().count("/Locked/b.pdf"), 1u);
  EXPECT_EQ(changes, 1);

  // A stored value of another kind reads as an empty register and is replaced by the next record.
  UserDefaults::Standard().setObject(QorPasswordProtectedFilesManager::kDefaultsKey, Value(std::string("junk")));
  EXPECT_TRUE(m.passwordProtectedFiles().empty());
  EXPECT_FALSE(m.get_passwordProtectedFilesDict());
  m.setPasswordProtectedFile(true, file("c.pdf"));
  EXPECT_EQ(m.passwordProtectedFiles().size(), 1u);
}

TEST_F(QorPasswordProtectedFilesManagerTest, ARecordingThreadRacingThePurgeLosesNothing) {
  for (int i = 0; i < 50; ++i) m.setPasswordProtectedFile(true, (folder / ("gone" + std::to_string(i) + ".pdf")).string());
  std::vector<std::string> kept;
  for (int i = 0; i < 200; ++i) kept.push_back(file("kept" + std::to_string(i) + ".pdf"));
  std::atomic<bool> recorded{false};
  onThreadServingMain([&] {
    std::thread recorder([&] {
      for (const auto& path : kept) m.setPasswordProtectedFile(true, path);
      recorded = true;
    });
    while (!recorded) m.purgeOrphanFileInfo();
    recorder.join();
    m.purgeOrphanFileInfo();
  });
  const auto files = m.passwordProtectedFiles();
  EXPECT_EQ(files.size(), kept.size());
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(m.isPasswordProtectedFile("/Locked/kept" + std::to_string(i) + ".pdf")) << i;
}

}  // namespace
