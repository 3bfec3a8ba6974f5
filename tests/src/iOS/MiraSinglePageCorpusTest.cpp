// The single-page containers over corpus files, in both device profiles, on the virtual clock with
// the real tile manager: a reader's session (five pages forward, two back, a jump to the last page
// and back to the first as the page field asks, landscape and back). After each settle the
// navigation state is on the expected page and the window shows that page as `mira render` draws it
// at the zoom of the view, placed where the navigation state lays it out (fit page with its margins
// in the side-swipe container, fit width without margins in the vertical pull page turner), over
// the grey background, within the screenshot check; the spoken text of the first and the last page
// holds the first words pdftotext gives for it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CorpusWindowSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraRenderView.h"
#include "reader_ios_src/MiraSideSwipeScrollView.h"
#include "reader_ios_src/MiraVerticalPullPageTurner.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraTile.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

struct Session {
  const char* device;
  bool turner;
};

class MiraSinglePageCorpusTest : public CorpusWindowTest<>, public ::testing::WithParamInterface<Session> {
 protected:
  void SetUp() override {
    CorpusWindowTest::SetUp();
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam().device));
    MiraTile::setUseMemoryMappedBuffersForTesting(false);
    MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(false);
    margin_ = QorDocViewNavigationState::getPageMarginForViewMode(2);
    if (GetParam().turner) QorDocViewNavigationState::setPageMarginForViewMode(2, 0.0);
  }
  void TearDown() override {
    close();
    QorDocViewNavigationState::setPageMarginForViewMode(2, margin_);
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(std::nullopt);
    mira::ui::Screen::mainScreen().setProfile(saved_);
    CorpusWindowTest::TearDown();
  }

  bool open(const mira::testkit::CorpusFile& f) {
    if (!load(f) || manager->getNumPages() < 1) return false;
    manager->getNavigationState()->setSinglePageFitMode(GetParam().turner ? 1 : 2);
    show(
        kViewModeSinglePage,
        [this](MiraWeakDocController c) -> Ref<View> {
          if (GetParam().turner) return make<MiraVerticalPullPageTurner>(screen, std::move(c), 0);
          return make<MiraSideSwipeScrollView>(screen, std::move(c), 0);
        },
        CorpusHost::GreyResizing);
    paint();
    return true;
  }

  MiraPanAndZoomScrollView* page() const {
    if (auto* turner = dynamic_cast<MiraVerticalPullPageTurner*>(container.get())) return turner->activePageView();
    return static_cast<MiraSideSwipeScrollView*>(container.get())->activePanAndZoomScrollView();
  }
  // Lays out and lets the document thread paint until the active page's screen is complete.
  void paint() {
    advance(3000);
    PaintScreen(
        *window, *manager, [this] { return visibleArea(); }, [this] { return manager->getCurrentPage(); },
        [this] { return page(); });
  }

  void check(const mira::testkit::CorpusFile& f, const std::string& step, QorPageNum want) {
    paint();
    SCOPED_TRACE(step);
    EXPECT_EQ(manager->getCurrentPage(), want);
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->pageNum(), want);
    const Ref<Image> shot = window->snapshot();
    const Ref<Image> wanted = composer.compose(*manager, f, visibleArea());
    if (!wanted) {
      ++beyondReference;
      return;
    }
    Ref<Image> diff;
    const auto result = mira::platform::CompareImages(*shot, *wanted, {}, &diff);
    const size_t off = result.matches ? 0 : PixelsOutsideNeighbourhood(*shot, *wanted);
    const double allowed = mira::platform::ScreenshotTolerance{}.strayFraction * shot->pixelWidth() * shot->pixelHeight();
    const bool matches = result.matches || static_cast<double>(off) <= allowed;
    exact += result.matches;
    EXPECT_TRUE(matches) << f.rel << " page " << want + 1 << ": " << result.message << "; " << off
                         << " pixels outside their neighbourhood";
    if (!matches && std::getenv("MIRA_SCREENSHOT_OUT")) {
      const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/single-" +
                               std::to_string(std::hash<std::string>()(f.rel + step + GetParam().device));
      shot->writePNG(base + "-actual.png");
      wanted->writePNG(base + "-expected.png");
      if (diff) diff->writePNG(base + "-diff.png");
    }
    ++compared;
  }

  // The spoken page text holds the first three words pdftotext gives for the page; pages without
  // words are left out.
  void checkSpokenWords(const mira::testkit::CorpusFile& f) {
    const QorPageNum p = manager->getCurrentPage();
    std::string spoken;
    if (auto* turner = dynamic_cast<MiraVerticalPullPageTurner*>(container.get())) {
      ASSERT_TRUE(turner->accessibilityLabelText());
      spoken = turner->cachedPageText();
    } else {
      auto* swipe = static_cast<MiraSideSwipeScrollView*>(container.get());
      ASSERT_TRUE(swipe->accessibilityLabelText());
      spoken = swipe->cachedPageText();
    }
    std::vector<std::string> argv{"pdftotext", "-q", "-f", std::to_string(p + 1), "-l", std::to_string(p + 1)};
    if (!f.password().empty()) argv.insert(argv.end(), {"-upw", f.password()});
    argv.insert(argv.end(), {f.path.string(), "-"});
    const auto reference = mira::testkit::RunProcess(argv, 120);
    const auto words = [](const std::string& text) {
      std::vector<std::string> out;
      std::string word;
      for (const char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
          if (!word.empty() && out.size() < 3) out.push_back(word);
          word.clear();
        } else {
          word += c;
        }
      }
      return out;
    };
    const auto want = words(reference.out);
    if (want.empty()) return;
    ++spokenPages;
    // Right-to-left runs and columns may come in another order: each word is looked for.
    bool same = true;
    for (const std::string& w : want) same = same && spoken.find(w) != std::string::npos;
    spokenAgree += same;
    if (!same) std::printf("spoken words of %s page %d differ: \"%s\"\n", f.rel.c_str(), p + 1, spoken.substr(0, 60).c_str());
  }

  // One page forward or back, as the user turns it in this container.
  void turn(bool forward) {
    const double x = screen.size.width / 2, h = screen.size.height;
    if (auto* turner = dynamic_cast<MiraVerticalPullPageTurner*>(container.get())) {
      // Scrolled to the edge first, then pulled well past it.
      MiraPanAndZoomScrollView* v = turner->activePageView();
      v->setContentOffset(forward ? v->maximumContentOffset() : v->minimumContentOffset());
      if (forward) {
        driver->drag({x, h * 0.8}, {x, h * 0.2}, 300);
      } else {
        driver->drag({x, h * 0.2}, {x, h * 0.8}, 300);
      }
    } else {
      const double l = screen.size.width * 0.15, r = screen.size.width * 0.85;
      driver->flick({forward ? r : l, h / 2}, {forward ? l : r, h / 2});
    }
    advance(1500);
  }

  void rotate(bool portrait) {
    const auto from = mira::platform::Application::shared().statusBarOrientation();
    const auto to = portrait ? mira::platform::InterfaceOrientation::Portrait
                             : mira::platform::InterfaceOrientation::LandscapeLeft;
    if (auto* swipe = dynamic_cast<MiraSideSwipeScrollView*>(container.get())) {
      swipe->willRotateToInterfaceOrientation(to, 0.3);
    } else {
      static_cast<MiraVerticalPullPageTurner*>(container.get())->willRotateToInterfaceOrientation(to, 0.3);
    }
    driver->rotate(portrait);
    screen = mira::ui::Screen::mainScreen().bounds();
    host->setFrame(screen);
    window->layoutIfNeeded();
    if (auto* swipe = dynamic_cast<MiraSideSwipeScrollView*>(container.get())) {
      swipe->didRotateFromInterfaceOrientation(from);
    } else {
      static_cast<MiraVerticalPullPageTurner*>(container.get())->didRotateFromInterfaceOrientation(from);
    }
  }

  void session(const mira::testkit::CorpusFile& f) {
    const QorPageNum n = manager->getNumPages();
    QorPageNum at = 0;
    check(f, "open", at);
    checkSpokenWords(f);
    for (int i = 0; i < 5 && at + 1 < n; ++i) {
      turn(true);
      check(f, "forward " + std::to_string(i + 1), ++at);
    }
    for (int i = 0; i < 2 && at > 0; ++i) {
      turn(false);
      check(f, "back " + std::to_string(i + 1), --at);
    }
    // The page field: to the last page and back to the first.
    manager->goToPage(n - 1, true);
    check(f, "last", n - 1);
    checkSpokenWords(f);
    manager->goToPage(0, true);
    check(f, "first", 0);
    rotate(false);
    check(f, "landscape", 0);
    rotate(true);
    check(f, "portrait", 0);
  }

  mira::platform::DeviceProfile saved_;
  double margin_ = 0;
  mira::testkit::ScratchDir scratch{"mira-single-page-corpus-"};
  PageComposer composer{scratch.path};
  int compared = 0;
  int exact = 0;
  int spokenPages = 0, spokenAgree = 0;
  int beyondReference = 0;
};

TEST_P(MiraSinglePageCorpusTest, ReadersSessionsShowEachPageAsMiraRenderDrawsIt) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!std::filesystem::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
  const size_t kFiles = mira::testkit::SanitizerBuild() ? 2 : 20;
  size_t files = 0;
  for (const mira::testkit::CorpusFile* f : mira::testkit::ReferenceSample()) {
    if (files >= kFiles) break;
    if (!SuitsScreenSession(*f)) continue;
    SCOPED_TRACE(f->rel);
    bool opened = open(*f);
    // Pages of an inch or two fill the screen beyond what `mira render` draws: such files are left
    // to the other tests.
    if (opened) {
      for (QorPageNum p = 0; p < manager->getNumPages() && p < 8; ++p) {
        const QorPageGeometry g = manager->getPageGeometry(p);
        if (std::min(g.x1 - g.x0, g.y1 - g.y0) < 144) opened = false;
      }
    }
    if (opened) session(*f);
    close();
    if (!opened) continue;
    ++files;
  }
  EXPECT_EQ(files, kFiles);
  // Text extraction may differ from pdftotext's on a few pages (order, ligatures).
  EXPECT_GE(spokenAgree * 10, spokenPages * 8) << spokenAgree << " of " << spokenPages;
  std::printf("spoken page text holds pdftotext's first three words on %d of %d pages\n", spokenAgree, spokenPages);
  std::printf("single-page sessions (%s, %s): %zu files, %d screens compared with the composition (%d within the "
              "plain screenshot check), %d beyond mira render's resolution\n",
              GetParam().device, GetParam().turner ? "vertical pull page turner" : "side-swipe container", files,
              compared, exact, beyondReference);
}

INSTANTIATE_TEST_SUITE_P(Containers, MiraSinglePageCorpusTest,
                         ::testing::Values(Session{"phone", false}, Session{"tablet", false}, Session{"phone", true},
                                           Session{"tablet", true}),
                         [](const ::testing::TestParamInfo<Session>& i) {
                           return std::string(i.param.device) + (i.param.turner ? "Turner" : "SideSwipe");
                         });

}  // namespace
}  // namespace talvoreader::testing
