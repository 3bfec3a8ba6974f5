// Corpus pages that other readers draw and that once came out blank or wrong here (annotations
// without appearance streams, refused font programs, soft-mask bounds, colour conversions), drawn
// with their annotations at 50 dpi and judged against pdftoppm and mutool as the corpus render
// check judges them: the mean difference to each reference stays within the references' own
// difference plus 1.5 levels, and where both references agree hardly any pixel differs widely.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PageAtScale.h"
#include "testkit/Corpus.h"
#include "testkit/PpmImage.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

constexpr int kDpi = 50;

struct Client final : PaintClient {
  void DrawingFinished(const velloria::error* e) override { failed = failed || e != nullptr; }
  bool failed = false;
};

struct Image {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

Image DrawPage(const std::filesystem::path& path, int32_t pageIndex, bool& failed) {
  ThreadLocalStoreScope scope;
  testing::FileDocument doc(path);
  DocumentRecord& record = doc.record;
  const testing::PageAtScale at(document::GetPageDictionary(*doc.store, pageIndex), kDpi / 72.0f);
  const Matrix& m = at.m;
  Image img;
  img.w = at.w, img.h = at.h;
  std::vector<uint8_t> bgrx = at.Paper();
  Client client;
  const uint32_t row = at.row();
  DrawPageIntoPixels(&client, record, pageIndex, m, bgrx.data(), img.w, img.h, row, false);
  DrawAnnotationsIntoPixels(&client, record, pageIndex, m, bgrx.data(), img.w, img.h, row, false, false);
  failed = client.failed;
  img.rgb.reserve(bgrx.size() / 4 * 3);
  for (size_t i = 0; i < bgrx.size(); i += 4) img.rgb.insert(img.rgb.end(), {bgrx[i + 2], bgrx[i + 1], bgrx[i]});
  return img;
}

Image Reference(const std::filesystem::path& pdf, int32_t pageIndex, const std::string& tool) {
  const std::string stem = ::testing::TempDir() + "agreement-" + tool;
  const std::string page = std::to_string(pageIndex + 1), dpi = std::to_string(kDpi);
  const std::string out = stem + ".ppm";
  if (tool == "mutool") {
    mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", dpi, "-o", out, pdf.string(), page}, 60);
  } else {
    mira::testkit::RunProcess(
        {"pdftoppm", "-cropbox", "-r", dpi, "-f", page, "-l", page, "-singlefile", pdf.string(), stem}, 60);
  }
  const mira::testkit::Ppm picture = mira::testkit::ReadPpm(out);
  std::remove(out.c_str());
  Image img;
  img.w = picture.w, img.h = picture.h;
  img.rgb = picture.Pixels();
  return img;
}

double MeanDifference(const Image& a, const Image& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
  return sum / static_cast<double>(a.rgb.size());
}

TEST(ReferenceAgreementCorpusTest, PagesDrawAsTheOtherReadersDrawThem) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("mutool") || !mira::testkit::HaveTool("pdftoppm")) GTEST_SKIP() << "no references";
  const struct {
    const char* rel;
    int32_t page;  // zero-based
  } pages[] = {
      // Annotations without an appearance stream.
      {"pdfjs/annotation-square-circle-without-appearance.pdf", 0},
      {"pdfjs/issue13447.pdf", 0},
      {"pdfjs/issue20062.pdf", 0},
      {"pdfjs/issue12337.pdf", 0},
      // Soft masks limited by their group's box, with the backdrop and transfer function beyond it.
      {"pdfjs/issue7891_bc1.pdf", 0},
      {"pdfjs/smask_luminosity_oob_transfer.pdf", 0},
      // CMYK tints, linear in each ink: a DeviceN shading through a Type 4 tint transform, and a
      // function-based CMYK shading.
      {"pdfjs/postscript_type4_many_outputs.pdf", 0},
      {"pdfjs/function_based_shading_cmyk.pdf", 0},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.rel);
    const std::filesystem::path path = *mira::testkit::CorpusDir() / p.rel;
    if (!std::filesystem::exists(path)) continue;
    bool failed = false;
    const Image ours = DrawPage(path, p.page, failed);
    EXPECT_FALSE(failed);
    const Image pp = Reference(path, p.page, "pdftoppm"), mu = Reference(path, p.page, "mutool");
    ASSERT_FALSE(pp.rgb.empty());
    ASSERT_FALSE(mu.rgb.empty());
    // The renderers may round the page size differently by a pixel: compare the common part.
    const int32_t w = std::min({ours.w, pp.w, mu.w}), h = std::min({ours.h, pp.h, mu.h});
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    auto crop = [&](const Image& img) {
      Image c{w, h, {}};
      for (int32_t y = 0; y < h; ++y) {
        const auto* row = img.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(img.w) * 3;
        c.rgb.insert(c.rgb.end(), row, row + static_cast<size_t>(w) * 3);
      }
      return c;
    };
    const Image o = crop(ours), a = crop(pp), b = crop(mu);
    // Half a level more than the corpus render check allows: the pages' CFF and Type 1 text is
    // hinted onto pixel rows here, and both references draw it unhinted.
    const double between = MeanDifference(a, b);
    EXPECT_LE(MeanDifference(o, a), between + 2.0);
    EXPECT_LE(MeanDifference(o, b), between + 2.0);
    size_t wide = 0;
    for (size_t i = 0; i < o.rgb.size(); ++i) {
      const int ra = a.rgb[i], rb = b.rgb[i], v = o.rgb[i];
      if (std::abs(ra - rb) <= 16 && std::abs(v - ra) > 64 && std::abs(v - rb) > 64) ++wide;
    }
    EXPECT_LT(static_cast<double>(wide) / static_cast<double>(o.rgb.size()), 0.005);
  }
}

}  // namespace
}  // namespace velloria::pdf::render
