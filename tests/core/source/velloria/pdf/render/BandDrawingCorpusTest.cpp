// Corpus first pages drawn as bands side by side give the pixels of the page drawn whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PageAtScale.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/jbig2/JBIG2DataBlockStream.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/ImageCache.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/WorkerPool.h"

namespace velloria::pdf::render {
namespace {

constexpr float kDpi = 36.0f;


// The first page of `path` over white paper, whole (no pool) or in `bands` bands; empty when the
// file has no page or the page is too large for a unit test.
// Page 1 of `record` drawn over white at `at`: in `bands` bands on `pool`, or whole without one.
std::vector<uint8_t> DrawInBands(DocumentRecord& record, const testing::PageAtScale& at, threadpool::pool* pool,
                                 int32_t bands) {
  std::vector<uint8_t> px = at.Paper();
  PaintClient client;
  if (pool) {
    DrawPageIntoPixelsInBands(&client, record, 0, at.m, px.data(), at.w, at.h, at.row(), false, *pool, bands);
  } else {
    DrawPageIntoPixels(&client, record, 0, at.m, px.data(), at.w, at.h, at.row(), false);
  }
  return px;
}

std::vector<uint8_t> DrawFirstPage(const std::filesystem::path& path, threadpool::pool* pool, int32_t bands,
                                   float dpi = kDpi) {
  ThreadLocalStoreScope scope;
  testing::FileDocument doc(path);
  if (document::GetPageCount(*doc.store) < 1) return {};
  store::Dictionary page = document::GetPageDictionary(*doc.store, 0);
  const testing::PageAtScale at(page, dpi / 72.0f * PageUserUnit(page));
  if (static_cast<int64_t>(at.w) * at.h > 1500 * 1500) return {};
  return DrawInBands(doc.record, at, pool, bands);
}

TEST(BandDrawingCorpusTest, FirstPagesInBandsEqualThePageDrawnWhole) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  threadpool::pool pool(4);
  int compared = 0;
  for (const mira::testkit::CorpusFile* file : mira::testkit::CorpusSweep()) {
    const mira::testkit::CorpusFile& f = *file;
    const auto encrypted = f.facts.find("encrypted");
    if (encrypted != f.facts.end() && encrypted->is_boolean() && encrypted->get<bool>()) continue;
    SCOPED_TRACE(f.rel);
    std::vector<uint8_t> whole;
    try {
      whole = DrawFirstPage(f.path, nullptr, 0);
    } catch (const velloria::error&) {
      continue;  // the file does not open; other tests cover that
    }
    if (whole.empty()) continue;
    const std::vector<uint8_t> banded = DrawFirstPage(f.path, &pool, 8);
    EXPECT_TRUE(banded == whole) << "pixels differ from the page drawn whole";
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Pages whose bands once differed from the page drawn whole: an image clipped by a clip path (its
// edge rows were filtered with the image rows beyond the clip when drawn in bands), and a fill whose
// box ends on a band's top edge in float arithmetic (the band dropped it, though its coverage reaches
// the band's first row).
TEST(BandDrawingCorpusTest, BandEdgesAndClippedImagesGiveThePixelsOfThePageDrawnWhole) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  threadpool::pool pool(4);
  int compared = 0;
  for (const auto& f : corpus) {
    if (f.rel != "pdfjs/issue19971.pdf" && f.rel != "pdfjs/prefilled_f1040.pdf") continue;
    SCOPED_TRACE(f.rel);
    const std::vector<uint8_t> whole = DrawFirstPage(f.path, nullptr, 0, 100.0f);
    ASSERT_FALSE(whole.empty());
    for (const int32_t bands : {2, 3, 8}) {
      SCOPED_TRACE(bands);
      EXPECT_TRUE(DrawFirstPage(f.path, &pool, bands, 100.0f) == whole) << "pixels differ from the page drawn whole";
    }
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "pages absent from the corpus";
}

// A JBIG2 image decodes whole before its first row: the bands of a page share one decode (through
// the image cache) instead of each decoding the image again. The damaged copies declare a region of
// 4 194 327 x 23 pixels in 54 bytes (a fuzzed file that took seconds per band), and an image taller
// than the JBIG2 page (its last rows are missing).
TEST(BandDrawingCorpusTest, BandsShareOneDecodeOfAJBIG2Image) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  data_io::InstallJBIG2DecodeFilter();
  struct Row {
    const char* what;
    size_t offset;  // a byte changed (0 for none) ...
    char value;
    const char* from;  // ... or a text replaced ("" for none)
    const char* to;
  };
  const Row rows[] = {{"as stored", 0, 0, "", ""},
                      {"a region's width damaged", 1176, 0x40, "", ""},
                      {"image taller than its data", 0, 0, "/Height 400", "/Height 700"}};
  int compared = 0;
  for (const auto& f : corpus) {
    if (f.rel != "pdfjs/bitmap-composite-or-xor-replace-refine.pdf") continue;
    const std::string original = mira::testkit::ReadFileBytes(f.path);
    mira::testkit::ScratchDir dir("mira-band-jbig2-");
    ASSERT_GT(original.size(), rows[1].offset);
    ASSERT_EQ(original[rows[1].offset], 0);  // a high byte of the region's width
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      std::string bytes = original;
      if (r.offset) bytes[r.offset] = r.value;
      if (*r.from) {
        const size_t at = bytes.find(r.from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, std::string_view(r.from).size(), r.to);
      }
      const std::filesystem::path file = dir.path / "page.pdf";
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      auto draw = [&](threadpool::pool* pool, size_t* cached) {
        ThreadLocalStoreScope scope;
        testing::FileDocument doc(file);
        const testing::PageAtScale at(document::GetPageDictionary(*doc.store, 0), kDpi / 72.0f);
        std::vector<uint8_t> px = DrawInBands(doc.record, at, pool, 8);
        *cached = GetImageCaches(doc.record.caches()).rows.size();
        return px;
      };
      threadpool::pool pool(4);
      size_t wholeCached = 0, bandCached = 0;
      const std::vector<uint8_t> whole = draw(nullptr, &wholeCached);
      const std::vector<uint8_t> banded = draw(&pool, &bandCached);
      EXPECT_TRUE(banded == whole) << "pixels differ from the page drawn whole";
      EXPECT_EQ(bandCached, 1u);
      EXPECT_EQ(wholeCached, 1u);
    }
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "file absent from the corpus";
}

// A JPEG 2000 image decodes whole whatever part of it is drawn: the bands of a page, and the tiles
// of a page drawn one after another, share one decode (through the image cache) instead of each
// decoding the image again; the page drawn whole decodes it once as it streams its rows.
TEST(BandDrawingCorpusTest, BandsAndTilesShareOneDecodeOfAJPXImage) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  InstallJPXDecodeFilter();
  const mira::testkit::CorpusFile* file = nullptr;
  for (const auto& f : corpus)
    if (f.rel == "pdfjs/issue5567.pdf") file = &f;  // one page, one 1500 x 1125 JPX image filling it
  if (!file) GTEST_SKIP() << "file absent from the corpus";
  constexpr float kTileDpi = 72.0f;
  struct Case {
    const char* what;
    int32_t bands;  // 0: the page whole, -1: four tiles, else bands side by side
  };
  const Case cases[] = {{"whole", 0}, {"2 bands", 2}, {"8 bands", 8}, {"4 tiles", -1}};
  threadpool::pool pool(4);
  std::vector<uint8_t> whole;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreadLocalStoreScope scope;
    testing::FileDocument doc(file->path);
    const testing::PageAtScale page(document::GetPageDictionary(*doc.store, 0), kTileDpi / 72.0f);
    const uint64_t before = JPG2KStream::DecodesBegun();
    std::vector<uint8_t> px;
    if (c.bands >= 0) {
      px = DrawInBands(doc.record, page, c.bands > 0 ? &pool : nullptr, c.bands);
    } else {
      // Quarters of the page, each drawn on its own as the reader draws its tiles.
      PaintClient client;
      const int32_t tw = page.w / 2, th = page.h / 2;
      for (int32_t ty = 0; ty < 2; ++ty)
        for (int32_t tx = 0; tx < 2; ++tx) {
          std::vector<uint8_t> tile(static_cast<size_t>(tw) * static_cast<size_t>(th) * 4, 255);
          Matrix at = page.m;
          at.e -= static_cast<float>(tx * tw);
          at.f -= static_cast<float>(ty * th);
          DrawPageIntoPixels(&client, doc.record, 0, at, tile.data(), tw, th, static_cast<uint32_t>(tw) * 4, false);
        }
    }
    EXPECT_EQ(JPG2KStream::DecodesBegun() - before, 1u) << "decodes of the page's one image";
    if (c.bands == 0) whole = px;
    if (c.bands > 0) {
      EXPECT_TRUE(px == whole) << "pixels differ from the page drawn whole";
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::render
