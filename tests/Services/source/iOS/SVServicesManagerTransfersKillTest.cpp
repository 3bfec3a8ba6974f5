// A process downloading a cloud file into its cache path and copying uploads into the cache, killed
// with SIGKILL at random moments 30 times against the reference server: every copy left in the
// cloud root is whole (the content of the store's file or of the uploaded one), never a part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/keychain/Keychain.h"

#include "ServicesManagerServerFixture.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"


namespace services_manager_transfers_kill_test {

using namespace services_manager_test;

constexpr const char* kChildVariable = "MIRA_TRANSFER_KILL_CHILD";
constexpr int kReportFd = 3;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Run in the child process only: signs in, then downloads the asset into its cache path and
// uploads the source file (copied into the cache) for ever, reporting each round on descriptor 3.
TEST(SVServicesManagerTransfersKillChild, TransfersUntilKilled) {
  const std::string dir = Env(kChildVariable);
  if (dir.empty()) GTEST_SKIP() << "runs as the child of the kill test";
  // The cloud root of its own, set before anything reads it.
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  mira::platform::UserDefaults defaults(dir + "/defaults.json");
  defaults.SetString("cobaltFenServerName", Env("MIRA_TRANSFER_KILL_BASE"));
  bb::SetConstantsDefaults(&defaults);
  mira::platform::Keychain keychain(dir + "/keychain.items", dir + "/keychain.key");
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
  auth.setKeychain(&keychain);
  BBPrefs::shared().setKeychain(&keychain);
  mira::platform::Application::shared().becomeActive();
  bool done = false, ok = false;
  auth.authorizeUsingUsername(Env("MIRA_TRANSFER_KILL_USER"), mira::testkit::ServicesServer::kPassword,
                              [&] { done = ok = true; }, [&](const Error&) { done = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  auto manager = mira::platform::make<SVServicesManager>();
  const std::string asset = Env("MIRA_TRANSFER_KILL_ASSET"), source = Env("MIRA_TRANSFER_KILL_SOURCE");
  const std::string parent = Env("MIRA_TRANSFER_KILL_PARENT");
  const std::optional<std::string> target = SVServices::cobaltFenFilePathForAssetID(asset, "store.pdf", true);
  ASSERT_TRUE(target);
  for (;;) {
    bool downloaded = false;
    manager->downloadAsset(asset, *target, false, nullptr, [&] { downloaded = true; }, [&](const Error&) { downloaded = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return downloaded; }));
    bool uploaded = false;
    manager->uploadFile(source, parent, 0, "[]", std::nullopt, nullptr,
                        [&](const std::string&, const std::optional<std::string>&) { uploaded = true; },
                        [&](const Error&) { uploaded = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return uploaded; }));
    if (::write(kReportFd, "+", 1) != 1) return;
  }
}

class SVServicesManagerTransfersKillTest : public SVServicesManagerServerTest {};

TEST_F(SVServicesManagerTransfersKillTest, AKilledTransferNeverLeavesAPartialCopy) {
  if (!Env(kChildVariable).empty()) GTEST_SKIP();
  SignIn();
  std::optional<std::string> root;
  manager->getSystemFoldersWithSuccess([&](const Value&) { root = manager->rootID(); }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return root.has_value(); }));
  std::mt19937 random(1641);
  auto write = [&](const fs::path& path, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes;
  };
  const fs::path stored = dir.path / "store.pdf", source = dir.path / "source.pdf";
  const std::string storedBytes = write(stored, 3u << 20), sourceBytes = write(source, 2u << 20);
  std::string asset;
  manager->uploadFile(stored.string(), *root, 0, "[]", std::nullopt, nullptr,
                      [&](const std::string& id, const std::optional<std::string>&) { asset = id; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !asset.empty(); }));

  const fs::path childDir = dir.path / "child";
  fs::create_directories(childDir);
  fs::copy_file(dir.path / "defaults.json", childDir / "defaults.json");
  const fs::path cloudRoot = childDir / "data" / "mira" / "Skelderhub";
  const std::vector<std::string> env = mira::testkit::ChildEnvironment(
      {std::string(kChildVariable) + "=" + childDir.string(), "MIRA_TRANSFER_KILL_USER=" + signedInUser,
       "MIRA_TRANSFER_KILL_BASE=" + server.base(), "MIRA_TRANSFER_KILL_ASSET=" + asset,
       "MIRA_TRANSFER_KILL_SOURCE=" + source.string(), "MIRA_TRANSFER_KILL_PARENT=" + *root});
  // Each round moves 5 MB through the client and the server: a sampled run (see StressRounds)
  // tries a quarter of the rounds.
  int checked = 0, rounds = 0;
  for (int round = 0, last = int(mira::testkit::StressRounds(30, 8)); round < last; ++round) {
    SCOPED_TRACE(round);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = mira::testkit::SpawnSelf("SVServicesManagerTransfersKillChild.*", env, fds[1], kReportFd);
    ::close(fds[1]);
    ASSERT_NE(pid, -1);
    // Killed after 0 to 2 whole rounds, at a random moment of the next.
    const int wait = static_cast<int>(random() % 3);
    char c;
    int reported = 0;
    for (int i = 0; i < wait && ::read(fds[0], &c, 1) == 1; ++i) ++reported;
    ::usleep(static_cast<useconds_t>(random() % 400000));
    ::kill(pid, SIGKILL);
    mira::testkit::WaitForExit(pid);
    ::close(fds[0]);
    rounds += reported;
    if (!fs::exists(cloudRoot)) continue;
    for (const auto& item : fs::recursive_directory_iterator(cloudRoot)) {
      if (!item.is_regular_file() || item.path().filename().string().front() == '.') continue;
      const std::string bytes = ReadFile(item.path());
      const bool whole = item.path().parent_path().filename() == asset ? bytes == storedBytes : bytes == sourceBytes;
      EXPECT_TRUE(whole) << item.path() << " holds " << bytes.size() << " bytes";
      ++checked;
    }
  }
  EXPECT_GT(rounds, 0);
  EXPECT_GT(checked, 0);

}

}  // namespace services_manager_transfers_kill_test
