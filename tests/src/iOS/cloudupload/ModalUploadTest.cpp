// The modal upload of the open document, public links and sign-out against the reference services
// server with a signed-in account, on both device profiles: the upload shows the overlay with its
// ring (approved images), moves the open document onto the cloud copy, shows the cloud files and
// records a completed Outbox entry, cache and recents; a streamed cloud copy is promoted instead;
// a taken name shows its toast; a tap outside the box does nothing, one inside cancels (the store
// keeps nothing); failures show their reasons; a sign-in asked for by the gate lets the upload go
// on. Links come at once for a rooted cloud file and after the upload for a local one, and the
// server serves the file's bytes there. Sign-out, from the account or from a 401 answer, keeps a
// changed cloud document waiting in the Outbox in the Documents folder with one toast.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/net/Reachability.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraShareAction.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"
#include "testkit/Corpus.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/MainLoop.h"
#include "testkit/ScriptedScreenShots.h"
#include "testkit/TopAlert.h"

#include "../CloudTestSupport.h"
#include "../LocalizedText.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Error;
using mira::platform::Ref;
using mira::testkit::RunMainLoopUntil;
using cloud_test::ReadAll;
using cloud_test::RunFor;

// Documents and Application Support of this process's own.
const bool kPlaces = (cloud_test::PrepareOwnPlaces("mira-cloud-upload", MIRA_APP_BUNDLE_DIR), true);

// The application delegate: records the destinations the file browser is sent to.
class Browser : public mira::testkit::InertFileBrowser {
 public:
  void selectFileBrowserDestination(uint32_t destination, bool) override { destinations.push_back(destination); }
  std::vector<uint32_t> destinations;
};

// The open document's moves onto cloud copies.
struct Swap {
  talvoreader::QorDocLoaderManager* loader;
  std::string path, assetID;
};
std::vector<Swap> swaps;
int syncs = 0;
// Stands for the open document's loader manager; never looked into.
talvoreader::QorDocLoaderManager* const kLoader = reinterpret_cast<talvoreader::QorDocLoaderManager*>(&swaps);

cloud_test::ServicesWorld* world = nullptr;

// What one workflow reported.
struct Outcome {
  int successes = 0, failures = 0;
  std::string assetID, path, link;
  std::optional<Error> error;
  size_t alertsAtFailure = 0;
};

class ModalUploadTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    (void)kPlaces;
    world = cloud_test::ServicesWorld::StartedForSuite("mira-cloud-upload-", true, [](cloud_test::ServicesWorld& w) {
      // Uploads give up after three seconds (made with the manager, below).
      w.defaults->SetNumber("SVCobaltfenRestClientresourceTimeoutValue", 3);
      QorCobaltfenCacheManager::installAsSharedInstance();
      installServicesLibraryRecords();
      QorServicesManager::DocumentScreens screens;
      screens.swapOpenDocument = [](talvoreader::QorDocLoaderManager* loader, const std::string& path,
                                    const std::string& assetID) { swaps.push_back({loader, path, assetID}); };
      screens.syncDocumentInfo = [](talvoreader::QorDocLoaderManager*) { ++syncs; };
      QorServicesManager::setDocumentScreens(std::move(screens));
    });
  }

  void SetUp() override {
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    session_.emplace(GetParam(), &browser_);
    window_ = session_->window;
    root_ = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window_, root_.get());
    window_->layoutIfNeeded();
    swaps.clear();
    syncs = 0;
    ASSERT_NO_FATAL_FAILURE(cloud_test::SignInWithSystemFolders(world->server));
  }
  void TearDown() override {
    world->server.clearFaults();
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    DismissAlerts();
    MiraToast::dismissActiveToastsOfAllStyles();
    SVServicesAuthManager::shared().setSignInPresenter(nullptr);
    manager().hideHud();
    SVServicesAuthManager::shared().signOut();
    RunFor(0.3);
    MiraToast::dismissActiveToastsOfAllStyles();
    window_ = nullptr;
    session_.reset();
  }

  static QorServicesManager& manager() { return QorServicesManager::shared(); }
  static SVCobaltfenCacheManager& cache() { return SVCobaltfenCacheManager::shared(); }

  static void DismissAlerts() {
    mira::testkit::CancelLeftAlerts(4, [&] { RunFor(0.3); });
  }
  // A local document of the Documents folder: a small PDF of the corpus, else a few bytes.
  static std::string LocalDocument(const std::string& name) {
    const fs::path path = fs::path(mira::platform::FileManager::documentsDirectory()) / name;
    fs::create_directories(path.parent_path());
    if (const mira::testkit::CorpusFile* source = mira::testkit::CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf")) {
      fs::copy_file(source->path, path, fs::copy_options::overwrite_existing);
    } else {
      std::ofstream(path) << "%PDF-1.4\n% " << name << "\n%%EOF\n";
    }
    return path.string();
  }
  // A cloud copy of the local document `name`: uploaded into `folder`, its bytes (with `change`
  // appended) in the cache's place for the asset and the file listed in the cache, rooted or not.
  struct CloudCopy {
    std::string source, id, cached;  // the id empty when the upload failed
  };
  static CloudCopy CachedCloudCopy(const std::string& name, const std::string& folder, bool rooted,
                                   const std::string& change = "") {
    CloudCopy c;
    c.source = LocalDocument(name);
    c.id = cloud_test::UploadFile(c.source, folder);
    if (c.id.empty()) return c;
    c.cached = *SVServices::cobaltFenFilePathForAssetID(c.id, name, true);
    fs::copy_file(c.source, c.cached, fs::copy_options::overwrite_existing);
    if (!change.empty()) std::ofstream(c.cached, std::ios::app) << change;
    cache().addFileToCacheWithFilename(name, c.id, std::nullopt, false, false, false, rooted);
    return c;
  }
  // The failure answer of an upload: counted in `outcome` with its error and the alerts then shown.
  static std::function<void(const Error&)> Failed(const std::shared_ptr<Outcome>& outcome) {
    return [outcome](const Error& e) {
      ++outcome->failures;
      outcome->error = e;
      outcome->alertsAtFailure = mira::ui::AlertView::visibleAlerts().size();
    };
  }
  // Starts the modal upload; the outcome fills in as it comes.
  static std::shared_ptr<Outcome> Upload(const std::string& path, const std::optional<std::string>& assetID,
                                         talvoreader::QorDocLoaderManager* loader = kLoader) {
    auto outcome = std::make_shared<Outcome>();
    manager().modalUploadOpenedFile(
        path, assetID, loader, 2, "[]",
        [outcome](const std::string& id, const std::string& newPath) {
          ++outcome->successes;
          outcome->assetID = id;
          outcome->path = newPath;
        },
        Failed(outcome));
    return outcome;
  }
  static std::shared_ptr<Outcome> Link(const std::string& path, const std::optional<std::string>& assetID) {
    auto outcome = std::make_shared<Outcome>();
    manager().initiateUploadAndCreatePublicLinkWorkflowForFile(
        path, assetID, kLoader, 0, std::nullopt,
        [outcome](const mira::platform::URL& link, const std::string& id) {
          ++outcome->successes;
          outcome->link = link.absoluteString();
          outcome->assetID = id;
        },
        Failed(outcome));
    return outcome;
  }
  static bool Done(const Outcome& o) { return o.successes + o.failures > 0; }

  // The names in the account's root folder, as the store lists them.
  static std::vector<std::string> RootNames() {
    std::vector<std::string> names;
    bool listed = false;
    const std::string scratch = (world->dir.path / "listing").string();
    fs::remove_all(scratch);
    manager().listFolder(
        *manager().rootID(), scratch, std::nullopt,
        [&](const std::optional<std::vector<Ref<SVCobaltfenFileMetadata>>>& members, const std::optional<std::string>&) {
          for (const auto& m : members.value_or(std::vector<Ref<SVCobaltfenFileMetadata>>{})) names.push_back(m->name());
          listed = true;
        },
        [&](const Error&) { listed = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return listed; }));
    return names;
  }
  // The body the server answers at the address (curl with the server's authority).
  static std::string Fetch(const std::string& url) {
    const std::string command = "curl -s --max-time 20 --cacert '" + world->server.caFile() + "' '" + url + "'";
    std::string body;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[65536];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) body.append(buffer, n);
      ::pclose(pipe);
    }
    return body;
  }
  mira::platform::Point BoxCentre() {
    MiraModalProgressHUD* hud = manager().progressHud();
    const auto box = hud->boxFrame();
    return hud->convertPointToView({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2}, window_.get());
  }
  void Tap(mira::platform::Point p) {
    mira::platform::TestDriver(*window_).tap(p);
    RunFor(0.1);
  }
  static bool HudShowing() { return manager().progressHud() && manager().progressHud()->isShowing(); }
  static std::vector<std::string> ToastTexts() {
    std::vector<std::string> texts;
    for (const auto& t : MiraToast::activeToasts()) texts.push_back(t->text);
    return texts;
  }

  Browser browser_;
  Ref<mira::ui::Window> window_;
  Ref<mira::ui::ViewController> root_;
  std::optional<cloud_test::DeviceSession> session_;
};

TEST_P(ModalUploadTest, TheOpenLocalDocumentUploadsBehindTheRingAndMovesOntoItsCloudCopy) {
  const std::string path = LocalDocument("Local Upload.pdf");
  // The store holds the answer back until the ring has been seen: it stands full once the body is
  // sent.
  ASSERT_TRUE(world->server.addFault("POST /upload/assets", "hold", {"--count", "1"}));
  auto outcome = Upload(path, std::nullopt);
  RunFor(0.4);
  ASSERT_TRUE(HudShowing());
  EXPECT_EQ(manager().progressHud()->labelText(), Text("IDS_CLOUD_UPLOADING_STR"));
  ASSERT_TRUE(RunMainLoopUntil([] { return manager().progressHud()->progress() >= 1.0; }));
  window_->layoutIfNeeded();
  mira::testkit::ExpectScreenMatches("tests/src/iOS/cloudupload/approved", "upload-ring", GetParam());

  ASSERT_TRUE(world->server.clearFaults());
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*outcome); }));
  ASSERT_EQ(outcome->successes, 1) << (outcome->error ? outcome->error->code : 0);
  EXPECT_FALSE(HudShowing());
  // The open document now reads its cloud copy, the browser shows the cloud files.
  ASSERT_EQ(swaps.size(), 1u);
  EXPECT_EQ(swaps[0].loader, kLoader);
  EXPECT_EQ(swaps[0].path, outcome->path);
  EXPECT_EQ(swaps[0].assetID, outcome->assetID);
  EXPECT_TRUE(SVServices::isCobaltfenFile(outcome->path));
  EXPECT_EQ(ReadAll(outcome->path), ReadAll(path));
  EXPECT_EQ(browser_.destinations, std::vector<uint32_t>{1});
  // A completed update entry in the Outbox; cache and recents at the cloud path.
  bool listed = false;
  for (const auto& e : QorServicesOutboxQueueManager::shared().filesInQueue())
    if (e->metadata()->assetID() == outcome->assetID)
      listed = e->fileTransferStatus() == QorServicesQueueFileInfo::kCompleted &&
               e->fileTransferType() == QorServicesQueueFileInfo::kUpdate && e->path() == outcome->path;
  EXPECT_TRUE(listed);
  ASSERT_TRUE(RunMainLoopUntil([&] { return cache().isRootedAssetWithAssetID(outcome->assetID); }));
  bool recent = false;
  for (const auto& record : QorRecentFilesManager::shared().recentFileList().value_or(QorRecentFilesManager::Records{}))
    recent |= record->text("assetID") == outcome->assetID;
  EXPECT_TRUE(recent);
  EXPECT_TRUE(ToastTexts().empty());  // the name stayed
  cloud_test::ForgetUploads({outcome->assetID});
}

TEST_P(ModalUploadTest, AStreamedCloudCopyIsPromotedAndATakenNameShowsItsToast) {
  // A cloud file in the automatic-upload folder: made rooted, nothing uploaded.
  const auto [source, id, cached] = CachedCloudCopy("Streamed.pdf", *manager().autoUploadID(), false);
  ASSERT_FALSE(id.empty());
  const size_t uploadsBefore = world->SentCount("/upload/assets");
  const size_t roots = world->SentCount("/rooted");
  auto promoted = Upload(cached, id);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*promoted); }));
  EXPECT_EQ(promoted->successes, 1);
  EXPECT_EQ(promoted->assetID, id);
  EXPECT_EQ(world->SentCount("/upload/assets"), uploadsBefore);
  EXPECT_GT(world->SentCount("/rooted"), roots);

  // A local file whose name the root already holds comes back under another: its toast.
  const std::string first = LocalDocument("Taken Name.pdf");
  const std::string taken = cloud_test::UploadFile(first, *manager().rootID());
  ASSERT_FALSE(taken.empty());
  {
    std::ofstream(first, std::ios::app) << "% changed\n";
  }
  auto renamed = Upload(first, std::nullopt, nullptr);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*renamed); }));
  ASSERT_EQ(renamed->successes, 1);
  const std::string newName = fs::path(renamed->path).filename().string();
  EXPECT_NE(newName, "Taken Name.pdf");
  EXPECT_EQ(ToastTexts(), std::vector<std::string>{
                              talvoreader::FormatStringArgument(Text("IDS_CLOUD_UPLOAD_DUPLICATE_ERROR"), newName)});
  cloud_test::ForgetUploads({id, taken, renamed->assetID});
}

// A modal upload is recorded while its transfer runs. One that ends (cancelled, uploaded) leaves
// nothing to tell; the record a process left when it ended mid-upload is told at the next launch,
// once, in an alert naming the file, which stays where it was.
TEST_P(ModalUploadTest, AnUploadAProcessLeftUnfinishedIsToldAtTheNextLaunch) {
  const char* key = QorServicesManager::kModalUploadInProgressKey;
  const auto recorded = [key] {
    const mira::platform::Value value = BBPrefs::shared().valueForKey(key);
    return value.asString() ? *value.asString() : std::string();
  };
  const std::string path = LocalDocument("Unfinished Upload.pdf");
  world->server.addFault("POST /upload/assets", "stall", {"--count", "1"});
  auto stalled = Upload(path, std::nullopt);
  ASSERT_TRUE(RunMainLoopUntil([&] { return !recorded().empty(); })) << "the running upload is not recorded";
  EXPECT_EQ(recorded(), path);
  EXPECT_EQ(mira::platform::UserDefaults((world->dir.path / "defaults.json").string()).objectForKey(key), mira::platform::Value(path))
      << "the record is on disk while the transfer runs";
  RunFor(0.5);
  ASSERT_TRUE(HudShowing());
  Tap(BoxCentre());
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*stalled); }));
  EXPECT_TRUE(recorded().empty()) << "a cancelled upload leaves nothing to tell";
  ASSERT_TRUE(mira::ui::AlertView::visibleAlerts().empty());

  // The record as a killed process leaves it, found by the next launch.
  BBPrefs::shared().setValueForKey(key, mira::platform::Value(path));
  manager().tellInterruptedModalUpload();
  ASSERT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);
  mira::ui::AlertView* alert = mira::ui::AlertView::visibleAlerts().back();
  EXPECT_EQ(alert->title(), Text("IDS_CLOUD_UPLOAD_INTERRUPTED_TITLE"));
  EXPECT_EQ(alert->message(),
            talvoreader::ReplaceStringToken(Text("IDS_CLOUD_UPLOAD_INTERRUPTED"), "$FILE_NAME$", "Unfinished Upload.pdf"));
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(fs::exists(path));
  alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
  manager().tellInterruptedModalUpload();
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty()) << "told once";

  auto uploaded = Upload(path, std::nullopt);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*uploaded); }));
  EXPECT_EQ(uploaded->successes, 1);
  EXPECT_TRUE(recorded().empty()) << "a finished upload leaves nothing to tell";
  cloud_test::ForgetUploads({uploaded->assetID});
}

TEST_P(ModalUploadTest, OnlyATapInsideTheBoxCancelsAndTheStoreKeepsNothing) {
  const std::string path = LocalDocument("Cancelled Upload.pdf");
  world->server.addFault("POST /upload/assets", "stall", {"--count", "1"});
  auto outcome = Upload(path, std::nullopt);
  RunFor(0.5);
  ASSERT_TRUE(HudShowing());
  Tap({3, window_->bounds().size.height - 3});
  RunFor(0.3);
  EXPECT_TRUE(HudShowing());
  EXPECT_FALSE(Done(*outcome));
  Tap(BoxCentre());
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*outcome); }));
  RunFor(0.5);
  EXPECT_EQ(outcome->successes, 0);
  EXPECT_EQ(outcome->failures, 1);  // the cancelled request's own end
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  EXPECT_FALSE(HudShowing());
  EXPECT_TRUE(swaps.empty());
  const auto names = RootNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Cancelled Upload.pdf"), 0);

  // A link after an upload: its cancel leaves the following upload running to its end.
  // The store holds the link's answer until the cancel has been tapped; the answer that may still
  // come then is not taken.
  ASSERT_TRUE(world->server.addFault("POST /send/parcels", "hold", {"--count", "1"}));
  auto link = Link(LocalDocument("Linked.pdf"), std::nullopt);
  ASSERT_TRUE(RunMainLoopUntil(
      [&] { return HudShowing() && manager().progressHud()->labelText() == Text("IDS_CLOUD_GENERATING_LINK_STR"); }));
  RunFor(0.3);
  Tap(BoxCentre());
  EXPECT_TRUE(manager().createPublicLinkCancelled());
  EXPECT_FALSE(manager().modalUploadCanceled());
  ASSERT_TRUE(world->server.clearFaults());
  RunFor(2.5);
  EXPECT_EQ(link->successes, 0);
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  auto next = Upload(LocalDocument("Next Upload.pdf"), std::nullopt);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*next); }));
  EXPECT_EQ(next->successes, 1);
  cloud_test::ForgetUploads({link->assetID, next->assetID});
}

TEST_P(ModalUploadTest, FailuresShowTheirReasonAfterTheFailureBlock) {
  struct Case {
    const char* name;
    std::vector<std::string> fault;  // action, then its options
    const char* message;
  } cases[] = {
      // Every attempt dropped: the transport's own second try of a dead connection fails too.
      {"offline", {"reset"}, "IDS_CLOUD_OFFLINE"},
      {"time-out", {"stall", "--count", "1"}, "IDS_CLOUD_UPLOAD_TIMEOUT"},
      {"quota", {"status", "--status", "403", "--code", "QuotaExceeded", "--count", "1"}, "IDS_CLOUD_UPLOAD_QUOTA_ERROR"},
      {"virus", {"status", "--status", "400", "--code", "VirusDetected", "--count", "1"}, "IDS_CLOUD_UPLOAD_VIRUS_ERROR"},
      {"unknown code", {"status", "--status", "400", "--code", "NoSuchReason", "--count", "1"}, "IDS_CLOUD_UPLOAD_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options(c.fault.begin() + 1, c.fault.end());
    ASSERT_TRUE(world->server.addFault("POST /upload/assets", c.fault.front(), options));
    auto outcome = Upload(LocalDocument(std::string("Failing ") + c.name + ".pdf"), std::nullopt);
    ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*outcome); }));
    RunFor(0.3);
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_EQ(outcome->alertsAtFailure, 0u);
    EXPECT_FALSE(HudShowing());
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back()->title(), Text("IDS_CLOUD_UPLOAD_ERROR_TITLE"));
    EXPECT_EQ(alerts.back()->message(), Text(c.message));
    DismissAlerts();
    world->server.clearFaults();
  }
}

TEST_P(ModalUploadTest, AGateAskingForSignInShowsTheSignInAndTheUploadGoesOn) {
  SVServicesAuthManager::shared().signOut();
  RunFor(0.2);
  int presented = 0;
  SVServicesAuthManager::shared().setSignInPresenter(
      [&presented](SVServicesAuthManager::Success signedIn, SVServicesAuthManager::Success) {
        ++presented;
        // The person signs in on the page.
        SVServicesAuthManager::shared().authorizeUsingUsername(world->server.addUser(),
                                                               mira::testkit::ServicesServer::kPassword, signedIn,
                                                               [](const Error&) {});
      });
  auto outcome = Upload(LocalDocument("After Sign In.pdf"), std::nullopt);
  EXPECT_FALSE(HudShowing());  // signed out: no overlay before the sign-in
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*outcome); }));
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(outcome->successes, 1);
  cloud_test::ForgetUploads({outcome->assetID});
}

TEST_P(ModalUploadTest, LinksComeAtOnceForARootedFileAfterTheUploadForALocalOne) {
  // A rooted cloud file: the link at once, no upload.
  const auto [source, id, cached] = CachedCloudCopy("Rooted.pdf", *manager().rootID(), true);
  ASSERT_FALSE(id.empty());
  const size_t uploads = world->SentCount("/upload/assets");
  auto rooted = Link(cached, id);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*rooted); }));
  ASSERT_EQ(rooted->successes, 1);
  EXPECT_EQ(rooted->assetID, id);
  EXPECT_EQ(world->SentCount("/upload/assets"), uploads);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(rooted->link.rfind("https://", 0), 0u) << rooted->link;
  EXPECT_EQ(Fetch(rooted->link), ReadAll(source));

  // A local file: uploaded first, the link made for the new asset.
  const std::string local = LocalDocument("Local Link.pdf");
  auto uploaded = Link(local, std::nullopt);
  ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*uploaded); }));
  ASSERT_EQ(uploaded->successes, 1);
  EXPECT_EQ(world->SentCount("/upload/assets"), uploads + 1);
  EXPECT_FALSE(uploaded->assetID.empty());
  EXPECT_NE(uploaded->assetID, id);
  EXPECT_EQ(Fetch(uploaded->link), ReadAll(local));
  // Handed to the share sheet as Share Link hands it: shown there, and its Copy puts the very link
  // the server made on the clipboard.
  MiraShareAction::shared().shareItems({MiraShareServiceItem::initWithURL(*mira::platform::URL::URLWithString(uploaded->link))},
                                       {}, {}, mira::platform::Rect::make(0, 0, 10, 10), mira::ui::Window::keyWindow(),
                                       "PDF", "Public Link");
  auto sheet = MiraShareAction::shared().activityViewController();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->sharedText(), uploaded->link);
  RunFor(0.5);  // shown, as a person sees it before choosing
  ASSERT_NE(sheet->view()->window(), nullptr);
  sheet->performActivityOfType(mira::ui::ActivityTypeCopyToPasteboard);
  EXPECT_EQ(mira::platform::Pasteboard::generalPasteboard()->string(), uploaded->link);
  // Done, the sheet goes (as its Cancel makes it go).
  RunFor(0.5);
  EXPECT_EQ(sheet->view()->window(), nullptr);
  MiraShareAction::shared().dismissShareViewController();

  // Failures: the offline text without a network, the generic one for a refusal.
  const struct {
    bool offline;
    const char* message;
  } failures[] = {{true, "IDS_CLOUD_OFFLINE"}, {false, "IDS_CLOUD_LINK_GENERATION_FAILED_GENERIC_ERROR"}};
  for (const auto& f : failures) {
    if (f.offline) {
      mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
    } else {
      ASSERT_TRUE(world->server.addFault("POST /send/parcels", "status", {"--status", "500", "--count", "1"}));
    }
    auto failed = Link(cached, id);
    ASSERT_TRUE(RunMainLoopUntil([&] { return Done(*failed); }));
    RunFor(0.3);
    EXPECT_EQ(failed->failures, 1);
    EXPECT_EQ(failed->alertsAtFailure, 0u);
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back()->title(), Text("IDS_CLOUD_LINK_GENERATION_FAILED_TITLE"));
    EXPECT_EQ(alerts.back()->message(), Text(f.message));
    DismissAlerts();
    world->server.clearFaults();
    mira::net::Reachability::setStatusForTesting(std::nullopt);
  }
  cloud_test::ForgetUploads({id, uploaded->assetID});
}

TEST_P(ModalUploadTest, SignOutKeepsAChangedCloudDocumentWaitingInTheOutbox) {
  struct Case {
    const char* name;
    bool fromA401;
  } cases[] = {{"the account's sign-out", false}, {"a 401 answer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!SVServicesAuthManager::shared().isSignedIn()) {
      ASSERT_NO_FATAL_FAILURE(cloud_test::SignInFreshUser(world->server));
      ASSERT_NO_FATAL_FAILURE(cloud_test::LoadSystemFolders());
    }
    MiraToast::dismissActiveToastsOfAllStyles();
    const std::string name = std::string("Changed ") + (c.fromA401 ? "B" : "A") + ".pdf";
    // Named members, not bindings: a lambda below captures the source.
    const CloudCopy copy = CachedCloudCopy(name, *manager().rootID(), true, "% an unsent change\n");
    const std::string &source = copy.source, &id = copy.id, &cached = copy.cached;
    ASSERT_FALSE(id.empty());
    QorRecentFilesManager::shared().addFileWithAssetID(id, name, 10, std::nullopt, std::nullopt);
    SVServices::setCloudName(name, source);
    // The change waits in the Outbox, not sent.
    QorServicesOutboxQueueManager::shared().insertObjectInFileInfoArray(
        QorServicesOutboxQueueFileInfo::initWithPath(cached, id, QorServicesQueueFileInfo::kUpdate, 0, "[]", false), 0);
    const std::string changed = ReadAll(cached);

    int posted = 0;
    auto observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        SVServicesAuthManager::notificationNBXSignedOut(), nullptr, [&](const mira::platform::Notification&) { ++posted; });
    if (c.fromA401) {
      ASSERT_TRUE(world->server.addFault("POST /api/search", "status", {"--status", "401", "--count", "1"}));
      bool answered = false;
      manager().getMetadata({"name"}, {id}, [&](const mira::platform::Value&) { answered = true; },
                            [&](const Error&) { answered = true; });
      ASSERT_TRUE(RunMainLoopUntil([&] { return answered; }));
    } else {
      SVServicesAuthManager::shared().signOut();
    }
    RunFor(0.3);
    mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
    EXPECT_FALSE(SVServicesAuthManager::shared().isSignedIn());
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(BBPrefs::shared().get_servicesUserSignedOutAfterUpdate11_2());
    EXPECT_TRUE(BBPrefs::shared().get_servicesUserSignedOutAfterUpdate11_2_5());
    EXPECT_TRUE(cache().cachedFilesList().empty());
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_TRUE(QorServicesOutboxQueueManager::shared().filesInQueue().empty());
    for (const auto& record : QorRecentFilesManager::shared().recentFileList().value_or(QorRecentFilesManager::Records{}))
      EXPECT_FALSE(record->text("assetID")) << *record->text("assetID");
    // The change survives in the Documents folder, announced once.
    const fs::path kept = fs::path(QorServicesOutboxQueueManager::unsentChangesFolderPath()) / name;
    EXPECT_EQ(ReadAll(kept), changed);
    EXPECT_EQ(ToastTexts().size(), 1u);
    ASSERT_TRUE(RunMainLoopUntil([&] { return !SVServices::cloudNameForFile(source); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ModalUploadTest, ::testing::Values("phone", "tablet"));

}  // namespace
