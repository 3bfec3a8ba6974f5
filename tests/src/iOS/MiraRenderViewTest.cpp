// The canvases and the CPU render views over a small document, with a stand-in tile manager that
// draws engine-painted tiles: drawing and fill conventions, the layout canvas's exact-zoom rule,
// the redraw test by key overlap, painted states, thumbnails, transient zoom and the scaling view,
// and the registry of shown keys.
#include "reader_ios_src/MiraRenderView.h"

#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RenderViewTestSupport.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/testing/ScreenshotComparison.h"
#include "reader_ios_src/QorCanvasIOS.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/iOS/MiraTile.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Image;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using RGBA = Image::RGBA8;

// A memory tile of the key whose top half is one colour and bottom half another.
QorTileObj TwoColourTile(const QorTileKey& key, uint32_t top, uint32_t bottom) {
  // Both fills take corner coordinates with the far edge excluded, so a 48 pixel high tile gets
  // the top colour in rows 0 to 23 and the bottom one in rows 24 to 47. An upside-down or wrongly
  // cut drawing then shows up in a single pixel.
  QorTileObj tile(Ref<MiraTileProtocol>(MiraTile::initWithKey(key, 4)));
  const int w = key.mTileSize.width, h = key.mTileSize.height;
  tile.fill(0, 0, w, h / 2, static_cast<int>(top));
  tile.fill(0, h / 2, w, h, static_cast<int>(bottom));
  // The layout canvas test expects this state to be passed on to the container, so the tile has to
  // claim it even though no engine painted it.
  tile.setTileState(kTileStatePainted);
  return tile;
}

// The trailing defaults describe a page tile of page 0 in single page mode; the redraw test
// overrides them one at a time to see which fields count.
QorTileKey Key(int32_t x, int32_t y, int32_t w, int32_t h, double zoom, QorPageNum page = 0,
               PDFViewMode mode = kViewModeSinglePage, int32_t memory = 1, int32_t type = kTileTypePage) {
  return QorTileKey{{x, y}, zoom, page, mode, {w, h}, memory, type};
}

// Three pages of shapes only (no text, so no system font is looked up): a blue box near the
// bottom left and a red bar near the top right.
std::string ShapesPdf() {
  // PDF coordinates grow upwards: the box covers x 20 to 120 and y 20 to 80 above the bottom edge,
  // the bar x 400 to 550 and y 700 to 730. The thumbnail test picks its sample points from these
  // numbers.
  const std::string page = "0 0 1 rg 20 20 100 60 re f 1 0 0 rg 400 700 150 30 re f";
  return mira::testkit::PdfBuilder::Pages({page, page, page});
}

constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kBlue{0, 0, 255, 255};
constexpr RGBA kWhite{255, 255, 255, 255};

// Records what a drawing canvas hands a GL render view.
class TextureView : public mira::platform::Object, public MiraTileTextureViewProtocol {
 public:
  void registerTileTexture(const QorTileObj&, zq::IntegralSize size, const zq::IntegralRect& src,
                           const zq::IntegralRect& dest) override {
    // Of both rectangles only the left and top edges are logged, which is enough to see the source
    // offset and where it lands.
    log.push_back("tile " + std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                  std::to_string(src.left) + "," + std::to_string(src.top) + " -> " + std::to_string(dest.left) +
                  "," + std::to_string(dest.top));
  }
  void fillRectWithColor(const zq::IntegralRect& r, uint32_t rgb) override {
    // The colour is logged in decimal, so 0x3A3A3A appears as 3815994.
    log.push_back("fill " + std::to_string(r.right) + " " + std::to_string(rgb));
  }
  void displayOnScreen() override { log.push_back("display"); }
  std::vector<std::string> log;
};

TEST(QorDrawingCanvasIOSTest, DrawsTilesUprightCutsSourcesAndFillsInDevicePixels) {
  MiraTile::setUseMemoryMappedBuffersForTesting(false);
  // A view's context: 32 × 24 points at scale 2, top-left origin, as drawRect gets it.
  auto ctx = mira::platform::GraphicsContext::imageContext({32, 24}, false, 2);
  QorDrawingCanvasIOS canvas(ctx.get());
  const QorTileObj tile = TwoColourTile(Key(0, 0, 64, 48, 1), 0xFF0000, 0x0000FF);
  // Source and destination are in pixels: 64 × 48 fills the whole context of 32 × 24 points at
  // scale 2.
  canvas.drawTile(tile, {0, 0, 64, 48}, {0, 0, 64, 48});
  auto image = ctx->makeImage();
  EXPECT_EQ(image->pixelAt(10, 2), kRed) << "the tile's first row on top";
  EXPECT_EQ(image->pixelAt(10, 45), kBlue);

  // The bottom half alone into the top-left quarter's row band.
  canvas.drawTile(tile, {0, 24, 64, 48}, {0, 0, 32, 24});
  canvas.fillRect({40, 30, 60, 40}, 0xC0C0C0);
  image = ctx->makeImage();
  // Rows 5 and 20 are both blue because the source was the lower half alone. Had the whole tile
  // been squeezed in, or the cut been counted from the bottom, row 5 would be red.
  EXPECT_EQ(image->pixelAt(5, 5), kBlue);
  EXPECT_EQ(image->pixelAt(5, 20), kBlue);
  EXPECT_EQ(image->pixelAt(50, 10), kRed) << "outside the destination";
  EXPECT_EQ(image->pixelAt(50, 35), (RGBA{192, 192, 192, 255}));
  // Pixel 39 lies just left of the fill and keeps the first drawing's lower colour. Taken as
  // points, the fill would start at pixel 80, beyond the 64 pixel wide image.
  EXPECT_EQ(image->pixelAt(39, 35), kBlue) << "the fill covers device pixels [40, 60)";

  // A handle without a tile has no image and draws nothing.
  canvas.drawTile(QorTileObj(), {0, 0, 64, 48}, {0, 0, 64, 48});
  // Blue is what the half-tile drawing left here. The first drawing had it red, so red would mean
  // that something was drawn again.
  EXPECT_EQ(ctx->makeImage()->pixelAt(10, 2), kBlue);
  MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
}

TEST(QorDrawingCanvasIOSTest, BoundToARenderViewHandsItTilesAndFillsUntilItIsGone) {
  MiraTile::setUseMemoryMappedBuffersForTesting(false);
  auto view = make<TextureView>();
  {
    // The canvas holds the view weakly, so it neither keeps it alive nor may assume that it is
    // still there at the next call.
    QorDrawingCanvasIOS canvas{MiraWeakProtocol<MiraTileTextureViewProtocol>(view.get())};
    canvas.beginDrawing();
    // The tile's colours don't matter here, only the geometry: both rectangles are 56 × 44, the
    // source starting 8 pixels in and 4 down.
    canvas.drawTile(TwoColourTile(Key(0, 0, 64, 48, 1), 0, 0), {8, 4, 64, 48}, {0, 0, 56, 44});
    canvas.fillRect({0, 0, 10, 10}, 0x3A3A3A);
    canvas.endDrawing();
    // Three entries for four calls: beginDrawing leaves no trace in the view, while endDrawing is
    // what asks it to display.
    EXPECT_EQ(view->log, (std::vector<std::string>{"tile 64x48 8,4 -> 0,0", "fill 10 3815994", "display"}));
    view->log.clear();
    // This drops the last strong reference, so the view and its log are gone. The calls below have
    // nothing left to compare; the check is that they return normally.
    view = nullptr;
    // The view went away: every call is a no-op.
    canvas.drawTile(TwoColourTile(Key(0, 0, 64, 48, 1), 0, 0), {0, 0, 64, 48}, {0, 0, 64, 48});
    canvas.fillRect({0, 0, 10, 10}, 0);
    canvas.endDrawing();
  }
  MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
}

class MiraRenderViewTest : public ReaderClockTest {
 protected:
  // The order matters: the document has to be open before the manager is built on it, and the
  // manager needs its initial position before the tests ask it for a zoom or a visible area.
  void SetUp() override {
    ReaderClockTest::SetUp();
    MiraTile::setUseMemoryMappedBuffersForTesting(false);
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "r.pdf", ShapesPdf()));
    OpenDocument(*doc);
    // The size is in pixels: at a screen scale of 2 it equals the 320 × 568 points of the
    // containers in the tests.
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 640, 1136);
    QorLastViewedPosition p;
    p.viewMode = kViewModeSinglePage;
    manager->applyInitialPosition(p);
    controller = make<TestController>(manager.get());
  }
  void TearDown() override {
    advance(5000);
    // Released in the reverse order of SetUp, because the controller was given a bare pointer to
    // the manager, and the manager one to the document.
    controller = nullptr;
    manager.reset();
    DestroyDocument(doc);
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
  // The cast is unchecked. It relies on the standIn member, which is constructed before SetUp
  // creates the manager.
  StandInTileManager& tiles() { return static_cast<StandInTileManager&>(*manager->getTileManager()); }
  // The visible area of the current page as a key of the current zoom.
  QorTileKey visibleKey() const {
    // The navigation state gives two corners, while a key wants a position and a size.
    const QorRect r = manager->getNavigationState()->getVisibleRect();
    return Key(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, manager->getZoomLevel(), manager->getCurrentPage());
  }
  // Keys count pixels and view frames count points: at scale 2 a 256 pixel tile at x 512 gets a
  // frame 128 points wide at x 256.
  static Rect Frame(const QorTileKey& k) {
    const double s = zqdev::mainScreenScale();
    return Rect::make(k.mPos.x / s, k.mPos.y / s, k.mTileSize.width / s, k.mTileSize.height / s);
  }
  MiraWeakDocController weak() const { return MiraWeakDocController(controller.get()); }

  UseStandInTileManager standIn;
  mira::testkit::ScratchDir dir{"mira-render-views-"};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  Ref<TestController> controller;
};

// Active containers are held to the current zoom, inactive ones to the fit zoom of their own page.
// The far-edge row starts at pixel 640, which is point 320 at scale 2, exactly the container's
// width, so it shares no area with it.
TEST_F(MiraRenderViewTest, LayoutCanvasGuaranteesViewsOnlyForImagesAtTheShownZoomBitForBit) {
  const double zoom = manager->getZoomLevel();
  const double fit = manager->getNavigationState()->getFitZoom(1);
  auto pages = make<TestPages>(Rect::make(0, 0, 320, 568));
  QorLayoutCanvasIOS canvas(weak(), MiraWeakProtocol<MiraPanAndZoomScrollViewProtocol>(pages.get()));
  struct Row {
    const char* name;
    bool active;
    QorTileKey key;
    bool image;
    bool guaranteed;
  } rows[] = {
      {"the current zoom", true, Key(0, 0, 256, 256, zoom), true, true},
      {"equal to four decimals but not bit for bit", true, Key(0, 0, 256, 256, zoom + 1e-9), true, false},
      {"outside the container's bounds", true, Key(2000, 0, 256, 256, zoom), true, false},
      {"touching the bounds' far edge", true, Key(640, 0, 256, 256, zoom), true, false},
      {"no image", true, Key(0, 0, 256, 256, zoom), false, false},
      {"inactive: the fit zoom of its page", false, Key(256, 256, 256, 256, fit, 1), true, true},
      {"inactive: the current zoom is not the fit zoom", false, Key(0, 0, 256, 256, fit * 1.5, 1), true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The container collects requests across calls, so without this a row would also count those
    // of the rows before it.
    pages->guaranteed.clear();
    pages->isActive = r.active;
    // The active rows carry keys of page 0, and the first of them is still accepted, so an active
    // container's page doesn't have to match the key's. For the inactive rows this is the page
    // whose fit zoom counts.
    pages->page = 1;
    // The empty rectangles show that the view's place comes from the tile's key and not from the
    // drawing arguments.
    canvas.drawTile(r.image ? TwoColourTile(r.key, 0xFFFFFF, 0) : QorTileObj(), {}, {});
    ASSERT_EQ(pages->guaranteed.size(), r.guaranteed ? 1u : 0u);
    if (!r.guaranteed) continue;
    const auto& g = pages->guaranteed[0];
    // The guaranteed view gets the key's own frame, key, state and zoom, compared exactly and not
    // within a tolerance.
    EXPECT_EQ(g.frame, Frame(r.key));
    EXPECT_TRUE(g.key == r.key);
    EXPECT_EQ(g.state, kTileStatePainted);
    EXPECT_EQ(g.zoom, r.key.mZoomLevel);
    EXPECT_TRUE(g.hasImage && g.paragraphs);
  }
  // A container that went away: nothing is asked.
  pages = nullptr;
  canvas.drawTile(TwoColourTile(Key(0, 0, 256, 256, zoom), 0, 0), {}, {});
}

TEST_F(MiraRenderViewTest, RedrawRequestsMarkExactlyTheOverlappingDrawnViews) {
  // Chosen to tell zoom rules apart. 1.234569 must match it and 1.2346 must not, so comparing
  // zooms rounded to four decimals would be wrong: 1.23456 and 1.2346 both round to 1.2346.
  const double z = 1.23456;
  // Covers x 256 to 768 and y 512 to 1024, far edges excluded. A tile at (767, 1023) shares just
  // that one pixel, and one starting at x 768 or ending at x 256 shares none.
  const QorTileKey shown = Key(256, 512, 512, 512, z, 1);
  auto drawn = make<MiraDrawnRenderView>(Frame(shown), weak(), shown);
  auto imageBacked = make<MiraImageBackedRenderView>(Frame(shown), weak(), shown);
  struct Row {
    const char* name;
    QorTileKey key;
    bool marks;
  } rows[] = {
      {"the same key", shown, true},
      {"a tile inside", Key(512, 768, 256, 256, z, 1), true},
      {"one pixel of overlap", Key(767, 1023, 256, 256, z, 1), true},
      {"zoom differing in the fifth decimal", Key(512, 768, 256, 256, 1.234569, 1), true},
      {"another memory class", Key(512, 768, 256, 256, z, 1, kViewModeSinglePage, 0), true},
      {"zoom differing in the fourth decimal", Key(512, 768, 256, 256, 1.2346, 1), false},
      {"another page", Key(512, 768, 256, 256, z, 2), false},
      {"another view mode", Key(512, 768, 256, 256, z, 1, kViewModeContinuous), false},
      {"a thumbnail", Key(512, 768, 256, 256, z, 1, kViewModeSinglePage, 1, kTileTypeThumbnail), false},
      {"touching the right edge", Key(768, 512, 256, 256, z, 1), false},
      {"touching the bottom edge", Key(256, 1024, 256, 256, z, 1), false},
      {"touching the left edge", Key(0, 512, 256, 256, z, 1), false},
      {"touching the top edge", Key(256, 256, 256, 256, z, 1), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Drawing clears the mark a previous row may have left; otherwise a row that should not mark
    // would seem to.
    drawn->displayIfNeeded();
    imageBacked->displayIfNeeded();
    ASSERT_FALSE(drawn->needsDisplay());
    // The request goes to the manager, not to a view, so this also covers the way from the manager
    // to the views registered with it.
    manager->requestCanvasRedraw(r.key);
    EXPECT_EQ(drawn->needsDisplay(), r.marks);
    EXPECT_FALSE(imageBacked->needsDisplay()) << "image-backed views ignore redraw requests";
  }
}

TEST_F(MiraRenderViewTest, DrawnViewReportsItsPaintedStateAndCleansUpLowFidelityViewsOnceComplete) {
  const QorTileKey key = visibleKey();
  auto pages = make<TestPages>(Rect::make(0, 0, 320, 568));
  auto view = make<MiraDrawnRenderView>(Frame(key), weak(), key);
  pages->addSubview(view.get());
  // The states seen here are 0 before any drawing, 1 after a drawing with tiles missing, and 2
  // once the whole area was covered. The container is told to drop its low fidelity views only on
  // reaching 2.
  EXPECT_EQ(view->paintedState(), 0);
  EXPECT_EQ(view->baseTransformScale(), 1.0f);
  EXPECT_FALSE(view->userInteractionEnabled);
  view->snapshot();
  EXPECT_EQ(view->paintedState(), 1) << "no tile painted yet";
  EXPECT_EQ(pages->lowFidelityRemovals, 0);

  tiles().paintArea({key.mPos.x, key.mPos.y, key.mPos.x + key.mTileSize.width, key.mPos.y + key.mTileSize.height},
                    key.mZoomLevel, key.mPageNum, key.mViewMode);
  // The view has already drawn itself once without tiles; the request marks it, so that the next
  // snapshot draws the area again, now complete.
  manager->requestCanvasRedraw(key);
  ASSERT_TRUE(view->needsDisplay());
  const auto shot = view->snapshot();
  EXPECT_EQ(view->paintedState(), 2);
  EXPECT_EQ(pages->lowFidelityRemovals, 1);
  // The view shows what the tile manager draws of its area.
  const auto expected = DrawAreaThroughTileManager(*manager, key);
  EXPECT_TRUE(mira::platform::CompareImages(*shot, *expected, {2, 0}).matches);

  // Without a manager nothing is drawn and the state stays.
  controller->setManager(nullptr);
  // The state is still 2 from the drawing above. Set back to 0, it would turn to 1 or 2 if the
  // coming snapshot recorded a drawing.
  view->setPaintedState(0);
  view->setNeedsDisplay();
  view->snapshot();
  EXPECT_EQ(view->paintedState(), 0);
  // The controller gets its manager back, so the rest of the test and TearDown find it as SetUp
  // left it.
  controller->setManager(manager.get());

  // Any superview but the pan-and-zoom view is a programming error; none at all is not.
  view->removeFromSuperview();
  EXPECT_EQ(view->panAndZoomSuperview(), nullptr);
  auto plain = make<mira::ui::View>(Rect::make(0, 0, 10, 10));
  plain->addSubview(view.get());
  EXPECT_THROW(view->panAndZoomSuperview(), ConsistencyStop);
}

TEST_F(MiraRenderViewTest, ThumbnailViewIsWhiteUntilItsThumbnailIsPaintedAndThenShowsIt) {
  QorThumbnailManager* thumbnails = manager->getThumbnailManager();
  ASSERT_NE(thumbnails, nullptr);
  const QorTileKey key = thumbnails->getThumbnailTileKey(0);
  const double s = zqdev::mainScreenScale();
  // The document thread is held, so the thumbnail the view asks for stays queued.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The future is shared because a lambda holding a plain std::future can't be copied. If an
  // assertion below returns early, the promise's destructor makes the state ready as well, so the
  // thread doesn't stay blocked.
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [released] { released.wait(); });
  auto view = make<MiraThumbnailRenderView>(Rect::make(0, 0, key.mTileSize.width / s, key.mTileSize.height / s),
                                            weak(), key);
  EXPECT_EQ(view->pageNum(), 0);
  // Drawing is what asks for the thumbnail; the request waits behind the blocked task, so this
  // snapshot has to do without it.
  auto shot = view->snapshot();
  for (int y = 0; y < shot->pixelHeight(); y += 7)
    for (int x = 0; x < shot->pixelWidth(); x += 7) ASSERT_EQ(shot->pixelAt(x, y), kWhite) << x << "," << y;
  release.set_value();
  // The redraw can be expected only after the document thread has worked through its queue and
  // settle() has run; checking right after the release would be a race.
  OnDocumentThread([] {});
  settle();
  ASSERT_TRUE(view->needsDisplay()) << "the thumbnail's redraw reached the view";
  shot = view->snapshot();
  // The page's blue box lies near its bottom left, its top left is white: upright.
  const int w = shot->pixelWidth(), h = shot->pixelHeight();
  // Maps the page point (60, 50), inside the box, to a pixel, with rows counted from the top. For
  // a 153 × 198 thumbnail that is x 15 and y 198 - 12 = 186. The multiplication has to come first,
  // as 60 / 612 is 0 in integers.
  const RGBA box = shot->pixelAt(w * 60 / 612, h - h * 50 / 792);
  EXPECT_LT(box.r, 60);
  EXPECT_GT(box.b, 200);
  // The mirrored point, as far from the top as the other is from the bottom. An upside-down
  // thumbnail would be blue here.
  EXPECT_EQ(shot->pixelAt(w * 60 / 612, h * 50 / 792), kWhite);
}

TEST_F(MiraRenderViewTest, TransientZoomViewShowsTheExistingTilesScaled) {
  const QorTileKey key = visibleKey();
  const double z = key.mZoomLevel;
  tiles().paintArea({key.mPos.x, key.mPos.y, key.mPos.x + key.mTileSize.width, key.mPos.y + key.mTileSize.height},
                    z, key.mPageNum, key.mViewMode);
  auto drawn = make<MiraDrawnRenderView>(Frame(key), weak(), key);
  const auto unzoomed = drawn->snapshot();

  // The lower left of the same area at 1.5 × the zoom, where the page's box lies.
  QorTileKey zoomed = key;
  // Tiles were painted at z alone, so a view at 1.5 × z has to stretch those.
  zoomed.mZoomLevel = z * 1.5;
  // Half the height is the furthest shift that stays on painted tiles. With an area at the origin
  // and 1136 high, the view spans zoomed rows 568 to 1704, and 1704 / 1.5 is 1136, the area's
  // lower edge.
  const int32_t dy = key.mTileSize.height / 2;
  zoomed.mPos = {static_cast<int32_t>(key.mPos.x * 1.5), static_cast<int32_t>(key.mPos.y * 1.5) + dy};
  auto transient = make<MiraTransientZoomView>(Frame(zoomed), weak(), zoomed);
  EXPECT_FALSE(transient->userInteractionEnabled);
  const auto shot = transient->snapshot();

  // The unzoomed snapshot scaled by 1.5 about its top left, moved up as far.
  auto ctx = mira::platform::GraphicsContext::imageContext(
      {static_cast<double>(shot->pixelWidth()), static_cast<double>(shot->pixelHeight())}, false, 1);
  // The negative offset undoes the shift in the key, so both images begin at the same zoomed row.
  ctx->drawImageInRect(Rect::make(0, -dy, unzoomed->pixelWidth() * 1.5, unzoomed->pixelHeight() * 1.5), *unzoomed);
  const auto d = mira::platform::compareImages(*shot, *ctx->makeImage(), 64);
  EXPECT_TRUE(d.sameSize);
  // A small share may differ, because two ways of scaling need not agree along the edges of the
  // box.
  EXPECT_LT(d.shareOff, 0.01) << "mean difference " << d.meanAbsoluteDifference;
}

TEST_F(MiraRenderViewTest, ScalingViewPutsTheThumbnailBehindTheTransientViewAndIsAlwaysComplete) {
  const double s = zqdev::mainScreenScale();
  const QorTileKey key = visibleKey();
  // The fractions test the conversion to pixels, which cuts off instead of rounding: at scale 2, x
  // 10.75 becomes 21 (from 21.5) and the height 300.9 becomes 601 (from 601.8).
  const Rect frame = Rect::make(0, 0, 320, 568), imageFrame = Rect::make(10.75, 20.5, 200.3, 300.9);
  auto view = make<MiraSinglePageScalingRenderView>(frame, weak(), key, imageFrame);
  // Has no effect on this view: it goes on reporting 2 whatever state it is given.
  view->setPaintedState(0);
  EXPECT_EQ(view->paintedState(), 2);
  EXPECT_FALSE(view->userInteractionEnabled);
  ASSERT_EQ(view->subviews().size(), 2u);
  EXPECT_EQ(view->subviews()[0].get(), view->thumbnailView()) << "the thumbnail at the back";
  auto* transient = dynamic_cast<MiraTransientZoomView*>(view->subviews()[1].get());
  ASSERT_NE(transient, nullptr);
  EXPECT_EQ(transient->frame(), imageFrame);
  EXPECT_EQ(transient->tileKey().mPos.x, static_cast<int32_t>(10.75 * s));
  EXPECT_EQ(transient->tileKey().mTileSize.height, static_cast<int32_t>(300.9 * s));
  // The zoom is taken over from the page's key as it is; only position and size follow the image
  // frame.
  EXPECT_EQ(transient->tileKey().mZoomLevel, key.mZoomLevel);
  // The thumbnail fills the width from the top left, keeping its proportions.
  const QorTileKey thumb = manager->getThumbnailManager()->getThumbnailTileKey(key.mPageNum);
  ASSERT_NE(view->thumbnailView(), nullptr);
  EXPECT_TRUE(view->thumbnailView()->tileKey() == thumb);
  const Rect f = view->thumbnailView()->frame();
  EXPECT_NEAR(f.origin.x, 0, 1e-9);
  EXPECT_NEAR(f.origin.y, 0, 1e-9);
  EXPECT_NEAR(f.size.width, 320, 1e-6);
  EXPECT_NEAR(f.size.height, 320.0 * thumb.mTileSize.height / thumb.mTileSize.width, 1e-6);
  // The bounds keep the thumbnail's own size while the frame is stretched, so the scaling is done
  // by a transform. A thumbnail of 160 × 200 pixels has bounds of 80 × 100 points at scale 2 and a
  // frame of 320 × 400.
  EXPECT_NEAR(view->thumbnailView()->bounds().size.width, thumb.mTileSize.width / s, 1e-9);
}

TEST_F(MiraRenderViewTest, TenThousandViewsLeaveTheShownKeysRegistryEmptyAndTheirHandlersPruned) {
  const size_t handlersBefore = manager->getHandlerCount();
  for (int i = 0; i < 10000; ++i) {
    // The x position makes each key unique. Thumbnail keys come at every fifth step and view
    // classes repeat every four, so each class meets both tile types.
    const QorTileKey key = Key(i * 256, (i % 7) * 256, 256, 256, 1.5, i % 3, kViewModeSinglePage, 1,
                               i % 5 == 0 ? kTileTypeThumbnail : kTileTypePage);
    Ref<mira::ui::View> view;
    switch (i % 4) {
      case 0: view = make<MiraDrawnRenderView>(Frame(key), weak(), key); break;
      case 1: view = make<MiraImageBackedRenderView>(Frame(key), weak(), key); break;
      case 2: view = make<MiraThumbnailBaseRenderView>(Frame(key), weak(), key); break;
      default: view = make<MiraThumbnailRenderView>(Frame(key), weak(), key); break;
    }
    ASSERT_TRUE(isTileKeyInUse(key)) << i;
    // Dropping the only reference must take the key out of the registry at once, without waiting
    // for the clock or another thread.
    view = nullptr;
    ASSERT_FALSE(isTileKeyInUse(key)) << i;
  }
  // The handler count is compared only after this notification, since it is while handlers are
  // being notified that those of vanished views are dropped.
  manager->docDidSave();
  EXPECT_EQ(manager->getHandlerCount(), handlersBefore) << "the bridges of the views that went are pruned";
  OnDocumentThread([] {});
  settle();
}

}  // namespace
}  // namespace talvoreader::testing
