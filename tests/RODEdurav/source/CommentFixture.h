// The fixture of the comment tests: one document shown in a comment view on the virtual clock,
// with recording handlers, and the conversions and engine reads the tests use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CommentTestSupport.h"
#include "../../src/ShowFromStart.h"
#include "testkit/Corpus.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

// The /Subtype of each annotation of the page, in /Annots order, as `qpdf --json` reads the file.
inline std::vector<std::string> AnnotSubtypes(const std::string& file, int page) {
  mira::testkit::CorpusFile f;
  f.path = file;
  std::vector<std::string> out;
  const auto q = mira::testkit::QpdfDocument::Load(f);
  if (!q) return {"(qpdf failed)"};
  const nlohmann::json& annots = q->Get(q->Page(page), "/Annots");
  if (!annots.is_array()) return out;
  for (const auto& a : annots) out.push_back(q->Get(a, "/Subtype").get<std::string>());
  return out;
}

// The loader of a file: its path is the one the comment manager checks for attachments. Prompts
// are cancelled; the document is made by the tests.
class PathLoader : public QorDocLoaderManager {
 public:
  explicit PathLoader(const std::string& file) : QorDocLoaderManager(zq::String(file.c_str()), zq::String(""), 0) {}
  void standardDocLoaded(QorDocument*) override {}
  void portfolioLoaded(QorDocument*) override {}
  void storeLastViewedPosition(const QorLastViewedPosition&) override {}
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) override {
    callback->cancelled = true;
    QorThreadManager::notifyBackgroundThread();
  }
  void documentLoadFailed(QorDocument*) override {}
  void trackAnalyticsEvent(const std::string&) override {}
};

class CommentFixture : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().dpiOverride = 72;
    sharedApp().tabletOverride = 1;
    auto repaints = repaints_;
    QorDocViewManager::setTileManagerFactory([repaints](QorDocViewManager* m, int32_t w, int32_t h) {
      auto t = std::make_unique<RepaintRecordingTileManager>(m, w, h);
      t->repaints = repaints;
      return std::unique_ptr<QorTileManager>(std::move(t));
    });
  }
  void TearDown() override {
    close();
    QorDocViewManager::setTileManagerFactory(nullptr);
    sharedApp().dpiOverride = 0;
    sharedApp().tabletOverride = -1;
    ReaderClockTest::TearDown();
  }
  // The page of CommentFixturePage shown at zoom 1, where one page unit is one view pixel.
  void openFixture(PDFViewMode mode = kViewModeSinglePage) {
    open(AnnotatedPdf({CommentFixturePage()}), mode);
    view->setZoomAndScrollOffset(1.0, 0, 0);
    settle();
  }
  void open(const std::string& bytes, PDFViewMode mode = kViewModeSinglePage, int32_t width = 612,
            int32_t height = 792) {
    close();
    path = WriteFile(dir.path / ("comments" + std::to_string(++opened) + ".pdf"), bytes);
    openPath(path, mode, width, height);
  }
  void openPath(const std::string& file, PDFViewMode mode = kViewModeSinglePage, int32_t width = 612,
                int32_t height = 792) {
    loader = std::make_unique<PathLoader>(file);
    doc = std::make_unique<QorDocument>(file, loader.get());
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    view = std::make_unique<CommentViewManager>(doc.get(), loader.get(), width, height, makeManager);
    ShowFromStart(*view, mode);
    settle();
  }
  void close() {
    view.reset();
    settle();
    DestroyDocument(doc);
    loader.reset();
  }
  PVCommentManager& cm() { return *view->comments; }
  // A comment's rectangle on screen, as its tool handler gives it.
  QorRect screenRectOf(PVComment* c) {
    QorRect r;
    cm().getToolHandlerForComment(c)->getCommentBoundingRectInScreenSpace(c, r);
    return r;
  }
  QorPoint galley(QorPageNum page, double x, double y) {
    const zq::RealPoint g = view->pagePointToGalley({x, y}, page);
    return {static_cast<int32_t>(g.x), static_cast<int32_t>(g.y)};
  }
  PVComment* hit(QorPageNum page, double x, double y, double zoom = -1) {
    QorDocPoint p;
    p.x = x;
    p.y = y;
    p.page = page;
    return cm().hitTestForComments(QorDocViewManager::nextGestureID(), p, zoom > 0 ? zoom : view->getZoomLevel());
  }
  // Selects the comment at the page point with a long press, as a person would.
  PVComment* press(QorPageNum page, double x, double y) {
    const GestureID g = QorDocViewManager::nextGestureID();
    const QorPoint at = galley(page, x, y);
    if (!view->wantsLongPressGesture(g, at)) return nullptr;
    view->handleLongPressGestureBegan(g, at);
    return cm().getActiveComment();
  }
  // A comment selected by `press`, for its tool handler's commands: the comment (null where the
  // press finds none), its tool handler and its rectangle on screen.
  struct Selected {
    PVComment* comment = nullptr;
    PVCommentToolHandler* handler = nullptr;
    QorRect rect{};
  };
  Selected pressToEdit(QorPageNum page, double x, double y) {
    Selected s;
    s.comment = press(page, x, y);
    if (s.comment) {
      s.handler = cm().getToolHandlerForComment(s.comment);
      s.rect = screenRectOf(s.comment);
    }
    return s;
  }
  // The properties the engine answers now for the comment at the page point (after the queued
  // changes ran); nullopt when nothing is there.
  struct Seen {
    QorRealRect rect;
    float red = -1, green = -1, blue = -1;
    float opacity = -1, width = -1;
    int32_t type = -1;
  };
  std::optional<Seen> look(QorPageNum page, double x, double y) {
    settle();
    PVComment* c = hit(page, x, y);
    if (!c) return std::nullopt;
    Seen s;
    c->getRect(s.rect);
    c->getColor(s.red, s.green, s.blue);
    const vqt::Dict d = c->getProperties();
    const vqt::Value o = d.get(vqt::Value::fromInt(zqdoc::kPropOpacity));
    const vqt::Value w = d.get(vqt::Value::fromInt(zqdoc::kPropStrokeWidth));
    if (o.isFloat() && !o.isNull()) s.opacity = o.toFloat();
    if (w.isFloat() && !w.isNull()) s.width = w.toFloat();
    s.type = c->getType();
    cm().releaseHitComment();
    return s;
  }
  std::vector<RepaintRecordingTileManager::Repaint> takeRepaints() { return std::exchange(*repaints_, {}); }

  mira::testkit::ScratchDir dir{"mira-comments-"};
  int opened = 0;
  std::string path;
  RecordingHandlers handlers;
  CommentViewManager::MakeManager makeManager;
  std::shared_ptr<std::vector<RepaintRecordingTileManager::Repaint>> repaints_ =
      std::make_shared<std::vector<RepaintRecordingTileManager::Repaint>>();
  std::unique_ptr<PathLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<CommentViewManager> view;
};

}  // namespace talvoreader::testing
