// The renderer's page layout data on the corpus against `pdfinfo -box`: displayed size, rotation
// and crop box (clipped to the media box) of every page, and the continuous layout's height.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

struct CorpusDocument {
  explicit CorpusDocument(const CorpusFile& f)
      : client(f.password().empty() ? std::nullopt : std::optional(f.password())) {
    doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, std::string(zqio::pathToFileURL(f.path.string()).view()));
    context = createEngineContext();
  }
  ~CorpusDocument() {
    destroyEngineContext(context);
    doc->release();
  }
  CorpusDocument(const CorpusDocument&) = delete;
  CorpusDocument& operator=(const CorpusDocument&) = delete;
  bool ready() const { return client.end() == HeadlessClient::End::kReady; }
  HeadlessClient client;
  PDFDocument* doc = nullptr;
  void* context = nullptr;
};

struct InfoPage {
  double width = -1, height = -1, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int rotation = -1;
};

// Page N's size, rot and CropBox lines of `pdfinfo -box`.
std::map<int, InfoPage> ParsePdfinfo(const std::string& out) {
  std::map<int, InfoPage> pages;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int n = 0;
    double a, b, c, d;
    int r;
    char unit[8];
    if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf %7s", &n, &a, &b, unit) == 4) {
      pages[n].width = a;
      pages[n].height = b;
    } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &n, &r) == 2) {
      pages[n].rotation = r;
    } else if (std::sscanf(line.c_str(), "Page %d CropBox: %lf %lf %lf %lf", &n, &a, &b, &c, &d) == 5) {
      pages[n].x0 = a;
      pages[n].y0 = b;
      pages[n].x1 = c;
      pages[n].y1 = d;
    }
  }
  return pages;
}

// Pages where the layer shows another box than pdfinfo prints, and why.
struct KnownDifference {
  const char* file;
  int page;  // 1-based
  const char* reason;
};
constexpr KnownDifference kDifferences[] = {
    {"pdfjs/boundingBox_invalid.pdf", 3,
     "a crop box wholly outside the media box: pdfinfo prints the empty intersection, the layer shows the "
     "media box"},
};

bool KnownDifferent(const std::string& rel, size_t page) {
  for (const KnownDifference& d : kDifferences)
    if (rel == d.file && static_cast<size_t>(d.page) == page) return true;
  return false;
}

bool Near(double a, double b) { return std::fabs(a - b) <= 0.01 + 1e-6 * std::fabs(b); }

TEST(RendererCorpusTest, AllPagesDataEqualsPdfinfo) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
  startHeadlessHost();
  int files = 0, pagesCompared = 0;
  std::vector<std::string> failures;
  for (const CorpusFile& f : Corpus()) {
    CorpusDocument opened(f);
    if (!opened.ready()) continue;
    const auto count = static_cast<int>(opened.doc->getPageCount());
    // Files whose page count the tools disagree on are left to the opening tests.
    if (count < 1 || count != f.expected_pages()) continue;
    std::vector<std::string> argv = {"pdfinfo", "-f", "1", "-l", std::to_string(count), "-box"};
    if (!f.password().empty()) {
      argv.push_back("-upw");
      argv.push_back(f.password());
    }
    argv.push_back(f.path.string());
    const auto result = mira::testkit::RunProcess(argv, 60);
    if (result.exit_code != 0) continue;
    const std::map<int, InfoPage> info = ParsePdfinfo(result.out);
    HeadlessRendererClient client;
    auto* renderer = static_cast<PDFRenderer*>(opened.doc->createRenderer(&client));
    ASSERT_NE(renderer, nullptr) << f.rel;
    const auto n = static_cast<size_t>(count);
    std::vector<double> w(n), h(n), x0(n), y0(n), x1(n), y1(n);
    std::vector<int> rot(n);
    renderer->getAllPagesData(count, w.data(), h.data(), x0.data(), y0.data(), x1.data(), y1.data(), rot.data());
    ++files;
    for (size_t i = 0; i < n; ++i) {
      const auto it = info.find(static_cast<int>(i) + 1);
      if (it == info.end()) continue;
      const InfoPage& p = it->second;
      // pdfinfo prints zeros for pages it cannot find (damaged page trees the store recovers).
      if (p.x0 == 0 && p.y0 == 0 && p.x1 == 0 && p.y1 == 0) continue;
      if (KnownDifferent(f.rel, i + 1)) continue;
      // pdfinfo's size is the media box as stored; ours is the crop box as displayed.
      double shownWidth = p.x1 - p.x0, shownHeight = p.y1 - p.y0;
      if (p.rotation == 90 || p.rotation == 270) std::swap(shownWidth, shownHeight);
      ++pagesCompared;
      if (!Near(w[i], shownWidth) || !Near(h[i], shownHeight) || rot[i] != p.rotation || !Near(x0[i], p.x0) ||
          !Near(y0[i], p.y0) || !Near(x1[i], p.x1) || !Near(y1[i], p.y1)) {
        char text[512];
        std::snprintf(text, sizeof text, "%s page %zu: %g x %g rot %d [%g %g %g %g], pdfinfo %g x %g rot %d [%g %g %g %g]",
                      f.rel.c_str(), i + 1, w[i], h[i], rot[i], x0[i], y0[i], x1[i], y1[i], shownWidth, shownHeight,
                      p.rotation, p.x0, p.y0, p.x1, p.y1);
        failures.emplace_back(text);
        break;
      }
    }
    // The continuous layout: the heights added up with a gap between pages.
    renderer->setPagingMode(3);
    double naturalWidth = 0, naturalHeight = 0;
    renderer->getNaturalSize(&naturalWidth, &naturalHeight, nullptr);
    double sum = 0;
    for (double v : h) sum += v;
    EXPECT_NEAR(naturalHeight, sum + 8.0 * static_cast<double>(n - 1), 0.01 * static_cast<double>(n)) << f.rel;
    renderer->release();
  }
  for (const std::string& s : failures) ADD_FAILURE() << s;
  std::printf("compared %d pages of %d files\n", pagesCompared, files);
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace vellodoc
