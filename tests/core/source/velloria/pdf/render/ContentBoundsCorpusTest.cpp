// The bounds of what a page draws against ghostscript's bounding-box device, on corpus pages that
// only fill and stroke paths (no clip, text, images or shadings, which the two measure
// differently).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <vector>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

using mira::testkit::RunProcess;

enum class Paths { kNone, kFilled, kStroked };

// What the page's display list paints: paths only (filled, or with strokes), or something else.
Paths PathsOnly(const std::string& file, int page) {
  const auto r = RunProcess({mira::testkit::MiraPath(), "content", file, "--page", std::to_string(page)}, 20);
  if (r.exit_code != 0) return Paths::kNone;
  static const std::set<std::string> kOther = {"W", "W*", "BT", "Do", "sh", "BI", "TJ", "Tj", "d0", "d1"};
  static const std::set<std::string> kFill = {"f", "F", "f*"};
  static const std::set<std::string> kStroke = {"S", "s", "B", "B*", "b", "b*"};
  std::istringstream in(r.out);
  std::string line;
  bool fills = false, strokes = false;
  while (std::getline(in, line)) {
    const std::string op = line.substr(0, line.find(' '));
    if (kOther.count(op)) return Paths::kNone;
    fills = fills || kFill.count(op) != 0;
    strokes = strokes || kStroke.count(op) != 0;
  }
  return strokes ? Paths::kStroked : fills ? Paths::kFilled : Paths::kNone;
}

TEST(ContentBoundsCorpusTest, AgreesWithGhostscriptBoundingBox) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("gs")) GTEST_SKIP() << "no ghostscript";
  int compared = 0;
  const int most = static_cast<int>(mira::testkit::SweepShare(100));
  // Sanitizer builds take a sample: each file's first pages are walked before ghostscript is asked.
  for (const mira::testkit::CorpusFile* file : mira::testkit::ReferenceSample()) {
    const mira::testkit::CorpusFile& f = *file;
    if (compared >= most) break;
    if (f.facts.value("broken", false) || f.facts.value("encrypted", false) || !f.facts.value("mutool_ok", false))
      continue;
    const int pages = std::min(f.facts.value("pages", 0), 3);
    for (int p = 1; p <= pages; ++p) {
      const Paths paths = PathsOnly(f.path.string(), p);
      if (paths == Paths::kNone) continue;
      ThreadLocalStoreScope scope;
      std::shared_ptr<store::Store> st;
      float box[4];
      try {
        st = std::make_shared<store::Store>(data_io::FileDataStore::Open(f.path.string()));
        DocumentRecord record(st);
        store::Dictionary page = document::GetPageDictionary(*st, p - 1);
        const document::PageBoxes boxes = document::GetPageBoxes(page);
        // ghostscript reports in the page's own space only for unrotated pages based at the origin.
        if (boxes.rotation != 0 || boxes.rect.x0 != 0 || boxes.rect.y0 != 0) continue;
        GetPageContentBounds(box, record, p - 1);
      } catch (const velloria::error&) {
        continue;
      }
      const auto gs = RunProcess({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=bbox", "-dShowAnnots=false",
                                  "-dFirstPage=" + std::to_string(p), "-dLastPage=" + std::to_string(p),
                                  f.path.string()}, 30);
      const size_t at = gs.err.find("%%HiResBoundingBox:");
      if (at == std::string::npos) continue;
      float g[4];
      if (std::sscanf(gs.err.c_str() + at, "%%%%HiResBoundingBox: %f %f %f %f", &g[0], &g[1], &g[2], &g[3]) != 4)
        continue;
      // ghostscript's device does not count white paint: a page painted only in white is empty to it.
      if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0) continue;
      SCOPED_TRACE(f.rel + " page " + std::to_string(p));
      if (paths == Paths::kFilled) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], g[i], 1.0f) << i;
      } else {
        // A stroke is measured by its path grown by the farthest a miter join may reach, so the
        // bounds hold the ink without hugging it.
        EXPECT_LE(box[0], g[0] + 1.0f);
        EXPECT_LE(box[1], g[1] + 1.0f);
        EXPECT_GE(box[2], g[2] - 1.0f);
        EXPECT_GE(box[3], g[3] - 1.0f);
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// A hundred generated pages of filled polygons under scales, quarter turns and translations (the
// bounds are those of the path's user-space box under the CTM, exact for axis-preserving matrices).
TEST(ContentBoundsCorpusTest, GeneratedPolygonPagesAgreeWithGhostscript) {
  if (!mira::testkit::HaveTool("gs")) GTEST_SKIP() << "no ghostscript";
  std::mt19937 random(26);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  std::vector<std::string> pages;
  for (int p = 0; p < 100; ++p) {
    std::string content;
    const int shapes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < shapes; ++k) {
      const float angle = 1.5708f * static_cast<float>(random() % 4), scale = uniform(0.3f, 1.5f);
      char cm[160];
      std::snprintf(cm, sizeof cm, "q %.4f %.4f %.4f %.4f %.2f %.2f cm %.2f %.2f %.2f rg ", scale * std::cos(angle),
                    scale * std::sin(angle), -scale * std::sin(angle), scale * std::cos(angle), uniform(150, 460),
                    uniform(150, 640), uniform(0, 0.8f), uniform(0, 0.8f), uniform(0, 0.8f));
      content += cm;
      const int corners = 3 + static_cast<int>(random() % 5);
      for (int c = 0; c < corners; ++c) {
        char pt[48];
        std::snprintf(pt, sizeof pt, "%.2f %.2f %s ", uniform(-90, 90), uniform(-90, 90), c == 0 ? "m" : "l");
        content += pt;
      }
      content += "h f Q\n";
    }
    pages.push_back(content);
  }
  const std::string pdf = mira::testkit::PdfBuilder::Pages(pages);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("mira-bounds-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << pdf;
  const auto gs = RunProcess({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=bbox", file.string()}, 120);
  std::filesystem::remove(file);
  ThreadLocalStoreScope scope;
  auto st = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(st);
  size_t at = 0;
  int compared = 0;
  for (int p = 0; p < 100; ++p) {
    at = gs.err.find("%%HiResBoundingBox:", at);
    ASSERT_NE(at, std::string::npos) << "page " << p;
    float g[4];
    ASSERT_EQ(std::sscanf(gs.err.c_str() + at, "%%%%HiResBoundingBox: %f %f %f %f", &g[0], &g[1], &g[2], &g[3]), 4);
    ++at;
    float box[4];
    GetPageContentBounds(box, record, p);
    SCOPED_TRACE("page " + std::to_string(p + 1));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], g[i], 1.0f) << i;
    ++compared;
  }
  EXPECT_EQ(compared, 100);
}

}  // namespace
}  // namespace velloria::pdf::render
