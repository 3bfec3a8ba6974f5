// The Outbox: its entries and their archive (earlier versions' archives, stable numbers, stored
// lists that do not decode), the queue's rules as tables (removal by asset, failure classes,
// queries, reachability, re-pointing, clearing, repair at load, retry limit, the left-pane item),
// and its transfers against the reference services server: updates that end with the store holding
// the local file and the viewed page, one transfer at a time oldest first, network faults, a 404
// that keeps the unsent changes, and an upload that finds the copy an earlier attempt left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/crypto/CommonCrypto.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"
#include "testkit/Corpus.h"
#include "testkit/FontconfigLeakSuppressions.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/MainLoop.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

#include "../CloudTestSupport.h"
#include "../KilledLaunchSupport.h"
#include "../OutboxTestSupport.h"
#include "../StoreDigestSupport.h"
#include "../LocalizedText.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Data;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using mira::testkit::RunMainLoopUntil;
using Entry = QorServicesQueueFileInfo;
using OutboxEntry = QorServicesOutboxQueueFileInfo;
using K = QorServicesOutboxQueueManagerConstants;

// Documents and Application Support of this process's own.
const std::string& PlaceDir() {
  // The lambda runs on the first call only, so later callers get the same folder without preparing
  // it again. The process id in the name keeps two runs of the program at the same time, or the
  // kill test's parent and child, from sharing files.
  static const std::string dir = [] {
    std::string d = (fs::temp_directory_path() / ("mira-outbox-" + std::to_string(::getpid()))).string();
    // A window session is prepared in the application's own places.
    if (std::getenv("MIRA_OUTBOX_SEED_USER")) return d;
    // Skipped when a window session is being prepared, because that run has to leave its sign-in
    // and its Outbox where the application itself will look for them.
    cloud_test::PreparePlaces(d);
    return d;
  }();
  return dir;
}
// The comma expression calls PlaceDir() for its effect while the program's globals are
// initialized, before a test body can touch a singleton that reads these folders. Turning it into
// a lazy call would let such a singleton settle on the user's own folders first.
const bool kPlaces = (PlaceDir(), true);

using cloud_test::HexMD5;
using cloud_test::ReadAll;

// Records the items the Outbox asks the left pane to list or drop.
struct Browser : mira::testkit::InertFileBrowser {
  // Written as text with the item's number, so a whole sequence compares as one list: an insertion
  // and a removal of item 2 read {"insert 2", "remove 2"}.
  void insertFileBrowserItem(uint32_t item) override { calls.push_back("insert " + std::to_string(item)); }
  void removeFileBrowserItem(uint32_t item) override { calls.push_back("remove " + std::to_string(item)); }
  // In the order the calls came. SetUp empties it after clearing the queue, so what that clearing
  // asked of the pane is not counted in a test.
  std::vector<std::string> calls;
};

// The server, the preferences and the keychain of the whole program; the requests as "METHOD url".
cloud_test::ServicesWorld* world = nullptr;

// The Outbox, the cache, the preferences and the sign-in are process-wide singletons, so state
// would leak from one test to the next. SetUp and TearDown bring them back to an empty queue and a
// signed-out user; a test that changes anything else shared, such as the server's faults or the
// constants, undoes that itself.
class QorServicesOutboxTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture. The server is started here and not in SetUp,
  // so the tests share one server and what earlier tests uploaded can still be in its store.
  static void SetUpTestSuite() {
    (void)kPlaces;
    world = cloud_test::ServicesWorld::StartedForSuite("mira-outbox-world-", true);
  }

  // The order matters: the delegate is in place before the queue is touched, and the queue is
  // emptied before the browser's calls are cleared and the counters are created, so each test
  // starts from zero.
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test's body, so a server that did not
    // start gives this one message instead of a chain of failed transfers.
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    mira::platform::Application::shared().setDelegate(&browser);
    shown.emplace();
    MiraToast::dismissActiveToastsOfAllStyles();
    outbox().clearQueue();
    // Tests look for kept changes under their plain name, such as "Gone.pdf", so a file left by an
    // earlier test must not be there to satisfy the check or to take the name.
    fs::remove_all(QorServicesOutboxQueueManager::unsentChangesFolderPath());
    cloud_test::ForgetCachedCloudFiles();
    browser.calls.clear();
    // Created last, since a counter sees only what is posted while it exists. Tests that list
    // entries first still take the count afresh before the step they measure.
    modified = std::make_unique<Counter>(K::notificationOutboxQueueModified());
    statusChanged = std::make_unique<Counter>(K::notificationOutboxFileTransferStatusChanged());
  }
  // The connection is restored first, so that clearing the queue and signing out do not run
  // against a network a test had switched off.
  void TearDown() override {
    cloud_test::RestoreConnection(*world);
    outbox().clearQueue();
    // The counters stop observing before the sign-out, whose notifications no test measures.
    modified.reset();
    statusChanged.reset();
    cloud_test::SignOutAndSettle();
    // The application holds the address of a member of this fixture, and googletest destroys the
    // fixture after each test, so the delegate has to be dropped here.
    mira::platform::Application::shared().setDelegate(nullptr);
    shown.reset();
  }

  // Counts the postings of one notification for as long as it lives. The observer's block captures
  // this, so a Counter must stay where it was built: the fixture holds its own behind unique_ptr,
  // and the tests keep theirs as locals that are never copied.
  struct Counter {
    explicit Counter(const std::string& name)
        : token(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
              name, nullptr, [this](const mira::platform::Notification&) { ++count; })) {}
    // Without the removal the center would go on calling a block that points to a destroyed
    // counter.
    ~Counter() { mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get()); }
    // Declared before the token, and so initialized before it: members are initialized in order of
    // declaration, and the count must be 0 by the time the observer is registered.
    int count = 0;
    Ref<mira::platform::Object> token;
  };

  static QorServicesOutboxQueueManager& outbox() { return QorServicesOutboxQueueManager::shared(); }
  static QorCobaltfenCacheManager& cache() { return QorCobaltfenCacheManager::shared(); }
  static SVServicesManager& manager() { return SVServicesManager::shared(); }

  // Has to come before CloudDocument, which reads the root folder's id. The user's name is kept
  // because the kill test hands it to its child, which signs in as the same user.
  void SignIn() {
    ASSERT_NO_FATAL_FAILURE(cloud_test::SignInWithSystemFolders(world->server, &signedInUser));
  }

  // A file of the scratch folder with the bytes.
  std::string File(const std::string& name, const std::string& bytes) {
    // The name may contain a subfolder. CloudDocument writes its sources under "sources/", so a
    // test can hold "streamed/Taken.pdf" beside it without overwriting the file the cloud document
    // came from.
    return cloud_test::WriteBytes(fs::path(PlaceDir()) / "files" / name, bytes);
  }

  // A cloud document: uploaded into the root and cached; its asset id and cached copy.
  std::pair<std::string, std::string> CloudDocument(const std::string& name, const std::string& bytes) {
    // The optional root id is dereferenced unchecked, so the system folders must have been loaded
    // by SignIn.
    const std::string id = cloud_test::UploadFile(File("sources/" + name, bytes), *manager().rootID());
    EXPECT_FALSE(id.empty());
    cache().addFileToCacheWithFilename(name, id, mira::platform::Date(1000), false, false, false, true);
    EXPECT_TRUE(cache().entryWithAssetID(id));
    const std::string copy = *SVServices::cobaltFenFilePathForAssetID(id, name, true);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the next line already finds every byte on disk. The other one-line writes here rely
    // on the same rule.
    std::ofstream(copy, std::ios::binary) << bytes;
    return {id, copy};
  }

  // The store's md5 digest and last page of the asset.
  std::pair<std::string, int64_t> Stored(const std::string& id) {
    // The starting values match no real answer: no digest is empty, and -2 is apart from -1, which
    // metadata without a page reads as. When the store does not return exactly one item, a
    // comparison with an expected pair therefore fails instead of passing by accident.
    std::pair<std::string, int64_t> out{"", -2};
    const Value::Array list =
        cloud_test::StoreMetadata(id, {SVCobaltfenFileMetadata::md5Digest(), SVCobaltfenFileMetadata::lastPageNumKey()});
    if (list.size() == 1) {
      if (const auto* md5 = list[0]["md5_digest"].asString()) out.first = *md5;
      if (auto page = list[0]["last_pagenum"].numberValue()) out.second = static_cast<int64_t>(*page);
    }
    return out;
  }

  // An Outbox entry listed without running the queue.
  Ref<OutboxEntry> Listed(const std::string& assetID, int32_t type, int32_t status, const std::string& path = "") {
    // Without a path the entry points to a file that does not exist, which is enough for the rule
    // tests, as they send nothing. The transfer tests that use this helper pass a real path.
    auto entry = OutboxEntry::initWithPath(path.empty() ? "/nonexistent/" + assetID + ".pdf" : path, assetID, type, 0,
                                           "[]", false);
    // Set before the insertion, so the queue and whatever listens to it see the entry in its final
    // status from the start and not as pending.
    entry->setFileTransferStatus(status);
    // Index 0 is the front, so entries listed one after another stand newest first: listing A, B,
    // C gives C at 0, B at 1 and A at 2.
    outbox().insertObjectInFileInfoArray(entry, 0);
    return entry;
  }

  // Sets the network's status and waits for the monitors' news of it.
  static void SwitchNetwork(mira::net::NetworkStatus status, Counter& reach) {
    // Read before the status changes, so news posted during the change itself is counted too. The
    // counter must observe the reachability notification, and the status must really change:
    // callers go to NotReachable first and only then back to WiFi.
    const int before = reach.count;
    mira::net::Reachability::setStatusForTesting(status);
    RunMainLoopUntil([&] { return reach.count > before; });
  }
  // The world's record of requests is shared by the program, so the tests take the number before a
  // step and look for growth instead of expecting an exact figure.
  static size_t SentCount(const std::string& part) { return world->SentCount(part); }

  bool Idle() const { return outbox_test::Idle(outbox()); }

  // Texts of the toasts on screen now. One that was dismissed is gone from this list, so a test
  // that cares about a toast must read it before dismissing.
  std::vector<std::string> Toasts() const {
    std::vector<std::string> out;
    for (const auto& t : MiraToast::activeToasts()) out.push_back(t->text);
    return out;
  }

  std::string signedInUser;
  Browser browser;
  // Optional so that SetUp and TearDown decide when the window appears and goes, instead of the
  // fixture's constructor and destructor.
  std::optional<cloud_test::KeyWindow> shown;
  std::unique_ptr<Counter> modified;
  std::unique_ptr<Counter> statusChanged;
};

// ---- Entries and their archive ----

TEST_F(QorServicesOutboxTest, NumbersOfTypesAndStatusesAreStoredAsTheyStand) {
  // Written into users' preferences as plain numbers, so renumbering would make stored entries
  // change their meaning. Checked at compile time: inserting a value in the middle of either list
  // fails the build. The checked types go 0, 2, 3, 4, 5, with no name for 1.
  static_assert(Entry::kUpload == 0 && Entry::kUpdate == 2 && Entry::kExport == 3 && Entry::kCreate == 4 &&
                Entry::kLastAccessUpdate == 5);
  static_assert(Entry::kPending == 0 && Entry::kInProgress == 1 && Entry::kNetworkFailure == 2 &&
                Entry::kCompleted == 3 && Entry::kFailed == 4 && Entry::kInterrupted == 5 &&
                Entry::kFinishingInterrupted == 6 && Entry::kNetworkFailureWhileFinishing == 7);
  // Thirteen bytes, eight for "%PDF-1.4", one for the space and four for "kept", which is the size
  // expected after the round trip. The file must exist when the entry is made, as a missing one
  // gives size 0.
  const std::string path = File("kept.pdf", "%PDF-1.4 kept");
  auto entry = OutboxEntry::initWithPath(path, std::string("A1"), Entry::kExport, std::string("docx"), std::string("de-DE"));
  // Every value set from here on differs from what a new entry holds, so a field that the archive
  // dropped would come back as its default and be noticed.
  entry->setFileTransferStatus(Entry::kNetworkFailureWhileFinishing);
  entry->setAutoRetryAttempts(1);
  entry->setFileConversionIntermediateState(2);
  entry->setConvertedFilename(std::string("kept.docx"));
  entry->setTimestamp(mira::platform::Date(1234.5));
  entry->setFileTransferErrorReason("why");
  const Data data = mira::platform::KeyedArchiver::archivedDataWithRootObjects(std::vector<Ref<OutboxEntry>>{entry});
  // The stored document carries the numbers themselves under their keys.
  const auto json = mira::platform::ValueFromJSONString(
      std::string_view(reinterpret_cast<const char*>(data.bytes().data()), data.bytes().size()));
  // Reading the archive as JSON, apart from the decoder, catches a change of key or number made in
  // both encoder and decoder, which the round trip below could not see.
  ASSERT_TRUE(json);
  const Value::Array* rootList = (*json)["root"].asArray();
  ASSERT_TRUE(rootList && rootList->size() == 1);
  const Value& stored = (*rootList)[0];
  EXPECT_EQ(stored["$class"], Value(std::string("QorServicesOutboxQueueFileInfo")));
  EXPECT_EQ(stored["fileTransferType"].numberValue(), 3.0);
  EXPECT_EQ(stored["fileTransferStatus"].numberValue(), 7.0);
  EXPECT_EQ(stored["autoRetryAttempts"].numberValue(), 1.0);
  EXPECT_EQ(stored["convertedFileName"], Value(std::string("kept.docx")));

  auto back = QorServicesOutboxQueueManager::decodeStoredList(data);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  // The list is typed as base entries, so the cast proves that decoding rebuilt the Outbox's own
  // class. The export and conversion fields checked below are read through it.
  auto* read = dynamic_cast<OutboxEntry*>((*back)[0].get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->path(), path);
  EXPECT_EQ(read->metadata()->assetID(), "A1");
  // The entry was made without a parent folder, and this placeholder is what such an entry
  // carries; it survives the archive like the other metadata.
  EXPECT_EQ(read->metadata()->parentID(), std::optional<std::string>("outBoxPlaceHolderParentID"));
  EXPECT_EQ(read->metadata()->size(), 13u);
  EXPECT_EQ(read->fileTransferType(), Entry::kExport);
  EXPECT_EQ(read->fileTransferStatus(), Entry::kNetworkFailureWhileFinishing);
  EXPECT_EQ(read->autoRetryAttempts(), 1u);
  EXPECT_EQ(read->fileConversionIntermediateState(), 2);
  EXPECT_EQ(read->exportFormat(), std::optional<std::string>("docx"));
  EXPECT_EQ(read->exportLanguage(), std::optional<std::string>("de-DE"));
  EXPECT_EQ(read->convertedFilename(), std::optional<std::string>("kept.docx"));
  ASSERT_TRUE(read->timestamp());
  EXPECT_EQ(read->timestamp()->timeIntervalSince1970(), 1234.5);
  EXPECT_EQ(read->fileTransferErrorReason(), "why");
  // Only the presence of an icon is compared, not its image.
  EXPECT_EQ(bool(read->icon()), bool(entry->icon()));
  EXPECT_FALSE(read->isDirectory());
}

TEST_F(QorServicesOutboxTest, ArchivesOfEarlierVersionsReadBack) {
  // The third case expects a path under this process's own documents folder. What follows
  // "/Documents" in the stored path is kept, so ".../X/Documents/sub/a.pdf" becomes this folder
  // plus "/sub/a.pdf".
  const std::string documents = mira::platform::FileManager::documentsDirectory();
  struct Case {
    const char* what;
    std::string archive;
    std::string path;
    std::string assetID;
    int32_t type, status, page;
    uint64_t size;
  };
  // Keys an archive lacks must fall back: the second and third cases have no type, status or retry
  // count and are expected to read as 0, an upload that is pending. The first carries its asset id
  // and file attributes beside the entry instead of in a metadata object, and the decoder has to
  // build the metadata from them.
  const std::vector<Case> cases = {
      {"three separate values, an earlier class name",
       R"({"$archive":1,"root":[{"$class":"MiraCobaltfenOutboxFileInfo","path":"/tmp/Old.pdf","assetID":"A1",)"
       R"("fileAttributes":{"$dict":{"NSFileSize":1234,"NSFileModificationDate":{"$date":1000.0},)"
       R"("NSFileType":"NSFileTypeRegular"}},"lastViewedPagenum":7,"fileTransferType":2,"fileTransferStatus":3}]})",
       "/tmp/Old.pdf", "A1", 2, 3, 7, 1234},
      {"no integer keys, the other earlier class, metadata of its earlier class",
       R"({"$archive":1,"root":[{"$class":"MiraServicesOutboxFileInfo","path":"/tmp/New.pdf",)"
       R"("metadata":{"$class":"QorCobaltfenFileMetadata","id":"B2","name":"New.pdf","size":5}}]})",
       "/tmp/New.pdf", "B2", 0, 0, -1, 5},
      {"a Documents path of another installation",
       R"({"$archive":1,"root":[{"$class":"QorServicesOutboxQueueFileInfo",)"
       R"("path":"/var/mobile/Containers/Data/Application/X/Documents/sub/a.pdf","assetID":"C3"}]})",
       documents + "/sub/a.pdf", "C3", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = QorServicesOutboxQueueManager::decodeStoredList(Data(c.archive.data(), c.archive.size()));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    const Entry& e = *(*entries)[0];
    EXPECT_EQ(e.path(), c.path);
    EXPECT_EQ(e.metadata()->assetID(), c.assetID);
    EXPECT_EQ(e.fileTransferType(), c.type);
    EXPECT_EQ(e.fileTransferStatus(), c.status);
    EXPECT_EQ(e.autoRetryAttempts(), 0u);
    EXPECT_EQ(e.metadata()->size(), c.size);
    // Chosen by the label's first word, so the label of the first case must keep beginning with
    // "three" or these checks are silently left out. The page in the table is compared for that
    // case alone; the other rows fill the field without a check.
    if (std::string(c.what).rfind("three", 0) == 0) {
      EXPECT_EQ(e.metadata()->lastPageNum(), c.page);
      EXPECT_EQ(e.metadata()->name(), "Old.pdf");
      EXPECT_EQ(e.metadata()->parentID(), std::optional<std::string>("outBoxPlaceHolderParentID"));
      EXPECT_EQ(e.metadata()->modifiedDate().timeIntervalSince1970(), 1000.0);
      EXPECT_EQ(e.metadata()->userBookmarksJSONString(), std::optional<std::string>("[]"));
      EXPECT_FALSE(e.metadata()->isShared());
    }
  }
}

TEST_F(QorServicesOutboxTest, AStoredListThatDoesNotDecodeGivesAnEmptyOutboxAndIsKeptAside) {
  SignIn();
  // Gives a real stored list to damage: inserting the entry already writes the list to the
  // preferences, which the next line reads without a commit.
  auto good = Listed("A", Entry::kUpdate, Entry::kCompleted);
  const Data stored = *BBPrefs::shared().get_cobaltFenOutboxList();
  const std::string whole(reinterpret_cast<const char*>(stored.bytes().data()), stored.bytes().size());
  // Each row breaks a different stage of decoding: the JSON itself, the class of an item, the
  // shape of the root, a required field, and bytes that are no text. The last string is given its
  // length of 10 because it begins with a zero byte, at which a plain C string would end and leave
  // nothing to test.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"truncated", whole.substr(0, whole.size() / 2)},
      {"foreign", R"({"$archive":1,"root":[{"$class":"SVCobaltfenFileMetadata","assetID":"x"}]})"},
      {"not a list", R"({"$archive":1,"root":{"$class":"QorServicesOutboxQueueFileInfo","path":"/tmp/a"}})"},
      {"an entry without a path", R"({"$archive":1,"root":[{"$class":"QorServicesOutboxQueueFileInfo"}]})"},
      {"bytes", std::string("\x00\xff\x13garbage", 10)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    BBPrefs::shared().set_cobaltFenOutboxList(Data(bytes.data(), bytes.size()));
    // Loads again from the preferences as a launch would, dropping the entries held in memory.
    outbox().reload();
    EXPECT_TRUE(outbox().filesInQueue().empty());
    // The bytes are kept exactly as they were, and each failing list replaces the one kept before,
    // so the comparison is with this round's bytes.
    EXPECT_EQ(BBPrefs::shared().dataForKey(QorServicesOutboxQueueManager::kUnreadableListKey), Data(bytes.data(), bytes.size()));
    // The usual slot is emptied as well, so the next load finds no list there instead of failing
    // on the same bytes again.
    EXPECT_FALSE(BBPrefs::shared().get_cobaltFenOutboxList());
  }
  // A list that reads is read.
  BBPrefs::shared().set_cobaltFenOutboxList(stored);
  outbox().reload();
  ASSERT_EQ(outbox().filesInQueue().size(), 1u);
  EXPECT_EQ(outbox().filesInQueue()[0]->metadata()->assetID(), "A");
}

TEST_F(QorServicesOutboxTest, MutatedStoredListsDecodeSafely) {
  // What the fuzz target does, a few thousand times on every run: cut, flip and splice a real
  // stored list; each result either does not decode or decodes to whole entries.
  std::vector<Ref<OutboxEntry>> entries;
  for (int i = 0; i < 3; ++i) {
    auto e = OutboxEntry::initWithPath("/tmp/m" + std::to_string(i) + ".pdf", "M" + std::to_string(i), Entry::kExport,
                                       std::string("docx"), std::string("en"));
    e->setConvertedFilename(std::string("m.docx"));
    entries.push_back(e);
  }
  // Three entries with every optional export field filled, so the edits can land in as many kinds
  // of value as the format has.
  const std::vector<uint8_t> good = mira::platform::KeyedArchiver::archivedDataWithRootObjects(entries).bytes();
  // A fixed seed and a generator whose sequence the standard defines: a failing round fails again
  // on the next run and can be stepped through.
  std::mt19937 random(1690);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    // One to four edits. Few enough that part of the results stay close to the real format and get
    // deep into the decoder instead of being turned away at the first byte.
    const int edits = 1 + static_cast<int>(random() % 4);
    // The check for empty is needed: cutting at position 0 leaves no bytes, and the next line
    // would then take a remainder by zero.
    for (int k = 0; k < edits && !bytes.empty(); ++k) {
      const size_t at = random() % bytes.size();
      // In turn: overwrite a byte, cut the tail off, insert a character that has a meaning in
      // JSON, remove a byte. The literal has ten characters, and the remainder by 11 also reaches
      // its closing zero, so a zero byte gets inserted at times.
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<uint8_t>(random()); break;
        case 1: bytes.resize(at); break;
        case 2: bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), "{}[]\"$:,9-"[random() % 11]); break;
        default: bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at)); break;
      }
    }
    auto decoded = QorServicesOutboxQueueManager::decodeStoredList(Data(bytes));
    // Refusing the list is a right outcome. What may not happen is a list that counts as decoded
    // while holding a null entry, one without metadata or one without a path.
    if (!decoded) continue;
    for (const auto& e : *decoded) {
      ASSERT_TRUE(e && e->metadata());
      EXPECT_FALSE(e->path().empty());
    }
  }
}

TEST_F(QorServicesOutboxTest, EqualityFindsWhatTheQueuesLookFor) {
  // Builds an entry of the Outbox's class; an empty id stands for no id at all. The base lambda
  // below builds the parent class, whose comparison follows looser rules.
  auto make = [](const std::string& path, const std::string& id, int32_t type, int32_t status) {
    auto e = OutboxEntry::initWithPath(path, id.empty() ? std::nullopt : std::optional<std::string>(id), type, 0, "[]", false);
    e->setFileTransferStatus(status);
    return e;
  };
  struct Case {
    const char* what;
    // Two roles, not two equals: wanted is the entry being looked for and receives the call,
    // listed is the one already in a queue. The comparison is not symmetric, so swapping them
    // changes the answers.
    Ref<Entry> wanted, listed;
    bool equal;
  };
  auto base = [](int32_t type, int32_t status, const std::string& path) {
    auto e = Entry::initWithPath(path, std::nullopt, type, 0, "[]", false);
    e->setFileTransferStatus(status);
    return e;
  };
  // Stands for a creation whose conversion has already produced its document; the state of 2 makes
  // an update match it although the type differs and its status is still pending.
  auto converted = make("/a.pdf", "A", Entry::kCreate, 0);
  converted->setFileConversionIntermediateState(2);
  auto exportDE = make("/a.pdf", "A", Entry::kExport, 0);
  exportDE->setExportFormat(std::string("docx"));
  exportDE->setExportLanguage(std::string("de"));
  auto exportFR = make("/a.pdf", "A", Entry::kExport, 0);
  exportFR->setExportFormat(std::string("docx"));
  exportFR->setExportLanguage(std::string("fr"));
  // The asymmetry shows in two rows: a pending update finds a completed upload of the same asset
  // and path, while an upload looking at an update does not. For base entries path and type play
  // no part, as the first row shows; the statuses decide there.
  const std::vector<Case> cases = {
      {"base, pending receiver: any paths and types", base(0, 0, "/a"), base(2, 4, "/b"), true},
      {"base, completed receiver and a failed one", base(0, 3, "/a"), base(0, 4, "/a"), false},
      {"base, completed receiver and a completed one", base(0, 3, "/a"), base(2, 3, "/b"), true},
      {"same update pending", make("/a.pdf", "A", 2, 0), make("/a.pdf", "A", 2, 0), true},
      {"another asset", make("/a.pdf", "A", 2, 0), make("/a.pdf", "B", 2, 0), false},
      {"another path", make("/a.pdf", "A", 2, 0), make("/b.pdf", "A", 2, 0), false},
      {"an update over a completed upload", make("/a.pdf", "A", 2, 0), make("/a.pdf", "A", 0, 3), true},
      {"an upload over an update", make("/a.pdf", "A", 0, 0), make("/a.pdf", "A", 2, 0), false},
      {"over a converted create", make("/a.pdf", "A", 2, 0), converted, true},
      {"a running transfer is never found", make("/a.pdf", "A", 2, 0), make("/a.pdf", "A", 2, 1), false},
      {"export of another language", exportDE, exportFR, false},
      {"export of the same language", exportDE, exportDE, true},
      {"a base entry listed", make("/a.pdf", "", 2, 0), base(2, 0, "/a.pdf"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.wanted->isEqual(c.listed.get()), c.equal);
  }
  // A new entry for a missing file: size 0, no date, pending.
  auto missing = make("/nonexistent/none.pdf", "", 2, 0);
  // Making an entry reads the file's attributes. A file that is gone must not prevent it, since a
  // stored entry can outlive its file.
  EXPECT_EQ(missing->metadata()->size(), 0u);
  EXPECT_EQ(missing->metadata()->modifiedDate().timeIntervalSince1970(), 0.0);
}

// ---- The queue's rules ----

TEST_F(QorServicesOutboxTest, RemovalByAssetKeepsUnfinishedWorkUnlessForced) {
  SignIn();
  struct Case {
    const char* what;
    std::vector<int32_t> statuses;
    bool force, answer, removed;
  };
  // The answer says whether the asset is free of entries afterwards, not whether something was
  // removed: with no entries it is true although nothing happened. One unfinished entry keeps them
  // all, so {pending, completed} without force leaves both. An entry waiting for the network does
  // not hold the others back.
  const std::vector<Case> cases = {
      {"pending and completed, not forced", {0, 3}, false, false, false},
      {"pending and completed, forced", {0, 3}, true, true, true},
      {"interrupted, not forced", {5}, false, false, false},
      {"waiting for the network, not forced", {2}, false, true, true},
      {"completed and failed", {3, 4}, false, true, true},
      {"no entries", {}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outbox().clearQueue();
    // An entry of another asset, which has to survive every case.
    Listed("other", Entry::kUpdate, Entry::kCompleted);
    for (int32_t s : c.statuses) Listed("A", Entry::kUpdate, s);
    // Taken after the listing, so that only postings made by the removal are counted.
    const int before = modified->count;
    EXPECT_EQ(outbox().dequeueFileWithAssetID("A", c.force), c.answer);
    EXPECT_EQ(outbox().indexesOfFilesWithAssetID("A").empty(), c.removed || c.statuses.empty());
    // One posting for the whole removal, even when two entries go, and none when the queue refuses
    // or finds nothing.
    EXPECT_EQ(modified->count, before + (c.removed ? 1 : 0));
    // The unrelated entry plus whatever was kept: a refused {0, 3} leaves 1 + 2 = 3, a forced one
    // leaves 1.
    EXPECT_EQ(outbox().filesInQueue().size(), c.removed || c.statuses.empty() ? 1u : 1u + c.statuses.size());
  }
}

TEST_F(QorServicesOutboxTest, FailuresAreSortedByTheirDomain) {
  SignIn();
  const auto [url, services, network] = cloud_test::FailureDomains();
  struct Case {
    const char* what;
    Error error;
    int32_t status;
    uint32_t retries;
  };
  // The domain is looked at first and the code only within it. Each entry starts with a retry
  // count of 1, so the last column tells the three outcomes apart: kept at 1, reset to 0 for an
  // entry that waits, or 2 for a failed one, the count at which the queue passes an entry over.
  const std::vector<Case> cases = {
      {"cancelled: interrupted, count kept", {url, -999, {}}, Entry::kInterrupted, 1},
      {"timed out: waiting, count reset", {url, -1001, {}}, Entry::kNetworkFailure, 0},
      {"the services' network failure", {network, 1, {}}, Entry::kNetworkFailure, 0},
      {"a services refusal: failed", {services, 403, {}}, Entry::kFailed, 2},
      {"a Cocoa error: failed", {"NSCocoaErrorDomain", 4, {}}, Entry::kFailed, 2},
      {"an overloaded store: waiting", {services, 503, {}}, Entry::kNetworkFailure, 0},
      {"a gateway failure: waiting", {services, 502, {}}, Entry::kNetworkFailure, 0},
      {"another domain: waiting, never left running", {"NSPOSIXErrorDomain", 5, {}}, Entry::kNetworkFailure, 0},
  };
  // In the background the queue starts nothing, so each entry stays where its failure put it.
  mira::platform::Application::shared().enterBackground();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outbox().clearQueue();
    // An export, because a cancelled export is left interrupted, whereas an update or upload goes
    // back to pending, as the loop further down checks.
    auto e = Listed("A", Entry::kExport, Entry::kInProgress);
    e->setAutoRetryAttempts(1);
    outbox().transferFailedForFile(e.get(), c.error);
    EXPECT_EQ(e->fileTransferStatus(), c.status);
    EXPECT_EQ(e->autoRetryAttempts(), c.retries);
    if (c.status == Entry::kNetworkFailure) {
      EXPECT_EQ(e->fileTransferErrorReason(), Text("IDS_EXPORT_SERVICE_OFFLINE"));
      // Waiting: pending for the queries, not for the cache's "in progress or pending".
      EXPECT_TRUE(outbox().hasPendingFiles());
      // The difference matters to callers. The cache's question is answered no for a waiting
      // entry, so code that must not lose unsent changes has to ask
      // hasUnfinishedTransferForAssetID instead.
      EXPECT_FALSE(outbox().isTransferInProgressOrPendingForFileWithAssetID("A"));
      EXPECT_TRUE(outbox().hasUnfinishedTransferForAssetID("A"));
    }
  }
  // A cancelled update or upload starts again from the beginning, its count kept.
  for (int32_t type : {Entry::kUpdate, Entry::kUpload}) {
    outbox().clearQueue();
    auto e = Listed("A", type, Entry::kInProgress);
    e->setAutoRetryAttempts(1);
    outbox().transferFailedForFile(e.get(), Error{url, -999, {}});
    EXPECT_EQ(e->fileTransferStatus(), Entry::kPending);
    EXPECT_EQ(e->autoRetryAttempts(), 1u);
  }
  // The texts of a waiting update and upload.
  for (auto [code, key] : {std::pair<long, const char*>{-1001, "IDS_CLOUD_UPLOAD_TIMEOUT"}, {-1009, "IDS_CLOUD_OFFLINE"}}) {
    outbox().clearQueue();
    auto e = Listed("A", Entry::kUpload, Entry::kInProgress);
    outbox().transferFailedForFile(e.get(), Error{url, code, {}});
    EXPECT_EQ(e->fileTransferErrorReason(), Text(key));
  }
}

TEST_F(QorServicesOutboxTest, UpdateAndUploadFailuresSetTheirReasons) {
  SignIn();
  // Shapes an error's details as the handlers read them, {"error": {"code": ...}}. Without a code
  // the inner dictionary is still there but empty, which has to be handled like a missing code.
  auto info = [](const char* code) {
    Value::Dictionary c;
    if (code) c["code"] = Value(std::string(code));
    Value::Dictionary i;
    i["error"] = Value(c);
    return Value(i);
  };
  struct Case {
    const char* what;
    bool update;
    Error error;
    std::string reason;
  };
  const std::string services = SVServicesConstants::servicesErrorDomain();
  // The texts name the document, here A.pdf, the last part of the path every case is listed with.
  auto named = [](const char* key) { return talvoreader::ReplaceStringToken(Text(key), "$FILE_NAME$", "A.pdf"); };
  // Expected text for an answer the handlers have no sentence of their own for. With status 500
  // and "InternalError" both tokens are filled; without a code the text without a reason is used.
  auto answer = [](const char* key, const char* status, const char* code) {
    std::string text = talvoreader::ReplaceStringToken(Text(key), "$STATUS$", status);
    return code ? talvoreader::ReplaceStringToken(text, "$REASON$", code) : text;
  };
  // The code decides only where the handler knows it: both quota codes with 403 lead to the same
  // sentence for an update. An unknown code is quoted if it is a plain word; "<b>x</b>" is not, so
  // markup from a server's answer does not reach the text shown.
  const std::vector<Case> cases = {
      {"401 keeps the default", true, {services, 401, {}}, named("IDS_CLOUD_FILE_UPDATE_ERROR")},
      {"403 quota", true, {services, 403, info("QuotaExceeded")}, Text("IDS_CLOUD_FILE_UPDATE_ERROR_QUOTA_EXCEEDED")},
      {"403 storage", true, {services, 403, info("StorageLimitExceeded")}, Text("IDS_CLOUD_FILE_UPDATE_ERROR_QUOTA_EXCEEDED")},
      {"403 without a code", true, {services, 403, {}}, Text("IDS_CLOUD_FILE_UPDATE_ERROR_FORBIDDEN")},
      // The general texts name the server's answer: its status, and its code when it is a word.
      {"another status", true, {services, 400, {}},
       named("IDS_CLOUD_FILE_UPDATE_ERROR") + " " + answer("IDS_SERVER_ANSWER", "400", nullptr)},
      {"another status with a code", true, {services, 500, info("InternalError")},
       named("IDS_CLOUD_FILE_UPDATE_ERROR") + " " + answer("IDS_SERVER_ANSWER_WITH_CODE", "500", "InternalError")},
      {"an upload refused", false, {services, 400, info("InvalidRequest")},
       Text("IDS_CLOUD_UPLOAD_ERROR") + " " + answer("IDS_SERVER_ANSWER_WITH_CODE", "400", "InvalidRequest")},
      {"an upload with a code that is no word", false, {services, 400, info("<b>x</b>")},
       Text("IDS_CLOUD_UPLOAD_ERROR") + " " + answer("IDS_SERVER_ANSWER", "400", nullptr)},
      // The store's own reason for its code.
      {"an upload over the quota", false, {services, 403, info("QuotaExceeded")}, Text("IDS_CLOUD_UPLOAD_QUOTA_ERROR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outbox().clearQueue();
    auto e = Listed("A", c.update ? Entry::kUpdate : Entry::kUpload, Entry::kInProgress, "/nonexistent/A.pdf");
    // Set by hand because the handlers are called here without the queue starting the entry. The
    // 401 row depends on it: the handler leaves the reason alone there, and the default must
    // already be in place.
    e->setFileTransferErrorReason(e->defaultErrorReason());
    // The two kinds of transfer report through different handlers with different texts, but both
    // must end in the failed status.
    if (c.update) {
      e->saveFailedWithError(c.error);
    } else {
      e->uploadFailedWithError(c.error);
    }
    EXPECT_EQ(e->fileTransferErrorReason(), c.reason);
    EXPECT_EQ(e->fileTransferStatus(), Entry::kFailed);
  }
}

TEST_F(QorServicesOutboxTest, ReachabilityRunsTheQueueOnlyWhenTheNetworkComesBack) {
  SignIn();
  Counter reach(mira::net::kReachabilityChangedNotification);
  auto [id, copy] = CloudDocument("R.pdf", "%PDF-1.4 first");
  SwitchNetwork(mira::net::NotReachable, reach);
  // The local copy changes only once the network is off, so the store still holds the first
  // version until the waiting update runs.
  std::ofstream(copy, std::ios::binary) << "%PDF-1.4 changed while offline";
  QorServicesManager::shared().saveFileToCobaltfenWithPath(copy, id, 3, std::string("[]"));
  // The condition reads index 0 the first time it is asked, so it relies on the save having queued
  // its entry before returning.
  ASSERT_TRUE(RunMainLoopUntil([&] { return outbox().filesInQueue()[0]->fileTransferStatus() == Entry::kNetworkFailure; }));
  // Taken after the offline attempt has failed, so the growth checked later can come only from the
  // run that the returning network starts.
  const size_t puts = SentCount("PUT ");
  // A trim while the update waits keeps the changed copy.
  ASSERT_TRUE(cache().entryWithAssetID(id));
  // Index 0 is this document, the one file in the cache, since SetUp forgets what earlier tests
  // cached. Dropping it here would lose the edit, as the entry holds just a path.
  EXPECT_FALSE(cache().purgeFromCacheFileWithIndex(0));
  EXPECT_TRUE(fs::exists(copy));
  // Back: the monitor's notification runs the queue and the update goes through.
  SwitchNetwork(mira::net::ReachableViaWiFi, reach);
  ASSERT_TRUE(RunMainLoopUntil([&] { return outbox().filesInQueue()[0]->fileTransferStatus() == Entry::kCompleted; }));
  EXPECT_GT(SentCount("PUT "), puts);
  EXPECT_EQ(Stored(id), std::make_pair(HexMD5(ReadAll(copy)), int64_t(3)));
}

TEST_F(QorServicesOutboxTest, RepointingAndClearing) {
  SignIn();
  Listed("A", Entry::kUpdate, Entry::kCompleted, "/old/A.pdf");
  Listed("B", Entry::kUpdate, Entry::kFailed, "/old/B.pdf");
  Listed("C", Entry::kUpdate, Entry::kNetworkFailure, "/old/C.pdf");
  int before = modified->count;
  // The new path comes first and the old one second. A path that no entry has changes nothing and
  // posts nothing.
  outbox().updateFilepathForOldFilepath("/new/X.pdf", "/nowhere.pdf");
  EXPECT_EQ(modified->count, before);
  outbox().updateFilepathForOldFilepath("/new/A2.pdf", "/old/A.pdf");
  EXPECT_EQ(modified->count, before + 1);
  // The same change found by asset id, for callers that do not know the old path.
  outbox().updateFilepath("/new/B2.pdf", "B");
  const auto& list = outbox().filesInQueue();
  // Listed in the order A, B, C at the front, so A is now at index 2 and B at 1. The name has to
  // follow the path, since it is what the rows and messages show.
  EXPECT_EQ(list[2]->path(), "/new/A2.pdf");
  EXPECT_EQ(list[2]->metadata()->name(), "A2.pdf");
  EXPECT_EQ(list[1]->path(), "/new/B2.pdf");
  EXPECT_EQ(list[1]->name(), "B2.pdf");
  before = modified->count;
  outbox().clearCompletedFilesFromQueue();
  EXPECT_EQ(modified->count, before + 1);
  // Failed entries count as finished and go together with the completed ones. The one waiting for
  // the network stays, as it still has changes to send.
  ASSERT_EQ(outbox().filesInQueue().size(), 1u);
  EXPECT_EQ(outbox().filesInQueue()[0]->metadata()->assetID(), "C");
  // Nothing finished: it still commits.
  outbox().clearCompletedFilesFromQueue();
  EXPECT_EQ(modified->count, before + 2);
}

TEST_F(QorServicesOutboxTest, LoadingRepairsTheStoredStatuses) {
  SignIn();
  struct Case {
    int32_t stored;
    bool converted;
    int32_t loaded;
    uint32_t retries;
  };
  // No transfer survives the end of the process, so a stored status is read as what it means at
  // the next launch. In progress (1) starts over as pending with its count at 0, unless a
  // converted file name is there: then the work on the server was done and it becomes interrupted
  // (5), count kept. Both finishing states (6 and 7) become 5, and 9, which no status has, becomes
  // pending.
  const std::vector<Case> cases = {
      {0, false, 0, 0}, {1, false, 0, 0}, {2, false, 0, 0}, {1, true, 5, 1}, {2, true, 5, 1}, {3, false, 3, 1},
      {4, false, 4, 1}, {5, false, 5, 1}, {6, false, 5, 1}, {7, false, 5, 1}, {9, false, 0, 0},
  };
  // Stored in the background, so loading starts nothing.
  for (const Case& c : cases) {
    // Each row gets its own asset id, with a "c" for the converted ones, so that rows of the same
    // status, such as S1 and S1c, stay separate entries.
    auto e = Listed("S" + std::to_string(c.stored) + (c.converted ? "c" : ""), Entry::kCreate, c.stored);
    e->setAutoRetryAttempts(1);
    if (c.converted) e->setConvertedFilename(std::string("x.pdf"));
  }
  // Needed because the retry count and the converted name were set after the insertion had stored
  // the list.
  outbox().commit();
  outbox().reload();
  ASSERT_EQ(outbox().filesInQueue().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Entries stand newest first, so the list runs opposite to the table: with 11 rows, index 0 is
    // the last row and index 10 the first.
    const Case& c = cases[cases.size() - 1 - i];
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(outbox().filesInQueue()[i]->fileTransferStatus(), c.loaded);
    EXPECT_EQ(outbox().filesInQueue()[i]->autoRetryAttempts(), c.retries);
  }
  // Signed out, the stored list is replaced by an empty one.
  SVServicesAuthManager::shared().signOut();
  outbox().reload();
  EXPECT_TRUE(outbox().filesInQueue().empty());
  // Unlike a list that does not decode, which leaves the slot empty, a signed-out load writes a
  // valid list without entries, hence the unchecked dereference.
  auto stored = QorServicesOutboxQueueManager::decodeStoredList(*BBPrefs::shared().get_cobaltFenOutboxList());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

TEST_F(QorServicesOutboxTest, TheRetryLimitStopsAnEntryUntilItIsReset) {
  SignIn();
  mira::platform::Application::shared().enterBackground();
  auto e = Listed("A", Entry::kExport, Entry::kPending);
  // In the background nothing starts.
  outbox().executePendingQueue();
  EXPECT_EQ(e->fileTransferStatus(), Entry::kPending);
  mira::platform::Application::shared().becomeActive();
  // Two attempts are the limit. The entry is pending and the application active, so the count
  // alone is what keeps it from starting.
  e->setAutoRetryAttempts(2);
  outbox().executePendingQueue();
  EXPECT_EQ(e->fileTransferStatus(), Entry::kPending);
  // At the limit, starting leaves the count.
  outbox().setFileInfoInProgress(*e);
  EXPECT_EQ(e->autoRetryAttempts(), 2u);
  // Put back by hand, since the call above was made only for its effect on the count and the queue
  // starts pending entries.
  e->setFileTransferStatus(Entry::kPending);
  outbox().resetAutoRetryAttemptCount();
  EXPECT_EQ(e->autoRetryAttempts(), 0u);
  // Reset, it runs: the conversion transfer is not there yet, so it ends failed with its reason.
  outbox().executePendingQueue();
  // Checked without running the main loop: the entry fails within the call itself. Its count ends
  // at 2, so a later run of the queue does not pick it up again.
  EXPECT_EQ(e->fileTransferStatus(), Entry::kFailed);
  EXPECT_EQ(e->autoRetryAttempts(), 2u);
}

TEST_F(QorServicesOutboxTest, TheLeftPaneItemComesWithTheFirstEntryAndGoesWithTheLast) {
  SignIn();
  // Completed entries give the queue nothing to send, so the only effects are those of entering
  // and leaving the list.
  auto done = [](const std::string& id) {
    auto e = OutboxEntry::initWithPath("/nonexistent/" + id, id, Entry::kUpdate, 0, "[]", false);
    e->setFileTransferStatus(Entry::kCompleted);
    return e;
  };
  outbox().queueFile(done("A"));
  outbox().queueFile(done("B"));
  EXPECT_TRUE(QorServicesManager::shared().shouldContainOutbox());
  // The second entry adds no call: the item stands for the Outbox as a whole and is asked for when
  // the list stops being empty.
  EXPECT_EQ(browser.calls, std::vector<std::string>{"insert 2"});
  outbox().dequeueFileWithAssetID("A", false);
  EXPECT_EQ(browser.calls.size(), 1u);
  outbox().dequeueFileWithAssetID("B", false);
  EXPECT_EQ(browser.calls, (std::vector<std::string>{"insert 2", "remove 2"}));
  EXPECT_FALSE(QorServicesManager::shared().shouldContainOutbox());
  // Signed out, the last removal leaves the item to the sign-out.
  outbox().queueFile(done("C"));
  SVServicesAuthManager::shared().signOut();
  outbox().dequeueFileWithAssetID("C", false);
  // The removal of C adds no second "remove 2", which would drop an item the sign-out already
  // deals with.
  EXPECT_EQ(browser.calls, (std::vector<std::string>{"insert 2", "remove 2", "insert 2"}));
}

// ---- Transfers against the reference server ----

TEST_F(QorServicesOutboxTest, AnUpdateLeavesTheStoreWithTheLocalFileAndTheViewedPage) {
  SignIn();
  auto [id, copy] = CloudDocument("Doc.pdf", "%PDF-1.4 on the store\n%%EOF\n");
  std::ofstream(copy, std::ios::binary) << "%PDF-1.4 changed here, longer than before\n%%EOF\n";
  QorServicesManager::shared().saveFileToCobaltfenWithPath(copy, id, 4, std::string("[]"));
  // Read before the main loop runs, so the toast must come from the save itself and not from the
  // transfer's progress.
  EXPECT_EQ(Toasts(), std::vector<std::string>{Text("IDS_CLOUD_FILE_UPDATING")});
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  ASSERT_EQ(outbox().filesInQueue().size(), 1u);
  EXPECT_EQ(outbox().filesInQueue()[0]->fileTransferStatus(), Entry::kCompleted);
  // The digest shows that the new bytes arrived, the page that the metadata request after them did
  // too; an update is complete only with both.
  EXPECT_EQ(Stored(id), std::make_pair(HexMD5(ReadAll(copy)), int64_t(4)));
  // Stored as completed.
  auto stored = QorServicesOutboxQueueManager::decodeStoredList(*BBPrefs::shared().get_cobaltFenOutboxList());
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)[0]->fileTransferStatus(), Entry::kCompleted);
}

TEST_F(QorServicesOutboxTest, AnUpdateFindsItsAssetAndFollowsARenamingPromotion) {
  SignIn();
  // Without an asset id, a file directly in the local cloud root takes the id of the root's item
  // of its name, stored before the file is sent.
  auto [id, copy] = CloudDocument("Root.pdf", "%PDF-1.4 root");
  // A different file from the cached copy, although it has the same name: it lies directly in the
  // local cloud root and is not yet tied to an asset.
  const std::string inRoot = SVServices::pathToCobaltfenRootFolder() + "/Root.pdf";
  std::ofstream(inRoot, std::ios::binary) << "%PDF-1.4 root, changed";
  // No asset id, so the queue must find it before it can send anything. The viewed page is 6,
  // checked on the store below.
  auto entry = OutboxEntry::initWithPath(inRoot, std::nullopt, Entry::kUpdate, 6, "[]", false);
  const size_t lists = SentCount("/api/folders/");
  outbox().queueFile(entry);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  EXPECT_EQ(entry->fileTransferStatus(), Entry::kCompleted);
  EXPECT_EQ(entry->metadata()->assetID(), id);
  // Growth here shows that the id came from listing the root folder on the server and not from
  // something the cache remembered.
  EXPECT_GT(SentCount("/api/folders/"), lists);
  EXPECT_EQ(Stored(id), std::make_pair(HexMD5(ReadAll(inRoot)), int64_t(6)));
  // Elsewhere, or with no item of its name, it fails instead of staying in progress.
  for (const std::string& path : {File("Elsewhere.pdf", "x"), SVServices::pathToCobaltfenRootFolder() + "/Nobody.pdf"}) {
    // Creates the file in the cloud root, which does not exist yet, and rewrites the other. Both
    // must exist, so that the failure is due to the missing asset and not to a missing file.
    std::ofstream(path, std::ios::binary) << "%PDF-1.4";
    auto lost = OutboxEntry::initWithPath(path, std::nullopt, Entry::kUpdate, 0, "[]", false);
    outbox().queueFile(lost);
    ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
    EXPECT_EQ(lost->fileTransferStatus(), Entry::kFailed) << path;
  }

  // A document of the automatic-upload folder is promoted into the root; a name taken there
  // renames it, and the Outbox follows the new name.
  auto [taken, takenCopy] = CloudDocument("Taken.pdf", "%PDF-1.4 in the root");
  const std::string streamed = File("streamed/Taken.pdf", "%PDF-1.4 streamed");
  std::string streamedID;
  // Uploaded straight through the manager, past the Outbox, to put a second Taken.pdf on the store
  // in another folder than the first.
  manager().uploadFile(streamed, *manager().autoUploadID(), 0, "[]", std::nullopt, nullptr,
                       [&](const std::string& got, const std::optional<std::string>&) { streamedID = got; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !streamedID.empty(); }));
  auto promoted = OutboxEntry::initWithPath(streamed, streamedID, Entry::kUpdate, 0, "[]", false);
  outbox().queueFile(promoted);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  EXPECT_EQ(promoted->fileTransferStatus(), Entry::kCompleted);
  EXPECT_NE(promoted->path(), streamed);
  // Name and path are changed together. An entry with the new path and the old name would show one
  // document and open another.
  EXPECT_EQ(promoted->name(), fs::path(promoted->path()).filename().string());
  EXPECT_NE(promoted->name(), "Taken.pdf");
}

TEST_F(QorServicesOutboxTest, TransfersRunOneAtATimeOldestFirst) {
  SignIn();
  std::vector<std::pair<std::string, std::string>> docs;
  for (int i = 0; i < 3; ++i) docs.push_back(CloudDocument("D" + std::to_string(i) + ".pdf", "%PDF-1.4 " + std::to_string(i)));
  // The highest number of entries seen in progress at once, taken at every change of status.
  int most = 0;
  std::vector<std::string> started;
  Counter watch(K::notificationOutboxFileTransferStatusChanged());
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      K::notificationOutboxFileTransferStatusChanged(), nullptr, [&](const mira::platform::Notification&) {
        int running = 0;
        for (const auto& e : outbox().filesInQueue()) {
          if (e->fileTransferStatus() != Entry::kInProgress) continue;
          ++running;
          // A running entry can be seen by several postings, so its id is noted only when it
          // differs from the last one. Three documents sent in turn therefore give exactly three
          // ids.
          if (started.empty() || started.back() != e->metadata()->assetID()) started.push_back(e->metadata()->assetID());
        }
        most = std::max(most, running);
      });
  for (auto& [id, copy] : docs) {
    std::ofstream(copy, std::ios::binary) << "%PDF-1.4 changed " << id;
    QorServicesManager::shared().saveFileToCobaltfenWithPath(copy, id, 1, std::string("[]"));
  }
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  // The block writes to locals of this test by reference, so it must be gone before they are;
  // TearDown can still cause changes of status.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
  EXPECT_EQ(most, 1);
  // Saved as D0, D1, D2 and expected to start in that order, although the newest entry stands
  // first in the list: the queue has to work from its end.
  EXPECT_EQ(started, (std::vector<std::string>{docs[0].first, docs[1].first, docs[2].first}));
  for (auto& [id, copy] : docs) EXPECT_EQ(Stored(id).first, HexMD5(ReadAll(copy)));
}

TEST_F(QorServicesOutboxTest, NetworkFaultsEndWithEveryUpdateOnTheStore) {
  SignIn();
  Counter reach(mira::net::kReachabilityChangedNotification);
  struct Fault {
    const char* action;
    std::vector<std::string> extra;
  };
  // Four ways to lose a request: a refusal that asks to try later, a connection broken at once,
  // one broken after 20 bytes, and an answer lost after the store has done its work. In the last
  // case the store already holds the bytes, so sending them again must do no harm.
  const std::vector<Fault> faults = {
      {"status", {"--status", "503", "--code", "Unavailable"}},
      {"reset", {}},
      {"reset-after", {"--bytes", "20"}},
      {"lost-answer", {}},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.action);
    outbox().clearQueue();
    auto [id, copy] = CloudDocument(std::string("F-") + f.action + ".pdf", "%PDF-1.4 before");
    std::ofstream(copy, std::ios::binary) << "%PDF-1.4 after " << f.action;
    std::vector<std::string> extra = f.extra;
    // One failure per fault, so the next attempt meets a working server.
    extra.insert(extra.end(), {"--count", "1"});
    ASSERT_TRUE(world->server.addFault("PUT /api/assets/" + id, f.action, extra));
    QorServicesManager::shared().saveFileToCobaltfenWithPath(copy, id, 2, std::string("[]"));
    ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
    auto& e = *outbox().filesInQueue()[0];
    // Depending on the fault, the update either got through on a retry of its own or stopped to
    // wait, and both are accepted. Idle() is true for a waiting entry as well, which is why the
    // status is looked at here.
    if (e.fileTransferStatus() == Entry::kNetworkFailure) {
      // Waiting for the network: the monitor's news of it runs the queue again.
      EXPECT_EQ(e.autoRetryAttempts(), 0u);
      // Off and then on again: the queue reacts to a change, and the network may have counted as
      // reachable all along.
      SwitchNetwork(mira::net::NotReachable, reach);
      SwitchNetwork(mira::net::ReachableViaWiFi, reach);
      // Both conditions are needed. Idle() alone would hold at once, while the entry still waits
      // and before the queue has started it.
      ASSERT_TRUE(RunMainLoopUntil([&] { return Idle() && e.fileTransferStatus() != Entry::kNetworkFailure; }));
      // Drops the status set for the test, so the next fault starts from the real one.
      mira::net::Reachability::setStatusForTesting(std::nullopt);
    }
    EXPECT_EQ(e.fileTransferStatus(), Entry::kCompleted);
    EXPECT_EQ(Stored(id), std::make_pair(HexMD5(ReadAll(copy)), int64_t(2)));
    // A fault that was not used up would otherwise stay on the server for the tests that follow.
    world->server.clearFaults();
  }
}

// A store that answers "try later" (or cannot be reached) leaves the update waiting with the reason
// said as it is; with no news of the network (a loopback or wired network gives none), the queue's
// own back-off sends it once the store answers again, while the application runs.
TEST_F(QorServicesOutboxTest, AWaitingUpdateGoesWhenTheStoreAnswersAgainWithoutNewsOfTheNetwork) {
  SignIn();
  mira::platform::UserDefaults& constants = bb::ConstantsDefaults();
  // Read by name from the constants' defaults. Small values let the queue go through its waits
  // within the main loop's own limit, and a longest interval of twice the first is reached after
  // one doubling.
  constants.setObject("QorServicesOutboxQueueManagerConstantsretryFirstInterval", Value(0.2));
  constants.setObject("QorServicesOutboxQueueManagerConstantsretryLongestInterval", Value(0.4));
  auto [id, copy] = CloudDocument("Later.pdf", "%PDF-1.4 before");
  std::ofstream(copy, std::ios::binary) << "%PDF-1.4 after the store was back";
  // Three refusals, so one retry is not enough: the queue has to come back again after each of
  // them without a change of the network.
  ASSERT_TRUE(world->server.addFault("PUT /upload/assets/" + id, "status", {"--status", "503", "--code", "Unavailable", "--count", "3"}));
  QorServicesManager::shared().saveFileToCobaltfenWithPath(copy, id, 5, std::string("[]"));
  // A plain pointer, good for as long as the entry stays in the queue. A completed entry stays
  // listed until it is cleared, so it can still be read after the wait.
  auto* e = dynamic_cast<OutboxEntry*>(outbox().filesInQueue()[0].get());
  ASSERT_TRUE(e);
  // The reasons the row gave while the update waited.
  std::vector<std::string> reasons;
  // The condition also records: it is asked again and again, and a reason is added only when it
  // differs from the last. One element at the end means the text stayed the same through all the
  // refusals.
  ASSERT_TRUE(RunMainLoopUntil([&] {
    if (e->fileTransferStatus() == Entry::kNetworkFailure &&
        (reasons.empty() || reasons.back() != e->fileTransferErrorReason()))
      reasons.push_back(e->fileTransferErrorReason());
    return e->fileTransferStatus() == Entry::kCompleted;
  }));
  EXPECT_EQ(reasons, std::vector<std::string>{talvoreader::ReplaceStringToken(Text("IDS_CLOUD_SERVER_ERROR"), "$CODE$", "503")});
  EXPECT_EQ(Stored(id), std::make_pair(HexMD5(ReadAll(copy)), int64_t(5)));
  world->server.clearFaults();
  // The constants are shared by the whole program, so later tests would otherwise run with these
  // intervals.
  constants.removeObjectForKey("QorServicesOutboxQueueManagerConstantsretryFirstInterval");
  constants.removeObjectForKey("QorServicesOutboxQueueManagerConstantsretryLongestInterval");
}

TEST_F(QorServicesOutboxTest, AnUpdateOfADocumentGoneFromTheStoreKeepsTheChangesWithOneToast) {
  SignIn();
  auto [id, copy] = CloudDocument("Gone.pdf", "%PDF-1.4 old");
  const std::string changed = "%PDF-1.4 my unsent changes";
  std::ofstream(copy, std::ios::binary) << changed;
  ASSERT_TRUE(cache().entryWithAssetID(id));
  // Makes sure that the file changed here is the very copy the cache manages; otherwise its
  // disappearance below would prove nothing.
  ASSERT_EQ(SVCobaltfenCacheManager::copyPathForEntry(*cache().entryWithAssetID(id), false), std::optional<std::string>(copy));
  bool deleted = false;
  // Both outcomes end the wait. Whether the asset is really gone shows in what follows, since the
  // update must meet a 404 for the changes to be kept.
  manager().deleteAsset(id, false, [&] { deleted = true; }, [&](const Error&) { deleted = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return deleted; }));
  QorServicesManager::shared().saveFileToCobaltfenWithPath(copy, id, 1, std::string("[]"));
  // Clears the toast of the save, so that what is on screen at the end comes from the failed
  // transfer.
  MiraToast::dismissActiveToastsOfAllStyles();
  mira::platform::Clock::shared().settle();
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  const fs::path kept = fs::path(QorServicesOutboxQueueManager::unsentChangesFolderPath()) / "Gone.pdf";
  // The changes are moved, not copied: they are in the folder for unsent changes, while the cached
  // copy and its entry are gone, so the cache no longer offers a document the store does not have.
  EXPECT_EQ(ReadAll(kept), changed);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(cache().entryWithAssetID(id));
  std::vector<std::string> toasts;
  // The toast that announces the update can appear again while the queue runs, so it is left out
  // before counting.
  for (const std::string& t : Toasts())
    if (t != Text("IDS_CLOUD_FILE_UPDATING")) toasts.push_back(t);
  ASSERT_EQ(toasts.size(), 1u);
  // Looked for inside the text because the toast may say more than this sentence.
  EXPECT_NE(toasts[0].find(talvoreader::ReplaceStringToken(Text("IDS_UNSENT_CLOUD_CHANGES_KEPT"), "$FILE_NAME$", "Gone.pdf")),
            std::string::npos);
}

TEST_F(QorServicesOutboxTest, ALoadWhileSignedOutKeepsTheUnsentChanges) {
  SignIn();
  auto [id, copy] = CloudDocument("Later.pdf", "%PDF-1.4 old");
  std::ofstream(copy, std::ios::binary) << "%PDF-1.4 waiting";
  // Waiting for the network, and so unsent. The path is that of the real cached copy, whose bytes
  // are what must survive.
  Listed(id, Entry::kUpdate, Entry::kNetworkFailure, copy);
  outbox().commit();
  // The next launch finds no usable sign-in (an unreadable keychain reads as none).
  SVServicesAuthManager::shared().setKeychain(nullptr);
  // Both files lie in a folder that does not exist, so nothing can be read from them.
  mira::platform::Keychain unreadable((world->dir.path / "missing" / "k.items").string(),
                                      (world->dir.path / "missing" / "k.key").string());
  SVServicesAuthManager::shared().setKeychain(&unreadable);
  MiraToast::dismissActiveToastsOfAllStyles();
  mira::platform::Clock::shared().settle();
  outbox().reload();
  // Put back before the checks, since one that fails could end the test early: the manager would
  // then keep the address of a local that no longer exists.
  SVServicesAuthManager::shared().setKeychain(&world->keychain);
  EXPECT_TRUE(outbox().filesInQueue().empty());
  // The list is emptied, as it belongs to a user who is not signed in, but the file behind the
  // waiting entry is first brought to the folder for unsent changes, under its own name.
  EXPECT_EQ(ReadAll(fs::path(QorServicesOutboxQueueManager::unsentChangesFolderPath()) / "Later.pdf"), "%PDF-1.4 waiting");
  EXPECT_EQ(Toasts().size(), 1u);
}

TEST_F(QorServicesOutboxTest, AnUploadStartedBeforeFindsTheCopyItLeftOnTheStoreByItsName) {
  SignIn();
  const std::string bytes = "%PDF-1.4 uploaded once, answer lost";
  const std::string path = File("Once.pdf", bytes);
  // The earlier attempt reached the store.
  std::string id;
  manager().uploadFile(path, *manager().rootID(), 0, "[]", std::nullopt, nullptr,
                       [&](const std::string& got, const std::optional<std::string>&) { id = got; }, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !id.empty(); }));
  auto entry = OutboxEntry::initWithPath(path, std::nullopt, Entry::kUpload, 0, "[]", false);
  // Marks an entry whose earlier attempt may have reached the store without the answer coming
  // back. Only then does the queue look for a copy before it sends.
  entry->setUploadAttemptStarted(true);
  outbox().queueFile(entry);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  EXPECT_EQ(entry->fileTransferStatus(), Entry::kCompleted);
  // The same id as the first upload: the entry took over the copy already there instead of adding
  // a second one.
  EXPECT_EQ(entry->metadata()->assetID(), id);
  // Another file of the same bytes under another name is not the earlier attempt's copy: the
  // upload runs, and the store then holds the file under its own name.
  const std::string twin = File("Twin.pdf", bytes);
  auto again = OutboxEntry::initWithPath(twin, std::nullopt, Entry::kUpload, 0, "[]", false);
  again->setUploadAttemptStarted(true);
  outbox().queueFile(again);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  EXPECT_EQ(again->fileTransferStatus(), Entry::kCompleted);
  ASSERT_FALSE(again->metadata()->assetID().empty());
  // Equal bytes are not enough to take over a copy; the name must agree too. Otherwise the twin
  // would end up pointing to Once.pdf and its own name would be lost.
  EXPECT_NE(again->metadata()->assetID(), id);
  const Value::Array named = cloud_test::StoreMetadata(again->metadata()->assetID(), {SVCobaltfenFileMetadata::nameKey()});
  ASSERT_EQ(named.size(), 1u);
  ASSERT_TRUE(named[0]["name"].asString());
  EXPECT_EQ(*named[0]["name"].asString(), "Twin.pdf");
  EXPECT_EQ(Stored(again->metadata()->assetID()).first, HexMD5(bytes));
  // Never started: the upload itself runs and the entry then names the store's new asset and its
  // cached copy, which holds the document's bytes.
  const std::string freshPath = File("Fresh.pdf", "fresh");
  auto fresh = OutboxEntry::initWithPath(freshPath, std::nullopt, Entry::kUpload, 0, "[]", false);
  outbox().queueFile(fresh);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Idle(); }));
  EXPECT_EQ(fresh->fileTransferStatus(), Entry::kCompleted);
  // The queue sets the mark itself when it starts the upload, which is what lets a later launch
  // recognize an attempt that was cut off.
  EXPECT_TRUE(fresh->uploadAttemptStarted());
  ASSERT_FALSE(fresh->metadata()->assetID().empty());
  EXPECT_NE(fresh->metadata()->assetID(), id);
  // The entry started with the path of the local file and now has that of the cached copy, so
  // opening it from the Outbox leads to the cloud document.
  EXPECT_EQ(fresh->path(), *SVServices::cobaltFenFilePathForAssetID(fresh->metadata()->assetID(), "Fresh.pdf", false));
  EXPECT_EQ(ReadAll(fresh->path()), "fresh");
  EXPECT_EQ(Stored(fresh->metadata()->assetID()).first, HexMD5("fresh"));
}

// ---- Killed at random moments ----

constexpr const char* kKillChild = "MIRA_OUTBOX_KILL_CHILD";
// The first descriptor after standard input, output and error. The child writes one digit for each
// document it has queued and a "d" once its Outbox is empty; the parent reads them after the child
// has ended, however it ended.
constexpr int kKillReportFd = 3;
// At most ten, because the report gives each document a single character from '0' to '9'.
constexpr int kKillDocuments = 10;
// The killed launches: 200 where the corpus is swept whole, a quarter in a sampled run (see
// StressRounds), whose rounds still meet every fault of the schedule below and every page.
const int kKillRounds = static_cast<int>(mira::testkit::StressRounds(200));

// A variable that is not set and one that is set to nothing both read as empty, so the tests below
// treat them alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// What the documents hold after round `round` (every round changes them, as a person's edits do).
std::string Version(int doc, int round) {
  std::string bytes = "%PDF-1.4 document " + std::to_string(doc) + " after round " + std::to_string(round) + "\n";
  bytes.append(static_cast<size_t>(20000 + 997 * doc), static_cast<char>('a' + (doc + round) % 26));
  return bytes + "\n%%EOF\n";
}

// Run in the child only: signs in, launches the Outbox from the stored list, saves every document
// changed once more (unless it is the last round), and runs the Outbox until nothing is left.
TEST(QorServicesOutboxKillChild, SavesAndSendsUntilKilled) {
  // Its value is the child's folder, prepared by the parent, and doubles as the sign that this
  // process is the child. The same folder serves every round, which is how the stored list gets
  // from one launch to the next.
  const std::string dir = Env(kKillChild);
  if (dir.empty()) GTEST_SKIP() << "runs as the child of the kill test";
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 1);
  // The preferences lie in a file of the child's folder, so the parent can open it after the last
  // launch and read the list for itself.
  mira::platform::UserDefaults defaults(dir + "/defaults.json");
  bb::SetConstantsDefaults(&defaults);
  mira::platform::Keychain keychain(dir + "/keychain.items", dir + "/keychain.key");
  SVServicesAuthManager::shared().setKeychain(&keychain);
  BBPrefs::shared().setKeychain(&keychain);
  mira::platform::Application::shared().becomeActive();
  bool done = false, ok = false;
  SVServicesAuthManager::shared().authorizeUsingUsername(Env("MIRA_OUTBOX_KILL_USER"), mira::testkit::ServicesServer::kPassword,
                                                         [&] { done = ok = true; }, [&](const Error&) { done = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  // First used after the sign-in on purpose: loading the list while signed out empties it, and the
  // updates of the killed launches would be lost.
  QorServicesOutboxQueueManager& outbox = QorServicesOutboxQueueManager::shared();
  const int round = std::stoi(Env("MIRA_OUTBOX_KILL_ROUND"));
  const std::string ids = Env("MIRA_OUTBOX_KILL_IDS");
  if (Env("MIRA_OUTBOX_KILL_LAST").empty()) {
    for (int i = 0; i < kKillDocuments; ++i) {
      // Ids of 32 characters, each followed by a comma, so document i starts at 33 * i: the third
      // one begins at 66. The parent checks the length before it builds the string.
      const std::string id = ids.substr(static_cast<size_t>(i) * 33, 32);
      const std::string path = dir + "/Documents/D" + std::to_string(i) + ".pdf";
      // The edit lands whole (a killed save leaves the previous version, as the reader's do).
      const std::string tmp = path + ".saving";
      std::ofstream(tmp, std::ios::binary) << Version(i, round);
      // Renaming within a folder replaces the file in one step, so a kill at any point leaves
      // either the old version or the new one under the name.
      fs::rename(tmp, path);
      // The page follows the round, so round 53 saves page 3, and the parent can tell from the
      // store which rounds a page may have come from.
      QorServicesManager::shared().saveFileToCobaltfenWithPath(path, id, round % 50, std::string("[]"));
      const char queued = static_cast<char>('0' + i);
      // Written only after the save has returned. A digit in the report therefore promises that
      // the entry was stored, and the parent holds the Outbox to it.
      if (::write(kKillReportFd, &queued, 1) != 1) return;
    }
  }
  // Sends what earlier launches left even in the last round, which saves nothing new.
  outbox.executePendingQueue();
  // Stricter than the fixture's check: an entry waiting for the network counts as unfinished here,
  // so the child stays until the queue's own retries have brought it through.
  auto idle = [&] {
    for (const auto& e : outbox.filesInQueue())
      if (e->fileTransferStatus() != Entry::kCompleted && e->fileTransferStatus() != Entry::kFailed) return false;
    return true;
  };
  // A launch left to finish sends every document, with the retries a lost answer brings, while the
  // machine may be busy: the queue is given several rounds of the main loop's wait to empty.
  bool finished = false;
  for (int wait = 0; wait < (mira::testkit::SanitizerBuild() ? 24 : 8) && !finished; ++wait)
    finished = RunMainLoopUntil(idle);
  ASSERT_TRUE(finished);
  // Comes last, so the parent can tell a launch that emptied its Outbox from one that was killed a
  // moment earlier.
  if (::write(kKillReportFd, "d", 1) != 1) return;
}

// Plays many launches of the application over one folder and one store. Each round the child edits
// and queues all documents and is killed at a random moment; the parent keeps account of what must
// have been stored, and compares local files, store and stored list after a final launch that may
// finish.
TEST_F(QorServicesOutboxTest, KilledAtRandomMomentsNoUpdateIsLostAndNothingIsLeftHalfDone) {
  if (!Env(kKillChild).empty()) GTEST_SKIP();
  SignIn();
  const fs::path childDir = cloud_test::FreshChildPlaces(*world);
  std::string ids;
  std::vector<std::string> assets;
  for (int i = 0; i < kKillDocuments; ++i) {
    // Round -1 is the version from before the first launch, different from every version a child
    // writes.
    auto [id, copy] = CloudDocument("K" + std::to_string(i) + ".pdf", Version(i, -1));
    ASSERT_EQ(id.size(), 32u);
    assets.push_back(id);
    ids += id + ",";
  }
  const std::vector<std::string> base = mira::testkit::ChildEnvironment(
      {std::string(kKillChild) + "=" + childDir.string(), "MIRA_OUTBOX_KILL_USER=" + signedInUser,
       "MIRA_OUTBOX_KILL_IDS=" + ids});
  // A fixed seed for the moments of the kills. How far the child has got by then still depends on
  // the machine, so two runs need not take the same course.
  std::mt19937 random(169);
  int finished = 0, round = 0;
  // Per document: the round whose version was last queued, and the pages an update may still
  // carry (a queueing the kill cut off before it was reported may have been stored all the same).
  std::vector<int> lastQueued(kKillDocuments, -1);
  std::vector<std::set<int>> pages(kKillDocuments);
  // One launch of the child and the bookkeeping after it. The last one saves nothing, and one that
  // is not to be killed is given a limit of 0. It reads round from the loop outside, so the final
  // call runs with the number after the last round.
  auto run = [&](bool last, bool kill) {
    std::vector<std::string> env = base;
    env.push_back("MIRA_OUTBOX_KILL_ROUND=" + std::to_string(round));
    if (last) env.push_back("MIRA_OUTBOX_KILL_LAST=1");
    const cloud_test::Launch launch =
        cloud_test::LaunchChild("QorServicesOutboxKillChild.*", env, kKillReportFd, kill ? 700000 : 0, random);
    EXPECT_TRUE(launch.piped);
    EXPECT_NE(launch.pid, -1);
    const int status = launch.status;
    std::set<int> queued;
    bool reported = false;
    // The report may stop anywhere, so each character counts by itself: "0123" means four
    // documents queued and the launch cut off before the fifth was reported.
    for (const char c : launch.report) {
      if (c == 'd') reported = true;
      if (c >= '0' && c < '0' + kKillDocuments) queued.insert(c - '0');
    }
    finished += reported;
    if (!last) {
      for (int i = 0; i < kKillDocuments; ++i) {
        if (queued.count(i)) {
          lastQueued[static_cast<size_t>(i)] = round;
          // A queueing known to be stored replaces the pages collected before, since the newer
          // save is what the Outbox sends from then on.
          pages[static_cast<size_t>(i)] = {round % 50};
          continue;
        }
        // Not known to be queued: the edit counts as never saved, so the document goes back to
        // the last version known to be queued (its queueing, when it was stored, sends that).
        pages[static_cast<size_t>(i)].insert(round % 50);
        const fs::path path = childDir / "Documents" / ("D" + std::to_string(i) + ".pdf");
        const int back = lastQueued[static_cast<size_t>(i)];
        if (back < 0) {
          fs::remove(path);
        } else {
          // Written beside the file and renamed, as the child does. Without going back, the folder
          // could hold an edit that no queued update stands for, and comparing it with the store
          // would prove nothing.
          std::ofstream(path.string() + ".back", std::ios::binary) << Version(i, back);
          fs::rename(path.string() + ".back", path);
        }
      }
    }
    return std::make_pair(status, reported);
  };
  for (; round < kKillRounds; ++round) {
    SCOPED_TRACE(round);
    // Now and then the store commits an update and the answer never arrives, or the connection
    // breaks while the page is sent.
    if (round % 5 == 0) world->server.addFault("PUT /api/assets/*", "lost-answer", {"--count", "2"});
    if (round % 7 == 3) world->server.addFault("PUT /api/assets/*/metadata*", "reset", {"--count", "1"});
    // The first launch queues every document before it can be killed.
    run(false, round != 0);
  }
  // Left-over faults go before the last launch, which has to show what the Outbox delivers on a
  // working server.
  world->server.clearFaults();
  // The last launch, left to finish: every change that was saved reaches the store.
  const auto [status, reported] = run(true, false);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(reported);
  EXPECT_GT(finished, 0);
  // The local version of every document is the store's, with a page it was saved with; nothing
  // is unfinished; no temporary is left beside the preferences.
  for (int i = 0; i < kKillDocuments; ++i) {
    SCOPED_TRACE(i);
    if (lastQueued[static_cast<size_t>(i)] < 0) continue;
    const std::string local = ReadAll(childDir / "Documents" / ("D" + std::to_string(i) + ".pdf"));
    const auto stored = Stored(assets[static_cast<size_t>(i)]);
    // Compared by digest with the file as it is now, so an update lost in any round shows up as an
    // older version on the store.
    EXPECT_EQ(stored.first, HexMD5(local));
    EXPECT_TRUE(pages[static_cast<size_t>(i)].count(static_cast<int>(stored.second))) << stored.second;
  }
  // Opened only after the last child has ended, so the file is no longer being written.
  mira::platform::UserDefaults childDefaults((childDir / "defaults.json").string());
  auto list = QorServicesOutboxQueueManager::decodeStoredList(*childDefaults.dataForKey("cobaltFenOutboxList"));
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->empty());
  // Failed is not accepted here, although the child stops waiting for it: nothing in the schedule
  // gives a reason for an update to be refused for good.
  for (const auto& e : *list) EXPECT_EQ(e->fileTransferStatus(), Entry::kCompleted) << e->path();
  // Looks at the top level of the folder, where the preferences and the keychain are. A name with
  // ".tmp." would be a half-written replacement left by a kill and not cleaned up by a later
  // launch.
  for (const auto& item : fs::directory_iterator(childDir))
    EXPECT_EQ(item.path().filename().string().find(".tmp."), std::string::npos) << item.path();
  std::cerr << finished << " of " << kKillRounds << " killed launches finished first\n";
}

// ---- A signed-in session for trying the Outbox list in the window ----

// Run by hand only (MIRA_OUTBOX_SEED_USER set): with the application's own environment (HOME,
// MIRA_DEFAULTS_FILE, XDG_*), signs the application's keychain in and leaves three transfers in its
// Outbox: an update that completes, one whose document is gone from the store (its changes kept)
// and an upload of a local document (which completes into the cloud root).
TEST(QorServicesOutboxWindowSeed, SignsInAndQueues) {
  // A plain test without the fixture, so neither the test server nor the scratch folders are set
  // up; server and account are those of the environment it is started in.
  const std::string user = Env("MIRA_OUTBOX_SEED_USER");
  if (user.empty()) GTEST_SKIP() << "run by hand to prepare a window session";
  mira::platform::Application::shared().becomeActive();
  bool done = false, ok = false;
  SVServicesAuthManager::shared().authorizeUsingUsername(user, Env("MIRA_OUTBOX_SEED_PASSWORD"), [&] { done = ok = true; },
                                                         [&](const Error&) { done = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  ASSERT_NO_FATAL_FAILURE(cloud_test::LoadSystemFolders());
  const std::string documents = mira::platform::FileManager::documentsDirectory();
  fs::create_directories(documents);
  // Writes the document into the documents folder and uploads it, giving back the store's id and
  // the local path, which are what a save needs.
  auto upload = [&](const std::string& name, const std::string& bytes) {
    const std::string path = documents + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return std::make_pair(cloud_test::UploadFile(path, *SVServicesManager::shared().rootID()), path);
  };
  auto [kept, keptPath] = upload("Quarterly report.pdf", "%PDF-1.4 report, changed");
  auto [gone, gonePath] = upload("Old minutes.pdf", "%PDF-1.4 minutes, changed");
  bool deleted = false;
  // Deleted before its save is queued, so the update is certain to find the document missing.
  SVServicesManager::shared().deleteAsset(gone, false, [&] { deleted = true; }, [&](const Error&) { deleted = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return deleted; }));
  QorServicesManager::shared().saveFileToCobaltfenWithPath(keptPath, kept, 2, std::string("[]"));
  QorServicesManager::shared().saveFileToCobaltfenWithPath(gonePath, gone, 1, std::string("[]"));
  const std::string local = documents + "/Local notes.pdf";
  std::ofstream(local, std::ios::binary) << "%PDF-1.4 local notes";
  QorServicesManager::shared().queueNonModalUploads({local}, nullptr);
  auto& outbox = QorServicesOutboxQueueManager::shared();
  // Failed counts as finished too, because the update of the deleted document is not meant to
  // succeed.
  ASSERT_TRUE(RunMainLoopUntil([&] {
    for (const auto& e : outbox.filesInQueue())
      if (e->fileTransferStatus() != Entry::kCompleted && e->fileTransferStatus() != Entry::kFailed) return false;
    return true;
  }));
  for (const auto& e : outbox.filesInQueue()) std::cerr << e->name() << ": status " << e->fileTransferStatus() << "\n";
  // Brings the preferences to disk before the process ends, as the application started afterwards
  // reads the Outbox from there.
  mira::platform::UserDefaults::Standard().synchronize();
}

}  // namespace

