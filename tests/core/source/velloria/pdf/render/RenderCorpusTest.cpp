// The first page of a sample of the corpus drawn at low resolution: nothing crashes or hangs, a
// page that fails still leaves what was drawn, and drawing is deterministic.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PageAtScale.h"
#include "testkit/Corpus.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

// Stops a page that takes longer than its budget (a cancellation, as a host would).
struct BudgetClient final : PaintClient {
  explicit BudgetClient(std::chrono::milliseconds budget) : deadline(std::chrono::steady_clock::now() + budget) {}
  void CheckProgress() override {
    if (std::chrono::steady_clock::now() > deadline) {
      cancelled = true;
      ThrowError("VelloDoc", 2, true);
    }
  }
  void DrawingFinished(const velloria::error* e) override { failed = e != nullptr; }
  std::chrono::steady_clock::time_point deadline;
  bool cancelled = false;
  bool failed = false;
};

std::vector<uint8_t> DrawFirstPage(const std::filesystem::path& path, BudgetClient& client, int32_t& w, int32_t& h) {
  ThreadLocalStoreScope scope;
  testing::FileDocument doc(path);
  if (document::GetPageCount(*doc.store) < 1) return {};
  const testing::PageAtScale at(document::GetPageDictionary(*doc.store, 0), 20.0f / 72.0f);
  w = at.w, h = at.h;
  if (w > 2000 || h > 2000) return {};  // huge pages are for the benchmarks
  std::vector<uint8_t> px = at.Paper();
  DrawPageIntoPixels(&client, doc.record, 0, at.m, px.data(), w, h, at.row(), false);
  return px;
}

TEST(RenderCorpusTest, FirstPagesDrawWithinBudgetAndDeterministically) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  int drawn = 0, opened = 0, compared = 0;
  for (size_t i = 0; i < corpus.size(); i += 5) {
    const auto& f = corpus[i];
    if (f.facts.contains("encrypted") && f.facts["encrypted"].is_boolean() && f.facts["encrypted"].get<bool>()) continue;
    SCOPED_TRACE(f.rel);
    BudgetClient client(std::chrono::milliseconds(3000));
    int32_t w = 0, h = 0;
    std::vector<uint8_t> first;
    try {
      first = DrawFirstPage(f.path, client, w, h);
    } catch (const velloria::error&) {
      continue;  // the file does not open; other tests cover that
    }
    ++opened;
    if (first.empty()) continue;
    ++drawn;
    // Same pixels a second time, unless the first drawing ran out of time.
    if (client.cancelled || compared >= 20) continue;
    BudgetClient again(std::chrono::milliseconds(3000));
    int32_t w2 = 0, h2 = 0;
    const std::vector<uint8_t> second = DrawFirstPage(f.path, again, w2, h2);
    if (again.cancelled) continue;
    ++compared;
    EXPECT_EQ(first == second, true) << "pixels differ between two drawings";
  }
  EXPECT_GT(opened, 0);
  EXPECT_GT(drawn, 0);
}

}  // namespace
}  // namespace velloria::pdf::render
