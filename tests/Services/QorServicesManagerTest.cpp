// The services' stand-ins: signed out, no cloud files, every completion run once, nothing queued
// and no menu action.
#include "Services/QorServicesManager.h"

#include <gtest/gtest.h>

#include "Services/MiraServicesMenu.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"

namespace {

// Checks the services managers with nobody signed in: questions about account, cloud files and
// streaming get the signed-out answers, and requests finish at once through their callbacks. The
// shared managers are process-wide, so the test signs out first instead of relying on the state it
// finds.
TEST(QorServicesManagerTest, SignedOutWithNoCloudFilesAndEveryCompletionRunOnce) {
  auto& auth = SVServicesAuthManager::shared();
  auth.signOut();
  EXPECT_FALSE(auth.isSignedIn());
  EXPECT_EQ(auth.name(), std::nullopt);
  EXPECT_FALSE(auth.networkReachable());
  for (const char* path : {"/a.pdf", "", "/x/Cobaltfen/b.pdf"}) {
    EXPECT_FALSE(SVServices::isCobaltfenFile(path));
    EXPECT_TRUE(SVServices::isClass1File(path));
  }
  EXPECT_EQ(SVServicesManager::shared().qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);

  auto& services = QorServicesManager::shared();
  int runs = 0, failures = 0;
  const auto count = [&] { ++runs; };
  services.addFileToRecentFiles("/a.pdf", std::nullopt, count);
  // With no completion to run, this call must still return normally and adds nothing to the count.
  services.addFileToRecentFiles("/a.pdf", std::string("id"), nullptr);
  services.initiateMakefolioWorkflowForFile("/a.pdf", std::nullopt, true, true, count);
  services.refreshQSFList(count, [&](const std::string&) { ++failures; });
  EXPECT_FALSE(services.shouldShowDocumentsStreamUIWithStrictEnforcement(true, count));
  // One run each from the first addFileToRecentFiles, the workflow, the refresh and the streaming
  // question makes 4; a completion run twice or dropped would change the sum.
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(failures, 0);

  QorServicesOutboxQueueManager::shared().queueFile("/a.pdf");
  EXPECT_TRUE(QorServicesOutboxQueueManager::shared().filesInQueue().empty());
  EXPECT_FALSE(services.shouldContainOutbox());
  EXPECT_FALSE(MiraServicesMenu::canPerformAnyActionOnDocController(nullptr));
}

}  // namespace
