// The visible area of corpus files drawn through the tile manager, once the screen is painted,
// against `mira render` of each visible page at the same resolution placed at its galley position;
// in continuous and single-page modes on both device profiles, and once in night mode.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BgrxCanvas.h"
#include "DrawUntilComplete.h"
#include "ReaderDocumentSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorTileCacheIOS.h"
#include "testkit/Corpus.h"
#include "testkit/PpmImage.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::CorpusFile;

constexpr int kFiles = 20;

using mira::testkit::Ppm;
using mira::testkit::ReadPpm;

// Whether the manifest lists annotations other than links (which draw nothing); nullopt when it
// does not say.
std::optional<bool> HasDrawnAnnotations(const CorpusFile& f) {
  const auto it = f.facts.find("annotation_subtypes");
  if (it == f.facts.end() || !it->is_object()) return std::nullopt;
  for (const auto& [subtype, count] : it->items())
    if (subtype != "Link") return true;
  return false;
}

// Files of modest size, with or without annotations drawn above their pages.
std::vector<const CorpusFile*> Sample(bool annotated, int count) {
  std::vector<const CorpusFile*> out;
  if (mira::testkit::SanitizerBuild()) count = std::max(1, count / 4);
  for (const CorpusFile* f : mira::testkit::ReferenceSample(annotated ? 1 : 4)) {
    if (static_cast<int>(out.size()) >= count) break;
    const auto& facts = f->facts;
    if (f->expected_pages() < 1 || !facts.value("size", nlohmann::json(0)).is_number() ||
        facts["size"].get<double>() > 1500000 || facts.value("has_xfa", false) || facts.value("broken", false))
      continue;
    if (HasDrawnAnnotations(*f) != annotated) continue;
    // The reader's paint draws form fields with marks of its own (a combo box's arrow) that the
    // stored appearances `mira render` draws do not have: annotated files without fields only.
    if (annotated && facts["annotation_subtypes"].contains("Widget")) continue;
    out.push_back(f);
  }
  return out;
}

struct Config {
  const char* name;
  int32_t width, height;
  PDFViewMode mode;
  bool night;
  // Overlay tiles drawn and counted, against renders with annotations; then a repaint of the page.
  bool annotations = false;
};

// Counts the redraws that reach the handlers.
class RedrawCounter : public QorDocViewHandler {
 public:
  explicit RedrawCounter(int* count) : count_(count) {}
  void requestCanvasRedraw(QorTileKey) override { ++*count_; }

 private:
  int* count_;
};

class QorTileManagerCorpusTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    if (!std::filesystem::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
    ReaderClockTest::SetUp();
    sharedApp().gpuSupported = false;
    MiraTile::setUseMemoryMappedBuffersForTesting(false);
    QorPrefs::shared().set_tile_pre_caching(false);
  }
  void TearDown() override {
    sharedApp().nightMode = false;
    sharedApp().viewMode = kViewModeContinuous;
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    QorPrefs::shared().set_tile_pre_caching(true);
    ReaderClockTest::TearDown();
  }

  // Opens each file of Sample(annotated, count) that loads and compares it in every configuration:
  // how many files and pages were compared.
  std::pair<int, int> compareSample(bool annotated, int count, const std::vector<Config>& configs) {
    int files = 0, pages = 0;
    for (const CorpusFile* f : Sample(annotated, count)) {
      TestLoader loader({f->password()});
      auto doc = std::make_unique<QorDocument>(f->path.string(), &loader);
      OpenDocument(*doc);
      if (doc->getLoadState() != kLoadStateLoaded) {
        DestroyDocument(doc);
        continue;
      }
      SCOPED_TRACE(f->rel);
      ++files;
      for (const Config& c : configs) pages += compare(*f, doc.get(), c);
      DestroyDocument(doc);
    }
    return {files, pages};
  }
  // Draws the visible area until it is complete, then compares it page by page. Returns the number
  // of pages compared.
  int compare(const CorpusFile& f, QorDocument* doc, const Config& c) {
    sharedApp().viewMode = c.mode;
    sharedApp().nightMode = c.night;
    TestLoader loader;
    auto manager = std::make_unique<QorDocViewManager>(doc, &loader, c.width, c.height);
    QorLastViewedPosition p;
    p.viewMode = c.mode;
    manager->applyInitialPosition(p);
    int redraws = 0;
    manager->addHandler(new RedrawCounter(&redraws));
    settle();
    QorDocViewNavigationState* nav = manager->getNavigationState();
    const QorRect v = nav->getVisibleRect();
    const double zoom = nav->getZoom();
    const QorPageNum page = nav->getCurrentPage();
    BgrxCanvas canvas(c.width, c.height);
    const QorRect dest{0, 0, v.x1 - v.x0, v.y1 - v.y0};
    const int32_t drawn = DrawUntilComplete(*manager, canvas, v, dest, zoom, page, c.annotations);
    EXPECT_EQ(drawn, kAreaComplete) << c.name << ": the screen never completed";
    if (drawn != kAreaComplete) return 0;

    std::vector<std::pair<QorPageNum, QorRect>> pages;
    if (c.mode == kViewModeContinuous) {
      for (QorPageNum q = nav->getPageAtGalleyY(v.y0, zoom, c.mode); q >= 0 && q < nav->getNumPages(); ++q) {
        const QorRect r = nav->getPageRectAtZoom(q, zoom, c.mode);
        if (r.y0 >= v.y1) break;
        pages.push_back({q, r});
      }
    } else {
      pages.push_back({page, nav->getPageRectAtZoom(page, zoom, c.mode)});
    }
    const double dpi = 72.0 * nav->getDeviceScale() * zoom;
    int compared = 0;
    // Within one pixel of a page edge the two may round the page's size differently.
    const auto nearPage = [&](int32_t gx, int32_t gy) {
      for (const auto& [q, r] : pages)
        if (gx >= r.x0 - 1 && gx < r.x1 + 1 && gy >= r.y0 - 1 && gy < r.y1 + 1) return true;
      return false;
    };
    size_t badGap = 0;
    for (int32_t gy = v.y0; gy < v.y1; ++gy)
      for (int32_t gx = v.x0; gx < v.x1; ++gx)
        if (!nearPage(gx, gy) && canvas.rgbAt(gx - v.x0, gy - v.y0) != kTileBackgroundGrey) ++badGap;
    EXPECT_EQ(badGap, 0u) << c.name << ": gap or margin pixels not in the background grey";

    for (const auto& [q, r] : pages) {
      // Pages of a few points reach resolutions beyond what `mira render` draws.
      if (dpi > 2400) continue;
      const std::string out = (dir.path / "p.ppm").string();
      std::vector<std::string> argv = {mira::testkit::MiraPath(), "render", f.path.string(), "--page",
                                       std::to_string(q + 1), "--dpi", std::to_string(dpi),
                                       "--threads", "1", "--force", "-o", out};
      if (!c.annotations) argv.insert(argv.end() - 3, "--no-annotations");
      if (!f.password().empty()) argv.insert(argv.begin() + 2, {"--password", f.password()});
      std::filesystem::remove(out);
      const auto run = mira::testkit::RunProcess(argv, 120);
      const Ppm ppm = ReadPpm(out);
      if (ppm.w < 1) {
        ADD_FAILURE() << c.name << " page " << q + 1 << ": mira render wrote no image: " << run.err;
        continue;
      }
      const QorRect shown{std::max(r.x0, v.x0), std::max(r.y0, v.y0), std::min({r.x1 - 1, v.x1, r.x0 + ppm.w - 1}),
                          std::min({r.y1 - 1, v.y1, r.y0 + ppm.h - 1})};
      size_t far = 0, total = 0;
      for (int32_t gy = shown.y0; gy < shown.y1; ++gy)
        for (int32_t gx = shown.x0; gx < shown.x1; ++gx) {
          const uint8_t* a = canvas.at(gx - v.x0, gy - v.y0);
          const auto differs = [&](int32_t px, int32_t py) {
            if (px < 0 || py < 0 || px >= ppm.w || py >= ppm.h) return true;
            const uint8_t* b = ppm.px(px, py);
            int rr = b[0], gg = b[1], bb = b[2];
            if (c.night) rr = gg = bb = 255 - (rr + gg + bb) / 3;
            return std::abs(a[2] - rr) > 64 || std::abs(a[1] - gg) > 64 || std::abs(a[0] - bb) > 64;
          };
          const int32_t px = gx - r.x0, py = gy - r.y0;
          ++total;
          bool bad = differs(px, py);
          // The renderer centres a single page on a fractional offset, the galley on whole pixels:
          // there a pixel may match its reference neighbour instead.
          if (bad && c.mode == kViewModeSinglePage)
            bad = differs(px - 1, py) && differs(px + 1, py) && differs(px, py - 1) && differs(px, py + 1);
          if (bad) ++far;
        }
      ++compared;
      EXPECT_LE(far * 200, total) << c.name << " page " << q + 1 << ": " << far << " of " << total
                                  << " pixels differ at " << dpi << " dpi";
    }
    if (c.annotations) checkRepaint(*manager, pages.front().first, redraws);
    manager.reset();
    settle();
    return compared;
  }

  // A repaint of a whole page makes the overlay tiles there stale and tells the handlers; drawing
  // again repaints them until the screen is complete once more.
  void checkRepaint(QorDocViewManager& manager, QorPageNum page, int& redraws) {
    QorDocViewNavigationState* nav = manager.getNavigationState();
    QorTileManager* tiles = manager.getTileManager();
    // The page's own box in its user space: a crop box need not start at the origin (a corpus
    // page's starts at 105,654, where a box from 0,0 misses the page), and a turned page's width
    // on screen is its box's height.
    const QorPageGeometry g = nav->mPagesGeometryValueAtIndex(static_cast<uint32_t>(page));
    const QorDocRect whole{g.x0, g.y0, g.x1, g.y1, 0};
    const size_t overlays = tiles->getOverlayTileCache()->getKeyCount();
    overlayTiles += overlays;
    redraws = 0;
    manager.requestRepaint(whole, page);
    settle();
    EXPECT_GT(redraws, 0) << "no redraw reached the handlers";
    size_t stale = 0;
    for (const QorTileKey& k : tiles->getOverlayTileCache()->getKeys())
      stale += tiles->getOverlayTileCache()->hasTileInState(k, kTileStateStaleOverlay);
    EXPECT_EQ(stale, overlays);
    EXPECT_FALSE(overlays > 0 && tiles->isScreenPaintComplete(true));
    const QorRect v = nav->getVisibleRect();
    BgrxCanvas canvas(v.x1 - v.x0, v.y1 - v.y0);
    const int32_t drawn = DrawUntilComplete(manager, canvas, v, {0, 0, v.x1 - v.x0, v.y1 - v.y0}, nav->getZoom(),
                                            nav->getCurrentPage(), true);
    EXPECT_EQ(drawn, kAreaComplete);
    for (const QorTileKey& k : tiles->getOverlayTileCache()->getKeys())
      EXPECT_TRUE(tiles->getOverlayTileCache()->hasTileInState(k, kTileStatePainted));
  }

  mira::testkit::ScratchDir dir{"mira-tile-corpus-"};
  size_t overlayTiles = 0;
};

TEST_F(QorTileManagerCorpusTest, VisibleAreaMatchesMiraRenderPageByPage) {
  const auto tablet = mira::platform::DeviceProfile::tablet();
  const auto phone = mira::platform::DeviceProfile::phone();
  // Portrait screens in pixels.
  const int32_t tw = int32_t(std::min(tablet.screenPoints.width, tablet.screenPoints.height) * tablet.scale);
  const int32_t th = int32_t(std::max(tablet.screenPoints.width, tablet.screenPoints.height) * tablet.scale);
  const int32_t pw = int32_t(std::min(phone.screenPoints.width, phone.screenPoints.height) * phone.scale);
  const int32_t ph = int32_t(std::max(phone.screenPoints.width, phone.screenPoints.height) * phone.scale);
  const std::vector<Config> configs = {
      {"tablet continuous", tw, th, kViewModeContinuous, false},
      {"tablet single page", tw, th, kViewModeSinglePage, false},
      {"phone continuous", pw, ph, kViewModeContinuous, false},
      {"phone single page", pw, ph, kViewModeSinglePage, false},
      {"tablet continuous at night", tw, th, kViewModeContinuous, true},
  };
  const auto [files, pages] = compareSample(false, kFiles, configs);
  EXPECT_GE(files, mira::testkit::SanitizerBuild() ? 1 : kFiles / 2);
  std::printf("tile manager against mira render: %d pages of %d files\n", pages, files);
}

TEST_F(QorTileManagerCorpusTest, AnnotatedPagesComposeOverlayTiles) {
  const auto tablet = mira::platform::DeviceProfile::tablet();
  const int32_t tw = int32_t(std::min(tablet.screenPoints.width, tablet.screenPoints.height) * tablet.scale);
  const int32_t th = int32_t(std::max(tablet.screenPoints.width, tablet.screenPoints.height) * tablet.scale);
  const Config config{"tablet continuous with annotations", tw, th, kViewModeContinuous, false, true};
  const auto [files, pages] = compareSample(true, 12, {config});
  EXPECT_GE(files, 1);
  EXPECT_GT(overlayTiles, 0u) << "no overlay tile was composed";
  std::printf("overlay tiles against mira render: %d pages of %d annotated files, %zu overlay tiles\n", pages, files,
              overlayTiles);
}

// Flicking through 1,056 pages (three copies of one corpus book joined with qpdf) in continuous
// mode with pre-caching on: the tiles held stay within the admission limit, and the heap the
// reader adds (where the tiles live here) within that limit plus 64 MiB.
TEST_F(QorTileManagerCorpusTest, FlickingAThousandPagesStaysWithinTheCacheLimit) {
  if (mira::testkit::SanitizerBuild()) GTEST_SKIP() << "the sanitizers keep memory of their own";
  const CorpusFile* book = nullptr;
  for (const CorpusFile& f : mira::testkit::Corpus())
    if (f.rel == "pdfjs/freeculture.pdf") book = &f;
  if (!book) GTEST_SKIP() << "freeculture.pdf absent";
  const std::string joined = (dir.path / "flick.pdf").string();
  const std::string in = book->path.string();
  const auto qpdf = mira::testkit::RunProcess({"qpdf", "--empty", "--pages", in, in, in, "--", joined}, 300);
  if (!std::filesystem::exists(joined)) GTEST_SKIP() << "qpdf could not join the copies: " << qpdf.err;
  QorPrefs::shared().set_tile_pre_caching(true);
  constexpr double kMiB = 1024.0 * 1024.0;
  const auto heapInUse = [] {
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / kMiB;
  };
  // What the test program held before (the manifest, earlier tests) is not the reader's.
  const double before = heapInUse();
  TestLoader loader;
  auto doc = std::make_unique<QorDocument>(joined, &loader);
  OpenDocument(*doc);
  ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
  const auto tablet = mira::platform::DeviceProfile::tablet();
  const int32_t w = int32_t(std::min(tablet.screenPoints.width, tablet.screenPoints.height) * tablet.scale);
  const int32_t h = int32_t(std::max(tablet.screenPoints.width, tablet.screenPoints.height) * tablet.scale);
  sharedApp().viewMode = kViewModeContinuous;
  auto manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, w, h);
  QorLastViewedPosition p;
  p.viewMode = kViewModeContinuous;
  manager->applyInitialPosition(p);
  settle();
  QorDocViewNavigationState* nav = manager->getNavigationState();
  ASSERT_EQ(nav->getNumPages(), 1056);
  QorTileManager* tiles = manager->getTileManager();
  auto* cache = dynamic_cast<QorTileCacheIOS*>(tiles->getTileCache());
  ASSERT_NE(cache, nullptr);
  const double limitMB = cache->getLimitMB();
  double maxHeldMB = 0, maxHeapMB = 0;
  const int32_t galley = nav->getGalleySize().height;
  constexpr int kStops = 40;
  for (int stop = 0; stop <= kStops; ++stop) {
    const int32_t y = int32_t(int64_t(galley - h) * stop / kStops);
    manager->setScrollOffset(0, y);
    const QorRect v = nav->getVisibleRect();
    BgrxCanvas canvas(w, h);
    const int32_t drawn = DrawUntilComplete(*manager, canvas, v, {0, 0, v.x1 - v.x0, v.y1 - v.y0}, nav->getZoom(), -1, false);
    EXPECT_EQ(drawn, kAreaComplete) << "stop " << stop;
    const double heldMB = double(tiles->getTileCache()->getCacheSize() + tiles->getOverlayTileCache()->getCacheSize()) *
                          QorTileCacheIOS::kBytesPerPixel / kMiB;
    const double heapMB = heapInUse() - before;
    maxHeldMB = std::max(maxHeldMB, heldMB);
    maxHeapMB = std::max(maxHeapMB, heapMB);
    EXPECT_LE(heldMB, limitMB) << "stop " << stop;
    EXPECT_LE(heapMB, limitMB + 64) << "stop " << stop;
  }
  std::printf("flicking 1056 pages: cache limit %.0f MB, held at most %.1f MB, heap at most %.1f MB over the %.1f MB "
              "held before\n",
              limitMB, maxHeldMB, maxHeapMB, before);
  manager.reset();
  settle();
  DestroyDocument(doc);
}

}  // namespace
}  // namespace talvoreader::testing
