#include "reader_ios_src/QorTextHighlightHandler.h"

#include <memory>
#include <set>
#include <vector>

#include "PhoneDocumentViewSupport.h"
#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/ScratchDir.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "zq/SelectionRangeBounds.h"

namespace talvoreader::testing {
namespace {

// Stands for the page view: keeps the overlays attached to it.
class PageHost : public QorDocViewHandler {
 public:
  void attachPlatformView(mira::ui::View* view) override { attached.insert(view); }
  void detachPlatformView(mira::ui::View* view) override { attached.erase(view); }
  std::set<mira::ui::View*> attached;
};

class QorTextHighlightHandlerTest : public PhoneDocumentViewTest {
 protected:
  void open(int pages, PDFViewMode mode) {
    openBlankPages(pages, mode, 1136, 640);
    host = new PageHost;
    manager->addHandler(host);
    handler = new QorTextHighlightHandler;
    manager->addHandler(handler);
  }
  // Bounds of one rectangle per line on a page (page space).
  static zq::SelectionRangeBounds Hit(int32_t page, std::vector<zq::RealRect> rects) {
    zq::SelectionRangeBounds b;
    b.page = page;
    b.rects = std::move(rects);
    return b;
  }
  size_t attachedOn(int32_t page) const {
    size_t n = 0;
    for (const auto& o : handler->overlays()) n += o->pageNum() == page && host->attached.count(o.get());
    return n;
  }
  void turnTo(int32_t page) {
    manager->goToPage(page, false);
    settle();
  }

  PageHost* host = nullptr;
  QorTextHighlightHandler* handler = nullptr;
};

// One overlay per rectangle, green at 30% from the search colour (its alpha byte unused), placed at
// the page rectangle's galley position; a new hit replaces every earlier overlay, and an empty one
// clears them.
TEST_F(QorTextHighlightHandlerTest, OverlaysFollowTheCurrentHit) {
  open(3, kViewModeContinuous);
  const double s = zqdev::mainScreenScale();
  const auto first = Hit(1, {{72, 700, 200, 712}, {72, 686, 150, 698}});
  manager->updateTextHighlightView(&first, 0x0000FF00);
  ASSERT_EQ(handler->overlays().size(), 2u);
  const auto before = handler->overlays();
  for (size_t i = 0; i < 2; ++i) {
    const auto& o = handler->overlays()[i];
    const zq::RealRect& r = first.rects[i];
    EXPECT_TRUE(host->attached.count(o.get()));
    EXPECT_EQ(o->pageNum(), 1);
    EXPECT_EQ(o->backgroundColor(), mira::platform::Color::rgba(0, 1, 0, 0.3));
    EXPECT_EQ(o->docRect(), mira::platform::Rect::make(r.x1 / s, r.y1 / s, (r.x2 - r.x1) / s, (r.y2 - r.y1) / s));
    const QorRect g = manager->getNavigationState()->pageRectToGalleyIntegral(r, 1, manager->getZoomLevel(),
                                                                              kViewModeContinuous);
    EXPECT_EQ(o->frame(), mira::platform::Rect::make(g.x0 / s, g.y0 / s, (g.x1 - g.x0) / s, (g.y1 - g.y0) / s));
    const MiraPlatformView::IntegralRect q = o->getQorRect(manager.get());
    EXPECT_EQ((std::vector<int32_t>{q.left, q.top, q.right, q.bottom}), (std::vector<int32_t>{g.x0, g.y0, g.x1, g.y1}));
  }
  const auto second = Hit(2, {{100, 100, 180, 120}});
  manager->updateTextHighlightView(&second, kSearchHighlightColor);
  ASSERT_EQ(handler->overlays().size(), 1u);
  for (const auto& o : before) EXPECT_FALSE(host->attached.count(o.get()));
  EXPECT_EQ(host->attached.size(), 1u);
  const auto none = Hit(2, {});
  manager->updateTextHighlightView(&none, kSearchHighlightColor);
  EXPECT_TRUE(handler->overlays().empty());
  EXPECT_TRUE(host->attached.empty());
}

// After a zoom the overlay's galley rectangle comes from its page rectangle at the new zoom.
TEST_F(QorTextHighlightHandlerTest, GalleyRectangleFollowsTheZoom) {
  open(2, kViewModeContinuous);
  const auto hit = Hit(0, {{72, 700, 200, 712}});
  manager->updateTextHighlightView(&hit, kSearchHighlightColor);
  ASSERT_EQ(handler->overlays().size(), 1u);
  QorTextHighlightView& o = *handler->overlays()[0];
  const MiraPlatformView::IntegralRect before = o.getQorRect(manager.get());
  const double zoom = manager->getZoomLevel() * 2;
  manager->setZoomAndScrollOffset(zoom, 0, 0);
  settle();
  ASSERT_DOUBLE_EQ(manager->getZoomLevel(), zoom);
  const QorRect g = manager->getNavigationState()->pageRectToGalleyIntegral(hit.rects[0], 0, zoom, kViewModeContinuous);
  const MiraPlatformView::IntegralRect after = o.getQorRect(manager.get());
  EXPECT_EQ((std::vector<int32_t>{after.left, after.top, after.right, after.bottom}),
            (std::vector<int32_t>{g.x0, g.y0, g.x1, g.y1}));
  EXPECT_NEAR(after.right - after.left, 2 * (before.right - before.left), 2);
  EXPECT_EQ(QorTextHighlightView().getQorRect(nullptr).right, 0);
}

// Turning pages: in single-page mode the overlays of the page turned away from are detached and
// come back with it; in two-up mode both pages of the spread keep theirs; in continuous mode all
// stay attached.
TEST_F(QorTextHighlightHandlerTest, PageTurnsKeepTheOverlaysOfThePagesOnScreen) {
  struct Row {
    PDFViewMode mode;
    int32_t hitPage;
    int32_t turnTo;
    size_t attachedAway;
  } rows[] = {
      {kViewModeSinglePage, 1, 2, 0},
      {kViewModeTwoUp, 3, 2, 2},
      {kViewModeTwoUp, 3, 0, 0},
      {kViewModeContinuous, 1, 2, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    SCOPED_TRACE(r.turnTo);
    open(5, r.mode);
    turnTo(r.hitPage);
    const auto hit = Hit(r.hitPage, {{72, 700, 200, 712}, {72, 686, 150, 698}});
    manager->updateTextHighlightView(&hit, kSearchHighlightColor);
    ASSERT_EQ(attachedOn(r.hitPage), 2u);
    turnTo(r.turnTo);
    EXPECT_EQ(attachedOn(r.hitPage), r.attachedAway);
    turnTo(r.hitPage);
    EXPECT_EQ(attachedOn(r.hitPage), 2u);
    manager.reset();
    DestroyDocument(doc);
  }
}

// A page change posts its work after the current event; a handler deleted before then is left
// alone.
TEST_F(QorTextHighlightHandlerTest, APageChangeAfterTheHandlerIsGoneDoesNothing) {
  open(3, kViewModeSinglePage);
  const auto hit = Hit(0, {{72, 700, 200, 712}});
  manager->updateTextHighlightView(&hit, kSearchHighlightColor);
  handler->PageNumChanged(1, false);
  delete handler;
  handler = nullptr;
  host->attached.clear();
  settle();
  EXPECT_TRUE(host->attached.empty());
}

}  // namespace
}  // namespace talvoreader::testing
