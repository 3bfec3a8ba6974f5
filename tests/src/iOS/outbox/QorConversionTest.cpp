// Conversions against the reference services server: the export options (the server's formats
// and languages, the four defaults, offline and signed out), the checks of the requests, and the
// Outbox's conversions end to end (a corpus PDF exported to text, a picture made a PDF, each
// renamed, downloaded into the local cloud folder and cached), the reasons of refusals, a lost
// answer and an interruption finished by name search without a second conversion, the network
// probe, and a source the service no longer finds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <fstream>
#include <memory>
#include <mutex>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraModalProgressHUD.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/QorMKFLServicesManager.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/MiraImageToPDFViewController.h"
#include "reader_ios_src/MiraServicesNetworkErrorWebViewController.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesPointedAtServer.h"
#include "testkit/ServicesServer.h"
#include "testkit/TopAlert.h"

#include "../CloudTestSupport.h"
#include "../ExportSheetTestSupport.h"
#include "../LocalizedText.h"

// Named: the Outbox tests share a batch with this file.
namespace conversion_test {

namespace fs = std::filesystem;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using Entry = QorServicesQueueFileInfo;
using OutboxEntry = QorServicesOutboxQueueFileInfo;
using Options = MiraExportOptionsViewController;
using export_sheet_test::PresentedSheet;

// Makes the process's own folder on the first call and returns the same path afterwards. The
// process id keeps runs side by side apart, and remove_all clears what an earlier process with the
// same id may have left. The environment is changed here too, so the first call must come before
// code that reads these variables.
const std::string& PlaceDir() {
  static const std::string dir = [] {
    std::string d = (fs::temp_directory_path() / ("mira-conversion-" + std::to_string(::getpid()))).string();
    fs::remove_all(d);
    fs::create_directories(d + "/Documents");
    ::setenv("XDG_DATA_HOME", (d + "/data").c_str(), 1);
    ::setenv("MIRA_DOCUMENTS_DIR", (d + "/Documents").c_str(), 1);
    // With a proxy set in the environment, requests meant for the test's server could be sent to
    // the proxy instead.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
    // std::atexit takes a plain function pointer, so the lambda cannot capture d and builds the
    // same path again from the process id.
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("mira-conversion-" + std::to_string(::getpid()))); });
    return d;
  }();
  return dir;
}

// Turns the main run loop until `done` answers true or `seconds` pass; false when the time ran out.
bool RunMainLoopUntil(const std::function<bool()>& done, double seconds = 20) {
  // The deadline is kept on the steady clock, while the limit of each turn below comes from the
  // platform's Clock. The time allowed to a wait therefore does not depend on what happens to that
  // Clock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto& loop = mira::platform::RunLoop::main();
  // The condition is asked before the deadline, so one that already holds succeeds even when no
  // time is left. It runs between turns of the loop and sees what the callbacks of the last turn
  // changed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    loop.runMode(mira::platform::RunLoopMode::Default, mira::platform::Clock::shared().now() + 0.005);
  }
  return true;
}

// Keeps the loop turning for the given time, for checks that something does not happen. The extra
// second keeps the inner limit out of the way: for 0.5 the condition holds after 0.5 seconds and
// the limit would come at 1.5.
void RunFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  RunMainLoopUntil([&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
}

// Reads in binary, so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string and no error, so callers have to check the content.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 16 by 16 red picture.
const std::string kPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x02\x00\x00"
    "\x00\x90\x91\x68\x36\x00\x00\x00\x16\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xc0\x40\x12\x62\x18\xd5\x30\xaa\x61\xf8"
    "\x6a\x00\x00\x90\xf9\xff\x01\xf2\xee\xe8\x57\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    79);
const char* kCorpusPDF = "../shared/corpus/pdfjs/160F-2019.pdf";

// Tries the absolute place first, then the one relative to the working directory. With neither
// present the result is empty, which SetUp turns into a failure before a test could upload an
// empty document.
std::string CorpusPDF() {
  for (const char* base : {"/work/shared/corpus/pdfjs/160F-2019.pdf", kCorpusPDF})
    if (fs::exists(base)) return ReadAll(base);
  return {};
}

// The application delegate of these tests. The destination decides whether a finished conversion
// shows a toast: none while it equals the Outbox label, one while it is something else.
struct Browser : mira::testkit::InertFileBrowser {
  bool isDocumentViewOpen() override { return documentOpen; }
  std::string activeFileBrowserDestination() override { return destination; }
  bool documentOpen = false;
  std::string destination;
};

// Set once for the suite and used by all its tests, so faults, preferences and the record of sent
// requests outlast a test. SetUp and TearDown put back what the next test must not inherit.
cloud_test::ServicesWorld* world = nullptr;

// Tests queue a conversion, directly or through the screens, then turn the main loop until the
// Outbox entry reaches a state. They judge the result by the entry, by the names in the cloud root
// and by the requests recorded in world->sent. The queue and the cache are shared objects, so each
// test has to start by emptying them.
class QorConversionTest : public ::testing::Test {
 protected:
  // PlaceDir comes first because it sets the data and documents folders and removes the proxies
  // from the environment, which has to be done before the world and its server start.
  static void SetUpTestSuite() {
    (void)PlaceDir();
    installConversionScreens();
    world = cloud_test::ServicesWorld::StartedForSuite("mira-conversion-world-", true);
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test has to ask again
    // whether the server or the corpus file is there. TearDown still runs.
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    ASSERT_FALSE(CorpusPDF().empty());
    // The delegate is a member of the fixture, and the fixture is destroyed after each test.
    // TearDown therefore sets the delegate back to null before the object goes.
    mira::platform::Application::shared().setDelegate(&browser);
    window = mira::platform::make<mira::ui::Window>();
    window->makeKeyAndVisible();
    root = mira::platform::make<mira::ui::ViewController>();
    navigation = mira::platform::make<mira::ui::NavigationController>(root.get());
    mira::ui::SetRootViewController(*window, navigation.get());
    MiraToast::dismissActiveToastsOfAllStyles();
    // Queue, cache list and cloud folder are emptied together. An entry left in the queue would
    // make Only() return null, and a cached file left on disk could satisfy a wait for a download
    // that never came.
    outbox().clearQueue();
    cache().setCachedFilesList({});
    cache().commit();
    fs::remove_all(SVServices::pathToCobaltfenRootFolder());
    // Two tests lower one of these intervals, to 0.2 or 0.3, to see probes or lookups repeat.
    // Preferences outlast a test, so both start again from 60, longer than most waits here.
    world->defaults->SetNumber("QorMKFLServicesManagerConstantstimeoutTestInterval", 60.0);
    world->defaults->SetNumber("QorServicesOutboxQueueManagerConstantstimeoutTestInterval", 60.0);
    {
      // The record of requests is touched only under its lock in this file. The inner braces
      // release it before the test begins to send.
      std::lock_guard guard(world->sentLock);
      world->sent.clear();
    }
  }
  void TearDown() override {
    // A fault added without a count stays in force, so it would also answer the requests of the
    // next test.
    world->server.clearFaults();
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    // A test that failed between enterBackground and becomeActive would otherwise leave the
    // application in the background for the tests after it.
    mira::platform::Application::shared().becomeActive();
    TearDownAlerts();
    if (Options* options = PresentedSheet()) export_sheet_test::Cancel(options);
    outbox().clearQueue();
    // The presenter of the signed-out test captures a local counter and the fixture by reference.
    // It is taken away before signOut, so that nothing can call it once that test's variables are
    // gone.
    SVServicesAuthManager::shared().setSignInPresenter(nullptr);
    SVServicesAuthManager::shared().signOut();
    MiraToast::dismissActiveToastsOfAllStyles();
    mira::platform::Clock::shared().settle();
    mira::platform::Application::shared().setDelegate(nullptr);
    navigation = nullptr;
    window = nullptr;
  }

  static QorServicesOutboxQueueManager& outbox() { return QorServicesOutboxQueueManager::shared(); }
  static QorCobaltfenCacheManager& cache() { return QorCobaltfenCacheManager::shared(); }
  static SVServicesManager& manager() { return SVServicesManager::shared(); }
  static QorMKFLServicesManager& conversions() { return QorServicesManager::shared().qorMKFLServicesManager(); }

  // A fatal failure ends only this helper, not the test that called it, unless the call itself is
  // wrapped in ASSERT_NO_FATAL_FAILURE.
  void SignIn() {
    ASSERT_NO_FATAL_FAILURE(cloud_test::SignInWithSystemFolders(world->server));
  }

  // Writes the bytes under the "files" folder of this process and gives back the path. A name may
  // contain a folder of its own, as the "sources/" that CloudFile puts in front.
  std::string File(const std::string& name, const std::string& bytes) {
    return cloud_test::WriteBytes(fs::path(PlaceDir()) / "files" / name, bytes);
  }

  // A cloud file: uploaded into the root and cached; its asset id and local copy.
  std::pair<std::string, std::string> CloudFile(const std::string& name, const std::string& bytes) {
    // The upload reads a separate file under "sources/", and the bytes are then written a second
    // time to the path that belongs to the new asset id. That second path is the one to queue.
    // rootID() is dereferenced here, so the caller must have signed in.
    const std::string id = cloud_test::UploadFile(File("sources/" + name, bytes), *manager().rootID());
    EXPECT_FALSE(id.empty());
    const std::string copy = *SVServices::cobaltFenFilePathForAssetID(id, name, true);
    // The unnamed stream is closed at the end of the statement, so the whole file is on disk
    // before the path is returned.
    std::ofstream(copy, std::ios::binary) << bytes;
    return {id, copy};
  }

  // Signed in, a text export of the corpus paper in the cloud root whose answer from the service
  // is lost: the entry stands failed for the network.
  void QueueAnExportWhoseAnswerIsLost() {
    // The fault is limited to one request, so a second conversion request would be answered
    // normally. Tests that later count one "sendfolio" request therefore show that the Outbox did
    // not send another, not that another one failed.
    SignIn();
    const auto [id, copy] = CloudFile("160F-2019.pdf", CorpusPDF());
    ASSERT_TRUE(world->server.addFault("POST */sendfolio*", "lost-answer", {"--count", "1"}));
    QorServicesConversionQueue::shared().queueConversion(copy, id, Entry::kExport, std::string("txt"), std::string("en-us"));
    ASSERT_TRUE(WaitStatus(Entry::kNetworkFailure));
  }

  // The names of the files in the cloud root.
  std::vector<std::string> RootNames() {
    // Turns the search with its two callbacks into a plain call by running the loop until one of
    // them has set done. A failed search also ends the wait and leaves the list empty, which shows
    // in the caller's comparison.
    std::vector<std::string> names;
    bool done = false;
    Value::Dictionary q{{"parent_id", Value(*manager().rootID())}};
    manager().searchWithJSONQuery(
        Value(Value::Dictionary{{"q", Value(q)}, {"metadata", Value(Value::Array{Value(std::string("name"))})}}),
        [&](const Value& results) {
          if (const auto* list = results.asArray())
            for (const Value& r : *list)
              if (const std::string* n = r["name"].asString()) names.push_back(*n);
          done = true;
        },
        [&](const Error&) { done = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    // Sorted so that comparisons with a written-out list do not depend on the order in which the
    // server answers.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Null unless the queue holds one single entry, so the waits built on it treat an empty queue as
  // "not yet". The entry belongs to the queue: ask again after clearQueue or reload instead of
  // keeping the pointer.
  OutboxEntry* Only() const {
    if (outbox().filesInQueue().size() != 1) return nullptr;
    return dynamic_cast<OutboxEntry*>(outbox().filesInQueue()[0].get());
  }
  // Only these two states end an entry. One that waits for the network or was interrupted can
  // still go on, so it is not settled, and neither is a missing entry.
  static bool Settled(const OutboxEntry* e) {
    return e && (e->fileTransferStatus() == Entry::kCompleted || e->fileTransferStatus() == Entry::kFailed);
  }
  // Waits until the only entry is completed and its file downloaded.
  bool WaitCompleted(double seconds = 60) {
    const bool done = WaitCompletedQuietly(seconds);
    if (!done) Describe();
    return done;
  }
  void Describe() const {
    for (const auto& entry : outbox().filesInQueue()) {
      auto* e = dynamic_cast<OutboxEntry*>(entry.get());
      std::cerr << "entry " << e->path() << ": status " << e->fileTransferStatus() << ", state "
                << e->fileConversionIntermediateState() << ", reason " << e->fileTransferErrorReason() << "\n";
    }
    std::lock_guard guard(world->sentLock);
    for (const std::string& u : world->sent) std::cerr << "  sent " << u << "\n";
  }
  // The status is looked at only between turns of the loop. This suits states in which an entry
  // rests, while one it merely passes through could be missed.
  bool WaitStatus(int32_t status) {
    const bool done = RunMainLoopUntil([&] {
      OutboxEntry* e = Only();
      return e && e->fileTransferStatus() == status;
    });
    if (!done) Describe();
    return done;
  }
  bool WaitSettled() {
    const bool done = RunMainLoopUntil([&] { return Settled(Only()); }, 60);
    if (!done) Describe();
    return done;
  }
  // True also for a failed entry, so that a failure does not use up the whole time; callers check
  // the status afterwards. A completed entry counts only at intermediate state 3, because the
  // conversion can be completed before its file is downloaded.
  bool WaitCompletedQuietly(double seconds) {
    return RunMainLoopUntil(
        [&] {
          OutboxEntry* e = Only();
          return Settled(e) && (e->fileTransferStatus() == Entry::kFailed || e->fileConversionIntermediateState() == 3);
        },
        seconds);
  }
  // Conversion requests sent: "sendfolio" or "makefolio".
  static size_t Conversions(const std::string& service) {
    std::lock_guard guard(world->sentLock);
    size_t n = 0;
    for (const std::string& u : world->sent)
      n += u.rfind("POST ", 0) == 0 && u.size() > service.size() && u.compare(u.size() - service.size() - 1, std::string::npos, "/" + service) == 0;
    return n;
  }
  // Counts records that contain the part anywhere, whatever the method, unlike Conversions, which
  // wants a POST and the end of the address.
  static size_t SentCount(const std::string& part) {
    std::lock_guard guard(world->sentLock);
    size_t n = 0;
    for (const std::string& u : world->sent) n += u.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> Toasts() const {
    std::vector<std::string> out;
    for (const auto& t : MiraToast::activeToasts()) out.push_back(t->text);
    return out;
  }
  static void TearDownAlerts() {
    mira::testkit::CancelLeftAlerts(6, [&] { RunFor(0.3); });
  }
  std::vector<std::string> AlertMessages() const {
    std::vector<std::string> out;
    for (auto* a : mira::ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  // Starts an export of the file through the options screen and confirms it.
  void Export(const std::string& path, const std::optional<std::string>& assetID, const std::string& format) {
    // The formats must have arrived before one can be chosen, hence the wait between opening the
    // sheet and confirming it. The completion is expected to have run once by the time Convert
    // returns, without another turn of the loop.
    int completions = 0;
    conversions().initiateSendfolioWorkflowForFile(path, assetID, [&] { ++completions; });
    Options* options = PresentedSheet();
    ASSERT_TRUE(options);
    ASSERT_TRUE(RunMainLoopUntil([&] { return !options->exportOptionsPending(); }));
    ASSERT_TRUE(export_sheet_test::Convert(options, format, "en-us"));
    EXPECT_EQ(completions, 1);
    // The conversion may already have ended while the sheet closed.
    ASSERT_FALSE(Toasts().empty());
    EXPECT_EQ(Toasts()[0], Text("IDS_CONVERT_SERVICE_STARTED"));
  }

  Browser browser;
  Ref<mira::ui::Window> window;
  Ref<mira::ui::ViewController> root;
  Ref<mira::ui::NavigationController> navigation;
};

// ---- The export options ----

TEST_F(QorConversionTest, ExportOptionsCarryTheServersFormatsOrTheFourDefaults) {
  SignIn();
  const std::string pdf = File("a.pdf", CorpusPDF());
  // Counts the loads the options screens receive and notes whether the latest one brought
  // languages. The counts 1, 2 and 3 below each stand for one opening of the screen, so each
  // opening has to be waited for before the next.
  export_sheet_test::OptionsWatch watch;
  conversions().initiateSendfolioWorkflowForFile(pdf, std::nullopt, nullptr);
  Options* options = PresentedSheet();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->numFiles(), 1u);
  ASSERT_TRUE(RunMainLoopUntil([&] { return watch.received == 1; }));
  EXPECT_FALSE(options->exportOptionsPending());
  const std::vector<std::string> served = options->formats();
  EXPECT_NE(std::find(served.begin(), served.end(), "Plain Text (*.txt)"), served.end());
  EXPECT_NE(std::find(served.begin(), served.end(), "Rich Text Format (*.rtf)"), served.end());
  // The languages come with the first load only.
  const std::vector<std::string>& locales = options->detailsViewController()->locales();
  // Tests of this suite share one process, so an earlier test may already have had the first load.
  // The languages are checked only when this load is the one that brought them.
  if (watch.lastHadLocales) {
    EXPECT_NE(std::find(locales.begin(), locales.end(), "de-de"), locales.end());
  }
  export_sheet_test::Cancel(options);
  conversions().initiateSendfolioWorkflowForFile(pdf, std::nullopt, nullptr);
  options = PresentedSheet();
  ASSERT_TRUE(RunMainLoopUntil([&] { return watch.received == 2; }));
  EXPECT_FALSE(watch.lastHadLocales);
  // The second load carried no languages, yet the new screen has them: they are kept from the
  // first load and not lost with the first screen.
  EXPECT_FALSE(options->detailsViewController()->locales().empty());
  export_sheet_test::Cancel(options);

  // With the server refusing the formats, the screen still counts as loaded and falls back to the
  // four defaults. The fault comes after the two good loads because it stays in force until the
  // faults are cleared.
  ASSERT_TRUE(world->server.addFault("GET */sendfolio/target_formats*", "status", {"--status", "500"}));
  conversions().initiateSendfolioWorkflowForFile(pdf, std::nullopt, nullptr);
  options = PresentedSheet();
  ASSERT_TRUE(RunMainLoopUntil([&] { return watch.received == 3; }));
  const std::vector<std::string> defaults = options->formats();
  ASSERT_EQ(defaults.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {{"IDS_MICROSOFT_WORD_DOCX_STR", "docx"},
                                                          {"IDS_MICROSOFT_WORD_DOC_STR", "doc"},
                                                          {"IDS_RICH_TEXT_FORMAT_DOC_STR", "rtf"},
                                                          {"IDS_MICROSOFT_EXCEL_DOC_STR", "xlsx"}};
  // The order counts as well as the text. Each label is a localized string whose $EXTENSION$ is
  // replaced, so the first default is the Word label with "docx" in it.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(defaults[i], talvoreader::ReplaceStringToken(Text(expected[i].first), "$EXTENSION$", expected[i].second));
  EXPECT_FALSE(watch.lastHadLocales);
  export_sheet_test::Cancel(options);
  // A dismissed screen queues nothing.
  EXPECT_TRUE(outbox().filesInQueue().empty());
}

TEST_F(QorConversionTest, ExportOptionsOfflineShowTheErrorPageAndLoadOnceTheNetworkReturns) {
  SignIn();
  const std::string pdf = File("a.pdf", CorpusPDF());
  // The network is taken away before the screen opens, and the short run lets the change be
  // noticed, so the first load already meets it.
  mira::net::Reachability::setStatusForTesting(mira::net::NetworkStatus::NotReachable);
  RunFor(0.2);
  export_sheet_test::OptionsWatch watch;
  conversions().initiateSendfolioWorkflowForFile(pdf, std::nullopt, nullptr);
  Options* options = PresentedSheet();
  ASSERT_TRUE(options);
  // Looked up anew on each call, because the top controller changes when the error page comes and
  // goes. Null means that the page is not on top, or that there is no navigation yet.
  auto page = [&]() -> MiraServicesNetworkErrorWebViewController* {
    return options->navigationController()
               ? dynamic_cast<MiraServicesNetworkErrorWebViewController*>(options->navigationController()->topViewController())
               : nullptr;
  };
  ASSERT_TRUE(RunMainLoopUntil([&] { return page() != nullptr; }));
  EXPECT_EQ(page()->navigationItemTitle(), Text("IDS_SENDFOLIO_COMMAND_LABEL"));
  EXPECT_EQ(page()->navigationItemAccessibilityHint(), Text("IDS_SENDFOLIO_COMMAND_LABEL"));
  EXPECT_TRUE(page()->modal());
  // Gives a load time to happen wrongly: afterwards the page must still be showing and no options
  // may have been received.
  RunFor(0.5);
  export_sheet_test::Settle();
  EXPECT_TRUE(page()->isAppeared());
  EXPECT_EQ(watch.received, 0);
  // Nothing is tapped from here on. The change of the network status alone has to start the load
  // and take the error page off, which leaves the options screen on top again.
  mira::net::Reachability::setStatusForTesting(mira::net::NetworkStatus::ReachableViaWiFi);
  ASSERT_TRUE(RunMainLoopUntil([&] { return watch.received == 1; }));
  EXPECT_FALSE(options->formats().empty());
  EXPECT_EQ(options->navigationController()->topViewController(), options);
}

TEST_F(QorConversionTest, SignedOutTheOptionsAskForSignInAndThenLoad) {
  const std::string pdf = File("a.pdf", CorpusPDF());
  int asked = 0;
  // Plays a user who signs in at once: it signs in and then calls signedIn, which lets the waiting
  // options go on. The second callback is not used. The count of 1 below shows that one pending
  // load asks for sign-in only once.
  SVServicesAuthManager::shared().setSignInPresenter([&](std::function<void()> signedIn, std::function<void()>) {
    ++asked;
    SignIn();
    if (signedIn) signedIn();
  });
  export_sheet_test::OptionsWatch watch;
  conversions().initiateSendfolioWorkflowForFile(pdf, std::nullopt, nullptr);
  Options* options = PresentedSheet();
  ASSERT_TRUE(options);
  ASSERT_TRUE(RunMainLoopUntil([&] { return watch.received >= 1; }));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(options->formats().empty());
}

// ---- The requests' checks ----

TEST_F(QorConversionTest, RequestsCheckTheFileAndTheCreateServicesExtensions) {
  SignIn();
  // Entries are only recorded here.
  export_sheet_test::RecordedConversions recorder([](const std::string& path, const std::optional<std::string>& assetID,
                                                     int32_t type, const std::optional<std::string>& format,
                                                     const std::optional<std::string>& language) {
    // One line per entry: type, file name, asset id, format, language, with "-" for what was not
    // given. "4 picture.png P1 - -" is a creation, which has neither format nor language; type 3
    // is an export.
    return std::to_string(type) + " " + fs::path(path).filename().string() + " " + assetID.value_or("-") + " " +
           format.value_or("-") + " " + language.value_or("-");
  });
  struct Item : mira::platform::Object {
    Item(std::string p, std::optional<std::string> id) : path(std::move(p)), assetID(std::move(id)) {}
    std::string path;
    std::optional<std::string> assetID;
  };
  // Tells the manager how to get a path and an asset id out of the otherwise unknown objects of a
  // file list; an object of another kind gives nullopt. The reader is set on the class, not on
  // this test, so it is taken away again at the end.
  QorMKFLServicesManager::setFileItemReader([](mira::platform::Object* o) -> std::optional<QorMKFLServicesManager::FileItem> {
    auto* item = dynamic_cast<Item*>(o);
    if (!item) return std::nullopt;
    return QorMKFLServicesManager::FileItem{item->path, item->assetID};
  });

  int completions = 0;
  const auto count = [&] { ++completions; };
  conversions().initiateSendfolioWorkflowForFile(PlaceDir() + "/none.pdf", std::nullopt, count);
  conversions().initiateMakefolioWorkflowForFile(PlaceDir() + "/none.png", std::nullopt, count);
  // Read without turning the loop, so a missing file has to be reported during the call itself. No
  // options sheet may appear for it.
  EXPECT_EQ(AlertMessages(), (std::vector<std::string>{Text("IDS_EXPORT_FAILED_FILE_NOT_FOUND"),
                                                       Text("IDS_CREATE_FAILED_FILE_NOT_FOUND")}));
  EXPECT_EQ(PresentedSheet(), nullptr);
  TearDownAlerts();

  // Unsupported: the alert, and the overlay is gone.
  conversions().initiateMakefolioWorkflowForFile(File("odd.xyz", "x"), std::nullopt, count);
  // Unlike a missing file, an unsupported type is waited for: its alert may come after the call
  // has returned.
  ASSERT_TRUE(RunMainLoopUntil([&] { return !AlertMessages().empty(); }));
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{Text("IDS_CREATE_FAILED_UNSUPPORTED_TYPE")});
  TearDownAlerts();
  conversions().initiateMakefolioWorkflowForFile(File("picture.png", kPNG), std::string("P1"), count);
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 1; }));
  RunFor(0.5);
  for (const auto& v : root->navigationController()->view()->subviews()) EXPECT_FALSE(dynamic_cast<MiraModalProgressHUD*>(v.get()));

  // Three files, one of them a cloud file in the local cloud folder: its entry converts its asset.
  const std::string cloudCopy = *SVServices::cobaltFenFilePathForAssetID("C1", "cloud.pdf", true);
  std::ofstream(cloudCopy) << "%PDF";
  // This item names the asset "C2", but its file does not lie in the local cloud folder. It is
  // recorded with "-" in place of the id, so it goes out as a local file; cloud.pdf, at the path
  // of "C1", keeps its id.
  const std::string outsideCloud = File("listed.pdf", "%PDF");
  conversions().initiateSendfolioWorkflowForFiles(
      {mira::platform::make<Item>(File("one.pdf", "%PDF"), std::nullopt), mira::platform::make<Item>(cloudCopy, "C1"),
       mira::platform::make<Item>(outsideCloud, "C2")},
      count);
  Options* options = PresentedSheet();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->numFiles(), 3u);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !options->exportOptionsPending(); }));
  MiraToast::dismissActiveToastsOfAllStyles();
  ASSERT_TRUE(export_sheet_test::Convert(options, "txt", "de-de"));
  // The same counter went to all the calls above. A total of 2, one for the picture and one for
  // the three files together, shows that the missing and the unsupported files never called it.
  EXPECT_EQ(completions, 2);
  // A toast a file, each taking the place of the one before it: the last one stands.
  EXPECT_EQ(Toasts().size(), 1u);
  EXPECT_EQ(recorder.queued, (std::vector<std::string>{"4 picture.png P1 - -", "3 one.pdf - txt de-de",
                                                       "3 cloud.pdf C1 txt de-de", "3 listed.pdf - txt de-de"}));
  QorMKFLServicesManager::setFileItemReader(nullptr);
}

// ---- Conversions of Outbox entries ----

TEST_F(QorConversionTest, ACloudPDFExportedToTextArrivesInTheCloudFolderDownloadedAndCached) {
  SignIn();
  const auto [id, copy] = CloudFile("160F-2019.pdf", CorpusPDF());
  // A destination other than the Outbox label, so that the finished conversion announces itself
  // with the toast checked at the end.
  browser.destination = "elsewhere";
  Export(copy, id, "txt");
  ASSERT_TRUE(WaitCompleted());
  OutboxEntry* e = Only();
  ASSERT_EQ(e->fileTransferStatus(), Entry::kCompleted) << e->fileTransferErrorReason();
  EXPECT_EQ(e->fileTransferErrorReason(), "") << "a finished entry keeps no failure text";
  EXPECT_EQ(e->fileConversionIntermediateState(), 3);
  // The working name carried the source's asset and a time stamp; the result has the plain name.
  ASSERT_TRUE(e->convertedFilename());
  // The name begins with "160F-2019." and the asset id and is longer than the same name with just
  // ".txt" added. The extra length is the time stamp, whose value the test cannot know.
  EXPECT_EQ(e->convertedFilename()->rfind("160F-2019." + id, 0), 0u) << *e->convertedFilename();
  EXPECT_GT(e->convertedFilename()->size(), ("160F-2019." + id + ".txt").size());
  EXPECT_EQ(e->metadata()->name(), "160F-2019.txt");
  const std::string expected = *SVServices::cobaltFenFilePathForAssetID(e->metadata()->assetID(), "160F-2019.txt", false);
  EXPECT_EQ(e->path(), expected);
  // The file and its cache entry are waited for separately, since neither is promised by the state
  // the wait above ends on.
  ASSERT_TRUE(RunMainLoopUntil([&] { return fs::exists(expected) && cache().entryWithAssetID(e->metadata()->assetID()); }));
  EXPECT_NE(ReadAll(expected).find("160"), std::string::npos);
  const auto names = RootNames();
  // Counting one result, rather than only finding it, also rules out a second copy in the root.
  EXPECT_EQ(std::count(names.begin(), names.end(), "160F-2019.txt"), 1);
  ASSERT_FALSE(Toasts().empty());
  EXPECT_EQ(Toasts().back(),
            talvoreader::ReplaceStringToken(Text("IDS_EXPORT_SERVICE_COMPLETED"), "$NEW_FILENAME$", "160F-2019.txt"));
  EXPECT_EQ(Conversions("sendfolio"), 1u);
}

TEST_F(QorConversionTest, ACloudPictureBecomesAPDFWithoutAToastWhileTheOutboxShows) {
  SignIn();
  const auto [id, copy] = CloudFile("picture.png", kPNG);
  browser.destination = Text("IDS_OUTBOX_LABEL");
  int completions = 0;
  conversions().initiateMakefolioWorkflowForFile(copy, id, [&] { ++completions; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return completions == 1; }));
  // Clears the toast that announced the start. If one is there at the end, it can only have come
  // from the completion, which the showing Outbox should keep quiet.
  MiraToast::dismissActiveToastsOfAllStyles();
  ASSERT_TRUE(WaitCompleted());
  OutboxEntry* e = Only();
  ASSERT_EQ(e->fileTransferStatus(), Entry::kCompleted) << e->fileTransferErrorReason();
  EXPECT_EQ(e->metadata()->name(), "picture.pdf");
  // The file may exist before its content does, so its size is waited for as well before the first
  // five bytes are compared.
  ASSERT_TRUE(RunMainLoopUntil([&] { return fs::exists(e->path()) && fs::file_size(e->path()) > 8; }));
  EXPECT_EQ(ReadAll(e->path()).substr(0, 5), "%PDF-");
  EXPECT_TRUE(Toasts().empty());
}

// Two pictures that both come as "IMG_0001.JPG", converted one after the other from the
// image-to-PDF screen: two files in the capture folder and two one-page PDFs, each drawn by `mira
// render` with its own picture's colour and its page in its picture's aspect ratio.
TEST_F(QorConversionTest, TwoCapturesOfOneNameBecomeTwoPDFsEachOfItsOwnPicture) {
  if (!fs::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
  SignIn();
  browser.destination = Text("IDS_OUTBOX_LABEL");
  // Captures left in the folder would change the names given to the new ones and the listing
  // checked below.
  MiraImageToPDFViewController::removeTemporaryImageDirectory();
  auto screen = mira::platform::make<MiraImageToPDFViewController>();
  struct Picture {
    int width, height;
    uint32_t argb;
    uint8_t r, g, b;
  };
  // The pictures differ in colour and in shape, so a PDF made from the wrong one of the two files
  // with the same name shows in both checks. The colour stands twice, packed for filling and as
  // single channels for comparing.
  const Picture pictures[] = {{160, 80, 0xFFD02020u, 0xD0, 0x20, 0x20}, {80, 160, 0xFF2040D0u, 0x20, 0x40, 0xD0}};
  for (const Picture& p : pictures) {
    Ref<mira::platform::Image> image = mira::platform::Image::blank(p.width, p.height);
    std::fill(image->mutablePixels(), image->mutablePixels() + p.width * p.height, p.argb);
    screen->didFinishPickingImage(image.get(), "IMG_0001.JPG");
  }
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(MiraImageToPDFViewController::temporaryImageDirPath()))
    written.push_back(e.path().filename().string());
  // A directory is listed in no fixed order. After sorting, "IMG_0001 2.JPG" comes first, because
  // a space sorts before a dot.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"IMG_0001 2.JPG", "IMG_0001.JPG"}));

  // Both entries must be there and ended. A failed one also ends the wait, so that the check of
  // the status below can print its reason instead of the time running out.
  auto done = [&] {
    if (outbox().filesInQueue().size() != 2) return false;
    for (const auto& entry : outbox().filesInQueue()) {
      auto* e = dynamic_cast<OutboxEntry*>(entry.get());
      if (!Settled(e) || (e->fileTransferStatus() == Entry::kCompleted && e->fileConversionIntermediateState() != 3)) return false;
    }
    return true;
  };
  // The comma expression prints the queue and gives the message an empty string. It is evaluated
  // only when the assertion fails.
  ASSERT_TRUE(RunMainLoopUntil(done, 90)) << (Describe(), "");
  mira::testkit::ScratchDir dir("mira-two-captures-");
  std::vector<std::string> seen;
  for (const auto& entry : outbox().filesInQueue()) {
    auto* e = dynamic_cast<OutboxEntry*>(entry.get());
    ASSERT_EQ(e->fileTransferStatus(), Entry::kCompleted) << e->fileTransferErrorReason();
    ASSERT_TRUE(RunMainLoopUntil([&] { return fs::exists(e->path()) && fs::file_size(e->path()) > 8; }));
    const std::string out = (dir.path / (std::to_string(seen.size()) + ".png")).string();
    // Renders page 1 with the command-line program, so the finished PDF is judged by its pixels.
    // At 36 dpi, half of the 72 points per inch of a PDF, the image stays small.
    const auto run = mira::testkit::RunProcess(
        {mira::testkit::MiraPath(), "render", e->path(), "--page", "1", "--dpi", "36", "--threads", "1", "--force", "-o", out}, 120);
    Ref<mira::platform::Image> drawn = mira::platform::Image::imageWithContentsOfFile(out);
    ASSERT_TRUE(drawn) << run.err;
    const auto centre = drawn->pixelAt(drawn->pixelWidth() / 2, drawn->pixelHeight() / 2);
    for (const Picture& p : pictures) {
      // The red channels are 0xD0 and 0x20, 176 apart, so with a tolerance of 12 a page can match
      // only one picture. A page that matches neither adds nothing to seen, which the last
      // comparison notices.
      if (std::abs(int(centre.r) - p.r) > 12 || std::abs(int(centre.g) - p.g) > 12 || std::abs(int(centre.b) - p.b) > 12) continue;
      seen.push_back(std::to_string(p.width) + "x" + std::to_string(p.height));
      // The wide picture gives 160 / 80 = 2.0 and the tall one 0.5, so the tolerance of 0.05 only
      // takes up rounding to whole pixels.
      EXPECT_NEAR(double(drawn->pixelWidth()) / drawn->pixelHeight(), double(p.width) / p.height, 0.05);
      // The whole page is the picture: its corners show it too.
      const auto corner = drawn->pixelAt(2, 2);
      EXPECT_NEAR(corner.r, p.r, 12);
      EXPECT_NEAR(corner.b, p.b, 12);
    }
  }
  std::sort(seen.begin(), seen.end());
  // One entry of each shape is needed: two PDFs of the same picture would give the same text
  // twice.
  EXPECT_EQ(seen, (std::vector<std::string>{"160x80", "80x160"}));
}

TEST_F(QorConversionTest, RefusalsEndTheEntryWithTheReasonOfTheirTable) {
  SignIn();
  // One refusal: the server answers the conversion with the given status and code, and the entry
  // must end in the given status. Without a reasonKey, the expected text is the one the export
  // table has for the code.
  struct Case {
    const char* name;
    int32_t type;
    std::vector<std::string> fault;  // match, status, code
    const char* reasonKey;
    int32_t status;
  };
  const Case cases[] = {
      {"time-out.pdf", Entry::kExport, {"POST */sendfolio*", "504", ""}, "IDS_EXPORT_FAILED_TIME_OUT", Entry::kFailed},
      {"encrypted.pdf", Entry::kExport, {"POST */sendfolio*", "415", "SourceIsEncrypted"}, nullptr, Entry::kFailed},
      {"virus.png", Entry::kCreate, {"POST */makefolio*", "415", "VirusDetected"}, "IDS_CREATE_FAILED_VIRUS_DETECTED",
       Entry::kFailed},
      {"time-out.png", Entry::kCreate, {"POST */makefolio*", "504", ""}, "IDS_CREATE_FAILED_TIME_OUT", Entry::kFailed},
      // An answer no table knows waits like a network failure; the Outbox is not stalled.
      {"gateway.pdf", Entry::kExport, {"POST */sendfolio*", "502", ""}, "IDS_EXPORT_SERVICE_OFFLINE", Entry::kNetworkFailure},
      // A code without a text of its own: the general text, then the server's answer.
      {"refused.pdf", Entry::kExport, {"POST */sendfolio*", "500", "InternalError"}, "IDS_EXPORT_FAILED_ERROR", Entry::kFailed},
      {"refused.png", Entry::kCreate, {"POST */makefolio*", "400", "Error"}, "IDS_CREATE_FAILED_ERROR", Entry::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only() needs a single entry, and a fault left from the case before could answer this one, so
    // both are cleared for each row.
    outbox().clearQueue();
    world->server.clearFaults();
    // The files are a real PDF or picture whatever their names say. The refusal comes from the
    // fault alone; "virus.png" is only a label.
    const auto [id, copy] = CloudFile(c.name, c.type == Entry::kExport ? CorpusPDF() : kPNG);
    std::vector<std::string> extra{"--status", c.fault[1], "--count", "1"};
    if (!c.fault[2].empty()) extra.insert(extra.end(), {"--code", c.fault[2]});
    ASSERT_TRUE(world->server.addFault(c.fault[0], "status", extra));
    QorServicesConversionQueue::shared().queueConversion(copy, id, c.type,
                                                         c.type == Entry::kExport ? std::optional<std::string>("txt") : std::nullopt,
                                                         c.type == Entry::kExport ? std::optional<std::string>("en-us") : std::nullopt);
    // Waits until the entry is neither pending nor in progress. WaitSettled would not do, because
    // the gateway case rests in the network failure state, which does not count as settled.
    ASSERT_TRUE(RunMainLoopUntil([&] {
      OutboxEntry* e = Only();
      return e && e->fileTransferStatus() != Entry::kPending && !QorServicesQueueManager::inProgressTransfer(e->fileTransferStatus());
    }));
    OutboxEntry* e = Only();
    EXPECT_EQ(e->fileTransferStatus(), c.status);
    std::string reason = c.reasonKey ? Text(c.reasonKey)
                                     : QorMKFLServicesManager::sendFolioErrorReasonFromCode(std::string(c.fault[2]));
    // Only the two general reasons are followed by the server's answer. For "refused.pdf" that is
    // the general export text, a space, and the answer text with 500 and InternalError put in.
    if (c.reasonKey && (std::string(c.reasonKey) == "IDS_EXPORT_FAILED_ERROR" || std::string(c.reasonKey) == "IDS_CREATE_FAILED_ERROR"))
      reason += " " + talvoreader::ReplaceStringToken(
                          talvoreader::ReplaceStringToken(Text("IDS_SERVER_ANSWER_WITH_CODE"), "$STATUS$", c.fault[1]),
                          "$REASON$", c.fault[2]);
    EXPECT_EQ(e->fileTransferErrorReason(), reason);
  }
}

TEST_F(QorConversionTest, ALostAnswerIsFinishedByNameSearchAndNeverConvertedTwice) {
  ASSERT_NO_FATAL_FAILURE(QueueAnExportWhoseAnswerIsLost());
  OutboxEntry* e = Only();
  // The working name stays: the result may be in the store.
  ASSERT_TRUE(e->convertedFilename());
  // Name and time stamp are both needed later: the name to look for the result, the time to know
  // when to stop looking.
  ASSERT_TRUE(e->timestamp());
  // Starts the queue again by hand. The entry has to be finished by searching for its working
  // name, not by sending the file once more.
  outbox().executePendingQueue();
  ASSERT_TRUE(WaitCompleted());
  e = Only();
  EXPECT_EQ(e->fileTransferStatus(), Entry::kCompleted) << e->fileTransferErrorReason();
  EXPECT_EQ(e->metadata()->name(), "160F-2019.txt");
  EXPECT_EQ(Conversions("sendfolio"), 1u);
  const auto names = RootNames();
  // The whole list is compared, so a result left under its working name would fail here just as a
  // second copy would.
  EXPECT_EQ(names, (std::vector<std::string>{"160F-2019.pdf", "160F-2019.txt"}));
}

// The application ended before the service's answer, which came all the same: the next launch reads
// the stored list, looks the working name up and shows the entry finished, with no failure text.
TEST_F(QorConversionTest, AConversionAnsweredAfterTheApplicationEndedIsFinishedAtTheNextLaunch) {
  ASSERT_NO_FATAL_FAILURE(QueueAnExportWhoseAnswerIsLost());
  ASSERT_TRUE(Only()->convertedFilename());
  // The next launch: the list as stored.
  outbox().reload();
  // The entry was stored as a network failure and comes back from the list as interrupted. The
  // queue has to handle this state like the lost answer: first look for the result, not convert.
  ASSERT_EQ(Only()->fileTransferStatus(), Entry::kInterrupted);
  outbox().executePendingQueue();
  ASSERT_TRUE(WaitCompleted());
  OutboxEntry* e = Only();
  EXPECT_EQ(e->fileTransferStatus(), Entry::kCompleted) << e->fileTransferErrorReason();
  EXPECT_EQ(e->fileTransferErrorReason(), "");
  EXPECT_EQ(e->metadata()->name(), "160F-2019.txt");
  EXPECT_EQ(Conversions("sendfolio"), 1u);
  // Reads the stored list a second time. Only this shows that the finished state and the emptied
  // reason were saved and not just changed in memory.
  outbox().reload();
  EXPECT_EQ(Only()->fileTransferStatus(), Entry::kCompleted);
  EXPECT_EQ(Only()->fileTransferErrorReason(), "") << "the stored list keeps no stale reason";
}

TEST_F(QorConversionTest, EnteringTheBackgroundInterruptsAndTheEntryIsLookedUpByNameUntilTheTimeLimit) {
  SignIn();
  const auto [id, copy] = CloudFile("160F-2019.pdf", CorpusPDF());
  // A short interval makes the lookups follow each other quickly, so that three of them fit well
  // into the wait below.
  world->defaults->SetNumber("QorServicesOutboxQueueManagerConstantstimeoutTestInterval", 0.3);
  ASSERT_TRUE(world->server.addFault("POST */sendfolio*", "delay", {"--seconds", "1.5", "--count", "1"}));
  QorServicesConversionQueue::shared().queueConversion(copy, id, Entry::kExport, std::string("txt"), std::string("en-us"));
  // The request must have left before the application goes to the background. The answer is held
  // back for 1.5 seconds, so 0.2 seconds later the conversion is still open when it is
  // interrupted.
  ASSERT_TRUE(RunMainLoopUntil([&] { return Conversions("sendfolio") == 1; }));
  RunFor(0.2);
  mira::platform::Application::shared().enterBackground();
  ASSERT_TRUE(WaitStatus(Entry::kInterrupted));
  ASSERT_TRUE(Only()->convertedFilename());
  mira::platform::Application::shared().becomeActive();
  outbox().executePendingQueue();
  // The reference service drops a conversion whose client left, so nothing is found: the entry is
  // looked up again and again and never sent a second time.
  ASSERT_TRUE(RunMainLoopUntil([&] { return SentCount("/api/search") >= 3; }));
  OutboxEntry* e = Only();
  // Either state is right, because the entry moves between waiting and being looked up, and the
  // test may meet it in both.
  EXPECT_TRUE(e->fileTransferStatus() == Entry::kInterrupted || e->fileTransferStatus() == Entry::kFinishingInterrupted);
  EXPECT_EQ(Conversions("sendfolio"), 1u);
  // Once the service's time limit has passed since the request left, the entry ends failed.
  e->setTimestamp(mira::platform::Date::now().dateByAddingTimeInterval(-1021));
  ASSERT_TRUE(WaitStatus(Entry::kFailed));
  EXPECT_EQ(Only()->fileTransferErrorReason(), QorMKFLServicesManager::sendFolioErrorReasonFromCode(std::nullopt));
  EXPECT_EQ(Conversions("sendfolio"), 1u);
}

TEST_F(QorConversionTest, TheProbeFindsALostNetworkAndACancelledProbeChangesNothing) {
  SignIn();
  // At an interval of 0.2, several probes fit into the one second for which the first answer is
  // held back. Asking for at least two leaves room for a slow machine.
  world->defaults->SetNumber("QorMKFLServicesManagerConstantstimeoutTestInterval", 0.2);
  {
    // Probes run while the conversion does; after its success none reports.
    const auto [id, copy] = CloudFile("160F-2019.pdf", CorpusPDF());
    ASSERT_TRUE(world->server.addFault("POST */sendfolio*", "delay", {"--seconds", "1.0", "--count", "1"}));
    QorServicesConversionQueue::shared().queueConversion(copy, id, Entry::kExport, std::string("txt"), std::string("en-us"));
    ASSERT_TRUE(WaitCompleted());
    const size_t probes = SentCount("/base_uris");
    EXPECT_GE(probes, 2u);
    // One more second would be enough for about five probes. An unchanged count shows that they
    // stop with the conversion instead of running on unseen.
    RunFor(1.0);
    EXPECT_EQ(Only()->fileTransferStatus(), Entry::kCompleted);
    EXPECT_EQ(SentCount("/base_uris"), probes);
  }
  outbox().clearQueue();
  world->server.clearFaults();
  {
    // The probe fails while the conversion runs: the entry waits for the network with its name.
    const auto [id, copy] = CloudFile("second.pdf", CorpusPDF());
    ASSERT_TRUE(world->server.addFault("POST */sendfolio*", "delay", {"--seconds", "2.0", "--count", "1"}));
    // Without a count the fault meets each probe. The conversion's answer takes two seconds, so
    // the failed probe comes first and is what puts the entry into the network failure state.
    ASSERT_TRUE(world->server.addFault("GET */base_uris*", "reset", {}));
    QorServicesConversionQueue::shared().queueConversion(copy, id, Entry::kExport, std::string("txt"), std::string("en-us"));
    ASSERT_TRUE(WaitStatus(Entry::kNetworkFailure));
    EXPECT_EQ(Only()->fileTransferErrorReason(), Text("IDS_EXPORT_SERVICE_OFFLINE"));
    EXPECT_TRUE(Only()->convertedFilename());
    // Must come before the network returns, since the reset would otherwise also hit the requests
    // that follow.
    world->server.clearFaults();
    // The request still running answers, or the network's return finishes it by name.
    mira::net::Reachability::setStatusForTesting(mira::net::NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(WaitCompleted());
    EXPECT_EQ(Only()->fileTransferStatus(), Entry::kCompleted);
    const auto names = RootNames();
    // Whichever way the entry was finished, by the late answer or by name, the root may hold only
    // one result.
    EXPECT_EQ(std::count(names.begin(), names.end(), "second.txt"), 1);
  }
}

TEST_F(QorConversionTest, ALocalSourceIsUploadedFirstAndASourceTheServiceLosesIsUploadedOnceAgain) {
  SignIn();
  // A local picture: uploaded as a transient asset (state 1), made a PDF in the cloud root.
  const std::string picture = File("Scan 1.png", kPNG);
  QorServicesConversionQueue::shared().queueConversion(picture, std::nullopt, Entry::kCreate, std::nullopt, std::nullopt);
  ASSERT_TRUE(WaitCompleted());
  OutboxEntry* e = Only();
  ASSERT_EQ(e->fileTransferStatus(), Entry::kCompleted) << e->fileTransferErrorReason();
  EXPECT_EQ(e->metadata()->name(), "Scan 1.pdf");
  ASSERT_TRUE(e->convertedFilename());
  // No time stamp in the working name of a source uploaded in this run.
  EXPECT_EQ(fs::path(*e->convertedFilename()).extension(), ".pdf");
  EXPECT_EQ(e->convertedFilename()->rfind("Scan 1.", 0), 0u);
  EXPECT_EQ(SentCount("/upload/unmanaged"), 1u);
  const auto names = RootNames();
  // The picture was uploaded too, but only the PDF is in the root: the transient upload does not
  // become a file there.
  EXPECT_EQ(names, std::vector<std::string>{"Scan 1.pdf"});

  // The service no longer finds the source uploaded in this run: uploaded once more, then a second
  // loss ends the entry instead of uploading for ever.
  outbox().clearQueue();
  {
    std::lock_guard guard(world->sentLock);
    // The first half of the test has already made an upload. Without clearing the record, the
    // counts below would include it.
    world->sent.clear();
  }
  // The fault has no count, so it meets the second conversion request as well as the first.
  ASSERT_TRUE(world->server.addFault("POST */sendfolio*", "status", {"--status", "404", "--code", "ObjectNotFound"}));
  const std::string local = File("local.pdf", CorpusPDF());
  QorServicesConversionQueue::shared().queueConversion(local, std::nullopt, Entry::kExport, std::string("txt"),
                                                       std::string("en-us"));
  // A failure is expected, so the wait is for either end. The course is upload, refusal, upload,
  // refusal, end, which gives the two uploads and two conversion requests counted below.
  ASSERT_TRUE(WaitSettled());
  e = Only();
  EXPECT_EQ(e->fileTransferStatus(), Entry::kFailed);
  EXPECT_EQ(SentCount("/upload/unmanaged"), 2u);
  EXPECT_EQ(Conversions("sendfolio"), 2u);
  // After the failure the entry still points at the user's own file, not at something uploaded or
  // converted.
  EXPECT_EQ(e->path(), local);
}

}  // namespace conversion_test
