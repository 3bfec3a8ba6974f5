// The application's cloud cache refreshed from the reference services server through the
// application's services manager: names changed on the store rename the copy with its thumbnail,
// its recents and its Outbox path; locally changed pages stay; the rooted flag follows the parent;
// a file deleted on the store goes unless its changes wait in the Outbox; an answer with a
// malformed element removes nothing. Sign-out takes every cached file out of the Outbox and off the
// disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "../CloudTestSupport.h"
#include "../OutboxTestSupport.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "testkit/MainLoop.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Date;
using mira::platform::Error;
using mira::platform::Value;
using mira::testkit::RunMainLoopUntil;

// Documents and Application Support of this process's own.
const bool kPlaces = (cloud_test::PrepareOwnPlaces("mira-cache-refresh"), true);

using cloud_test::RunFor;

// The server, the preferences and the keychain of the whole program: the application's services
// manager is made once, with the server's address. The requests as their urls.
cloud_test::ServicesWorld* world = nullptr;

class QorCobaltfenCacheRefreshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)kPlaces;
    world = cloud_test::ServicesWorld::StartedForSuite("mira-cache-refresh-", false);
  }
  static size_t SentCount(const std::string& part) { return world->SentCount(part); }

  void SetUp() override {
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    cloud_test::ForgetCachedCloudFiles();
    // A new account: its folders are asked for again.
    ASSERT_NO_FATAL_FAILURE(cloud_test::SignInFreshUser(world->server));
  }
  void TearDown() override {
    world->server.clearFaults();
    cloud_test::ForgetUploads(uploaded);
    SVServicesAuthManager::shared().signOut();
  }

  static QorCobaltfenCacheManager& cache() { return QorCobaltfenCacheManager::shared(); }
  static SVServicesManager& manager() { return SVServicesManager::shared(); }
  static QorServicesOutboxQueueManager& outbox() { return QorServicesOutboxQueueManager::shared(); }

  static void SystemFolders() { ASSERT_NO_FATAL_FAILURE(cloud_test::LoadSystemFolders()); }

  // A file uploaded into `parent` and cached under its name; its asset id.
  std::string Cached(const std::string& name, const std::string& parent) {
    const fs::path file = world->dir.path / name;
    std::ofstream(file) << "%PDF-1.4 " << name << "\n%%EOF\n";
    const std::string id = cloud_test::UploadFile(file.string(), parent);
    EXPECT_FALSE(id.empty());
    cache().addFileToCacheWithFilename(name, id, Date(1000), false, false, false, true);
    uploaded.push_back(id);
    return id;
  }

  void Change(const std::string& key, const std::string& id, const Value& value) {
    bool done = false;
    manager().putMetadataWithKey(key, id, false, value, false, [&](const std::optional<std::string>&) { done = true; },
                                 [&](const Error& e) {
                                   ADD_FAILURE() << key << ": " << e.code;
                                   done = true;
                                 });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  }

  void DeleteOnStore(const std::string& id) {
    bool done = false;
    manager().deleteAsset(id, false, [&] { done = true; }, [&](const Error&) { done = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  }

  // Starts the refresh and turns the loop until its answer has been applied.
  void Refresh() {
    const size_t before = SentCount("/api/search");
    cache().refreshMetadataInCachedFiles();
    ASSERT_TRUE(RunMainLoopUntil([&] { return SentCount("/api/search") > before; }));
    RunFor(1.0);
  }

  static std::string Copy(const std::string& id, const std::string& name) {
    return *SVServices::cobaltFenFilePathForAssetID(id, name, false);
  }

  std::vector<std::string> uploaded;
};

TEST_F(QorCobaltfenCacheRefreshTest, TheStoresStateReachesTheCachedFiles) {
  SystemFolders();
  const std::string root = *manager().rootID(), autoUpload = *manager().autoUploadID();
  const std::string renamed = Cached("Old name.pdf", root);
  const std::string dirty = Cached("Dirty page.pdf", root);
  const std::string unrooted = Cached("Unrooted.pdf", autoUpload);
  const std::string pending = Cached("Pending.pdf", root);
  const std::string gone = Cached("Gone.pdf", root);
  FileOpenUtils& utils = *FileOpenUtils::shared();
  const std::string thumb = utils.thumbnailPathForDocumentPath(Copy(renamed, "Old name.pdf"), true);
  fs::create_directories(fs::path(thumb).parent_path());
  std::ofstream(thumb) << "png";
  QorRecentFilesManager::shared().addFileWithAssetID(renamed, std::string("Old name.pdf"), 1, std::nullopt, std::nullopt);

  // What changed on the store meanwhile.
  Change("name", renamed, Value(std::string("New name.pdf")));
  Change("last_pagenum", renamed, Value(5));
  Change("last_pagenum", dirty, Value(9));
  cache().setDirtyPageNumForEntryWithAssetID(dirty, true);
  utils.setLastViewedPage(2, Copy(dirty, "Dirty page.pdf"));
  outbox_test::SetUnfinished(true, pending);
  DeleteOnStore(pending);
  DeleteOnStore(gone);

  // The root is not known yet: the system folders come first.
  manager().setRootID(std::nullopt);
  const size_t folders = SentCount("/system_folders");
  Refresh();
  EXPECT_EQ(SentCount("/system_folders"), folders + 1);

  // Renamed with its thumbnail and recents; its page and the store's date taken.
  EXPECT_FALSE(fs::exists(Copy(renamed, "Old name.pdf")));
  const std::string now = Copy(renamed, "New name.pdf");
  EXPECT_TRUE(fs::exists(now));
  EXPECT_EQ(cache().entryWithAssetID(renamed)->name(), "New name.pdf");
  EXPECT_TRUE(fs::exists(utils.thumbnailPathForDocumentPath(now, false)));
  EXPECT_FALSE(fs::exists(thumb));
  auto recents = QorRecentFilesManager::shared().fetchUsingAssetID(renamed);
  ASSERT_FALSE(recents.empty());
  EXPECT_EQ(recents[0]->text("name"), "New name.pdf");
  EXPECT_EQ(utils.lastViewedPositionForFile(now).page, 5);
  ASSERT_TRUE(cache().dateForEntryWithAssetID(renamed));
  EXPECT_GT(cache().dateForEntryWithAssetID(renamed)->timeIntervalSince1970(), 1e9);
  EXPECT_TRUE(cache().isRootedAssetWithAssetID(renamed));
  // The locally changed page stays.
  EXPECT_EQ(utils.lastViewedPositionForFile(Copy(dirty, "Dirty page.pdf")).page, 2);
  // In the automatic-upload folder: not rooted.
  EXPECT_FALSE(cache().isRootedAssetWithAssetID(unrooted));
  // Deleted on the store: gone, unless its changes wait in the Outbox.
  EXPECT_FALSE(cache().entryWithAssetID(gone));
  EXPECT_FALSE(fs::exists(Copy(gone, "Gone.pdf")));
  ASSERT_TRUE(cache().entryWithAssetID(pending));
  EXPECT_TRUE(fs::exists(Copy(pending, "Pending.pdf")));
  EXPECT_TRUE(outbox().hasUnfinishedTransferForAssetID(pending));
  const auto queued = outbox_test::QueuedAssetIDs();
  EXPECT_NE(std::find(queued.begin(), queued.end(), pending), queued.end());
}

TEST_F(QorCobaltfenCacheRefreshTest, AMalformedAnswerRemovesNothing) {
  SystemFolders();
  const std::string root = *manager().rootID();
  const std::string a = Cached("A.pdf", root);
  const std::string b = Cached("B.pdf", root);
  DeleteOnStore(b);
  const std::string answer = "{\"results\": [{\"id\": \"" + a + "\", \"name\": 5}]}";
  world->server.addFault("POST /api/search", "status", {"--status", "200", "--body", answer, "--count", "1"});
  Refresh();
  EXPECT_TRUE(cache().entryWithAssetID(a));
  EXPECT_TRUE(cache().entryWithAssetID(b));
  EXPECT_TRUE(fs::exists(Copy(b, "B.pdf")));
  // A failed query changes nothing either.
  world->server.addFault("POST /api/search", "status", {"--status", "500", "--count", "1"});
  Refresh();
  EXPECT_TRUE(cache().entryWithAssetID(b));
  // The next well-formed answer lets the deleted file go.
  Refresh();
  EXPECT_FALSE(cache().entryWithAssetID(b));
  EXPECT_TRUE(cache().entryWithAssetID(a));
}

TEST_F(QorCobaltfenCacheRefreshTest, SignOutTakesTheCachedFilesOutOfTheOutboxAndOffTheDisk) {
  SystemFolders();
  const std::string root = *manager().rootID();
  Cached("A.pdf", root);
  const std::string b = Cached("B.pdf", root);
  outbox_test::SetUnfinished(true, b);
  manager().signOut();
  EXPECT_TRUE(cache().cachedFilesList().empty());
  EXPECT_FALSE(fs::exists(SVServices::pathToCobaltfenRootFolder()));
  EXPECT_FALSE(outbox().hasUnfinishedTransferForAssetID(b));
  const auto queued = outbox_test::QueuedAssetIDs();
  EXPECT_EQ(std::find(queued.begin(), queued.end(), b), queued.end());
  EXPECT_EQ(manager().rootID(), std::nullopt);
  EXPECT_EQ(manager().currentlyDownloadingAssetID(), std::nullopt);
  EXPECT_EQ(manager().qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
}

}  // namespace
