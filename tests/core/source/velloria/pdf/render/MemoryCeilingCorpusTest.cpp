// The pages of the largest corpus files (up to kMaxPages each) drawn twice through one document
// record each: once under a 64 MiB memory ceiling with a reclaim threshold so low that cached display lists, images, fonts
// and character maps are evicted and rebuilt all the time, once without limits. The tracked heap
// stays under the ceiling and both runs give the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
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

struct Client final : PaintClient {
  void DrawingFinished(const velloria::error* e) override { failed = failed || e != nullptr; }
  bool failed = false;
};

uint64_t Hash(const std::vector<uint8_t>& px) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : px) h = (h ^ b) * 1099511628211ull;
  return h;
}

// One hash per page (0 for a page that failed), every page drawn through the same record so that
// its caches carry over from page to page.
std::vector<uint64_t> DrawAllPages(const std::filesystem::path& path) {
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::FileDataStore::Open(path.string()));
  DocumentRecord record(store);
  const int32_t pages = std::min<int32_t>(document::GetPageCount(*store), kMaxPages);
  std::vector<uint64_t> hashes;
  for (int32_t i = 0; i < pages; ++i) {
    store::Dictionary page = document::GetPageDictionary(*store, i);
    float box[4];
    int32_t rotation = 0;
    GetPageBox(page, box, rotation);
    int32_t w = 0, h = 0;
    const Matrix m = PageMatrix(box, rotation, kDpi / 72.0f, w, h);
    if (w <= 0 || h <= 0 || w > 2000 || h > 2000) {
      hashes.push_back(0);
      continue;
    }
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
    Client client;
    const uint32_t row = static_cast<uint32_t>(w) * 4;
    DrawPageIntoPixels(&client, record, i, m, px.data(), w, h, row, false);
    DrawAnnotationsIntoPixels(&client, record, i, m, px.data(), w, h, row, false, false);
    hashes.push_back(client.failed ? 0 : Hash(px));
  }
  return hashes;
}

TEST(MemoryCeilingCorpusTest, LargestFilesDrawTheSameUnderTheCeiling) {
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus()) {
    if (f.facts.contains("encrypted") && f.facts["encrypted"].is_boolean() && f.facts["encrypted"].get<bool>()) continue;
    files.push_back(&f);
  }
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  std::sort(files.begin(), files.end(), [](auto* a, auto* b) {
    return std::filesystem::file_size(a->path) > std::filesystem::file_size(b->path);
  });
  // The corpus sweep's share of them where the sweep is thinned, the largest first.
  files.resize(std::min(files.size(), mira::testkit::SweepShare(kFiles)));

  (void)SharedApplicationContext();  // applies the preferences first, so ours are the last word
  namespace md = kz4::memory_detail;
  const md::limits saved = md::get_limits();
  const uint64_t savedCeiling = md::memory_ceiling();

  std::vector<std::vector<uint64_t>> limited;
  uint64_t worstPeak = 0;
  md::set_memory_ceiling(kCeiling);
  md::set_memory_limits(uint64_t{1} << 20, uint64_t{1} << 20, md::kNoLimit, 512000);
  const auto t0 = std::chrono::steady_clock::now();
  for (const auto* f : files) {
    const auto u = md::get_usage();
    md::globals::peak.store(u.small_bytes + u.large_bytes);
    const auto f0 = std::chrono::steady_clock::now();
    try {
      limited.push_back(DrawAllPages(f->path));
    } catch (const velloria::error&) {
      limited.emplace_back();  // does not open; compared as such below
    }
    const uint64_t peak = md::get_usage().peak;
    worstPeak = std::max(worstPeak, peak);
    EXPECT_LE(peak, kCeiling) << f->rel;
    const auto fms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - f0);
    std::printf("%-45s %3zu pages, tracked peak %5.1f MiB, %6lld ms\n", f->rel.c_str(), limited.back().size(),
                double(peak) / 1048576.0, static_cast<long long>(fms.count()));
  }
  const auto t1 = std::chrono::steady_clock::now();
  std::printf("largest tracked peak under the ceiling: %.1f MiB\n", double(worstPeak) / 1048576.0);

  md::set_memory_ceiling(savedCeiling);
  md::set_memory_limits(md::kNoLimit, 0, md::kNoLimit, 512000);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]->rel);
    std::vector<uint64_t> unlimited;
    try {
      unlimited = DrawAllPages(files[i]->path);
    } catch (const velloria::error&) {
    }
    EXPECT_EQ(limited[i], unlimited);
  }
  const auto t2 = std::chrono::steady_clock::now();
  using ms = std::chrono::milliseconds;
  std::printf("drawing time: %lld ms under the ceiling, %lld ms without limits\n",
              static_cast<long long>(std::chrono::duration_cast<ms>(t1 - t0).count()),
              static_cast<long long>(std::chrono::duration_cast<ms>(t2 - t1).count()));
  md::set_memory_limits(saved.reclaim_threshold, saved.reclaim_amount, saved.hard_limit, 512000);
}

}  // namespace
}  // namespace velloria::pdf::render
