// The application's side of the account life cycle: every sign-out and authentication failure
// records the two signed-out preferences first; sign-out keeps unsent changes before the cache goes,
// then clears the cloud recents, the Outbox and the streaming queue in that order and posts the
// notification once; the "cloudName" attributes of the Documents folder go afterwards, never through
// a symbolic link; becoming active refreshes the cache (once migrated) before the queues run.
#include "Services/QorServicesAuthManager.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/QorServicesManager.h"
#include "Services/QorServicesOutbox.h"
#include "Services/QorServicesStreaming.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"
#include "testkit/MainLoop.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& Steps() {
  static std::vector<std::string> steps;
  return steps;
}

// The cache whose metadata refresh is recorded (the base's asks nothing).
class RecordingCache : public SVCobaltfenCacheManager {
 public:
  void refreshMetadataInCachedFiles() override { Steps().push_back("cache.refresh"); }
};
// Set during initialisation of the file's globals, so the hook is in place before a test asks for
// the shared cache; SetUp names the constant to tie the fixture to it.
const bool kCacheInstalled = [] {
  SVCobaltfenCacheManager::setSharedCacheManagerInstanceHook(
      [] { return mira::platform::Ref<SVCobaltfenCacheManager>(mira::platform::make<RecordingCache>()); });
  return true;
}();

// What the account looks like when a step runs.
std::string State() {
  // Both preferences must be set to read "prefs"; one alone still reads "noprefs", so a
  // half-recorded sign-out shows up in the steps.
  const bool prefs = BBPrefs::shared().get_servicesUserSignedOutAfterUpdate11_2() &&
                     BBPrefs::shared().get_servicesUserSignedOutAfterUpdate11_2_5();
  // Parts are added in a fixed order: signed in with a cached file before sign-out gives
  // "noprefs,tokens,cache", and the same account once the tokens are gone and the preferences set
  // gives "prefs,cache".
  return std::string(prefs ? "prefs" : "noprefs") + (SVServicesAuthManager::shared().isSignedIn() ? ",tokens" : "") +
         (SVCobaltfenCacheManager::shared().cachedFilesList().empty() ? "" : ",cache");
}

class RecordingOutbox : public QorServicesInertOutbox {
 public:
  // Returns one made-up pair, whose kept name must come back in the later "documents.move
  // kept.pdf" step; that shows the list is handed on from the Outbox to the document screens.
  std::vector<QorKeptCopy> keepAllUnsentChanges() override {
    Steps().push_back("outbox.keep " + State());
    return {{"cached.pdf", "kept.pdf"}};
  }
  void clearQueue() override { Steps().push_back("outbox.clear " + State()); }
  void executePendingQueue() override { Steps().push_back("outbox.run"); }
};

// Records only clearing, running and removing stale entries; the other overrides do nothing or
// give an empty answer, so they never add a step.
class RecordingStreaming : public QorServicesStreaming {
 public:
  void queueAutoUpload(const std::string&, int32_t, const std::optional<std::string>&, bool) override {}
  void queueLastAccessUpdate(const std::string&, const std::string&) override {}
  void setDirty(bool, const std::string&) override {}
  void clearQueue() override { Steps().push_back("streaming.clear " + State()); }
  void executePendingQueue() override { Steps().push_back("streaming.run"); }
  void removeStaleEntries() override { Steps().push_back("streaming.stale"); }
  void successfulTransferForFile(QorServicesQueuedTransfer&) override {}
  void dequeueFile(QorServicesQueuedTransfer&) override {}
  void dequeueFileWithLocalFilePath(const std::string&, bool) override {}
  void performQSFChecksForFile(const std::string&, std::function<void(const std::optional<std::string>&)>) override {}
  std::optional<std::string> localFilePathOf(QorServicesQueuedTransfer&) const override { return std::nullopt; }
  bool uploadAttemptStartedOf(QorServicesQueuedTransfer&) const override { return false; }
  void setUploadAttemptStarted(QorServicesQueuedTransfer&) override {}
  void putMetadataFailed(QorServicesQueuedTransfer&, const mira::platform::Error&) override {}
};

// With a null buffer and size 0, getxattr returns the size of the value without reading it, so an
// empty value still counts as present. It returns -1 when the attribute is missing or the file
// system does not support it.
bool HasCloudName(const fs::path& path) { return ::getxattr(path.c_str(), "user.cloudName", nullptr, 0) >= 0; }

class QorServicesAuthManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kCacheInstalled;
    ::setenv("MIRA_DOCUMENTS_DIR", (dir_.path / "Documents").c_str(), 1);
    // The folder must exist before the tests write files or links into it.
    fs::create_directories(dir_.path / "Documents");
    // The managers are given pointers to a member of this fixture, so TearDown has to take them
    // back before the member is destroyed.
    auth().setKeychain(&keychain_);
    BBPrefs::shared().setKeychain(&keychain_);
    QorServicesOutbox::setSharedInstanceHook([this]() -> QorServicesOutbox& { return outbox_; });
    QorServicesStreaming::setSharedInstanceHook([this]() -> QorServicesStreaming& { return streaming_; });
    // The current callbacks are saved and copied, and only the one under test is replaced; the
    // others keep working and TearDown can restore the whole set.
    saved_ = QorServicesManager::libraryRecords();
    QorServicesManager::LibraryRecords records = saved_;
    records.clearQSFEntries = [] { Steps().push_back("recents.clear " + State()); };
    QorServicesManager::setLibraryRecords(records);
    savedScreens_ = QorServicesManager::documentScreens();
    QorServicesManager::DocumentScreens screens = savedScreens_;
    screens.saveOpenCloudDocuments = [] { Steps().push_back("documents.save " + State()); };
    // at(0) throws on an empty list, so losing the kept copies fails the test instead of recording
    // a step without a name.
    screens.moveOpenDocumentsOntoKeptCopies = [](const std::vector<QorKeptCopy>& kept) {
      Steps().push_back("documents.move " + kept.at(0).kept + " " + State());
    };
    QorServicesManager::setDocumentScreens(screens);
    // Both start false, so a "prefs" in a recorded step proves that the sign-out under test set
    // them before that step ran.
    BBPrefs::shared().set_servicesUserSignedOutAfterUpdate11_2(false);
    BBPrefs::shared().set_servicesUserSignedOutAfterUpdate11_2_5(false);
    Steps().clear();
  }
  // The hooks capture this fixture and the keychain pointers lead into it, so all of them are
  // removed while its members still exist.
  void TearDown() override {
    QorServicesOutbox::setSharedInstanceHook(nullptr);
    QorServicesStreaming::setSharedInstanceHook(nullptr);
    QorServicesManager::setLibraryRecords(saved_);
    QorServicesManager::setDocumentScreens(savedScreens_);
    auth().setKeychain(nullptr);
    BBPrefs::shared().setKeychain(nullptr);
    ::unsetenv("MIRA_DOCUMENTS_DIR");
  }
  static SVServicesAuthManager& auth() { return SVServicesAuthManager::shared(); }
  // A fatal assertion only returns from this helper, not from the test, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop there too.
  void SignIn() {
    auth().set_accessToken(std::string("access"));
    auth().set_refreshToken(std::string("refresh"));
    ASSERT_TRUE(auth().isSignedIn());
  }
  // A cached cloud document with its copy.
  void CacheOne() {
    const auto path = SVServices::cobaltFenFilePathForAssetID("asset-1", "Cached.pdf", true);
    ASSERT_TRUE(path);
    // The temporary stream closes at the end of the statement, so the copy is complete on disk
    // before the cache is told about it.
    std::ofstream(*path) << "%PDF-1.4\n";
    SVCobaltfenCacheManager::shared().addFileToCacheWithFilename("Cached.pdf", "asset-1", std::nullopt, false, false,
                                                                 false, true);
    ASSERT_FALSE(SVCobaltfenCacheManager::shared().cachedFilesList().empty());
  }

  // Declared first because the keychain paths below are built from it; members are destroyed in
  // reverse order, so the folder also outlasts the keychain.
  mira::testkit::ScratchDir dir_{"mira-auth-manager-"};
  mira::platform::Keychain keychain_{(dir_.path / "keychain.items").string(), (dir_.path / "keychain.key").string()};
  RecordingOutbox outbox_;
  RecordingStreaming streaming_;
  QorServicesManager::LibraryRecords saved_;
  QorServicesManager::DocumentScreens savedScreens_;
};

TEST_F(QorServicesAuthManagerTest, TheSharedManagerIsTheApplicationsOne) {
  EXPECT_NE(dynamic_cast<QorServicesAuthManager*>(&auth()), nullptr);
  EXPECT_EQ(&auth(), &QorServicesAuthManager::shared());
}

TEST_F(QorServicesAuthManagerTest, AnAuthenticationFailureRecordsBothPreferencesAndKeepsTheTokens) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  std::optional<mira::platform::Error> reported;
  auth().authenticationFailure([&](const mira::platform::Error& e) { reported = e; });
  EXPECT_TRUE(BBPrefs::shared().get_servicesUserSignedOutAfterUpdate11_2());
  EXPECT_TRUE(BBPrefs::shared().get_servicesUserSignedOutAfterUpdate11_2_5());
  // A failed authentication is not a sign-out: the preferences are recorded but the tokens stay,
  // and the empty step list below shows that no queue, recents list or document was touched.
  EXPECT_TRUE(auth().isSignedIn());
  ASSERT_TRUE(reported);
  EXPECT_EQ(reported->domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_EQ(reported->code, SVServicesConstants::servicesErrorCode_authenticationFailure());
  EXPECT_TRUE(Steps().empty());
}

TEST_F(QorServicesAuthManagerTest, SignOutClearsInItsOrderAndPostsOnce) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_NO_FATAL_FAILURE(CacheOne());
  // Streaming is switched on so that the sign-out has something to disable, which accounts for the
  // first of the two "streaming.clear" steps. The list is cleared next so that only steps of the
  // sign-out are compared.
  QorServicesManager::shared().setQsfDocumentsStreamingEnabledState(SVServicesManager::Enabled);
  Steps().clear();
  int posted = 0;
  std::string atNotification;
  auto observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesAuthManager::notificationNBXSignedOut(), nullptr, [&](const mira::platform::Notification&) {
        ++posted;
        atNotification = State();
      });
  auth().signOut();
  // The observer captures locals of this test, so it is removed before they go out of scope.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
  // The open cloud documents write their changes into the cache, and unsent changes are kept while
  // the cache still holds them, after the tokens went; the facade's sign-out empties the cache and
  // disables streaming (which empties its queue); the open documents move onto their kept copies;
  // then the cloud recents, the Outbox and the streaming queue.
  const std::vector<std::string> expected = {"documents.save prefs,cache", "outbox.keep prefs,cache",
                                             "streaming.clear prefs",      "documents.move kept.pdf prefs",
                                             "recents.clear prefs",        "outbox.clear prefs",
                                             "streaming.clear prefs"};
  // Compares order and number of steps together. Only the first two carry ",cache", which places
  // the emptying of the cache after the unsent changes are kept and before streaming is cleared;
  // none carries ",tokens", so the tokens go before everything else.
  EXPECT_EQ(Steps(), expected);
  EXPECT_EQ(posted, 1);
  // No ",tokens" and no ",cache": whoever receives the notification already sees a signed-out
  // account with an empty cache.
  EXPECT_EQ(atNotification, "prefs");
  EXPECT_FALSE(QorServicesManager::shared().rootID());
  EXPECT_EQ(QorServicesManager::shared().qsfDocumentsStreamingEnabledState(), SVServicesManager::Disabled);
}

TEST_F(QorServicesAuthManagerTest, SignOutRemovesCloudNamesInDocumentsButNothingThroughALink) {
  const fs::path documents = dir_.path / "Documents";
  const fs::path outside = dir_.path / "Outside";
  fs::create_directories(documents / "Sub");
  fs::create_directories(outside);
  const fs::path inside = documents / "Sub" / "Inside.pdf";
  const fs::path top = documents / "Top.pdf";
  const fs::path farFile = outside / "Far.pdf";
  const fs::path linkedFile = outside / "Linked.pdf";
  for (const fs::path& p : {inside, top, farFile, linkedFile}) {
    std::ofstream(p) << "%PDF-1.4\n";
    // The files outside get the attribute too; they are the ones that must still have it at the
    // end.
    SVServices::setCloudName(std::string("Cloud Name.pdf"), p.string());
    ASSERT_TRUE(HasCloudName(p)) << "extended attributes unsupported here";
  }
  // The two links test different mistakes: walking into the folder link would reach Far.pdf, while
  // removing the attribute through the file link would strip Linked.pdf, since ordinary attribute
  // calls follow links.
  fs::create_directory_symlink(outside, documents / "Folder Link");
  fs::create_symlink(linkedFile, documents / "File Link.pdf");

  auth().signOut();
  // The removal runs on a queue after signOut returns, so the test polls for up to 10 seconds. A
  // timeout merely ends the loop, and the expectations below then report the failure.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((HasCloudName(inside) || HasCloudName(top)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The walk is done once the queue ran a later block.
  bool drained = false;
  // Waiting for this matters for the outside files: checked earlier, they could pass only because
  // the walk had not reached them yet.
  QorServicesManager::shared().clearXAttrDispatchQueue().async([&] { drained = true; });
  ASSERT_TRUE(mira::testkit::RunMainLoopUntil([&] { return drained; }));
  EXPECT_FALSE(HasCloudName(inside));
  EXPECT_FALSE(HasCloudName(top));
  EXPECT_TRUE(HasCloudName(farFile));
  EXPECT_TRUE(HasCloudName(linkedFile));
}

TEST_F(QorServicesAuthManagerTest, BecomingActiveRefreshesAMigratedCacheBeforeTheQueuesRun) {
  struct Case {
    bool migrated;
    std::vector<std::string> steps;
  } cases[] = {
      {true, {"cache.refresh", "streaming.run", "streaming.stale", "outbox.run"}},
      {false, {"streaming.run", "streaming.stale", "outbox.run"}},
  };
  // The preference is shared by the whole process, so its value is put back after the loop; the
  // loop uses only EXPECT, so a mismatch does not skip that.
  const bool before = BBPrefs::shared().get_cobaltFenCacheMigrated();
  for (const Case& c : cases) {
    BBPrefs::shared().set_cobaltFenCacheMigrated(c.migrated);
    Steps().clear();
    QorServicesManager::shared().applicationDidBecomeActive();
    // Read straight after the call, so the steps must have run before it returned. An unmigrated
    // cache drops only the refresh; the three queue steps keep their order.
    EXPECT_EQ(Steps(), c.steps) << c.migrated;
  }
  BBPrefs::shared().set_cobaltFenCacheMigrated(before);
  EXPECT_TRUE(QorServicesManager::shared().shouldContainImageToPDF());
}

}  // namespace
