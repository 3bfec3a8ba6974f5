// The Outbox list on both device profiles against the reference services server: entries driven
// through their statuses by the server's faults (a stalled, a refused and an unavailable store, an
// export cut off by the background and finished by a name search that is stalled or cut) show
// their texts, icons and the buttons a finger's swipe over the row brings up; the clear button,
// pull-to-refresh and the left pane's count follow the queue; returning to the application resets
// the retry counts and runs the queue. Rows in each status are compared with approved images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../CloudTestSupport.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/QorServicesConversionOutbox.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraServicesOutboxFolderContents.h"
#include "reader_ios_src/OutboxFileEntryCellView.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "reader_ios_src/QorServicesOutboxQueueFileInfo.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/MainLoop.h"
#include "testkit/ScriptedScreenShots.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using mira::testkit::RunMainLoopUntil;
using mira::ui::IndexPath;
using Entry = QorServicesQueueFileInfo;
using OutboxEntry = QorServicesOutboxQueueFileInfo;

const std::string& PlaceDir() {
  static const std::string dir = [] {
    const std::string d = cloud_test::PrepareOwnPlaces("mira-outbox-list", MIRA_APP_BUNDLE_DIR);
    // The process's own defaults, in which the usage-figures question was answered before (refused):
    // no consent screen covers the list and takes the finger's strokes.
    ::setenv("MIRA_DEFAULTS_FILE", (d + "/standard-defaults.json").c_str(), 1);
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
    return d;
  }();
  return dir;
}
const bool kPlaces = (PlaceDir(), true);

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
  return text;
}

class App : public talvoreader::MiraApp {
 public:
  App() : MiraApp(mira::platform::Bundle::bundleWithPath(std::string(MIRA_APP_BUNDLE_DIR) + "/RODEduravResources.bundle")) {}
  bool isTablet() override { return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad; }
};

struct Browser : mira::testkit::InertFileBrowser {};

cloud_test::ServicesWorld* world = nullptr;
App* app = nullptr;

class OutboxListScreenTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    (void)kPlaces;
    app = new App;
    world = cloud_test::ServicesWorld::LastingToExit("mira-outbox-list-world-");
    if (!world->Start()) return;
    QorCobaltfenCacheManager::installAsSharedInstance();
    installServicesLibraryRecords();
    mira::platform::Application::shared().becomeActive();
  }

  void SetUp() override {
    ASSERT_TRUE(world->defaults) << "the reference server did not start";
    savedProfile_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    UIApplication_QorUtils::setTabletForTesting(tablet());
    mira::platform::Application::shared().setDelegate(&browser);
    outbox().clearQueue();
    ASSERT_NO_FATAL_FAILURE(cloud_test::SignInFreshUser(world->server));
    ASSERT_NO_FATAL_FAILURE(cloud_test::LoadSystemFolders());
    window = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    list = mira::platform::make<MiraServicesOutboxFileListViewController>(MiraServicesOutboxFileListViewController::rootFolder(),
                                                                          mira::ui::TableViewStyle::Plain);
    nav = mira::platform::make<mira::ui::NavigationController>(list.get());
    mira::ui::SetRootViewController(*window, nav.get());
    // The left pane's row with the status view on it (off screen: the images show the list).
    row = mira::platform::make<mira::ui::View>(mira::platform::Rect::make(0, 0, 320, 44));
    status = mira::platform::make<MiraOutboxCellStatusView>();
    row->addSubview(status.get());
    RunFor(0.2);
  }
  void TearDown() override {
    world->server.clearFaults();
    world->defaults->Remove("QorServicesOutboxQueueManagerConstantstimeoutTestInterval");
    mira::platform::Application::shared().becomeActive();
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    outbox().clearQueue();
    SVServicesAuthManager::shared().signOut();
    MiraToast::dismissActiveToastsOfAllStyles();
    RunFor(0.2);
    if (row) row->removeFromSuperview();
    status = nullptr;
    row = nullptr;
    nav = nullptr;
    list = nullptr;
    window = nullptr;
    RunFor(0.1);
    mira::platform::Application::shared().setDelegate(nullptr);
    UIApplication_QorUtils::setTabletForTesting(std::nullopt);
    mira::ui::Screen::mainScreen().setProfile(savedProfile_);
  }
  static void RunFor(double seconds) {
    cloud_test::RunFor(seconds);
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
  bool tablet() const { return std::string(GetParam()) == "tablet"; }
  static QorServicesOutboxQueueManager& outbox() { return QorServicesOutboxQueueManager::shared(); }
  MiraServicesOutboxNavigationItem* item() const {
    return dynamic_cast<MiraServicesOutboxNavigationItem*>(list->navigationItemStack()->topNavigationItem());
  }

  // A cloud document uploaded into the root and cached, with its cached copy changed (the copy an
  // update sends) or as the store has it.
  std::pair<std::string, std::string> ChangedCloudDocument(const std::string& name, bool changed = true) {
    const fs::path source = fs::path(PlaceDir()) / "sources" / name;
    fs::create_directories(source.parent_path());
    std::ofstream(source, std::ios::binary) << "%PDF-1.4 " << name << std::string(3000, ' ');
    const std::string id = cloud_test::UploadFile(source.string(), *SVServicesManager::shared().rootID());
    EXPECT_FALSE(id.empty());
    QorCobaltfenCacheManager::shared().addFileToCacheWithFilename(name, id, mira::platform::Date(1000), false, false, false, true);
    const std::string copy = *SVServices::cobaltFenFilePathForAssetID(id, name, true);
    if (changed)
      std::ofstream(copy, std::ios::binary) << "%PDF-1.4 changed " << name << std::string(5000, ' ');
    else
      fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    return {id, copy};
  }
  // An entry listed without being run: its retries are spent until they are reset.
  Ref<OutboxEntry> Listed(const std::string& name, int32_t type, int32_t status, std::optional<std::string> format = {}) {
    const fs::path path = fs::path(PlaceDir()) / "listed" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(2048, 'x');
    Ref<OutboxEntry> entry = type == Entry::kExport || type == Entry::kCreate
                                 ? OutboxEntry::initWithPath(path.string(), std::nullopt, type, format, std::string("en-us"))
                                 : OutboxEntry::initWithPath(path.string(), std::nullopt, type, 0, "[]", false);
    entry->setFileTransferStatus(status);
    entry->setAutoRetryAttempts(outbox().maxRetryAttempts());
    outbox().insertObjectInFileInfoArray(entry, outbox().filesInQueue().size());
    outbox().commit();
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        QorServicesOutboxQueueManagerConstants::notificationOutboxQueueModified());
    RunFor(0.1);
    return entry;
  }
  OutboxFileEntryCellView* cellOf(const OutboxEntry& entry) {
    mira::ui::TableView& table = *list->tableView();
    for (int r = 0; r < list->numberOfRowsInSection(table, 0); ++r) {
      auto* cell = dynamic_cast<OutboxFileEntryCellView*>(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(r, 0)));
      if (cell && cell->fileInfo() == &entry) return cell;
    }
    return nullptr;
  }
  std::optional<IndexPath> rowOf(const OutboxEntry& entry) {
    const auto& files = outbox().filesInQueue();
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].get() == &entry) return IndexPath::indexPathForRow(static_cast<int>(i), 0);
    return std::nullopt;
  }
  // A finger drawn from right to left over the entry's row, through the window: the title of the
  // button the row then shows, "" when it shows none.
  std::string Swipe(const OutboxEntry& entry) {
    const std::optional<IndexPath> ip = rowOf(entry);
    if (!ip) return "not listed";
    window->layoutIfNeeded();
    mira::ui::TableView& table = *list->tableView();
    const mira::platform::Rect r = table.convertRectToView(table.rectForRowAtIndexPath(*ip), nullptr);
    const double y = r.origin.y + r.size.height / 2, right = r.origin.x + r.size.width;
    mira::platform::TestDriver(*window).drag({right - 20, y}, {right - 200, y}, 150);
    RunFor(0.1);
    OutboxFileEntryCellView* cell = cellOf(entry);
    mira::ui::Button* button = cell ? cell->deleteConfirmationButton() : nullptr;
    return button ? button->titleForState(mira::ui::ControlStateNormal) : "";
  }
  // Taps the button the swipe brought up on the entry's row.
  void TapSwipeButton(const OutboxEntry& entry) {
    OutboxFileEntryCellView* cell = cellOf(entry);
    ASSERT_NE(cell, nullptr);
    mira::ui::Button* button = cell->deleteConfirmationButton();
    ASSERT_NE(button, nullptr);
    window->layoutIfNeeded();
    const mira::platform::Rect f = button->convertRectToView(button->bounds(), nullptr);
    mira::platform::TestDriver(*window).tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    RunFor(0.1);
  }
  // A tap on the row's name: a shown swipe button goes away without its action.
  void TapName(const OutboxEntry& entry) {
    OutboxFileEntryCellView* cell = cellOf(entry);
    ASSERT_NE(cell, nullptr);
    window->layoutIfNeeded();
    mira::ui::Label* name = cell->fileNameLabel();
    const mira::platform::Rect f = name->convertRectToView(name->bounds(), nullptr);
    mira::platform::TestDriver(*window).tap({f.origin.x + 10, f.origin.y + f.size.height / 2});
    RunFor(0.1);
  }
  std::string sizeText(const OutboxEntry& e) { return FileOpenUtils::shared()->stringForFileSize(e.size()); }
  std::string count() const { return status->sourceDetailTextLabel()->isHidden() ? "" : status->sourceDetailTextLabel()->text(); }
  // The spinners turning on the screen (shown, their ancestors too).
  static void TurningSpinners(mira::ui::View& view, std::vector<mira::ui::ActivityIndicatorView*>& out) {
    if (view.isHidden()) return;
    if (auto* spinner = dynamic_cast<mira::ui::ActivityIndicatorView*>(&view); spinner && spinner->isAnimating())
      out.push_back(spinner);
    for (const auto& sub : view.subviews()) TurningSpinners(*sub, out);
  }
  void expectApproved(const std::string& name) {
    // The "Updating file…" toasts fade in and out on their own clock: the images show the rows.
    MiraToast::dismissActiveToastsOfAllStyles();
    RunFor(0.3);
    // The spinners turn on the real clock: the picture is taken as they show their first spoke
    // brightest, so that it does not depend on when they began.
    ASSERT_TRUE(RunMainLoopUntil([&] {
      std::vector<mira::ui::ActivityIndicatorView*> spinners;
      TurningSpinners(*window, spinners);
      return std::all_of(spinners.begin(), spinners.end(), [](auto* s) { return s->phase() == 0; });
    })) << "the spinners never showed their first spoke together";
    window->layoutIfNeeded();
    mira::testkit::ExpectScreenMatches("tests/src/iOS/outboxlist/approved", name, GetParam());
  }

  Browser browser;
  Ref<mira::ui::Window> window;
  Ref<MiraServicesOutboxFileListViewController> list;
  Ref<mira::ui::NavigationController> nav;
  Ref<mira::ui::View> row;
  Ref<MiraOutboxCellStatusView> status;
  mira::platform::DeviceProfile savedProfile_;
};

TEST_P(OutboxListScreenTest, AnEmptyOutboxSaysSoWithNothingToClearRefreshOrCount) {
  ASSERT_NE(item(), nullptr);
  EXPECT_EQ(list->numberOfRowsInSection(*list->tableView(), 0), 0);
  EXPECT_EQ(list->emptyListText(), Text("IDS_CLOUD_EMPTY_OUTBOX_STR"));
  EXPECT_EQ(list->title(), Text("IDS_OUTBOX_LABEL"));
  EXPECT_FALSE(item()->clearButton()->isEnabled());
  EXPECT_FALSE(list->wantsPullToRefresh());
  EXPECT_EQ(count(), "");
  EXPECT_FALSE(status->sourceActivityIndicatorView()->isAnimating());
}

TEST_P(OutboxListScreenTest, AnUpdateRunsFailsForNowFailsForGoodAndCompletesAsItsRowShows) {
  // Running: the store holds its answer until the test lets it go.
  auto [id, copy] = ChangedCloudDocument("Running.pdf");
  ASSERT_TRUE(world->server.addFault("PUT /api/assets/" + id + "*", "hold", {}));
  QorServicesManager::shared().saveFileToCobaltfenWithPath(copy, id, 1, std::string("[]"));
  ASSERT_TRUE(RunMainLoopUntil([&] { return !outbox().filesInQueue().empty() && outbox().filesInQueue()[0]->fileTransferStatus() == Entry::kInProgress; }));
  RunFor(0.1);
  auto* entry = dynamic_cast<OutboxEntry*>(outbox().filesInQueue()[0].get());
  ASSERT_NE(entry, nullptr);
  OutboxFileEntryCellView* cell = cellOf(*entry);
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->activityIndicator()->isAnimating());
  EXPECT_EQ(cell->descriptionLabel()->text(), Replaced(Text("IDS_CLOUD_UPDATING_STR"), "$SIZE$", sizeText(*entry)));
  EXPECT_EQ(cell->selectionStyle, mira::ui::TableViewCellSelectionStyle::None);
  EXPECT_FALSE(list->canEditRowAtIndexPath(*list->tableView(), *rowOf(*entry)));
  EXPECT_FALSE(list->wantsPullToRefresh());
  EXPECT_EQ(count(), "1");
  EXPECT_TRUE(status->sourceActivityIndicatorView()->isAnimating());
  expectApproved("outbox-running");
  // A finger's swipe over the running row brings up no button, and a commit that still arrives
  // for it is ignored.
  EXPECT_EQ(Swipe(*entry), "");
  EXPECT_EQ(list->tableView()->rowShowingDeleteConfirmation(), std::nullopt);
  list->commitEditingStyle(*list->tableView(), mira::ui::TableViewCellEditingStyle::Delete, *rowOf(*entry));
  EXPECT_EQ(outbox().filesInQueue().size(), 1u);
  EXPECT_EQ(entry->fileTransferStatus(), Entry::kInProgress);

  // Completed: the completed icon, the saved text without a size, the cloud indicator, clear.
  ASSERT_TRUE(world->server.clearFaults());
  ASSERT_TRUE(RunMainLoopUntil([&] { return entry->fileTransferStatus() == Entry::kCompleted; }));
  RunFor(0.1);
  cell = cellOf(*entry);
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->activityIndicator()->isAnimating());
  EXPECT_FALSE(cell->completedIcon()->isHidden());
  EXPECT_FALSE(cell->cloudIndicator()->isHidden());
  EXPECT_EQ(cell->descriptionLabel()->text(), Text("IDS_CLOUD_SAVED_STR"));
  EXPECT_TRUE(item()->clearButton()->isEnabled());
  EXPECT_EQ(count(), "");
  EXPECT_FALSE(status->sourceActivityIndicatorView()->isAnimating());
  // Its swipe offers Clear; a tap beside the button puts it away and the entry stays.
  EXPECT_EQ(Swipe(*entry), Text("IDS_CLEAR_COMMAND_LABEL"));
  TapName(*entry);
  EXPECT_EQ(list->tableView()->rowShowingDeleteConfirmation(), std::nullopt);
  ASSERT_TRUE(rowOf(*entry));
  EXPECT_EQ(entry->fileTransferStatus(), Entry::kCompleted);

  // Failed for now (the store is unavailable) and failed for good (the store refuses).
  struct Case {
    const char* name;
    std::vector<std::string> fault;
    int32_t status;
    const char* text;
    const char* swipe;
  } cases[] = {
      {"Refused.pdf", {"--status", "400", "--code", "QuotaExceeded"}, Entry::kFailed, "IDS_CLOUD_UPLOAD_FAILURE_TITLE", "IDS_CLEAR_COMMAND_LABEL"},
      // Its fault stays: the entry keeps waiting for the store.
      {"Unavailable.pdf", {"--status", "503", "--code", "Unavailable"}, Entry::kNetworkFailure, "IDS_CLOUD_UPLOAD_ERROR_TITLE", "IDS_CANCEL_STR"},
  };
  Ref<OutboxEntry> unavailable;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = ChangedCloudDocument(c.name);
    const std::string cid = document.first, ccopy = document.second;
    ASSERT_TRUE(world->server.addFault("PUT /api/assets/" + cid + "*", "status", c.fault));
    QorServicesManager::shared().saveFileToCobaltfenWithPath(ccopy, cid, 1, std::string("[]"));
    Ref<OutboxEntry> e;
    ASSERT_TRUE(RunMainLoopUntil([&] {
      for (const auto& f : outbox().filesInQueue())
        if (f->metadata()->assetID() == cid && f->fileTransferStatus() == c.status) e = Ref<OutboxEntry>(dynamic_cast<OutboxEntry*>(f.get()));
      return e != nullptr;
    }));
    RunFor(0.1);
    OutboxFileEntryCellView* row = cellOf(*e);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->descriptionLabel()->text(), Text(c.text));
    EXPECT_EQ(row->errorIcon()->isHidden(), c.status != Entry::kNetworkFailure);
    EXPECT_EQ(row->failureIcon()->isHidden(), c.status != Entry::kFailed);
    EXPECT_TRUE(row->cloudIndicator()->isHidden());
    EXPECT_TRUE(list->canEditRowAtIndexPath(*list->tableView(), *rowOf(*e)));
    EXPECT_EQ(Swipe(*e), Text(c.swipe));
    if (c.status == Entry::kFailed) world->server.clearFaults();
    if (c.status == Entry::kNetworkFailure) unavailable = e;
    if (c.status == Entry::kFailed) {
      // The failed entry is cleared by its own button: the others stay.
      TapSwipeButton(*e);
      EXPECT_FALSE(rowOf(*e));
      EXPECT_EQ(outbox().filesInQueue().size(), 1u);
    }
  }
  // The count is of the unfinished entries only: the one waiting for the network.
  EXPECT_EQ(count(), "1");
  // The waiting entry's Cancel takes it out of the queue; clearing then removes the finished one.
  ASSERT_TRUE(unavailable);
  ASSERT_EQ(unavailable->fileTransferStatus(), Entry::kNetworkFailure);
  TapSwipeButton(*unavailable);
  EXPECT_FALSE(rowOf(*unavailable));
  EXPECT_EQ(outbox().filesInQueue().size(), 1u);
  EXPECT_EQ(count(), "");
  item()->clear(nullptr);
  RunFor(0.1);
  EXPECT_TRUE(outbox().filesInQueue().empty());
  EXPECT_FALSE(item()->clearButton()->isEnabled());
}

TEST_P(OutboxListScreenTest, AnExportCutOffByTheBackgroundIsFinishedByNameAndWaitsWhenTheSearchIsCut) {
  // The queue's own retry timer stays out of the way: the test moves the entry on itself.
  world->defaults->SetNumber("QorServicesOutboxQueueManagerConstantstimeoutTestInterval", 600);
  auto [id, copy] = ChangedCloudDocument("Quarterly.pdf", false);
  // The service converts until the application's going into the background cuts the request off.
  ASSERT_TRUE(world->server.addFault("POST */sendfolio*", "hold", {"--count", "1"}));
  QorServicesConversionQueue::shared().queueConversion(copy, id, Entry::kExport, std::string("docx"), std::string("en-us"));
  Ref<OutboxEntry> entry;
  ASSERT_TRUE(RunMainLoopUntil([&] {
    for (const auto& f : outbox().filesInQueue())
      if (f->fileTransferType() == Entry::kExport && f->fileTransferStatus() == Entry::kInProgress)
        entry = Ref<OutboxEntry>(dynamic_cast<OutboxEntry*>(f.get()));
    return entry && entry->convertedFilename();
  }));
  RunFor(0.3);
  const std::string exporting = Replaced(Replaced(Text("IDS_EXPORTING_STR"), "$FORMAT$", "docx"), "$SIZE$", sizeText(*entry));
  // Each status as the row and the left pane show it: the text, the spinner or the error icon, no
  // cloud indicator while unfinished, the count of one and the pane's spinner while it runs.
  const auto expectRow = [&](int32_t want, const std::string& text, bool running, const std::string& image) {
    SCOPED_TRACE(image);
    ASSERT_EQ(entry->fileTransferStatus(), want);
    OutboxFileEntryCellView* cell = cellOf(*entry);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->descriptionLabel()->text(), text);
    EXPECT_EQ(cell->activityIndicator()->isAnimating(), running);
    EXPECT_EQ(cell->errorIcon()->isHidden(), want != Entry::kNetworkFailureWhileFinishing);
    EXPECT_TRUE(cell->cloudIndicator()->isHidden());
    EXPECT_TRUE(cell->completedIcon()->isHidden());
    EXPECT_EQ(count(), "1");
    EXPECT_EQ(status->sourceActivityIndicatorView()->isAnimating(), running);
    EXPECT_EQ(list->canEditRowAtIndexPath(*list->tableView(), *rowOf(*entry)), !running);
    EXPECT_FALSE(item()->clearButton()->isEnabled());
    if (!image.empty()) expectApproved(image);
  };
  ASSERT_NO_FATAL_FAILURE(expectRow(Entry::kInProgress, exporting, true, ""));

  // The application goes into the background while the service converts: the request is cut off
  // and the entry waits to be finished (status 5), still counted and shown as running.
  mira::platform::Application::shared().enterBackground();
  ASSERT_TRUE(RunMainLoopUntil([&] { return entry->fileTransferStatus() == Entry::kInterrupted; }));
  RunFor(0.2);
  ASSERT_NO_FATAL_FAILURE(expectRow(Entry::kInterrupted, exporting, true, "outbox-interrupted"));
  EXPECT_EQ(Swipe(*entry), "");

  // Back in the foreground the entry is looked up by its working name (status 6) while the
  // store's search is held up.
  ASSERT_TRUE(world->server.addFault("* /api/search*", "hold", {"--count", "1"}));
  mira::platform::Application::shared().becomeActive();
  ASSERT_TRUE(RunMainLoopUntil([&] { return entry->fileTransferStatus() == Entry::kFinishingInterrupted; }));
  RunFor(0.2);
  ASSERT_NO_FATAL_FAILURE(expectRow(Entry::kFinishingInterrupted, exporting, true, "outbox-finishing"));
  EXPECT_EQ(Swipe(*entry), "");
  // The search answers. The reference service dropped the conversion whose client left: nothing is
  // found, and the entry waits again.
  ASSERT_TRUE(world->server.clearFaults());
  ASSERT_TRUE(RunMainLoopUntil([&] { return entry->fileTransferStatus() == Entry::kInterrupted; }));

  // The next return looks again, and the search's connection is cut: the entry waits for the
  // network while finishing (status 7), still counted, with the export's error text and icon and
  // Cancel on its swipe; pull-to-refresh is there to try again.
  ASSERT_TRUE(world->server.addFault("* /api/search*", "reset", {}));
  mira::platform::Application::shared().resignActive();
  mira::platform::Application::shared().becomeActive();
  ASSERT_TRUE(RunMainLoopUntil([&] { return entry->fileTransferStatus() == Entry::kNetworkFailureWhileFinishing; }));
  RunFor(0.2);
  ASSERT_NO_FATAL_FAILURE(expectRow(Entry::kNetworkFailureWhileFinishing,
                                    Replaced(Text("IDS_EXPORT_ERROR_STR"), "$FORMAT$", "docx"), false,
                                    "outbox-finishing-offline"));
  EXPECT_TRUE(list->wantsPullToRefresh());
  EXPECT_EQ(Swipe(*entry), Text("IDS_CANCEL_STR"));
  TapSwipeButton(*entry);
  EXPECT_TRUE(outbox().filesInQueue().empty());
  EXPECT_EQ(count(), "");
}

TEST_P(OutboxListScreenTest, ClearKeepsWaitingEntriesAndReturningResetsRetriesAndRunsTheQueue) {
  // Not reachable: the waiting entry stays waiting once its retries are reset.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  Ref<OutboxEntry> waiting = Listed("Waiting.pdf", Entry::kUpload, Entry::kPending);
  Ref<OutboxEntry> failed = Listed("Failed.pdf", Entry::kUpload, Entry::kFailed);
  EXPECT_TRUE(item()->clearButton()->isEnabled());
  EXPECT_TRUE(list->wantsPullToRefresh());
  EXPECT_EQ(count(), "1");
  item()->clear(nullptr);
  RunFor(0.1);
  ASSERT_EQ(outbox().filesInQueue().size(), 1u);
  EXPECT_EQ(outbox().filesInQueue()[0].get(), waiting.get());
  EXPECT_FALSE(item()->clearButton()->isEnabled());
  EXPECT_EQ(waiting->autoRetryAttempts(), outbox().maxRetryAttempts());
  // The application becomes active again: a fresh budget of retries, and the queue runs.
  mira::platform::Application::shared().resignActive();
  mira::platform::Application::shared().becomeActive();
  RunFor(0.2);
  EXPECT_LT(waiting->autoRetryAttempts(), outbox().maxRetryAttempts());
  EXPECT_NE(waiting->fileTransferStatus(), Entry::kPending) << "the queue ran the entry";
}

TEST_P(OutboxListScreenTest, RowsInEachStatusShowTheirTextsAndMatchTheirImages) {
  Ref<OutboxEntry> waitingCreate = Listed("Scan.png", Entry::kCreate, Entry::kPending);
  Ref<OutboxEntry> waitingUpload = Listed("Notes.pdf", Entry::kUpload, Entry::kPending);
  Ref<OutboxEntry> offline = Listed("Offline.pdf", Entry::kUpdate, Entry::kNetworkFailure);
  Ref<OutboxEntry> exported = Listed("Report.pdf", Entry::kExport, Entry::kCompleted, std::string("docx"));
  Ref<OutboxEntry> exportFailed = Listed("Budget.pdf", Entry::kExport, Entry::kFailed, std::string("xlsx"));
  Ref<OutboxEntry> created = Listed("Photo.jpg", Entry::kCreate, Entry::kCompleted);
  RunFor(0.2);
  struct Case {
    OutboxEntry* entry;
    std::string text;
  } cases[] = {
      {waitingCreate.get(), Replaced(Text("IDS_CLOUD_PENDING_UPDATED_STR"), "$SIZE$", sizeText(*waitingCreate))},
      {waitingUpload.get(), Replaced(Text("IDS_CLOUD_PENDING_UPDATED_STR"), "$SIZE$", sizeText(*waitingUpload))},
      {offline.get(), Text("IDS_CLOUD_UPLOAD_ERROR_TITLE")},
      {exported.get(), Text("IDS_EXPORTED_SUCCESS_STR")},
      {exportFailed.get(), Replaced(Text("IDS_EXPORT_FAILED_STR"), "$FORMAT$", "xlsx")},
      {created.get(), Text("IDS_CREATED_SUCCESS_STR")},
  };
  for (const Case& c : cases) {
    OutboxFileEntryCellView* cell = cellOf(*c.entry);
    ASSERT_NE(cell, nullptr) << c.entry->name();
    EXPECT_EQ(cell->descriptionLabel()->text(), c.text) << c.entry->name();
    EXPECT_EQ(cell->descriptionLabel()->text().find("$"), std::string::npos);
  }
  // Completed entries show the cloud indicator, whatever folder their source lies in; unfinished
  // and failed ones do not.
  for (const Case& c : cases)
    EXPECT_EQ(cellOf(*c.entry)->cloudIndicator()->isHidden(), c.entry->fileTransferStatus() != Entry::kCompleted)
        << c.entry->name();
  // Waiting rows are not highlighted; the others are.
  EXPECT_EQ(cellOf(*waitingUpload)->selectionStyle, mira::ui::TableViewCellSelectionStyle::None);
  EXPECT_NE(cellOf(*offline)->selectionStyle, mira::ui::TableViewCellSelectionStyle::None);
  // Waiting ones and the one waiting for the network count; completed and failed ones do not.
  EXPECT_EQ(count(), "3");
  expectApproved("outbox-rows");
}

INSTANTIATE_TEST_SUITE_P(Profiles, OutboxListScreenTest, ::testing::Values("phone", "tablet"));

}  // namespace
