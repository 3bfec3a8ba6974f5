// Painting real files through the renderer: page content against the engine's own drawing of the
// page (what `mira render --no-annotations` writes), tiles against one paint, and every page in
// single-page and continuous mode without a crash or a hang.
#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/Error.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/HangWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

using CorpusDocument = testing::RenderedCorpusDocument;

int32_t DevicePixels(double v) {
  const double c = std::ceil(v - 0.01);
  return static_cast<int32_t>(c < 1 ? 1 : c);
}

// First pages whose painting differs from the engine's drawing, and why.
const std::map<std::string, const char*> kKnownDifferences = {};

TEST(PDFPaintCorpusTest, PageContentEqualsTheEnginesDrawing) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  int compared = 0, unopened = 0;
  std::vector<std::string> differing;
  const std::vector<CorpusFile>& files = Corpus();
  for (size_t i = 0; i < files.size(); i += 4) {
    const CorpusFile& f = files[i];
    CorpusDocument d(f);
    if (!d.ready() || !d.renderer || d.doc->getIntPageCount() < 1) {
      // Files that neither plain rendering nor the document layer opens (not PDF, or damaged
      // beyond repair): qpdf/3, bad-direct-root, issue-101, issue-146, issue-150, pdfjs/issue9105_other.
      ++unopened;
      continue;
    }
    SCOPED_TRACE(f.rel);
    namespace render = velloria::pdf::render;
    // The drawing `mira render --no-annotations --dpi 50` makes of the page.
    float box[4] = {0, 0, 612, 792};
    int32_t rotation = 0;
    float unit = 1;
    try {
      const velloria::pdf::store::Dictionary page = velloria::pdf::document::GetPageDictionary(*d.doc->store(), 0);
      render::GetPageBox(page, box, rotation);
      unit = render::PageUserUnit(page);
    } catch (const velloria::error&) {
      ++unopened;
      continue;
    }
    if (unit != 1) {
      // The reader shows pages in points; plain rendering scales by /UserUnit.
      differing.push_back(f.rel + " (UserUnit)");
      continue;
    }
    int32_t w = 0, h = 0;
    const render::Matrix m = render::PageMatrix(box, rotation, 50.0f / 72.0f, w, h);
    HeadlessSurface expected(514, w, h);
    render::PaintClient quiet([] { return 0.0; });
    render::DrawPageIntoPixels(&quiet, *d.doc->record(), 0, m, expected.data(), w, h,
                               static_cast<uint32_t>(expected.rowBytes()), false);

    double pw = 0, ph = 0;
    d.renderer->getPageSize(&pw, &ph, 0);
    d.renderer->setEnvironmentMatrix(zqdoc::Matrix{50.0 / 72, 0, 0, 50.0 / 72, 0, 0});
    const int32_t vw = DevicePixels(pw * 50 / 72), vh = DevicePixels(ph * 50 / 72);
    HeadlessSurface painted(514, vw, vh);
    d.renderer->paint(zqdoc::Matrix{}, 0, 0, vw, vh, &painted, 0, 1);
    ++compared;
    const auto known = kKnownDifferences.find(f.rel);
    if (vw != w || vh != h || painted.pixels() != expected.pixels()) {
      if (known == kKnownDifferences.end()) {
        ADD_FAILURE() << f.rel << ": painted " << vw << "x" << vh << ", drawn " << w << "x" << h;
      }
    } else {
      EXPECT_EQ(known, kKnownDifferences.end()) << f.rel << " now agrees: take it off the list";
    }
  }
  std::printf("compared %d first pages; %d files not opened; %zu with /UserUnit\n", compared, unopened,
              differing.size());
  EXPECT_GT(compared, 100);
}

// Paints (0, 0)-(w, h) of the view whole and as tiles of 256 pixels and expects the same pixels,
// unless a drawing stopped at damaged data: each tile meets that data at another place, or not at all.
void ExpectTilesEqualWhole(CorpusDocument& d, const zqdoc::Matrix& m, int32_t w, int32_t h, int flags,
                           const std::string& what, int& damaged) {
  PDFRenderer& r = *d.renderer;
  HeadlessSurface whole(514, w, h), tiled(514, w, h);
  r.paint(m, 0, 0, w, h, &whole, -1, flags);
  for (int32_t y = 0; y < h; y += 256)
    for (int32_t x = 0; x < w; x += 256) r.paint(m, x, y, std::min(x + 256, w), std::min(y + 256, h), &tiled, -1, flags);
  // The document's error list keeps each text once: any report of the document so far counts.
  if (d.client.errorListChanges() > 0 || !d.client.errors().empty() || !d.rendererClient.errors().empty()) {
    ++damaged;
    return;
  }
  // Files whose tiles differ from one paint, with the largest difference allowed and why. Pages
  // are drawn through one matrix whatever the tile, as bands are; but some of the engine's painters
  // step across a row from the left edge of what they draw, so a tile edge inside an image or a
  // shading moves its samples by a rounding.
  static const std::map<std::string, int> kKnownDifferences = {
      {"qpdf/numeric-and-string-1.pdf", 2},  // a scaled image crosses a tile edge
  };
  const std::string file = what.substr(0, what.find(' '));
  const auto known = kKnownDifferences.find(file);
  int largest = 0;
  for (size_t i = 0; i < whole.pixels().size(); ++i)
    largest = std::max(largest, std::abs(whole.pixels()[i] - tiled.pixels()[i]));
  EXPECT_LE(largest, known == kKnownDifferences.end() ? 0 : known->second) << what;
}

TEST(PDFPaintCorpusTest, TilesEqualOnePaint) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  int files = 0, damaged = 0;
  const std::vector<CorpusFile>& all = Corpus();
  for (size_t i = 0; i < all.size() && files < 80; i += 5) {
    const CorpusFile& f = all[i];
    CorpusDocument d(f);
    if (!d.ready() || d.doc->getIntPageCount() < 1) continue;
    ++files;
    PDFRenderer& r = *d.renderer;
    const double s = 100.0 / 72;
    r.setEnvironmentMatrix(zqdoc::Matrix{s, 0, 0, s, 0, 0});
    double pw = 0, ph = 0;
    r.getPageSize(&pw, &ph, 0);
    const int32_t w = DevicePixels(pw * s), h = DevicePixels(ph * s);
    if (static_cast<int64_t>(w) * h > 4000 * 4000) continue;
    ExpectTilesEqualWhole(d, zqdoc::Matrix{}, w, h, 3, f.rel + " single page", damaged);
    // Continuous: the first pages of the column, with their decorations.
    r.setPagingMode(zqdoc::kContinuousMode);
    ExpectTilesEqualWhole(d, zqdoc::Matrix{1, 0, 0, 1, 8, 8}, w + 40, std::min<int32_t>(2 * h + 40, 3000), 3,
                          f.rel + " continuous", damaged);
  }
  std::printf("tiles of %d files; %d paints met damaged data\n", files, damaged);
  EXPECT_GT(files, 10);
}

// Every page of every file painted at 20 dpi in one paging mode (continuous pages in tiles of 128
// pixels across the page's place in the column), with a time limit per page.
void PaintEveryPage(int mode) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  mira::testkit::HangWatch watchdog(std::chrono::seconds(300), "painting");
  const double s = 20.0 / 72;
  int pages = 0;
  for (const CorpusFile& f : Corpus()) {
    CorpusDocument d(f);
    if (!d.ready()) continue;
    PDFRenderer& r = *d.renderer;
    r.setEnvironmentMatrix(zqdoc::Matrix{s, 0, 0, s, 0, 0});
    r.setPagingMode(mode);
    const int32_t count = d.doc->getIntPageCount();
    for (int32_t p = 0; p < count; ++p) {
      watchdog.start(f.rel + " page " + std::to_string(p + 1) + " mode " + std::to_string(mode));
      double pw = 0, ph = 0;
      r.getPageSize(&pw, &ph, p);
      const int32_t w = std::min(DevicePixels(pw * s), 2000), h = std::min(DevicePixels(ph * s), 2000);
      HeadlessSurface surface(514, w, h);
      if (mode == zqdoc::kSinglePageMode) {
        r.paint(zqdoc::Matrix{}, 0, 0, w, h, &surface, p, 3);
      } else {
        const zqdoc::Matrix m{1, 0, 0, 1, 0, -r.pageTop(p)};
        for (int32_t y = 0; y < h; y += 128)
          for (int32_t x = 0; x < w; x += 128)
            r.paint(m, x, y, std::min(x + 128, w), std::min(y + 128, h), &surface, -1, 3);
      }
      EXPECT_EQ(surface.checkOuts(), surface.checkIns()) << f.rel;
      ++pages;
    }
  }
  watchdog.start("");
  std::printf("painted %d pages\n", pages);
}

TEST(PDFPaintCorpusTest, EveryPageInSinglePageMode) { PaintEveryPage(zqdoc::kSinglePageMode); }

TEST(PDFPaintCorpusTest, EveryPageInContinuousMode) { PaintEveryPage(zqdoc::kContinuousMode); }

}  // namespace
}  // namespace vellodoc
