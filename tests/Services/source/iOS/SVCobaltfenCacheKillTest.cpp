// A process adding cached files and trimming the cache over its size limit, killed with SIGKILL at
// random moments 100 times (a quarter of them in a sampled run, see StressRounds): the stored list
// always decodes, lists only cache entries, every listed copy exists and none lies outside the
// cloud root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"


namespace {

namespace fs = std::filesystem;
using mira::platform::KeyedUnarchiver;

constexpr const char* kChildVariable = "MIRA_CACHE_KILL_CHILD";
constexpr int kReportFd = 3;

// Run in the child process only: adds 30 MiB (sparse) files under new assets for ever, so every
// add from the fourth on trims, and reports each add on descriptor 3.
TEST(SVCobaltfenCacheKillChild, AddsAndTrimsUntilKilled) {
  const char* dir = std::getenv(kChildVariable);
  if (!dir) GTEST_SKIP() << "runs as the child of the kill test";
  ::setenv("XDG_DATA_HOME", (fs::path(dir) / "data").c_str(), 1);
  ::setenv("MIRA_DEFAULTS_FILE", (fs::path(dir) / "defaults.json").c_str(), 1);
  auto cache = mira::platform::make<SVCobaltfenCacheManager>();
  const std::string run = std::to_string(::getpid());
  for (int n = 0;; ++n) {
    const std::string id = run + "-" + std::to_string(n);
    const auto path = SVServices::cobaltFenFilePathForAssetID(id, "doc " + std::to_string(n) + ".pdf", true);
    ASSERT_TRUE(path);
    std::ofstream(*path, std::ios::binary) << "%PDF-1.4\n";
    fs::resize_file(*path, 30u << 20);
    cache->addFileToCacheWithFilename("doc " + std::to_string(n) + ".pdf", id, mira::platform::Date::now(), false,
                                      false, false, true);
    if (::write(kReportFd, "+", 1) != 1) return;
  }
}

TEST(SVCobaltfenCacheKillTest, AKilledProcessLeavesADecodableListOfExistingCopies) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  SVCobaltfenCacheEntry::registerForKeyedUnarchiving();
  mira::testkit::ScratchDir dir("mira-cache-kill-");
  const fs::path root = dir.path / "data" / "mira" / "Skelderhub";
  std::mt19937 random(167);
  // The child finds its data and preferences under the folder it is given.
  const std::vector<std::string> env = mira::testkit::ChildEnvironment(
      {std::string(kChildVariable) + "=" + dir.path.string()}, {"XDG_DATA_HOME=", "MIRA_DEFAULTS_FILE="});
  int everListed = 0;
  // 100 kills where the corpus is swept whole, a quarter in a sampled run (see StressRounds).
  for (int round = 0, rounds = int(mira::testkit::StressRounds(100)); round < rounds; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = mira::testkit::SpawnSelf("SVCobaltfenCacheKillChild.*", env, fds[1], kReportFd);
    ::close(fds[1]);
    ASSERT_NE(pid, -1);
    const int steps = std::uniform_int_distribution<int>(1, 6)(random);
    char c;
    for (int i = 0; i < steps && ::read(fds[0], &c, 1) == 1; ++i) {
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(random));
    ::kill(pid, SIGKILL);
    mira::testkit::WaitForExit(pid);
    ::close(fds[0]);

    mira::platform::UserDefaults stored((dir.path / "defaults.json").string());
    auto data = stored.dataForKey("cobaltFenCachedFileList");
    if (!data) continue;
    auto list = KeyedUnarchiver::unarchivedObjectsWithData(*data);
    ASSERT_TRUE(list);
    for (const auto& object : *list) {
      auto entry = mira::platform::cast<SVCobaltfenCacheEntry>(object);
      ASSERT_TRUE(entry);
      ASSERT_TRUE(SVServices::isSafeAssetID(entry->assetID()));
      ASSERT_EQ(SVServices::safeCloudFileName(entry->name()), entry->name());
      const fs::path copy = root / entry->assetID() / entry->name();
      EXPECT_TRUE(fs::exists(copy)) << copy;
      EXPECT_EQ(fs::weakly_canonical(copy).string().rfind(fs::weakly_canonical(root).string() + "/", 0), 0u) << copy;
      ++everListed;
    }
  }
  EXPECT_GT(everListed, 0);
}

}  // namespace
