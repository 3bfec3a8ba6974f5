// The pages of the largest corpus files (up to kMaxPages each) drawn through one document record
// each, under memory ceilings that bind:
// - without limits, where the caches keep every display list, image, font and character map: the
//   reference pixels and what the file takes when nothing is reclaimed;
// - under a 64 MiB ceiling with a reclaim threshold so low that caches are evicted and rebuilt all
//   the time: what drawing the file needs at the least;
// - under a ceiling between the two and no reclaim threshold: only the ceiling's own reclaim keeps
//   the tracked heap below it, and the pixels stay the same;
// - under a ceiling below what a page needs: pages fail as out of memory (nothing else, no crash),
//   and the same record draws them again once the ceiling is lifted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "velloria/dct/JPGStream.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/jbig2/JBIG2DataBlockStream.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/RenderEvents.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/MemoryGlobals.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria::pdf::render {
namespace {

constexpr uint64_t kCeiling = uint64_t{64} << 20;
constexpr size_t kFiles = 20;
constexpr float kDpi = 50.0f;
constexpr int32_t kMaxPages = 25;  // per file, to keep the run short
// The purge itself allocates its bookkeeping past the ceiling (it must not re-enter itself): the
// tracked peak may pass a ceiling by that much.
constexpr uint64_t kPurgeBookkeeping = uint64_t{64} << 10;

struct Client final : PaintClient {
  void DrawingFinished(const velloria::error* e) override {
    if (e && !failed) code = e->code;
    failed = failed || e != nullptr;
  }
  void ReportEvent(int32_t a, int32_t b, int32_t c) override {
    const int32_t (&e)[3] = kEventUnsupportedImage;
    if (a == e[0] && b == e[1] && c == e[2]) imageLeftOut = true;
  }
  bool failed = false;
  int32_t code = -1;
  bool imageLeftOut = false;  // an image was left out and reported (one it could not hold, say)
};

// The pages of one file: a hash per page (0 for a page that failed), the codes of the failures, and
// for each page whether it reported an image it left out.
struct Drawn {
  std::vector<uint64_t> hashes;
  std::vector<int32_t> failures;
  std::vector<bool> imagesLeftOut;
};

uint64_t Hash(const std::vector<uint8_t>& px) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : px) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Every page drawn through `record`, so that its caches carry over from page to page.
Drawn DrawAllPages(store::Store& store, DocumentRecord& record) {
  Drawn out;
  int32_t pages = 0;
  try {
    pages = std::min<int32_t>(document::GetPageCount(store), kMaxPages);
  } catch (const velloria::error& e) {
    out.failures.push_back(e.code);
  } catch (const std::bad_alloc&) {
    out.failures.push_back(velloria::kVellorRuntimeOutOfMemoryErr);
  }
  for (int32_t i = 0; i < pages; ++i) {
    Client client;
    std::vector<uint8_t> px;
    try {
      store::Dictionary page = document::GetPageDictionary(store, i);
      float box[4];
      int32_t rotation = 0;
      GetPageBox(page, box, rotation);
      int32_t w = 0, h = 0;
      const Matrix m = PageMatrix(box, rotation, kDpi / 72.0f, w, h);
      if (w <= 0 || h <= 0 || w > 2000 || h > 2000) {
        out.hashes.push_back(0);
        out.imagesLeftOut.push_back(false);
        continue;
      }
      px.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
      const uint32_t row = static_cast<uint32_t>(w) * 4;
      DrawPageIntoPixels(&client, record, i, m, px.data(), w, h, row, false);
      DrawAnnotationsIntoPixels(&client, record, i, m, px.data(), w, h, row, false, false);
    } catch (const velloria::error& e) {
      if (!client.failed) client.code = e.code;
      client.failed = true;
    } catch (const std::bad_alloc&) {
      if (!client.failed) client.code = velloria::kVellorRuntimeOutOfMemoryErr;
      client.failed = true;
    }
    out.hashes.push_back(client.failed ? 0 : Hash(px));
    out.imagesLeftOut.push_back(client.imageLeftOut);
    if (client.failed) out.failures.push_back(client.code);
  }
  return out;
}

Drawn DrawAllPages(const std::filesystem::path& path) {
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::FileDataStore::Open(path.string()));
  DocumentRecord record(store);
  return DrawAllPages(*store, record);
}

namespace md = kz4::memory_detail;

// The tracked peak while `draw` runs, counted from the usage at its start.
template <class F>
uint64_t PeakOf(F&& draw) {
  const auto u = md::get_usage();
  md::globals::peak.store(u.small_bytes + u.large_bytes);
  draw();
  return md::get_usage().peak;
}

// Restores the limits and the ceiling the test found.
struct LimitsScope {
  LimitsScope() : saved(md::get_limits()), ceiling(md::memory_ceiling()) {}
  ~LimitsScope() {
    md::set_memory_ceiling(ceiling);
    md::set_memory_limits(saved.reclaim_threshold, saved.reclaim_amount, saved.hard_limit, 512000);
  }
  md::limits saved;
  uint64_t ceiling;
};

void NoLimits() {
  md::set_memory_ceiling(md::kNoLimit);
  md::set_memory_limits(md::kNoLimit, 0, md::kNoLimit, 512000);
}

TEST(MemoryCeilingCorpusTest, LargestFilesDrawTheSameUnderCeilingsThatBind) {
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus()) {
    if (f.facts.contains("encrypted") && f.facts["encrypted"].is_boolean() && f.facts["encrypted"].get<bool>()) continue;
    files.push_back(&f);
  }
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) {
    return std::filesystem::file_size(a->path) > std::filesystem::file_size(b->path);
  });
  // The largest kFiles; where the sweep is thinned, every CorpusStride()-th of them, so that the
  // sample still spans their sizes (the very largest alone may all need what they keep).
  files.resize(std::min(files.size(), kFiles));
  std::vector<const mira::testkit::CorpusFile*> sample;
  for (size_t i = 0; i < files.size(); i += mira::testkit::CorpusStride()) sample.push_back(files[i]);
  files = std::move(sample);

  (void)SharedApplicationContext();  // applies the preferences first, so ours are the last word
  // The image decoders the reader and the commands install: a JPEG, JPEG 2000 or JBIG2 image is
  // decoded under the ceiling too, not left undrawn.
  InstallDCTDecodeFilter();
  InstallJPXDecodeFilter();
  data_io::InstallJBIG2DecodeFilter();
  const LimitsScope restore;
  struct Figures {
    Drawn unlimited, least, bound;
    uint64_t kept = 0;      // tracked peak when the caches keep everything
    uint64_t needed = 0;    // tracked peak when the caches are reclaimed all the time
    uint64_t ceiling = 0;   // the ceiling between the two, 0 when the file leaves no room between
    uint64_t bound_peak = 0;
  };
  std::vector<Figures> figures(files.size());
  auto draw = [](const mira::testkit::CorpusFile& f) {
    try {
      return DrawAllPages(f.path);
    } catch (const velloria::error&) {
      return Drawn{};  // does not open; compared as such
    }
  };
  for (size_t i = 0; i < files.size(); ++i) {
    Figures& g = figures[i];
    NoLimits();
    g.kept = PeakOf([&] { g.unlimited = draw(*files[i]); });
    md::set_memory_ceiling(kCeiling);
    md::set_memory_limits(uint64_t{1} << 20, uint64_t{1} << 20, md::kNoLimit, 512000);
    g.needed = PeakOf([&] { g.least = draw(*files[i]); });
    EXPECT_LE(g.needed, kCeiling + kPurgeBookkeeping) << files[i]->rel;
    EXPECT_EQ(g.least.hashes, g.unlimited.hashes) << files[i]->rel << ": reclaimed all the time";
    // Only the ceiling reclaims: halfway between what the file needs and what it keeps.
    if (g.kept > g.needed + g.needed / 4) {
      g.ceiling = g.needed + (g.kept - g.needed) / 2;
      md::set_memory_ceiling(g.ceiling);
      md::set_memory_limits(md::kNoLimit, 0, md::kNoLimit, 512000);
      g.bound_peak = PeakOf([&] { g.bound = draw(*files[i]); });
      EXPECT_LE(g.bound_peak, g.ceiling + kPurgeBookkeeping) << files[i]->rel;
      EXPECT_EQ(g.bound.hashes, g.unlimited.hashes) << files[i]->rel << ": under a ceiling of "
                                                    << g.ceiling << " bytes";
    }
    std::printf("%-45s %3zu pages, tracked peak %6.1f MiB kept, %5.1f MiB needed, %5.1f MiB under %5.1f MiB\n",
                files[i]->rel.c_str(), g.unlimited.hashes.size(), double(g.kept) / 1048576.0,
                double(g.needed) / 1048576.0, double(g.bound_peak) / 1048576.0, double(g.ceiling) / 1048576.0);
  }
  // The ceiling bound somewhere: files that keep more than it let it reclaim their caches.
  const size_t bound = static_cast<size_t>(
      std::count_if(figures.begin(), figures.end(), [](const Figures& g) { return g.ceiling != 0; }));
  std::printf("files whose caches the ceiling reclaimed: %zu of %zu\n", bound, files.size());
  EXPECT_GT(bound, 0u) << "no file keeps more than it needs";

  // Below what a page needs: the file that needs most, under a quarter of that. Its pages fail as
  // out of memory and nothing else, or leave out an image they cannot hold and say so (the rest of
  // the page drawn); no page comes out different without saying why. Once the ceiling is lifted
  // the same record draws them all.
  const size_t hungry = static_cast<size_t>(
      std::max_element(figures.begin(), figures.end(),
                       [](const Figures& a, const Figures& b) { return a.needed < b.needed; }) -
      figures.begin());
  {
    ThreadLocalStoreScope scope;
    std::shared_ptr<store::Store> store;
    std::optional<DocumentRecord> record;
    try {
      store = std::make_shared<store::Store>(data_io::FileDataStore::Open(files[hungry]->path.string()));
      record.emplace(store);
      (void)document::GetPageCount(*store);  // the page tree read before the ceiling drops
    } catch (const velloria::error&) {
    }
    if (record) {
      md::set_memory_ceiling(std::max<uint64_t>(figures[hungry].needed / 4, 1));
      md::set_memory_limits(md::kNoLimit, 0, md::kNoLimit, 512000);
      const Drawn starved = DrawAllPages(*store, *record);
      NoLimits();
      const size_t leftOut =
          static_cast<size_t>(std::count(starved.imagesLeftOut.begin(), starved.imagesLeftOut.end(), true));
      EXPECT_FALSE(starved.failures.empty() && leftOut == 0)
          << files[hungry]->rel << " drew under a quarter of what it needs";
      for (int32_t code : starved.failures) EXPECT_EQ(code, velloria::kVellorRuntimeOutOfMemoryErr);
      for (size_t p = 0; p < starved.hashes.size() && p < figures[hungry].unlimited.hashes.size(); ++p) {
        if (starved.hashes[p] != 0 && !starved.imagesLeftOut[p]) {
          EXPECT_EQ(starved.hashes[p], figures[hungry].unlimited.hashes[p]) << "page " << p;
        }
      }
      std::printf("%s under %.1f MiB: %zu of %zu pages out of memory, %zu with an image left out\n",
                  files[hungry]->rel.c_str(), double(figures[hungry].needed / 4) / 1048576.0,
                  starved.failures.size(), starved.hashes.size(), leftOut);
      const Drawn again = DrawAllPages(*store, *record);
      EXPECT_EQ(again.hashes, figures[hungry].unlimited.hashes) << "after the ceiling was lifted";
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::render
