// Opening cloud documents through the application's services manager against the reference services
// server with a signed-in account: a tapped cloud file that is not cached shows the progress page
// (approved images on both device profiles), downloads and opens at the store's page with its cloud
// date; a second tap opens the cached copy without a request; offline nothing is sent; a cut, a
// refused or a missing download shows its toast in the Part's order and leaves no file, a 404
// forgetting the asset; changes waiting in the Outbox open as they are. Also the upload gate's
// failure table, the automatic-upload conditions and copy queue, the records after an upload, the
// streaming setters, the conversions' hand-over and the promotion events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/MiraCobaltfenDownloadProgressViewController.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Thread.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/QorServicesQSFQueueManager.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/StringPlaceholders.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/MainLoop.h"
#include "testkit/ScratchDir.h"
#include "testkit/ScriptedScreenShots.h"
#include "testkit/ServicesServer.h"
#include "testkit/TopAlert.h"
#include "../ExportSheetTestSupport.h"
#include "Services/QorServicesConversionOutbox.h"

#include "../CloudTestSupport.h"
#include "../OutboxTestSupport.h"
#include "../LocalizedText.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Date;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using mira::testkit::RunMainLoopUntil;

// Documents and Application Support of this process's own, and the application bundle's texts and
// icons, as the page shows them.
const bool kPlaces = (cloud_test::PrepareOwnPlaces("mira-cloud-open", MIRA_APP_BUNDLE_DIR), true);

using cloud_test::RunFor;
using cloud_test::ReadAll;

// The screen a cloud file opened in.
class OpenedScreen : public mira::ui::ViewController {
 public:
  // Keeps what the screen factories were called with, so a test compares plain fields and no
  // document is rendered. The tests recognise an opened document by a dynamic_cast to this type,
  // which the progress page fails.
  OpenedScreen(std::string kind, std::string path, std::string assetID, int page)
      : kind(std::move(kind)), path(std::move(path)), assetID(std::move(assetID)), page(page) {}
  std::string kind, path, assetID;
  int page;
};

// The application delegate: a document stack over the file browser's screen.
class Browser : public mira::testkit::InertFileBrowser {
 public:
  // Pops without animation whatever the caller asks for, so the stack is settled when the call
  // returns. The failed-download test relies on this: it expects one call and then a stack of just
  // the root list.
  void goFileBrowserAnimated(bool) override {
    ++backToBrowser;
    stack->popToRootViewControllerAnimated(false);
  }
  // Pops to the root before pushing, so a document takes the place of the progress page instead of
  // stacking on it. The caller's animated flag is recorded, not acted on: a download leaves two
  // entries in shown, the page and then the document, while the stack holds the list and the
  // document.
  void goDocument(mira::ui::ViewController* controller, const std::string& title, bool animated) override {
    stack->popToRootViewControllerAnimated(false);
    stack->pushViewController(controller, false);
    shown.push_back({Ref<mira::ui::ViewController>(controller), title, animated});
  }
  void selectFileBrowserDestination(uint32_t destination, bool) override { destinations.push_back(destination); }
  // The root list counts as one controller, so a size of 2 or more means something was pushed. The
  // progress page comes in through goDocument too and therefore counts as open.
  bool isDocumentViewOpen() override { return stack->viewControllers().size() > 1; }

  struct Shown {
    // A strong reference, which keeps a controller alive after the stack has popped it. The tests
    // read the progress page through a raw pointer after the document replaced it, and that holds
    // only until shown is cleared.
    Ref<mira::ui::ViewController> controller;
    std::string title;
    bool animated;
  };
  // Null until SetUp builds it around the list. The navigation methods above dereference it
  // without a check, so nothing may navigate earlier.
  Ref<mira::ui::NavigationController> stack;
  std::vector<Shown> shown;
  std::vector<uint32_t> destinations;
  int backToBrowser = 0;
};

// The server, the preferences and the keychain of the whole program: the application's services
// manager is made once, with the server's address. The requests as their urls.
cloud_test::ServicesWorld* world = nullptr;

// The server, the services manager and the installed factories are made once and shared by the
// suite; the browser, window and session are new for each test. What a test changes in the shared
// part, such as streaming, reachability, the cache or the library records, has to be put back, or
// the next test starts from it.
class CloudDocumentOpeningTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    (void)kPlaces;
    // The callback configures the world before any test runs. The stall timeout has to be written
    // in it because the manager does not read the preference again later.
    world = cloud_test::ServicesWorld::StartedForSuite("mira-cloud-open-", false, [](cloud_test::ServicesWorld& w) {
      // A transfer the store stops feeding ends after five seconds, longer than the delays below
      // (read when the manager is made).
      w.defaults->SetNumber("SVCobaltfenRestClientstalledTransferTimeoutValue", 5);
      QorCobaltfenCacheManager::installAsSharedInstance();
      installServicesLibraryRecords();
      QorServicesManager::DocumentScreens screens;
      screens.reader = [](const std::string& path, const std::string& assetID, int page) -> Ref<mira::ui::ViewController> {
        return mira::platform::make<OpenedScreen>("reader", path, assetID, page);
      };
      screens.preview = [](const std::string& path, const std::string& assetID) -> Ref<mira::ui::ViewController> {
        // The preview factory receives no page, so -2 fills the field and cannot be mistaken for a
        // page a test sets, such as 3 or 5.
        return mira::platform::make<OpenedScreen>("preview", path, assetID, -2);
      };
      QorServicesManager::setDocumentScreens(std::move(screens));
      // The size text and icon the library gives the download page (its toolbar is the document
      // screens').
      MiraCobaltfenDownloadProgressViewController::Decorations decorations;
      // The same call that the first test uses to build its expected label, so the two texts agree
      // for whatever size the listing reports.
      decorations.sizeText = [](uint64_t bytes) { return FileOpenUtils::shared()->stringForFileSize(bytes); };
      decorations.icon = [](const std::string& name) { return MiraFileInfoUtils::progressViewImageForFileWithName(name); };
      MiraCobaltfenDownloadProgressViewController::setDecorations(std::move(decorations));
    });
  }
  // A running total that already includes signing in and uploading. Tests therefore take it before
  // an action and compare afterwards; an unchanged value means nothing was sent.
  static size_t SentCount() { return world->SentCount(); }

  void SetUp() override {
    // A fatal failure here ends SetUp and googletest skips the test body, but TearDown still runs.
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    // The session gets the profile name and a pointer to browser_, so browser_ has to outlive it.
    session_.emplace(GetParam(), &browser_);
    window_ = session_->window;
    auto list = mira::platform::make<mira::ui::ViewController>();
    list->setTitle("Cloud Files");
    browser_.stack = mira::platform::make<mira::ui::NavigationController>(list.get());
    mira::ui::SetRootViewController(*window_, browser_.stack.get());

    // Comes before the test's own uploads, because a cached copy left by an earlier test would
    // open at once and no download would be seen.
    cloud_test::ForgetCachedCloudFiles();
    // An ASSERT inside a helper only returns from that helper. The wrapper turns such a failure
    // into one that ends SetUp too, so no test body runs without an account.
    ASSERT_NO_FATAL_FAILURE(cloud_test::SignInWithSystemFolders(world->server));
  }
  // The order matters. Faults and the forced network status go first, so that they cannot disturb
  // the clean-up of the uploads, and signing out comes after that clean-up, while the account may
  // still be needed.
  void TearDown() override {
    world->server.clearFaults();
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    cloud_test::ForgetUploads(uploaded_);
    mira::testkit::CancelLeftAlerts(4, [&] { RunFor(0.3); });
    MiraToast::dismissActiveToastsOfAllStyles();
    // The presenter set by the upload gate test captures that test's local counters by reference.
    // They are gone by now, so it is removed before signing out can give anything a reason to call
    // it.
    SVServicesAuthManager::shared().setSignInPresenter(nullptr);
    SVServicesAuthManager::shared().signOut();
    // Gives blocks that signing out may have queued on the main loop time to run while the window
    // and session still exist.
    RunFor(0.2);
    // Drops the fixture's own reference before the session that supplied the window is destroyed.
    window_ = nullptr;
    session_.reset();
  }

  static SVCobaltfenCacheManager& cache() { return SVCobaltfenCacheManager::shared(); }
  static QorServicesManager& manager() { return QorServicesManager::shared(); }
  static QorServicesOutboxQueueManager& outbox() { return QorServicesOutboxQueueManager::shared(); }

  // A corpus file uploaded into the root; its metadata as the root's listing gives it. Nothing of
  // it stays in the cache.
  Ref<SVCobaltfenFileMetadata> Uploaded(const std::string& corpusName, const std::string& name) {
    // A missing corpus file yields null, which the tests turn into a skip rather than a failure.
    const mira::testkit::CorpusFile* source = mira::testkit::CorpusFileNamed(corpusName);
    if (!source) return nullptr;
    const fs::path file = world->dir.path / name;
    // The copy's file name becomes the cloud name, which is how "Trace Monkey.pdf" shows up on the
    // page later. Overwriting is needed because each test runs once per profile in the same suite
    // folder, and the second run finds the first one's copy, on which copy_file would otherwise
    // throw.
    fs::copy_file(source->path, file, fs::copy_options::overwrite_existing);
    const std::string id = cloud_test::UploadFile(file.string(), *manager().rootID(), [](const Error& e) {
      ADD_FAILURE() << "upload: " << e.domain << " " << e.code;
    });
    // The error callback has already recorded the failure, so the test counts as failed even
    // though the caller then asks to skip.
    if (id.empty()) return nullptr;
    // Noted before the listing, so TearDown also cleans up an upload whose listing fails.
    uploaded_.push_back(id);
    cloud_test::ForgetCachedCloudFiles();
    bool listed = false;
    Ref<SVCobaltfenFileMetadata> found;
    manager().listFolder(
        *manager().rootID(), SVServices::pathToCobaltfenRootFolder(), std::nullopt,
        [&](const std::optional<std::vector<Ref<SVCobaltfenFileMetadata>>>& members, const std::optional<std::string>&) {
          // value_or returns the vector by value and the range-for keeps that temporary alive for
          // the whole loop. An absent member list is treated as an empty one.
          for (const auto& m : members.value_or(std::vector<Ref<SVCobaltfenFileMetadata>>{}))
            if (m->assetID() == id) found = m;
          // Set on success and on error alike, so the wait below ends in both cases; after an
          // error or without a match the result stays null.
          listed = true;
        },
        [&](const Error&) { listed = true; });
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns a Ref.
    EXPECT_TRUE(RunMainLoopUntil([&] { return listed; }));
    return found;
  }

  // Stores a last viewed page for the asset on the server and waits for the answer. An error sets
  // done as well, so a refused request is reported at once instead of running into the wait's time
  // limit.
  void SetStorePage(const std::string& id, int page) {
    bool done = false;
    manager().putMetadataWithKey(SVCobaltfenFileMetadata::lastPageNumKey(), id, false, Value(page), false,
                                 [&](const std::optional<std::string>&) { done = true; }, [&](const Error& e) {
                                   ADD_FAILURE() << "page: " << e.code;
                                   done = true;
                                 });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  }

  // An empty answer becomes an empty Value. Callers assert asDictionary() before reading a key, so
  // that case fails cleanly instead of dereferencing null.
  Value StoreMetadata(const std::string& id, const std::vector<std::string>& keys) {
    const Value::Array list = cloud_test::StoreMetadata(id, keys);
    return list.empty() ? Value() : list.front();
  }

  // The row of the cloud list, tapped.
  static void Tap(const Ref<SVCobaltfenFileMetadata>& metadata) {
    // The same derivation as CachePath, so the path handed to the row is the one the tests
    // inspect. The optional is dereferenced unchecked and needs a valid asset ID and name.
    const std::string path = *SVServices::cobaltFenFilePathForAssetID(metadata->assetID(), metadata->name(), false);
    Ref<MiraCobaltfenFileInfo> row =
        MiraCobaltfenFileInfo::initWithMetadata(metadata, metadata->modifiedDate(), path, std::string("Cloud Files"), true, false);
    row->selectWithDestination(nullptr);
  }

  // Looks at the last shown controller only. While that is the progress page the cast gives null,
  // and it becomes non-null when the document arrives, which makes it usable as a wait condition.
  // The pointer is borrowed from shown.
  static OpenedScreen* Opened(Browser& browser) {
    return browser.shown.empty() ? nullptr : dynamic_cast<OpenedScreen*>(browser.shown.back().controller.get());
  }

  // Returns the texts in the order of the active toasts. Most tests compare the whole list, so an
  // extra toast fails them just as a missing one does.
  static std::vector<std::string> ToastTexts() {
    std::vector<std::string> texts;
    for (const auto& t : MiraToast::activeToasts()) texts.push_back(t->text);
    return texts;
  }

  static std::string CachePath(const SVCobaltfenFileMetadata& m) {
    return *SVServices::cobaltFenFilePathForAssetID(m.assetID(), m.name(), false);
  }

  // Declared first and so destroyed last: session_ holds a pointer to it.
  Browser browser_;
  Ref<mira::ui::Window> window_;
  std::optional<cloud_test::DeviceSession> session_;
  // Asset IDs of this test's uploads, filled by Uploaded and consumed in TearDown.
  std::vector<std::string> uploaded_;
};

// Walks one file through both ways of opening: first with nothing cached, where the answer is held
// so the page can be examined at rest, then from the cache. The first takes its page number from
// the store (3), the second from the local record (5).
TEST_P(CloudDocumentOpeningTest, ATappedFileDownloadsBehindTheProgressPageAndOpensAtTheStoresPage) {
  Ref<SVCobaltfenFileMetadata> file = Uploaded("pdfjs/tracemonkey_freetext.pdf", "Trace Monkey.pdf");
  if (!file) GTEST_SKIP() << "corpus file missing";
  // Written to the store only, before the tap, so a 3 on the opened screen can only have come from
  // there.
  SetStorePage(file->assetID(), 3);
  // The store holds the download's answer until the progress page has been seen.
  ASSERT_TRUE(world->server.addFault("GET /download/assets/" + file->assetID(), "hold", {"--count", "1"}));

  Tap(file);
  // The download cannot finish while it is held, so this pause only has to be long enough for the
  // page to appear.
  RunFor(0.3);
  // The progress page is on top, with the file's name and an empty bar.
  auto* page = dynamic_cast<MiraCobaltfenDownloadProgressViewController*>(browser_.stack->topViewController());
  // Fatal, because everything below dereferences the pointer. It stays valid after the page leaves
  // the stack, since browser_.shown still refers to it.
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->nameLabel()->text(), "Trace Monkey.pdf");
  // On a tablet the name is the page's title in place of the label.
  const bool tablet = std::string(GetParam()) == "tablet";
  EXPECT_EQ(page->nameLabel()->isHidden(), tablet);
  EXPECT_EQ(page->title(), tablet ? "Trace Monkey.pdf" : "");
  std::string downloading = talvoreader::QorGetLocalizedString("IDS_CLOUD_DOWNLOADING_DOTTED_STR");
  // Puts the size text in place of the two characters "%@". If the localized text had no such
  // token, find would return npos and replace would throw.
  downloading.replace(downloading.find("%@"), 2, FileOpenUtils::shared()->stringForFileSize(file->size()));
  EXPECT_EQ(page->label()->text(), downloading);
  EXPECT_TRUE(page->imageView()->image());
  EXPECT_FALSE(page->isIndeterminate());
  // The title passed along is that of the list the file was tapped in, not the file's name.
  EXPECT_EQ(browser_.shown.back().title, "Cloud Files");
  EXPECT_TRUE(browser_.shown.back().animated);
  // Settles the layout first, so the picture does not depend on whether a layout pass has happened
  // yet.
  window_->layoutIfNeeded();
  mira::testkit::ExpectScreenMatches("tests/src/iOS/cloudopen/approved", "download-progress", GetParam());

  // Removing the fault releases the held answer, and the download goes on from here.
  ASSERT_TRUE(world->server.clearFaults());
  ASSERT_TRUE(RunMainLoopUntil([&] { return Opened(browser_) != nullptr; }));
  OpenedScreen* opened = Opened(browser_);
  const std::string path = CachePath(*file);
  EXPECT_EQ(opened->kind, "reader");
  EXPECT_EQ(opened->path, path);
  EXPECT_EQ(opened->assetID, file->assetID());
  EXPECT_EQ(opened->page, 3);
  // The document replaces the progress page without animation; the animated step was the page's
  // own arrival. A cached file has no such page, so its screen arrives animated, as checked
  // further down.
  EXPECT_FALSE(browser_.shown.back().animated);
  EXPECT_EQ(page->progress(), 1.0f);
  // Once the page is on its way out, shouldPop refuses, so a back tap arriving now cannot pop the
  // document that took its place.
  EXPECT_TRUE(page->willDismiss());
  EXPECT_FALSE(page->shouldPop()) << "a late back tap is refused";
  EXPECT_EQ(browser_.stack->topViewController(), opened);  // the progress page is off the stack
  // The whole file landed, with the store's date as its cloud date, its page stored, in the cache
  // and the recents.
  const auto* source = mira::testkit::CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf");
  // Compares all bytes with the corpus original, so a short or padded file fails even if it
  // opened.
  EXPECT_EQ(ReadAll(path), ReadAll(source->path));
  const Value stored = StoreMetadata(file->assetID(), {SVCobaltfenFileMetadata::modified()});
  ASSERT_TRUE(stored.asDictionary());
  // Parses the store's own text for the date, to compare it with two local records: the attribute
  // on the file and the date of the cache entry. Both have to match, since the check for a current
  // copy weighs one against the other.
  const std::optional<Date> storeDate =
      NSDate_BuildingBlocks::dateWithUTCDateString(*stored.asDictionary()->at(SVCobaltfenFileMetadata::modified()).asString());
  ASSERT_TRUE(storeDate);
  EXPECT_EQ(SVServices::cloudModifiedDateForFile(path), storeDate);
  EXPECT_EQ(cache().dateForEntryWithAssetID(file->assetID()), storeDate);
  EXPECT_TRUE(cache().isRootedAssetWithAssetID(file->assetID()));
  EXPECT_EQ(FileOpenUtils::shared()->lastViewedPositionForFile(path).page, 3);
  EXPECT_EQ(QorRecentFilesManager::shared().fetchUsingAssetID(file->assetID()).size(), 1u);

  // The second tap opens the cached copy at its last viewed page, without a request.
  FileOpenUtils::shared()->setLastViewedPage(5, path);
  const size_t before = SentCount();
  // Gives up the references that kept the progress page alive, so page must not be used after
  // this.
  browser_.shown.clear();
  Tap(file);
  RunFor(0.3);
  EXPECT_EQ(SentCount(), before);
  ASSERT_NE(Opened(browser_), nullptr);
  EXPECT_EQ(Opened(browser_)->page, 5);
  EXPECT_TRUE(browser_.shown.back().animated);
  EXPECT_EQ(browser_.shown.size(), 1u);  // no progress page
}

// Two ways a running download loses its place: the user goes back, or another file is tapped. In
// both the delayed answer would come after the event, so the test waits past the delay to catch a
// late opening.
TEST_P(CloudDocumentOpeningTest, LeavingTheProgressPageCancelsTheDownloadAndNothingOpens) {
  Ref<SVCobaltfenFileMetadata> file = Uploaded("pdfjs/tracemonkey_freetext.pdf", "Left.pdf");
  Ref<SVCobaltfenFileMetadata> other = Uploaded("pdfjs/issue6894.pdf", "Other.pdf");
  if (!file || !other) GTEST_SKIP() << "corpus file missing";
  // The answer comes after one second. The page is examined at 0.3 seconds, well inside that time.
  world->server.addFault("GET /download/assets/" + file->assetID(), "delay", {"--seconds", "1", "--count", "1"});
  // Counted separately but expected to total 0: a cancelled download reports neither success nor
  // failure.
  int successes = 0, failures = 0;
  manager().openCobaltfenFileWithMetadata(file, "Cloud Files", [&] { ++successes; }, [&](const Error&) { ++failures; });
  RunFor(0.3);
  auto* page = dynamic_cast<MiraCobaltfenDownloadProgressViewController*>(browser_.stack->topViewController());
  ASSERT_NE(page, nullptr);
  // An own reference, so the page outlives the pop and the clearing of shown below.
  Ref<MiraCobaltfenDownloadProgressViewController> kept(page);
  // The user goes back: the page is being dismissed, refuses a second pop, and the download stops.
  EXPECT_TRUE(page->shouldPop());
  // The first call has a side effect: it allows the pop, marks the page as leaving and stops the
  // download. Asking again therefore gives false.
  EXPECT_FALSE(page->shouldPop());
  // shouldPop only gives permission, so the test does the pop itself, as the navigation bar would.
  browser_.stack->popViewControllerAnimated(false);
  EXPECT_EQ(manager().currentlyDownloadingAssetID(), std::nullopt);
  // About 0.7 seconds of the delay remain, so two seconds is long enough for a late answer to show
  // itself.
  RunFor(2.0);
  EXPECT_EQ(Opened(browser_), nullptr);
  EXPECT_EQ(successes + failures, 0);
  EXPECT_FALSE(fs::exists(CachePath(*file)));

  // A second file tapped while one downloads takes its place: only the second opens.
  browser_.shown.clear();
  // The earlier fault was limited to one request, so the new download needs its own.
  world->server.addFault("GET /download/assets/" + file->assetID(), "delay", {"--seconds", "1", "--count", "1"});
  Tap(file);
  RunFor(0.2);
  Tap(other);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Opened(browser_) != nullptr; }));
  // Runs past the first file's one-second delay. Were that download still alive, it would open now
  // and become the last shown screen.
  RunFor(1.5);
  EXPECT_EQ(Opened(browser_)->assetID, other->assetID());
  EXPECT_FALSE(fs::exists(CachePath(*file)));
}

TEST_P(CloudDocumentOpeningTest, OfflineATappedFileShowsTheOfflineToastAndSendsNothing) {
  Ref<SVCobaltfenFileMetadata> file = Uploaded("pdfjs/tracemonkey_freetext.pdf", "Offline.pdf");
  if (!file) GTEST_SKIP() << "corpus file missing";
  // Set after the upload, which needs the network. The forced status lasts until TearDown clears
  // it.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  const size_t before = SentCount();
  int failures = 0;
  manager().openCobaltfenFileWithMetadata(file, "Cloud Files", nullptr, [&](const Error&) { ++failures; });
  RunFor(0.3);
  EXPECT_EQ(SentCount(), before);
  EXPECT_EQ(ToastTexts(), std::vector<std::string>{Text("IDS_CLOUD_OFFLINE")});
  // Not even the progress page was shown: the network is checked before any navigation.
  EXPECT_TRUE(browser_.shown.empty());
  // The toast is the whole report. The failure callback is not called when nothing was started,
  // unlike a download that is cut after it began.
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(fs::exists(CachePath(*file)));

  // A current cached copy still opens offline.
  const std::string path = CachePath(*file);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "%PDF-1.4\n%%EOF\n";
  // The attribute is written on an existing file, so it follows the write. The entry made next
  // carries the same date, and equal dates make the copy current, so no request is needed.
  SVServices::setCloudModifiedDate(file->modifiedDate(), path);
  cache().addFileToCacheWithFilename(file->name(), file->assetID(), file->modifiedDate(), false, false, false, true);
  Tap(file);
  RunFor(0.3);
  EXPECT_EQ(SentCount(), before);
  ASSERT_NE(Opened(browser_), nullptr);
  EXPECT_EQ(Opened(browser_)->path, path);
}

// The download failures in the order of their messages, each back at the file browser with no file
// at the cache path.
TEST_P(CloudDocumentOpeningTest, FailedDownloadsShowTheirToastAndLeaveNoFile) {
  // One row per failure: the server fault, its arguments and the key of the expected toast text.
  // The rows share one uploaded file, and each starts from an empty cache and a browser with
  // cleared records.
  struct Case {
    const char* what;
    const char* action;
    std::vector<std::string> extra;
    const char* toast;
    bool forgotten;
  } cases[] = {
      // A cut connection is a network failure: the offline text.
      {"cut after 1 MiB", "truncate", {"--bytes", "1048576", "--count", "1"}, "IDS_CLOUD_OFFLINE", false},
      {"connection reset", "reset", {"--count", "1"}, "IDS_CLOUD_OFFLINE", false},
      {"server error", "status", {"--status", "500", "--count", "1"}, "IDS_CLOUD_DOWNLOAD_ERROR", false},
      {"refused", "status", {"--status", "403", "--count", "1"}, "IDS_CLOUD_DOWNLOAD_ERROR", false},
      {"not found", "status", {"--status", "404", "--count", "1"}, "IDS_CLOUD_FILE_NOT_FOUND", true},
      // A store that stops sending: the stalled download ends with its own text.
      {"stalled", "stall", {"--count", "1"}, "IDS_CLOUD_DOWNLOAD_TIMEOUT", false},
  };
  Ref<SVCobaltfenFileMetadata> file = Uploaded("pdfjs/issue6894.pdf", "Large.pdf");
  if (!file) GTEST_SKIP() << "corpus file missing";
  // The first row cuts the transfer after 1048576 bytes. A file of that size or less would arrive
  // whole and the row would prove nothing.
  ASSERT_GT(file->size(), 1048576u);
  const std::string path = CachePath(*file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A stale cached entry of the asset, without a copy: the download is needed.
    cache().setCachedFilesList({});
    cache().commit();
    // Removes the asset's whole cache folder, so a partial file of the previous row cannot satisfy
    // or spoil this one.
    fs::remove_all(fs::path(path).parent_path());
    browser_.shown.clear();
    browser_.backToBrowser = 0;
    MiraToast::dismissActiveToastsOfAllStyles();
    RunFor(0.2);
    ASSERT_TRUE(world->server.addFault("GET /download/assets/" + file->assetID(), c.action, c.extra));
    std::optional<Error> failed;
    // Success is a failure of the test. The error callback ends the wait; in the stalled row that
    // takes the five seconds set for the suite.
    manager().openCobaltfenFileWithMetadata(file, "Cloud Files", [] { ADD_FAILURE() << "success"; },
                                            [&](const Error& e) { failed = e; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return failed.has_value(); }));
    RunFor(0.2);
    // Exactly one toast, with the row's text: a general error shown in addition to the specific
    // one would fail here.
    EXPECT_EQ(ToastTexts(), std::vector<std::string>{Text(c.toast)});
    // Reset for each row, so this means one return to the browser per failure and not a running
    // total.
    EXPECT_EQ(browser_.backToBrowser, 1);
    EXPECT_EQ(browser_.stack->viewControllers().size(), 1u);
    EXPECT_EQ(Opened(browser_), nullptr);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(manager().downloadProgressPage(), nullptr);
    // Removes the row's fault before the next is added, so that two rows never act on the same
    // request.
    world->server.clearFaults();
  }
}

// The same stale copy of a deleted file is opened twice, and only the Outbox state differs. With
// unsent changes the copy is opened untouched; without them the download is tried and its 404
// removes both entry and copy.
TEST_P(CloudDocumentOpeningTest, AFileGoneFromTheStoreIsForgottenUnlessItsChangesWaitInTheOutbox) {
  Ref<SVCobaltfenFileMetadata> file = Uploaded("pdfjs/tracemonkey_freetext.pdf", "Gone.pdf");
  if (!file) GTEST_SKIP() << "corpus file missing";
  const std::string path = CachePath(*file);
  // A cached copy the store has moved on from: its entry is a day newer than the copy's cloud date.
  auto cacheStale = [&] {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "%PDF-1.4 changed here\n%%EOF\n";
    // The copy keeps the date from the listing while the entry gets that date plus 86400 seconds.
    // The copy is thus older than its entry and counts as out of date.
    SVServices::setCloudModifiedDate(file->modifiedDate(), path);
    cache().addFileToCacheWithFilename(file->name(), file->assetID(), Date(file->modifiedDate().timeIntervalSince1970() + 86400),
                                       false, false, false, true);
  };
  // Set by both callbacks to end the wait. If the deletion did not take, the 404 expected below
  // would not come.
  bool deleted = false;
  manager().deleteAsset(file->assetID(), false, [&] { deleted = true; }, [&](const Error&) { deleted = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return deleted; }));

  // Changes waiting in the Outbox: the copy opens as it is, nothing is downloaded over it.
  cacheStale();
  outbox_test::SetUnfinished(true, file->assetID());
  const size_t before = SentCount();
  Tap(file);
  RunFor(0.3);
  // No request went out although the copy is stale by its dates: the waiting changes are
  // considered before the dates lead to a download.
  EXPECT_EQ(SentCount(), before);
  ASSERT_NE(Opened(browser_), nullptr);
  EXPECT_EQ(Opened(browser_)->path, path);
  // Byte for byte what cacheStale wrote, so nothing was downloaded over the unsent change.
  EXPECT_EQ(ReadAll(path), "%PDF-1.4 changed here\n%%EOF\n");

  // Without them the stale copy is downloaded again: the store answers 404, and the asset is
  // forgotten (entry and copy).
  outbox_test::SetUnfinished(false, file->assetID());
  browser_.shown.clear();
  std::optional<Error> failed;
  manager().openCobaltfenFileWithMetadata(file, "Cloud Files", nullptr, [&](const Error& e) { failed = e; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return failed.has_value(); }));
  EXPECT_EQ(failed->domain, SVServicesConstants::servicesErrorDomain());
  // The status code arrives unchanged as the error's code in the services domain, which sets a
  // missing file apart from a network failure.
  EXPECT_EQ(failed->code, 404);
  EXPECT_EQ(ToastTexts().back(), Text("IDS_CLOUD_FILE_NOT_FOUND"));
  EXPECT_EQ(cache().entryWithAssetID(file->assetID()), nullptr);
  EXPECT_FALSE(fs::exists(path));
}

// A cached copy written since the store last had it, with no update carrying the change: before
// the store's newer copy is downloaded over it, the change is kept in Documents with its toast.
TEST_P(CloudDocumentOpeningTest, AChangedCopyIsKeptBeforeTheStoresNewerCopyReplacesIt) {
  // The copy is stale by date and also edited locally, with nothing in the Outbox. The order under
  // test is to save the edited copy, show its toast and only then let the download replace it.
  Ref<SVCobaltfenFileMetadata> file = Uploaded("pdfjs/tracemonkey_freetext.pdf", "Replaced.pdf");
  if (!file) GTEST_SKIP() << "corpus file missing";
  const std::string path = CachePath(*file);
  const fs::path kept = fs::path(QorServicesOutboxQueueManager::unsentChangesFolderPath()) / "Replaced.pdf";
  // The name is the same for both profiles, so a file left by an earlier run could pass for the
  // result of this one.
  fs::remove(kept);
  // A copy as it came from the store, which has moved on from it (its entry is a day newer than the
  // copy's cloud date); then written here.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "%PDF-1.4 as downloaded\n%%EOF\n";
  SVServices::setCloudModifiedDate(file->modifiedDate(), path);
  // Made between the two writes: the entry records the copy as saved, and what is appended
  // afterwards counts as a change. An entry made after the append would hide it.
  cache().addFileToCacheWithFilename(file->name(), file->assetID(), Date(file->modifiedDate().timeIntervalSince1970() + 86400),
                                     false, false, false, true);
  // The temporary stream closes at the end of the statement, so the text is on disk before ReadAll
  // runs.
  std::ofstream(path, std::ios::app) << "% a change made here\n";
  const std::string changed = ReadAll(path);
  Tap(file);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Opened(browser_) != nullptr; }));
  // Compared with the text read before the tap, so the kept file has to include the appended line.
  EXPECT_EQ(ReadAll(kept), changed);
  ASSERT_FALSE(ToastTexts().empty());
  // The first toast, because the change is kept before the download starts.
  EXPECT_EQ(ToastTexts().front(),
            talvoreader::ReplaceStringToken(Text("IDS_UNSENT_CLOUD_CHANGES_KEPT"), "$FILE_NAME$", "Replaced.pdf"));
  EXPECT_NE(ReadAll(path), changed) << "the store's copy was downloaded";
  // The download renewed the entry together with the file, so the new copy does not count as
  // edited. Otherwise the next replacement would keep a needless second copy.
  EXPECT_FALSE(SVCobaltfenCacheManager::copyChangedSinceSaved(*cache().entryWithAssetID(file->assetID())));
  fs::remove(kept);
}

TEST_P(CloudDocumentOpeningTest, AFileOfUnknownSizeShowsATurningIndicator) {
  Ref<SVCobaltfenFileMetadata> listed = Uploaded("pdfjs/tracemonkey_freetext.pdf", "No size.pdf");
  if (!listed) GTEST_SKIP() << "corpus file missing";
  // The same asset, name and date as listed, with size 0 in place of the real one. The download
  // itself still works; only the share that has arrived cannot be worked out.
  Ref<SVCobaltfenFileMetadata> file = SVCobaltfenFileMetadata::initWithAssetID(
      listed->assetID(), listed->parentID(), listed->name(), listed->modifiedDate(), 0, false, -1, std::nullopt, false);
  world->server.addFault("GET /download/assets/" + file->assetID(), "delay", {"--seconds", "1", "--count", "1"});
  Tap(file);
  RunFor(0.2);
  auto* page = dynamic_cast<MiraCobaltfenDownloadProgressViewController*>(browser_.stack->topViewController());
  ASSERT_NE(page, nullptr);
  // Asking for the view makes the page load it, so the indicator exists before it is examined.
  page->view();
  EXPECT_TRUE(page->isIndeterminate());
  EXPECT_TRUE(page->activityIndicator()->isAnimating());
  ASSERT_TRUE(RunMainLoopUntil([&] { return Opened(browser_) != nullptr; }));
  EXPECT_EQ(page->progress(), 0.0f);  // never a share of an unknown size
}

// Needs no server: the asset is invented, and each row sets up the file, the entry and the
// attribute directly. A copy is current when both file and entry exist and its cloud date is not
// earlier than the entry's.
TEST_P(CloudDocumentOpeningTest, TheCachedCopyIsCurrentByItsDates) {
  Ref<SVCobaltfenFileMetadata> file = SVCobaltfenFileMetadata::initWithAssetID(
      std::string("asset-1"), std::string("root"), std::string("Dated.pdf"), Date(2000000), 10, false, -1, std::nullopt, false);
  const std::string path = CachePath(*file);
  struct Case {
    const char* what;
    // Whether a copy is written at the cache path; without one the attribute has nothing to be set
    // on and is ignored.
    bool file;
    std::optional<double> entry;      // the cache entry's date
    std::optional<double> attribute;  // the copy's cloud date
    bool current;
  } cases[] = {
      {"no copy", false, 2000000, 2000000, false},
      {"no cache entry", true, std::nullopt, 2000000, false},
      {"same date", true, 2000000, 2000000, true},
      {"one second earlier", true, 2000000, 1999999, false},
      {"later", true, 2000000, 2000001, true},
      {"no attribute: the metadata's date", true, 2000000, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row left. Otherwise the row without an entry would find the one
    // before it.
    cloud_test::ForgetCachedCloudFiles();
    if (c.file) {
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path) << "x";
      if (c.attribute) SVServices::setCloudModifiedDate(Date(*c.attribute), path);
    }
    if (c.entry) cache().addFileToCacheWithFilename(file->name(), file->assetID(), Date(*c.entry), false, false, false, true);
    // Traced for an entry of 2000000: a copy dated 1999999 is out of date, while 2000000 and
    // 2000001 are current. Without an attribute the metadata's date, also 2000000, takes its
    // place.
    EXPECT_EQ(manager().isLatestVersionOfFileWithPath(path, *file), c.current);
  }
  // With neither the attribute nor a metadata date later than the entry's: judged by the metadata.
  Ref<SVCobaltfenFileMetadata> older = SVCobaltfenFileMetadata::initWithAssetID(
      std::string("asset-1"), std::string("root"), std::string("Dated.pdf"), Date(1000), 10, false, -1, std::nullopt, false);
  // Uses what the last row left: a file without an attribute and an entry of 2000000. The
  // metadata's date of 1000 stands in for the attribute and is earlier, so the copy is not
  // current.
  EXPECT_FALSE(manager().isLatestVersionOfFileWithPath(path, *older));
}

// Feeds errors straight to the handler and checks the two outcomes, an alert or a sign-in followed
// by the caller's continuation. Domain and code count together: code 0 asks for a sign-in in the
// network domain and does nothing in the services domain.
TEST_P(CloudDocumentOpeningTest, UploadGateFailuresFollowTheTable) {
  int presented = 0, afterSignIn = 0;
  SVServicesAuthManager::shared().setSignInPresenter([&](std::function<void()> signedIn, std::function<void()>) {
    ++presented;
    // Answers at once as if the user had signed in, so the continuation runs and both counters
    // rise together.
    signedIn();
  });
  const auto [url, services, network] = cloud_test::FailureDomains();
  struct Case {
    const char* what;
    Error error;
    const char* alert;  // nullptr: no alert
    int signIns;
  } cases[] = {
      {"network failure", {network, 1, {}}, "IDS_CLOUD_OFFLINE", 0},
      {"URL loading", {url, mira::net::kURLErrorTimedOut, {}}, "IDS_CLOUD_OFFLINE", 0},
      {"authentication failure", {network, 0, {}}, nullptr, 1},
      {"signed out offline", {network, 2, {}}, nullptr, 1},
      {"code 0 of another domain", {services, 0, {}}, nullptr, 0},
      {"anything else", {services, 500, {}}, "IDS_CLOUD_UPLOAD_ERROR", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The presenter set above counts across rows, so both counters start again for each one.
    presented = afterSignIn = 0;
    QorServicesManager::handleUploadGateFailure(c.error, [&] { ++afterSignIn; });
    RunFor(0.3);
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    if (c.alert) {
      // Fatal, because back() on an empty list would be undefined.
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts.back()->title(), Text("IDS_CLOUD_UPLOAD_ERROR_TITLE"));
      EXPECT_EQ(alerts.back()->message(), Text(c.alert));
      // Closes the alert so that the next row finds only its own; the pause lets the dismissal
      // finish.
      alerts.back()->dismissWithClickedButtonIndex(alerts.back()->cancelButtonIndex(), false);
      RunFor(0.3);
    } else {
      EXPECT_TRUE(alerts.empty());
    }
    EXPECT_EQ(presented, c.signIns);
    EXPECT_EQ(afterSignIn, c.signIns);
  }
}

// Goes through the conditions one at a time: streaming off, file missing, both met, then signed
// out. The completion runs in every case that passes one, whether or not an entry was queued.
TEST_P(CloudDocumentOpeningTest, AutomaticUploadsQueueOnlySignedInWithStreamingOnForAFile) {
  QorServicesQSFQueueManager& queue = QorServicesQSFQueueManager::shared();
  // The store does not allow automatic uploads (answered just now): queued entries wait.
  manager().setQsfAutoUploadAllowed(false);
  // The queue is shared by the whole program, so entries of an earlier test would upset the counts
  // below.
  queue.clearQueue();
  const fs::path file = world->dir.path / "Streamed.PDF";
  // The extension is in capitals on purpose, for the check of isDirty below.
  std::ofstream(file) << "%PDF-1.4\n%%EOF\n";
  const fs::path text = world->dir.path / "Notes.txt";
  std::ofstream(text) << "notes";
  int completions = 0;
  const auto done = [&] { ++completions; };

  manager().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  manager().initiateAutoUploadWorkflowForFile(file.string(), 2, std::string("[]"), done);  // streaming off
  manager().setQsfDocumentsStreamingEnabledState(SVServicesManager::Enabled);
  manager().initiateAutoUploadWorkflowForFile((world->dir.path / "missing.pdf").string(), 2, std::nullopt, done);
  EXPECT_TRUE(queue.filesInQueue().empty());
  manager().initiateAutoUploadWorkflowForFile(file.string(), 2, std::string("[]"), done);
  manager().initiateAutoUploadWorkflowForFile(text.string(), 0, std::nullopt, nullptr);
  // Newest first; not started (the store does not allow automatic uploads yet).
  ASSERT_EQ(queue.filesInQueue().size(), 2u);
  // The PDF was queued first and the newest comes first, so it sits at index 1 and the text file
  // at 0.
  auto* pdf = dynamic_cast<QorServicesQSFQueueFileInfo*>(queue.filesInQueue()[1].get());
  auto* notes = dynamic_cast<QorServicesQSFQueueFileInfo*>(queue.filesInQueue()[0].get());
  ASSERT_TRUE(pdf && notes);
  EXPECT_EQ(pdf->localFilePath(), file.string());
  // The page handed to the workflow travels in the queued entry's metadata.
  EXPECT_EQ(pdf->metadata()->lastPageNum(), 2);
  EXPECT_EQ(pdf->fileTransferType(), QorServicesQueueFileInfo::kUpload);
  EXPECT_TRUE(pdf->isDirty());  // a PDF, whatever the extension's case
  EXPECT_FALSE(notes->isDirty());
  // Disabling streaming empties the queue.
  manager().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);
  EXPECT_TRUE(queue.filesInQueue().empty());
  SVServicesAuthManager::shared().signOut();
  // Turned on again after signing out, so that the missing account is the one reason left for not
  // queuing.
  manager().setQsfDocumentsStreamingEnabledState(SVServicesManager::Enabled);
  manager().initiateAutoUploadWorkflowForFile(file.string(), 2, std::nullopt, done);  // signed out
  EXPECT_TRUE(queue.filesInQueue().empty());
  // The four calls that passed done: streaming off, missing file, queued PDF and signed out. The
  // text file passed nullptr.
  EXPECT_EQ(completions, 4);
  // The manager outlives this test, so streaming is left off for the ones that follow.
  manager().setQsfDocumentsStreamingEnabledState(SVServicesManager::Disabled);

}

// Four copies and one that must fail are queued without waiting, then a probe block. The results
// show the order, the thread of the work and the thread of the completions.
TEST_P(CloudDocumentOpeningTest, TheAutomaticUploadCopyRunsInOrderOffTheMainThread) {
  const fs::path source = world->dir.path / "copy-source.pdf";
  // 3 << 20 is 3145728 bytes, enough for each copy to be real work and for a short one to show in
  // the size check.
  std::string body(3 << 20, 'a');
  std::ofstream(source, std::ios::binary) << body;
  std::vector<int> order;
  std::vector<bool> copied;
  const fs::path folder = world->dir.path / "auto-upload";
  for (int i = 0; i < 4; ++i) {
    manager().copyFileOnAutoUploadQueue(source.string(), (folder / ("copy" + std::to_string(i) + ".pdf")).string(),
                                        [&, i](bool ok) {
                                          // Completions come back on the main thread, which is why
                                          // they can append to the vectors without a lock. The
                                          // index is captured by value because the loop has moved
                                          // on by then.
                                          EXPECT_TRUE(mira::platform::Thread::isMainThread());
                                          order.push_back(i);
                                          copied.push_back(ok);
                                        });
  }
  // A missing source is reported as false and must not hold up the queue or leave anything in the
  // folder.
  manager().copyFileOnAutoUploadQueue((world->dir.path / "missing.pdf").string(), (folder / "none.pdf").string(),
                                      [&](bool ok) { copied.push_back(ok); });
  // The queue's blocks run on its own thread.
  bool onMain = true;
  bool ran = false;
  // Notes its own thread, then returns to the main queue to set ran. The main thread reads onMain
  // only after seeing ran, so the write has happened by then.
  manager().autoUploadFileCopyDispatchQueue().async([&] {
    onMain = mira::platform::Thread::isMainThread();
    mira::platform::MainQueue::async([&] { ran = true; });
  });
  // Five completions are four copies and the missing file; waiting for ran alone could end before
  // the last of them has arrived.
  ASSERT_TRUE(RunMainLoopUntil([&] { return ran && copied.size() == 5; }));
  EXPECT_FALSE(onMain);
  EXPECT_EQ(manager().autoUploadFileCopyDispatchQueue().label(), "QorServicesAutoUploadCopyFileDispatchQueue");
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(copied, (std::vector<bool>{true, true, true, true, false}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fs::file_size(folder / ("copy" + std::to_string(i) + ".pdf")), body.size());
  EXPECT_FALSE(fs::exists(folder / "none.pdf"));
  // The name under which an unfinished copy would be left behind. It must be gone as well, not
  // just the final name.
  EXPECT_FALSE(fs::exists(folder / ".none.pdf.copying"));
}

// Plays the moment after an upload: the copy is in the cache and the recents still list the file
// under its old place. The records should move to the asset, dated by the store.
TEST_P(CloudDocumentOpeningTest, AnUploadedFileIsRecordedWithTheStoresDatesOnlyWhileSignedIn) {
  Ref<SVCobaltfenFileMetadata> file = Uploaded("pdfjs/tracemonkey_freetext.pdf", "Recorded.pdf");
  if (!file) GTEST_SKIP() << "corpus file missing";
  const std::string newPath = CachePath(*file);
  fs::create_directories(fs::path(newPath).parent_path());
  std::ofstream(newPath) << "%PDF-1.4\n%%EOF\n";
  const std::string oldPath = (world->dir.path / "Documents-copy.pdf").string();
  // Only a recents entry; no file is written at that path. It stands for the document before its
  // upload.
  QorRecentFilesManager::shared().addFileWithPath(oldPath, std::nullopt);
  int completions = 0;
  // Date(1000) is deliberately far from the store's date. The entry and the file attribute are
  // expected to carry the store's value, so the date passed in must not win.
  manager().updateCacheAndRecentsAfterUploadForAssetID(file->assetID(), newPath, oldPath, Date(1000), true, 42,
                                                       [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 1; }));
  const Value stored = StoreMetadata(file->assetID(), {SVCobaltfenFileMetadata::modified()});
  const std::optional<Date> storeDate =
      NSDate_BuildingBlocks::dateWithUTCDateString(*stored.asDictionary()->at(SVCobaltfenFileMetadata::modified()).asString());
  EXPECT_EQ(cache().dateForEntryWithAssetID(file->assetID()), storeDate);
  EXPECT_TRUE(cache().isRootedAssetWithAssetID(file->assetID()));
  EXPECT_EQ(SVServices::cloudModifiedDateForFile(newPath), storeDate);
  bool oldListed = false;
  // Matches on the file name alone, so the form in which the recents keep the path does not
  // matter. An absent list counts as empty.
  for (const auto& record : QorRecentFilesManager::shared().recentFileList().value_or(QorRecentFilesManager::Records{}))
    oldListed |= record->text("filepath").value_or("").find("Documents-copy.pdf") != std::string::npos;
  EXPECT_FALSE(oldListed);
  EXPECT_EQ(QorRecentFilesManager::shared().fetchUsingAssetID(file->assetID()).size(), 1u);

  // Signed out nothing is recorded; the completion still runs.
  cache().setCachedFilesList({});
  // The first half left an entry; without emptying the cache, the final check could not tell
  // whether the signed-out call had added one.
  cache().commit();
  SVServicesAuthManager::shared().signOut();
  manager().updateCacheAndRecentsAfterUploadForAssetID(file->assetID(), newPath, oldPath, Date(1000), true, 42,
                                                       [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 2; }));
  EXPECT_EQ(cache().entryWithAssetID(file->assetID()), nullptr);
}

TEST_P(CloudDocumentOpeningTest, ConversionsHandOverAndShowTheOutboxExceptForAttachments) {
  const std::string attachments = (world->dir.path / "tmp" / "attachment_extracted_docs").string();
  // Kept to be put back at the end, since the records are shared by the whole program.
  QorServicesManager::LibraryRecords records = QorServicesManager::libraryRecords();
  QorServicesManager::LibraryRecords withFolder = records;
  withFolder.attachmentsFolderPath = [attachments] { return attachments; };
  QorServicesManager::setLibraryRecords(withFolder);
  EXPECT_TRUE(QorServicesManager::pathInExtractedAttachmentsFolder(attachments + "/a.pdf"));
  // The path is resolved before it is compared: sub/.. cancels out, leaving b.pdf directly in the
  // folder.
  EXPECT_TRUE(QorServicesManager::pathInExtractedAttachmentsFolder(attachments + "/sub/../b.pdf"));
  // A plain prefix comparison would accept this one, as the text begins with the folder's path;
  // the match has to end at a path separator.
  EXPECT_FALSE(QorServicesManager::pathInExtractedAttachmentsFolder(attachments + "-other/a.pdf"));
  EXPECT_FALSE(QorServicesManager::pathInExtractedAttachmentsFolder("/elsewhere/a.pdf"));

  // The requests' entries are only recorded here: the conversions themselves are the Outbox's.
  export_sheet_test::RecordedConversions recorder(
      [](const std::string& path, const std::optional<std::string>&, int32_t type, const std::optional<std::string>&,
         const std::optional<std::string>&) { return std::to_string(type) + " " + path; });
  const std::string docs = (world->dir.path / "docs").string();
  fs::create_directories(docs);
  fs::create_directories(attachments);
  for (const std::string& f : {docs + "/a.png", attachments + "/a.png", docs + "/a.pdf", attachments + "/a.pdf"})
    std::ofstream(f, std::ios::binary) << "bytes";
  int completions = 0;
  manager().initiateMakefolioWorkflowForFile(docs + "/a.png", std::nullopt, true, true, [&] { ++completions; });
  // The hand-over finishes later on the main loop, so the destination and toast are checked only
  // after the completion.
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 1; }));
  EXPECT_EQ(browser_.destinations, std::vector<uint32_t>{2});
  EXPECT_EQ(ToastTexts(), std::vector<std::string>{Text("IDS_CONVERT_SERVICE_STARTED")});
  manager().initiateMakefolioWorkflowForFile(attachments + "/a.png", std::nullopt, false, true, [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 2; }));
  manager().initiateMakefolioWorkflowForFile(docs + "/a.png", std::nullopt, false, false, nullptr);
  // This call has no completion to wait for, so the third recorded entry marks its end.
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder.queued.size() == 3; }));
  // Still the single switch from the first call: neither the attachment's image nor the last
  // request moved the browser, though both were queued.
  EXPECT_EQ(browser_.destinations.size(), 1u);
  EXPECT_EQ(completions, 2);
  for (const std::string& f : {docs + "/a.pdf", attachments + "/a.pdf"}) {
    manager().initiateSendfolioWorkflowForFile(f, std::string("id"));
    MiraExportOptionsViewController* options = export_sheet_test::PresentedSheet();
    ASSERT_TRUE(options);
    // Plays the service's answer with the list of formats, which the sheet needs before a
    // conversion can be chosen.
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        QorMKFLServicesManagerConstants::notificationExportOptionsReceived(), nullptr,
        mira::platform::Value(mira::platform::Value::Dictionary{
            {QorMKFLServicesManager::exportOptionsFormatsKey(),
             mira::platform::Value(mira::platform::Value::Array{mira::platform::Value(std::string("Plain Text (*.txt)"))})}}));
    ASSERT_TRUE(export_sheet_test::Convert(options, "txt", "en-us"));
  }
  // Of the two PDFs only the one in docs added a switch; the attachment's conversion was queued
  // without leaving the document.
  EXPECT_EQ(browser_.destinations, (std::vector<uint32_t>{2, 2}));
  // Each entry is the conversion type and the path, in the order of the calls: 4 for the three
  // image requests, 3 for the two PDFs. Attachments are queued like the rest.
  EXPECT_EQ(recorder.queued, (std::vector<std::string>{"4 " + docs + "/a.png", "4 " + attachments + "/a.png",
                                                       "4 " + docs + "/a.png", "3 " + docs + "/a.pdf",
                                                       "3 " + attachments + "/a.pdf"}));
  QorServicesManager::setLibraryRecords(records);

  // The two promotion events go to the front end with their kind.
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  // Drops hits tracked earlier in the program, so that the two below are the whole list.
  analytics.clearTracked();
  manager().trackClass3PromotionSuccess();
  manager().trackClass1PromotionSuccess();
  const auto hits = analytics.hits();
  // Fatal, because the next lines index both hits. They come in call order, class 3 before class
  // 1.
  ASSERT_EQ(hits.size(), 2u);
  const QorConst_AnalyticsReader& k = analytics.constants();
  EXPECT_EQ(hits[0].at("pageName"), "Pagewisp: iOS QSF Promotion Success");
  EXPECT_EQ(hits[0].at("prop18"), k.get_QSF_CLASS3_SAVE_TO_NBX_PROMOTION());
  EXPECT_EQ(hits[1].at("prop18"), k.get_QSF_CLASS1_SAVE_TO_NBX_PROMOTION());
}

// Runs each test twice. The profile name reaches DeviceSession in SetUp and also selects the
// approved image, so another profile needs an image of its own.
INSTANTIATE_TEST_SUITE_P(Profiles, CloudDocumentOpeningTest, ::testing::Values("phone", "tablet"));

}  // namespace
