// The screen as the pages should look, for screenshot checks over corpus files: each page the area
// shows, drawn by `mira render` at the view's zoom × the screen's DPI and placed at its galley
// position over the grey background between pages.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraRenderView.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorTileManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

// The galley area a screen of `points` shows at the manager's scroll offset, in pixels.
inline QorRect ScreenGalleyArea(QorDocViewManager& manager, const mira::platform::Rect& points, double scale) {
  const QorPoint o = manager.getScrollOffset();
  return {o.x, o.y, o.x + static_cast<int32_t>(points.size.width * scale),
          o.y + static_cast<int32_t>(points.size.height * scale)};
}

// Lays the window out and lets the document thread paint on the virtual clock until the screen
// (the galley area `area()` answers) of `page()` (-1: the continuous galley) is complete in the
// page view `pages()` answers (nullptr while there is none yet), or 60 rounds have passed.
template <class Area, class Page, class PageView>
void PaintScreen(mira::ui::Window& window, QorDocViewManager& manager, Area area, Page page, PageView pages) {
  auto& clock = mira::platform::Clock::shared();
  for (int i = 0; i < 60; ++i) {
    window.layoutIfNeeded();
    clock.settle();
    window.layoutIfNeeded();
    MiraPanAndZoomScrollView* view = pages();
    if (!view) {
      clock.advance(100);
      continue;
    }
    std::vector<mira::platform::Ref<mira::ui::View>> views;
    for (mira::ui::View* v : view->renderViews()) views.emplace_back(v);
    for (const auto& v : views) v->displayIfNeeded();
    bool done = manager.isScreenPaintComplete(area(), page(), false) == kAreaComplete;
    for (mira::ui::View* v : view->renderViews())
      if (auto* r = dynamic_cast<MiraRenderView*>(v); r && r->paintedState() != 2) done = false;
    if (done && view->zoomedRenderViews().empty()) break;
    clock.advance(100);
  }
}

class PageComposer {
 public:
  explicit PageComposer(std::filesystem::path scratch) : scratch_(std::move(scratch)) {}

  // The area of the galley the manager shows (in pixels); null when a page in it is beyond what
  // `mira render` draws (tiny pages zoomed far in).
  mira::platform::Ref<mira::platform::Image> compose(QorDocViewManager& manager, const mira::testkit::CorpusFile& f,
                                                     const QorRect& area) {
    const double zoom = manager.getZoomLevel();
    const double dpi = QorApp::Get().getScreenDPI() * zoom;
    const double w = area.x1 - area.x0, h = area.y1 - area.y0;
    auto ctx = mira::platform::GraphicsContext::imageContext({w, h}, true, 1);
    ctx->setFillColor(mira::platform::Color::white(192.0 / 255));
    ctx->fillRect(mira::platform::Rect::make(0, 0, w, h));
    const QorPageNum first = manager.getPageAtGalleyY(area.y0), last = manager.getPageAtGalleyY(area.y1 - 1);
    for (QorPageNum p = std::max(0, first); p <= last && p < manager.getNumPages(); ++p) {
      const QorRect r = manager.getPageRectAtZoom(p, zoom);
      if (r.y1 <= area.y0 || r.y0 >= area.y1) continue;
      const auto page = render(f, p, dpi);
      if (!page) return nullptr;
      ctx->drawImageInRect(
          mira::platform::Rect::make(r.x0 - area.x0, r.y0 - area.y0, page->pixelWidth(), page->pixelHeight()), *page);
    }
    return ctx->makeImage();
  }

 private:
  mira::platform::Ref<mira::platform::Image> render(const mira::testkit::CorpusFile& f, QorPageNum page, double dpi) {
    const auto key = std::make_tuple(f.rel, page, dpi);
    if (const auto it = renders_.find(key); it != renders_.end()) return it->second;
    if (dpi > 2400) return nullptr;
    const std::string out = (scratch_ / ("p" + std::to_string(renders_.size()) + ".png")).string();
    char dpiText[32];
    std::snprintf(dpiText, sizeof dpiText, "%.6f", dpi);
    std::vector<std::string> argv{mira::testkit::MiraPath(), "render", f.path.string(), "--page",
                                  std::to_string(page + 1), "--dpi", dpiText, "--force", "-o", out};
    if (!f.password().empty()) argv.insert(argv.begin() + 2, {"--password", f.password()});
    const auto run = mira::testkit::RunProcess(argv, 300);
    auto image = mira::platform::Image::imageWithContentsOfFile(out);
    if (!image) ADD_FAILURE() << "mira render failed: " << run.err;
    renders_[key] = image;
    return image;
  }

  std::filesystem::path scratch_;
  std::map<std::tuple<std::string, QorPageNum, double>, mira::platform::Ref<mira::platform::Image>> renders_;
};

}  // namespace talvoreader::testing
