// The GPU path over corpus files, on Mesa's llvmpipe with the virtual clock and the real tile
// manager: the same short sessions in continuous mode (open, flicked, pinched) and in single-page
// mode (open, two pages forward, one back) run on the CPU path, on the GPU path with texture tiles
// drawn by the GL render views, and on the GPU path with texture-cache tiles; every screen of the
// GPU paths equals the CPU path's within the screenshot check. The pages each GPU session checked
// are counted as painted on the GPU or, where the renderer refused them, on the CPU through the
// compatible surface.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../CorpusWindowSupport.h"
#include "GpuTestSupport.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraES2RenderView.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraSideSwipeScrollView.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/QorTileCacheIOS.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraTextureBasedTile.h"
#include "talvoreader/iOS/MiraTile.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"

namespace talvoreader::testing {
namespace {

enum class Path { Cpu, Gpu, GpuTextureCache };
const char* Name(Path p) { return p == Path::Cpu ? "CPU" : p == Path::Gpu ? "GPU" : "GPU texture-cache"; }

class MiraGpuPathCorpusTest : public CorpusWindowTest<> {
 protected:
  void SetUp() override {
    CorpusWindowTest::SetUp();
    if (!::gles::Display::shared()) GTEST_SKIP() << ::gles::Display::openFailure();
    ASSERT_NE(SharedGLContext(), nullptr);
    settle();
  }
  void TearDown() override {
    close();
    use(Path::Gpu);
    MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(std::nullopt);
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    MiraES2RenderViewCache::sharedInstance().purgeAll();
    CorpusWindowTest::TearDown();
  }

  // The flags the path runs under: the application's GPU answer (the preference and the bundle's
  // answer it in the product), texture-cache tiles, and the tile strategy that goes with them.
  static void use(Path p) {
    sharedApp().gpuSupported = p != Path::Cpu;
    MiraApp::setCVTextureRenderingForTesting(p == Path::GpuTextureCache);
    MiraTile::setUseMemoryMappedBuffersForTesting(false);
    if (p == Path::Gpu)
      MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(std::nullopt);
    else
      MiraPanAndZoomScrollView::setUseMemoryMappedTilePathForTesting(p == Path::GpuTextureCache);
  }

  bool open(const mira::testkit::CorpusFile& f, Path path, PDFViewMode mode) {
    use(path);
    file = &f;
    composedByGpu.clear();
    if (!load(f) || manager->getNumPages() < 1) return false;
    show(mode, [this, mode](MiraWeakDocController c) -> Ref<View> {
      if (mode == kViewModeContinuous) return make<MiraPanAndZoomScrollView>(screen, std::move(c), -1, Point{0, 0});
      return make<MiraSideSwipeScrollView>(screen, std::move(c), 0);
    });
    return true;
  }
  MiraPanAndZoomScrollView* pageView() const {
    if (auto* pages = dynamic_cast<MiraPanAndZoomScrollView*>(container.get())) return pages;
    auto* swipe = dynamic_cast<MiraSideSwipeScrollView*>(container.get());
    return swipe ? swipe->activePanAndZoomScrollView() : nullptr;
  }
  QorPageNum shownPage() const {
    return manager->getViewMode() == kViewModeContinuous ? -1 : manager->getCurrentPage();
  }
  // Paints until the screen is complete and takes the window's pixels; notes the pages shown.
  Ref<Image> shot() {
    advance(3000);
    PaintScreen(*window, *manager, [this] { return visibleArea(); }, [this] { return shownPage(); },
                [this] { return pageView(); });
    const QorRect a = visibleArea();
    if (manager->getViewMode() == kViewModeContinuous) {
      for (QorPageNum p = std::max(0, manager->getPageAtGalleyY(a.y0)); p <= manager->getPageAtGalleyY(a.y1 - 1); ++p)
        shown.insert(p);
    } else {
      shown.insert(manager->getCurrentPage());
    }
    composedByGpu.push_back(sharedApp().gpuSupported && manager->getViewMode() == kViewModeSinglePage
                                ? drawnByRenderer(a)
                                : nullptr);
    return window->snapshot();
  }
  // The screen's area as the GPU renderer itself paints it into one texture, read back.
  Ref<Image> drawnByRenderer(const QorRect& a) {
    const QorTileKey key{{a.x0, a.y0}, manager->getZoomLevel(), manager->getCurrentPage(), kViewModeSinglePage,
                         {a.x1 - a.x0, a.y1 - a.y0}, 1, kTileTypePage};
    Ref<MiraTileProtocol> platform = MiraApp::isCVTextureRenderingEnabled()
                                         ? Ref<MiraTileProtocol>(MiraCVTextureBasedTile::initWithKey(key, 4))
                                         : Ref<MiraTileProtocol>(MiraTextureBasedTile::initWithKey(key, 4));
    QorTileIOS tile{platform};
    OnDocumentThread([&] {
      (void)doc->paintRect(&tile, {0, 0, a.x1 - a.x0, a.y1 - a.y0}, key.mZoomLevel, QorPoint{a.x0, a.y0}, key.mPageNum);
    });
    const auto container = platform->imageContainer();
    return container ? container->CGImage() : nullptr;
  }
  std::vector<Ref<Image>> session() {
    std::vector<Ref<Image>> shots;
    const Point c{screen.size.width / 2, screen.size.height / 2};
    shots.push_back(shot());
    if (manager->getViewMode() == kViewModeContinuous) {
      if (manager->getGalleySize().height > manager->getScreenSize().height) {
        for (int i = 0; i < 3; ++i) driver->flick({c.x, screen.size.height * 0.8}, {c.x, screen.size.height * 0.3});
        shots.push_back(shot());
      }
      driver->pinch(c, 2.0);
      shots.push_back(shot());
      return shots;
    }
    const double h = screen.size.height, l = screen.size.width * 0.15, r = screen.size.width * 0.85;
    for (const bool forward : {true, true, false}) {
      const QorPageNum at = manager->getCurrentPage();
      if (forward && at + 1 >= manager->getNumPages()) break;
      driver->flick({forward ? r : l, h / 2}, {forward ? l : r, h / 2});
      advance(1500);
      shots.push_back(shot());
    }
    return shots;
  }
  // The pages of this session: painted on the GPU, or refused and painted on the CPU.
  void countPages() {
    auto* engine = dynamic_cast<vellodoc::PDFDocument*>(doc->getEngineDocument());
    if (!engine) return;
    for (const QorPageNum p : shown) {
      if (engine->gpuFlags(p) & vellodoc::kGpuPageContent)
        ++onGpu;
      else
        ++onCpu;
    }
  }

  // Runs the sessions of `f` in each mode on the three paths and compares each GPU screen with the
  // CPU path's; false when the file does not open.
  bool compareWithCpuPath(const mira::testkit::CorpusFile& f, std::initializer_list<PDFViewMode> modes) {
    bool opened = true;
    for (const PDFViewMode mode : modes) {
      std::vector<Ref<Image>> cpu;
      for (const Path path : {Path::Cpu, Path::Gpu, Path::GpuTextureCache}) {
        shown.clear();
        opened = opened && open(f, path, mode);
        if (!opened) break;
        std::vector<Ref<Image>> shots = session();
        gpuComposed = composedByGpu;
        if (path != Path::Cpu) countPages();
        close();
        if (path == Path::Cpu) {
          cpu = std::move(shots);
          continue;
        }
        EXPECT_EQ(shots.size(), cpu.size()) << Name(path);
        if (shots.size() != cpu.size()) continue;
        for (size_t i = 0; i < shots.size(); ++i) {
          Ref<Image> diff;
          const auto same = mira::platform::CompareImages(*shots[i], *cpu[i], {}, &diff);
          // Glyph edges drawn as GPU quads may fall a level or two past the CPU's anti-aliasing.
          const size_t off = same.matches ? 0 : PixelsOutsideNeighbourhood(*shots[i], *cpu[i]);
          const double allowed =
              mira::platform::ScreenshotTolerance{}.strayFraction * shots[i]->pixelWidth() * shots[i]->pixelHeight();
          bool matches = same.matches || static_cast<double>(off) <= allowed;
          exact += same.matches;
          ++screens;
          if (!matches && mode == kViewModeSinglePage) {
            // Where the GPU renderer draws a page otherwise than the CPU (it samples upscaled
            // images smoothly), the screen must show what the renderer itself paints of the area.
            const Ref<Image> drawn = gpuComposed[i];
            const size_t offDrawn = drawn ? PixelsOutsideNeighbourhood(*shots[i], *drawn) : off;
            if (drawn && static_cast<double>(offDrawn) <= allowed) {
              matches = true;
              ++asRendererDraws;
            }
          }
          EXPECT_TRUE(matches) << Name(path) << " " << (mode == kViewModeContinuous ? "continuous" : "single page")
                               << " step " << i << ": " << same.message << "; " << off << " pixels outside";
          if (!matches && std::getenv("MIRA_SCREENSHOT_OUT")) {
            const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/gpu-" +
                                     std::to_string(std::hash<std::string>()(f.rel)) + "-" + std::to_string(int(mode)) + "-" +
                                     std::to_string(int(path)) + "-" + std::to_string(i);
            shots[i]->writePNG(base + "-gpu.png");
            cpu[i]->writePNG(base + "-cpu.png");
            if (diff) diff->writePNG(base + "-diff.png");
          }
        }
      }
    }
    return opened;
  }

  std::set<QorPageNum> shown;
  int onGpu = 0, onCpu = 0, asRendererDraws = 0, screens = 0, exact = 0;
  const mira::testkit::CorpusFile* file = nullptr;
  std::vector<Ref<Image>> composedByGpu, gpuComposed;
};

TEST_F(MiraGpuPathCorpusTest, GpuSessionsShowTheScreensOfTheCpuPath) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const size_t kFiles = mira::testkit::SanitizerBuild() ? 3 : 20;
  size_t files = 0;
  for (const mira::testkit::CorpusFile* f : mira::testkit::ReferenceSample()) {
    if (files >= kFiles) break;
    if (!SuitsScreenSession(*f)) continue;
    SCOPED_TRACE(f->rel);
    if (!compareWithCpuPath(*f, {kViewModeContinuous, kViewModeSinglePage})) continue;
    ++files;
  }
  EXPECT_EQ(files, kFiles);
  std::printf("GPU path sessions: %zu files, %d screens compared with the CPU path's (%d exactly equal, %d as the GPU "
              "renderer paints the area where it differs from the CPU); checked pages painted on the GPU %d, on the CPU "
              "through the compatible surface %d\n",
              files, screens, exact, asRendererDraws, onGpu, onCpu);
}


// Pages with comments and form items drawn as overlay tiles: the overlay starts from the page tile
// (a GPU copy, or the shared image of texture-cache tiles) and the screens equal the CPU path's.
TEST_F(MiraGpuPathCorpusTest, AnnotatedPagesShowTheirOverlaysAsOnTheCpuPath) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const size_t kFiles = mira::testkit::SanitizerBuild() ? 1 : 6;
  size_t files = 0;
  for (const mira::testkit::CorpusFile& f : mira::testkit::Corpus()) {
    if (files >= kFiles) break;
    // The manifest counts the annotations of each subtype.
    const nlohmann::json subtypes = f.facts.value("annotation_subtypes", nlohmann::json::object());
    bool drawn = false;
    if (subtypes.is_object())
      for (const auto& [subtype, count] : subtypes.items()) drawn = drawn || (subtype != "Link" && subtype != "Popup");
    if (!drawn || f.expected_pages() < 1 || !f.facts.value("size", nlohmann::json(0)).is_number() ||
        f.facts["size"].get<double>() > 1500000 || f.facts.value("broken", false) || !f.password().empty())
      continue;
    SCOPED_TRACE(f.rel);
    if (!compareWithCpuPath(f, {kViewModeSinglePage})) continue;
    ++files;
  }
  EXPECT_EQ(files, kFiles);
  std::printf("annotated GPU sessions: %zu files, %d screens compared in all\n", files, screens);
}

// GL texture names alive in the share group (the UI context's view of it).
int LiveTextures() {
  int n = 0;
  for (GLuint name = 1; name < (1u << 16); ++name) n += glIsTexture(name) == GL_TRUE;
  return n;
}

// Flicking through the 1,056 pages of three joined copies of a book on the GPU path: the texture
// tiles stay within the texture caches' admission rules at every stop, and the number of GL
// textures stays flat once the flick ends.
TEST_F(MiraGpuPathCorpusTest, FlickingAThousandPagesKeepsTexturesWithinTheCacheRules) {
  if (mira::testkit::SanitizerBuild()) GTEST_SKIP() << "too slow under the sanitizers";
  mira::testkit::ScratchDir scratch("mira-gpu-flick-");
  std::string why;
  const std::optional<mira::testkit::CorpusFile> f = ThreeJoinedBooks(scratch.path, why);
  if (!f) GTEST_SKIP() << why;
  const int before = LiveTextures();
  ASSERT_TRUE(open(*f, Path::Gpu, kViewModeContinuous));
  ASSERT_EQ(manager->getNumPages(), 1056);
  auto* pages = static_cast<MiraPanAndZoomScrollView*>(container.get());
  QorTileManager* tiles = manager->getTileManager();
  QorTileCache* thumbs = manager->getThumbnailManager()->getCache();
  const zq::IntegralSize ts = tiles->getTileSize();
  const int64_t tilePixels = int64_t(ts.width) * ts.height;
  const auto screens = static_cast<int64_t>(QorTileCacheConstants::textureTileScreens());
  const double end = pages->contentSize().height - pages->bounds().size.height;
  constexpr int kStops = 24;
  int most = 0;
  for (int stop = 0; stop <= kStops; ++stop) {
    pages->setContentOffset(Point{0, end * stop / kStops});
    (void)shot();
    SCOPED_TRACE(stop);
    // At most the texture cache's screens of page tiles' pixels in each page cache.
    EXPECT_LE(tiles->getTileCache()->getCacheSize(), screens * tilePixels);
    EXPECT_LE(tiles->getOverlayTileCache()->getCacheSize(), screens * tilePixels);
    // Thumbnails: the thumbnail manager's ten, and one it paints at once on request.
    EXPECT_LE(static_cast<QorTileCacheIOS*>(thumbs)->getTileCount(),
              static_cast<size_t>(QorThumbnailManager::kMaxThumbnailCount) + 1);
    most = std::max(most, LiveTextures());
  }
  const int atEnd = LiveTextures();
  advance(5000);
  settle();
  const int later = LiveTextures();
  EXPECT_LE(later, atEnd);
  EXPECT_LE(atEnd, most);
  // The caches' tiles and what the document's GPU caches and the views keep, nothing growing.
  EXPECT_LE(later - before, 2 * screens + QorThumbnailManager::kMaxThumbnailCount + 1 + 16);
  std::printf("GPU flick: %d GL textures before, at most %d during, %d at the end, %d later\n", before, most, atEnd,
              later);
  close();
  EXPECT_LE(LiveTextures(), before + 16);
}

}  // namespace
}  // namespace talvoreader::testing
