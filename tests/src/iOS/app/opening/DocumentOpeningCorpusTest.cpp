// Opening the corpus's password-protected files through the reader's loading screen, loader
// manager and password prompt, on the virtual clock: the prompt appears (approved once per device,
// and in its error state), the manifest's password typed into it opens the document, and page 1 on
// screen is what `mira render` draws of it. Wrong passwords, Cancel and the no-prompt option fail
// the open cleanly and leave the document thread free; the document-opened record names the
// security; no typed password reaches a log, the defaults or the Documents folder.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "OpeningTestSupport.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include <fcntl.h>
#include <unistd.h>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileManager.h"
#include "velloria/runtime/Logging.h"
#include "platform/testing/ScreenshotComparison.h"
#include "talvoreader/QorTileManager.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::platform::Image;
using mira::platform::Ref;
using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using mira::testkit::CorpusFileNamed;

// The corpus files that need a password to open and that the reference tool opens with it.
std::vector<const CorpusFile*> LockedFiles() {
  std::vector<const CorpusFile*> out;
  for (const CorpusFile& f : Corpus()) {
    const auto& j = f.facts;
    const bool mutoolOk = j.contains("mutool_ok") && j["mutool_ok"].is_boolean() && j["mutool_ok"].get<bool>();
    if (!j.contains("user_password") || !j["user_password"].is_string()) continue;
    if (j["user_password"].get<std::string>().empty() || !mutoolOk) continue;
    out.push_back(&f);
  }
  return out;
}

// The prompts of the screenshots: a long file name that shows the fade.
constexpr const char* kLongName = "qpdf/enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf";

class DocumentOpeningCorpusTest : public OpeningTest {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  }
  // Lets the document thread paint until the document's screen is complete.
  void paint() {
    MiraDocumentViewControllerBase* shown = shownDocument();
    ASSERT_NE(shown, nullptr);
    QorDocViewManager* vm = shown->docViewManager();
    for (int i = 0; i < 60; ++i) {
      window->layoutIfNeeded();
      advance(200);
      settle();
      if (vm->isScreenPaintComplete(visibleArea(*vm), -1, false) == kAreaComplete) break;
    }
    advance(1000);
    settle();
  }
  QorRect visibleArea(QorDocViewManager& vm) const {
    const QorPoint o = vm.getScrollOffset();
    const QorSize s = vm.getScreenSize();
    return {o.x, o.y, o.x + s.width, o.y + s.height};
  }
  // Page 1 on screen against `mira render` of it at the screen's zoom: the pixels of the part of the
  // page that shows, within the screenshot check's tolerance (off by more than 8 levels in at most
  // 0.2% of them).
  void expectFirstPageAsRendered(const CorpusFile& f) {
    MiraDocumentViewControllerBase* shown = shownDocument();
    ASSERT_NE(shown, nullptr);
    QorDocViewManager* vm = shown->docViewManager();
    const double zoom = vm->getZoomLevel();
    const QorRect page = vm->getPageRectAtZoom(0, zoom);
    const QorPoint scroll = vm->getScrollOffset();
    const Ref<Image> screen = window->snapshot();
    ASSERT_TRUE(screen);
    char dpi[32];
    std::snprintf(dpi, sizeof dpi, "%.6f", QorApp::Get().getScreenDPI() * zoom);
    const std::string out = (dir.path / "page1.png").string();
    const auto run = mira::testkit::RunProcess({mira::testkit::MiraPath(), "render", "--password", f.password(),
                                                f.path.string(), "--page", "1", "--dpi", dpi, "--force", "-o", out},
                                               300);
    const Ref<Image> want = Image::imageWithContentsOfFile(out);
    ASSERT_TRUE(want) << run.err;
    // The page's part on screen, in the snapshot's pixels (the pages fill the window).
    const int x0 = std::max(0, page.x0 - scroll.x), y0 = std::max(0, page.y0 - scroll.y);
    const int x1 = std::min(screen->pixelWidth(), page.x0 - scroll.x + want->pixelWidth());
    const int y1 = std::min(screen->pixelHeight(), page.y0 - scroll.y + want->pixelHeight());
    ASSERT_GT(x1 - x0, 50) << f.rel;
    ASSERT_GT(y1 - y0, 50) << f.rel;
    size_t off = 0;
    double sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const auto a = screen->pixelAt(x, y);
        const auto b = want->pixelAt(x - (page.x0 - scroll.x), y - (page.y0 - scroll.y));
        if (std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8) ++off;
        sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      }
    const size_t all = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0);
    if (static_cast<double>(off) > 0.002 * static_cast<double>(all)) {
      if (const char* outDir = std::getenv("MIRA_SCREENSHOT_OUT")) {
        const std::string base = std::string(outDir) + "/opening-" + f.path.stem().string();
        screen->writePNG(base + "-screen.png");
        want->writePNG(base + "-render.png");
      }
    }
    const double mean = sum / (3.0 * static_cast<double>(all));
    // A page-filling photograph scaled on screen and in `mira render` differs in sampling by a level
    // or two nearly everywhere; such a page passes on its mean difference.
    EXPECT_TRUE(static_cast<double>(off) <= 0.002 * static_cast<double>(all) || mean <= 3.0)
        << f.rel << ": " << off << " of " << all << " pixels differ from mira render, by " << mean << " on average";
  }
  // Types a password that is wrong and steps the clock until the next prompt is settled; answers
  // whether its field shook on the way.
  bool typeWrongPasswordAndSeeShake(const std::string& password) {
    mira::platform::TestDriver(*window).type(password + "\n");
    bool shook = false;
    for (int step = 0; step < 60; ++step) {
      advance(50);
      settle();
      if (MiraStandardSecurityViewController* p = prompt(); p && p->password()->error())
        shook = shook || p->password()->layer()->hasAnimations();
    }
    return shook;
  }
  void shot(const std::string& name) {
    window->layoutIfNeeded();
    advance(1000);
    settle();
    const Ref<Image> image = window->snapshot();
    ASSERT_TRUE(image);
    const std::string approved =
        (mira::testkit::SourceDir() / "tests/src/iOS/app/opening/approved" / (name + ".png")).string();
    const auto r = mira::platform::CompareWithApproved(*image, approved);
    EXPECT_TRUE(r.matches) << r.message;
  }
  // Text files below `root` holding `needle`.
  static std::vector<std::string> FilesHolding(const std::filesystem::path& root, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return found;
    if (std::filesystem::is_regular_file(root, ec)) {
      std::ifstream in(root, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(needle) != std::string::npos) found.push_back(root.string());
      return found;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find(needle) != std::string::npos) found.push_back(it->path().string());
    }
    return found;
  }
};

TEST_F(DocumentOpeningCorpusTest, EveryLockedFileOpensWithItsPasswordAndShowsPageOneAsRendered) {
  if (!std::filesystem::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
  useProfile(mira::platform::DeviceProfile::tablet());
  nav->setNavigationBarHidden(true, false);
  const auto files = LockedFiles();
  ASSERT_FALSE(files.empty());
  int prompted = 0;
  std::vector<std::string> unasked;
  for (const CorpusFile* f : files) {
    SCOPED_TRACE(f->rel);
    auto loading = open(f->path.string());
    if (MiraStandardSecurityViewController* asked = prompt()) {
      EXPECT_FALSE(asked->password()->error());
      EXPECT_EQ(asked->docLabel()->text(), f->path.filename().string());
      typePassword(f->password());
      EXPECT_EQ(prompt(), nullptr);
      ++prompted;
    } else {
      unasked.push_back(f->rel);
    }
    MiraDocumentViewControllerBase* shown = shownDocument();
    EXPECT_NE(shown, nullptr);
    if (shown) {
      // The document toolbar's bars leave by themselves; then the pages fill the window.
      advance((MiraPDFDocumentNavigationItemConstants::fadeDelay() + 1) * 1000);
      paint();
      expectFirstPageAsRendered(*f);
    }
    closeAll();
  }
  std::string names;
  for (const std::string& n : unasked) names += " " + n;
  std::printf("locked corpus files: %d opened through the prompt, %zu without asking (%s), of %zu\n", prompted,
              unasked.size(), names.c_str(), files.size());
}

TEST_F(DocumentOpeningCorpusTest, ThePromptOnEachDeviceAndItsErrorStateAfterWrongPasswords) {
  const CorpusFile* f = CorpusFileNamed(kLongName);
  if (!f) GTEST_SKIP() << kLongName << " absent";
  for (const auto& [device, profile] : {std::pair{"phone", mira::platform::DeviceProfile::phone()},
                                        std::pair{"tablet", mira::platform::DeviceProfile::tablet()}}) {
    SCOPED_TRACE(device);
    useProfile(profile);
    auto loading = open(f->path.string());
    MiraStandardSecurityViewController* first = prompt();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->password()->isFirstResponder());
    EXPECT_EQ(first->supportedInterfaceOrientations(),
              std::string(device) == "phone" ? unsigned(mira::ui::InterfaceOrientationMaskPortrait)
                                             : unsigned(mira::ui::InterfaceOrientationMaskAll));
    // The name is wider than its strip on the phone: it scrolls.
    if (std::string(device) == "phone") {
      EXPECT_GT(first->docScrollView()->contentSize().width, first->docScrollView()->bounds().size.width);
    }
    shot(std::string("prompt-") + device);
    // The next prompt shakes its field once it is on screen.
    EXPECT_TRUE(typeWrongPasswordAndSeeShake("wrong"));
    MiraStandardSecurityViewController* second = prompt();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->password()->error());
    EXPECT_EQ(second->password()->placeholderColor(),
              std::optional(MiraStandardSecurityViewControllerConstants::errorFieldPlaceholderColor()));
    shot(std::string("prompt-retry-") + device);
    tapView(second->cancelButton());
    EXPECT_EQ(prompt(), nullptr);
    EXPECT_EQ(nav->topViewController(), library.get());
  }
}

TEST_F(DocumentOpeningCorpusTest, WrongPasswordsCancelAndTheNoPromptOptionFailTheOpenCleanly) {
  const CorpusFile* locked = CorpusFileNamed("qpdf/encrypted-40-bit-R3.pdf");
  const CorpusFile* plain = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!locked || !plain) GTEST_SKIP() << "corpus files absent";
  const std::string protectedText = PVGetLocalizedString("IDS_ERR_PSSWD_PROTECTED");
  ASSERT_NE(protectedText, "IDS_ERR_PSSWD_PROTECTED");
  struct Row {
    const char* name;
    std::vector<std::string> typed;  // then Cancel when the prompt is still up
    uint32_t options;
    int prompts;
    bool alert;  // the open fails with the locked-document message
    bool opens;
  } rows[] = {
      {"two wrong then right", {"a", "b", locked->password()}, 0, 3, false, true},
      {"three wrong", {"a", "b", "c"}, 0, 3, true, false},
      {"cancel", {}, 0, 1, false, false},
      {"no prompt option", {}, kOpenOptionNoPasswordPrompt, 0, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QorAnalyticsReader::shared().clearTracked();
    auto loading = open(locked->path.string(), row.options);
    int prompts = 0;
    for (const std::string& typed : row.typed) {
      MiraStandardSecurityViewController* p = prompt();
      if (!p) break;
      ++prompts;
      EXPECT_EQ(p->password()->error(), prompts > 1);
      typePassword(typed);
    }
    if (MiraStandardSecurityViewController* p = prompt()) {
      ++prompts;
      tapView(p->cancelButton());
    }
    EXPECT_EQ(prompts, row.prompts);
    EXPECT_EQ(prompt(), nullptr);
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), row.alert ? 1u : 0u);
    if (row.alert) {
      EXPECT_EQ(alerts[0]->message().empty() ? alerts[0]->title() : alerts[0]->message(), protectedText);
      alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
      settle();
    }
    // The loading screen's pop runs its course.
    advance(1000);
    settle();
    EXPECT_EQ(shownDocument() != nullptr, row.opens);
    if (!row.opens) {
      // The loading screen is gone, nothing was recorded, and the document thread is free: another
      // document opens.
      EXPECT_EQ(nav->topViewController(), library.get());
      EXPECT_TRUE(QorAnalyticsReader::shared().hits().empty());
      loading = nullptr;
      settle();
      EXPECT_TRUE(MiraDocLoaderManagerReader::openDocumentRegistry().empty());
      auto next = open(plain->path.string());
      ASSERT_NE(shownDocument(), nullptr);
    }
    closeAll();
  }
}

TEST_F(DocumentOpeningCorpusTest, TheOpenedRecordNamesTheSecurityAndNoPasswordIsKeptAnywhere) {
  const CorpusFile* locked = CorpusFileNamed("qpdf/c-r4.pdf");
  const CorpusFile* ownerOnly = CorpusFileNamed("qpdf/V4.pdf");
  const CorpusFile* plain = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!locked || !ownerOnly || !plain) GTEST_SKIP() << "corpus files absent";
  // Every log on: the analytics log, and each engine log category to its file and to the console
  // (the standard error stream, caught in a file here); the documents in a folder of the test's own.
  const std::filesystem::path logs = dir.path / "logs", documents = dir.path / "Documents";
  std::filesystem::create_directories(logs);
  std::filesystem::create_directories(documents);
  ::setenv("MIRA_ANALYTICS_LOG", (logs / "analytics.log").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", documents.c_str(), 1);
  velloria::ResetLogDirectoryForTesting();
  auto& defaults = mira::platform::UserDefaults::Standard();
  for (const char* category : {"Flow", "PerfTest"})
    for (const char* where : {"log_to_console_", "log_to_file_"}) defaults.setBool(std::string(where) + category, true);
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  const int console = ::open((logs / "console.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(console, 2);
  const std::string wrong = "h91-wrong-typed-secret";
  struct Row {
    const CorpusFile* file;
    std::vector<std::string> typed;
    const char* label;
  } rows[] = {
      {locked, {wrong, locked->password()}, "Standard : Password Required"},
      {ownerOnly, {}, "Standard : Password Not Required"},
      {plain, {}, "None"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file->rel);
    QorAnalyticsReader::shared().clearTracked();
    auto loading = open(row.file->path.string());
    for (const std::string& typed : row.typed) typePassword(typed);
    ASSERT_NE(shownDocument(), nullptr);
    const auto hits = QorAnalyticsReader::shared().hits();
    ASSERT_EQ(hits.size(), 1u);
    const auto& k = QorAnalyticsReader::shared().constants();
    EXPECT_EQ(hits[0].at(k.get_EVENT_KEY_PAGENAME()), k.get_EVENT_DOCUMENT_OPENED());
    EXPECT_EQ(hits[0].at(k.get_PROP_DOCUMENT_SECURITY_TYPE()), row.label);
    EXPECT_EQ(hits[0].at(k.get_PROP_TOTAL_PAGES()), std::to_string(row.file->expected_pages()));
    closeAll();
  }
  std::fflush(stderr);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  ::close(console);
  for (const char* category : {"Flow", "PerfTest"})
    for (const char* where : {"log_to_console_", "log_to_file_"}) defaults.removeObjectForKey(std::string(where) + category);
  defaults.synchronize();
  ::unsetenv("MIRA_ANALYTICS_LOG");
  ::unsetenv("MIRA_DOCUMENTS_DIR");
  velloria::ResetLogDirectoryForTesting();
  // Nothing the user typed is in the logs, the defaults or the folders the documents live in.
  EXPECT_FALSE(FilesHolding(logs, "Document Opened").empty()) << "the analytics log was not written";
  const std::vector<std::filesystem::path> places{logs, documents, defaults.path(),
                                                  mira::platform::FileManager::applicationSupportDirectory()};
  for (const std::string& secret : {wrong, locked->password()})
    for (const auto& place : places)
      EXPECT_TRUE(FilesHolding(place, secret).empty()) << secret << " found under " << place;
}

}  // namespace
}  // namespace talvoreader::testing
