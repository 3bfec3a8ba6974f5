// The GL render views on Mesa: quads in normalised coordinates, tile textures drawn and presented
// with their colours and orientation, the erase and placeholder rules, tiles with more quads than
// one indexed draw carries, a view whose renderbuffer cannot be had, and the pool of screen-sized
// views with its recycling when the scroll view removes a view.
#include "reader_ios_src/MiraES2RenderView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "../../ReaderDocumentSupport.h"
#include "../../ReaderTestSupport.h"
#include "GpuClockTest.h"
#include "../RenderViewTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "GpuTestSupport.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraTextureBasedTile.h"
#include "talvoreader/iOS/MiraTile.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Image;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::View;

uint32_t Pattern(int x, int y) {
  if (y < 4) return 0xFF0000;
  return static_cast<uint32_t>(((x * 2) & 0xFF) << 16 | ((y * 2) & 0xFF) << 8 | ((x ^ y) & 0xFF));
}

uint32_t Rgb(const Image& image, int x, int y) {
  const Image::RGBA8 p = image.pixelAt(x, y);
  return (uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b;
}

class ES2RenderViewTest : public GpuClockTest {
 protected:
  void SetUp() override {
    GpuClockTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    scale_ = zqdev::mainScreenScale();
  }
  void TearDown() override {
    MiraES2RenderViewCache::sharedInstance().purgeAll();
    GpuClockTest::TearDown();
  }
  // A texture tile of w x h pixels holding fn's pixels.
  static QorTileIOS TextureTile(int w, int h, uint32_t (*fn)(int, int)) {
    QorTileIOS tile{Ref<MiraTileProtocol>(MiraTextureBasedTile::initWithKey(
        QorTileKey{{0, 0}, 1.0, 0, kViewModeSinglePage, {w, h}, 1, kTileTypePage}, 4))};
    const std::vector<uint8_t> rows = SurfaceRows(w, h, fn);
    tile.copyPixels(rows.data(), rows.size(), static_cast<size_t>(w), false);
    return tile;
  }
  // A view of w x h pixels showing page `page`, without a controller.
  Ref<MiraES2RenderView> ViewOf(int w, int h, QorPageNum page = 0) {
    return make<MiraES2RenderView>(Rect::make(0, 0, w / scale_, h / scale_), MiraWeakDocController(),
                                   QorTileKey{{0, 0}, 1.0, page, kViewModeSinglePage, {w, h}, 1, kTileTypePage});
  }
  // A view manager of `doc` at the main screen's size, at the document's start in `mode`.
  std::unique_ptr<QorDocViewManager> ScreenManager(QorDocument& doc, TestLoader& loader, PDFViewMode mode) const {
    const Rect screen = mira::ui::Screen::mainScreen().bounds();
    auto manager = std::make_unique<QorDocViewManager>(&doc, &loader, static_cast<int32_t>(screen.size.width * scale_),
                                                       static_cast<int32_t>(screen.size.height * scale_));
    QorLastViewedPosition p;
    p.viewMode = mode;
    manager->applyInitialPosition(p);
    return manager;
  }
  double scale_ = 1;
};

TEST_F(ES2RenderViewTest, QuadsAreInNormalisedCoordinatesWithTheTextureTopRowAtTheTop) {
  auto view = ViewOf(200, 100);
  MiraES2Impl* impl = view->es2Impl();
  ASSERT_TRUE(impl->usable());
  EXPECT_EQ(impl->backingStoreWidth(), 200);
  EXPECT_EQ(impl->backingStoreHeight(), 100);
  const QorTileIOS tile = TextureTile(50, 40, Pattern);
  impl->registerTileTexture(tile, {50, 40}, {10, 0, 50, 20}, {100, 50, 140, 70});
  impl->registerTileTexture(tile);
  ASSERT_EQ(impl->blitData().size(), 1u);
  const auto& quads = impl->blitData().begin()->second;
  ASSERT_EQ(quads.size(), 2u);
  const gpu::gpuRect& d = quads[0].first;
  const gpu::gpuRect& s = quads[0].second;
  EXPECT_FLOAT_EQ(d.x0, 0.0f);
  EXPECT_FLOAT_EQ(d.y0, -0.4f);  // bottom: (100 - 70) / 100 x 2 - 1
  EXPECT_FLOAT_EQ(d.x1, 0.4f);
  EXPECT_FLOAT_EQ(d.y1, 0.0f);
  EXPECT_FLOAT_EQ(s.x0, 0.2f);
  EXPECT_FLOAT_EQ(s.y0, 0.5f);
  EXPECT_FLOAT_EQ(s.x1, 1.0f);
  EXPECT_FLOAT_EQ(s.y1, 0.0f);
  EXPECT_FLOAT_EQ(quads[1].first.y0, 1.0f);
  EXPECT_FLOAT_EQ(quads[1].second.y1, 1.0f);
}

// A tile drawn over the whole view shows as it is: the red band on top, colours unswapped.
TEST_F(ES2RenderViewTest, TileTextureReachesTheLayerUnchanged) {
  auto view = ViewOf(128, 96);
  const QorTileIOS tile = TextureTile(128, 96, Pattern);
  view->registerTileTexture(tile, {128, 96}, {0, 0, 128, 96}, {0, 0, 128, 96});
  view->displayOnScreen();
  const Ref<Image> frame = view->glLayer().lastFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->pixelWidth(), 128);
  int wrong = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) wrong += Rgb(*frame, x, y) != Pattern(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(view->layer()->contents.get(), frame.get());
  EXPECT_TRUE(view->es2Impl()->blitData().empty());
}

// More quads than the shared index buffer describes go in several draws, every one of them drawn.
TEST_F(ES2RenderViewTest, TileWithMoreQuadsThanOneDrawCarriesIsDrawnInBatches) {
  constexpr int W = 160, H = 144;  // 23,040 one-pixel quads
  auto view = ViewOf(W, H);
  const QorTileIOS tile = TextureTile(W, H, Pattern);
  MiraES2Impl* impl = view->es2Impl();
  impl->fill(0x000000);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) impl->registerTileTexture(tile, {W, H}, {x, y, x + 1, y + 1}, {x, y, x + 1, y + 1});
  const int before = impl->drawCalls();
  impl->displayOnScreen();
  EXPECT_EQ(impl->drawCalls() - before, 3);
  const Ref<Image> frame = view->glLayer().lastFrame();
  ASSERT_NE(frame, nullptr);
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (Rgb(*frame, x, y) != Pattern(x, y) && wrong++ < 5)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << Rgb(*frame, x, y) << " not " << Pattern(x, y);
  EXPECT_EQ(wrong, 0);
}

// Placeholder fills: only below the deepest one drawn, and in a single-page view only before its
// first draw result; grey erases before the first tile or fill after creation or reset (before
// every one where the backing is not kept).
TEST_F(ES2RenderViewTest, PlaceholderFillsAndErasesFollowTheViewRules) {
  struct Row {
    QorPageNum page;
    int32_t paintedState;
    std::vector<std::pair<int, uint32_t>> fills;  // bottom edge, colour
    uint32_t top, middle, bottom;                 // pixels at rows 5, 30 and 55
  } rows[] = {
      {0, 0, {{20, 0x0000FF}, {40, 0x00FF00}}, 0x0000FF, 0x00FF00, 0xC0C0C0},
      {0, 0, {{40, 0x0000FF}, {40, 0x00FF00}}, 0x0000FF, 0x0000FF, 0xC0C0C0},
      {0, 0, {{40, 0x0000FF}, {20, 0x00FF00}}, 0x0000FF, 0x0000FF, 0xC0C0C0},
      {0, 1, {{40, 0x0000FF}}, 0xC0C0C0, 0xC0C0C0, 0xC0C0C0},
      {-1, 1, {{40, 0x0000FF}}, 0x0000FF, 0x0000FF, 0xC0C0C0},
  };
  for (const Row& r : rows) {
    auto view = ViewOf(64, 60, r.page);
    view->es2Impl()->fill(0x000000);
    view->setPaintedState(r.paintedState);
    for (const auto& [bottom, rgb] : r.fills) view->fillRectWithColor({0, 0, 64, bottom}, rgb);
    const QorTileIOS tile = TextureTile(4, 4, Pattern);
    view->registerTileTexture(tile, {4, 4}, {0, 0, 4, 4}, {60, 56, 64, 60});
    view->displayOnScreen();
    const Ref<Image> frame = view->glLayer().lastFrame();
    ASSERT_NE(frame, nullptr);
    // Without kept backing a later fill or tile erases what came before it.
    const bool keeps = !MiraES2RenderView::keepsNoBacking();
    const std::string what = std::to_string(r.page) + "/" + std::to_string(r.paintedState) + "/" +
                             std::to_string(r.fills.size());
    if (keeps) {
      EXPECT_EQ(Rgb(*frame, 10, 5), r.top) << what;
      EXPECT_EQ(Rgb(*frame, 10, 30), r.middle) << what;
    }
    EXPECT_EQ(Rgb(*frame, 10, 55), keeps ? r.bottom : 0xC0C0C0u) << what;
    EXPECT_EQ(Rgb(*frame, 61, 57), Pattern(1, 1)) << what;
    EXPECT_FALSE(view->needsErase() && keeps);
    view->reset();
    EXPECT_TRUE(view->needsErase());
    EXPECT_EQ(view->maxY(), 0.0f);
  }
}

// A renderbuffer that cannot be had leaves the view drawing nothing; it says so once, and nothing
// escapes the view.
TEST_F(ES2RenderViewTest, ViewWithoutRenderbufferDrawsNothingAndLogsOnce) {
  ::testing::internal::CaptureStderr();
  auto view = ViewOf(0, 0);
  const QorTileIOS tile = TextureTile(8, 8, Pattern);
  for (int i = 0; i < 3; ++i) {
    view->fillRectWithColor({0, 0, 8, 8 + i}, 0xFF0000);
    view->registerTileTexture(tile, {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8});
    view->displayOnScreen();
    view->reset();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(view->es2Impl()->usable());
  EXPECT_EQ(view->es2Impl()->presents(), 0);
  EXPECT_EQ(view->glLayer().lastFrame(), nullptr);
  size_t lines = 0;
  for (size_t at = err.find("draws nothing"); at != std::string::npos; at = err.find("draws nothing", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << err;
}

// The pool keeps screen-sized views that left their scroll view, never one in a superview, hands
// them to the same controller only, and is empty after purgeAll.
TEST_F(ES2RenderViewTest, PoolReusesOnlyScreenSizedViewsOutOfAnySuperview) {
  auto& pool = MiraES2RenderViewCache::sharedInstance();
  pool.purgeAll();
  auto controller = make<TestController>();
  auto other = make<TestController>();
  auto pages = make<View>(Rect::make(0, 0, 100, 100));
  const mira::platform::Size screen = MiraES2RenderViewCache::screenSizeInPoints();
  const Rect full = Rect::make(0, 0, screen.width, screen.height);
  const Rect small = Rect::make(0, 0, screen.width, screen.height / 2);
  const QorTileKey key{{0, 0}, 1.0, -1, kViewModeContinuous, {8, 8}, 1, kTileTypePage};
  auto take = [&](const Rect& f, TestController* c) {
    EXPECT_TRUE(pool.addTileViewForScrollView(pages.get(), f, MiraWeakDocController(c), key));
    return Ref<View>(pages->subviews().front().get());
  };
  const Ref<View> a = take(full, controller.get());
  const Ref<View> b = take(small, controller.get());
  EXPECT_EQ(pages->subviews().size(), 2u);
  EXPECT_EQ(pool.count(), 0u);
  a->removeFromSuperview();
  b->removeFromSuperview();
  EXPECT_EQ(pool.count(), 1u) << "only the screen-sized view is kept";
  EXPECT_TRUE(pool.contains(static_cast<MiraES2RenderView*>(a.get())));
  // A pooled view is in no superview, and leaves the pool when it is used again.
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_NE(take(small, controller.get()).get(), a.get()) << "a smaller frame makes a new view";
  EXPECT_NE(take(full, other.get()).get(), a.get()) << "another controller's views are not reused";
  const Ref<View> again = take(Rect::make(0, screen.height, screen.width, screen.height), controller.get());
  EXPECT_EQ(again.get(), a.get());
  EXPECT_EQ(pool.count(), 0u);
  EXPECT_EQ(again->frame().origin.y, screen.height);
  EXPECT_EQ(static_cast<MiraES2RenderView*>(again.get())->paintedState(), 0);
  pool.recycleTileView(static_cast<MiraES2RenderView*>(again.get()));
  EXPECT_EQ(pool.count(), 0u) << "a view in a superview is not taken";
  for (const Ref<View>& v : std::vector<Ref<View>>(pages->subviews())) v->removeFromSuperview();
  EXPECT_EQ(pool.count(), 2u);
  pool.purgeAll();
  EXPECT_EQ(pool.count(), 0u);
}

// Scrolling ten screens of a long document on the GPU path: the grid's views come from the pool,
// so at most two screen-sized views are ever made beyond those on screen, and the pool never holds
// a view that is in a superview.
TEST_F(ES2RenderViewTest, ScrollingTenScreensMakesAtMostTwoViewsBeyondThoseOnScreen) {
  mira::testkit::ScratchDir dir("gpu-scroll-");
  const std::string path = WriteFile(dir.path / "long.pdf", MakePdf(std::vector<PageSpec>(30)));
  TestLoader loader;
  auto doc = std::make_unique<QorDocument>(path, &loader);
  OpenDocument(*doc);
  ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
  const Rect screen = mira::ui::Screen::mainScreen().bounds();
  auto manager = ScreenManager(*doc, loader, kViewModeContinuous);
  auto controller = make<TestController>(manager.get());
  auto window = make<mira::ui::Window>(screen);
  window->makeKeyAndVisible();
  auto pages = make<MiraPanAndZoomScrollView>(screen, MiraWeakDocController(controller.get()), -1,
                                              mira::platform::Point{0, 0});
  window->addSubview(pages.get());
  std::set<const View*> seen;
  std::vector<Ref<View>> keep;  // so that no address is used twice
  size_t mostOnScreen = 0;
  auto& pool = MiraES2RenderViewCache::sharedInstance();
  for (int step = 0; step <= 20; ++step) {
    pages->setContentOffset({0, screen.size.height * step / 2});
    window->layoutIfNeeded();
    settle();
    window->layoutIfNeeded();
    size_t onScreen = 0;
    for (View* v : pages->renderViews()) {
      if (!dynamic_cast<MiraES2RenderView*>(v)) continue;
      if (seen.insert(v).second) keep.emplace_back(v);
      ++onScreen;
      EXPECT_FALSE(pool.contains(static_cast<MiraES2RenderView*>(v)));
    }
    mostOnScreen = std::max(mostOnScreen, onScreen);
  }
  EXPECT_GT(mostOnScreen, 0u);
  EXPECT_LE(seen.size(), mostOnScreen + 2);
  pages->removeFromSuperview();
  pages = nullptr;
  window = nullptr;
  keep.clear();
  pool.purgeAll();
  advance(5000);
  controller = nullptr;
  manager.reset();
  DestroyDocument(doc);
}


// The UI thread draws texture tiles while the document thread writes and copies them, each side
// through the tile's lock (run under ThreadSanitizer too).
TEST_F(ES2RenderViewTest, UiThreadDrawsTilesWhileTheDocumentThreadWritesThem) {
  auto view = ViewOf(64, 48);
  const QorTileIOS page = TextureTile(64, 48, Pattern);
  const QorTileIOS overlay = TextureTile(64, 48, Pattern);
  const std::vector<uint8_t> rows = SurfaceRows(64, 48, Pattern);
  std::atomic<bool> done{false};
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [&] {
    QorTileIOS p(page), o(overlay);
    for (int i = 0; i < 40; ++i) {
      p.copyPixels(rows.data(), rows.size(), 64, false);
      o.copyPixels(p);
      o.setTileState(i % 2 ? kTileStatePainted : kTileStatePartial);
    }
    done = true;
  });
  int frames = 0;
  while (!done.load() || frames < 3) {
    view->registerTileTexture(page, {64, 48}, {0, 0, 64, 24}, {0, 0, 64, 24});
    view->registerTileTexture(overlay, {64, 48}, {0, 24, 64, 48}, {0, 24, 64, 48});
    view->displayOnScreen();
    (void)QorTileIOS(overlay).getState();
    ++frames;
  }
  const Ref<Image> frame = view->glLayer().lastFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Rgb(*frame, 5, 2), Pattern(5, 2));
  EXPECT_EQ(Rgb(*frame, 5, 40), Pattern(5, 40));
}


// The GL thumbnail view: white until the page's thumbnail is painted, then the thumbnail's texture.
TEST_F(ES2RenderViewTest, ThumbnailViewShowsWhiteUntilTheThumbnailIsPainted) {
  mira::testkit::ScratchDir dir("gpu-thumbnail-");
  const std::string path = WriteFile(dir.path / "one.pdf", MakePdf({PageSpec()}));
  TestLoader loader;
  auto doc = std::make_unique<QorDocument>(path, &loader);
  OpenDocument(*doc);
  ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
  auto manager = ScreenManager(*doc, loader, kViewModeSinglePage);
  auto controller = make<TestController>(manager.get());
  QorThumbnailManager* thumbnails = manager->getThumbnailManager();
  ASSERT_NE(thumbnails, nullptr);
  const QorTileKey key = thumbnails->getThumbnailTileKey(0);
  ASSERT_GT(key.mTileSize.width, 0);
  {
    auto view = make<MiraThumbnailES2RenderView>(
        Rect::make(0, 0, key.mTileSize.width / scale_, key.mTileSize.height / scale_),
        MiraWeakDocController(controller.get()), key);
    bool white = false, blue = false;
    auto look = [&] {
      white = blue = false;
      const Ref<Image> image = view->glLayer().lastFrame();
      if (!image) return;
      for (int y = 0; y < image->pixelHeight(); y += 2)
        for (int x = 0; x < image->pixelWidth(); x += 2) {
          const uint32_t c = Rgb(*image, x, y);
          white = white || c == 0xFFFFFF;
          blue = blue || c == 0x0000FF;
        }
    };
    view->layoutSubviews();
    look();
    EXPECT_TRUE(white && !blue) << "white while the thumbnail is not painted";
    // Painted on the document thread; the view redraws when the redraw request comes back.
    for (int i = 0; i < 20 && !blue; ++i) {
      settle();
      advance(100);
      view->requestCanvasRedraw(key);
      look();
    }
    EXPECT_TRUE(blue) << "the page's blue rectangle";
    EXPECT_TRUE(white) << "the page's white";
  }
  settle();
  advance(5000);
  controller = nullptr;
  manager.reset();
  DestroyDocument(doc);
}

}  // namespace
}  // namespace talvoreader::testing
