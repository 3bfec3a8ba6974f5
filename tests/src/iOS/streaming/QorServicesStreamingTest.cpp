// Documents streaming against the reference services server: the Outbox upload that promotes an
// identical streamed copy instead of sending the document again (and only then), automatic uploads
// into the automatic-upload folder with their cloud names, the streaming queue's merge table,
// execution conditions, failure classes, loading and stored lists, queued last-access updates,
// the recents decision and refresh, the streaming-interface decision, and the digests.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVMKFLServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/crypto/CommonCrypto.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "reader_ios_src/QorServicesQSFQueueManager.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Corpus.h"
#include "testkit/FontconfigLeakSuppressions.h"
#include "testkit/MainLoop.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

#include "../CloudTestSupport.h"
#include "../KilledLaunchSupport.h"
#include "../OutboxTestSupport.h"
#include "../StoreDigestSupport.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using mira::testkit::RunMainLoopUntil;
using Entry = QorServicesQueueFileInfo;
using QSF = QorServicesQSFQueueFileInfo;

using cloud_test::HexMD5;
using cloud_test::ReadAll;
using cloud_test::RunFor;

const std::string& PlaceDir() {
  static const std::string dir = cloud_test::PrepareOwnPlaces("mira-streaming");
  return dir;
}
const bool kPlaces = (PlaceDir(), true);

// The server, the preferences and the keychain of the whole program; the requests as "METHOD url".
cloud_test::ServicesWorld* world = nullptr;

// One asset of the store, as a search answers it.
struct Stored {
  std::string id, name, parent, md5;
};

class QorServicesStreamingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)kPlaces;
    world = cloud_test::ServicesWorld::StartedForSuite("mira-streaming-world-", true,
                                                       [](cloud_test::ServicesWorld&) { installServicesLibraryRecords(); });
  }

  void SetUp() override {
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    shown.emplace();
    MiraToast::dismissActiveToastsOfAllStyles();
    mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
    queue().clearQueue();
    outbox().clearQueue();
    cloud_test::ForgetCachedCloudFiles();
  }
  void TearDown() override {
    cloud_test::RestoreConnection(*world);
    services().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
    queue().clearQueue();
    outbox().clearQueue();
    cloud_test::SignOutAndSettle();
    shown.reset();
  }

  static QorServicesQSFQueueManager& queue() { return QorServicesQSFQueueManager::shared(); }
  static QorServicesOutboxQueueManager& outbox() { return QorServicesOutboxQueueManager::shared(); }
  static QorServicesManager& services() { return QorServicesManager::shared(); }

  void SignIn() {
    ASSERT_NO_FATAL_FAILURE(cloud_test::SignInFreshUser(world->server, &signedInUser));
    ASSERT_NO_FATAL_FAILURE(cloud_test::LoadSystemFolders());
    ASSERT_TRUE(services().rootID() && services().autoUploadID());
  }

  // Streaming on, automatic uploads allowed (answered just now), cellular data as given.
  void StreamingOn(bool cellular = false) {
    BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
    services().setQsfCellularDataEnabled(cellular);
    services().setQsfAutoUploadAllowed(true);
    services().setQsfDocumentsStreamingEnabledState(SVServicesManager::Enabled);
  }

  std::string File(const std::string& name, const std::string& bytes) {
    return cloud_test::WriteBytes(fs::path(PlaceDir()) / "Documents" / name, bytes);
  }

  // Uploads the bytes under the name into the folder; the new asset's id.
  std::string Upload(const std::string& name, const std::string& bytes, const std::string& parent) {
    return cloud_test::UploadFile(File("sources/" + name, bytes), parent);
  }

  std::vector<Stored> StoreAssets() {
    std::vector<Stored> out;
    bool done = false;
    Value::Dictionary q;
    q["name"] = Value(std::string("*"));
    Value::Dictionary query;
    query["q"] = Value(q);
    query["metadata"] = Value(Value::Array{Value(std::string("id")), Value(std::string("name")),
                                           Value(std::string("parent_id")), Value(std::string("md5_digest")),
                                           Value(std::string("object_type"))});
    services().searchWithJSONQuery(
        Value(query),
        [&](const Value& results) {
          if (const auto* list = results.asArray())
            for (const Value& r : *list) {
              const std::string* type = r["object_type"].asString();
              if (type && *type != "file") continue;
              auto text = [&](const char* k) { return r[k].asString() ? *r[k].asString() : std::string(); };
              out.push_back({text("id"), text("name"), text("parent_id"), text("md5_digest")});
            }
          done = true;
        },
        [&](const Error&) { done = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    return out;
  }

  static size_t Uploads() {
    std::lock_guard guard(world->sentLock);
    size_t n = 0;
    for (const std::string& u : world->sent)
      n += u.rfind("POST ", 0) == 0 && u.size() > 7 && u.compare(u.size() - 7, 7, "/assets") == 0;
    return n;
  }
  static size_t SentCount(const std::string& part) { return world->SentCount(part); }

  bool OutboxIdle() const { return outbox_test::Idle(outbox()); }
  bool QueueIdle() const {
    for (const auto& e : queue().filesInQueue()) {
      const int32_t s = e->fileTransferStatus();
      if (s == Entry::kPending || s == Entry::kInProgress) return false;
    }
    return true;
  }
  static QSF* At(size_t i) { return dynamic_cast<QSF*>(queue().filesInQueue()[i].get()); }

  std::vector<std::string> Toasts() const {
    std::vector<std::string> out;
    for (const auto& t : MiraToast::activeToasts()) out.push_back(t->text);
    return out;
  }

  std::string signedInUser;
  std::optional<cloud_test::KeyWindow> shown;
};

// ---- Outbox uploads and the promotion of streamed copies ----

TEST_F(QorServicesStreamingTest, AnOutboxUploadPromotesOnlyAnIdenticalStreamedCopyOfTheSameName) {
  SignIn();
  struct Case {
    const char* name;
    std::string cloudName;  // the document's "cloudName" ("" for none)
    std::string storedName;
    bool inAutoUploadFolder;
    bool sameBytes;
    bool promoted;
  } cases[] = {
      {"same name and content in the automatic-upload folder", "", "Streamed.pdf", true, true, true},
      {"found under its cloud name", "Kept (1).pdf", "Kept (1).pdf", true, true, true},
      {"same name, other content", "", "Streamed.pdf", true, false, false},
      {"same name and content, but in the root", "", "Streamed.pdf", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignIn();
    const std::string bytes = std::string("%PDF-1.4 ") + c.name;
    const std::string path = File(std::string(c.name) + "/Streamed.pdf", bytes);
    if (!c.cloudName.empty()) SVServices::setCloudName(c.cloudName, path);
    const std::string streamed = Upload(c.storedName, c.sameBytes ? bytes : bytes + " changed",
                                        c.inAutoUploadFolder ? *services().autoUploadID() : *services().rootID());
    ASSERT_FALSE(streamed.empty());
    const size_t uploadsBefore = Uploads();
    auto entry = QorServicesOutboxQueueFileInfo::initWithPath(path, std::nullopt, Entry::kUpload, 0, "[]", false);
    outbox().queueFile(entry);
    ASSERT_TRUE(RunMainLoopUntil([&] { return OutboxIdle(); }));
    ASSERT_EQ(entry->fileTransferStatus(), Entry::kCompleted);
    const std::vector<Stored> assets = StoreAssets();
    if (c.promoted) {
      // One asset, now in the root; no second upload; the entry names the promoted asset's copy.
      EXPECT_EQ(Uploads(), uploadsBefore);
      ASSERT_EQ(assets.size(), 1u);
      EXPECT_EQ(assets[0].id, streamed);
      EXPECT_EQ(assets[0].parent, *services().rootID());
      EXPECT_EQ(entry->metadata()->assetID(), streamed);
      EXPECT_EQ(ReadAll(entry->path()), bytes);
    } else {
      EXPECT_EQ(Uploads(), uploadsBefore + 1);
      ASSERT_EQ(assets.size(), 2u);
      EXPECT_NE(entry->metadata()->assetID(), streamed);
    }
  }
}

TEST_F(QorServicesStreamingTest, APromotionUnderATakenNameKeepsTheNewNameAndShowsIt) {
  SignIn();
  const std::string bytes = "%PDF-1.4 promoted under a new name";
  Upload("Report.pdf", "%PDF-1.4 another report", *services().rootID());
  const std::string streamed = Upload("Report.pdf", bytes, *services().autoUploadID());
  const std::string path = File("Report.pdf", bytes);
  auto entry = QorServicesOutboxQueueFileInfo::initWithPath(path, std::nullopt, Entry::kUpload, 0, "[]", false);
  outbox().queueFile(entry);
  ASSERT_TRUE(RunMainLoopUntil([&] { return OutboxIdle(); }));
  ASSERT_EQ(entry->fileTransferStatus(), Entry::kCompleted);
  const std::string newName = fs::path(entry->path()).filename().string();
  EXPECT_NE(newName, "Report.pdf");
  EXPECT_EQ(entry->name(), newName);
  EXPECT_EQ(SVServices::cloudNameForFile(path), newName);
  EXPECT_EQ(ReadAll(*SVServices::cobaltFenFilePathForAssetID(streamed, newName, false)), bytes);
  const auto toasts = Toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0], talvoreader::FormatStringArgument(talvoreader::QorGetLocalizedString("IDS_CLOUD_UPLOAD_DUPLICATE_ERROR"), newName));
  EXPECT_EQ(ReadAll(path), bytes);  // the local document is untouched
}

TEST_F(QorServicesStreamingTest, TheChecksFailForAMissingFileAndStopForACancelledModalUpload) {
  SignIn();
  int fails = 0, successes = 0, uploads = 0;
  Error got;
  services().performQSFChecksForFile(
      PlaceDir() + "/Documents/gone.pdf", false, [&](const std::optional<std::string>&) { ++uploads; },
      [&](const std::string&, const std::string&) { ++successes; },
      [&](const Error& e) {
        got = e;
        ++fails;
      });
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(got.domain, "NSCocoaErrorDomain");
  EXPECT_EQ(got.code, 4);
  // Cancelled before the digest came back: no promotion request, no block.
  const std::string bytes = "%PDF-1.4 modal";
  Upload("Modal.pdf", bytes, *services().autoUploadID());
  const std::string path = File("Modal.pdf", bytes);
  const size_t rooted = SentCount("/rooted");
  const size_t searches = SentCount("/search");
  services().setModalUploadCanceled(true);
  services().performQSFChecksForFile(
      path, true, [&](const std::optional<std::string>&) { ++uploads; },
      [&](const std::string&, const std::string&) { ++successes; }, [&](const Error&) { ++fails; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return SentCount("/search") > searches; }));
  RunFor(1.0);
  services().setModalUploadCanceled(false);
  EXPECT_EQ(SentCount("/rooted"), rooted);
  EXPECT_EQ(successes + uploads, 0);
  EXPECT_EQ(fails, 1);
}

// ---- Automatic uploads ----

TEST_F(QorServicesStreamingTest, AUsedLocalDocumentStreamsIntoTheAutomaticUploadFolderOnce) {
  SignIn();
  StreamingOn();
  const std::string bytes = "%PDF-1.4 streamed once";
  // A same-named document in the automatic-upload folder with other content: the store keeps the
  // new one under another name, which the local document then carries.
  Upload("Notes.pdf", "%PDF-1.4 older notes", *services().autoUploadID());
  const std::string path = File("Notes.pdf", bytes);
  int completions = 0;
  services().addFileToRecentFiles(path, std::nullopt, [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 1 && !queue().filesInQueue().empty() && QueueIdle(); }));
  // A PDF's entry is dirty: it stays completed until the document is closed.
  ASSERT_EQ(queue().filesInQueue().size(), 1u);
  QSF* done = At(0);
  EXPECT_EQ(done->fileTransferStatus(), Entry::kCompleted);
  std::vector<Stored> assets = StoreAssets();
  ASSERT_EQ(assets.size(), 2u);
  const Stored& mine = assets[0].md5 == HexMD5(bytes) ? assets[0] : assets[1];
  EXPECT_EQ(mine.md5, HexMD5(bytes));
  EXPECT_EQ(mine.parent, *services().autoUploadID());
  EXPECT_NE(mine.name, "Notes.pdf");
  EXPECT_EQ(SVServices::cloudNameForFile(path), mine.name);
  EXPECT_EQ(done->metadata()->assetID(), mine.id);
  EXPECT_EQ(ReadAll(done->path()), bytes);  // the cloud cache copy
  EXPECT_FALSE(fs::exists(SVServices::pathToCobaltfenClass3Folder() + "/Notes.pdf"));
  EXPECT_EQ(ReadAll(path), bytes);
  queue().setDirty(false, path);
  EXPECT_TRUE(queue().filesInQueue().empty());
  // Used again: found by its cloud name and content, so only its last access is set.
  const size_t uploads = Uploads();
  completions = 0;
  services().addFileToRecentFiles(path, std::nullopt, [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 1; }));
  RunFor(0.3);
  EXPECT_EQ(Uploads(), uploads);
  EXPECT_EQ(StoreAssets().size(), 2u);
}

TEST_F(QorServicesStreamingTest, AStreamingUploadSentBeforeFindsTheCopyItLeftInsteadOfSendingASecond) {
  SignIn();
  StreamingOn();
  const std::string bytes = "%PDF-1.4 answer lost after the store kept it";
  // The earlier attempt reached the store under another name (the store renamed it) and its answer
  // never came back.
  const std::string earlier = Upload("Lost (1).pdf", bytes, *services().autoUploadID());
  const std::string path = File("Lost.pdf", bytes);
  auto entry = QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, false);
  entry->setUploadAttemptStarted(true);
  const size_t uploads = Uploads();
  queue().queueFile(entry);
  ASSERT_TRUE(RunMainLoopUntil([&] { return queue().filesInQueue().empty(); }));
  EXPECT_EQ(Uploads(), uploads);
  EXPECT_EQ(entry->fileTransferStatus(), Entry::kCompleted);
  EXPECT_EQ(entry->metadata()->assetID(), earlier);
  EXPECT_EQ(SVServices::cloudNameForFile(path), "Lost (1).pdf");
  EXPECT_EQ(StoreAssets().size(), 1u);
}

TEST_F(QorServicesStreamingTest, AnAutomaticUploadOfADeletedDocumentSendsNothingAndLeavesNoEntry) {
  SignIn();
  StreamingOn();
  services().setQsfAutoUploadAllowed(false);
  const std::string path = File("Deleted.pdf", "%PDF-1.4 soon gone");
  queue().queueFile(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, true));
  queue().queueFile(QSF::initWithPath(path, std::string("someasset"), Entry::kLastAccessUpdate, false));
  fs::remove(path);
  const size_t uploads = Uploads();
  BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
  services().setQsfAutoUploadAllowed(true);
  ASSERT_TRUE(RunMainLoopUntil([&] { return QueueIdle(); }));
  RunFor(0.3);
  for (const auto& e : queue().filesInQueue()) EXPECT_NE(dynamic_cast<QSF*>(e.get())->localFilePath(), path);
  EXPECT_EQ(Uploads(), uploads);
}

// ---- The streaming queue ----

TEST_F(QorServicesStreamingTest, QueueingMergesWithWhatIsQueuedForTheDocumentRowByRow) {
  SignIn();  // streaming stays off and the network away: nothing is sent
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  const std::string path = File("Merge.pdf", "%PDF-1.4 twelve bytes");
  const std::string cache = *SVServices::cobaltFenFilePathForAssetID("asset1", "Merge.pdf", true);
  struct Case {
    const char* name;
    int32_t status;
    bool sameSize;
    std::vector<int32_t> typesAfter;  // the streaming entries, newest first
    size_t outboxAfter;
    int32_t outboxType;
  } cases[] = {
      {"pending, same size: replaced", Entry::kPending, true, {Entry::kUpload}, 0, 0},
      {"pending, other size: a plain Outbox upload", Entry::kPending, false, {}, 1, Entry::kUpload},
      {"running: an update marker", Entry::kInProgress, true, {Entry::kUpdate, Entry::kUpload}, 0, 0},
      {"completed, other size: an Outbox update of the cached copy", Entry::kCompleted, false, {}, 1, Entry::kUpdate},
      {"completed, same size: a last-access update", Entry::kCompleted, true, {Entry::kLastAccessUpdate}, 0, 0},
      {"waiting for the network: replaced", Entry::kNetworkFailure, true, {Entry::kUpload}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue().clearQueue();
    outbox().clearQueue();
    std::ofstream(cache, std::ios::binary) << "cached";
    // The queued entry saw the document before its last change (of the same size or not).
    std::ofstream(path, std::ios::binary) << (c.sameSize ? "%PDF-1.4 twelve BYTES" : "%PDF-1.4 twelve bytes, longer");
    auto q = QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, true);
    std::ofstream(path, std::ios::binary) << "%PDF-1.4 twelve bytes";
    q->setFileTransferStatus(c.status);
    if (c.status == Entry::kCompleted) {
      q->setTransferAssetID("asset1");
      q->setPath(cache);
    }
    queue().insertObjectInFileInfoArray(q, 0);
    // An earlier marker of a running upload is replaced, never added to.
    if (c.status == Entry::kInProgress)
      queue().insertObjectInFileInfoArray(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpdate, 0, "[]", false, true), 0);
    queue().queueFile(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 3, "[]", false, true));
    std::vector<int32_t> types;
    for (const auto& e : queue().filesInQueue()) types.push_back(e->fileTransferType());
    EXPECT_EQ(types, c.typesAfter);
    ASSERT_EQ(outbox().filesInQueue().size(), c.outboxAfter);
    if (c.outboxAfter) {
      const auto& sent = outbox().filesInQueue()[0];
      EXPECT_EQ(sent->fileTransferType(), c.outboxType);
      if (c.outboxType == Entry::kUpdate) {
        EXPECT_EQ(sent->metadata()->assetID(), "asset1");
        EXPECT_EQ(ReadAll(cache), ReadAll(path));  // the cached copy took the local bytes
      }
    }
    if (c.typesAfter == std::vector<int32_t>{Entry::kLastAccessUpdate}) {
      EXPECT_EQ(At(0)->metadata()->assetID(), "asset1");
    }
  }
  outbox().clearQueue();
}

TEST_F(QorServicesStreamingTest, UploadsRunOnlyAllowedEnabledAndOnWiFiOrCellularWhileLastAccessUpdatesAlwaysRun) {
  SignIn();
  struct Case {
    const char* name;
    bool allowed;
    int state;
    bool cellular;
    mira::net::NetworkStatus network;
    bool starts;
  } cases[] = {
      {"allowed, enabled, Wi-Fi", true, SVServicesManager::Enabled, false, mira::net::ReachableViaWiFi, true},
      {"cellular network, cellular data off", true, SVServicesManager::Enabled, false, mira::net::ReachableViaWWAN, false},
      {"cellular network, cellular data on", true, SVServicesManager::Enabled, true, mira::net::ReachableViaWWAN, true},
      {"not allowed", false, SVServicesManager::Enabled, true, mira::net::ReachableViaWiFi, false},
      {"streaming being enabled", true, SVServicesManager::EnablingInProgress, true, mira::net::ReachableViaWiFi, false},
      {"streaming disabled", true, SVServicesManager::Disabled, true, mira::net::ReachableViaWiFi, false},
  };
  const std::string path = File("Conditions.pdf", "%PDF-1.4 conditions");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
    queue().clearQueue();
    services().setQsfAutoUploadAllowed(false);
    mira::net::Reachability::setStatusForTesting(c.network);
    services().setQsfCellularDataEnabled(c.cellular);
    services().setQsfDocumentsStreamingEnabledState(c.state);
    // The oldest entry is the upload; a newer last-access update waits behind it.
    queue().insertObjectInFileInfoArray(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, false), 0);
    queue().insertObjectInFileInfoArray(QSF::initWithPath("/x.pdf", std::string("nosuchasset"), Entry::kLastAccessUpdate, false), 0);
    if (c.allowed) {
      BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
      services().setQsfAutoUploadAllowed(true);
    } else {
      queue().executePendingQueue();
    }
    ASSERT_EQ(queue().filesInQueue().size(), 2u);
    EXPECT_EQ(At(1)->fileTransferStatus() == Entry::kInProgress, c.starts);
    EXPECT_EQ(At(0)->fileTransferStatus(), Entry::kPending);
    if (c.starts) {
      ASSERT_TRUE(RunMainLoopUntil([&] { return QueueIdle(); }));
    }
  }
  // In the background nothing starts; a last-access update that is the oldest runs on any network.
  services().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  queue().clearQueue();
  mira::platform::Application::shared().enterBackground();
  queue().insertObjectInFileInfoArray(QSF::initWithPath("/x.pdf", std::string("nosuchasset"), Entry::kLastAccessUpdate, false), 0);
  EXPECT_EQ(At(0)->fileTransferStatus(), Entry::kPending);
  mira::platform::Application::shared().becomeActive();
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWWAN);
  queue().executePendingQueue();
  EXPECT_EQ(At(0)->fileTransferStatus(), Entry::kInProgress);
  // The store has no such asset: a services error ends the entry.
  ASSERT_TRUE(RunMainLoopUntil([&] { return queue().filesInQueue().empty(); }));
}

TEST_F(QorServicesStreamingTest, FailuresEndTheEntryForServicesAndFileErrorsAndKeepItForTheNetwork) {
  const auto [url, services_, network] = cloud_test::FailureDomains();
  struct Case {
    const char* name;
    Error error;
    bool kept;
    bool viaUploadHandler;
  } cases[] = {
      {"a services error", {services_, 400, {}}, false, false},
      {"a file error", {"NSCocoaErrorDomain", 512, {}}, false, false},
      {"the network", {network, 1, {}}, true, false},
      {"a cancelled request", {url, -999, {}}, true, false},
      {"another domain: kept, never left running", {"NSPOSIXErrorDomain", 5, {}}, true, false},
      {"an overloaded store on an upload", {services_, 503, {}}, true, true},
      {"a time-out on an upload", {url, -1001, {}}, true, true},
  };
  const std::string path = File("Failing.pdf", "%PDF-1.4 failing");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue().clearQueue();
    auto e = QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, false);
    queue().insertObjectInFileInfoArray(e, 0);
    queue().insertObjectInFileInfoArray(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpdate, 0, "[]", false, false), 0);
    queue().setFileInfoInProgress(*e);
    if (c.viaUploadHandler) {
      e->uploadFailedWithError(c.error);
    } else {
      queue().transferFailedForFile(e.get(), c.error);
    }
    if (c.kept) {
      EXPECT_EQ(e->fileTransferStatus(), Entry::kNetworkFailure);
      EXPECT_EQ(e->autoRetryAttempts(), 0u);
      EXPECT_EQ(queue().filesInQueue().size(), 2u);
      // Stored as waiting.
      auto stored = QorServicesQSFQueueManager::decodeStoredList(*talvoreader::QorPrefs::shared().get_cobaltFenQSFQueueList());
      ASSERT_TRUE(stored && stored->size() == 2u);
      EXPECT_EQ((*stored)[1]->fileTransferStatus(), Entry::kNetworkFailure);
      // The streaming checks leave a waiting upload alone.
      int called = 0;
      queue().performQSFChecksForFile(path, [&](const std::optional<std::string>&) { ++called; });
      EXPECT_EQ(called, 0);
    } else {
      EXPECT_EQ(e->fileTransferStatus(), Entry::kFailed);
      EXPECT_TRUE(queue().filesInQueue().empty());  // the update marker went with it
    }
  }
}

// A document used again while its upload ran has an update marker waiting for that upload. An
// upload that ends without a transfer (the store already holds the document, or the document is
// uploaded by other means) takes the marker along; so does a launch that finds a marker whose upload
// is gone (killed between the two being stored). Left behind, the marker would keep the queue
// unfinished for ever.
TEST_F(QorServicesStreamingTest, AnUploadEndingWithoutATransferLeavesNoUpdateMarkerWaiting) {
  SignIn();
  const std::string path = File("Marked.pdf", "%PDF-1.4 marked");
  const std::string other = File("Other.pdf", "%PDF-1.4 other");
  enum class End { NotRequired, StreamingChecks, LaunchWithoutTheUpload, LaunchWithTheUploadDone };
  const struct {
    const char* name;
    End end;
  } cases[] = {
      {"not required", End::NotRequired},
      {"taken out by the streaming checks", End::StreamingChecks},
      {"a launch without the upload", End::LaunchWithoutTheUpload},
      {"a launch with the upload completed", End::LaunchWithTheUploadDone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue().clearQueue();
    // Another document's upload and marker, which stay.
    auto kept = QSF::initWithLocalFilePath(other, std::nullopt, Entry::kUpload, 0, "[]", false, false);
    kept->setFileTransferStatus(Entry::kNetworkFailure);
    queue().insertObjectInFileInfoArray(kept, 0);
    queue().insertObjectInFileInfoArray(QSF::initWithLocalFilePath(other, std::nullopt, Entry::kUpdate, 0, "[]", false, false), 0);
    auto upload = QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, false);
    upload->setFileTransferStatus(Entry::kNetworkFailure);
    queue().insertObjectInFileInfoArray(upload, 0);
    queue().insertObjectInFileInfoArray(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpdate, 0, "[]", false, false), 0);
    switch (c.end) {
      case End::NotRequired: queue().dequeueFile(*upload); break;
      case End::StreamingChecks:
        upload->setFileTransferStatus(Entry::kPending);
        queue().performQSFChecksForFile(path, nullptr);
        break;
      case End::LaunchWithoutTheUpload:
        queue().dequeueFileWithLocalFilePath(path, Entry::kUpload, true);
        ASSERT_EQ(queue().filesInQueue().size(), 3u);
        queue().reload();
        break;
      case End::LaunchWithTheUploadDone:
        upload->setFileTransferStatus(Entry::kCompleted);
        queue().storeList();
        queue().reload();
        break;
    }
    std::vector<std::pair<std::string, int32_t>> left;
    for (size_t i = 0; i < queue().filesInQueue().size(); ++i)
      if (At(i)->fileTransferStatus() != Entry::kCompleted) left.emplace_back(*At(i)->localFilePath(), At(i)->fileTransferType());
    const std::vector<std::pair<std::string, int32_t>> expected = {{other, Entry::kUpdate}, {other, Entry::kUpload}};
    EXPECT_EQ(left, expected);
    // Stored so (a launch stores its list with the next change).
    if (c.end == End::NotRequired || c.end == End::StreamingChecks) {
      auto stored = QorServicesQSFQueueManager::decodeStoredList(*talvoreader::QorPrefs::shared().get_cobaltFenQSFQueueList());
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->size(), 2u);
    }
  }
}

TEST_F(QorServicesStreamingTest, ALaunchResetsUnfinishedEntriesClearsDirtyFlagsAndSignedOutStartsEmpty) {
  SignIn();
  const std::string path = File("Launch.pdf", "%PDF-1.4 launch");
  auto running = QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, true);
  running->setFileTransferStatus(Entry::kInProgress);
  running->setAutoRetryAttempts(1);
  auto done = QSF::initWithPath("/cloud/x.pdf", std::string("asset9"), Entry::kLastAccessUpdate, true);
  done->setFileTransferStatus(Entry::kCompleted);
  queue().insertObjectInFileInfoArray(done, 0);
  queue().insertObjectInFileInfoArray(running, 0);
  queue().reload();
  ASSERT_EQ(queue().filesInQueue().size(), 2u);
  EXPECT_EQ(At(0)->fileTransferStatus(), Entry::kPending);
  EXPECT_EQ(At(0)->autoRetryAttempts(), 0u);
  EXPECT_EQ(At(0)->localFilePath(), path);
  EXPECT_FALSE(At(0)->isDirty());
  EXPECT_EQ(At(1)->fileTransferStatus(), Entry::kCompleted);
  EXPECT_FALSE(At(1)->isDirty());
  EXPECT_EQ(At(1)->localFilePath(), std::nullopt);
  queue().removeStaleEntries();
  EXPECT_EQ(queue().filesInQueue().size(), 1u);
  // A stored list that is not a list of streaming entries: an empty queue.
  talvoreader::QorPrefs::shared().set_cobaltFenQSFQueueList(mira::platform::Data(std::vector<uint8_t>{1, 2, 3}));
  queue().reload();
  EXPECT_TRUE(queue().filesInQueue().empty());
  queue().insertObjectInFileInfoArray(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, false), 0);
  SVServicesAuthManager::shared().signOut();
  queue().reload();
  EXPECT_TRUE(queue().filesInQueue().empty());
  auto stored = QorServicesQSFQueueManager::decodeStoredList(*talvoreader::QorPrefs::shared().get_cobaltFenQSFQueueList());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

// ---- Last access, recents and the streaming interface ----

TEST_F(QorServicesStreamingTest, ACloudDocumentUsedOfflineQueuesItsLastAccessAndSendsItOnceOnline) {
  SignIn();
  const std::string id = Upload("Used.pdf", "%PDF-1.4 used", *services().rootID());
  const std::string path = *SVServices::cobaltFenFilePathForAssetID(id, "Used.pdf", true);
  std::ofstream(path, std::ios::binary) << "%PDF-1.4 used";
  // Online: one last-access update, no search, then the completion.
  const size_t searches = SentCount("/search");
  const size_t marks = SentCount("/metadata/last_access");
  int completions = 0;
  services().addFileToRecentFiles(path, id, [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 1; }));
  EXPECT_EQ(SentCount("/metadata/last_access"), marks + 1);
  EXPECT_EQ(SentCount("/search"), searches);
  EXPECT_TRUE(queue().filesInQueue().empty());
  // Offline: a last-access entry waits and the completion still runs.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  RunFor(0.1);  // the monitors take the news
  services().addFileToRecentFiles(path, id, [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 2; }));
  ASSERT_EQ(queue().filesInQueue().size(), 1u);
  EXPECT_EQ(At(0)->fileTransferType(), Entry::kLastAccessUpdate);
  EXPECT_EQ(At(0)->metadata()->assetID(), id);
  EXPECT_EQ(At(0)->fileTransferStatus(), Entry::kNetworkFailure);
  // Back online it is sent and leaves the queue.
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
  ASSERT_TRUE(RunMainLoopUntil([&] { return queue().filesInQueue().empty(); }));
  EXPECT_EQ(SentCount("/metadata/last_access"), marks + 2);
}

TEST_F(QorServicesStreamingTest, TheRecentsDecisionMatchesByNameAndContentAndPrefersTheAutomaticUploadFolder) {
  SignIn();
  int uploads = 0, notRequired = 0;
  auto decide = [&](const std::string& path) {
    uploads = notRequired = 0;
    services().addFileToRecentFiles(path, std::nullopt, [&] { ++uploads; }, [&] { ++notRequired; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return uploads + notRequired == 1; }));
    RunFor(0.1);
  };
  const std::string bytes = "%PDF-1.4 decided";
  const std::string path = File("Decided.pdf", bytes);
  // Streaming off: not required, nothing asked.
  services().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  const size_t searches = SentCount("/search");
  decide(path);
  EXPECT_EQ(notRequired, 1);
  EXPECT_EQ(SentCount("/search"), searches);
  // Streaming on; nothing in the store: upload.
  services().setQsfDocumentsStreamingEnabledState(SVServicesManager::Enabled);
  services().setQsfAutoUploadAllowed(false);
  decide(path);
  EXPECT_EQ(uploads, 1);
  // Same name, other content: upload.
  Upload("Decided.pdf", "%PDF-1.4 other content", *services().rootID());
  decide(path);
  EXPECT_EQ(uploads, 1);
  // Same name and content in another folder: its last access is set, and the document's entries
  // become dirty (a PDF); its own recents entry goes.
  const std::string inRoot = Upload("Decided.pdf", bytes, *services().autoUploadID());
  queue().insertObjectInFileInfoArray(QSF::initWithLocalFilePath(path, std::nullopt, Entry::kUpload, 0, "[]", false, false), 0);
  queue().filesInQueue()[0]->setFileTransferStatus(Entry::kNetworkFailure);
  QorRecentFilesManager::shared().addFileWithPath(path, std::nullopt);
  const size_t marks = SentCount("/metadata/last_access");
  decide(path);
  EXPECT_EQ(notRequired, 1);
  EXPECT_EQ(SentCount("/metadata/last_access"), marks + 1);
  ASSERT_EQ(queue().filesInQueue().size(), 1u);
  EXPECT_TRUE(At(0)->isDirty());
  EXPECT_FALSE(QorRecentFilesManager::shared().lastAccessForFilepath(path, std::nullopt).has_value());
  // A document that is not there: not required.
  decide(PlaceDir() + "/Documents/none.pdf");
  EXPECT_EQ(notRequired, 1);
  (void)inRoot;
}

TEST_F(QorServicesStreamingTest, ARecentsRefreshKeepsTheStoresMostRecentFilesOnly) {
  SignIn();
  std::vector<std::string> ids;
  // The last one lies in the automatic-upload folder, as a streamed document does: Recent is where
  // a person finds it (Cloud Files lists the root folder's tree).
  for (int i = 0; i < 3; ++i) {
    ids.push_back(Upload("Recent" + std::to_string(i) + ".pdf", "%PDF-1.4 recent " + std::to_string(i),
                         i == 2 ? *services().autoUploadID() : *services().rootID()));
    bool done = false;
    services().SVServicesManager::addFileToRecentFiles(ids.back(), [&] { done = true; }, [&](const Error&) { done = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  }
  // A cloud entry the store no longer returns, and a local entry.
  QorRecentFilesManager::shared().addFileWithAssetID("gone", std::string("Gone.pdf"), 10, mira::platform::Date(1000),
                                                     mira::platform::Date(2000));
  const std::string local = File("LocalRecent.pdf", "%PDF-1.4 local");
  QorRecentFilesManager::shared().addFileWithPath(local, std::nullopt);
  bool ok = false;
  services().refreshQSFList([&] { ok = true; }, [&](const Error&) {});
  ASSERT_TRUE(RunMainLoopUntil([&] { return ok; }));
  for (const std::string& id : ids) EXPECT_TRUE(QorRecentFilesManager::shared().lastAccessForFilepath(std::nullopt, id)) << id;
  EXPECT_FALSE(QorRecentFilesManager::shared().lastAccessForFilepath(std::nullopt, std::string("gone")));
  EXPECT_TRUE(QorRecentFilesManager::shared().lastAccessForFilepath(local, std::nullopt));
  // The query asks for at most 50.
  const Value query = SVServicesManager::mostRecentFilesQuery(QorServicesManager::maxQSFFilesToFetch());
  EXPECT_EQ(query["pagesize"].numberValue(), 50.0);
  // Signed out the refresh fails and the entries stay.
  SVServicesAuthManager::shared().signOut();
  bool failed = false;
  services().refreshQSFList([&] { ok = false; }, [&](const Error&) { failed = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return failed; }));
  EXPECT_TRUE(ok);
}

TEST_F(QorServicesStreamingTest, TheStreamingInterfaceDecisionAndTheAnonymousCohortTimeStamp) {
  struct Case {
    const char* name;
    double ageDays;  // of the stored time stamp; < 0 for none
    bool withBlock;
    bool asks;
  } cases[] = {
      {"six days old, with a block", 6, true, false},
      {"eight days old, with a block", 8, true, true},
      {"never asked, with a block", -1, true, true},
      {"eight days old, without a block", 8, false, false},
  };
  services().setQsfGoldenTicket(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BBPrefs::shared().set_qsfGoldenTicketTimeStamp(
        c.ageDays < 0 ? std::nullopt
                      : std::optional(mira::platform::Date::now().dateByAddingTimeInterval(-c.ageDays * 86400)));
    const size_t asked = SentCount("/cohort");
    int tried = 0;
    const bool answer = services().shouldShowDocumentsStreamUIWithStrictEnforcement(
        false, c.withBlock ? QorServicesManager::Completion([&] { ++tried; }) : QorServicesManager::Completion());
    EXPECT_FALSE(answer);
    if (c.withBlock) {
      ASSERT_TRUE(RunMainLoopUntil([&] { return tried == 1; }));
    }
    RunFor(0.2);
    EXPECT_EQ(SentCount("/cohort") > asked, c.asks);
  }
  // Signed in, visible, streaming enabled: the plain decision offers it, the strict one not.
  SignIn();
  services().setQsfUIVisible(true);
  services().setQsfDocumentsStreamingEnabledState(SVServicesManager::Enabled);
  services().setQsfAutoUploadAllowed(false);
  EXPECT_TRUE(services().shouldShowDocumentsStreamUIWithStrictEnforcement(false, nullptr));
  EXPECT_FALSE(services().shouldShowDocumentsStreamUIWithStrictEnforcement(true, nullptr));
  services().setQsfUIVisible(false);
}

TEST_F(QorServicesStreamingTest, DigestsAreComputedOffTheMainThreadAndDeliveredOnIt) {
  const std::string bytes(3 << 20, 'd');
  const std::string path = File("Digest.pdf", bytes);
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::optional<std::string>> got;
  bool onMain = true;
  services().md5StringForFileWithPath(path, [&](const std::optional<std::string>& md5) {
    onMain = onMain && std::this_thread::get_id() == mainThread;
    got.push_back(md5);
  });
  services().md5StringForFileWithPath(PlaceDir() + "/Documents/unreadable.pdf", [&](const std::optional<std::string>& md5) {
    onMain = onMain && std::this_thread::get_id() == mainThread;
    got.push_back(md5);
  });
  EXPECT_TRUE(got.empty());  // never answered before the caller returns
  ASSERT_TRUE(RunMainLoopUntil([&] { return got.size() == 2; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(got[0], HexMD5(bytes));  // in order, the queue being serial
  EXPECT_EQ(got[1], std::nullopt);
  EXPECT_EQ(services().md5StringCalculationDispatchQueue().label(), "QorServicesMD5StringCaclculationDispatchQueue");
}

// ---- Killed at random moments ----

namespace killrun {

constexpr const char* kChild = "MIRA_STREAMING_KILL_CHILD";
constexpr int kReportFd = 3;
// A sanitizer-built launch that has every document to send is several times slower: fewer
// documents there, and more rounds of waiting for the last, unkilled launch.
size_t Documents() { return mira::testkit::SanitizerBuild() ? 10 : 30; }
int WaitRounds() { return mira::testkit::SanitizerBuild() ? 24 : 8; }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool Finished(const QorServicesQSFQueueManager& q) {
  for (const auto& e : q.filesInQueue())
    if (e->fileTransferStatus() != Entry::kCompleted && e->fileTransferStatus() != Entry::kFailed) return false;
  return true;
}

}  // namespace killrun

// Run in the child only: a launch signed in with streaming on, which opens every document of its
// Documents folder once (each used document is matched with the store or queued), and runs the
// streaming queue until nothing is left to send.
TEST(QorServicesStreamingKillChild, OpensEveryDocumentAndStreamsUntilKilled) {
  const std::string dir = killrun::Env(killrun::kChild);
  if (dir.empty()) GTEST_SKIP() << "runs as the child of the kill test";
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 1);
  // One store of preferences, as in the application: the streaming queue's list and the services'
  // settings live in the same file.
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  bb::SetConstantsDefaults(&mira::platform::UserDefaults::Standard());
  mira::platform::Keychain keychain(dir + "/keychain.items", dir + "/keychain.key");
  SVServicesAuthManager::shared().setKeychain(&keychain);
  BBPrefs::shared().setKeychain(&keychain);
  installServicesLibraryRecords();
  mira::platform::Application::shared().becomeActive();
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
  bool done = false, ok = false;
  SVServicesAuthManager::shared().authorizeUsingUsername(killrun::Env("MIRA_STREAMING_KILL_USER"),
                                                         mira::testkit::ServicesServer::kPassword,
                                                         [&] { done = ok = true; }, [&](const Error&) { done = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  QorServicesManager& services = QorServicesManager::shared();
  // The sign-in read the account's streaming setting back (had it said off, the launch would have
  // turned streaming off and dropped the queue it kept).
  ASSERT_EQ(services.qsfDocumentsStreamingEnabledState(), SVServicesManager::Enabled);
  BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
  services.setQsfAutoUploadAllowed(true);
  services.setQsfDocumentsStreamingEnabledState(SVServicesManager::Enabled);
  QorServicesQSFQueueManager& queue = QorServicesQSFQueueManager::shared();
  std::vector<std::string> paths;
  for (const auto& item : fs::directory_iterator(dir + "/Documents"))
    if (item.is_regular_file()) paths.push_back(item.path().string());
  std::sort(paths.begin(), paths.end());
  size_t used = 0;
  for (const std::string& path : paths) services.addFileToRecentFiles(path, std::nullopt, [&] { ++used; });
  // Transfers that met a dropped answer wait for the network; here it is back at once. A launch
  // that has every document to send takes a while in a sanitizer build: a few rounds of waiting.
  auto finished = [&] {
    bool running = false, waiting = false;
    for (const auto& e : queue.filesInQueue()) {
      running = running || e->fileTransferStatus() == Entry::kInProgress;
      waiting = waiting || e->fileTransferStatus() == Entry::kNetworkFailure;
    }
    if (waiting && !running) queue.executePendingQueue();
    return used == paths.size() && killrun::Finished(queue);
  };
  bool all = false;
  for (int wait = 0; wait < killrun::WaitRounds() && !all; ++wait) all = RunMainLoopUntil(finished);
  ASSERT_TRUE(all);
  if (::write(killrun::kReportFd, "d", 1) != 1) return;
}

TEST_F(QorServicesStreamingTest, KilledAtRandomMomentsEachOpenedDocumentIsStreamedExactlyOnce) {
  if (!killrun::Env(killrun::kChild).empty()) GTEST_SKIP();
  std::vector<const mira::testkit::CorpusFile*> sources;
  std::set<std::string> digests;
  for (const auto& f : mira::testkit::Corpus()) {
    std::error_code ec;
    const auto size = fs::file_size(f.path, ec);
    if (ec || size == 0 || size > (1u << 20) || f.path.extension() != ".pdf") continue;
    // Documents of distinct content: each has one streamed copy to look for.
    if (!digests.insert(HexMD5(ReadAll(f.path))).second) continue;
    sources.push_back(&f);
    if (sources.size() == killrun::Documents()) break;
  }
  if (sources.size() < killrun::Documents()) GTEST_SKIP() << "corpus missing";
  SignIn();
  const std::string user = signedInUser;
  // The account has documents streaming on and allows automatic uploads, as the streaming switch
  // leaves it: each launch's sign-in reads this back.
  bool stored = false;
  Value::Dictionary prefs;
  prefs[SVMKFLServicesManager::qsfUserPrefEnabled()] = Value(true);
  prefs[SVMKFLServicesManager::qsfUserPrefAutoUploadAllowed()] = Value(true);
  services().mkflServicesManager().putUsersQSFPrefs(
      Value(prefs), [&] { stored = true; }, [&](const Error& e) { FAIL() << e.domain << " " << e.code; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return stored || HasFailure(); }));
  ASSERT_TRUE(stored);
  const fs::path childDir = cloud_test::FreshChildPlaces(*world);
  std::vector<std::pair<fs::path, std::string>> documents;  // the local copy, its bytes
  for (size_t i = 0; i < sources.size(); ++i) {
    // Every fifth takes a name the store's automatic-upload folder already holds, so the store keeps
    // it under another one (an upload whose answer was lost is then found only by its content).
    const std::string name = (i % 5 == 0 ? std::string("Taken") : "D" + std::to_string(i)) +
                             (i % 5 == 0 ? " " + std::to_string(i) : std::string()) + ".pdf";
    const fs::path path = childDir / "Documents" / name;
    fs::copy_file(sources[i]->path, path);
    documents.emplace_back(path, ReadAll(path));
    if (i % 5 == 0) Upload(name, "%PDF-1.4 another document of the name", *services().autoUploadID());
  }
  const size_t held = StoreAssets().size();
  const std::vector<std::string> env = mira::testkit::ChildEnvironment(
      {std::string(killrun::kChild) + "=" + childDir.string(), "MIRA_STREAMING_KILL_USER=" + user});
  std::mt19937 random(170);
  const int rounds = mira::testkit::SanitizerBuild() ? 25 : 100;
  int finished = 0;
  auto run = [&](bool kill) {
    const cloud_test::Launch launch =
        cloud_test::LaunchChild("QorServicesStreamingKillChild.*", env, killrun::kReportFd, kill ? 600000 : 0, random,
                                !kill ? !std::getenv("MIRA_STREAMING_KILL_VERBOSE") : true);
    EXPECT_TRUE(launch.piped);
    EXPECT_NE(launch.pid, -1);
    const bool reported = launch.report.find('d') != std::string::npos;
    finished += reported;
    return std::make_pair(launch.status, reported);
  };
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    // Now and then the store keeps an upload and its answer never arrives, or a search's
    // connection breaks.
    if (round % 4 == 0) world->server.addFault("POST /upload/assets", "lost-answer", {"--count", "2"});
    if (round % 7 == 3) world->server.addFault("POST /api/search", "reset", {"--count", "1"});
    run(true);
  }
  world->server.clearFaults();
  const auto [status, reported] = run(false);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(reported);
  // Every document is in the automatic-upload folder exactly once, with its bytes; the store holds
  // nothing else of the child's; no local document changed.
  bool signedIn = false;
  SVServicesAuthManager::shared().authorizeUsingUsername(user, mira::testkit::ServicesServer::kPassword,
                                                         [&] { signedIn = true; }, [&](const Error&) { signedIn = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return signedIn; }));
  services().setAutoUploadID(std::nullopt);
  ASSERT_NO_FATAL_FAILURE(cloud_test::LoadSystemFolders());
  const std::vector<Stored> assets = StoreAssets();
  EXPECT_EQ(assets.size(), held + documents.size());
  for (const auto& [path, bytes] : documents) {
    SCOPED_TRACE(path.string());
    size_t copies = 0;
    for (const Stored& s : assets) copies += s.md5 == HexMD5(bytes) && s.parent == *services().autoUploadID();
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(ReadAll(path), bytes);
  }
  std::cerr << finished << " of " << rounds << " killed launches finished first\n";
}

}  // namespace
