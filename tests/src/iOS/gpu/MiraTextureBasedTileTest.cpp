// Texture tiles on Mesa: the CPU-style operations answer nothing, surface rows keep their colours on
// the way into a texture and back out of it, a memory surface standing in for a texture tile starts
// from the tile's pixels, GPU copies mark the copy initialized, a paint clears a fresh page tile to
// grey, and texture-cache tiles borrow the scratch texture for one paint and keep an image after it.
#include "talvoreader/iOS/MiraTextureBasedTile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../ReaderDocumentSupport.h"
#include "../../ReaderTestSupport.h"
#include "GpuClockTest.h"
#include "GpuTestSupport.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorTile.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorTileIOS.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "velloria/gpu/gpuRenderContext.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Image;
using mira::platform::Ref;

constexpr int kW = 64, kH = 48;

// A pattern with pure red, green and blue bands and a gradient, so that a swap of red and blue or a
// flip of rows shows.
uint32_t Pattern(int x, int y) {
  if (y < 8) return 0xFF0000;
  if (y < 16) return 0x00FF00;
  if (y < 24) return 0x0000FF;
  return static_cast<uint32_t>((x * 4) << 16 | (y * 5) << 8 | ((x + y) & 0xFF));
}

QorTileKey Key(int w = kW, int h = kH, int32_t type = kTileTypePage) {
  return QorTileKey{{0, 0}, 1.0, 0, kViewModeSinglePage, {w, h}, 1, type};
}

class TextureTileTest : public GpuClockTest {
 protected:
  void SetUp() override {
    GpuClockTest::SetUp();
    context_ = SharedGLContext();
  }
  void TearDown() override {
    sharedApp().nightMode = false;
    GpuClockTest::TearDown();
  }
  static Ref<MiraTextureBasedTile> Plain(const QorTileKey& key = Key()) {
    return MiraTextureBasedTile::initWithKey(key, 4);
  }
  static Ref<MiraCVTextureBasedTile> Scratch(const QorTileKey& key = Key()) {
    return MiraCVTextureBasedTile::initWithKey(key, 4);
  }
  // The tile's pixels as a view would show them.
  static Ref<Image> Shown(MiraTileProtocol& tile) {
    const auto container = tile.imageContainer();
    return container ? container->CGImage() : nullptr;
  }
  static void ExpectImage(const Image* image, uint32_t (*fn)(int, int), const std::string& what) {
    ASSERT_NE(image, nullptr) << what;
    ASSERT_EQ(image->pixelWidth(), kW);
    ASSERT_EQ(image->pixelHeight(), kH);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t rgb = fn(x, y);
        const Image::RGBA8 want{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
        if (!(image->pixelAt(x, y) == want) && wrong++ < 3)
          ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(image->pixelAt(x, y).r) << " "
                        << int(image->pixelAt(x, y).g) << " " << int(image->pixelAt(x, y).b);
      }
    EXPECT_EQ(wrong, 0) << what;
  }
  MiraGLES2Context* context_ = nullptr;
};

uint32_t Red(int, int) { return 0xFF0000; }

TEST_F(TextureTileTest, PlainTileOwnsATextureAndAnswersNothingForCpuOperations) {
  auto tile = Plain();
  EXPECT_EQ(tile->state(), kTileStateAllocated);
  EXPECT_NE(tile->texture(), 0u);
  EXPECT_EQ(tile->surfaceKind(), 1);
  EXPECT_EQ(tile->overlayRequirement(), kOverlayRequirementUnknown);
  EXPECT_EQ(tile->activeBuffer(), nullptr);
  size_t stride = 7;
  EXPECT_EQ(tile->checkOut(0, 0, kW, kH, &stride), nullptr);
  tile->setTileState(kTileStatePainted);
  tile->setTileState(kTileStateDiscarded);
  tile->setTileState(kTileStatePainted);
  EXPECT_EQ(tile->state(), kTileStateDiscarded);
  // A size past the GL limit leaves the tile without texture, unallocated.
  auto huge = Plain(Key(1 << 20, 4));
  EXPECT_EQ(huge->state(), kTileStateUnallocated);
  EXPECT_EQ(huge->texture(), 0u);
  EXPECT_EQ(huge->imageContainer(), nullptr);
}

// The rows of an intermediate blit are the surface's (blue, green, red, unused): the red band stays
// red on screen, and the rows read back for a memory surface are the rows that went in.
TEST_F(TextureTileTest, SurfaceRowsKeepTheirColoursIntoTheTextureAndBack) {
  QorTileIOS handle{Ref<MiraTileProtocol>(Plain())};
  const std::vector<uint8_t> rows = SurfaceRows(kW, kH, Pattern);
  handle.copyPixels(rows.data(), rows.size(), kW, false);
  auto* tile = static_cast<MiraTextureBasedTile*>(handle.platformTile());
  ExpectImage(Shown(*tile).get(), Pattern, "shown");

  std::vector<uint8_t> back(rows.size() + 16, 0xAB);
  tile->copyPixelsTo(back.data(), rows.size(), kW);
  std::vector<uint8_t> want = rows;
  for (size_t i = 3; i < want.size(); i += 4) want[i] = 0xFF;
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + rows.size()), want);
  EXPECT_EQ(back[rows.size()], 0xAB) << "nothing past the bytes asked for";

  // Short buffers: the whole pixels that fit, and rows past the given ones are left black.
  std::vector<uint8_t> part(kW * 4 + 10, 0xAB);
  tile->copyPixelsTo(part.data(), kW * 4 + 6, kW);
  EXPECT_EQ(std::vector<uint8_t>(part.begin(), part.begin() + kW * 4 + 4),
            std::vector<uint8_t>(want.begin(), want.begin() + kW * 4 + 4));
  EXPECT_EQ(part[kW * 4 + 4], 0xAB);
  tile->copyPixels(rows.data(), rows.size() / 2, kW);
  ExpectImage(Shown(*tile).get(), [](int x, int y) { return y < kH / 2 ? Pattern(x, y) : 0u; }, "half");
}

// What the engine's CPU repaint of an overlay starts from: the tile's pixels, not stale memory.
TEST_F(TextureTileTest, CompatibleSurfaceStartsFromTheTilePixels) {
  QorTileIOS handle{Ref<MiraTileProtocol>(Plain())};
  const std::vector<uint8_t> rows = SurfaceRows(kW, kH, Pattern);
  handle.copyPixels(rows.data(), rows.size(), kW, false);
  for (const bool night : {false, true}) {
    sharedApp().nightMode = night;
    std::unique_ptr<zqdoc::Surface> copy(handle.createCompatibleSurface(zqdoc::kMemorySurface, true));
    auto* bitmap = dynamic_cast<QorBitmap*>(copy.get());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->getPixelLayout(), 34);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 12}, std::pair{9, 20}, std::pair{63, 47}}) {
      const uint8_t* p = bitmap->data() + bitmap->rowBytes() * y + x * 4;
      const uint32_t rgb = Pattern(x, y);
      uint8_t b = rgb & 0xFF, g = (rgb >> 8) & 0xFF, r = (rgb >> 16) & 0xFF;
      if (night) b = g = r = static_cast<uint8_t>(255 - (r + g + b) / 3);
      EXPECT_EQ(p[0], b) << night << " " << x << "," << y;
      EXPECT_EQ(p[1], g) << night << " " << x << "," << y;
      EXPECT_EQ(p[2], r) << night << " " << x << "," << y;
    }
  }
  std::unique_ptr<zqdoc::Surface> blank(handle.createCompatibleSurface(zqdoc::kMemorySurface, false));
  auto* bitmap = dynamic_cast<QorBitmap*>(blank.get());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->data()[0], 0xC0);
  EXPECT_EQ(handle.createCompatibleSurface(zqdoc::kGpuSurface, true), nullptr);
}

TEST_F(TextureTileTest, GpuCopyTakesTheSourcePixelsAndMarksTheCopyInitialized) {
  QorTileIOS page{Ref<MiraTileProtocol>(Plain())};
  QorTileIOS overlay{Ref<MiraTileProtocol>(Plain())};
  const std::vector<uint8_t> rows = SurfaceRows(kW, kH, Pattern);
  OnDocumentThread([&] {
    page.copyPixels(rows.data(), rows.size(), kW, false);
    overlay.copyPixels(page);
  });
  auto* copy = static_cast<MiraTextureBasedTile*>(overlay.platformTile());
  EXPECT_TRUE(copy->initialized());
  ExpectImage(Shown(*copy).get(), Pattern, "copy");

  // Sources of another size or class are our own bugs.
  QorTileIOS smaller{Ref<MiraTileProtocol>(Plain(Key(kW, kH - 1)))};
  QorTileIOS memory{Ref<MiraTileProtocol>(MiraTile::initWithKey(Key(), 4))};
  QorTileIOS scratch{Ref<MiraTileProtocol>(Scratch())};
  for (QorTileIOS* source : {&smaller, &memory, &scratch}) EXPECT_THROW(overlay.copyPixels(*source), ConsistencyStop);
}

// A paint of a fresh page tile starts from the placeholder grey (dark in night mode); a thumbnail or
// a tile that was copied into keeps its pixels.
TEST_F(TextureTileTest, PaintStartsFromGreyUnlessInitializedOrThumbnail) {
  struct Row {
    int32_t type;
    bool night, copied;
    uint32_t want;
  } rows[] = {{kTileTypePage, false, false, 0xC0C0C0},
              {kTileTypePage, true, false, 0x3F3F3F},
              {kTileTypeThumbnail, false, false, 0xFF0000},
              {kTileTypePage, false, true, 0xFF0000}};
  const std::vector<uint8_t> red = SurfaceRows(kW, kH, Red);
  for (const Row& r : rows) {
    sharedApp().nightMode = r.night;
    QorTileIOS handle{Ref<MiraTileProtocol>(Plain(Key(kW, kH, r.type)))};
    auto* tile = static_cast<MiraTextureBasedTile*>(handle.platformTile());
    OnDocumentThread([&] {
      handle.copyPixels(red.data(), red.size(), kW, false);
      tile->setInitialized(r.copied);
      gpu::gpuRenderContext* context = handle.acquireGpuRenderContext();
      ASSERT_NE(context, nullptr);
      EXPECT_EQ(context->isInitializedTarget(), r.copied);
      handle.releaseGpuRenderContext(context);
    });
    const Ref<Image> shown = Shown(*tile);
    ASSERT_NE(shown, nullptr);
    const Image::RGBA8 p = shown->pixelAt(10, 10);
    EXPECT_EQ((uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b, r.want) << r.type << " " << r.night;
  }
}

// The engine paints a red page into texture tiles: on the GPU, or on the CPU through the compatible
// surface when the GPU refuses; either way the tile shows red.
TEST_F(TextureTileTest, EnginePaintsARedPageIntoTheTile) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve();
  const int content = b.AddStream("", "1 0 0 rg 0 0 200 200 re f");
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] /Contents " +
                         std::to_string(content) + " 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  mira::testkit::ScratchDir dir("gpu-red-page-");
  const std::string path = WriteFile(dir.path / "red.pdf", b.Build(catalog));
  for (const bool scratch : {false, true}) {
    MiraApp::setCVTextureRenderingForTesting(scratch);
    TestLoader loader;
    auto doc = std::make_unique<QorDocument>(path, &loader);
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    const QorTileKey key = Key();
    Ref<MiraTileProtocol> platform = scratch ? Ref<MiraTileProtocol>(Scratch(key)) : Ref<MiraTileProtocol>(Plain(key));
    QorTileIOS tile(platform);
    bool ok = false;
    OnDocumentThread([&] { ok = doc->paintRect(&tile, {0, 0, kW, kH}, 4.0, QorPoint{300, 300}, 0); });
    EXPECT_TRUE(ok) << scratch;
    ExpectImage(Shown(*platform).get(), Red, scratch ? "texture-cache tile" : "texture tile");
    DestroyDocument(doc);
  }
}

TEST_F(TextureTileTest, ScratchTileBorrowsTheTextureForOnePaintAndKeepsAnImage) {
  MiraApp::setCVTextureRenderingForTesting(true);
  QorTileIOS handle{Ref<MiraTileProtocol>(Scratch())};
  auto* tile = static_cast<MiraCVTextureBasedTile*>(handle.platformTile());
  EXPECT_EQ(tile->state(), kTileStateAllocated);
  EXPECT_EQ(tile->gpuTexture(), nullptr);
  EXPECT_EQ(tile->image(), nullptr);
  const std::vector<uint8_t> rows = SurfaceRows(kW, kH, Pattern);
  OnDocumentThread([&] {
    gpu::gpuRenderContext* context = handle.acquireGpuRenderContext();
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->isInitializedTarget());
    EXPECT_NE(tile->gpuTexture(), nullptr);
    handle.copyPixels(rows.data(), rows.size(), kW, false);
    handle.releaseGpuRenderContext(context);
  });
  EXPECT_EQ(tile->gpuTexture(), nullptr);
  const Ref<Image> kept = tile->cachedImageRef();
  ExpectImage(kept.get(), Pattern, "kept");

  // The next paint (an overlay) starts from the kept image.
  std::vector<uint8_t> during(rows.size());
  OnDocumentThread([&] {
    gpu::gpuRenderContext* context = handle.acquireGpuRenderContext();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->isInitializedTarget());
    tile->copyPixelsTo(during.data(), during.size(), kW);
    handle.releaseGpuRenderContext(context);
  });
  EXPECT_EQ(during[0], 0x00);
  EXPECT_EQ(during[2], 0xFF) << "the red band, as blue, green, red";
  ExpectImage(tile->cachedImageRef().get(), Pattern, "after the second paint");

  // Copies share the image; the rows for a memory surface come from it.
  QorTileIOS other{Ref<MiraTileProtocol>(Scratch())};
  other.copyPixels(handle);
  auto* copy = static_cast<MiraCVTextureBasedTile*>(other.platformTile());
  EXPECT_EQ(copy->cachedImageRef().get(), tile->cachedImageRef().get());
  std::unique_ptr<zqdoc::Surface> surface(other.createCompatibleSurface(zqdoc::kMemorySurface, true));
  auto* bitmap = dynamic_cast<QorBitmap*>(surface.get());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->data()[2], 0xFF);
  EXPECT_EQ(bitmap->data()[0], 0x00);
  copy->releaseCachedCGImage();
  EXPECT_EQ(copy->image(), nullptr);
}

}  // namespace
}  // namespace talvoreader::testing
