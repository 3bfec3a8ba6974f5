// The services signed out: no cloud files, every completion run once (a recents refresh fails), an
// Outbox that holds nothing until the application installs its queue, and no menu action.
#include "Services/QorServicesManager.h"

#include <gtest/gtest.h>

#include "Services/MiraServicesMenu.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "testkit/MainLoop.h"

namespace {

// An Outbox that holds nothing, for installing in place of the application's.
struct InertForTest : QorServicesOutbox {
  void queueUpdate(const std::string&, const std::string&, int32_t, const std::string&, bool) override {}
  void queueUpload(const std::string&) override {}
  bool isEmpty() const override { return true; }
  void commit() override {}
  void successfulTransferForFile(QorServicesQueuedTransfer&) override {}
  void transferFailedForFile(QorServicesQueuedTransfer&, const mira::platform::Error&) override {}
  void dequeueFile(QorServicesQueuedTransfer&) override {}
  bool dequeueFileWithAssetID(const std::string&, bool) override { return true; }
  void updateFilepathForOldFilepath(const std::string&, const std::string&) override {}
  bool hasUnfinishedTransferForAssetID(const std::string&) const override { return false; }
  bool hasUnfinishedOutboxUpdateForAssetID(const std::string&) const override { return false; }
  std::optional<std::string> keepUnsentChangesForAssetID(const std::string&) override { return std::nullopt; }
};

TEST(QorServicesManagerTest, SignedOutWithNoCloudFilesAndEveryCompletionRunOnce) {
  auto& auth = SVServicesAuthManager::shared();
  auth.signOut();
  EXPECT_FALSE(auth.isSignedIn());
  EXPECT_EQ(auth.name(), std::nullopt);
  EXPECT_TRUE(auth.networkReachable());  // the default services host is this machine
  for (const char* path : {"/a.pdf", "", "/x/Cobaltfen/b.pdf"}) {
    EXPECT_FALSE(SVServices::isCobaltfenFile(path));
    EXPECT_TRUE(SVServices::isClass1File(path));
  }
  EXPECT_EQ(SVServicesManager::shared().qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);

  auto& services = QorServicesManager::shared();
  int runs = 0, failures = 0;
  const auto count = [&] { ++runs; };
  // Signed out, nothing reaches the store: a used document only runs its completion, a recents
  // refresh fails, a create of a missing file only alerts, and the streaming interface is not
  // offered (its fetches tried, then the block).
  services.addFileToRecentFiles("/a.pdf", std::nullopt, count);
  services.addFileToRecentFiles("/a.pdf", std::string("id"), nullptr);
  // A create of a file that is not there only alerts.
  services.initiateMakefolioWorkflowForFile("/a.pdf", std::nullopt, true, true, count);
  services.refreshQSFList(count, [&](const mira::platform::Error&) { ++failures; });
  EXPECT_FALSE(services.shouldShowDocumentsStreamUIWithStrictEnforcement(true, count));
  EXPECT_TRUE(mira::testkit::RunMainLoopUntil([&] { return runs == 2 && failures == 1; }));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(failures, 1);

  // The Outbox as the services see it: without the application's queue an inert one, which
  // holds nothing; the services manager lists the Outbox while the installed one holds entries.
  EXPECT_FALSE(services.shouldContainOutbox());
  services.saveFileToCobaltfenWithPath("/a.pdf", std::string("id"), 1, std::nullopt);
  EXPECT_FALSE(services.shouldContainOutbox());
  struct Holding : InertForTest {
    bool isEmpty() const override { return false; }
  };
  static Holding holding;
  QorServicesOutbox::setSharedInstanceHook([]() -> QorServicesOutbox& { return holding; });
  EXPECT_TRUE(services.shouldContainOutbox());
  QorServicesOutbox::setSharedInstanceHook(nullptr);
  EXPECT_FALSE(services.shouldContainOutbox());
  EXPECT_FALSE(MiraServicesMenu::canPerformAnyActionOnDocController(nullptr));
}

}  // namespace
