// The cloud file list against the reference services server with a signed-in account, on both
// device profiles, reached through the sources pane's cloud entry: the root shows the cached listing
// at once and then the store's answer; a never-listed folder shows the progress page first; a
// folder tap pushes its list and coming back lists the parent again; a file tap downloads and opens
// it; one reload at a time; pull to refresh follows the network, also in edit mode; a revoked token
// empties the list and leads to one sign-in; offline with a token the cached list stays; the
// overlay's box test; sign-out back to the root; the sources-pane button by device. The edit
// operations against the server's fault rules: deletions in sequence with Cancel or Continue after a
// 500, a 404 passed over, offline deletion, a tap during a batch, rename texts and the cache, Outbox
// and recents after a rename, names that would leave the cloud root, folder creation offline, moves.
// Also the cached listing as server data (members not a list, entries not dictionaries, too large).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../CloudTestSupport.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/Reachability.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraBaseSourceRootFileInfo.h"
#include "reader_ios_src/MiraCobaltfenFileListViewController.h"
#include "reader_ios_src/MiraCobaltfenWebViewController.h"
#include "reader_ios_src/MiraFolder.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/MainLoop.h"
#include "testkit/ScratchDir.h"
#include "testkit/ScriptedScreenShots.h"
#include "testkit/ServicesPointedAtServer.h"
#include "testkit/ServicesServer.h"
#include "testkit/TopAlert.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using mira::testkit::RunMainLoopUntil;
using mira::ui::IndexPath;

// Documents, data and defaults of this process's own.
std::string PlacesPath() { return (fs::temp_directory_path() / ("mira-cloud-list-" + std::to_string(::getpid()))).string(); }

// The static lambda runs once per process, on the first call; later calls only return the path.
// Callers that ignore the result want the environment it sets, so the first call must come before
// anything reads the defaults, data or documents locations.
const std::string& PlacesDir() {
  static const std::string dir = [] {
    const std::string d = PlacesPath();
    // Process numbers are reused, so a directory left by an earlier run that ended early could
    // have this very name; its old defaults and cache would otherwise leak into this run.
    fs::remove_all(d);
    fs::create_directories(d + "/Documents");
    ::setenv("MIRA_RESOURCES_DIR", MIRA_APP_BUNDLE_DIR, 1);
    ::setenv("MIRA_DEFAULTS_FILE", (d + "/app-defaults.json").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (d + "/cache").c_str(), 1);
    ::setenv("MIRA_DOCUMENTS_DIR", (d + "/Documents").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Proxy settings inherited from the shell would send requests for the test server elsewhere in
    // HTTP clients that honour these variables.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
    // The path is made again at exit: this function's string may be gone by then.
    std::atexit([] { fs::remove_all(PlacesPath()); });
    return d;
  }();
  return dir;
}

// Spins the main loop for a fixed time, laying out the windows after each pass. It suits
// animations and checks that something does not happen; where there is a condition to wait for,
// RunMainLoopUntil ends sooner and can report a timeout. Zero or a negative time returns at once.
void RunFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // Each pass waits at most 5 ms, so layout keeps up with events and the overrun past the
    // deadline stays small.
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, mira::platform::Clock::shared().now() + 0.005);
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
}

class App : public talvoreader::MiraApp {
 public:
  App() : MiraApp(mira::platform::Bundle::bundleWithPath(std::string(MIRA_APP_BUNDLE_DIR) + "/RODEduravResources.bundle")) {}
  // Asks the main screen's profile on every call instead of keeping the answer, because the one
  // App object made for the suite serves both the tablet and the phone parameter.
  bool isTablet() override { return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad; }
};

// The screen a cloud file opened in.
class OpenedScreen : public mira::ui::ViewController {
 public:
  // Keeps nothing but the path it was made with, so a test can check which local file was opened
  // without rendering a document.
  explicit OpenedScreen(std::string path) : path(std::move(path)) {}
  std::string path;
};

// The application delegate: the file browser shows the cloud entry's stack; documents go on top.
class Browser : public mira::testkit::InertFileBrowser {
 public:
  // The controller is kept even while there is no window, as SetUp hands this browser to the
  // session before it sets the window. Stack() and, through it, Top() read what is stored here.
  void setActiveSourceController(mira::ui::ViewController* controller) override {
    active = Ref<mira::ui::ViewController>(controller);
    if (window) mira::ui::SetRootViewController(*window, controller);
  }
  // The document is recorded but not put in the window, so the list stays on screen and a test can
  // go on using it after a file has opened.
  void goDocument(mira::ui::ViewController* controller, const std::string&, bool) override {
    opened = Ref<mira::ui::ViewController>(controller);
  }
  std::string activeFileBrowserDestination() override { return Text("IDS_COBALT_FEN_LABEL"); }

  // Not owned: the fixture's window_ holds the window, and SetUp points this at it for each test.
  mira::ui::Window* window = nullptr;
  Ref<mira::ui::ViewController> active;
  // Stays set until the fixture goes. OpenFileRow waits for it to be non-null, so a test that
  // opens a second document must clear it first or the wait ends on the earlier one.
  Ref<mira::ui::ViewController> opened;
};

// Shared by the whole suite and null until SetUpTestSuite has run. The plain TEST cases further
// down must not use it.
cloud_test::ServicesWorld* world = nullptr;

// Each test gets a new user on the shared server, so names such as "Reports" can repeat from test
// to test. The shared managers, caches and keychain sign-in do outlive a test, which is why SetUp
// and TearDown reset them by hand. The parameter, "tablet" or "phone", picks the device session
// and the approved screenshots.
class CloudFileListTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    (void)PlacesDir();
    // Comes after PlacesDir(), which points the defaults file into this process's directory. The
    // deletion test counts tracked analytics events and so depends on this opt-in.
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", Value(1));
    // A function-local static, so a repeated suite set-up does not build a second application
    // object.
    static App* const app = new App;  // never deleted, as the world is not
    (void)app;
    world = cloud_test::ServicesWorld::StartedForSuite("mira-cloud-list-", false, [](cloud_test::ServicesWorld&) {
      QorCobaltfenCacheManager::installAsSharedInstance();
      installServicesLibraryRecords();
      QorServicesManager::DocumentScreens screens;
      // Both factories return the same recording screen, so a file tap ends in an OpenedScreen
      // whether the manager picks the reader or the preview.
      screens.reader = [](const std::string& path, const std::string&, int) -> Ref<mira::ui::ViewController> {
        return mira::platform::make<OpenedScreen>(path);
      };
      screens.preview = [](const std::string& path, const std::string&) -> Ref<mira::ui::ViewController> {
        return mira::platform::make<OpenedScreen>(path);
      };
      QorServicesManager::setDocumentScreens(std::move(screens));
    });
  }

  // The order matters: the window comes before the controllers that go into it, the emptied caches
  // before the new account, and the sign-in before the folders and uploads, which need the root
  // id.
  void SetUp() override {
    // Without a server the test stops here. GoogleTest still calls TearDown after a failed or
    // skipped SetUp.
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    session_.emplace(GetParam(), &browser_);
    window_ = session_->window;
    browser_.window = window_.get();
    // The account's files are corpus PDFs (the tear-down undoes what is set above).
    for (const char* rel : {"pdfjs/tracemonkey_freetext.pdf", "pdfjs/annotation-highlight.pdf"})
      if (!mira::testkit::CorpusFileNamed(rel)) GTEST_SKIP() << "the corpus has no " << rel;
    // The cached files list is shared state, so entries for the previous test's account have to go
    // before the new user signs in.
    cache().setCachedFilesList({});
    cache().commit();
    fs::remove_all(SVServices::pathToCobaltfenRootFolder());
    user_ = world->server.addUser();
    SignIn();
    signIns_ = 0;
    // Installed after the fixture's own sign-in, so signIns_ counts only what the test causes. The
    // presenter shows nothing; it keeps the cancel callback so that TearDown can end a sign-in
    // left waiting. It captures this and must be removed before the fixture dies.
    SVServicesAuthManager::shared().setSignInPresenter([this](auto, auto cancelled) {
      ++signIns_;
      cancelSignIn_ = cancelled;
    });
    // The account: two folders (one with a PDF in it, one empty) and a PDF in the root.
    reports_ = MakeFolder("Reports", *manager().rootID());
    empty_ = MakeFolder("Empty", *manager().rootID());
    rootPDF_ = Upload("pdfjs/tracemonkey_freetext.pdf", "Trace Monkey.pdf", *manager().rootID());
    inner_ = Upload("pdfjs/annotation-highlight.pdf", "Quarterly.pdf", reports_);
    DateTheFiles();
    // Removed a second time, after the folders and uploads, so that every test starts with a root
    // that has no cached listing on disk. The progress page expected in the first test depends on
    // it.
    fs::remove_all(SVServices::pathToCobaltfenRootFolder());
    // Drops a list controller kept from an earlier stack, so that OpenCloudRoot builds its list
    // for the present account and window.
    MiraCobaltfenRootFileInfo::shared()->setController(nullptr);
  }

  // Undoes the shared state in an order that matters: faults go first so that later requests are
  // answered normally, then the alerts, then the account, and the window and session last. It also
  // runs after a SetUp that stopped early, so members may still be empty here.
  void TearDown() override {
    world->server.clearFaults();
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    mira::testkit::CancelLeftAlerts(6, [&] { RunFor(0.1); });
    MiraToast::dismissActiveToastsOfAllStyles();
    // The presenter captures this fixture, so it is taken out before the sign-out, which could
    // otherwise call it.
    SVServicesAuthManager::shared().setSignInPresenter(nullptr);
    // Empty unless a sign-in was presented during the test.
    if (cancelSignIn_) cancelSignIn_();
    SVServicesAuthManager::shared().signOut();
    // Lets the screens react to the sign-out while the window and the browser still exist; the
    // lines below take those away.
    RunFor(0.3);
    MiraCobaltfenRootFileInfo::shared()->setController(nullptr);
    browser_.active = nullptr;
    // The fixture's reference is released before the session that supplied the window ends.
    window_ = nullptr;
    session_.reset();
  }

  static SVCobaltfenCacheManager& cache() { return SVCobaltfenCacheManager::shared(); }
  static QorServicesManager& manager() { return QorServicesManager::shared(); }

  // Makes the asynchronous sign-in synchronous and then fetches the system folders, because the
  // root id that every later call needs is known only after that answer.
  void SignIn() {
    bool done = false, ok = false;
    SVServicesAuthManager::shared().authorizeUsingUsername(user_, mira::testkit::ServicesServer::kPassword,
                                                           [&] { done = ok = true; }, [&](const Error&) { done = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
    ASSERT_TRUE(ok);
    // The manager is shared between tests. Without this reset the last assertion could pass on the
    // previous user's root id even though the request had failed.
    manager().setRootID(std::nullopt);
    bool folders = false;
    // Both callbacks end the wait, so a failure does not run into the timeout; it shows in the
    // check for a root id below.
    manager().getSystemFoldersWithSuccess([&](const Value&) { folders = true; }, [&](const Error&) { folders = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return folders; }));
    ASSERT_TRUE(manager().rootID());
  }

  // The account's files carry one fixed date (the rows show it), set in the server's own store.
  static void DateTheFiles() {
    const std::string db = (fs::path(world->server.stateDir()) / "store.db").string();
    // The number is 2014-12-11 16:02:51 UTC, and TZ is set to UTC, so date texts in the
    // screenshots do not vary. The update covers the assets stored so far; files uploaded later in
    // a test keep their own time and should not appear in a screenshot.
    const std::string command = "python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
                                "c.execute('UPDATE assets SET modified=1418313771'); c.commit()\" '" + db + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Blocks until the server has answered and returns the new folder's id. A refusal also counts as
  // an answer and gives an empty id.
  std::string MakeFolder(const std::string& name, const std::string& parent) {
    std::string id;
    bool done = false;
    manager().addFolderWithName(name, parent, [&](const std::optional<std::string>& got) {
      id = got.value_or("");
      done = true;
    }, [&](const Error&) { done = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    return id;
  }

  // The upload call gets no separate name, only a path, so the corpus file is first copied to a
  // file called what the list should show. Returns the new asset's id, or an empty string when the
  // corpus lacks the file or the upload fails.
  std::string Upload(const std::string& corpusName, const std::string& name, const std::string& parent) {
    const mira::testkit::CorpusFile* source = mira::testkit::CorpusFileNamed(corpusName);
    if (!source) return {};
    const fs::path file = world->dir.path / name;
    // The scratch directory belongs to the shared world and the same names come back in each test,
    // so an existing copy has to be replaced.
    fs::copy_file(source->path, file, fs::copy_options::overwrite_existing);
    std::string id;
    bool done = false;
    manager().uploadFile(file.string(), parent, 0, "[]", std::nullopt, nullptr,
                         [&](const std::string& got, const std::optional<std::string>&) {
                           id = got;
                           done = true;
                         },
                         [&](const Error&) { done = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    // Anything the upload may have recorded about the file is dropped, so the list learns of it
    // from the server's listing, as it would for a file added on another device.
    cache().setCachedFilesList({});
    cache().commit();
    return id;
  }

  // The sources pane's cloud entry selected: the root list on its own stack in the window.
  MiraCobaltfenFileListViewController* OpenCloudRoot() {
    // Selecting the entry makes the browser receive the stack through setActiveSourceController.
    // The result of this helper is null when the stack's top is not a file list, so callers check
    // it.
    MiraCobaltfenRootFileInfo::shared()->selectWithDestination(nullptr);
    RunFor(0.05);
    return Top();
  }
  mira::ui::NavigationController* Stack() { return dynamic_cast<mira::ui::NavigationController*>(browser_.active.get()); }
  // Null in three cases: nothing selected yet, an active controller that is not a navigation
  // stack, or another kind of screen on top, such as the sign-in page.
  MiraCobaltfenFileListViewController* Top() {
    mira::ui::NavigationController* stack = Stack();
    return stack ? dynamic_cast<MiraCobaltfenFileListViewController*>(stack->topViewController()) : nullptr;
  }
  bool SignInPageShown() {
    mira::ui::NavigationController* stack = Stack();
    return stack && dynamic_cast<MiraCobaltfenWebViewController*>(stack->topViewController()) != nullptr;
  }
  // Flattens the sections in their order, so expectations list the folders before the files:
  // "Empty", "Reports", then "Trace Monkey.pdf".
  static std::vector<std::string> Names(MiraCobaltfenFileListViewController& list) {
    std::vector<std::string> names;
    for (const auto& section : list.fileList())
      for (const auto& e : section) names.push_back(e->name());
    return names;
  }
  // Covers reloads only. Deleting, renaming, adding and moving are tracked by
  // editingRequestQueued(), so tests of edits wait for that first and then for the reload.
  static bool Settled(MiraCobaltfenFileListViewController& list) { return !list.loadRequestQueued(); }
  void Shot(const std::string& name) {
    window_->layoutIfNeeded();
    mira::testkit::ExpectApprovedScreen(*window_, "tests/src/iOS/cloudlist/approved", name, GetParam());
  }
  // The row of the entry named `name`, tapped with a scripted touch at its centre.
  void TapRow(MiraCobaltfenFileListViewController& list, const std::string& name) {
    // The search does not stop at a match, so of two rows with one name the last is tapped, while
    // Row() returns the first. Tests therefore use distinct names.
    std::optional<IndexPath> at;
    for (int s = 0; s < static_cast<int>(list.fileList().size()); ++s)
      for (int r = 0; r < static_cast<int>(list.fileList()[s].size()); ++r)
        if (list.fileList()[s][r]->name() == name) at = IndexPath::indexPathForRow(r, s);
    ASSERT_TRUE(at) << name;
    mira::ui::TableView* table = list.tableView();
    // Converting to a null view gives window coordinates, which is what a driver made on the
    // window taps in. The table is not scrolled, so the row has to be visible already.
    const auto rect = table->convertRectToView(table->rectForRowAtIndexPath(*at), nullptr);
    mira::platform::TestDriver driver(*window_);
    driver.tap({rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2});
  }
  // The file row named `name` tapped, and the document it opens shown.
  void OpenFileRow(MiraCobaltfenFileListViewController& list, const std::string& name) {
    // An assertion in a helper leaves only that helper. The wrapper passes the failure on, so the
    // wait below is not spent on a tap that never happened.
    ASSERT_NO_FATAL_FAILURE(TapRow(list, name));
    ASSERT_TRUE(RunMainLoopUntil([&] { return dynamic_cast<OpenedScreen*>(browser_.opened.get()) != nullptr; }));
  }
  // Null when no entry has the name. The returned reference keeps the entry alive, so it can still
  // be handed to an edit after the list has changed.
  Ref<MiraCobaltfenFileInfo> Row(MiraCobaltfenFileListViewController& list, const std::string& name) {
    for (const auto& section : list.fileList())
      for (const auto& e : section)
        if (e->name() == name) return Ref<MiraCobaltfenFileInfo>(dynamic_cast<MiraCobaltfenFileInfo*>(e.get()));
    return nullptr;
  }
  static std::string AlertMessage() { return mira::testkit::TopAlertMessage(); }
  static void Press(const std::string& title) { mira::testkit::PressTopAlertButton(title); }
  // Waits for the list's reload to be answered.
  void Listed(MiraCobaltfenFileListViewController& list) {
    // Meant for use after something has started a reload: with none queued it returns almost at
    // once, showing whatever the list holds.
    ASSERT_TRUE(RunMainLoopUntil([&] { return Settled(list); }));
    RunFor(0.05);
  }

  Browser browser_;
  Ref<mira::ui::Window> window_;
  std::optional<cloud_test::DeviceSession> session_;
  std::string user_, reports_, empty_, rootPDF_, inner_;
  int signIns_ = 0;
  std::function<void()> cancelSignIn_;
};

TEST_P(CloudFileListTest, RootShowsProgressFirstThenTheStoreAndFoldersOpenAndComeBack) {
  // The store holds the root's listing until the progress page has been seen.
  ASSERT_TRUE(world->server.addFault("GET /api/folders/*", "hold", {"--count", "1"}));
  // The fault must be in place before this line, because opening the root is what sends the
  // listing request.
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->title(), "Skelderhub");
  // Never listed: the progress page over the list until the store answers.
  EXPECT_NE(root->progressController(), nullptr);
  Shot("progress-page");
  // Clearing the faults also releases the held request, and the listing arrives.
  ASSERT_TRUE(world->server.clearFaults());
  Listed(*root);
  EXPECT_EQ(root->progressController(), nullptr);
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"Empty", "Reports", "Trace Monkey.pdf"}));
  Shot("root-list");

  // A folder tap pushes its list; never listed, it shows the progress page and then its file.
  TapRow(*root, "Reports");
  // Gives the push animation time to end before the top of the stack is read and later
  // photographed.
  RunFor(0.6);
  MiraCobaltfenFileListViewController* reports = Top();
  ASSERT_NE(reports, root);
  ASSERT_NE(reports, nullptr);
  EXPECT_EQ(reports->title(), "Reports");
  Listed(*reports);
  EXPECT_EQ(Names(*reports), (std::vector<std::string>{"Quarterly.pdf"}));
  Shot("subfolder");

  // Coming back lists the parent again, without the progress page (its listing is cached).
  Upload("pdfjs/tracemonkey_freetext.pdf", "Added later.pdf", *manager().rootID());
  // Popped without animation, so the root is on top by the next line and the reload it starts can
  // be seen before the main loop runs again.
  Stack()->popViewControllerAnimated(false);
  ASSERT_EQ(Top(), root);
  EXPECT_TRUE(root->loadRequestQueued());
  EXPECT_EQ(root->progressController(), nullptr);
  // The cached listing with three names is shown first, so the test waits for the count to reach
  // four instead of only for some listing to be there.
  ASSERT_TRUE(RunMainLoopUntil([&] { return Names(*root).size() == 4; }));
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"Empty", "Reports", "Added later.pdf", "Trace Monkey.pdf"}));

  // An empty folder shows the empty-folder text.
  TapRow(*root, "Empty");
  RunFor(0.6);
  MiraCobaltfenFileListViewController* empty = Top();
  ASSERT_NE(empty, root);
  Listed(*empty);
  EXPECT_TRUE(Names(*empty).empty());
  EXPECT_EQ(empty->emptyListText(), Text("IDS_CLOUD_EMPTY_FOLDER_STR"));
  Shot("empty-folder");
}

TEST_P(CloudFileListTest, AFileTapDownloadsAndOpensIt) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  ASSERT_NO_FATAL_FAILURE(OpenFileRow(*root, "Trace Monkey.pdf"));
  auto* opened = dynamic_cast<OpenedScreen*>(browser_.opened.get());
  ASSERT_NE(opened, nullptr);
  // The local path is made from the asset id and the name, so two cloud files of the same name do
  // not share a cached copy.
  EXPECT_EQ(opened->path, *SVServices::cobaltFenFilePathForAssetID(rootPDF_, "Trace Monkey.pdf", false));
  EXPECT_TRUE(fs::exists(opened->path));
}

TEST_P(CloudFileListTest, OneReloadAtATimeAndAnyListingAnswerEndsIt) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  // The half second keeps the first reload open while the lines below try a second one; without it
  // the answer might come too soon. The fault stays on until TearDown, so the last listing of this
  // test is delayed as well.
  world->server.addFault("GET /api/folders/*", "delay", {"--seconds", "0.5"});
  root->reloadFileList();  // cached listing unchanged: waits for the store's answer
  EXPECT_TRUE(root->loadRequestQueued());
  // An accepted reload makes a new contents provider, so comparing pointers tells whether a reload
  // was taken or ignored.
  MiraFolderContentsProviderBase* provider = root->contentsProvider();
  root->reloadFileList();
  EXPECT_EQ(root->contentsProvider(), provider) << "the second reload is ignored";
  // Another screen's listing answer ends this one's refresh too.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraCobaltfenFileInfoConstants::notificationCobaltfenFolderListGenerated());
  // Observers run inside the post, so the flag is already down here although the delayed answer is
  // still on its way.
  EXPECT_FALSE(root->loadRequestQueued());
  root->reloadFileList();
  EXPECT_NE(root->contentsProvider(), provider);
  Listed(*root);
}

TEST_P(CloudFileListTest, PullToRefreshFollowsTheNetworkAlsoInEditMode) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  auto* table = root->tableViewController();
  EXPECT_NE(table->refreshControl(), nullptr);
  // The list follows the notification only when its object is a reachability monitor, as the post
  // without an object below shows. The host is of no importance, since the status is forced by the
  // test.
  auto monitor = mira::net::Reachability::reachabilityWithHostName("127.0.0.1");
  auto announce = [&] {
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::net::kReachabilityChangedNotification,
                                                                             monitor.get());
  };
  // Forcing the status and announcing it are separate steps: the list changes its control on the
  // notification and reads the status then.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  announce();
  EXPECT_EQ(table->refreshControl(), nullptr);
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
  announce();
  EXPECT_NE(table->refreshControl(), nullptr);
  // Another object changes nothing.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  // The status now says unreachable, but without a monitor as its object the notice is ignored and
  // the control remains.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(mira::net::kReachabilityChangedNotification);
  EXPECT_NE(table->refreshControl(), nullptr);

  // The control is still there from the ignored notice, so its absence on the next line is the
  // work of entering edit mode.
  root->enterEditMode();
  EXPECT_EQ(table->refreshControl(), nullptr);
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWiFi);
  announce();
  EXPECT_NE(table->refreshControl(), nullptr) << "switched in edit mode too";
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  announce();
  EXPECT_EQ(table->refreshControl(), nullptr);
  root->exitEditMode();
  mira::net::Reachability::setStatusForTesting(std::nullopt);

  // A pull lists again and the answer ends the refresh.
  root->setWantsPullToRefresh(true);
  ASSERT_NE(table->refreshControl(), nullptr);
  Upload("pdfjs/tracemonkey_freetext.pdf", "Pulled.pdf", *manager().rootID());
  // The list had three entries, so four names below prove that the pull fetched a new listing.
  root->userRefresh();
  ASSERT_TRUE(RunMainLoopUntil([&] { return Names(*root).size() == 4; }));
}

TEST_P(CloudFileListTest, EditModeWithASelection) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  root->enterEditMode();
  RunFor(0.4);
  TapRow(*root, "Trace Monkey.pdf");
  RunFor(0.4);
  // The selection is optional; an absent one is counted as empty, so the check fails cleanly
  // instead of reading a missing value.
  EXPECT_EQ(root->selectedFileInfoArray().value_or(MiraFileInfoArray{}).size(), 1u);
  Shot("edit-selection");
  root->exitEditMode();
}

TEST_P(CloudFileListTest, ARevokedTokenLeadsToTheSignInPage) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  ASSERT_EQ(Names(*root).size(), 3u);
  // The server forgets every token (a refresh is refused as well).
  world->server.addFault("* /api/*", "status", {"--status", "401"});
  // A 401 makes the client try to refresh its token here. With the refresh refused too, the
  // session cannot be recovered and the user is signed out.
  world->server.addFault("POST /ims/token*", "status", {"--status", "400"});
  root->reloadFileList();
  // The refused refresh signs the user out: the pane shows the cloud sign-in page in the list's
  // place, the one sign-in, and no other is presented over it.
  ASSERT_TRUE(RunMainLoopUntil([&] { return SignInPageShown(); }));
  EXPECT_FALSE(SVServicesAuthManager::shared().isSignedIn());
  // One controller means that the sign-in page replaced the list and was not pushed on top of it.
  EXPECT_EQ(Stack()->viewControllers().size(), 1u);
  // A second sign-in would come late if at all, so the loop runs on before the counter is checked.
  RunFor(0.3);
  EXPECT_EQ(signIns_, 0);
}

TEST_P(CloudFileListTest, OfflineWithATokenTheCachedListStays) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  // The connection is dropped without any HTTP status, so the client sees a network failure and
  // not a refused token.
  world->server.addFault("GET /api/folders/*", "reset");
  root->reloadFileList();
  Listed(*root);
  RunFor(0.2);
  EXPECT_EQ(Names(*root).size(), 3u);
  EXPECT_EQ(signIns_, 0);
}

TEST_P(CloudFileListTest, SignOutLeadsToTheSignInPageAndTheSourcesPaneButtonByDevice) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  const bool phone = std::string(GetParam()) == "phone";
  // Only the root list on a phone has the button. A pushed folder has none on either device, which
  // is checked further down.
  EXPECT_EQ(root->wantsToggleButton(), phone);
  Listed(*root);
  TapRow(*root, "Reports");
  RunFor(0.6);
  MiraCobaltfenFileListViewController* reports = Top();
  ASSERT_NE(reports, root);
  EXPECT_FALSE(reports->wantsToggleButton());
  // Signing out from inside a folder checks that the whole stack is replaced, root list and pushed
  // folder both.
  SVServicesAuthManager::shared().signOut();
  RunFor(0.8);
  // Signed out, the pane leaves the folders for the cloud sign-in page.
  EXPECT_TRUE(SignInPageShown());
  EXPECT_EQ(Stack()->viewControllers().size(), 1u);
}

TEST_P(CloudFileListTest, OverlayTapInsideItsBoxCancelsOutsideDoesNot) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  // The overlay is shown directly, with no edit behind it, so the taps below test nothing but its
  // box.
  root->showHUDWithText(Text("IDS_CLOUD_FILE_DELETE_PROGRESS_STR"));
  RunFor(0.3);
  MiraModalProgressHUD* hud = root->hud();
  ASSERT_NE(hud, nullptr);
  EXPECT_GE(hud->boxFrame().size.width, 228);
  Shot("edit-overlay");
  const auto bounds = window_->bounds();
  mira::platform::TestDriver driver(*window_);
  // Twenty points from the top edge is outside the centred box; the second tap, at the window's
  // centre, is inside it.
  driver.tap({bounds.size.width / 2, 20});
  RunFor(0.1);
  EXPECT_TRUE(hud->taskInProgress) << "a tap on the dimmed area does nothing";
  driver.tap({bounds.size.width / 2, bounds.size.height / 2});
  RunFor(0.4);
  EXPECT_FALSE(hud->taskInProgress);
  EXPECT_FALSE(hud->isShowing());
  Listed(*root);
}

TEST_P(CloudFileListTest, DeletingThreeWithA500OnTheSecond) {
  for (const char* answer : {"Continue", "Cancel"}) {
    SCOPED_TRACE(answer);
    // The button's name is part of each file name, because "B Continue.pdf" survives the first
    // round and must not be mistaken for a file of the second.
    const std::string a = Upload("pdfjs/tracemonkey_freetext.pdf", std::string("A ") + answer + ".pdf", *manager().rootID());
    const std::string b = Upload("pdfjs/tracemonkey_freetext.pdf", std::string("B ") + answer + ".pdf", *manager().rootID());
    const std::string c = Upload("pdfjs/tracemonkey_freetext.pdf", std::string("C ") + answer + ".pdf", *manager().rootID());
    MiraCobaltfenFileListViewController* root = OpenCloudRoot();
    ASSERT_NE(root, nullptr);
    Listed(*root);
    // Limited to one request for B alone. A is deleted before it, and C shows whether the batch
    // went on.
    world->server.addFault("DELETE /api/assets/" + b, "status", {"--status", "500", "--count", "1"});
    // Earlier tests leave events in the shared reader, so only those added after this point are
    // counted.
    const auto before = QorAnalyticsReader::shared().tracked().size();
    root->deleteFiles({Row(*root, std::string("A ") + answer + ".pdf"), Row(*root, std::string("B ") + answer + ".pdf"),
                       Row(*root, std::string("C ") + answer + ".pdf")});
    ASSERT_TRUE(RunMainLoopUntil([] { return !mira::ui::AlertView::visibleAlerts().empty(); }));
    // The expected text is the localized one with its placeholder filled in; 11 is the length of
    // "$FILE_NAME$".
    EXPECT_EQ(AlertMessage(), talvoreader::QorGetLocalizedString("IDS_CLOUD_DELETE_FILE_GENERIC_ERROR").replace(
                                  Text("IDS_CLOUD_DELETE_FILE_GENERIC_ERROR").find("$FILE_NAME$"), 11,
                                  std::string("B ") + answer + ".pdf"));
    EXPECT_TRUE(root->hud()->isShowing()) << "the overlay stays under the alert";
    Press(Text(std::string(answer) == "Continue" ? "IDS_CONTINUE_STR" : "IDS_CANCEL_STR"));
    // Waiting for the request alone is not enough, since the overlay must be gone as well before
    // the list is looked at.
    ASSERT_TRUE(RunMainLoopUntil([&] { return !root->editingRequestQueued() && !root->hud()->isShowing(); }));
    Listed(*root);
    const auto names = Names(*root);
    auto has = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_FALSE(has(std::string("A ") + answer + ".pdf"));
    EXPECT_TRUE(has(std::string("B ") + answer + ".pdf"));
    // C is deleted after Continue and stays after Cancel. B stays in both rounds, because its
    // single attempt failed.
    EXPECT_EQ(has(std::string("C ") + answer + ".pdf"), std::string(answer) == "Cancel");
    const auto tracked = QorAnalyticsReader::shared().tracked();
    // One event for the batch of three, not one for each file, and none added by the alert in the
    // middle.
    EXPECT_EQ(std::count(tracked.begin() + before, tracked.end(),
                         QorAnalyticsReader::shared().constants().get_FM_NBX_DELETE_BATCH()),
              1);
    (void)a;
    (void)c;
    MiraCobaltfenRootFileInfo::shared()->setController(nullptr);
    world->server.clearFaults();
  }
}

TEST_P(CloudFileListTest, DeletingWhatIsGoneContinuesSilentlyAndOfflineShowsOneAlert) {
  const std::string a = Upload("pdfjs/tracemonkey_freetext.pdf", "Gone.pdf", *manager().rootID());
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  // Taken while the file still exists. The deletion below goes past the list, so this entry then
  // stands for a file the server no longer has.
  Ref<MiraCobaltfenFileInfo> gone = Row(*root, "Gone.pdf");
  bool deleted = false;
  manager().deleteAsset(a, false, [&] { deleted = true; }, [&](const Error&) { deleted = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return deleted; }));
  // The missing file comes first, so the removal of "Trace Monkey.pdf" shows that the batch went
  // on after the 404.
  root->deleteFiles({gone, Row(*root, "Trace Monkey.pdf")});
  ASSERT_TRUE(RunMainLoopUntil([&] { return !root->editingRequestQueued(); }));
  Listed(*root);
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"Empty", "Reports"}));

  // Offline: one alert, the overlay hides, nothing else is sent and the list is not reloaded.
  world->server.addFault("DELETE *", "reset");
  root->deleteFiles({Row(*root, "Empty"), Row(*root, "Reports")});
  ASSERT_TRUE(RunMainLoopUntil([] { return !mira::ui::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(AlertMessage(), Text("IDS_CLOUD_DELETE_FOLDER_OFFLINE"));
  // Leaves time for a second alert to appear if the batch wrongly went on to the "Reports" folder.
  RunFor(0.4);
  EXPECT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_FALSE(root->hud()->isShowing());
  EXPECT_EQ(Names(*root), (std::vector<std::string>{"Empty", "Reports"}));
}

TEST_P(CloudFileListTest, ATapOnTheOverlayDuringABatchSendsNoFurtherItem) {
  const std::string first = Upload("pdfjs/tracemonkey_freetext.pdf", "One.pdf", *manager().rootID());
  Upload("pdfjs/tracemonkey_freetext.pdf", "Two.pdf", *manager().rootID());
  Upload("pdfjs/tracemonkey_freetext.pdf", "Three.pdf", *manager().rootID());
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  // Counts deletions in the server's own request log, so the result rests on what was sent and not
  // on what the list shows.
  auto deletions = [] {
    const std::string log = world->server.requestLog();
    size_t n = 0;
    // The store's deletions, not the test's own calls that clear its faults.
    const std::string deletion = "\"DELETE\", \"path\": \"/api/assets/";
    for (size_t at = log.find(deletion); at != std::string::npos; at = log.find(deletion, at + 1)) ++n;
    return n;
  };
  const size_t before = deletions();
  // The store holds the first deletion's answer until the cancel has been tapped.
  ASSERT_TRUE(world->server.addFault("DELETE /api/assets/" + first, "hold", {"--count", "1"}));
  root->deleteFiles({Row(*root, "One.pdf"), Row(*root, "Two.pdf"), Row(*root, "Three.pdf")});
  // Time for the overlay to appear and the first request to go out; the held answer keeps the
  // batch at its first item meanwhile.
  RunFor(0.3);
  const auto bounds = window_->bounds();
  mira::platform::TestDriver(*window_).tap({bounds.size.width / 2, bounds.size.height / 2});
  RunFor(0.05);
  EXPECT_FALSE(root->hud()->taskInProgress);
  // The item in flight is still deleted; the other two are never sent.
  ASSERT_TRUE(world->server.clearFaults());
  // Cancelling does not call back the request already sent, so one deletion has to appear in the
  // log.
  ASSERT_TRUE(RunMainLoopUntil([&] { return deletions() - before >= 1; }));
  // That nothing more is sent can only be shown by waiting. Without this pause the count could be
  // read before a wrongly sent second deletion arrived.
  RunFor(1.2);
  Listed(*root);
  EXPECT_EQ(deletions() - before, 1u);
  const auto names = Names(*root);
  EXPECT_NE(std::find(names.begin(), names.end(), "Two.pdf"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Three.pdf"), names.end());
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
}

TEST_P(CloudFileListTest, RenameTextsAndWhatASuccessfulRenameChanges) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  // The file opened once (so cached), with an Outbox entry.
  ASSERT_NO_FATAL_FAILURE(OpenFileRow(*root, "Trace Monkey.pdf"));
  const std::string oldPath = *SVServices::cobaltFenFilePathForAssetID(rootPDF_, "Trace Monkey.pdf", false);
  ASSERT_TRUE(fs::exists(oldPath));
  auto& outbox = QorServicesOutboxQueueManager::shared();
  auto entry = QorServicesOutboxQueueFileInfo::initWithPath(oldPath, rootPDF_, QorServicesQueueFileInfo::kUpdate, 0, "[]", false);
  // Marked as completed, so the entry stands in the queue without waiting for a transfer and only
  // its path is of interest here.
  entry->setFileTransferStatus(QorServicesQueueFileInfo::kCompleted);
  outbox.queueFile(entry);

  struct Case {
    const char* typed;
    std::string text;
  };
  const std::vector<Case> refused = {
      {"Reports", talvoreader::QorGetLocalizedString("IDS_CLOUD_RENAME_FOLDER_DUPLICATE_ERROR")},
      {"../x", Text("IDS_CLOUD_RENAME_ILLEGAL_NAME_ERROR")},
      {"a/b", Text("IDS_CLOUD_RENAME_ILLEGAL_NAME_ERROR")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.typed);
    // The folder "Empty" renamed to its sibling's name; the file to names that would leave its folder.
    const bool folder = std::string(c.typed) == "Reports";
    Ref<MiraCobaltfenFileInfo> item = Row(*root, folder ? "Empty" : "Trace Monkey.pdf");
    // The typed text gets the file's extension back, so "../x" is submitted as "../x.pdf". Folders
    // have none and are passed as typed.
    const std::string name = folder ? c.typed : std::string(c.typed) + ".pdf";
    root->renameFile(item, name, nullptr);
    ASSERT_TRUE(RunMainLoopUntil([] { return !mira::ui::AlertView::visibleAlerts().empty(); }));
    std::string expected = c.text;
    // Only the duplicate text names the folder, so the placeholder, 13 characters long, is
    // replaced where it is found and other texts stay as they are.
    if (auto at = expected.find("$FOLDER_NAME$"); at != std::string::npos) expected.replace(at, 13, name);
    EXPECT_EQ(AlertMessage(), expected);
    EXPECT_FALSE(root->hud()->taskInProgress) << "the overlay hides";
    Press(Text("IDS_OK_STR"));
    RunFor(0.2);
    // The rename dialog opens again.
    auto alerts = mira::ui::AlertView::visibleAlerts();
    // Cancels the reopened dialog so that the next case does not take it for its own alert.
    if (!alerts.empty()) alerts.back()->dismissWithClickedButtonIndex(alerts.back()->cancelButtonIndex(), false);
    RunFor(0.1);
    EXPECT_TRUE(fs::exists(oldPath)) << "a failure changes nothing local";
    // The search starts one level above the cloud root, so it would also find a file that "../"
    // had carried out of the root itself.
    for (const auto& p : fs::recursive_directory_iterator(fs::path(SVServices::pathToCobaltfenRootFolder()).parent_path()))
      EXPECT_NE(p.path().filename(), "x.pdf");
  }
  root->renameFile(Row(*root, "Trace Monkey.pdf"), "Monkey Business.pdf", nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !root->editingRequestQueued(); }));
  Listed(*root);
  // The asset id stays the same through a rename; only the name part of the path changes, and the
  // cached copy must have moved with it.
  const std::string newPath = *SVServices::cobaltFenFilePathForAssetID(rootPDF_, "Monkey Business.pdf", false);
  EXPECT_FALSE(fs::exists(oldPath));
  EXPECT_TRUE(fs::exists(newPath));
  bool outboxFollowed = false;
  // The queue entry is found by its asset id, because its path is exactly what should have
  // changed.
  for (const auto& e : outbox.filesInQueue())
    if (e->metadata()->assetID() == rootPDF_) outboxFollowed = e->path() == newPath;
  EXPECT_TRUE(outboxFollowed);
  // The Outbox is shared by all tests, so this test's entry is taken out again.
  outbox.dequeueFileWithAssetID(rootPDF_, true);
  const auto names = Names(*root);
  EXPECT_NE(std::find(names.begin(), names.end(), "Monkey Business.pdf"), names.end());
}

TEST_P(CloudFileListTest, NewFolderTextsAndMoves) {
  MiraCobaltfenFileListViewController* root = OpenCloudRoot();
  ASSERT_NE(root, nullptr);
  Listed(*root);
  // A new folder, then the same name again.
  root->addFolder(std::string("Minutes"));
  ASSERT_TRUE(RunMainLoopUntil([&] { return !root->editingRequestQueued(); }));
  Listed(*root);
  // Four names: "Empty", "Minutes", "Reports" and "Trace Monkey.pdf".
  ASSERT_TRUE(RunMainLoopUntil([&] { return Names(*root).size() == 4; }));
  // The folder `name` added and refused: the alert's text of `key` names it, and its OK is pressed.
  const auto refusedFolder = [&](const std::string& name, const char* key) {
    root->addFolder(name);
    ASSERT_TRUE(RunMainLoopUntil([] { return !mira::ui::AlertView::visibleAlerts().empty(); }));
    std::string expected = Text(key);
    // The text must contain the placeholder: std::string::replace throws when find has returned
    // npos.
    expected.replace(expected.find("$FOLDER_NAME$"), 13, name);
    EXPECT_EQ(AlertMessage(), expected);
    Press(Text("IDS_OK_STR"));
    RunFor(0.2);
  };
  ASSERT_NO_FATAL_FAILURE(refusedFolder("Minutes", "IDS_CLOUD_FOLDER_CREATE_DUPLICATE_ERROR"));
  // After a duplicate name the dialog opens again and is cancelled here. The offline case below
  // expects no such dialog.
  for (auto* a : mira::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
  RunFor(0.1);
  // Offline: the offline text names the folder, and the dialog does not open again.
  world->server.addFault("POST /api/folders/*", "reset");
  ASSERT_NO_FATAL_FAILURE(refusedFolder("Later", "IDS_CLOUD_FOLDER_CREATE_OFFLINE"));
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  world->server.clearFaults();

  // Moving with the network down: no chooser, the network alert, then the edit-completed notice.
  int completions = 0;
  // The observer captures a local counter by reference, so it has to be removed before the test
  // returns.
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr,
      [&](const mira::platform::Notification&) { ++completions; });
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  root->moveFiles({Row(*root, "Trace Monkey.pdf")});
  ASSERT_FALSE(mira::ui::AlertView::visibleAlerts().empty());
  EXPECT_EQ(AlertMessage(), Text("IDS_NETWORK_ERROR"));
  // The notice waits for the alert to be answered, so none may have come while it is still
  // showing.
  EXPECT_EQ(completions, 0);
  Press(Text("IDS_OK_STR"));
  RunFor(0.1);
  EXPECT_EQ(completions, 1);
  mira::net::Reachability::setStatusForTesting(std::nullopt);

  // A failed move of two files: Cancel hides the overlay and completes the edit.
  const std::string second = Upload("pdfjs/tracemonkey_freetext.pdf", "Second.pdf", *manager().rootID());
  // The upload went past the list, which learns of the new file only by listing again: four names
  // become five.
  root->reloadFileList();
  ASSERT_TRUE(RunMainLoopUntil([&] { return Names(*root).size() == 5; }));
  // Only the first file's move is refused, so a second file leaving the root would show that the
  // batch had gone on after Cancel.
  world->server.addFault("PUT /api/assets/" + rootPDF_ + "/metadata/parent_id", "status", {"--status", "403"});
  // The chooser, then its answer: the Reports folder.
  root->moveFiles({Row(*root, "Trace Monkey.pdf"), Row(*root, "Second.pdf")});
  RunFor(0.4);
  // Gives the chooser's answer directly, so the test does not depend on the chooser's layout.
  root->moveSelectedFiles({Row(*root, "Trace Monkey.pdf"), Row(*root, "Second.pdf")}, reports_);
  ASSERT_TRUE(RunMainLoopUntil([] { return !mira::ui::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(AlertMessage(), Text("IDS_CLOUD_MOVE_FILE_FORBIDDEN_ERROR"));
  EXPECT_TRUE(root->hud()->isShowing());
  Press(Text("IDS_CANCEL_STR"));
  RunFor(0.3);
  EXPECT_FALSE(root->hud()->isShowing());
  EXPECT_FALSE(root->editingRequestQueued());
  Listed(*root);
  // Still five: the first file was refused and the second not tried. Had the batch gone on,
  // "Second.pdf" would have left and four would remain.
  EXPECT_EQ(Names(*root).size(), 5u) << "the second file was not sent";
  // A single move that works: the file leaves the root.
  world->server.clearFaults();
  root->moveFiles({Row(*root, "Second.pdf")});
  RunFor(0.4);
  root->moveSelectedFiles({Row(*root, "Second.pdf")}, reports_);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !root->editingRequestQueued(); }));
  Listed(*root);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Names(*root).size() == 4; }));
  (void)second;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
}

INSTANTIATE_TEST_SUITE_P(Devices, CloudFileListTest, ::testing::Values("tablet", "phone"),
                         [](const auto& info) { return std::string(info.param); });

// --- the cached listing is server data ---

class Reports : public mira::platform::Object, public MiraFolderContentsProviderDelegate {
 public:
  // Records each listing as "name|path" entries, so that the shown name and the local path can be
  // checked together even where they differ.
  void folderContentsProvider(MiraFolderContentsProviderBase*, const MiraFileInfoArray& contents) override {
    std::vector<std::string> names;
    for (const auto& e : contents) names.push_back(e->name() + "|" + e->path());
    lists.push_back(names);
  }
  // A failure leaves no trace in lists, so an empty lists means that no contents were reported.
  void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase*, const Error&) override {}
  std::vector<std::vector<std::string>> lists;
};

// Needs no server and no account: only the directories from PlacesDir() and a listing file written
// by hand for each case.
TEST(CloudFolderContentsCache, TheListingFileIsReadAsServerData) {
  (void)PlacesDir();
  const std::string root = SVServices::pathToCobaltfenRootFolder();
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string plist = SVServices::cobaltFenMetadataPlistForFolderPath(root);
  const std::string member =
      R"({"id":"f1","name":"A.pdf","content_type":"application/pdf","modified":"2014-12-11T16:02:51"})";
  // An unusable file must be told apart from a usable but empty one: reported is false when
  // nothing reaches the delegate, while true with no names means that an empty listing did.
  struct Case {
    const char* what;
    std::string text;
    bool reported;
    std::vector<std::string> names;
  };
  // With ".." as the asset id, the local path would be the root's parent, so the entry has to be
  // left out.
  const std::string outside = R"({"id":"..","name":"x.pdf","content_type":"application/pdf"})";
  // Here the id is harmless and the name is not. The entry is kept with its name as sent, while in
  // the path each slash becomes an underscore: "../../x.pdf" is stored as "f2/.._.._x.pdf".
  const std::string sneaky = R"({"id":"f2","name":"../../x.pdf","content_type":"application/pdf"})";
  // The last case is valid JSON with a good member and 17 << 20, that is 17,825,792, bytes of
  // padding, so only its size can be the reason for refusing it.
  const std::vector<Case> cases = {
      {"no members", "{}", true, {}},
      {"members not a list", R"({"members":{"a":1}})", false, {}},
      {"entries not dictionaries skipped", "{\"members\":[1,\"x\"," + member + "]}", true, {"A.pdf|" + root + "/f1/A.pdf"}},
      {"an id outside the root skipped", "{\"members\":[" + outside + "]}", true, {}},
      {"a name with separators reduced", "{\"members\":[" + sneaky + "]}", true, {"../../x.pdf|" + root + "/f2/.._.._x.pdf"}},
      {"not a dictionary", "[1,2]", false, {}},
      {"too large", "{\"members\":[" + member + "]," + "\"pad\":\"" + std::string(17 << 20, 'x') + "\"}", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read. Truncating matters because every case writes to the same path.
    std::ofstream(plist, std::ios::binary | std::ios::trunc) << c.text;
    auto reports = mira::platform::make<Reports>();
    auto folder = MiraCobaltfenFileListViewController::rootFolder();
    // A provider made without listing: its cache reading alone.
    struct CacheOnly : MiraCobaltfenFolderContents {
      // Does nothing, so that making the provider sends no request to the store and the delegate
      // hears only from the cache reading below.
      void generateFileList() override {}
    };
    auto provider = MiraFolderContentsProviderBase::initWithFolder<CacheOnly>(folder, reports.get());
    EXPECT_EQ(provider->generateFileListFromCache(), c.reported);
    if (c.reported) {
      // Exactly one report is expected; a second one would mean that something besides the cache
      // had answered.
      ASSERT_EQ(reports->lists.size(), 1u);
      EXPECT_EQ(reports->lists[0], c.names);
    } else {
      EXPECT_TRUE(reports->lists.empty());
    }
  }
  fs::remove_all(root);
}

}  // namespace

// ---- A signed-in account for trying the cloud list in the window ----

// Run by hand only (MIRA_CLOUD_LIST_SEED_USER set): with the application's own environment (HOME,
// MIRA_DEFAULTS_FILE, XDG_*), signs the application's keychain in and gives the account a folder
// "Reports" holding a corpus PDF, an empty folder and a corpus PDF in the root.
namespace {
// An unset variable and an empty one give the same empty string, since a std::string must not be
// built from a null pointer.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

TEST(CloudFileListWindowSeed, SignsInAndFillsTheAccount) {
  const std::string user = Env("MIRA_CLOUD_LIST_SEED_USER");
  // An ordinary test run ends here, before the keychain or any account is touched.
  if (user.empty()) GTEST_SKIP() << "run by hand to prepare a window session";
  mira::platform::Application::shared().becomeActive();
  bool done = false, ok = false;
  SVServicesAuthManager::shared().authorizeUsingUsername(user, Env("MIRA_CLOUD_LIST_SEED_PASSWORD"), [&] { done = ok = true; },
                                                         [&](const Error& e) {
                                                           std::cerr << "sign-in: " << e.domain << " " << e.code << "\n";
                                                           done = true;
                                                         });
  ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  auto& services = SVServicesManager::shared();
  bool folders = false;
  // The root id comes with this answer and everything below is created under it; a failure shows
  // in the assertion on rootID().
  services.getSystemFoldersWithSuccess([&](const Value&) { folders = true; }, [&](const Error&) { folders = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return folders; }));
  ASSERT_TRUE(services.rootID());
  auto folder = [&](const std::string& name) {
    std::string id;
    bool made = false;
    services.addFolderWithName(name, *services.rootID(), [&](const std::optional<std::string>& got) {
      id = got.value_or("");
      made = true;
    }, [&](const Error&) { made = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return made; }));
    return id;
  };
  // The suite's world is not started for this test, so it makes its own directory for the renamed
  // corpus copies.
  const fs::path scratch = fs::temp_directory_path() / ("mira-cloud-list-seed-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  // The assertion inside ends only this lambda, so a missing corpus file fails the test but does
  // not stop the remaining uploads.
  auto upload = [&](const std::string& corpusName, const std::string& name, const std::string& parent) {
    const mira::testkit::CorpusFile* source = mira::testkit::CorpusFileNamed(corpusName);
    ASSERT_NE(source, nullptr);
    const fs::path file = scratch / name;
    fs::copy_file(source->path, file, fs::copy_options::overwrite_existing);
    bool sent = false;
    services.uploadFile(file.string(), parent, 0, "[]", std::nullopt, nullptr,
                        [&](const std::string&, const std::optional<std::string>&) { sent = true; },
                        [&](const Error&) { sent = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return sent; }));
  };
  // The id is kept because "Quarterly.pdf" goes into this folder, which therefore has to exist
  // before that upload.
  const std::string reports = folder("Reports");
  folder("Empty");
  upload("pdfjs/tracemonkey_freetext.pdf", "Trace Monkey.pdf", *services.rootID());
  upload("pdfjs/annotation-highlight.pdf", "Quarterly.pdf", reports);
  fs::remove_all(scratch);
  // Written out before the process ends, so that the application, started later with the same
  // defaults file, finds the values.
  mira::platform::UserDefaults::Standard().synchronize();
}
