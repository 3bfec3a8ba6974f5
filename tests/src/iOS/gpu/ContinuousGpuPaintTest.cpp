// The renderer's continuous pages and highlights painted into texture tiles on Mesa: a tile across
// two pages with a selection that runs from one into the other, painted on the GPU (in one paint, or
// as the reader paints it: the page tile, then its overlay over a GPU copy of it) agrees with the
// same paints into memory pixels by the GPU check's rule, with the page borders and shadows or
// without them, and no page or overlay falls back to the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../ReaderDocumentSupport.h"
#include "../../ReaderTestSupport.h"
#include "GpuClockTest.h"
#include "GpuTestSupport.h"
#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "talvoreader/QorTile.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraTextureBasedTile.h"
#include "talvoreader/iOS/QorTileIOS.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/FileOperations.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Image;
using mira::platform::Ref;

constexpr int kW = 360, kH = 260;
// The host's matrix: zoom 1.5, the column 12 pixels in, scrolled so that the tile shows the
// bottom of page 1 and the top of page 2 (pages of 200 x 120 points, 8 points apart).
const zqdoc::Matrix kView{1.5, 0, 0, 1.5, 12, -110};

// Three pages of 200 x 120 points, each with two lines of text and a blue block.
std::string Document() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve();
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  for (int i = 0; i < 3; ++i) {
    const int content = b.AddStream("", "BT /F1 14 Tf 20 80 Td (Highlights on page " + std::to_string(i + 1) +
                                             ") Tj ET\nBT /F1 14 Tf 20 30 Td (the second line here) Tj ET\n"
                                             "0 0 1 rg 150 50 30 20 re f\n");
    kids += std::to_string(b.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                                 " 0 R /MediaBox [0 0 200 120] /Resources << /Font << /F1 " + std::to_string(font) +
                                 " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>")) +
            " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

// The document opened through the engine's document interface, with a continuous renderer showing
// the tile's area and a selection from the second line of page 1 into the first line of page 2.
// Everything runs on the document thread, inside an engine context, as the reader's paints do.
struct Opened {
  explicit Opened(const std::string& path, bool decorated) {
    doc = static_cast<vellodoc::PDFDocument*>(zqdoc::createDocument(&client, "application/pdf"));
    client.open(*doc, std::string(zqio::pathToFileURL(path).view()));
    renderer = static_cast<vellodoc::PDFRenderer*>(doc->createRenderer(&rendererClient));
    renderer->setScreenSize(kW, kH);
    renderer->setPagingMode(zqdoc::kContinuousMode);
    zqdoc::PageDecoration d;
    d.pageGap = 8;
    if (decorated) {
      d.borderWidth = 1;
      d.shadowWidth = 1.5;
      d.shadowOffset = 2.5;
      d.shadowColor = 0x404040;
      d.borderColorTopLeft = 0xD04010;
      d.borderColorBottomRight = 0x1040D0;
    }
    renderer->setPageDecoration(d);
    renderer->setNavigationMatrix(kView);
    // From "second" on page 1 to "on" on page 2, as a drag of the pointer selects it.
    const auto device = [&](int page, double x, double y, double (&out)[2]) {
      const vellodoc::FloatMatrix m =
          renderer->getPageToDeviceMatrix(page, renderer->currentPage(), renderer->navigationMatrix(), nullptr, true);
      out[0] = m.a * x + m.c * y + m.e, out[1] = m.b * x + m.d * y + m.f;
    };
    double p[2];
    device(0, 50, 120 - 35, p);
    renderer->setSelection(0, p[0], p[1], false);
    device(1, 110, 120 - 85, p);
    renderer->updateSelection(1, p[0], p[1]);
  }
  ~Opened() {
    renderer->release();
    doc->release();
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  bool paint(zqdoc::Surface& surface, int flags) { return renderer->paint(kView, 0, 0, kW, kH, &surface, -1, flags); }

  vellodoc::HeadlessClient client;
  vellodoc::HeadlessRendererClient rendererClient;
  vellodoc::PDFDocument* doc = nullptr;
  vellodoc::PDFRenderer* renderer = nullptr;
};

class ContinuousGpuPaintTest : public GpuClockTest {
 protected:
  static QorTileKey Key() { return QorTileKey{{0, 0}, 1.5, 0, kViewModeContinuous, {kW, kH}, 1, kTileTypePage}; }
  static Ref<Image> Shown(MiraTileProtocol& tile) {
    const auto container = tile.imageContainer();
    return container ? container->CGImage() : nullptr;
  }
  mira::testkit::ScratchDir dir{"gpu-continuous-"};
};

// Pixels of the selection's tint over paper (179, 215, 255) in the rows [y0, y1).
int TintedPixels(const Image& image, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < image.pixelWidth(); ++x) {
      const auto p = image.pixelAt(x, y);
      n += std::abs(p.r - 179) <= 3 && std::abs(p.g - 215) <= 3 && p.b >= 252;
    }
  return n;
}

TEST_F(ContinuousGpuPaintTest, PagesAndSelectionOnTheGpuAgreeWithTheCpu) {
  const std::string path = WriteFile(dir.path / "three.pdf", Document());
  for (const bool decorated : {false, true}) {
    // One paint of everything, or the page tile and then its overlay over a copy of it.
    for (const bool split : {false, true}) {
      SCOPED_TRACE(std::string(decorated ? "decorated" : "plain") + (split ? ", page then overlay" : ", one paint"));
      Ref<MiraTextureBasedTile> page = MiraTextureBasedTile::initWithKey(Key(), 4);
      Ref<MiraTextureBasedTile> overlay = MiraTextureBasedTile::initWithKey(Key(), 4);
      QorTileIOS pageTile{Ref<MiraTileProtocol>(page)}, overlayTile{Ref<MiraTileProtocol>(overlay)};
      vellodoc::HeadlessSurface memory(514, kW, kH);
      std::vector<std::pair<int, std::string>> fallbacks;
      std::vector<uint8_t> gpuFlags;
      int highlights = 0;
      bool cpuDrew = false, gpuDrew = false;
      OnDocumentThread([&] {
        void* context = vellodoc::createEngineContext();
        {
          Opened opened(path, decorated);
          highlights = opened.renderer->getHighlightCount(1);
          // The host fills a page tile with the background before the page is painted (a texture
          // tile is cleared to it when its render context is handed out).
          memory.fill(0, 0, kW, kH, 0xC0C0C0);
          if (split) {
            opened.paint(memory, zqdoc::kPaintPage);
            cpuDrew = opened.paint(memory, zqdoc::kPaintOverlay | zqdoc::kPaintHighlights);
            opened.paint(pageTile, zqdoc::kPaintPage);
            overlayTile.copyPixels(pageTile);
            gpuDrew = opened.paint(overlayTile, zqdoc::kPaintOverlay | zqdoc::kPaintHighlights);
          } else {
            const int all = zqdoc::kPaintPage | zqdoc::kPaintOverlay | zqdoc::kPaintHighlights;
            cpuDrew = opened.paint(memory, all);
            gpuDrew = opened.paint(pageTile, all);
          }
          fallbacks = opened.rendererClient.gpuFallbacks();
          for (int p = 0; p < 3; ++p) gpuFlags.push_back(opened.doc->gpuFlags(p));
        }
        if (context) vellodoc::destroyEngineContext(context);
      });
      ASSERT_EQ(highlights, 1) << "no selection";
      EXPECT_TRUE(cpuDrew);
      EXPECT_TRUE(gpuDrew) << "the highlights count as overlay content on the GPU too";
      EXPECT_TRUE(fallbacks.empty()) << fallbacks.front().second;
      EXPECT_EQ(gpuFlags, (std::vector<uint8_t>{3, 3, 3})) << "a page or overlay was left to the CPU";

      const Ref<Image> gpu = Shown(split ? *overlay : *page);
      ASSERT_NE(gpu, nullptr);
      const Ref<Image> cpu = Image::fromRows({memory.pixels().data(), memory.rowBytes() * kH}, kW, kH, memory.rowBytes(),
                                             mira::platform::PixelFormat::BGRX, 1);
      const mira::platform::DrawingAgreement same = mira::platform::CompareDrawings(*gpu, *cpu);
      EXPECT_TRUE(same.agrees) << same.message;
      // The selection shows on both pages of the tile: page 1 ends at row 110 + 180 = 70, page 2
      // starts 12 pixels below.
      for (const Image* image : {gpu.get(), cpu.get()}) {
        EXPECT_GT(TintedPixels(*image, 0, 70), 500) << (image == gpu.get() ? "GPU" : "CPU");
        EXPECT_GT(TintedPixels(*image, 82, kH), 500) << (image == gpu.get() ? "GPU" : "CPU");
      }
      if (!same.agrees && std::getenv("MIRA_SCREENSHOT_OUT")) {
        const std::string base = std::string(std::getenv("MIRA_SCREENSHOT_OUT")) + "/continuous-gpu-" +
                                 std::to_string(decorated) + std::to_string(split);
        gpu->writePNG(base + "-gpu.png");
        cpu->writePNG(base + "-cpu.png");
      }
    }
  }
}

}  // namespace
}  // namespace talvoreader::testing
