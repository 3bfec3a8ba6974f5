// The fixture of the text-selection tests: a document shown in a view that owns a comment manager
// (with recording tool handlers), the iOS text selector and the text-selection handler as the
// reader's view does; gestures scripted on the virtual clock; the knob images of the built
// application bundle; a pasteboard folder of the test's own; and a small document of known words.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../../src/ShowFromStart.h"
#include "../CommentFixture.h"
#include "RODEdurav/source/PVTextSelectorRunnables.h"
#include "RODEdurav/source/iOS/MiraTextSelectorIOS.h"
#include "RODEdurav/source/iOS/PVTextSelectionHandlerIOS.h"
#include "RODEdurav/source/iOS/PVUITextGrabberHandle.h"
#include "testkit/Spaces.h"
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"
#include "RODEdurav/source/iOS/TextSelectorMenu.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/uikit/ScrollView.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/PDFRenderer.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

// The selection menu as the reader makes it, its titles read from the viewer's resource bundle
// (the fixture's bundle is the application's, for the handles' images).
inline void RegisterSelectionMenuWithViewerStrings() {
  setTextSelectorMenuFactory([](PVTextSelector* selector) -> std::unique_ptr<TextSelectorMenu> {
    auto appBundle = sharedApp().resourceBundle;
    sharedApp().resourceBundle =
        mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle");
    auto menu = std::make_unique<TextSelectorMenuIOS>(selector);
    sharedApp().resourceBundle = appBundle;
    return menu;
  });
}

// The iOS selector with what the tests watch: the markup calls and the handle positions applied.
class WatchedSelector : public MiraTextSelectorIOS {
 public:
  using MiraTextSelectorIOS::MiraTextSelectorIOS;
  void markupSelection(int32_t type, QorPageNum page) override {
    markups.push_back({type, page});
    MiraTextSelectorIOS::markupSelection(type, page);
  }
  void setGrabberPosition(const QorRealPoint* pair, bool isStart) override {
    ++positionsApplied;
    MiraTextSelectorIOS::setGrabberPosition(pair, isStart);
  }
  std::vector<std::pair<int32_t, QorPageNum>> markups;
  int positionsApplied = 0;
};

// The reader's document view with text selection: the selector is made after the comment manager
// and the handler after the selector.
class SelectionViewManager : public CommentViewManager {
 public:
  SelectionViewManager(QorDocument* document, QorDocLoaderManager* loader, int32_t width, int32_t height)
      : CommentViewManager(document, loader, width, height) {
    selector = std::make_unique<WatchedSelector>(this);
    handler = PVTextSelectionHandlerIOS::create(this);
    addHandler(handler);
  }
  ~SelectionViewManager() override {
    docWillClose();
    selector.reset();
  }
  void* getTextSelector() override { return selector ? static_cast<PVTextSelector*>(selector.get()) : nullptr; }
  std::unique_ptr<WatchedSelector> selector;
  PVTextSelectionHandlerIOS* handler = nullptr;
};

// One line of Helvetica 24 on a letter page: "Alpha bravo charlie delta" from (72, 700), and
// "echo foxtrot" below it from (72, 660).
inline std::string WordsPdf(int rotate = 0) {
  mira::testkit::PdfBuilder b;
  const int content =
      b.AddStream("", "BT /F1 24 Tf 72 700 Td (Alpha bravo charlie delta) Tj 0 -40 Td (echo foxtrot) Tj ET");
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int page = b.Reserve();
  const int pages = b.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                  std::to_string(content) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                  " 0 R >> >>" + (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) + " >>");
  return b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
}

class TextSelectionFixture : public CommentFixture {
 public:
  void SetUp() override {
    CommentFixture::SetUp();
    ::setenv("XDG_RUNTIME_DIR", (dir.path / "run").c_str(), 1);
    sharedApp().resourceBundle = mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir());
    host = mira::platform::make<mira::ui::View>(mira::platform::Rect{{0, 0}, {306, 396}});
    scroll = mira::platform::make<mira::ui::ScrollView>(mira::platform::Rect{{0, 0}, {306, 396}});
    host->addSubview(scroll.get());
    PVTextSelectionViewServices s;
    s.pagesView = [this](QorDocViewManager*) { return host.get(); };
    s.activeScrollView = [this](QorDocViewManager*) { return scroll.get(); };
    s.controllerView = [this](QorDocViewManager*) { return host.get(); };
    setTextSelectionViewServices(std::move(s));
  }
  void TearDown() override {
    closeSelection();
    setTextSelectionViewServices({});
    sharedApp().resourceBundle = nullptr;
    CommentFixture::TearDown();
  }
  void openSelection(const std::string& bytes, int32_t width = 612, int32_t height = 792) {
    closeSelection();
    path = WriteFile(dir.path / ("words" + std::to_string(++opened) + ".pdf"), bytes);
    openSelectionPath(path, width, height);
  }
  void openSelectionPath(const std::string& file, int32_t width = 612, int32_t height = 792,
                         PDFViewMode mode = kViewModeSinglePage) {
    closeSelection();
    loader = std::make_unique<PathLoader>(file);
    doc = std::make_unique<QorDocument>(file, loader.get());
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    sel = std::make_unique<SelectionViewManager>(doc.get(), loader.get(), width, height);
    ShowFromStart(*sel, mode);
    sel->setZoomAndScrollOffset(1.0, 0, 0);
    settle();
  }
  // The document's own UI-thread work (highlight and repaint notices) is drained while the view
  // still takes it, as the reader closes a document before its view goes.
  void closeSelection() {
    settle();
    sel.reset();
    settle();
    DestroyDocument(doc);
    loader.reset();
  }
  WatchedSelector& selector() { return *sel->selector; }
  QorPoint at(QorPageNum page, double x, double y) {
    const zq::RealPoint g = sel->pagePointToGalley({x, y}, page);
    return {static_cast<int32_t>(g.x), static_cast<int32_t>(g.y)};
  }
  // A long press at a page point, held through `changes` moves on the spot; answers whether the
  // view wanted it.
  bool longPress(QorPageNum page, double x, double y, int changes = 0, GestureID* id = nullptr) {
    const GestureID g = QorDocViewManager::nextGestureID();
    if (id) *id = g;
    const QorPoint p = at(page, x, y);
    if (!sel->wantsLongPressGesture(g, p)) return false;
    sel->handleLongPressGestureBegan(g, p);
    for (int i = 0; i < changes; ++i) sel->handleLongPressGestureChanged(g, p);
    sel->handleLongPressGestureEnded(g, p);
    settle();
    return true;
  }
  void tap(QorPageNum page, double x, double y) {
    const GestureID g = QorDocViewManager::nextGestureID();
    const QorPoint p = at(page, x, y);
    if (sel->wantsTapGesture(g, p)) sel->handleTapGesture(g, p);
    settle();
  }
  // A drag through the page points; `cancel` ends it cancelled.
  bool drag(QorPageNum page, const std::vector<zq::RealPoint>& points, bool cancel = false) {
    const GestureID g = QorDocViewManager::nextGestureID();
    if (!sel->wantsDragGesture(g, at(page, points.front().x, points.front().y))) return false;
    for (size_t i = 0; i < points.size(); ++i) {
      const QorPoint p = at(page, points[i].x, points[i].y);
      if (i == 0) sel->handleDragGestureBegan(g, p);
      else if (i + 1 < points.size()) sel->handleDragGestureChanged(g, p);
      else if (cancel) sel->handleDragGestureCancelled(g, p);
      else sel->handleDragGestureEnded(g, p);
    }
    settle();
    return true;
  }
  // The text of the selection as the engine has it now (white space runs made single spaces,
  // trimmed).
  std::string selectedText() {
    settle();
    return Normalised(std::string(selector().getSelectedText().view()));
  }
  // The text of the renderer's own selection highlight, wherever it came from (a markup drag makes
  // it without the renderer client's current highlight).
  std::string engineSelectionText() {
    settle();
    std::string out;
    OnDocumentThread([&] {
      auto* renderer = dynamic_cast<vellodoc::PDFRenderer*>(doc->GetRenderer());
      zqdoc::Location* start = nullptr;
      zqdoc::Location* end = nullptr;
      if (!renderer || !renderer->getHighlight(1, renderer->selectionHighlightIndex(), &start, &end)) return;
      out = std::string(doc->GetDocument()->getText(start, end).view());
      start->release();
      end->release();
    });
    return Normalised(out);
  }
  static std::string Normalised(const std::string& text) { return mira::testkit::CollapseSpaces(text); }
  PVUITextGrabberHandle* handle(bool start) const {
    return dynamic_cast<PVUITextGrabberHandle*>(start ? sel->selector->getStartHandleView()
                                                      : sel->selector->getEndHandleView());
  }
  static std::string Pasteboard() {
    return mira::platform::Pasteboard::generalPasteboard()->string().value_or("(none)");
  }

  mira::platform::Ref<mira::ui::View> host;
  mira::platform::Ref<mira::ui::ScrollView> scroll;
  std::unique_ptr<SelectionViewManager> sel;
};

}  // namespace talvoreader::testing
