// Thumbnails of corpus pages painted through the thumbnail manager against `mira render` of the
// same pages at the thumbnail's resolution.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorThumbnailManagerIOS.h"
#include "talvoreader/iOS/QorTileCacheIOS.h"
#include "testkit/Corpus.h"
#include "testkit/PpmImage.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

// Counts files that loaded, not files looked at; the test fails at the end if the corpus yields
// fewer.
constexpr int kFiles = 30;
constexpr int kMaxPages = 6;

class NoRedraws : public QorDocViewManager {
 public:
  using QorDocViewManager::QorDocViewManager;
};

using mira::testkit::Ppm;
using mira::testkit::ReadPpm;

class QorThumbnailManagerCorpusTest : public ReaderClockTest {
 protected:
  // The checks come before the base set-up, so a machine without the corpus or the tool skips the
  // test without preparing the application.
  void SetUp() override {
    if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
    if (!std::filesystem::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
    ReaderClockTest::SetUp();
    MiraTile::setUseMemoryMappedBuffersForTesting(true);
  }
  void TearDown() override {
    // An empty optional removes the override, so that later tests get the default buffers again.
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
};

// Within the pixel check: the page's pixels inside a one-pixel band at the far edges (where the two
// round the page's size differently) aside, fewer than 0.5 % differ by more than 64 in a channel.
TEST_F(QorThumbnailManagerCorpusTest, ThumbnailsMatchMiraRender) {
  mira::testkit::ScratchDir dir("mira-thumbnail-corpus-");
  QorDocViewNavigationListener listener;
  int files = 0, compared = 0;
  for (const CorpusFile& f : Corpus()) {
    if (files >= kFiles) break;
    // Files with no expected page or a size above 1,500,000 are passed over and do not count
    // towards kFiles.
    if (f.expected_pages() < 1 || !f.facts.value("size", nlohmann::json(0)).is_number() ||
        f.facts["size"].get<double>() > 1500000)
      continue;
    TestLoader loader({f.password()});
    auto doc = std::make_unique<QorDocument>(f.path.string(), &loader);
    OpenDocument(*doc);
    if (doc->getLoadState() != kLoadStateLoaded) {
      DestroyDocument(doc);
      continue;
    }
    SCOPED_TRACE(f.rel);
    ++files;
    {
      // The inner block ends before DestroyDocument, so the manager, navigation state and view
      // manager are gone before the document they point to.
      NoRedraws viewManager(doc.get());
      QorDocViewNavigationState navigation(&listener, doc.get(), 1536, 2048);
      // Fixed answers make the cache independent of the machine's memory; the last one matches the
      // 1536 x 2048 view given to the navigation state.
      QorTileCacheResources resources{[] { return uint64_t{100000}; }, [] { return uint64_t{0}; },
                                      [] { return uint64_t{100000}; }, [] { return uint64_t{1536 * 2048}; }};
      QorThumbnailManagerIOS manager(&viewManager, std::make_unique<QorTileCacheIOS>(resources));
      manager.setNavigationState(&navigation);
      const int pages = std::min(navigation.getNumPages(), kMaxPages);
      for (int p = 0; p < pages; ++p) {
        const QorTileKey key = manager.getThumbnailTileKey(p);
        QorTileObj tile;
        // Asked on the document thread, the manager paints before it returns, so the tile is ready
        // without settling.
        OnDocumentThread([&] { tile = manager.requestThumbnail(p, true); });
        ASSERT_EQ(tile.getState(), kTileStatePainted) << "page " << p + 1;
        const double pointsW = navigation.mPagesWidthValueAtIndex(p) / navigation.getDeviceScale();
        const double pointsH = navigation.mPagesHeightValueAtIndex(p) / navigation.getDeviceScale();
        // The smaller ratio keeps the page inside the tile on both sides. A 612 x 792 page with a
        // 125 x 162 tile gives 72 * min(0.20425, 0.20455), about 14.7 dpi.
        const double dpi = 72.0 * std::min(key.mTileSize.width / pointsW, key.mTileSize.height / pointsH);
        // Pages of a few points get thumbnails beyond what `mira render` draws.
        if (dpi > 2400) continue;
        ++compared;
        const std::string out = (dir.path / "t.ppm").string();
        std::vector<std::string> argv = {mira::testkit::MiraPath(), "render", f.path.string(), "--page",
                                         std::to_string(p + 1), "--dpi", std::to_string(dpi), "--no-annotations",
                                         "--threads", "1", "--force", "-o", out};
        // Position 2 is just after "render", so the option lands before the file's path.
        if (!f.password().empty()) argv.insert(argv.begin() + 2, {"--password", f.password()});
        // Each page writes to the same path; without this a failed render would be compared with
        // the previous page's image.
        std::filesystem::remove(out);
        const auto run = mira::testkit::RunProcess(argv, 120);
        const Ppm ppm = ReadPpm(out);
        if (ppm.w < 1) {
          ADD_FAILURE() << "page " << p + 1 << ": mira render wrote no image at " << dpi << " dpi: " << run.err;
          continue;
        }
        // Takes the size both images share, less the last column and row: 125 against 126 wide
        // compares 124 columns.
        const int w = std::min(ppm.w, key.mTileSize.width) - 1, h = std::min(ppm.h, key.mTileSize.height) - 1;
        size_t stride = 0;
        // The stride is in bytes and is used for each row step rather than width * 4. The checkout
        // is given back after the loop.
        const uint8_t* mine = tile.checkOut(0, 0, key.mTileSize.width, key.mTileSize.height, &stride);
        ASSERT_NE(mine, nullptr);
        size_t far = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const uint8_t* a = mine + y * stride + x * 4;
            const auto* b = ppm.px(x, y);
            // The tile stores blue first and the PPM red first, so channels 0 and 2 are crossed.
            // The tile's fourth byte is not compared.
            if (std::abs(a[2] - b[0]) > 64 || std::abs(a[1] - b[1]) > 64 || std::abs(a[0] - b[2]) > 64) ++far;
          }
        tile.checkIn(nullptr);
        // Multiplying by 200 tests for 0.5 % without fractions: of 124 * 161 = 19964 pixels, 99
        // may differ and 100 may not. The clamp to zero keeps a negative size from turning into a
        // huge unsigned number.
        EXPECT_LE(far * 200, static_cast<size_t>(std::max(w, 0)) * std::max(h, 0))
            << "page " << p + 1 << ": " << far << " of " << w * h << " pixels differ (" << key.mTileSize.width << "x"
            << key.mTileSize.height << " against " << ppm.w << "x" << ppm.h << ")";
      }
    }
    DestroyDocument(doc);
  }
  EXPECT_EQ(files, kFiles);
  std::printf("thumbnails compared: %d pages of %d files\n", compared, files);
}

}  // namespace
}  // namespace talvoreader::testing
