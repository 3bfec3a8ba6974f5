// What the page view shows after a comment moves: the live screen, repainted only where the move
// asked for, equals a fresh view of the saved document, so no pixel of the comment's old picture
// is left behind.
#include <gtest/gtest.h>

#include "../../src/ShowFromStart.h"
#include "../../src/BgrxCanvas.h"
#include "../../src/DrawUntilComplete.h"
#include "CommentFixture.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "talvoreader/QorTileManager.h"

namespace talvoreader::testing {
namespace {

class PVCommentScreenTest : public CommentFixture {
 protected:
  void SetUp() override {
    CommentFixture::SetUp();
    // The real tile manager: tiles painted by the engine, overlay tiles made stale by repaints.
    QorDocViewManager::setTileManagerFactory(nullptr);
  }
  // The visible area as the screen draws it, once every tile is painted.
  static std::vector<uint32_t> Screen(QorDocViewManager& manager) {
    settle();
    QorDocViewNavigationState* nav = manager.getNavigationState();
    const QorRect v = nav->getVisibleRect();
    BgrxCanvas canvas(v.x1 - v.x0, v.y1 - v.y0);
    const int32_t drawn = DrawUntilComplete(manager, canvas, v, {0, 0, v.x1 - v.x0, v.y1 - v.y0}, nav->getZoom(),
                                            nav->getCurrentPage(), true);
    EXPECT_EQ(drawn, kAreaComplete);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < canvas.height(); ++y)
      for (int32_t x = 0; x < canvas.width(); ++x) pixels.push_back(canvas.rgbAt(x, y));
    return pixels;
  }
  // A view of the file of its own, shown as the live one is.
  std::vector<uint32_t> FreshScreen(const std::string& file) {
    PathLoader freshLoader(file);
    auto freshDoc = std::make_unique<QorDocument>(file, &freshLoader);
    OpenDocument(*freshDoc);
    EXPECT_EQ(freshDoc->getLoadState(), kLoadStateLoaded);
    std::vector<uint32_t> pixels;
    {
      QorDocViewManager fresh(freshDoc.get(), &freshLoader, 612, 792);
      ShowFromStart(fresh, kViewModeSinglePage);
      fresh.setZoomAndScrollOffset(1.0, 0, 0);
      pixels = Screen(fresh);
    }
    settle();
    DestroyDocument(freshDoc);
    return pixels;
  }
  static size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      for (int shift : {0, 8, 16}) {
        const int d = int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF);
        if (d > 8 || d < -8) {
          ++n;
          break;
        }
      }
    }
    return n;
  }
};

TEST_F(PVCommentScreenTest, LiveScreenAfterEachMoveEqualsAFreshView) {
  open(AnnotatedPdf({CommentFixturePage()}));
  view->setZoomAndScrollOffset(1.0, 0, 0);
  const std::vector<uint32_t> first = Screen(*view);
  struct Move {
    const char* name;
    double x, y;  // a point of the comment
    int dx, dy;   // view pixels
  } moves[] = {{"ink", 350, 150, 60, -40}, {"sticky note", 110, 610, -50, 30}, {"ink again", 410, 190, -30, 70}};
  int n = 0;
  std::vector<uint32_t> live = first;
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    const auto [c, h, r] = pressToEdit(0, m.x, m.y);
    ASSERT_NE(c, nullptr);
    h->updateCommentRect(c, {r.x0 + m.dx, r.y0 + m.dy, r.x1 + m.dx, r.y1 + m.dy}, true);
    const std::vector<uint32_t> now = Screen(*view);
    EXPECT_GT(Differences(now, live), 0u) << "the move changed nothing on screen";
    live = now;
    const std::string out = (dir.path / ("moved" + std::to_string(++n) + ".pdf")).string();
    ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
    EXPECT_EQ(Differences(live, FreshScreen(out)), 0u);
  }
}

}  // namespace
}  // namespace talvoreader::testing
