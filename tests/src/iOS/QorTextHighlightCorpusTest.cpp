// Search hits over corpus text in a headless pan-and-zoom session on the virtual clock: after a
// find and a settle the hit lies inside the visible area and the window shows its overlay, the page's
// own pixels blended with green at 30%.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "CorpusWindowSupport.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraRenderView.h"
#include "reader_ios_src/QorTextHighlightHandler.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "zq/SelectionRangeBounds.h"

namespace talvoreader::testing {
namespace {

// The first few words of four letters or more of a page, as pdftotext reads it.
std::vector<std::string> PageWords(const mira::testkit::CorpusFile& f, int page, size_t count) {
  const auto text = mira::testkit::RunProcess(
      {"pdftotext", "-q", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1), f.path.string(), "-"}, 60);
  std::vector<std::string> words;
  std::istringstream in(text.out);
  std::string w;
  while (words.size() < count && in >> w) {
    bool letters = w.size() >= 4;
    for (char c : w) letters = letters && std::isalpha(static_cast<unsigned char>(c));
    if (letters) words.push_back(w);
  }
  return words;
}

class QorTextHighlightCorpusTest : public TabletCorpusWindowTest<MiraPanAndZoomScrollView> {
 protected:
  bool open(const mira::testkit::CorpusFile& f) {
    if (!load(f)) return false;
    highlights = new QorTextHighlightHandler;
    show(
        kViewModeContinuous,
        [this](MiraWeakDocController c) {
          // The handler joins the positioned manager before the pages view asks for its overlays.
          manager->addHandler(highlights);
          return make<MiraPanAndZoomScrollView>(screen, std::move(c), -1, Point{0, 0});
        },
        CorpusHost::None);
    paint();
    return true;
  }
  void paint() {
    advance(5000);
    PaintScreen(*window, *manager, [this] { return visibleArea(); }, [] { return -1; }, [this] { return container.get(); });
  }

  QorTextHighlightHandler* highlights = nullptr;
};

TEST_F(QorTextHighlightCorpusTest, HitsComeIntoViewWithAGreenOverlayAfterPanAndZoom) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext absent";
  const size_t kFiles = mira::testkit::SanitizerBuild() ? 1 : 3;
  constexpr size_t kWords = 3;
  size_t files = 0, hits = 0, checkedPixels = 0;
  for (const mira::testkit::CorpusFile* f : mira::testkit::ReferenceSample()) {
    if (files >= kFiles) break;
    if (!f->password().empty() || f->expected_pages() < 2 || f->facts.value("broken", false)) continue;
    if (!f->facts.value("size", nlohmann::json(0)).is_number() || f->facts["size"].get<double>() > 1500000) continue;
    // Words of the second page: finding them moves the view away from the first.
    const std::vector<std::string> words = PageWords(*f, 1, kWords);
    if (words.size() < kWords) continue;
    SCOPED_TRACE(f->rel);
    if (!open(*f)) continue;
    ++files;
    const Point c{screen.size.width / 2, screen.size.height / 2};
    driver->pinch(c, 2.0);
    paint();
    const double s = zqdev::mainScreenScale();
    zqdoc::Location* from = nullptr;
    OnDocumentThread([&] { from = doc->getRendererClient()->getDocument()->getLocationFromPagePosition(1); });
    for (const std::string& w : words) {
      SCOPED_TRACE(w);
      int32_t found = 0;
      OnDocumentThread([&] {
        QorRendererClient* client = doc->getRendererClient();
        client->removeCurrentHighlight();
        found = client->findText(zq::String(w.c_str()), from, from, false, false, false);
      });
      ASSERT_EQ(found, 1);
      paint();
      ASSERT_FALSE(highlights->overlays().empty());
      ++hits;
      const QorRect visible = visibleArea();
      const Ref<Image> with = window->snapshot();
      if (const char* out = std::getenv("MIRA_SCREENSHOT_OUT"))
        with->writePNG(std::string(out) + "/hit-" + std::to_string(hits) + ".png");
      std::vector<Rect> areas;
      for (const auto& o : highlights->overlays()) {
        ASSERT_EQ(o->superview(), container.get());
        const MiraPlatformView::IntegralRect g = o->getQorRect(manager.get());
        EXPECT_TRUE(g.left >= visible.x0 && g.right <= visible.x1 && g.top >= visible.y0 && g.bottom <= visible.y1)
            << g.left << "," << g.top << " " << g.right << "," << g.bottom << " outside " << visible.x0 << ","
            << visible.y0 << " " << visible.x1 << "," << visible.y1;
        areas.push_back(o->convertRectToView(o->bounds(), window.get()));
      }
      // The same screen without the overlays: the page's own pixels.
      const zq::SelectionRangeBounds none;
      manager->updateTextHighlightView(&none, kSearchHighlightColor);
      const Ref<Image> without = window->snapshot();
      for (const Rect& a : areas) {
        // Pixels wholly inside the overlay (its edges may cover part of a pixel).
        for (int y = static_cast<int>(a.minY() * s) + 1; y < static_cast<int>(a.maxY() * s) - 1; ++y) {
          for (int x = static_cast<int>(a.minX() * s) + 1; x < static_cast<int>(a.maxX() * s) - 1; ++x) {
            const auto p = with->pixelAt(x, y), q = without->pixelAt(x, y);
            const double want[3] = {0.7 * q.r, 0.7 * q.g + 0.3 * 255, 0.7 * q.b};
            const int got[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k) {
              if (std::abs(got[k] - want[k]) > 2) {
                ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got[k] << " for " << want[k];
                goto nextArea;
              }
            }
            ++checkedPixels;
          }
        }
      nextArea:;
      }
      // The hit's page next time on from its end, as a finder goes on.
      OnDocumentThread([&] {
        auto* renderer = doc->getRendererClient()->getRenderer();
        zqdoc::Location *start = nullptr, *end = nullptr;
        if (renderer->getHighlight(kSearchHighlightKind, doc->getRendererClient()->currentHighlightId(), &start, &end)) {
          from->release();
          from = end;
          start->release();
        }
      });
    }
    OnDocumentThread([&] { from->release(); });
    close();
  }
  EXPECT_EQ(files, kFiles);
  EXPECT_GT(checkedPixels, 0u);
  std::printf("search hits in pan-and-zoom sessions: %zu files, %zu hits, %zu overlay pixels checked\n", files, hits,
              checkedPixels);
}

}  // namespace
}  // namespace talvoreader::testing
