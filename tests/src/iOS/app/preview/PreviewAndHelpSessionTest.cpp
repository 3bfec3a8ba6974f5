// The preview of files that are not PDFs, the help screen and the in-app web page as the application
// shows them: the split root view over a Documents folder of this process's own, with an
// application object. Files made here open from the documents list on a tablet and a phone and are
// compared with approved/ beside this test; the help screen opens What's New once, and its pages are
// compared too; the web page runs against the reference HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "../../../../platform/net/ReferenceServer.h"
#include "../SplitRootSessionSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIBarButtonItem.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "platform/uikit/AlertView.h"
#include "testkit/MainLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "Services/SVServicesConstants.h"
#include "reader_ios_src/MiraServicesNetworkErrorWebViewController.h"
#include "app/MiraBaseWebViewController.h"
#include "app/MiraCoachmark.h"
#include "app/MiraDocPreviewController.h"
#include "app/MiraDocPreviewNavigationItem.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraHelpViewController.h"
#include "app/MiraNonPDFDocumentShareMenu.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIActionSheet.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "app/MiraRootViewController.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraBaseSourceRootFileInfo.h"
#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "Services/QorServicesManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/TopAlert.h"

namespace preview_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;

using split_root_session::gDir;
using split_root_session::Settle;

const bool kEnvironment = split_root_session::PrepareSplitRootPlaces("preview-tests");

// A 96 × 64 picture: a blue-to-green ramp with a red band, as RGBA rows.
std::vector<uint8_t> PicturePixels(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[static_cast<size_t>((y * w + x) * 4)];
      const bool band = y >= h / 2 - 6 && y < h / 2 + 6;
      p[0] = band ? 220 : 30;
      p[1] = band ? 40 : static_cast<uint8_t>(60 + 150 * x / w);
      p[2] = band ? 40 : static_cast<uint8_t>(220 - 150 * x / w);
      p[3] = 255;
    }
  return px;
}

void WritePNG(const fs::path& path) {
  const int w = 96, h = 64;
  const auto px = PicturePixels(w, h);
  auto image = mira::platform::Image::fromRows(px, w, h, static_cast<size_t>(w * 4), mira::platform::PixelFormat::RGBA);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->writePNG(path.string()));
}

// Through a PPM and libjpeg-turbo's cjpeg.
void WriteJPEG(const fs::path& path) {
  const int w = 96, h = 64;
  const auto px = PicturePixels(w, h);
  const fs::path ppm = path.string() + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (size_t i = 0; i < px.size(); i += 4) out.write(reinterpret_cast<const char*>(&px[i]), 3);
  }
  const std::string command = "cjpeg -quality 95 -outfile '" + path.string() + "' '" + ppm.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  fs::remove(ppm);
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void SetDate(const fs::path& path, long seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(path.c_str(), times);
}

class Session : public split_root_session::SplitRootSession {
 protected:
  Session() : SplitRootSession("app/preview") {}
  void prepare() override {
    talvoreader::QorPrefs::shared().set_makeFolioCoachmarkCount(MiraCoachmarkConstants::maxShowCount());
    talvoreader::QorPrefs::shared().set_wasWhatsNewDisplayedOnFirstLaunch(true);
    QorAnalyticsReader::shared().clearTracked();
  }
  void TearDown() override {
    // The workflows a test started may answer with an alert after its checks (offline here): none
    // is left over the next test's screens.
    mira::testkit::CancelLeftAlerts(8, [&] { Settle(300); });
    SplitRootSession::TearDown();
  }
  void tapView(mira::ui::View* view) {
    ASSERT_NE(view, nullptr);
    const auto f = view->convertRectToView(view->bounds(), nullptr);
    mira::platform::TestDriver(window()).tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
  }
  mira::ui::NavigationController* rightPane() {
    return dynamic_cast<mira::ui::NavigationController*>(root->fileBrowserRight());
  }
  MiraDocPreviewController* preview() {
    return dynamic_cast<MiraDocPreviewController*>(root->document()->topViewController());
  }
  void closeDocument(bool animated = true) {
    root->document()->popViewControllerAnimated(animated);
    Settle(2000);
  }

};

std::vector<std::string> Actions(mira::ui::NavigationItem* item) {
  std::vector<std::string> actions;
  for (const auto& b : item->rightBarButtonItems)
    if (auto* base = dynamic_cast<MiraBaseUIBarButtonItem*>(b.get())) actions.push_back(base->action());
  return actions;
}

class PreviewSession : public Session {};

TEST_P(PreviewSession, EachKindOpensFromTheDocumentsListAndJoinsTheRecents) {
  const fs::path docs = gDir + "/Documents";
  const std::string cannotPreview = mira::platform::Bundle::main().localizedStringForKey("IDS_DOCUMENT_CANNOT_PREVIEW");
  const std::string notes = "Shopping list\n\n- bread\n- apples\n- coffee";
  // In the list's order (by name). Pictures show as pictures, text as text, and what the web view
  // cannot draw as the cannot-preview text.
  const struct {
    const char* name;
    const char* shotName;
    std::string text;
  } files[] = {{"Chart.png", "preview-png", ""},
               {"Letter.docx", "preview-docx", cannotPreview},
               {"Notes.txt", "preview-text", notes},
               {"Photo.jpg", "preview-jpeg", ""}};
  WritePNG(docs / "Chart.png");
  WriteJPEG(docs / "Photo.jpg");
  WriteText(docs / "Notes.txt", notes);
  // The start of an office file: the web view cannot draw it.
  WriteText(docs / "Letter.docx", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml");
  for (int i = 0; i < 4; ++i) SetDate(docs / files[i].name, 1700000000);
  delegate.selectDocuments();
  Settle(1000);

  const auto& k = QorAnalyticsReader::shared().constants();
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(files[row].name);
    QorAnalyticsReader::shared().clearTracked();
    MiraFileListViewController* list = documentsList();
    ASSERT_NE(list, nullptr);
    tapView(list->tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(row, 0)));
    Settle(1000);
    MiraDocPreviewController* shown = preview();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->filePath(), (docs / files[row].name).string());
    EXPECT_EQ(shown->webPreview()->page().text, files[row].text);
    EXPECT_EQ(shown->navigationItem()->title, tablet() ? files[row].name : "");
    // A local file offers share, create PDF and save to the cloud.
    EXPECT_EQ(Actions(shown->navigationItem()), (std::vector<std::string>{"share:", "makeFolio:", "upload:"}));
    EXPECT_FALSE(shown->progressController()->visible());
    EXPECT_EQ(QorAnalyticsReader::shared().tracked(), std::vector<std::string>{k.get_EVENT_DOCUMENT_OPENED()});
    shot(files[row].shotName);
    closeDocument();
    EXPECT_TRUE(QorRecentFilesManager::shared().lastAccessForFilepath((docs / files[row].name).string(),
                                                                                  std::nullopt))
        << "a previewed file appears in the recents";
  }
}

TEST_P(PreviewSession, AFileInTheTemporaryFolderRecordsTheEventButNoRecentEntryAndFollowsItsUpload) {
  const fs::path file = fs::path(gDir) / "tmp" / "attachment.txt";
  WriteText(file, "taken out of a portfolio");
  showDocPreviewForPath(file.string());
  Settle(1000);
  ASSERT_NE(preview(), nullptr);
  const auto hits = QorAnalyticsReader::shared().hits();
  const auto& k = QorAnalyticsReader::shared().constants();
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.back().at(k.get_EVENT_KEY_PAGENAME()), k.get_EVENT_DOCUMENT_OPENED());
  EXPECT_TRUE(hits.back().count(k.get_PROP_QSF_DOC_OPEN()));
  EXPECT_FALSE(QorRecentFilesManager::shared().lastAccessForFilepath(file.string(), std::nullopt));
  EXPECT_EQ(preview()->webPreview()->page().text, "taken out of a portfolio");

  // The uploaded copy replaces the file in the same screen: no second event, no recent entry, no
  // overlay, and on a tablet the new name as title.
  const fs::path copy = gDir + "/Documents/uploaded.txt";
  WriteText(copy, "the uploaded copy");
  QorAnalyticsReader::shared().clearTracked();
  auto uploaded = mira::platform::make<QorServicesUploadedFilePath>(copy.string());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      QorServicesManager::notificationNonPDFFileUploadedToCobaltfen(), uploaded.get());
  Settle(1000);
  EXPECT_EQ(preview()->filePath(), copy.string());
  EXPECT_EQ(preview()->webPreview()->page().text, "the uploaded copy");
  EXPECT_EQ(preview()->title(), tablet() ? "uploaded.txt" : "");
  EXPECT_TRUE(QorAnalyticsReader::shared().tracked().empty());
  EXPECT_FALSE(QorRecentFilesManager::shared().lastAccessForFilepath(copy.string(), std::nullopt));
  EXPECT_FALSE(preview()->progressController()->visible());
}

// The create-PDF coachmark on the virtual clock: shown below the stored maximum, after the delay,
// once; not at the maximum; not when the preview is left before the delay.
TEST_P(PreviewSession, TheCreatePdfCoachmarkFollowsItsCountAndTheDelay) {
  const fs::path file = gDir + "/Documents/Notes.txt";
  WriteText(file, "notes");
  const int max = MiraCoachmarkConstants::maxShowCount();
  const struct {
    int count;
    double stayMs;
    bool shown;
    int countAfter;
  } cases[] = {{max, 2000, false, max}, {max + 2, 2000, false, max + 2}, {max - 1, 2000, true, max},
               {0, 300, false, 0}};
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  for (const auto& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", " + std::to_string(c.stayMs) + " ms");
    prefs.set_makeFolioCoachmarkCount(c.count);
    showDocPreviewForPath(file.string());
    Settle(c.stayMs);
    MiraDocPreviewController* shown = preview();
    ASSERT_NE(shown, nullptr);
    auto* item = dynamic_cast<MiraDocPreviewNavigationItem*>(shown->navigationItemStack()->topNavigationItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->coachmarkView() != nullptr, c.shown);
    EXPECT_EQ(shown->coachmarkShown(), c.shown);
    closeDocument(false);
    Settle(2000);
    EXPECT_EQ(prefs.get_makeFolioCoachmarkCount(), c.countAfter);
  }
}

// Signed out (the only state without services), a tap on the coachmark and on the create-PDF button
// both start the workflow, each with its own event; save to the cloud goes to the upload stand-in.
TEST_P(PreviewSession, TheCoachmarkAndTheButtonsStartTheirWorkflows) {
  const fs::path file = gDir + "/Documents/Notes.txt";
  WriteText(file, "notes");
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  prefs.set_makeFolioCoachmarkCount(0);
  prefs.set_wasMakeFolioCoachmarkTapped(false);
  showDocPreviewForPath(file.string());
  Settle(1500);
  MiraDocPreviewController* shown = preview();
  ASSERT_NE(shown, nullptr);
  auto* item = dynamic_cast<MiraDocPreviewNavigationItem*>(shown->navigationItemStack()->topNavigationItem());
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->coachmarkView(), nullptr);
  shot("preview-coachmark");
  const auto& k = QorAnalyticsReader::shared().constants();
  QorAnalyticsReader::shared().clearTracked();
  tapView(item->makeFolioButton()->viewElement());
  Settle(1000);
  EXPECT_EQ(item->coachmarkView(), nullptr);
  EXPECT_TRUE(prefs.get_wasMakeFolioCoachmarkTapped());
  EXPECT_EQ(QorAnalyticsReader::shared().tracked(), std::vector<std::string>{k.get_MKFL_NONPDF_VIEW_COACHMARK_TAPPED()});

  QorAnalyticsReader::shared().clearTracked();
  tapView(item->makeFolioButton()->viewElement());
  Settle(1000);
  EXPECT_EQ(QorAnalyticsReader::shared().tracked(), std::vector<std::string>{k.get_MKFL_NONPDF_VIEW_BUTTON_TAPPED()});
  EXPECT_EQ(item->makeFolioMenu(), nullptr) << "the menu is for signed-in users";

  // Save to the cloud starts the upload, which cannot go on here: no screen or sheet shows.
  tapView(item->saveToCloudButton()->viewElement());
  Settle(1000);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(MiraBaseUIActionSheet::visibleActionSheet(), nullptr);
  EXPECT_EQ(preview(), shown);
  // The three workflows started here each ask the store first, which is not there, and each says
  // so on the network's own time: the create-PDF workflow's two that no connection was there, the
  // upload that it failed. Their alerts are waited for and answered, so that none stands over a
  // later screen.
  ASSERT_TRUE(mira::testkit::RunMainLoopUntil([] { return mira::ui::AlertView::visibleAlerts().size() >= 3; }))
      << mira::ui::AlertView::visibleAlerts().size() << " of the three workflows' answers came";
  std::vector<std::string> told;
  for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) told.push_back(alert->title());
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"No internet connection.", "No internet connection.", "Upload failed"}));
  mira::testkit::CancelLeftAlerts(3, [&] { Settle(300); });
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());

  // Share presents the share menu of files that are not PDFs for this preview.
  tapView(item->shareButton()->viewElement());
  Settle(1000);
  auto* menu = dynamic_cast<MiraNonPDFDocumentShareMenu*>(item->shareMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->docController.lock().get(), static_cast<talvoreader::MiraDocPreviewProtocol*>(shown));
  UIApplication_QorUtils::forceDismissPopovers();
  MiraBaseUIPopoverController::dismissVisiblePopover();
  MiraBaseUIActionSheet::dismissVisibleActionSheet();
  Settle(1000);
}

class HelpSession : public Session {
 protected:
  MiraHelpViewController* helpScreen() {
    auto* nav = rightPane();
    return nav && !nav->viewControllers().empty() ? dynamic_cast<MiraHelpViewController*>(nav->viewControllers()[0])
                                                  : nullptr;
  }
  MiraBaseWebViewController* page() {
    auto* nav = rightPane();
    return nav ? dynamic_cast<MiraBaseWebViewController*>(nav->topViewController()) : nullptr;
  }
  void back() {
    rightPane()->popViewControllerAnimated(true);
    Settle(1000);
  }
};

TEST_P(HelpSession, WhatsNewOpensByItselfOnceAndEachEntryOpensItsPage) {
  // After an installation: What's New comes by itself the first time the screen is seen.
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  prefs.set_wasWhatsNewDisplayedOnFirstLaunch(false);
  delegate.selectHelp();
  Settle(1000);
  ASSERT_NE(helpScreen(), nullptr);
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->title(), "What's New");
  EXPECT_EQ(page()->webView()->request().url, MiraHelpViewController::whatsNewURL()->absoluteString());
  EXPECT_EQ(page()->webView()->page().title, "What's New in Mira");
  EXPECT_TRUE(prefs.get_wasWhatsNewDisplayedOnFirstLaunch());
  shot("help-whatsnew");
  back();
  EXPECT_EQ(helpScreen()->tableView()->indexPathForSelectedRow(), std::nullopt);
  shot("help");

  // The handbook is the bundled page.
  tapView(helpScreen()->tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(0, 0)));
  Settle(1000);
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(page()->title(), "Handbook");
  EXPECT_EQ(page()->webView()->page().title, "Mira Handbook");
  EXPECT_TRUE(page()->webView()->scrollView()->bounces);
  shot("help-handbook");
  back();
  EXPECT_EQ(helpScreen()->tableView()->indexPathForSelectedRow(), std::nullopt);

  // The forum has no address yet: nothing opens.
  const size_t opened = mira::platform::Application::shared().openedURLs().size();
  tapView(helpScreen()->tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(0, 1)));
  Settle(1000);
  EXPECT_EQ(mira::platform::Application::shared().openedURLs().size(), opened);
  EXPECT_EQ(page(), nullptr);

  // The footer stands under the forum entry only.
  mira::ui::TableView& table = *helpScreen()->tableView();
  EXPECT_EQ(helpScreen()->viewForFooterInSection(table, 0), nullptr);
  Ref<mira::ui::View> footer = helpScreen()->viewForFooterInSection(table, 1);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->frame().size.height, 50);
  ASSERT_EQ(footer->subviews().size(), 1u);
  EXPECT_EQ(footer->subviews()[0]->frame().origin.x, 50);

  // A later launch makes the screen again: What's New stays closed.
  MiraHelpRootFileInfo::shared()->setController(nullptr);
  delegate.selectDocuments();
  delegate.selectHelp();
  Settle(1000);
  ASSERT_NE(helpScreen(), nullptr);
  EXPECT_EQ(page(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tablet, HelpSession, ::testing::Values("tablet"), Session::DeviceName);
INSTANTIATE_TEST_SUITE_P(Phone, HelpSession, ::testing::Values("phone"), Session::DeviceName);

// The handbook's address: a full address as it stands, a name of a bundled help page, nothing else.
TEST(HelpHandbookAddress, ANameIsTheBundledPageAndAnythingElseFormsNoAddress) {
  const auto bundled = mira::platform::Bundle::main().pathForResource("handbook", "html", "help");
  ASSERT_TRUE(bundled);
  const struct {
    const char* address;
    std::optional<std::string> url;
  } cases[] = {
      {"handbook.html", mira::platform::URL::fileURLWithPath(*bundled).absoluteString()},
      {"https://example.org/handbook", "https://example.org/handbook"},
      {"", std::nullopt},
      {"missing.html", std::nullopt},
      {"../Info.json", std::nullopt},
      {"help/handbook.html", std::nullopt},
      {"hand book", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = MiraHelpViewController::handbookURLForAddress(c.address);
    EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.url) << c.address;
  }
}

// The in-app web page against the reference server, on a plain screen.
class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription("tablet"));
    screen_.emplace(true);
  }
  void TearDown() override {
    if (controller) controller->view()->removeFromSuperview();
    controller = nullptr;
    screen_.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
  }
  void open(std::optional<std::string> url) {
    std::optional<mira::platform::URL> u;
    if (url) u = mira::platform::URL::URLWithString(*url);
    controller = mira::platform::make<MiraBaseWebViewController>(u, "Page");
    screen_->root->view()->addSubview(controller->view());
    waitForLoad();
  }
  mira::ui::WebView& web() { return *controller->webView(); }
  void waitForLoad() {
    ASSERT_TRUE(mira::net::testing::RunMainLoopUntil([&] { return !controller->webView()->isLoading(); }));
  }
  bool showsNetworkError() {
    return web().request().url == "about:blank" && !web().page().links.empty() &&
           web().page().links[0].url == SVServicesUtilsConstants::servicesProductScheme() + "://retry";
  }
  // Taps the retry link and answers the address the page then loads.
  std::string retry() {
    web().tapLinkAtIndex(0);
    const std::string asked = web().request().url;
    waitForLoad();
    return asked;
  }

  Ref<MiraBaseWebViewController> controller;
  std::optional<toolkit_test::Screen> screen_;
  mira::platform::DeviceProfile saved_;
};

TEST_F(WebPageTest, AFailedFirstLoadShowsTheErrorPageWhoseRetryReloadsTheFirstAddress) {
  std::string closed;
  {
    mira::net::testing::ReferenceServer server;
    ASSERT_GT(server.port(), 0);
    closed = server.url("/page.html");
  }
  open(closed);
  EXPECT_TRUE(showsNetworkError());
  EXPECT_FALSE(controller->activityIndicatorView()->isAnimating());
  EXPECT_EQ(retry(), closed);
  EXPECT_TRUE(showsNetworkError());
  EXPECT_EQ(controller->currentURL()->absoluteString(), closed);
}

TEST_F(WebPageTest, AfterAFollowedLinkFailsTheRetryReloadsThatLink) {
  std::optional<mira::net::testing::ReferenceServer> server(std::in_place);
  ASSERT_GT(server->port(), 0);
  const std::string first = server->url("/page.html"), second = server->url("/second.html");
  open(first);
  ASSERT_EQ(web().page().title, "Local page");
  server.reset();
  web().tapLinkAtIndex(0);
  waitForLoad();
  EXPECT_TRUE(showsNetworkError());
  EXPECT_EQ(controller->currentURL()->absoluteString(), second);
  EXPECT_EQ(retry(), second);
}

TEST_F(WebPageTest, ABlankLinkKeepsTheAddressAndAReplacedLoadIsNoFailure) {
  mira::net::testing::ReferenceServer server;
  ASSERT_GT(server.port(), 0);
  const std::string hello = server.url("/hello"), slow = server.url("/slow?s=5");
  open(hello);
  web().loadHTMLString("<a href='about:blank'>nothing</a>", std::nullopt);
  waitForLoad();
  web().tapLinkAtIndex(0);
  waitForLoad();
  EXPECT_EQ(controller->currentURL()->absoluteString(), hello);

  web().loadRequest(mira::net::URLRequest(slow));
  web().loadRequest(mira::net::URLRequest(hello));
  waitForLoad();
  EXPECT_FALSE(showsNetworkError());
  EXPECT_EQ(web().page().text, "hello from 127.0.0.1");
}

// An address that does not form a URL leaves the page without one: the error page shows rather
// than an empty white screen.
TEST_F(WebPageTest, NoAddressShowsTheErrorPage) {
  open(std::nullopt);
  EXPECT_TRUE(showsNetworkError());
  EXPECT_EQ(web().page().text.find(mira::platform::Bundle::main().localizedStringForKey("IDS_NETWORK_ERROR")), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tablet, PreviewSession, ::testing::Values("tablet"), Session::DeviceName);
INSTANTIATE_TEST_SUITE_P(Phone, PreviewSession, ::testing::Values("phone"), Session::DeviceName);

}  // namespace
}  // namespace preview_test
