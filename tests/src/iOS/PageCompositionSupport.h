// The screen as the pages should look, for screenshot checks over corpus files: each page the area
// shows, drawn by `mira render` at the view's zoom × the screen's DPI and placed at its galley
// position over the grey background between pages.
#pragma once

#include <algorithm>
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
// Complete means the page tiles and the overlay tiles of the annotations above them are painted,
// every render view has drawn them, and no redraw is still on its way: a view draws its page tile
// at once and asks for the overlay, which the document thread paints while the views draw and
// then announces with a redraw through the main run loop; stopping before that redraw is drawn
// would take a screen a frame before the one a person sees.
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
    // The requests the draws made, and the redraws they answer with.
    clock.settle();
    bool done = manager.isScreenPaintComplete(area(), page(), true) == kAreaComplete && !window.needsLayout() &&
                !view->needsLayout();
    for (mira::ui::View* v : view->renderViews()) {
      if (v->needsDisplay()) done = false;
      if (auto* r = dynamic_cast<MiraRenderView*>(v); r && r->paintedState() != 2) done = false;
    }
    if (done && view->zoomedRenderViews().empty()) break;
    clock.advance(100);
  }
}

// Where a single page is centred on the screen its origin may fall between device pixels, which the
// page tiles are painted at while `mira render` draws from a whole pixel: the glyphs' anti-aliasing
// then differs by that phase. A pixel of the screen matches when each channel lies within the
// range of the expected pixel and its eight neighbours (widened by 24 levels: glyphs drawn at another
// phase are not exactly interpolations of their neighbours); a page
// shown at another place, size, zoom or page number, or with tiles missing, still fails. Answers
// the pixels that do not match.
inline size_t PixelsOutsideNeighbourhood(const mira::platform::Image& actual, const mira::platform::Image& expected, int tolerance = 24) {
  const int w = actual.pixelWidth(), h = actual.pixelHeight();
  if (w != expected.pixelWidth() || h != expected.pixelHeight()) return static_cast<size_t>(w) * h + 1;
  size_t off = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto a = actual.pixelAt(x, y);
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int ex = std::clamp(x + dx, 0, w - 1), ey = std::clamp(y + dy, 0, h - 1);
          const auto e = expected.pixelAt(ex, ey);
          const int c[3] = {e.r, e.g, e.b};
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], c[k]);
            hi[k] = std::max(hi[k], c[k]);
          }
        }
      }
      const int v[3] = {a.r, a.g, a.b};
      for (int k = 0; k < 3; ++k) {
        if (v[k] < lo[k] - tolerance || v[k] > hi[k] + tolerance) {
          ++off;
          break;
        }
      }
    }
  }
  return off;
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
