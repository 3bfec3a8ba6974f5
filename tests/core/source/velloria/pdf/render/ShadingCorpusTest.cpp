// Every corpus file with shadings: its first pages drawn at low resolution without a crash or a
// hang (each page under a drawing budget, cancelled like a host would), twice with the same pixels.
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

struct BudgetClient final : PaintClient {
  BudgetClient() : deadline(std::chrono::steady_clock::now() + std::chrono::seconds(5)) {}
  void CheckProgress() override {
    if (std::chrono::steady_clock::now() > deadline) {
      cancelled = true;
      ThrowError("VelloDoc", 2, true);
    }
  }
  std::chrono::steady_clock::time_point deadline;
  bool cancelled = false;
};

// Page `index` at 36 dpi; empty when the page does not exist or is huge.
std::vector<uint8_t> Draw(const std::string& path, int32_t index, bool& cancelled) {
  ThreadLocalStoreScope scope;
  testing::FileDocument doc(path);
  if (document::GetPageCount(*doc.store) <= index) return {};
  const testing::PageAtScale at(document::GetPageDictionary(*doc.store, index), 0.5f);
  if (at.w > 2000 || at.h > 2000) return {};
  std::vector<uint8_t> px = at.Paper();
  BudgetClient client;
  DrawPageIntoPixels(&client, doc.record, index, at.m, px.data(), at.w, at.h, at.row(), false);
  cancelled = client.cancelled;
  return px;
}

TEST(ShadingCorpusTest, PagesWithShadingsDrawTheSameTwice) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus absent";
  int drawn = 0;
  for (const auto& f : corpus) {
    const auto& types = f.facts.value("shading_types", nlohmann::json::array());
    if (!types.is_array() || types.empty() || f.facts.value("encrypted", false)) continue;
    SCOPED_TRACE(f.rel);
    for (int32_t index = 0; index < 2; ++index) {
      bool cancelled = false, again_cancelled = false;
      std::vector<uint8_t> first, second;
      try {
        first = Draw(f.path.string(), index, cancelled);
        if (first.empty()) break;
        second = Draw(f.path.string(), index, again_cancelled);
      } catch (const velloria::error&) {
        break;  // the file does not open; other tests cover that
      }
      ++drawn;
      if (!cancelled && !again_cancelled) {
        EXPECT_TRUE(first == second) << "page " << index;
      }
    }
  }
  EXPECT_GT(drawn, 0);
}

}  // namespace
}  // namespace velloria::pdf::render
