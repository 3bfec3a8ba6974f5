// Corpus pages that exercise knockout groups, soft masks and every blend mode, drawn at 72 dpi and
// compared with a reference renderer: the mean difference per channel stays within a bound set
// a little above today's figure (edge sampling and image resampling differ between renderers).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/PpmImage.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

struct Client final : PaintClient {
  void DrawingFinished(const velloria::error* e) override { failed = e != nullptr; }
  bool failed = false;
};

// R, G, B of page 1 at 72 dpi.
std::vector<uint8_t> DrawFirstPage(const std::filesystem::path& path, int32_t& w, int32_t& h, bool& failed) {
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::FileDataStore::Open(path.string()));
  DocumentRecord record(store);
  store::Dictionary page = document::GetPageDictionary(*store, 0);
  const document::PageBoxes boxes = document::GetPageBoxes(page);
  const float box[4] = {boxes.rect.x0, boxes.rect.y0, boxes.rect.x1, boxes.rect.y1};
  const Matrix m = PageMatrix(box, boxes.rotation, 1.0f, w, h);
  std::vector<uint8_t> bgrx(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  Client client;
  DrawPageIntoPixels(&client, record, 0, m, bgrx.data(), w, h, static_cast<uint32_t>(w) * 4, false);
  failed = client.failed;
  std::vector<uint8_t> rgb;
  rgb.reserve(bgrx.size() / 4 * 3);
  for (size_t i = 0; i < bgrx.size(); i += 4) rgb.insert(rgb.end(), {bgrx[i + 2], bgrx[i + 1], bgrx[i]});
  return rgb;
}

std::vector<uint8_t> Reference(const std::filesystem::path& pdf, const std::string& tool, int32_t& w, int32_t& h) {
  const std::string stem = ::testing::TempDir() + "transparency-corpus";
  std::string out;
  if (tool == "mutool") {
    out = stem + ".ppm";
    mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", out, pdf.string(), "1"}, 60);
  } else {
    out = stem + "-1.ppm";
    mira::testkit::RunProcess({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", pdf.string(), stem}, 60);
  }
  const mira::testkit::Ppm picture = mira::testkit::ReadPpm(out);
  std::remove(out.c_str());
  w = picture.w, h = picture.h;
  return picture.Pixels();
}

TEST(RenderTransparencyCorpusTest, PagesStayCloseToTheReference) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const struct {
    const char* rel;
    const char* tool;  // the reference that follows the same reading as this renderer
    double bound;      // mean absolute difference per channel
  } pages[] = {
      {"pdfjs/knockout_smask.pdf", "mutool", 1.5},
      {"pdfjs/knockout_nested_group_alpha.pdf", "mutool", 1.0},
      {"pdfjs/knockout_groups_test.pdf", "mutool", 3.0},
      {"pdfjs/blendmode.pdf", "mutool", 4.0},
      {"pdfjs/bug852992_reduced.pdf", "mutool", 1.5},
      // mutool ignores soft-mask transfer functions; pdftoppm applies them as this renderer does.
      {"pdfjs/smask_alpha_oob_transfer.pdf", "pdftoppm", 1.0},
      {"qpdf/i3.pdf", "pdftoppm", 3.0},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.rel);
    if (!mira::testkit::HaveTool(p.tool)) continue;
    const std::filesystem::path path = *mira::testkit::CorpusDir() / p.rel;
    if (!std::filesystem::exists(path)) continue;
    int32_t w = 0, h = 0, rw = 0, rh = 0;
    bool failed = false;
    const std::vector<uint8_t> ours = DrawFirstPage(path, w, h, failed);
    EXPECT_FALSE(failed);
    const std::vector<uint8_t> ref = Reference(path, p.tool, rw, rh);
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) sum += std::abs(static_cast<int>(ours[i]) - static_cast<int>(ref[i]));
    EXPECT_LE(sum / static_cast<double>(ours.size()), p.bound);
  }
}

}  // namespace
}  // namespace velloria::pdf::render
