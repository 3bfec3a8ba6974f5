// The renderer on the corpus: its page layout data against `pdfinfo -box` (displayed size,
// rotation and crop box clipped to the media box, the continuous layout's height); outline items,
// the open action and links followed to the pages `qpdf --json` names; the continuous layout's
// page search against a linear one.
#include "OpenedDocument.h"
#include "NavigationFixture.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFOutline.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using mira::testkit::QpdfDocument;

using testing::CorpusDocument;

// A size or rotation of -1 means no such line was read for the page. The box starts as all zeros,
// so a page without a CropBox line is skipped by the comparison just like one for which pdfinfo
// prints zeros.
struct InfoPage {
  double width = -1, height = -1, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int rotation = -1;
};

// Page N's size, rot and CropBox lines of `pdfinfo -box`.
std::map<int, InfoPage> ParsePdfinfo(const std::string& out) {
  // Keyed by pdfinfo's 1-based page number. The first matching line for a page creates its entry
  // and later ones fill it in, so the order of the lines does not matter.
  std::map<int, InfoPage> pages;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int n = 0;
    double a, b, c, d;
    int r;
    char unit[8];
    // The sscanf result counts the fields converted, so a line cut short is ignored. A blank in
    // the format matches any run of blanks: "Page    3 rot:   90" gives n = 3 and r = 90. The %7s
    // leaves room in unit for the terminator.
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

// The fixed 0.01 absorbs the rounding of printed decimals, and the relative part matters for large
// coordinates: at 612 the tolerance is about 0.0106, at 14400 about 0.0244. A NaN on either side
// compares false and so counts as a mismatch.
bool Near(double a, double b) { return std::fabs(a - b) <= 0.01 + 1e-6 * std::fabs(b); }

// Asks pdfinfo and the renderer for the same pages and compares them one by one. Mismatches are
// collected as text and reported after the last file, so one bad document does not hide the
// others.
TEST(RendererCorpusTest, AllPagesDataEqualsPdfinfo) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo is not installed";
  startHeadlessHost();
  int files = 0, pagesCompared = 0;
  std::vector<std::string> failures;
  for (const CorpusFile* file : mira::testkit::ReferenceSample(4)) {
    const CorpusFile& f = *file;
    CorpusDocument opened(f);
    if (!opened.ready()) continue;
    const auto count = static_cast<int>(opened.doc->getPageCount());
    // Files whose page count the tools disagree on are left to the opening tests.
    if (count < 1 || count != f.expected_pages()) continue;
    // The page range is needed: without it pdfinfo prints a single "Page size:" line with no page
    // number, which the parser does not match.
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
    // getAllPagesData fills plain arrays through these pointers, so each vector must already hold
    // as many entries as the count passed to it.
    std::vector<double> w(n), h(n), x0(n), y0(n), x1(n), y1(n);
    std::vector<int> rot(n);
    renderer->getAllPagesData(count, w.data(), h.data(), x0.data(), y0.data(), x1.data(), y1.data(), rot.data());
    ++files;
    for (size_t i = 0; i < n; ++i) {
      // The map counts pages from 1 and the vectors from 0, hence the + 1.
      const auto it = info.find(static_cast<int>(i) + 1);
      if (it == info.end()) continue;
      const InfoPage& p = it->second;
      // pdfinfo prints zeros for pages it cannot find (damaged page trees the store recovers).
      if (p.x0 == 0 && p.y0 == 0 && p.x1 == 0 && p.y1 == 0) continue;
      if (KnownDifferent(f.rel, i + 1)) continue;
      // pdfinfo's size is the media box as stored; ours is the crop box as displayed.
      double shownWidth = p.x1 - p.x0, shownHeight = p.y1 - p.y0;
      // Only the displayed size turns with the page: a 612 x 792 crop box at rotation 90 is
      // expected as 792 x 612. The box corners are compared unswapped, in page space.
      if (p.rotation == 90 || p.rotation == 270) std::swap(shownWidth, shownHeight);
      ++pagesCompared;
      if (!Near(w[i], shownWidth) || !Near(h[i], shownHeight) || rot[i] != p.rotation || !Near(x0[i], p.x0) ||
          !Near(y0[i], p.y0) || !Near(x1[i], p.x1) || !Near(y1[i], p.y1)) {
        char text[512];
        std::snprintf(text, sizeof text, "%s page %zu: %g x %g rot %d [%g %g %g %g], pdfinfo %g x %g rot %d [%g %g %g %g]",
                      f.rel.c_str(), i + 1, w[i], h[i], rot[i], x0[i], y0[i], x1[i], y1[i], shownWidth, shownHeight,
                      p.rotation, p.x0, p.y0, p.x1, p.y1);
        failures.emplace_back(text);
        // One mismatch per file is enough for the report. Only the page loop ends here, so the
        // layout check and the renderer's release below still run.
        break;
      }
    }
    // The continuous layout: the heights added up with a gap between pages.
    renderer->setPagingMode(3);
    double naturalWidth = 0, naturalHeight = 0;
    renderer->getNaturalSize(&naturalWidth, &naturalHeight, nullptr);
    double sum = 0;
    for (double v : h) sum += v;
    // There is one gap fewer than pages: three pages of 792 give 2376 + 2 * 8 = 2392. The sum uses
    // the renderer's own heights, so this tests the stacking separately from the comparison with
    // pdfinfo, and the tolerance grows with the page count.
    EXPECT_NEAR(naturalHeight, sum + 8.0 * static_cast<double>(n - 1), 0.01 * static_cast<double>(n)) << f.rel;
    renderer->release();
  }
  for (const std::string& s : failures) ADD_FAILURE() << s;
  std::printf("compared %d pages of %d files\n", pagesCompared, files);
  // Files can drop out at several steps above, so a run in which all of them were skipped must not
  // pass.
  EXPECT_GT(files, 0);
}

using CorpusRenderer = testing::RendererOf;

// The outline items in walking order: their locations (null when an item has none) and
// destinations. Items met twice end their sibling chain.
void OutlineItems(PDFTOCItem& parent, int depth, std::vector<int32_t>& seen,
                  std::vector<std::pair<zqdoc::Location*, std::shared_ptr<PDFDest>>>& out) {
  // The depth and item limits bound the recursion and the output even when the outline tree is
  // damaged.
  if (depth >= 64) return;
  const int32_t count = parent.getChildCount();
  for (int32_t i = 0; i < count && out.size() < 5000; ++i) {
    auto* child = static_cast<PDFTOCItem*>(parent.getChild(i));
    // A missing child still takes a place in the list, because the caller pairs the items with
    // qpdf's by index.
    if (!child) {
      out.emplace_back(nullptr, nullptr);
      continue;
    }
    const int32_t number = child->objectNumber();
    // seen is shared by the whole walk, so an item reached again from another branch counts as a
    // repeat too. Number 0 is exempt, since it cannot tell items apart. The return ends this chain
    // only; the calling level goes on with its next child.
    if (number && std::find(seen.begin(), seen.end(), number) != seen.end()) {
      child->release();
      return;
    }
    // Recorded before descending, so an item listed among its own descendants is recognised.
    seen.push_back(number);
    // The location outlives the child's release below, and whoever receives the list must release
    // it.
    out.emplace_back(child->getLocation(), child->getDestination());
    OutlineItems(*child, depth + 1, seen, out);
    child->release();
  }
}

// Parent before kids, the same order as OutlineItems, which makes index i the same item in both
// lists. The pointers refer into the caller's JSON, which must stay alive and unchanged while they
// are used.
void QpdfOutline(const nlohmann::json& items, std::vector<const nlohmann::json*>& out) {
  for (const auto& it : items) {
    out.push_back(&it);
    if (it.contains("kids")) QpdfOutline(it["kids"], out);
  }
}

TEST(RendererCorpusTest, OutlineItemsTakeTheRendererToTheirPages) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  startHeadlessHost();
  int files = 0, items = 0, xyz = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.value("has_outlines", false)) continue;
    SCOPED_TRACE(f.rel);
    std::vector<std::string> argv{"qpdf", "--json", "--json-key=outlines"};
    if (!f.password().empty()) argv.push_back("--password=" + f.password());
    argv.push_back(f.path.string());
    const auto r = mira::testkit::RunProcess(argv, 60);
    // The exit code is not consulted, as qpdf also returns a nonzero one for mere warnings.
    // Parsing without exceptions gives a discarded value for broken output, and the next line
    // skips that.
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("outlines")) continue;
    std::vector<const nlohmann::json*> theirs;
    QpdfOutline(j["outlines"], theirs);
    CorpusDocument d(f);
    if (!d.ready()) continue;
    std::vector<std::pair<zqdoc::Location*, std::shared_ptr<PDFDest>>> mine;
    if (auto* root = static_cast<PDFTOCItem*>(d.doc->getTOCRoot())) {
      std::vector<int32_t> seen;
      OutlineItems(*root, 0, seen, mine);
      root->release();
    }
    const int32_t n = d.doc->getIntPageCount();
    // Trees that differ from qpdf's are the outline tests' concern.
    if (mine.size() == theirs.size() && n > 0) {
      ++files;
      CorpusRenderer view(d);
      for (size_t i = 0; i < mine.size(); ++i) {
        const nlohmann::json& page = (*theirs[i])["destpageposfrom1"];
        if (!mine[i].first || !page.is_number()) continue;
        SCOPED_TRACE(theirs[i]->value("title", ""));
        ++items;
        // Page and matrix are reset for each item, so the result does not depend on where the
        // previous item led.
        view->setAndCheckCurrentPage(0);
        view->setNavigationMatrix({1, 0, 0, 1, 0, 0});
        view->navigateToLocation(mine[i].first);
        // qpdf counts from 1 and the renderer from 0. In a document of 10 pages, 3 is expected as
        // index 2 and 12 is held at 9. The clamp needs n > 0, which the enclosing condition
        // ensures.
        EXPECT_EQ(view->currentPage(), std::clamp(page.get<int32_t>() - 1, 0, n - 1));
        // An XYZ view with its left and top: (left, top) at the screen's top-left corner, unless the
        // clamp keeps the page's edges on the screen.
        const std::shared_ptr<PDFDest>& dest = mine[i].second;
        if (!dest || dest->type != PDFDest::kXYZ || !PDFDest::givesLeft(dest->given) || !PDFDest::givesTop(dest->given))
          continue;
        const FloatMatrix N = view->navigationMatrix();
        const FloatMatrix D = view->getPageDisplayMatrix(view->currentPage());
        double w = 0, h = 0;
        view->getPageSize(&w, &h, view->currentPage());
        // The destination goes through the page's display matrix first and the navigation matrix
        // second. Both are read after navigating, since they depend on the page and view reached.
        const double px = D.a * dest->left + D.c * dest->top + D.e, py = D.b * dest->left + D.d * dest->top + D.f;
        const double sx = N.a * px + N.c * py + N.e, sy = N.b * px + N.d * py + N.f;
        // Each axis passes in one of three ways: the point is at screen 0, the page's near edge is
        // at 0, or its far edge is at 500. For scale 1 and width 612, room is -112, and a
        // translation of -112 puts the right edge at 612 - 112 = 500.
        auto placed = [](double screen, double t, double room) {
          const double tol = 0.01 * (1 + std::fabs(t));
          return std::fabs(screen) <= tol || std::fabs(t) <= tol || std::fabs(t - room) <= tol;
        };
        EXPECT_TRUE(placed(sx, N.e, 500 - N.a * w)) << sx << " " << N.e;
        EXPECT_TRUE(placed(sy, N.f, 500 - N.d * h)) << sy << " " << N.f;
        ++xyz;
      }
    }
    // Done for files that were not compared as well, because the walk had already taken the
    // locations.
    for (auto& item : mine)
      if (item.first) item.first->release();
  }
  std::printf("outline files %d, items navigated %d, XYZ views %d\n", files, items, xyz);
  EXPECT_GE(files, 100);
}

// Fires the "open" event on a fresh renderer and checks both its return value and the page
// reached: 2 where an explicit destination is followed, 1 where the destination is a name.
TEST(RendererCorpusTest, OpenActionGivesTheInitialView) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  startHeadlessHost();
  int views = 0, named = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!mira::testkit::InSweep(f) || !f.facts.value("qpdf_json_ok", false)) continue;
    // The catalog names its open action in the file's bytes unless it sits in an object stream.
    if (!f.facts.value("object_streams", true)) {
      // A cheap search of the raw bytes that spares loading the file through qpdf when it has no
      // open action. If the fact is missing, the default of true skips this shortcut.
      std::ifstream in(f.path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.find("OpenAction") == std::string::npos) continue;
    }
    const std::optional<QpdfDocument> q = QpdfDocument::Load(f);
    if (!q) continue;
    const nlohmann::json& catalog = q->Catalog();
    if (!catalog.is_object() || !catalog.contains("/OpenAction")) continue;
    SCOPED_TRACE(f.rel);
    const nlohmann::json* action = &q->Resolve(catalog["/OpenAction"]);
    if (action->is_object()) {
      if (q->Get(*action, "/S") != "/GoTo") continue;
      // A GoTo action is replaced by its destination, so the branches below treat it like a
      // destination written directly in the catalog. Other action types were passed over above.
      action = &q->Get(*action, "/D");
    }
    CorpusDocument d(f);
    if (!d.ready()) continue;
    CorpusRenderer view(d);
    const int32_t n = d.doc->getIntPageCount();
    if (action->is_array()) {
      const int page = q->DestinationPage(*action);
      if (page < 0 || n < 1) continue;
      EXPECT_EQ(view->handleNamedEvent(zq::String("open")), 2);
      // DestinationPage already counts from 0, so nothing is subtracted here, unlike with the
      // outline's page numbers.
      EXPECT_EQ(view->currentPage(), std::clamp(page, 0, n - 1));
      ++views;
    } else if (action->is_string()) {
      // A named destination is not followed when the document opens.
      EXPECT_EQ(view->handleNamedEvent(zq::String("open")), 1);
      EXPECT_EQ(view->currentPage(), 0);
      ++named;
    }
  }
  std::printf("initial views %d, named open actions %d\n", views, named);
  EXPECT_GT(views, static_cast<int>(mira::testkit::SweepShare(10)));
}

// Sets random scroll positions and zooms and compares the page the renderer reports with one found
// by walking the page tops in order. It also checks that the navigation matrix reads back as it
// was set.
TEST(RendererCorpusTest, ContinuousPageSearchAgreesWithALinearOne) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  startHeadlessHost();
  // The 20 files with the most pages that open.
  std::vector<const CorpusFile*> files;
  for (const CorpusFile& f : Corpus())
    if (f.expected_pages() >= 3) files.push_back(&f);
  std::sort(files.begin(), files.end(), [](const CorpusFile* a, const CorpusFile* b) {
    // Equal page counts are ordered by path, so the choice of files is the same on each run.
    return a->expected_pages() != b->expected_pages() ? a->expected_pages() > b->expected_pages() : a->rel < b->rel;
  });
  // The fixed seed repeats the same positions on each run, so a failure can be reproduced.
  std::mt19937 random(44);
  int searched = 0;
  for (const CorpusFile* f : files) {
    if (searched == 20) break;
    SCOPED_TRACE(f->rel);
    CorpusDocument d(*f);
    if (!d.ready()) continue;
    const int32_t n = d.doc->getIntPageCount();
    if (n < 3) continue;
    ++searched;
    CorpusRenderer view(d);
    const auto count = static_cast<size_t>(n);
    std::vector<double> w(count), h(count), x0(count), y0(count), x1(count), y1(count);
    std::vector<int> rot(count);
    view->getAllPagesData(n, w.data(), h.data(), x0.data(), y0.data(), x1.data(), y1.data(), rot.data());
    std::vector<double> tops(count, 0);
    // Each top is the previous one plus that page's height and the gap of 8: heights of 792 give
    // 0, 800, 1600. These are unscaled layout units; the zoom comes in through the matrix.
    for (size_t p = 1; p < count; ++p) tops[p] = tops[p - 1] + h[p - 1] + 8;
    view->setPagingMode(3);
    const double total = tops.back() + h.back();
    // down runs past both ends, so positions above the first page and below the last are tried as
    // well.
    std::uniform_real_distribution<double> zoom(0.05, 4), across(-800, 800), down(-0.1, 1.1);
    for (int i = 0; i < 1000; ++i) {
      const double a = zoom(random);
      const zqdoc::Matrix host{a, 0, 0, a, across(random), -down(random) * total * a};
      view->setNavigationMatrix(host);
      // Undoes the zoom: with total 2392, down 0.5 and a = 2, f is -2392 and y is 1196, which lies
      // on the second page. Taking y from host.f keeps it in step with the value the renderer was
      // given.
      const double y = -host.f / a;
      // A y above the document stays on page 0 and one below it stops at the last page. A gap
      // belongs to the page before it: with tops 0 and 800, y = 795 is still page 0.
      size_t linear = 0;
      while (linear + 1 < count && tops[linear + 1] <= y) ++linear;
      ASSERT_EQ(view->currentPage(), static_cast<int32_t>(linear)) << "y " << y;
      zqdoc::Matrix back;
      view->getNavigationMatrix(&back);
      // The allowed error grows with the offset and the scaled page top, since rounding grows with
      // the size of the numbers added; the constant covers values near zero.
      const double tolerance = 1e-6 * (std::fabs(host.f) + tops[linear] * a) + 1e-3;
      ASSERT_NEAR(back.a, host.a, 1e-6 * a);
      ASSERT_NEAR(back.e, host.e, tolerance);
      ASSERT_NEAR(back.f, host.f, tolerance);
    }
  }
  EXPECT_EQ(searched, 20);
}

// Builds the expected link targets of each page from qpdf's view of the annotations, then requires
// the renderer to list the same number of links, in the same order and with the same target pages.
TEST(RendererCorpusTest, LinksLeadToThePagesQpdfResolves) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  startHeadlessHost();
  int files = 0, links = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!mira::testkit::InSweep(f) || !f.facts.contains("annotation_subtypes") ||
        !f.facts["annotation_subtypes"].contains("Link"))
      continue;
    SCOPED_TRACE(f.rel);
    const std::optional<QpdfDocument> q = QpdfDocument::Load(f);
    if (!q) continue;
    CorpusDocument d(f);
    if (!d.ready()) continue;
    const int32_t n = d.doc->getIntPageCount();
    // With differing page counts the same index could mean different pages, so such files are left
    // out.
    if (n != q->pageCount()) continue;
    ++files;
    CorpusRenderer view(d);
    for (int32_t page = 0; page < n; ++page) {
      // The /Annots entries with a /Dest or a GoTo action that leads to a page, in order.
      std::vector<int> targets;
      const nlohmann::json& annots = q->Get(q->Page(page), "/Annots");
      if (annots.is_array()) {
        for (const auto& entry : annots) {
          const nlohmann::json& annot = q->Resolve(entry);
          if (!annot.is_object()) continue;
          int target = -1;
          // A /Dest is used first, and the action is looked at only when there is none.
          if (!q->Get(annot, "/Dest").is_null()) {
            target = q->DestinationPage(annot["/Dest"]);
          } else if (const nlohmann::json& action = q->Get(annot, "/A"); action.is_object()) {
            if (q->Get(action, "/S") == "/GoTo") target = q->DestinationPage(q->Get(action, "/D"));
          }
          // A link whose destination leads to no page is left out, so the renderer's count must
          // leave it out too.
          if (target >= 0) targets.push_back(target);
        }
      }
      // Link count and link info are asked without a page number, so the page has to be made
      // current first.
      view->setAndCheckCurrentPage(page);
      SCOPED_TRACE(page + 1);
      // An assertion rather than an expectation, because the loop below uses the expected indices
      // on the renderer's list.
      ASSERT_EQ(view->getLinkCount(), static_cast<int>(targets.size()));
      for (size_t k = 0; k < targets.size(); ++k) {
        zqdoc::Location *start = nullptr, *end = nullptr, *target = nullptr;
        ASSERT_TRUE(view->getLinkInfo(static_cast<int>(k), &start, &end, &target));
        EXPECT_EQ(static_cast<int>(target->getPagePosition()), targets[k]) << "link " << k;
        // The three locations are the caller's to release, on each pass.
        start->release();
        end->release();
        target->release();
        ++links;
      }
    }
  }
  std::printf("files with links %d, links followed %d\n", files, links);
  EXPECT_GE(files, static_cast<int>(mira::testkit::SweepShare(40)));
}

}  // namespace
}  // namespace vellodoc
