// The corpus through the document layer's navigation: the outline tree (titles, nesting, target
// pages and view parameters) and the page labels against `qpdf --json`, and the bookmarks of every
// page read back.
#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFOutline.h"
#include "vellodoc/PDFPageLabels.h"
#include "vellodoc/PDFProvider.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

// Walk goes through depths 0 to 63 and returns at 64 without adding anything. This bounds its
// recursion on deep or damaged outlines.
constexpr int kMaxDepth = 64;
// Counted over the whole tree, since each level of Walk appends to the same vector.
constexpr int kMaxItems = 5000;

// Files where the outline differs from what qpdf shows, and why. Titles and nesting are still
// compared unless `treeDiffers`.
struct KnownDifference {
  const char* file;
  // True skips the comparison of the file altogether once both trees are read. False skips just
  // the target page and the view parameters.
  bool treeDiffers;
  const char* reason;
};
constexpr KnownDifference kOutlineDifferences[] = {
    {"pysample/pdflatex-outline.pdf", false,
     "named destinations stored as dictionaries with /D: qpdf gives no page, the document layer (and mutool) "
     "follow /D"},
    {"pysample/GeoTopo-komprimiert.pdf", false, "named destinations stored as dictionaries with /D"},
    {"pysample/mistitled_outlines_example.pdf", false, "named destinations stored as dictionaries with /D"},
    {"pdfjs/bug1997343.pdf", false, "named destinations stored as dictionaries with /D"},
    {"qpdf/outlines-with-old-root-dests-dict.pdf", false,
     "a GoTo action naming a destination of the catalog's /Dests: qpdf gives no page"},
    {"pdfjs/bug1907000_reduced.pdf", false,
     "[page /FitH] without its top parameter is damaged data here (no destination); qpdf goes to the page"},
    {"qpdf/outlines-with-loop.pdf", true,
     "a /Next chain loops back: the layer cuts the chain at the first item met again, qpdf lists the loop once"},
};

// The path must equal the corpus-relative name exactly. The result points into the constant table,
// so it stays valid, and null means that full comparison applies.
const KnownDifference* OutlineDifference(const std::string& rel) {
  for (const KnownDifference& d : kOutlineDifferences)
    if (rel == d.file) return &d;
  return nullptr;
}

using testing::CorpusDocument;

struct Item {
  int depth;
  std::string title;
  // Counted from 0.
  double page;  // -1: no location
  std::shared_ptr<PDFDest> dest;
};

// Depth first, parent before its kids, the same order as Expected, so that both lists can be
// compared index by index. `seen` and `out` are shared by all levels of one document's walk.
void Walk(PDFTOCItem& parent, int depth, std::unordered_set<int32_t>& seen, std::vector<Item>& out) {
  if (depth >= kMaxDepth) return;
  const int32_t count = parent.getChildCount();
  for (int32_t i = 0; i < count && out.size() < kMaxItems; ++i) {
    auto* child = static_cast<PDFTOCItem*>(parent.getChild(i));
    // The placeholder keeps the slot, so a missing child shows up as a title mismatch at its own
    // position.
    if (!child) {
      out.push_back({depth, "<no item>", -1, nullptr});
      continue;
    }
    const int32_t number = child->objectNumber();
    // An object number met before ends this sibling list, while the callers go on with theirs. For
    // siblings 5, 7, 5 the result holds 5 and 7. Number 0 is left out of the check, so items
    // without a number are not taken for repeats of each other.
    if (number && !seen.insert(number).second) {
      child->release();
      return;
    }
    zqdoc::Location* l = child->getLocation();
    // The title is copied into a std::string and the page is read here, because the location and
    // the child are released below.
    out.push_back({depth, std::string(child->getTitle().view()), l ? l->getPagePosition() : -1, child->getDestination()});
    if (l) l->release();
    Walk(*child, depth + 1, seen, out);
    child->release();
  }
}

// Fills two parallel lists: `depths[i]` belongs to `out[i]`. The pointers lead into `items`, which
// must outlive them.
void Expected(const nlohmann::json& items, int depth, std::vector<const nlohmann::json*>& out, std::vector<int>& depths) {
  for (const auto& it : items) {
    out.push_back(&it);
    depths.push_back(depth);
    if (it.contains("kids")) Expected(it["kids"], depth + 1, out, depths);
  }
}

// Gives the value under `key`, or a null JSON value on a timeout, a failed run, unreadable output
// or a missing key. Callers test is_array() and pass over the file when that fails.
nlohmann::json QpdfJson(const CorpusFile& f, const char* key) {
  std::vector<std::string> argv{"qpdf", "--json", std::string("--json-key=") + key};
  if (!f.password().empty()) argv.push_back("--password=" + f.password());
  argv.push_back(f.path.string());
  auto r = mira::testkit::RunProcess(argv, 60);
  // qpdf exits with 3 when it had warnings but still produced its output, so that result is used.
  if (r.timed_out || (r.exit_code != 0 && r.exit_code != 3)) return nullptr;
  // With exceptions turned off, bad output gives a discarded value, which the next line catches.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains(key)) return nullptr;
  return j[key];
}

// The explicit destination array of a qpdf outline entry, or null.
const nlohmann::json* DestArray(const nlohmann::json& item) {
  if (!item.contains("dest")) return nullptr;
  const nlohmann::json& d = item["dest"];
  // A destination given by name is not an array, so its view parameters are not compared.
  return d.is_array() ? &d : nullptr;
}

// The tolerance grows with the value: 0.001 at 0, about 0.8 at 800. A `j` that is no number is
// never near.
bool Near(double a, const nlohmann::json& j) { return j.is_number() && std::fabs(a - j.get<double>()) <= 1e-3 * (1 + std::fabs(a)); }

// The view parameters of `dest` against the destination array qpdf shows.
bool SameParameters(const PDFDest& dest, const nlohmann::json& a) {
  // Element 0 is the page, 1 the kind, and the parameters start at 2. An array without a kind
  // leaves nothing to compare and counts as equal.
  if (a.size() < 2 || !a[1].is_string()) return true;
  const std::string kind = a[1].get<std::string>();
  auto at = [&](size_t i) -> const nlohmann::json& {
    // Static, because the lambda returns a reference. A parameter past the end thus reads like an
    // explicit null.
    static const nlohmann::json kNull;
    return i < a.size() ? a[i] : kNull;
  };
  // For [page, /XYZ, 72, null, 0] the left must be given and near 72, and the top must not be
  // given. The zoom is compared just when the layer says it is given.
  if (kind == "/XYZ" && dest.type == PDFDest::kXYZ) {
    if (PDFDest::givesLeft(dest.given) != at(2).is_number()) return false;
    if (PDFDest::givesLeft(dest.given) && !Near(dest.left, at(2))) return false;
    if (PDFDest::givesTop(dest.given) != at(3).is_number()) return false;
    if (PDFDest::givesTop(dest.given) && !Near(dest.top, at(3))) return false;
    if (PDFDest::givesZoom(dest.given) && !Near(dest.zoom, at(4))) return false;
    return true;
  }
  // A null or absent parameter falls through to the final `return true`.
  if ((kind == "/FitH" || kind == "/FitBH") && at(2).is_number()) return Near(dest.top, at(2));
  if ((kind == "/FitV" || kind == "/FitBV") && at(2).is_number()) return Near(dest.left, at(2));
  if (kind == "/FitR" && dest.type == PDFDest::kFitR)
    return Near(dest.left, at(2)) && Near(dest.bottom, at(3)) && Near(dest.right, at(4)) && Near(dest.top, at(5));
  return true;
}

TEST(NavigationCorpusTest, OutlinesMatchQpdf) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  int files = 0, items = 0, pages = 0, parameters = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.value("has_outlines", false)) continue;
    SCOPED_TRACE(f.rel);
    const nlohmann::json expected = QpdfJson(f, "outlines");
    if (!expected.is_array()) continue;
    CorpusDocument d(f);
    if (!d.ready()) {
      ADD_FAILURE() << "does not open";
      continue;
    }
    ++files;
    std::vector<Item> mine;
    // Without a root `mine` stays empty, which matches an empty list from qpdf.
    if (PDFTOCItem* root = static_cast<PDFTOCItem*>(d.doc->getTOCRoot())) {
      // New for each document, since object numbers repeat from file to file.
      std::unordered_set<int32_t> seen;
      Walk(*root, 0, seen, mine);
      root->release();
    }
    std::vector<const nlohmann::json*> theirs;
    std::vector<int> depths;
    Expected(expected, 0, theirs, depths);
    const KnownDifference* known = OutlineDifference(f.rel);
    if (known && known->treeDiffers) continue;
    // The loop below indexes `theirs` and `depths` by positions in `mine`, so a size mismatch must
    // end the test here.
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      const nlohmann::json& e = *theirs[i];
      SCOPED_TRACE(e.value("title", ""));
      EXPECT_EQ(mine[i].depth, depths[i]);
      EXPECT_EQ(mine[i].title, e.value("title", ""));
      ++items;
      if (known) continue;
      const nlohmann::json& page = e["destpageposfrom1"];
      // qpdf counts pages from 1 and the layer from 0: its page 3 is 2 here. No page on qpdf's
      // side must meet the -1 of an item without a location.
      EXPECT_EQ(mine[i].page, page.is_number() ? page.get<double>() - 1 : -1.0);
      pages += page.is_number();
      if (const nlohmann::json* a = DestArray(e); a && mine[i].dest && page.is_number()) {
        EXPECT_TRUE(SameParameters(*mine[i].dest, *a)) << a->dump();
        ++parameters;
      }
    }
  }
  std::printf("outline files %d, items %d, pages %d, destination arrays %d\n", files, items, pages, parameters);
  // Files that give no usable qpdf output are skipped silently, so these minimums keep the test
  // from passing with little compared.
  EXPECT_GE(files, 120);
  EXPECT_GT(items, 700);
}

// Known differences of the page labels from qpdf's ranges.
constexpr KnownDifference kLabelDifferences[] = {
    {"qpdf/page-labels-no-zero.pdf", false,
     "pages before the first range: qpdf gives them an empty label, the layer their page number"},
    {"qpdf/page-labels-num-tree.pdf", false,
     "a page between two kids' /Limits belongs to no range here; qpdf carries the range before it on"},
    {"qpdf/page-labels-num-tree-damaged.pdf", false,
     "keys out of order: the search stops at the first key above the page, qpdf sorts the keys"},
};

// The last range starting at or before `page` applies, which relies on ascending indexes. Page
// index 7 in a range with index 4, /St 1, /S /r and prefix "A-" gives n = 4 and "A-iv".
std::string ReferenceLabel(const nlohmann::json& ranges, int page) {
  const nlohmann::json* range = nullptr;
  for (const auto& r : ranges)
    if (r.value("index", 0) <= page) range = &r;
  if (!range) return std::to_string(page + 1);
  const nlohmann::json& label = (*range)["label"];
  std::string prefix = label.value("/P", "");
  // qpdf's newer JSON form marks text strings with "u:", which is not part of the label.
  if (prefix.rfind("u:", 0) == 0) prefix = prefix.substr(2);
  const int64_t n = label.value("/St", 1) + page - range->value("index", 0);
  if (!label.contains("/S")) return prefix;
  const std::string style = label["/S"].get<std::string>();
  // The reference formatter: decimal, roman and letters as the PDF format describes them.
  std::string number;
  // The style keeps its slash, as in "/D", so the letter is at index 1.
  switch (style.size() > 1 ? style[1] : '?') {
    case 'D': number = std::to_string(n); break;
    case 'r':
    case 'R': {
      static const std::pair<int, const char*> kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                          {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                          {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                          {1, "i"}};
      int64_t rest = n;
      // Greedy from the largest value down: 14 takes 10, then 4, giving "xiv". A number below 1
      // gives no numeral.
      for (const auto& [v, t] : kRoman)
        for (; rest >= v; rest -= v) number += t;
      if (style[1] == 'R')
        for (char& c : number) c = static_cast<char>(std::toupper(c));
      break;
    }
    case 'a':
    case 'A':
      // The letter repeats once more after every 26 numbers: 28 gives (27 / 26 + 1) = 2 letters at
      // offset 27 % 26 = 1, so "bb".
      if (n >= 1) number.assign(static_cast<size_t>((n - 1) / 26 + 1), static_cast<char>((style[1] == 'A' ? 'A' : 'a') + (n - 1) % 26));
      break;
    default: number = "?";
  }
  return prefix + number;
}

TEST(NavigationCorpusTest, PageLabelsMatchQpdf) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  int files = 0, labels = 0, inverted = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.value("has_page_labels", false)) continue;
    SCOPED_TRACE(f.rel);
    const nlohmann::json ranges = QpdfJson(f, "pagelabels");
    if (!ranges.is_array()) continue;
    CorpusDocument d(f);
    if (!d.ready()) {
      ADD_FAILURE() << "does not open";
      continue;
    }
    ++files;
    bool known = false;
    for (const KnownDifference& k : kLabelDifferences) known = known || f.rel == k.file;
    const int pages = std::min(d.doc->getIntPageCount(), 2000);
    // Pages by label, with -1 for a page whose label is not to be read back. Such an entry still
    // counts as a second use of the label.
    std::map<std::string, std::vector<int>> byLabel;
    for (int i = 0; i < pages; ++i) {
      const std::string name(d.doc->getPageName(i).view());
      // Only a numbered range names its pages: a prefix alone, and a page before every range,
      // are not read back.
      const nlohmann::json* range = nullptr;
      for (const auto& r : ranges)
        if (r.value("index", 0) <= i) range = &r;
      byLabel[name].push_back(range && (*range)["label"].contains("/S") ? i : -1);
      if (!known) {
        EXPECT_EQ(name, ReferenceLabel(ranges, i)) << "page " << i;
      }
      ++labels;
    }
    if (known) continue;
    for (const auto& [label, at] : byLabel) {
      // A label shared by several pages cannot tell which one is meant, so just unique ones are
      // looked up.
      if (at.size() != 1 || at[0] < 0 || label.empty()) continue;
      EXPECT_EQ(d.doc->getPagePosition(zq::String(label)), at[0]) << label;
      ++inverted;
    }
  }
  std::printf("label files %d, labels %d, labels read back %d\n", files, labels, inverted);
  EXPECT_GE(files, 70);
}

TEST(NavigationCorpusTest, PageBookmarksReadBack) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  int files = 0, bookmarks = 0;
  for (const CorpusFile& f : Corpus()) {
    SCOPED_TRACE(f.rel);
    CorpusDocument d(f);
    // A file that does not open is passed over here without a failure; the minimum on `files` at
    // the end bounds how many can drop out.
    if (!d.ready()) continue;
    ++files;
    const int pages = std::min(d.doc->getIntPageCount(), 1000);
    // One step past the last page tests the document's end as well, even when the page count is
    // capped at 1000.
    for (int i = 0; i <= pages; ++i) {
      zqdoc::Location* l = i < pages ? d.doc->getLocationFromPagePosition(i) : d.doc->getEnd();
      ASSERT_TRUE(l);
      zqdoc::Location* back = d.doc->getLocationFromBookmark(l->getBookmark());
      ASSERT_TRUE(back) << std::string(l->getBookmark().view());
      // Starts as false, so that a compare() result of 0 counts just when the call also reports
      // the two locations as comparable.
      bool comparable = false;
      EXPECT_EQ(back->compare(l, &comparable), 0);
      EXPECT_TRUE(comparable);
      back->release();
      l->release();
      ++bookmarks;
    }
  }
  std::printf("files %d, bookmarks read back %d\n", files, bookmarks);
  EXPECT_GT(files, 700);
}

}  // namespace
}  // namespace vellodoc
