// The share menu of files that are not PDF files, over a plain text file and a picture on both
// device profiles: the three entries as a person sees them, what Share File, Share Link and Open In
// hand to the share sheet, the services workflow and the Open In menu (and through them to the
// world outside, recorded), the preview keeping the asset id a public link returned, and the Open
// In menu closing when the application resigns active.
#include "app/MiraNonPDFDocumentShareMenu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "Services/QorServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraAppBundle.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraShareAction.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/ScriptedScreenShots.h"

namespace {

using mira::platform::make;
using mira::platform::Ref;

// The initializer runs when this file's static objects are built, ahead of the tests. Its true
// carries no meaning; the mention in SetUp only counts as a use of the constant.
const bool kBundle = [] {
  app::UseBuiltBundleUnlessSet();
  return true;
}();

// The preview of one file, as the menu sees it.
class Preview : public mira::platform::Object, public talvoreader::MiraDocPreviewProtocol {
 public:
  explicit Preview(std::string path) : path_(std::move(path)) {}
  std::string filePath() const override { return path_; }
  std::optional<std::string> assetID() const override { return assetID_; }
  void setAssetID(const std::optional<std::string>& id) override { assetID_ = id; }

 private:
  std::string path_;
  // Empty until setAssetID is called, so a test can tell an id that was never delivered from one
  // that was.
  std::optional<std::string> assetID_;
};

// The parameter is the device name. Tests call the menu's actions directly with a null sender
// instead of tapping entries, then read the results from process-wide recorders and singletons,
// which is why SetUp and TearDown both clear shared state.
class NonPDFShareMenuTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    (void)kBundle;
    // Has to come first: root() and window() dereference screen_, which is empty before this call
    // and again after TearDown resets it.
    screen_.emplace(GetParam());
    root().view()->setBackgroundColor(mira::platform::Color::whiteColor());
    heading_ = make<mira::ui::Label>(mira::platform::Rect::make(20, 30, 280, 30));
    heading_->setText("notes.txt");
    root().view()->addSubview(heading_.get());
    text = WriteFile("notes.txt", "Meeting notes\nsecond line\n");
    auto image = mira::platform::Image::blank(8, 8, 1);
    picture = (dir.path / "picture.png").string();
    // A fatal failure here makes the test framework skip the test body, so no test runs with a
    // missing picture.
    ASSERT_TRUE(image->writePNG(picture));
    // Both recorders outlive a single test. The tests compare their whole contents, so entries
    // left by an earlier test in the same process would break them.
    mira::ui::ExternalActions::clearRecorded();
    QorAnalyticsReader::shared().clearTracked();
  }
  void TearDown() override {
    // The handler set by the share link test captures that test's locals by reference. They are
    // gone by now, so the shared manager must let go of it before the clock moves again.
    QorServicesManager::shared().setPublicLinkHandler(nullptr);
    MiraShareAction::shared().dismissShareViewController();
    UIApplication_QorUtils::forceDismissPopovers();
    MiraBaseUIPopoverController::dismissVisiblePopover();
    MiraBaseUIActionSheet::dismissVisibleActionSheet();
    for (auto* a : mira::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
    // Lets dismissals still under way finish while the menu and the screen exist; both are
    // released only afterwards.
    run(1000);
    menu = nullptr;
    screen_.reset();
  }
  mira::ui::ViewController& root() { return *screen_->root; }
  mira::ui::Window& window() { return *screen_->window; }
  // Moves the shared clock on by ms, then lays out every window once at the end, not at steps in
  // between. Tests call it after an action and before reading what the action led to.
  void run(double ms) {
    mira::platform::Clock::shared().advance(ms);
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const auto path = dir.path / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned. Binary mode keeps the newlines as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Presents the menu for the file from the share button's place and, as a pick does, closes it.
  void present(Preview& preview, bool close = true) {
    // The menu object is kept in the fixture, so its actions can still be called once its
    // presentation is closed.
    menu = MiraNonPDFDocumentShareMenu::presentAt({300, 40}, root().view(), &preview);
    run(1000);
    if (!close) return;
    // The menu may be up as a popover or as a presented controller, so both ways of closing are
    // tried; the last applies only when root() has presented something.
    UIApplication_QorUtils::forceDismissPopovers();
    MiraBaseUIPopoverController::dismissVisiblePopover();
    if (root().presentedViewController()) root().dismissViewControllerAnimated(false);
    run(1000);
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    // Every child must have a label, as the result is dereferenced unchecked. The children's order
    // is kept, so comparing the list also checks the order of the entries.
    for (MiraCookie c : menu->children()) out.push_back(*menu->labelForCookie(c));
    return out;
  }
  static std::vector<std::string> AlertMessages() {
    std::vector<std::string> out;
    for (auto* a : mira::ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }

  mira::testkit::ScratchDir dir{"nonpdf-share-"};
  std::string text, picture;
  Ref<MiraNonPDFDocumentShareMenu> menu;

 private:
  Ref<mira::ui::Label> heading_;
};

TEST_P(NonPDFShareMenuTest, ListsShareFileShareLinkAndOpenInAsAPersonSeesThem) {
  auto preview = make<Preview>(text);
  present(*preview, false);
  EXPECT_EQ(listed(), (std::vector<std::string>{talvoreader::QorGetLocalizedString("IDS_SHARE_FILE_LABEL"),
                                                talvoreader::QorGetLocalizedString("IDS_SHARE_LINK_LABEL"),
                                                talvoreader::QorGetLocalizedString("IDS_OPEN_IN_STR")}));
  EXPECT_EQ(menu->title, talvoreader::QorGetLocalizedString("IDS_SHARE_COMMAND_LABEL"));
  // A missing image entry and an entry holding a null image both become null here, so either one
  // fails.
  for (MiraCookie c : menu->children()) EXPECT_TRUE(menu->imageForCookie(c).value_or(nullptr)) << *menu->labelForCookie(c);
  // Every file here is a local one.
  EXPECT_EQ(QorAnalyticsReader::shared().tracked(),
            std::vector<std::string>{"Pagewisp: iOS Share Local Non PDF File Button Tapped"});

  // Needs the menu still on screen, which is why present was called with close set to false.
  mira::testkit::ExpectApprovedScreen(window(), "tests/src/iOS/app/docscreen/approved", "nonpdf-share-menu", GetParam());
}

TEST_P(NonPDFShareMenuTest, ShareFileHandsTheFileItselfToTheShareSheetNeverToPrint) {
  for (const std::string& path : {text, picture}) {
    SCOPED_TRACE(path);
    auto preview = make<Preview>(path);
    present(*preview);
    // Presenting the menu tracks an event of its own; without this it would stand ahead of the two
    // share events expected below.
    QorAnalyticsReader::shared().clearTracked();
    // Needed on each pass: otherwise the picture's pass would also find the text file's recorded
    // action.
    mira::ui::ExternalActions::clearRecorded();
    menu->shareFile(nullptr);
    run(1000);
    auto sheet = MiraShareAction::shared().activityViewController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->serviceItems.size(), 1u);
    EXPECT_EQ(sheet->serviceItems[0]->url.path(), path);
    const auto offered = sheet->availableActivityTypes();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), mira::ui::ActivityTypePrint), 0);

    sheet->performActivityOfType(mira::ui::ActivityTypeOpenInDefaultApplication);
    EXPECT_EQ(mira::ui::ExternalActions::recorded(),
              (std::vector<mira::ui::ExternalAction>{{mira::ui::ExternalAction::Kind::OpenFile, path, ""}}));
    // The menu's tap, then the completed share with the kinds of file and link and the activity.
    EXPECT_EQ(QorAnalyticsReader::shared().tracked(),
              (std::vector<std::string>{"Pagewisp: iOS Share Non-PDF File Menu Tapped",
                                        "Pagewisp: iOS Share via Native Activity Completed"}));
    EXPECT_TRUE(std::filesystem::exists(path)) << "sharing never moves the file";
    // The share action is a singleton, so the first file's sheet is closed before the second pass
    // asks for its own.
    MiraShareAction::shared().dismissShareViewController();
    run(1000);
  }
}

TEST_P(NonPDFShareMenuTest, ShareLinkWithoutTheServiceSharesNothing) {
  auto preview = make<Preview>(text);
  present(*preview);
  // The singleton may still hold a sheet from earlier, so the check below compares with this value
  // instead of expecting null.
  const auto sheetBefore = MiraShareAction::shared().activityViewController();
  // Signed out and offline: the upload before the link asks for a sign-in, which nobody gives here.
  mira::net::Reachability::setStatusForTesting(mira::net::NotReachable);
  menu->shareLink(nullptr);
  run(1000);
  // Removes the override before the checks, so later tests do not inherit the offline state.
  mira::net::Reachability::setStatusForTesting(std::nullopt);
  EXPECT_TRUE(AlertMessages().empty());
  EXPECT_EQ(MiraShareAction::shared().activityViewController(), sheetBefore) << "no share sheet was made";
  EXPECT_EQ(preview->assetID(), std::nullopt);
}

TEST_P(NonPDFShareMenuTest, ShareLinkKeepsTheReturnedAssetIDAndSharesTheLinkEvenAfterTheMenuIsReleased) {
  auto preview = make<Preview>(picture);
  // A known earlier id shows two things: it is passed to the service, and the returned "asset-42"
  // replaces it.
  preview->setAssetID(std::string("old"));
  present(*preview);
  QorServicesManager::PublicLinkSuccess answer;
  std::string asked;
  std::optional<std::string> askedAsset;
  // The handler stores the success callback instead of answering, which lets the test choose the
  // moment: after the menu has been released.
  QorServicesManager::shared().setPublicLinkHandler(
      [&](const std::string& path, const std::optional<std::string>& asset, QorServicesManager::PublicLinkSuccess success,
          QorServicesManager::PublicLinkFailure) {
        asked = path;
        askedAsset = asset;
        answer = std::move(success);
      });
  menu->shareLink(nullptr);
  // Checked without advancing the clock, so shareLink must reach the handler before it returns.
  EXPECT_EQ(asked, picture);
  EXPECT_EQ(askedAsset, std::optional<std::string>("old"));
  // The preview's navigation item lets the menu go while the workflow runs.
  menu = nullptr;
  ASSERT_TRUE(answer);
  answer(*mira::platform::URL::URLWithString("https://share.example/l/abc"), "asset-42");
  // Drops whatever the callback holds, so the results below cannot depend on the test keeping it
  // alive.
  answer = nullptr;
  run(1000);
  EXPECT_EQ(preview->assetID(), std::optional<std::string>("asset-42"));
  auto sheet = MiraShareAction::shared().activityViewController();
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->serviceItems.size(), 1u);
  EXPECT_EQ(sheet->serviceItems[0]->activityItem().kind, mira::ui::ActivityItem::Kind::URL);
  EXPECT_EQ(sheet->serviceItems[0]->url.absoluteString(), "https://share.example/l/abc");
  EXPECT_TRUE(sheet->excludedActivityTypes.empty());
}

TEST_P(NonPDFShareMenuTest, OpenInHandsTheFileOnAndClosesWhenTheApplicationResignsActive) {
  auto preview = make<Preview>(text);
  present(*preview);
  menu->openIn(nullptr);
  run(1000);
  auto controller = menu->docInteractionController;
  // The local reference is kept so that the second Open In can be checked for using this very
  // object.
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(controller->isMenuVisible());
  EXPECT_EQ(controller->path(), text);
  controller->openInDefaultApplication();
  EXPECT_EQ(mira::ui::ExternalActions::recorded(),
            (std::vector<mira::ui::ExternalAction>{{mira::ui::ExternalAction::Kind::OpenFile, text, ""}}));
  controller->dismissMenuAnimated(false);
  run(1000);

  // The next Open In retargets the same controller; resigning active closes its menu at once.
  auto other = make<Preview>(picture);
  // The local variable keeps this preview alive while the menu works with it.
  menu->docController = talvoreader::MiraWeakDocPreview(other.get());
  menu->openIn(nullptr);
  run(1000);
  EXPECT_EQ(menu->docInteractionController, controller);
  // With the controller reused, its path and name must both change; a stale value would still read
  // notes.txt.
  EXPECT_EQ(controller->path(), picture);
  EXPECT_EQ(controller->name, "picture.png");
  // Fatal on purpose: if the menu had never opened, the check for a closed menu below would pass
  // without proving anything.
  ASSERT_TRUE(controller->isMenuVisible());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      mira::platform::Application::kWillResignActiveNotification);
  // The clock is not advanced after the notification, so a menu that closed through a timed
  // animation would still be visible here.
  EXPECT_FALSE(controller->isMenuVisible()) << "closed without animation, at once";
  EXPECT_TRUE(std::filesystem::exists(picture));
  EXPECT_EQ(QorAnalyticsReader::shared().tracked().back(), "Pagewisp : iOS Open In Non-PDF Document");
}

TEST_P(NonPDFShareMenuTest, OpenInWithNoApplicationForTheFileShowsTheFailure) {
  // The file is never written, so the path is well formed but leads to nothing.
  auto preview = make<Preview>((dir.path / "gone.txt").string());
  present(*preview);
  menu->openIn(nullptr);
  run(1000);
  // Comparing the whole list also rules out a second alert.
  EXPECT_EQ(AlertMessages(), std::vector<std::string>{talvoreader::QorGetLocalizedString("IDS_OPEN_IN_FAILURE_STR")});
  EXPECT_TRUE(mira::ui::ExternalActions::recorded().empty());
}

// Six tests on two devices make twelve runs; the last argument supplies the name suffix that tells
// them apart.
INSTANTIATE_TEST_SUITE_P(Devices, NonPDFShareMenuTest, ::testing::Values("phone", "tablet"), NonPDFShareMenuTest::DeviceName);

}  // namespace
