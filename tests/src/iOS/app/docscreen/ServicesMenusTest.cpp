// The services menus on both device profiles: which items a selection of files, the open document
// and a previewed file are offered (an item whose test fails is left out), and what each item hands
// its workflow, with its event recorded once. The workflows are replaced by recorders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../PortfolioFixtures.h"
#include "../opening/OpeningTestSupport.h"
#include "../../LocalizedText.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraCoachmark.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPopoverViewReader.h"
#include "platform/testing/TestDriver.h"
#include "testkit/Corpus.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/MiraPortfolioViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraFileInfo.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraServicesMenu.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorPrefs.h"

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;

// A loader of a document that is never opened: its path, asset id and password flag are what the
// menus read.
class StillLoader : public QorDocLoaderManager {
 public:
  StillLoader(const std::string& path, const std::string& assetID)
      : QorDocLoaderManager(zq::String(path), zq::String(assetID), kOpenOptionNoPasswordPrompt) {}
  void standardDocLoaded(QorDocument*) override {}
  void portfolioLoaded(QorDocument*) override {}
  void documentLoadFailed(QorDocument*) override {}
  void storeLastViewedPosition(const QorLastViewedPosition&) override {}
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback*) override {}
  // The document asked for an open password.
  void askPassword() {
    QorStandardSecurityCallback callback;
    requestDocumentPassword(&callback);
  }
};

class StillDocument : public mira::platform::Object, public MiraDocControllerProtocol {
 public:
  StillDocument(const std::string& path, const std::string& assetID) : loader(std::make_unique<StillLoader>(path, assetID)) {}
  bool hasDocLoaderManager() override { return loader != nullptr; }
  QorDocLoaderManager* docLoaderManager() override { return loader.get(); }
  bool hasDocViewManager() override { return false; }
  QorDocViewManager* docViewManager() override { return nullptr; }
  std::unique_ptr<StillLoader> loader;
};

// What the menus handed their workflows, one line per start.
std::vector<std::string> gStarted;
std::string Opt(const std::optional<std::string>& s) { return s ? *s : "-"; }

void InstallRecorders() {
  MiraServicesMenuWorkflows w;
  w.uploadOpenedFile = [](const std::string& path, const std::optional<std::string>& asset, QorDocLoaderManager* loader,
                          int page, const std::optional<std::string>&) {
    gStarted.push_back("upload " + fs::path(path).filename().string() + " " + Opt(asset) + " page " +
                       std::to_string(page) + (loader ? " loader" : " -"));
  };
  w.sendFolioFile = [](const std::string& path, const std::optional<std::string>& asset) {
    gStarted.push_back("export " + fs::path(path).filename().string() + " " + Opt(asset));
  };
  const auto names = [](const MiraFileInfoArray& files) {
    std::string s;
    for (const auto& f : files) s += " " + f->name();
    return s;
  };
  w.uploadFiles = [names](const MiraFileInfoArray& files, const MiraServicesMenuWorkflows::Completion& done) {
    gStarted.push_back("upload files" + names(files));
    if (done) done();
  };
  w.sendFolioFiles = [names](const MiraFileInfoArray& files, const MiraServicesMenuWorkflows::Completion& done) {
    gStarted.push_back("export files" + names(files));
    if (done) done();
  };
  w.makeFolioFile = [](const std::string& path, const std::optional<std::string>& asset, bool toast, bool destination,
                       const MiraServicesMenuWorkflows::Completion& done) {
    gStarted.push_back("make " + fs::path(path).filename().string() + " " + Opt(asset) + (toast ? " toast" : "") +
                       (destination ? " switch" : ""));
    if (done) done();
  };
  MiraServicesMenuWorkflows::setShared(std::move(w));
}

// The labels of the items the menu lists.
std::vector<std::string> Labels(MiraBaseMenu& menu) {
  std::vector<std::string> labels;
  for (MiraCookie c : *menu.childrenOfCookie(nullptr)) labels.push_back(*menu.labelForCookie(c));
  return labels;
}

// Chooses the listed item with this label.
void Choose(MiraBaseMenu& menu, const std::string& label) {
  for (MiraCookie c : *menu.childrenOfCookie(nullptr))
    if (*menu.labelForCookie(c) == label) return menu.actionForCookie(c)(&menu, c);
  ADD_FAILURE() << "no item " << label;
}

size_t Tracked(const std::string& event) {
  const auto t = QorAnalyticsReader::shared().tracked();
  return static_cast<size_t>(std::count(t.begin(), t.end(), event));
}

class ServicesMenusTest : public OpeningTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    useProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    gStarted.clear();
    InstallRecorders();
    docs = dir.path / "docs";
    fs::create_directories(docs);
  }
  void TearDown() override {
    MiraBaseUIPopoverController::dismissVisiblePopover();
    // On a phone the menus are action sheets, which a later test's screen would show under them.
    for (mira::ui::ActionSheet* sheet : mira::ui::ActionSheet::visibleSheets()) sheet->forceDismiss();
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    settle();
    MiraServicesMenuWorkflows::setShared({});
    QorPrefs::shared().set_sendFolioEnabled(true);
    QorCobaltfenCacheManager::shared().clearCache();
    OpeningTest::TearDown();
  }
  // Opens `path` on the document stack as the library does (with the cloud asset id, if any) and
  // answers the document screen once the loader has given way to it, or null.
  MiraDocumentViewControllerReader* showDocument(const std::string& path, uint32_t options, const std::string& assetID) {
    auto loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path), options, assetID);
    nav->pushViewController(loading.get(), false);
    settle();
    advance(1000);
    settle();
    return dynamic_cast<MiraDocumentViewControllerReader*>(shownDocument());
  }
  Ref<MiraFileInfo> file(const std::string& name) {
    std::ofstream(docs / name, std::ios::binary) << (name.find(".pdf") != std::string::npos ? "%PDF-1.4\n%%EOF\n" : "x");
    return MiraFileInfoUtils::fileInfoForPath((docs / name).string(), std::nullopt, true, std::nullopt, false);
  }
  // A copy of the asset in the local cloud store, with a cache entry rooted or not.
  std::string cloudCopy(const std::string& assetID, const std::string& name, std::optional<bool> rooted) {
    const std::string path = *SVServices::cobaltFenFilePathForAssetID(assetID, name, false);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << "%PDF-1.4\n%%EOF\n";
    if (rooted)
      QorCobaltfenCacheManager::shared().addFileToCacheWithFilename(name, assetID, std::nullopt, false, false, false, *rooted);
    return path;
  }
  std::vector<std::string> alerts() const {
    std::vector<std::string> texts;
    for (mira::ui::AlertView* a : mira::ui::AlertView::visibleAlerts()) texts.push_back(a->message());
    return texts;
  }

  mira::testkit::ScratchDir dir{"mira-services-menus"};
  fs::path docs;
};

TEST_P(ServicesMenusTest, ASelectionIsOfferedWhatItsSizeAndKindAllow) {
  const std::string upload = Text("IDS_CLOUD_UPLOAD_COMMAND"), exportPDF = Text("IDS_SENDFOLIO_COMMAND_LABEL"),
                    makePDF = Text("IDS_MAKEFOLIO_COMMAND_LABEL");
  MiraFileInfoArray seven;
  for (int i = 0; i < 7; ++i) seven.push_back(file("f" + std::to_string(i) + ".pdf"));
  const MiraFileInfoArray six(seven.begin(), seven.begin() + 6);
  struct Case {
    const char* what;
    MiraFileInfoArray files;
    std::vector<std::string> labels;
  } cases[] = {
      {"seven files: over the batch limit and more than one", seven, {}},
      {"six files: upload only", six, {upload}},
      {"one PDF", {file("one.pdf")}, {upload, exportPDF}},
      {"one PDF named in capitals", {file("TWO.PDF")}, {upload, exportPDF}},
      {"one picture", {file("photo.png")}, {upload, makePDF}},
      {"nothing selected", {}, {upload, exportPDF, makePDF}},
  };
  for (const Case& c : cases) {
    auto menu = MiraServicesMenu::presentAt({10, 10}, window.get(), nullptr, c.files);
    EXPECT_EQ(Labels(*menu), c.labels) << c.what;
    MiraBaseUIPopoverController::dismissVisiblePopover();
    settle();
  }
}

TEST_P(ServicesMenusTest, EachSelectionItemRecordsItsEventOnceAndHandsOverTheSelection) {
  const QorConst_AnalyticsReader& k = QorAnalyticsReader::shared().constants();
  int completed = 0;
  auto observer = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr,
      [&](const mira::platform::Notification&) { ++completed; });
  const MiraFileInfoArray pdfs = {file("a.pdf"), file("b.pdf")};
  MiraServicesMenu::presentAt({10, 10}, window.get(), nullptr, pdfs)->uploadFiles(nullptr);
  MiraBaseUIPopoverController::dismissVisiblePopover();
  auto exporting = MiraServicesMenu::presentAt({10, 10}, window.get(), nullptr, {pdfs[0]});
  Choose(*exporting, Text("IDS_SENDFOLIO_COMMAND_LABEL"));
  MiraBaseUIPopoverController::dismissVisiblePopover();
  auto making = MiraServicesMenu::presentAt({10, 10}, window.get(), nullptr, {file("photo.png")});
  Choose(*making, Text("IDS_MAKEFOLIO_COMMAND_LABEL"));
  MiraBaseUIPopoverController::dismissVisiblePopover();
  // The make-a-PDF test lets an empty selection through; its action then starts nothing.
  MiraServicesMenu::presentAt({10, 10}, window.get(), nullptr, MiraFileInfoArray{})->makeFolioFromFiles(nullptr);
  settle();
  EXPECT_EQ(gStarted, (std::vector<std::string>{"upload files a.pdf b.pdf", "export files a.pdf", "make photo.png - toast"}));
  EXPECT_EQ(completed, 3);
  EXPECT_EQ(Tracked(k.get_SKELDER_DOT_COM_FILEBROWSER_UPLOAD_BUTTON_TAPPED()), 1u);
  EXPECT_EQ(Tracked(k.get_SNFL_FILEBROWSER_BUTTON_TAPPED()), 1u);
  EXPECT_EQ(Tracked(k.get_MKFL_FILEBROWSER_BUTTON_TAPPED()), 2u);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

TEST_P(ServicesMenusTest, TheOpenDocumentIsOfferedUploadUnlessItIsARootedCloudDocument) {
  const std::string upload = Text("IDS_CLOUD_UPLOAD_COMMAND"), exportPDF = Text("IDS_SENDFOLIO_COMMAND_LABEL");
  auto local = mira::platform::make<StillDocument>((docs / "local.pdf").string(), "");
  auto rooted = mira::platform::make<StillDocument>(cloudCopy("rooted1", "rooted.pdf", true), "rooted1");
  auto notRooted = mira::platform::make<StillDocument>(cloudCopy("plain1", "plain.pdf", false), "plain1");
  auto uncached = mira::platform::make<StillDocument>(cloudCopy("fresh1", "fresh.pdf", std::nullopt), "fresh1");
  struct Case {
    const char* what;
    StillDocument* doc;
    bool sendFolio;
    std::vector<std::string> labels;
  } cases[] = {
      {"a local document", local.get(), true, {upload, exportPDF}},
      {"a rooted cloud document", rooted.get(), true, {exportPDF}},
      {"a cloud document not rooted", notRooted.get(), true, {upload, exportPDF}},
      {"a cloud document without a cache entry", uncached.get(), true, {upload, exportPDF}},
      {"a local document, export switched off", local.get(), false, {upload}},
      {"a rooted cloud document, export switched off", rooted.get(), false, {}},
  };
  for (const Case& c : cases) {
    QorPrefs::shared().set_sendFolioEnabled(c.sendFolio);
    auto menu = MiraServicesMenu::presentAt({10, 10}, window.get(), MiraWeakDocController(c.doc));
    EXPECT_EQ(Labels(*menu), c.labels) << c.what;
    EXPECT_EQ(MiraServicesMenu::canPerformAnyActionOnDocController(c.doc), !c.labels.empty()) << c.what;
    MiraBaseUIPopoverController::dismissVisiblePopover();
    settle();
  }
  // A controller that is gone leaves nothing to upload.
  auto gone = mira::platform::make<StillDocument>((docs / "gone.pdf").string(), "");
  auto menu = MiraServicesMenu::presentAt({10, 10}, window.get(), MiraWeakDocController(gone.get()));
  gone = nullptr;
  QorPrefs::shared().set_sendFolioEnabled(true);
  EXPECT_EQ(Labels(*menu), std::vector<std::string>{exportPDF});
  menu->uploadFile(nullptr);
  menu->sendFolio(nullptr);
  EXPECT_TRUE(gStarted.empty());
}

TEST_P(ServicesMenusTest, MakingAPDFOfASelectedCloudEntryHandsOverItsPathAndAssetID) {
  const std::string upload = Text("IDS_CLOUD_UPLOAD_COMMAND"), makePDF = Text("IDS_MAKEFOLIO_COMMAND_LABEL");
  // A recent cloud file is listed as a file of the local cloud store: offered, and handed over by
  // its path; the entry carries no cloud record, so no asset id goes with it.
  const std::string recentPath = cloudCopy("scan7", "scan.png", false);
  Ref<MiraFileInfo> recent = MiraFileInfoUtils::fileInfoForPath(recentPath, std::nullopt, true, std::nullopt, true);
  auto menu = MiraServicesMenu::presentAt({10, 10}, window.get(), nullptr, {recent});
  EXPECT_EQ(Labels(*menu), (std::vector<std::string>{upload, makePDF}));
  Choose(*menu, makePDF);
  MiraBaseUIPopoverController::dismissVisiblePopover();
  settle();
  // An item of the cloud browser answers that it makes no PDF, so the menu leaves the item out;
  // the action itself hands over the item's path with its record's asset id.
  const std::string cloudPath = cloudCopy("photo8", "photo.png", std::nullopt);
  Ref<MiraCobaltfenFileInfo> cloudItem = MiraCobaltfenFileInfo::initWithMetadata(
      SVCobaltfenFileMetadata::initWithAssetID("photo8", "root", "photo.png", std::nullopt, 1, false, -1, std::nullopt, false),
      std::nullopt, cloudPath, std::string("Cloud Files"));
  menu = MiraServicesMenu::presentAt({10, 10}, window.get(), nullptr, {cloudItem});
  EXPECT_EQ(Labels(*menu), std::vector<std::string>{upload});
  menu->makeFolioFromFiles(nullptr);
  settle();
  EXPECT_EQ(gStarted, (std::vector<std::string>{"make scan.png - toast", "make photo.png photo8 toast"}));
  EXPECT_EQ(Tracked(QorAnalyticsReader::shared().constants().get_MKFL_FILEBROWSER_BUTTON_TAPPED()), 2u);
}

TEST_P(ServicesMenusTest, ARootedCloudDocumentWithTheExportSwitchedOffShowsNoServicesButton) {
  const std::string sample = (mira::testkit::SourceDir() / "samples/hello.pdf").string();
  struct Case {
    const char* what;
    const char* assetID;
    bool rooted;
    bool sendFolio;
    bool button;
  } cases[] = {
      {"rooted, export switched off: nothing to offer", "rootedA", true, false, false},
      {"rooted, export on", "rootedB", true, true, true},
      {"not rooted, export switched off: upload", "plainC", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorPrefs::shared().set_sendFolioEnabled(c.sendFolio);
    const std::string path = cloudCopy(c.assetID, "Cloud.pdf", c.rooted);
    fs::copy_file(sample, path, fs::copy_options::overwrite_existing);
    auto* reader = showDocument(path, 0, c.assetID);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(std::string(reader->docLoaderManager()->getCobaltfenAssetID().view()), c.assetID);
    std::vector<std::string> actions;
    for (const auto& item : reader->navigationItem()->rightBarButtonItems)
      if (auto* b = dynamic_cast<MiraBaseUIBarButtonItem*>(item.get())) actions.push_back(b->action());
    for (const auto& item : reader->toolbarItems)
      if (auto* b = dynamic_cast<MiraBaseUIBarButtonItem*>(item.get())) actions.push_back(b->action());
    EXPECT_EQ(std::count(actions.begin(), actions.end(), MiraPDFDocumentNavigationItem::kServices), c.button ? 1 : 0);
    EXPECT_EQ(reader->defaultNavigationItem()->canPerformAction(MiraPDFDocumentNavigationItem::kServices), c.button);
    closeAll();
  }
}

TEST_P(ServicesMenusTest, TheOpenDocumentsItemsStartTheirWorkflowsOrSayWhyNot) {
  const QorConst_AnalyticsReader& k = QorAnalyticsReader::shared().constants();
  ASSERT_TRUE(open((mira::testkit::SourceDir() / "samples/hello.pdf").string()));
  auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(shownDocument());
  ASSERT_NE(reader, nullptr);
  const std::string name = fs::path(std::string(reader->docLoaderManager()->getFilePath().view())).filename().string();
  // The toolbar offers the services button and presents the document menu from it.
  MiraPDFDocumentNavigationItem* toolbar = reader->defaultNavigationItem();
  ASSERT_NE(toolbar, nullptr);
  EXPECT_TRUE(toolbar->canPerformAction(MiraPDFDocumentNavigationItem::kServices));
  toolbar->services(toolbar->servicesButton());
  settle();
  auto* menu = dynamic_cast<MiraServicesMenu*>(toolbar->presentedMenu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title, Text("IDS_SERVICES_ACCESSIBILITY_LABEL"));
  Choose(*menu, Text("IDS_CLOUD_UPLOAD_COMMAND"));
  menu->sendFolio(nullptr);
  EXPECT_EQ(gStarted, (std::vector<std::string>{"upload " + name + " - page 0 loader", "export " + name + " -"}));
  EXPECT_EQ(Tracked(k.get_SKELDER_DOT_COM_PDF_VIEW_UPLOAD_BUTTON_TAPPED()), 1u);
  EXPECT_EQ(Tracked(k.get_SNFL_PDF_VIEW_BUTTON_TAPPED()), 1u);
  EXPECT_TRUE(alerts().empty());

  // A document that asked for its password is not exported; a rooted cloud document is not
  // uploaded again.
  gStarted.clear();
  auto locked = mira::platform::make<StillDocument>((docs / "locked.pdf").string(), "");
  locked->loader->askPassword();
  MiraServicesMenu::presentAt({10, 10}, window.get(), MiraWeakDocController(locked.get()))->sendFolio(nullptr);
  auto rooted = mira::platform::make<StillDocument>(cloudCopy("rooted2", "r.pdf", true), "rooted2");
  MiraServicesMenu::presentAt({10, 10}, window.get(), MiraWeakDocController(rooted.get()))->uploadFile(nullptr);
  EXPECT_EQ(alerts(), (std::vector<std::string>{Text("IDS_EXPORT_FAILED_PASSWORD_PROTECTED"),
                                                Text("IDS_CLOUD_UPLOAD_ALREADY_UPLOADED_ERROR")}));
  EXPECT_TRUE(gStarted.empty());
}

// The export hint over the services button, tapped where a person taps it, exports as the menu's
// export item does, through the same workflow: a local document handed over with its path alone, a
// cloud document with its asset id, and a document that has since asked for its password refused
// with the item's alert. The hint records its own event, not the item's.
TEST_P(ServicesMenusTest, TheExportHintsTapExportsAsTheMenusExportItemDoes) {
  const QorConst_AnalyticsReader& k = QorAnalyticsReader::shared().constants();
  const fs::path hello = docs / "hello.pdf";
  fs::copy_file(mira::testkit::SourceDir() / "samples/hello.pdf", hello, fs::copy_options::overwrite_existing);
  const std::string cloud = *SVServices::cobaltFenFilePathForAssetID("asset7", "cloudy.pdf", false);
  fs::create_directories(fs::path(cloud).parent_path());
  fs::copy_file(hello, cloud, fs::copy_options::overwrite_existing);
  struct Case {
    const char* what;
    std::string path, assetID;
    bool askPasswordFirst;
    std::vector<std::string> started, alerts;
  } cases[] = {
      {"local", hello.string(), "", false, {"export hello.pdf -"}, {}},
      {"cloud", cloud, "asset7", false, {"export cloudy.pdf asset7"}, {}},
      {"asked for its password", hello.string(), "", true, {}, {Text("IDS_EXPORT_FAILED_PASSWORD_PROTECTED")}},
  };
  // The loader keeps the request's callback past the screen.
  static QorStandardSecurityCallback callback;
  for (const Case& c : cases) {
    gStarted.clear();
    QorAnalyticsReader::shared().clearTracked();
    QorPrefs::shared().set_sendFolioCoachmarkCount(0);
    // Opened without a prompt: a password request made afterwards only marks the loader.
    auto* reader = showDocument(c.path, kOpenOptionNoPasswordPrompt, c.assetID);
    ASSERT_NE(reader, nullptr) << c.what;
    ASSERT_NE(reader->defaultNavigationItem(), nullptr) << c.what;
    Ref<MiraCoachmark> hint(reader->defaultNavigationItem()->exportCoachmark());
    ASSERT_TRUE(hint) << c.what;
    ASSERT_NE(hint->coachmarkView(), nullptr) << c.what;
    if (c.askPasswordFirst) reader->docLoaderManager()->requestDocumentPassword(&callback);
    ASSERT_NE(hint->coachmarkView(), nullptr) << c.what;
    const mira::platform::Rect b = hint->coachmarkView()->actionRect();
    mira::platform::TestDriver(*window).tap({b.midX(), b.midY()});
    advance(1000);
    settle();
    EXPECT_EQ(shownDocument(), reader) << c.what;
    EXPECT_EQ(hint->coachmarkView(), nullptr) << c.what;
    EXPECT_EQ(gStarted, c.started) << c.what;
    EXPECT_EQ(alerts(), c.alerts) << c.what;
    EXPECT_EQ(Tracked(k.get_SNFL_PDF_VIEW_COACHMARK_TAPPED()), 1u) << c.what;
    EXPECT_EQ(Tracked(k.get_SNFL_PDF_VIEW_BUTTON_TAPPED()), 0u) << c.what;
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    closeAll();
  }
  QorPrefs::shared().set_sendFolioCoachmarkCount(0);
}

// The hint covers the screen to take the first tap, but the keyboard stays the page's: Page Down
// moves on with the hint still shown.
TEST_P(ServicesMenusTest, PageDownMovesThePageWhileTheExportHintShows) {
  const mira::testkit::CorpusFile* paper = nullptr;
  for (const auto& f : mira::testkit::Corpus())
    if (f.rel == "pysample/pdflatex-outline.pdf") paper = &f;
  if (!paper) GTEST_SKIP() << "corpus not found";
  const fs::path copy = docs / "outline.pdf";
  fs::copy_file(paper->path, copy, fs::copy_options::overwrite_existing);
  QorPrefs::shared().set_sendFolioCoachmarkCount(0);
  auto* reader = showDocument(copy.string(), 0, std::string());
  ASSERT_NE(reader, nullptr);
  Ref<MiraCoachmark> hint(reader->defaultNavigationItem()->exportCoachmark());
  ASSERT_TRUE(hint && hint->coachmarkView());
  ASSERT_NE(reader->activeScrollView(), nullptr);
  const double before = reader->activeScrollView()->contentOffset().y;
  mira::platform::TestDriver(*window).key(*mira::ui::KeyPress::fromName("PageDown"));
  advance(1000);
  settle();
  EXPECT_GT(reader->activeScrollView()->contentOffset().y, before + 100);
  EXPECT_NE(hint->coachmarkView(), nullptr);
  closeAll();
  QorPrefs::shared().set_sendFolioCoachmarkCount(0);
}

TEST_P(ServicesMenusTest, APortfolioThatAlsoAskedForAPasswordIsRefusedAsAPortfolio) {
  // Opened without a prompt: the password request that follows only marks the loader.
  const std::string path = WriteFile(dir.path / "collection.pdf", PortfolioPdf({{1, 0, "a"}}, {{0, "notes.txt", "notes"}}));
  ASSERT_TRUE(open(path, kOpenOptionNoPasswordPrompt));
  settle();
  MiraPortfolioViewController* browser = nullptr;
  for (const auto& c : nav->viewControllers())
    if (auto* b = dynamic_cast<MiraPortfolioViewController*>(c)) browser = b;
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(browser->hasDocLoaderManager());
  QorStandardSecurityCallback callback;
  browser->docLoaderManager()->requestDocumentPassword(&callback);
  ASSERT_TRUE(browser->docLoaderManager()->passwordRequested());
  auto menu = MiraServicesMenu::presentAt({10, 10}, window.get(), MiraWeakDocController(browser));
  EXPECT_EQ(Labels(*menu), (std::vector<std::string>{Text("IDS_CLOUD_UPLOAD_COMMAND"), Text("IDS_SENDFOLIO_COMMAND_LABEL")}));
  menu->sendFolio(nullptr);
  EXPECT_EQ(alerts(), std::vector<std::string>{Text("IDS_EXPORT_FAILED_PDF_PORTFOLIO")});
  EXPECT_TRUE(gStarted.empty());
}

TEST_P(ServicesMenusTest, TheMakeFolioMenuOffersItsItemOnlyForAFileThatIsNotAPDF) {
  struct Case {
    const char* name;
    bool offered;
  } cases[] = {{"photo.png", true}, {"notes.txt", true}, {"paper.pdf", false}, {"PAPER.PDF", false}};
  for (const Case& c : cases) {
    auto menu = MiraMakeFolioMenu::presentAt({10, 10}, window.get(), (docs / c.name).string(), std::nullopt);
    EXPECT_EQ(menu->childrenOfCookie(nullptr)->size(), c.offered ? 1u : 0u) << c.name;
    EXPECT_EQ(menu->title, Text("IDS_MAKE_FOLIO_ACCESSIBILITY_LABEL"));
    MiraBaseUIPopoverController::dismissVisiblePopover();
    settle();
  }
  auto menu = MiraMakeFolioMenu::presentAt({10, 10}, window.get(), (docs / "photo.png").string(), std::string("asset9"));
  Choose(*menu, Text("IDS_MAKEFOLIO_COMMAND_LABEL"));
  EXPECT_EQ(gStarted, std::vector<std::string>{"make photo.png asset9 toast switch"});
  EXPECT_EQ(Tracked(QorAnalyticsReader::shared().constants().get_MKFL_NONPDF_VIEW_BUTTON_TAPPED()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ServicesMenusTest, ::testing::Values("phone", "tablet"));

}  // namespace
}  // namespace talvoreader::testing
