// The services signed out: no cloud files, every completion run once (a recents refresh fails), an
// Outbox that holds nothing until the application installs its queue, and no menu action.
#include "Services/QorServicesManager.h"

#include <gtest/gtest.h>

#include "Services/QorServicesOutbox.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "testkit/MainLoop.h"

namespace {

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
  struct Holding : QorServicesInertOutbox {
    bool isEmpty() const override { return false; }
  };
  static Holding holding;
  QorServicesOutbox::setSharedInstanceHook([]() -> QorServicesOutbox& { return holding; });
  EXPECT_TRUE(services.shouldContainOutbox());
  QorServicesOutbox::setSharedInstanceHook(nullptr);
  EXPECT_FALSE(services.shouldContainOutbox());
}

}  // namespace
