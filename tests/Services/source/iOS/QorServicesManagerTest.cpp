// The services' stand-ins: signed out, no cloud files, every completion run once, an outbox queue
// that only holds what it is given (and lists the Outbox in the file browser when it fills), and
// no menu action.
#include "Services/QorServicesManager.h"

#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "Services/MiraServicesMenu.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"

namespace {

// Records the items the queue asks the file browser to list or drop.
struct Browser : mira::platform::ApplicationDelegate, MiraFileBrowserProtocol {
  void setActiveSourceController(mira::ui::ViewController*) override {}
  void goFileBrowserAnimated(bool) override {}
  void goDocument(mira::ui::ViewController*, const std::string&, bool) override {}
  void selectFileBrowserDestination(uint32_t, bool) override {}
  bool isDocumentViewOpen() override { return false; }
  std::string activeFileBrowserDestination() override { return {}; }
  void insertFileBrowserItem(uint32_t item) override { calls.push_back("insert " + std::to_string(item)); }
  void removeFileBrowserItem(uint32_t item) override { calls.push_back("remove " + std::to_string(item)); }
  void toggleFileBrowserLeftView() override {}
  std::vector<std::string> calls;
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
  services.addFileToRecentFiles("/a.pdf", std::nullopt, count);
  services.addFileToRecentFiles("/a.pdf", std::string("id"), nullptr);
  services.initiateMakefolioWorkflowForFile("/a.pdf", std::nullopt, true, true, count);
  services.refreshQSFList(count, [&](const std::string&) { ++failures; });
  EXPECT_FALSE(services.shouldShowDocumentsStreamUIWithStrictEnforcement(true, count));
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(failures, 0);

  // The queue: the first file lists the Outbox; emptying it while signed out leaves that to the
  // sign-out.
  Browser browser;
  auto* previous = mira::platform::Application::shared().delegate();
  mira::platform::Application::shared().setDelegate(&browser);
  auto& queue = QorServicesOutboxQueueManager::shared();
  EXPECT_FALSE(services.shouldContainOutbox());
  queue.queueFile("a");
  queue.queueFile("b");
  EXPECT_EQ(queue.filesInQueue(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(services.shouldContainOutbox());
  queue.dequeueFileWithAssetID("unknown", false);
  queue.dequeueFileWithAssetID("a", false);
  queue.dequeueFileWithAssetID("b", false);
  EXPECT_TRUE(queue.filesInQueue().empty());
  EXPECT_FALSE(services.shouldContainOutbox());
  EXPECT_EQ(browser.calls, std::vector<std::string>{"insert 2"});
  mira::platform::Application::shared().setDelegate(previous);
  EXPECT_FALSE(MiraServicesMenu::canPerformAnyActionOnDocController(nullptr));
}

}  // namespace
