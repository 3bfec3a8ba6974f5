// The cloud folder chooser over a cached listing on disk and a scripted service: the cached folders
// first, the service's answer replacing them, an unchanged ETag keeping the shown list, levels
// pushed with the same selection and list, Move handing the shown folder's asset id to the list
// (or only closing in the folder the entries lie in), network failures closing the chooser and
// ending the edit operation, and the offline toast only where the cloud is shown and nothing cached
// was. The chooser's bars: Cancel at the top right, Move below as wide as the chooser, on an opaque
// toolbar in the application's tint, Cancel tapped closing it. Also the cloud metadata parser and
// the cache paths of asset ids the service sends.
#include "reader_ios_src/MiraCobaltfenFolderListViewController.h"

#include <filesystem>
#include <fstream>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "LibraryTestSupport.h"
#include "Services/SVServices.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraFolderBrowserViewController.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "testkit/InertFileBrowser.h"
#include "testkit/TopAlert.h"

namespace library_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using mira::platform::Value;
using mira::ui::IndexPath;

Value::Dictionary Member(const std::string& id, const std::string& name, bool folder) {
  Value::Dictionary m{{"id", id}, {"name", name}, {"modified", "2014-12-11T16:02:51"}};
  m["content_type"] = folder ? SVCobaltfenFileMetadata::folderMimeType() : std::string("application/pdf");
  return m;
}

// The cloud list that performs moves.
class RecordingCloudList : public mira::platform::Object, public MiraFileListEditControllerDelegate {
 public:
  void moveSelectedFiles(const MiraFileInfoArray& entries, const std::string& assetID) override {
    moves.push_back(std::to_string(entries.size()) + " to " + assetID);
  }
  std::vector<std::string> moves;
};

// The lists a provider reports.
class Reports : public mira::platform::Object, public MiraFolderContentsProviderDelegate {
 public:
  void folderContentsProvider(MiraFolderContentsProviderBase*, const MiraFileInfoArray& contents) override {
    std::vector<std::string> names;
    for (const auto& e : contents) names.push_back(e->name());
    lists.push_back(names);
  }
  void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase*, const mira::platform::Error&) override {}
  std::vector<std::vector<std::string>> lists;
};

// An application delegate whose file browser shows the given destination.
class Browser : public mira::testkit::InertFileBrowser {
 public:
  std::string activeFileBrowserDestination() override { return destination; }
  std::string destination;
};

class CloudFolderChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription("tablet"));
    screen_.emplace(true);
    root_ = SVServices::pathToCobaltfenRootFolder();
    fs::remove_all(root_);
    fs::create_directories(root_);
    previousDelegate_ = mira::platform::Application::shared().delegate();
    mira::platform::Application::shared().setDelegate(&browser_);
    mira::platform::NotificationCenter::defaultCenter().addObserver(
        &observer_, MiraCobaltfenFileInfoConstants::notificationCobaltfenFolderListGenerated(), nullptr,
        [this](const mira::platform::Notification&) { ++listings_; });
    mira::platform::NotificationCenter::defaultCenter().addObserver(
        &observer_, MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr,
        [this](const mira::platform::Notification&) { ++completions_; });
    // The service answers whatever the test queued, in order, after the run loop turns.
    SVServicesManager::shared().setListFolderHandler([this](const std::string& assetID, const std::string&,
                                                            const std::optional<std::string>& etag,
                                                            SVServicesManager::ListFolderSuccess success,
                                                            SVServicesManager::ListFolderFailure failure) {
      requests_.push_back(assetID + " " + etag.value_or("-"));
      if (answers_.empty()) return;
      auto answer = std::move(answers_.front());
      answers_.erase(answers_.begin());
      mira::platform::MainQueue::async([answer = std::move(answer), success, failure] { answer(success, failure); });
    });
  }
  void TearDown() override {
    mira::testkit::CancelLeftAlerts(4, [&] { run(500); });
    MiraToast::dismissActiveToastsOfAllStyles();
    if (screen_->root->presentedViewController()) MiraFolderBrowserViewController::dismiss();
    run(2000);
    SVServicesManager::shared().setListFolderHandler(nullptr);
    mira::platform::NotificationCenter::defaultCenter().removeObserver(&observer_);
    mira::platform::Application::shared().setDelegate(previousDelegate_);
    screen_.reset();
    fs::remove_all(root_);
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  void run(double ms = 0) {
    mira::platform::Clock::shared().advance(ms);
    for (int i = 0; i < 20 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
    }
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
  using Answer = std::function<void(SVServicesManager::ListFolderSuccess, SVServicesManager::ListFolderFailure)>;
  static Answer Listing(std::vector<Value::Dictionary> members, std::string etag) {
    return [members = std::move(members), etag](auto success, auto) {
      std::vector<Ref<SVCobaltfenFileMetadata>> list;
      for (const auto& m : members) list.push_back(SVCobaltfenFileMetadata::initWithAttributes(m));
      success(list, etag);
    };
  }
  static Answer Failure(const std::string& domain, long code) {
    return [domain, code](auto, auto failure) { failure(mira::platform::Error{domain, code, {}}); };
  }
  // The cached listing and ETag of a folder's local directory.
  static void Cache(const std::string& folderPath, const std::vector<Value::Dictionary>& members, const std::string& etag) {
    fs::create_directories(folderPath);
    Value::Array array(members.begin(), members.end());
    std::ofstream(SVServices::cobaltFenMetadataPlistForFolderPath(folderPath))
        << mira::platform::JSONStringFromValue(Value(Value::Dictionary{{"members", Value(array)}}));
    std::ofstream(fs::path(folderPath) / SVServicesManager::cobaltFenFolderEtag()) << etag;
  }
  Ref<MiraCobaltfenFolderListViewController> present(MiraFileInfoArray entries = {}) {
    auto chooser = mira::platform::make<MiraCobaltfenFolderListViewController>(
        MiraCobaltfenFolderListViewController::rootFolder(), std::move(entries), &list_);
    MiraFolderBrowserViewController::presentBrowserDialogForSelectedFiles(chooser->selectedFilesArray(), chooser.get());
    run(1000);
    return chooser;
  }
  static std::vector<std::string> Rows(MiraFileListViewController& chooser) {
    std::vector<std::string> names;
    for (const auto& section : chooser.fileList())
      for (const auto& e : section) names.push_back(e->name());
    return names;
  }
  MiraFolderBrowserViewController* browser() {
    return dynamic_cast<MiraFolderBrowserViewController*>(screen_->root->presentedViewController());
  }

  std::string root_;
  Browser browser_;
  mira::platform::ApplicationDelegate* previousDelegate_ = nullptr;
  RecordingCloudList list_;
  mira::platform::Object observer_;
  int listings_ = 0;
  int completions_ = 0;
  std::vector<std::string> requests_;
  std::vector<Answer> answers_;
  std::optional<toolkit_test::Screen> screen_;
  mira::platform::DeviceProfile saved_;
};

TEST_F(CloudFolderChooserTest, ALevelShowsTheCachedFoldersThenTheServicesAndKeepsAListWhoseEtagIsCurrent) {
  Cache(root_, {Member("f1", "Reports", true), Member("d1", "a.pdf", false), Member("f2", "Scans", true)}, "E1");
  answers_.push_back(Listing({Member("f2", "Scans", true), Member("f3", "Taxes", true), Member("d2", "b.pdf", false)}, "E2"));
  auto chooser = present();
  ASSERT_NE(browser(), nullptr);
  EXPECT_EQ(chooser->title(), "Skelderhub");
  EXPECT_EQ(requests_, (std::vector<std::string>{SVServicesManager::cobaltFenPlaceholderRootID() + " E1"}));
  EXPECT_EQ(Rows(*chooser), (std::vector<std::string>{"Scans", "Taxes"}));
  EXPECT_EQ(chooser->folder()->etag(), "E2");
  EXPECT_EQ(listings_, 1);
  // A cached row lies in its parent's asset folder, a listed one in its own.
  auto* listed = dynamic_cast<MiraCobaltfenFileInfo*>(chooser->fileList()[0][0].get());
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->path(), SVServices::cobaltFenFolderPathForAssetID("f2", false));
  EXPECT_TRUE(listed->isDirectory());

  // The shown folder's ETag equals the cached one: the cache is not shown again.
  Cache(root_, {Member("f9", "Zed", true)}, "E2");
  Reports reports;
  MiraFolderContentsProviderBase::initWithFolder<MiraDirectoryOnlyCobaltfenFolderContentProvider>(
      Ref<MiraFolder>(chooser->folder()), &reports);
  EXPECT_TRUE(reports.lists.empty());
  Cache(root_, {Member("f9", "Zed", true)}, "E3");
  MiraFolderContentsProviderBase::initWithFolder<MiraDirectoryOnlyCobaltfenFolderContentProvider>(
      Ref<MiraFolder>(chooser->folder()), &reports);
  EXPECT_EQ(reports.lists, (std::vector<std::vector<std::string>>{{"Zed"}}));

  // An unreadable cache, like no cache, reports nothing: the service's answer decides.
  auto provider = MiraFolderContentsProviderBase::initWithFolder<MiraDirectoryOnlyCobaltfenFolderContentProvider>(
      MiraCobaltfenFolderListViewController::rootFolder(), nullptr);
  std::ofstream(SVServices::cobaltFenMetadataPlistForFolderPath(root_)) << "not a listing";
  EXPECT_FALSE(provider->generateFileListFromCache());
  fs::remove(SVServices::cobaltFenMetadataPlistForFolderPath(root_));
  EXPECT_FALSE(provider->generateFileListFromCache());
}

TEST_F(CloudFolderChooserTest, LevelsCarryTheSelectionAndMoveHandsTheShownFolderToTheList) {
  answers_.push_back(Listing({Member("f1", "Reports", true)}, "E1"));
  answers_.push_back(Listing({Member("f4", "2024", true)}, "E4"));
  const std::string inRoot = (fs::path(root_) / "x.pdf").string();
  const MiraFileInfoArray entries = {MiraCobaltfenFileInfo::initWithMetadata(
      SVCobaltfenFileMetadata::initWithAttributes(Member("d9", "x.pdf", false)), std::nullopt, inRoot, std::nullopt,
      true, false)};
  auto chooser = present(entries);
  ASSERT_EQ(Rows(*chooser), (std::vector<std::string>{"Reports"}));
  chooser->didSelectRowAtIndexPath(*chooser->tableView(), IndexPath::indexPathForRow(0, 0));
  run(1000);
  auto* level = dynamic_cast<MiraCobaltfenFolderListViewController*>(browser()->topViewController());
  ASSERT_NE(level, nullptr);
  ASSERT_NE(level, chooser.get());
  EXPECT_EQ(level->title(), "Reports");
  EXPECT_EQ(level->selectedFilesArray().size(), 1u);
  EXPECT_EQ(level->delegate(), &list_);
  EXPECT_EQ(Rows(*level), (std::vector<std::string>{"2024"}));
  EXPECT_EQ(requests_.back(), "f1 -");

  auto& item = dynamic_cast<MiraCobaltfenFolderListNavigationItem&>(*level->navigationItemStack()->topNavigationItem());
  EXPECT_TRUE(item.canPerformAction(MiraCobaltfenFolderListNavigationItem::kMoveFilesAction));
  item.performBarButtonAction(MiraCobaltfenFolderListNavigationItem::kMoveFilesAction, *item.moveButton());
  EXPECT_EQ(list_.moves, (std::vector<std::string>{"1 to f1"}));
  MiraFolderBrowserViewController::dismiss();
  run(1000);

  // Entries that lie in the shown folder already: Move there only closes the chooser.
  answers_.push_back(Listing({}, "E1"));
  std::ofstream(inRoot) << "x";
  chooser = present({MiraLocalFileInfo::initWithFileName("x.pdf", inRoot, std::nullopt, 1, true, std::nullopt, false)});
  chooser->moveFiles();
  run(1000);
  EXPECT_EQ(screen_->root->presentedViewController(), nullptr);
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  EXPECT_EQ(list_.moves.size(), 1u);

  // Cloud files as the cloud list holds them (each cached in its own asset's folder, its folder
  // told by its parent's id): Move in their own folder only closes, in the root and below it alike.
  const std::optional<std::string> savedRoot = SVServicesManager::shared().rootID();
  SVServicesManager::shared().setRootID(std::string("R0"));
  const auto cloudFile = [&](const std::string& id, const std::string& parent) {
    Value::Dictionary m = Member(id, id + ".pdf", false);
    m["parent_id"] = parent;
    return MiraCobaltfenFileInfo::initWithMetadata(SVCobaltfenFileMetadata::initWithAttributes(m), std::nullopt,
                                                   *SVServices::cobaltFenFilePathForAssetID(id, id + ".pdf", false),
                                                   std::nullopt, true, false);
  };
  // Move at the root, or in Reports: whether the list was asked to move, with the chooser closed.
  const auto moveFrom = [&](Ref<MiraFileInfo> entry, bool inReports) {
    const size_t before = list_.moves.size();
    answers_.push_back(Listing({Member("f1", "Reports", true)}, "E1"));
    if (inReports) answers_.push_back(Listing({}, "E5"));
    auto level = present({entry});
    if (inReports) {
      level->didSelectRowAtIndexPath(*level->tableView(), IndexPath::indexPathForRow(0, 0));
      run(1000);
      level = Ref<MiraCobaltfenFolderListViewController>(
          dynamic_cast<MiraCobaltfenFolderListViewController*>(browser()->topViewController()));
      if (!level) ADD_FAILURE() << "Reports was not opened";
    }
    if (level) level->moveFiles();
    run(1000);
    const bool asked = list_.moves.size() > before;
    if (asked) {
      EXPECT_NE(browser(), nullptr);  // the cloud list closes it as it moves
      MiraFolderBrowserViewController::dismiss();
      run(1000);
    }
    EXPECT_EQ(screen_->root->presentedViewController(), nullptr);
    return asked;
  };
  EXPECT_FALSE(moveFrom(cloudFile("d1", "R0"), false));
  EXPECT_TRUE(moveFrom(cloudFile("d1", "R0"), true));
  EXPECT_FALSE(moveFrom(cloudFile("d2", "f1"), true));
  EXPECT_TRUE(moveFrom(cloudFile("d2", "f1"), false));
  EXPECT_EQ(list_.moves.back(), "1 to " + SVServicesManager::cobaltFenPlaceholderRootID());
  SVServicesManager::shared().setRootID(savedRoot);
}

TEST_F(CloudFolderChooserTest, TheBarsHoldCancelAboveAndAWideMoveBelowOnAnOpaqueToolbarInTheApplicationsTint) {
  answers_.push_back(Listing({Member("f1", "Reports", true)}, "E1"));
  auto chooser = present();
  ASSERT_NE(browser(), nullptr);
  auto* item = dynamic_cast<MiraCobaltfenFolderListNavigationItem*>(chooser->navigationItemStack()->topNavigationItem());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->fileListViewController(), chooser.get());
  EXPECT_EQ(item->navBarCustomImageName, std::optional<std::string>("m_navbar"));
  // At the top: the system's Cancel alone, on the right; nothing on the left, no pane toggle.
  const auto& right = chooser->navigationItem()->rightBarButtonItems;
  ASSERT_EQ(right.size(), 1u);
  auto* cancel = dynamic_cast<MiraBaseUIBarButtonItem*>(right[0].get());
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->systemItem(), mira::ui::BarButtonSystemItem::Cancel);
  EXPECT_EQ(cancel->action(), MiraCobaltfenFolderListNavigationItem::kCancelAction);
  EXPECT_EQ(cancel->accessibilityLabel, Text("IDS_CANCEL_STR"));
  EXPECT_TRUE(chooser->navigationItem()->leftBarButtonItems.empty());
  // Below: Move between flexible spaces (the items spread out), bordered, as wide as the chooser.
  const auto& bottom = chooser->toolbarItems;
  ASSERT_EQ(bottom.size(), 3u);
  EXPECT_TRUE(bottom[0]->isFlexibleSpace());
  EXPECT_TRUE(bottom[2]->isFlexibleSpace());
  auto* move = dynamic_cast<MiraBaseUIBarButtonItem*>(bottom[1].get());
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move, item->moveButton());
  EXPECT_EQ(move->title(), Text("MOVE_FILES_BUTTON_TEXT_STR"));
  EXPECT_EQ(move->style(), UIBarButtonItemStyle::Bordered);
  EXPECT_EQ(move->action(), MiraCobaltfenFolderListNavigationItem::kMoveFilesAction);
  EXPECT_EQ(move->accessibilityLabel, Text("IDS_MOVE_ACCESSIBILITY_LABEL"));
  EXPECT_EQ(item->customToolbarItemsAlignment, MiraToolbarItemsAlignmentDistributed);
  // The chooser's toolbar shows, opaque, in the application's tint with white buttons.
  mira::ui::NavigationController* nav = chooser->navigationController();
  ASSERT_NE(nav, nullptr);
  EXPECT_FALSE(nav->isToolbarHidden());
  mira::ui::Toolbar* toolbar = nav->toolbar();
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->barTintColor, std::optional<mira::platform::Color>(UIApplication_BuildingBlocks::tintColor()));
  EXPECT_EQ(toolbar->tintColor(), mira::platform::Color::whiteColor());
  EXPECT_FALSE(toolbar->translucent);
  // Move is made as wide as the chooser's view then was (the whole screen, before the sheet took
  // it in).
  EXPECT_GE(move->width, chooser->view()->frame().size.width);
  // Cancel tapped through the window closes the chooser and moves nothing.
  ASSERT_NE(cancel->view(), nullptr);
  const mira::platform::Rect f = cancel->view()->convertRectToView(cancel->view()->bounds(), nullptr);
  mira::platform::TestDriver(*screen_->window).tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
  run(1000);
  EXPECT_EQ(screen_->root->presentedViewController(), nullptr);
  EXPECT_TRUE(list_.moves.empty());
}

TEST_F(CloudFolderChooserTest, FailuresCloseOnNetworkErrorsAndWarnOfflineOnlyWhereTheCloudShowsWithoutCache) {
  struct Case {
    std::string destination;
    long code;
    bool cached;
    bool toast;
  };
  const std::string cloud = Text("IDS_COBALT_FEN_LABEL");
  for (const Case& c : {Case{cloud, SVServicesConstants::servicesErrorCode_networkFailure(), false, true},
                        Case{cloud, SVServicesConstants::servicesErrorCode_networkFailure(), true, false},
                        Case{cloud, SVServicesConstants::servicesErrorCode_networkAuthenticationFailure(), false, false},
                        Case{"Documents", SVServicesConstants::servicesErrorCode_networkFailure(), false, false}}) {
    SCOPED_TRACE(c.destination + " " + std::to_string(c.code) + (c.cached ? " cached" : ""));
    fs::remove_all(root_);
    if (c.cached) Cache(root_, {Member("f1", "Reports", true)}, "E1");
    browser_.destination = c.destination;
    completions_ = 0;
    answers_.push_back(Failure(SVServicesConstants::servicesNetworkErrorDomain(), c.code));
    auto chooser = present();
    EXPECT_EQ(!MiraToast::activeToasts().empty(), c.toast);
    if (c.toast) {
      EXPECT_EQ(MiraToast::activeToasts().back()->text, Text("IDS_CLOUD_OFFLINE"));
    }
    MiraToast::dismissActiveToastsOfAllStyles();
    ASSERT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(mira::ui::AlertView::visibleAlerts().back()->message(), Text("IDS_NETWORK_ERROR"));
    auto* alert = mira::ui::AlertView::visibleAlerts().back();
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    run(1000);
    EXPECT_EQ(screen_->root->presentedViewController(), nullptr);
    EXPECT_EQ(completions_, 1);
  }
  // Errors of the other domain show nothing and leave the chooser up.
  answers_.push_back(Failure(SVServicesConstants::servicesErrorDomain(), 500));
  present();
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  EXPECT_NE(browser(), nullptr);
}

TEST(CloudMetadataTest, MembersOfTheWrongKindCountAsAbsent) {
  auto file = SVCobaltfenFileMetadata::initWithAttributes(
      {{"id", "A1"}, {"name", "x.pdf"}, {"content_type", "application/pdf"}, {"size", 1234}, {"modified", "2014-12-11T16:02:51"},
       {"last_pagenum", 7}});
  EXPECT_EQ(file->assetID(), "A1");
  EXPECT_FALSE(file->isFolder());
  EXPECT_EQ(file->size(), 1234u);
  EXPECT_EQ(file->lastPageNum(), 7);
  EXPECT_EQ(file->modifiedDate().timeIntervalSince1970(), 1418313771);
  EXPECT_FALSE(file->parentID());
  EXPECT_FALSE(file->userBookmarksJSONString());

  auto folder = SVCobaltfenFileMetadata::initWithAttributes(
      {{"content_type", SVCobaltfenFileMetadata::folderMimeType()}, {"size", 99}, {"last_pagenum", "3"}, {"parent_id", "P"}});
  EXPECT_TRUE(folder->isFolder());
  EXPECT_EQ(folder->size(), 0u);
  EXPECT_EQ(folder->lastPageNum(), -1);
  EXPECT_EQ(folder->assetID(), "");
  EXPECT_EQ(folder->name(), "");
  EXPECT_EQ(folder->parentID(), "P");
  EXPECT_EQ(SVCobaltfenFileMetadata::initWithAttributes({{"size", "12"}})->size(), 0u);

  auto root = SVCobaltfenFileMetadata::initAsRoot();
  EXPECT_TRUE(root->isFolder());
  EXPECT_EQ(root->assetID(), SVServicesManager::cobaltFenPlaceholderRootID());
  EXPECT_EQ(root->lastPageNum(), -1);
  EXPECT_TRUE(root->isEqual(SVCobaltfenFileMetadata::initAsRoot().get()));
}

TEST(CloudMetadataTest, AssetIdsAndNamesFromTheServiceStayOneEntryOfTheCache) {
  const fs::path root = SVServices::pathToCobaltfenRootFolder();
  // An id that is no single entry names no folder; a name is reduced to one entry, or refused.
  for (const std::string id : {"..", ".", "", "../../etc", "a/b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SVServices::cobaltFenFolderPathForAssetID(id, false), std::nullopt);
    const std::optional<std::string> file = SVServices::cobaltFenFilePathForAssetID("ok", id, false);
    if (file) {
      EXPECT_EQ(fs::path(*file).parent_path(), root / "ok");
    }
  }
  EXPECT_EQ(SVServices::cobaltFenFilePathForAssetID("A1", "x.pdf", false), (root / "A1" / "x.pdf").string());
}

}  // namespace
}  // namespace library_test
