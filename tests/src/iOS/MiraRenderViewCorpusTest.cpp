// The CPU render views on the corpus. A drawn render view over the screen-sized visible area of
// corpus pages snapshots to the pixels the tile manager draws of that area through a drawing
// canvas, and to the page painted by the engine in one piece, upright; one whole-page tile drawn
// through the drawing canvas equals `mira render` of the page. The tile manager here is the test's
// stand-in (RenderViewTestSupport.h), which paints the tiles of a fixed grid with the engine.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RenderViewTestSupport.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/ScreenshotComparison.h"
#include "reader_ios_src/MiraRenderView.h"
#include "reader_ios_src/QorCanvasIOS.h"
#include "talvoreader/iOS/MiraTile.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

MIRA_DEFINE_SHARED_TEST_APP(TestApp)

namespace {

using mira::platform::Image;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

constexpr int kPages = 20;
constexpr int kMaxPagesPerFile = 2;

// Pixels of an area that differ by more than `threshold` in a channel, within `within` (pixels of
// the images, which have one size).
size_t Differing(const Image& a, const Image& b, const QorRect& within, int threshold) {
  size_t n = 0;
  for (int y = within.y0; y < within.y1; ++y)
    for (int x = within.x0; x < within.x1; ++x) {
      const auto p = a.pixelAt(x, y), q = b.pixelAt(x, y);
      if (std::abs(p.r - q.r) > threshold || std::abs(p.g - q.g) > threshold || std::abs(p.b - q.b) > threshold) ++n;
    }
  return n;
}

class MiraRenderViewCorpusTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    (void)kSharedTestAppEnvironment;
    ReaderClockTest::SetUp();
    MiraTile::setUseMemoryMappedBuffersForTesting(false);
    sharedApp().tabletOverride = 1;
  }
  void TearDown() override {
    close();
    sharedApp().tabletOverride = -1;
    sharedApp().dpiOverride = 0;
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
  bool open(const std::string& path, const std::string& password, int32_t width, int32_t height) {
    loader = std::make_unique<TestLoader>(std::vector<std::string>{password});
    doc = std::make_unique<QorDocument>(path, loader.get());
    OpenDocument(*doc);
    if (doc->getLoadState() != kLoadStateLoaded) return false;
    manager = std::make_unique<QorDocViewManager>(doc.get(), loader.get(), width, height);
    QorLastViewedPosition p;
    p.viewMode = kViewModeSinglePage;
    manager->applyInitialPosition(p);
    controller = make<TestController>(manager.get());
    return true;
  }
  void close() {
    advance(5000);
    controller = nullptr;
    manager.reset();
    DestroyDocument(doc);
    loader.reset();
  }
  StandInTileManager& tiles() { return static_cast<StandInTileManager&>(*manager->getTileManager()); }

  UseStandInTileManager standIn;
  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  Ref<TestController> controller;
};

// The page of a small fixture (a blue box near its bottom left, a line of text above it) as one
// tile at 72 dpi, drawn through the drawing canvas the way a view's drawRect draws, against
// `mira render` of the page.
TEST_F(MiraRenderViewCorpusTest, OneTileDrawnThroughTheCanvasIsUprightAsMiraRenderDrawsIt) {
  if (!std::filesystem::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
  sharedApp().dpiOverride = 72;
  mira::testkit::ScratchDir dir("mira-render-view-tile-");
  const std::string pdf = WriteFile(dir.path / "t.pdf", MakePdf({PageSpec("[0 0 300 400]")}));
  ASSERT_TRUE(open(pdf, "", 300, 400));
  const QorRect page = manager->getPageRectAtZoom(0, 1.0);
  const QorTileKey key{{page.x0, page.y0}, 1.0, 0, kViewModeSinglePage, {page.x1 - page.x0, page.y1 - page.y0}, 1, 0};
  ASSERT_EQ(key.mTileSize.width, 300);
  ASSERT_EQ(key.mTileSize.height, 400);
  const QorTileObj tile = MakeTile(doc.get(), key);
  ASSERT_EQ(QorTileObj(tile).getState(), kTileStatePainted);
  // A context as drawRect gets one (top-left origin), at scale 2 over 150 × 200 points.
  auto ctx = mira::platform::GraphicsContext::imageContext({150, 200}, false, 2);
  QorDrawingCanvasIOS(ctx.get()).drawTile(tile, {0, 0, 300, 400}, {0, 0, 300, 400});
  const auto mine = ctx->makeImage();

  const std::string out = (dir.path / "t.png").string();
  const auto run = mira::testkit::RunProcess({mira::testkit::MiraPath(), "render", pdf, "--page", "1", "--dpi", "72",
                                              "--no-annotations", "--threads", "1", "--force", "-o", out},
                                             120);
  const auto theirs = Image::imageWithContentsOfFile(out);
  ASSERT_TRUE(theirs) << run.err;
  ASSERT_EQ(theirs->pixelWidth(), 300);
  ASSERT_EQ(theirs->pixelHeight(), 400);
  EXPECT_EQ(Differing(*mine, *theirs, {0, 0, 300, 400}, 8), 0u);
  // The box is at the bottom: upright, not mirrored.
  EXPECT_GT(mine->pixelAt(60, 400 - 50).b, 200);
  EXPECT_LT(mine->pixelAt(60, 400 - 50).r, 60);
  EXPECT_EQ(mine->pixelAt(60, 50).b, 255);
  EXPECT_EQ(mine->pixelAt(60, 50).r, 255);
}

TEST_F(MiraRenderViewCorpusTest, DrawnViewsShowWhatTheTileManagerDrawsUpright) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const double s = zqdev::mainScreenScale();
  int compared = 0, files = 0;
  for (const CorpusFile& f : Corpus()) {
    if (compared >= kPages) break;
    if (f.expected_pages() < 1 || !f.facts.value("size", nlohmann::json(0)).is_number() ||
        f.facts["size"].get<double>() > 1500000)
      continue;
    if (!open(f.path.string(), f.password(), 768, 1024)) {
      close();
      continue;
    }
    SCOPED_TRACE(f.rel);
    ++files;
    const int pages = std::min(manager->getNumPages(), kMaxPagesPerFile);
    for (int p = 0; p < pages && compared < kPages; ++p) {
      manager->goToPage(p, false);
      const QorRect area = manager->getNavigationState()->getVisibleRect();
      const QorTileKey key{{area.x0, area.y0}, manager->getZoomLevel(), p, kViewModeSinglePage,
                           {area.x1 - area.x0, area.y1 - area.y0}, 1, 0};
      tiles().paintArea(area, key.mZoomLevel, p, kViewModeSinglePage);
      auto pagesView = make<TestPages>(Rect::make(0, 0, 384, 512));
      auto view = make<MiraDrawnRenderView>(Rect::make(key.mPos.x / s, key.mPos.y / s, key.mTileSize.width / s,
                                                       key.mTileSize.height / s),
                                            MiraWeakDocController(controller.get()), key);
      pagesView->addSubview(view.get());
      const auto shot = view->snapshot();
      ASSERT_EQ(shot->pixelWidth(), key.mTileSize.width);
      EXPECT_EQ(view->paintedState(), 2) << "page " << p + 1;
      EXPECT_EQ(pagesView->lowFidelityRemovals, 1);

      // The tile manager's drawing of the area.
      const auto drawn = DrawAreaThroughTileManager(*manager, key);
      EXPECT_EQ(Differing(*shot, *drawn, {0, 0, key.mTileSize.width, key.mTileSize.height}, 2), 0u)
          << "page " << p + 1;

      // The page's part of the area painted by the engine in one piece: the tiles are placed and
      // upright.
      const QorRect pr = manager->getPageRectAtZoom(p, key.mZoomLevel);
      const QorRect on{std::max(pr.x0, area.x0) - area.x0, std::max(pr.y0, area.y0) - area.y0,
                       std::min(pr.x1, area.x1) - area.x0, std::min(pr.y1, area.y1) - area.y0};
      const QorTileObj whole = MakeTile(doc.get(), key);
      auto ctx = mira::platform::GraphicsContext::imageContext(
          {static_cast<double>(key.mTileSize.width), static_cast<double>(key.mTileSize.height)}, false, 1);
      QorDrawingCanvasIOS(ctx.get()).drawTile(whole, {0, 0, key.mTileSize.width, key.mTileSize.height},
                                              {0, 0, key.mTileSize.width, key.mTileSize.height});
      const auto onePiece = ctx->makeImage();
      const size_t far = Differing(*shot, *onePiece, on, 64);
      const size_t area2 = static_cast<size_t>(std::max(0, on.x1 - on.x0)) * std::max(0, on.y1 - on.y0);
      EXPECT_LE(far * 200, area2) << "page " << p + 1 << ": " << far << " of " << area2 << " pixels differ";
      ++compared;
    }
    close();
  }
  EXPECT_EQ(compared, kPages);
  std::printf("render views compared: %d pages of %d files\n", compared, files);
}

}  // namespace
}  // namespace talvoreader::testing
