// The application shell in one launched process: the split-view delegate's launch sequence over a
// Documents folder of the process's own, then what other applications hand over (files, pasteboard
// documents, URLs of other schemes), the Documents passes the watcher starts, the life-cycle events
// with their analytics, and the update handling's migration overlay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "app/MiraAppReader.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/MiraDocPreviewController.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraRootViewController.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraShareDocumentViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraMailShare.h"
#include "platform/uikit/MailComposeViewController.h"
#include "platform/uikit/NavigationController.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/QorClipboardFileTransport.h"
#include "testkit/Corpus.h"

namespace app_shell_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Application;
using mira::platform::URL;

std::string gDir;

std::string Documents() { return gDir + "/Documents"; }

// The split-view delegate with its two Documents passes counted: how many ran, how many of one kind
// ran at once at most, and the number of requests each pass had seen when it began.
class CountingDelegate : public MiraAppDelegate_SplitView {
 public:
  struct Counter {
    std::atomic<int> running{0}, most{0}, passes{0}, requestsSeenAtLastStart{0};
    void enter(int requests) {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      requestsSeenAtLastStart = requests;
    }
    void leave() {
      ++passes;
      --running;
    }
  };
  Counter protect, purge;
  std::atomic<int> requests{0};

  void folderContentChanged() override {
    ++requests;
    MiraAppDelegate_SplitView::folderContentChanged();
  }

 protected:
  void protectDocumentsPass() override {
    protect.enter(requests);
    MiraAppDelegate_SplitView::protectDocumentsPass();
    protect.leave();
  }
  void purgeOrphansPass() override {
    purge.enter(requests);
    MiraAppDelegate_SplitView::purgeOrphansPass();
    purge.leave();
  }
};

CountingDelegate* gDelegate = nullptr;

void Settle(double ms = 0) {
  const double step = 1000.0 / 60;
  for (double t = 0; t < ms; t += step) {
    mira::platform::Clock::shared().advance(std::min(step, ms - t));
    for (int i = 0; i < 10 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
    }
  }
  for (int i = 0; i < 10 && mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, 0); ++i) {
  }
  mira::platform::Clock::shared().settle();
}

// The application launched once for the process, on a tablet, on the virtual clock.
class LaunchedApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    mira::platform::Clock::shared().useVirtualTime();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription("tablet"));
    UIApplication_QorUtils::setTabletForTesting(true);
    gDelegate = new CountingDelegate;
    // A person who answered the usage-figures question before (refused): no consent screen.
    mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
    Application::shared().setDelegate(gDelegate);
    Application::shared().launch();
    Settle(1000);
  }
  void TearDown() override {
    gDelegate->goFileBrowserAnimated(false);
    Settle(2000);
    gDelegate->waitForDocumentsPasses();
    Application::shared().setDelegate(nullptr);
    delete gDelegate;
    gDelegate = nullptr;
    Settle();
    UIApplication_QorUtils::setTabletForTesting(std::nullopt);
    mira::platform::Clock::shared().useRealTime();
  }
};

const bool kEnvironment = [] {
  gDir = (fs::temp_directory_path() / ("app-shell-tests-" + std::to_string(::getpid()))).string();
  fs::remove_all(gDir);
  fs::create_directories(gDir + "/tmp");
  ::setenv("MIRA_DEFAULTS_FILE", (gDir + "/defaults.json").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", Documents().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (gDir + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (gDir + "/cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (gDir + "/runtime").c_str(), 1);
  ::setenv("TMPDIR", (gDir + "/tmp").c_str(), 1);
  app::UseBuiltBundleUnlessSet();
  std::atexit([] { fs::remove_all(gDir); });
  ::testing::AddGlobalTestEnvironment(new LaunchedApplication);
  return true;
}();

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
mira::platform::Data Bytes(const std::string& s) { return mira::platform::Data(s.data(), s.size()); }
void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every file and folder below the test's folder, but the pasteboards'.
std::set<std::string> Tree() {
  std::set<std::string> all;
  const std::string pasteboards = mira::platform::Pasteboard::storageDirectory();
  for (const auto& e : fs::recursive_directory_iterator(gDir)) {
    const std::string p = e.path().string();
    if (p.rfind(pasteboards, 0) == 0) continue;
    all.insert(p);
  }
  return all;
}

class AppShell : public ::testing::Test {
 protected:
  void SetUp() override {
    gDelegate->goFileBrowserAnimated(false);
    Settle(2000);
    for (const auto& e : fs::directory_iterator(Documents())) fs::remove_all(e.path());
    Settle();
    gDelegate->waitForDocumentsPasses();
    QorAnalyticsReader::shared().clearTracked();
  }
  void TearDown() override { mira::ui::setVoiceOverRunning(false); }

  MiraRootViewController* root() { return gDelegate->rootViewController(); }
  MiraDocumentNavigationController* stack() { return root()->document(); }
  bool open(const URL& url) { return gDelegate->openURL(Application::shared(), url, "other.app", {}); }
  std::vector<std::string> documents() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Documents()))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AppShell, TheLaunchMadeTheWindowTheApplicationObjectAndTheWatcher) {
  ASSERT_NE(gDelegate->window(), nullptr);
  EXPECT_TRUE(gDelegate->window()->isKeyWindow());
  EXPECT_EQ(gDelegate->window()->rootViewController.get(), static_cast<mira::platform::Object*>(root()));
  ASSERT_NE(dynamic_cast<talvoreader::MiraAppReader*>(talvoreader::QorApp::GetIfRegistered()), nullptr);
  ASSERT_NE(gDelegate->folderWatcher(), nullptr);
  EXPECT_EQ(gDelegate->folderWatcher()->folderPath(), Documents());
  EXPECT_TRUE(gDelegate->folderWatcher()->watching());
  // The first launch ran the update handling and the first-launch handling once each.
  EXPECT_FALSE(gDelegate->displayWhatsNew());
  EXPECT_TRUE(talvoreader::QorPrefs::shared().get_didFirstLaunchScenario());
  EXPECT_EQ(talvoreader::QorPrefs::shared().get_appVersionPref(), app::ShortVersionString());
  EXPECT_EQ(app::ShortVersionString(), MIRA_VERSION);
  EXPECT_EQ(talvoreader::QorApp::Get().getAttachmentsDirectory(), gDir + "/tmp/attachment_extracted_docs");
  // While VoiceOver runs, documents open page by page whatever the stored view mode.
  talvoreader::QorPrefs::shared().set_pdfViewMode(1);
  EXPECT_EQ(talvoreader::QorApp::Get().getPreferredViewMode(), 1);
  mira::ui::setVoiceOverRunning(true);
  EXPECT_EQ(talvoreader::QorApp::Get().getPreferredViewMode(), 2);
}

// A PDF handed over lands in Documents under a free name and opens at once on the document stack,
// pushed without animation with the Documents list's back title; the original stays as it was. The
// same file handed over again opens that copy; once the original changed, or its copy is gone, it is
// copied again.
TEST_F(AppShell, AHandedOverFileIsCopiedIntoDocumentsOnceAndOpened) {
  const auto& corpus = mira::testkit::Corpus();
  const auto it = std::find_if(corpus.begin(), corpus.end(),
                               [](const auto& f) { return f.rel == "pysample/minimal-document.pdf"; });
  if (it == corpus.end()) GTEST_SKIP() << "corpus absent";
  const std::string original = Read(it->path);
  const auto before = fs::last_write_time(it->path);
  const std::string outside = gDir + "/outside/minimal-document.pdf";
  Write(outside, original);
  const auto handOver = [&](const std::string& path, const std::vector<std::string>& expected) {
    SCOPED_TRACE(expected.back());
    ASSERT_TRUE(Application::shared().handOverFile(path));
    // No clock has run: the push was not animated.
    ASSERT_EQ(stack()->viewControllers().size(), 2u);
    EXPECT_NE(dynamic_cast<MiraDocLoaderControllerReader*>(stack()->topViewController()), nullptr);
    Settle(3000);
    EXPECT_NE(dynamic_cast<MiraDocumentViewControllerBase*>(stack()->topViewController()), nullptr);
    EXPECT_EQ(stack()->viewControllers().size(), 2u) << "the second hand-over closed the first document";
    EXPECT_EQ(documents(), expected);
  };
  handOver(it->path.string(), {"minimal-document.pdf"});
  handOver(it->path.string(), {"minimal-document.pdf"});
  // One name for the way back, whichever way the document came: the Documents list's own.
  EXPECT_EQ(stack()->navigationBar()->backItem()->backBarButtonItem->title(),
            FileOpenUtils::shared()->displayNameForPath(BBDocumentsDirectoryPath()));
  EXPECT_EQ(stack()->navigationBar()->backItem()->backBarButtonItem->title(), "Documents");
  // Another file of the same name is another hand-over.
  handOver(outside, {"minimal-document(1).pdf", "minimal-document.pdf"});
  handOver(outside, {"minimal-document(1).pdf", "minimal-document.pdf"});
  // Moved to a folder of the library, the copy is still the one opened.
  gDelegate->goFileBrowserAnimated(false);
  Settle(2000);
  fs::create_directories(Documents() + "/Kept");
  const std::string moved = Documents() + "/Kept/minimal-document(1).pdf";
  ASSERT_TRUE(MiraLocalFileInfo::initWithFileName("minimal-document(1).pdf", Documents() + "/minimal-document(1).pdf",
                                                  std::nullopt, 0, true, std::nullopt, false)
                  ->moveToPath(Documents() + "/Kept"));
  handOver(outside, {"minimal-document.pdf"});
  auto* shown = dynamic_cast<MiraDocumentViewControllerBase*>(stack()->topViewController());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->docViewManager()->getDocument()->getFilePath(), moved);
  // A changed original is copied again.
  fs::last_write_time(outside, fs::last_write_time(outside) + std::chrono::seconds(5));
  handOver(outside, {"minimal-document(1).pdf", "minimal-document.pdf"});
  // So is a file whose copy was deleted.
  gDelegate->goFileBrowserAnimated(false);
  Settle(2000);
  fs::remove(Documents() + "/minimal-document.pdf");
  handOver(it->path.string(), {"minimal-document(1).pdf", "minimal-document.pdf"});
  EXPECT_FALSE(fs::exists(Documents() + "/Inbox")) << "the Inbox empties";
  EXPECT_EQ(Read(it->path), original);
  EXPECT_EQ(fs::last_write_time(it->path), before);
}

// A file that is no PDF, or a PDF cut short, is answered on the screen: the error alert with the
// mapped message, and once it is dismissed the library again, with the copy listed there.
TEST_F(AppShell, AFileThatCannotBeReadShowsItsErrorAndGoesBackToTheLibrary) {
  const auto& corpus = mira::testkit::Corpus();
  const auto paper = std::find_if(corpus.begin(), corpus.end(),
                                  [](const auto& f) { return f.rel == "pdfjs/tracemonkey_freetext.pdf"; });
  if (paper == corpus.end()) GTEST_SKIP() << "corpus absent";
  std::string noise(4000, '\0');
  std::mt19937 random(139);
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  Write(gDir + "/outside/garbage.pdf", noise);
  Write(gDir + "/outside/cut.pdf", Read(paper->path).substr(0, 30000));
  const struct {
    const char* name;
    const char* message;
  } rows[] = {{"garbage.pdf", "This file is not a PDF document Mira can read."},
              {"cut.pdf", "Part of this document is damaged and could not be read."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Application::shared().handOverFile(gDir + "/outside/" + row.name));
    Settle(3000);
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << "the open failed without a word";
    EXPECT_EQ(alerts.front()->title(), row.message);
    EXPECT_EQ(stack()->viewControllers().size(), 2u) << "the loading screen waits for the alert";
    alerts.front()->dismissWithClickedButtonIndex(alerts.front()->cancelButtonIndex(), false);
    Settle(1000);
    EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(stack()->viewControllers().size(), 1u) << "back to the library";
    EXPECT_TRUE(fs::exists(Documents() + "/" + row.name));
  }
}

// The application object mails the open document through its screen's share menu: the format
// choice first, then the mail with the copy prepared for it.
TEST_F(AppShell, MailingTheOpenDocumentAsksForTheFormatAndAttachesACopy) {
  const auto& corpus = mira::testkit::Corpus();
  const auto it = std::find_if(corpus.begin(), corpus.end(),
                               [](const auto& f) { return f.rel == "pysample/minimal-document.pdf"; });
  if (it == corpus.end()) GTEST_SKIP() << "corpus absent";
  ASSERT_TRUE(Application::shared().handOverFile(it->path.string()));
  Settle(3000);
  auto* screen = dynamic_cast<MiraDocumentViewControllerBase*>(stack()->topViewController());
  ASSERT_NE(screen, nullptr);
  fs::create_directories(gDir + "/outbox");
  mira::ui::MailComposeViewController::setOutboxFolder(gDir + "/outbox");
  talvoreader::QorApp::Get().emailDocument(screen->docViewManager()->getDocument(),
                                           zq::String("mailto:desk@example.com?subject=Form"));
  Settle(1000);
  auto* sheet = dynamic_cast<mira::ui::NavigationController*>(root()->presentedViewController());
  ASSERT_NE(sheet, nullptr) << "the format choice is up";
  auto* options = dynamic_cast<MiraShareDocumentViewController*>(sheet->topViewController());
  ASSERT_NE(options, nullptr);
  options->didSelectRowAtIndexPath(*options->shareOptionsTableView(), {0, 0});
  Settle(1000);
  mira::ui::MailComposeViewController* composer = MiraMailShare::shared().mailer();
  ASSERT_NE(composer, nullptr);
  EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"desk@example.com"});
  EXPECT_EQ(composer->subject(), "Form");
  EXPECT_EQ(composer->attachmentCount(), 1u);
  EXPECT_NE(composer->messageData().find("minimal-document.pdf"), std::string::npos);
  composer->cancel();
  Settle(1000);
  mira::ui::MailComposeViewController::setOutboxFolder("");
}

TEST_F(AppShell, ANonPdfFileOpensInThePreview) {
  Write(gDir + "/outside/notes.txt", "plain words\n");
  ASSERT_TRUE(Application::shared().handOverFile(gDir + "/outside/notes.txt"));
  ASSERT_EQ(stack()->viewControllers().size(), 2u);
  mira::ui::ViewController* top = stack()->topViewController();
  ASSERT_NE(top, nullptr);
  ASSERT_NE(dynamic_cast<MiraDocPreviewController*>(top), nullptr) << typeid(*top).name();
  EXPECT_TRUE(fs::exists(Documents() + "/notes.txt"));
  EXPECT_TRUE(fs::exists(gDir + "/outside/notes.txt"));
  Settle(1000);
}

// Only the exact schemes act: the bundle's own closes modal screens and records VoiceOver, the
// others (near misses of the known ones included) do nothing more; every one answers YES.
TEST_F(AppShell, URLSchemesAreMatchedExactly) {
  mira::ui::setVoiceOverRunning(true);
  const std::string bundle = mira::platform::Bundle::main().bundleIdentifier();
  ASSERT_FALSE(bundle.empty());
  int dismissals = 0;
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      UIApplicationConstants::notificationForceDismissModals(), nullptr,
      [&](const mira::platform::Notification&) { ++dismissals; });
  Write(Documents() + "/Inbox/kept.pdf", "%PDF-1.4\n");
  const std::string reader = talvoreader::QorClipboardFileTransport::shared().readerScheme();
  for (const std::string& text : {bundle + "://open", bundle + "x://open", "files://" + Documents() + "/Inbox/kept.pdf",
                                  std::string("https://example.org/kept.pdf"), reader + "x:/docOnClipboard",
                                  reader.substr(1) + ":/docOnClipboard"}) {
    const auto url = URL::URLWithString(text);
    ASSERT_TRUE(url) << text;
    QorAnalyticsReader::shared().clearTracked();
    EXPECT_TRUE(open(*url)) << text;
    EXPECT_EQ(QorAnalyticsReader::shared().tracked(),
              std::vector<std::string>{QorAnalyticsReader::shared().constants().get_VOICE_OVER_ON()})
        << text;
  }
  mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
  EXPECT_EQ(dismissals, 6);
  EXPECT_EQ(stack()->viewControllers().size(), 1u);
  EXPECT_TRUE(fs::exists(Documents() + "/Inbox/kept.pdf"));
  EXPECT_EQ(documents(), std::vector<std::string>{});
}

// While a screen prevents opening, what is handed over is still kept in Documents (listed there,
// not opened while the screen stays), and a file outside the Inbox is never deleted nor moved; once
// the screen has gone, the last one handed over opens.
TEST_F(AppShell, WhileOpeningIsPreventedAHandOverIsKeptAndOpensOnceItEnds) {
  ASSERT_FALSE(MiraPreventExternalOpen::isPrevented()) << "a screen left by an earlier test prevents opening";
  auto blocker = mira::platform::make<mira::platform::Object>();
  MiraPreventExternalOpen::beginFor(blocker.get());
  Write(gDir + "/outside/second.pdf", "%PDF-1.4\n%second\n");
  ASSERT_TRUE(Application::shared().handOverFile(gDir + "/outside/second.pdf"));
  Write(gDir + "/outside/elsewhere.pdf", "%PDF-1.4\n%elsewhere\n");
  EXPECT_TRUE(open(URL::fileURLWithPath(gDir + "/outside/elsewhere.pdf")));
  auto& transport = talvoreader::QorClipboardFileTransport::shared();
  mira::platform::Pasteboard::pasteboardWithName(transport.pdfPasteboardType(), true)
      ->setDataForPasteboardType(Bytes("%PDF-1.4\n%pasted\n"), transport.pdfPasteboardType());
  const auto url = transport.transportURLForPath("pasted.pdf", transport.readerScheme(), transport.pdfPasteboardType());
  ASSERT_TRUE(url);
  EXPECT_TRUE(open(*url));
  EXPECT_EQ(stack()->viewControllers().size(), 1u);
  MiraPreventExternalOpen::endFor(blocker.get());
  EXPECT_EQ(documents(), (std::vector<std::string>{"pasted.pdf", "second.pdf"}));
  EXPECT_EQ(Read(Documents() + "/pasted.pdf"), "%PDF-1.4\n%pasted\n");
  EXPECT_EQ(Read(gDir + "/outside/second.pdf"), "%PDF-1.4\n%second\n");
  EXPECT_EQ(Read(gDir + "/outside/elsewhere.pdf"), "%PDF-1.4\n%elsewhere\n");
  EXPECT_FALSE(mira::platform::Pasteboard::pasteboardWithName(transport.pdfPasteboardType(), false));
  Settle();
  ASSERT_EQ(stack()->viewControllers().size(), 2u);
  EXPECT_NE(dynamic_cast<MiraDocLoaderControllerReader*>(stack()->topViewController()), nullptr);
  // The pasted bytes are no document: its error alert is put away for the tests that follow.
  Settle(3000);
  for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
  Settle(1000);
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
}

// A pasteboard hand-over whose name would leave the transport folder, or has none, writes nothing
// anywhere and opens nothing; a plain name opens like a file hand-over. The pasteboard goes either way.
TEST_F(AppShell, PasteboardHandOversWriteOnlyUnderTheirOwnBaseName) {
  auto& transport = talvoreader::QorClipboardFileTransport::shared();
  const std::string type = transport.pdfPasteboardType();
  const std::string pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\n";
  for (const std::string name : {"../x.pdf", "a/b.pdf", "..", ""}) {
    mira::platform::Pasteboard::pasteboardWithName(type, true)->setDataForPasteboardType(Bytes(pdf), type);
    const auto url = URL::URLWithString(transport.readerScheme() + ":/docOnClipboard?" +
                                        talvoreader::URLQueryString({{"filenameKey", name}, {"pasteboardTypeKey", type}}));
    ASSERT_TRUE(url) << name;
    const auto before = Tree();
    EXPECT_TRUE(open(*url)) << name;
    Settle();
    EXPECT_EQ(Tree(), before) << name;
    EXPECT_FALSE(mira::platform::Pasteboard::pasteboardWithName(type, false)) << name;
    EXPECT_EQ(stack()->viewControllers().size(), 1u) << name;
  }
  mira::platform::Pasteboard::pasteboardWithName(type, true)->setDataForPasteboardType(Bytes(pdf), type);
  const auto url = transport.transportURLForPath("/somewhere/Handed.pdf", transport.readerScheme(), type);
  ASSERT_TRUE(url);
  EXPECT_TRUE(open(*url));
  EXPECT_EQ(documents(), std::vector<std::string>{"Handed.pdf"});
  EXPECT_EQ(Read(Documents() + "/Handed.pdf"), pdf);
  EXPECT_NE(dynamic_cast<MiraDocLoaderControllerReader*>(stack()->topViewController()), nullptr);
  EXPECT_FALSE(mira::platform::Pasteboard::pasteboardWithName(type, false));
  EXPECT_TRUE(fs::is_empty(gDir + "/tmp/ClipboardTransport"));
}

// Files created in quick succession: each change the watcher reports is followed by a pass of each
// kind, and two passes of one kind never run at once.
TEST_F(AppShell, DocumentsPassesNeverOverlapAndFollowEveryChange) {
  const int passesBefore = gDelegate->protect.passes;
  for (int i = 0; i < 20; ++i) {
    Write(Documents() + "/quick-" + std::to_string(i) + ".pdf", "%PDF-1.4\n");
    Settle();
    gDelegate->handleDocumentsFolderMayHaveChanged();
  }
  Settle(500);
  gDelegate->waitForDocumentsPasses();
  EXPECT_GT(gDelegate->requests.load(), 0) << "the watcher reported the changes";
  for (const auto* counter : {&gDelegate->protect, &gDelegate->purge}) {
    EXPECT_EQ(counter->most.load(), 1);
    EXPECT_EQ(counter->running.load(), 0);
    EXPECT_EQ(counter->requestsSeenAtLastStart.load(), gDelegate->requests.load());
  }
  EXPECT_GT(gDelegate->protect.passes, passesBefore);
}

// The life-cycle table: the foreground records VoiceOver, becoming active registers the status
// observer (a status change is then recorded) and resigning or terminating removes it.
TEST_F(AppShell, LifeCycleEventsRecordVoiceOverAndKeepItsObserverOnlyWhileActive) {
  Application& app = Application::shared();
  const std::string on = QorAnalyticsReader::shared().constants().get_VOICE_OVER_ON();
  ASSERT_EQ(app.applicationState(), mira::platform::ApplicationState::Active);
  EXPECT_TRUE(gDelegate->observesVoiceOverStatus());
  mira::ui::setVoiceOverRunning(true);
  EXPECT_EQ(QorAnalyticsReader::shared().tracked(), std::vector<std::string>{on}) << "a status change while active";
  const struct {
    const char* event;
    void (Application::*call)();
    size_t events;
    bool observing;
  } rows[] = {
      {"background", &Application::enterBackground, 0, false},
      {"foreground", &Application::enterForeground, 1, true},
      {"resign", &Application::resignActive, 0, false},
      {"active", &Application::becomeActive, 0, true},
      {"memory warning", &Application::receiveMemoryWarning, 0, true},
  };
  for (const auto& row : rows) {
    QorAnalyticsReader::shared().clearTracked();
    (app.*row.call)();
    EXPECT_EQ(QorAnalyticsReader::shared().tracked(), std::vector<std::string>(row.events, on)) << row.event;
    EXPECT_EQ(gDelegate->observesVoiceOverStatus(), row.observing) << row.event;
  }
  app.resignActive();
  QorAnalyticsReader::shared().clearTracked();
  mira::ui::setVoiceOverRunning(false);
  mira::ui::setVoiceOverRunning(true);
  EXPECT_TRUE(QorAnalyticsReader::shared().tracked().empty()) << "no observer while inactive";
  app.becomeActive();
  bool called = false;
  gDelegate->handleEventsForBackgroundURLSession("session", [&] { called = true; });
  EXPECT_TRUE(called);
}

// The update handling shows the progress overlay over the root view until the recent files have
// moved into their store, which says so even when the store cannot be opened.
TEST_F(AppShell, TheMigrationOverlayLeavesWhenTheRecentFilesHaveMovedEvenWithoutAStore) {
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const std::string database = QorRecentFilesManager::pathToDatabaseDirectory();
  for (const bool storeOpens : {true, false}) {
    QorRecentFilesManager::shared().closeStore();
    fs::remove_all(database);
    if (!storeOpens) Write(database, "not a folder");
    defaults.setObject(QorRecentFilesManagerConstants::oldRecentFileListPriorTo11_3(),
                      mira::platform::Value(mira::platform::Value::Array{mira::platform::Value(std::string("gone.pdf"))}));
    bool shownAtNotification = false;
    auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        QorRecentFilesManagerConstants::recentsMigratedToDatabaseNotification(), nullptr,
        [&](const mira::platform::Notification&) {
          shownAtNotification = gDelegate->migrationProgress() && gDelegate->migrationProgress()->visible();
        });
    gDelegate->handleFirstLaunchAfterUpdate();
    EXPECT_TRUE(gDelegate->displayWhatsNew());
    EXPECT_EQ(gDelegate->migrationProgress(), nullptr) << "the overlay waits for launch to return";
    Settle(100);
    mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get());
    EXPECT_TRUE(shownAtNotification) << storeOpens;
    EXPECT_EQ(gDelegate->migrationProgress(), nullptr) << storeOpens;
    gDelegate->setDisplayWhatsNew(false);
  }
  fs::remove_all(database);
  QorRecentFilesManager::shared().closeStore();
}

}  // namespace
}  // namespace app_shell_test
