// Reflow over the real corpus: every page lays out at width 320 (a work bound per file), and on
// text pages at widths 200, 320 and 600 with and without screens the layout keeps its promises:
// shown glyphs inside the column, lines that do not overlap, no line across a screen boundary,
// the text of the page in order (against our own copy), links over their glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../objectstore/StoreTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/Utf8.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/pdf/textextract/TextCopy.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::reflow {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using Clock = std::chrono::steady_clock;

using store::testing::OpenCorpusStore;

// Splits at any run of white space, so two texts that break their lines at different places still
// give the same words.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Joins a surrogate pair into one code point before encoding: D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600. The bound on i + 1 keeps a high surrogate at the end of the text from
// reading past it.
std::string Utf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    mira::testkit::AppendUtf8(out, c);
  }
  return out;
}

// Words in common (as multisets) and adjacent word pairs of `a` found adjacent in `b`.
struct Agreement {
  // `a` and `b` count the words of the reference and of the text under test. All five are sums, so
  // one object can take a single page or the whole corpus.
  long a = 0, b = 0, common = 0, pairs = 0, pairsKept = 0;
  void Add(const std::vector<std::string>& ref, const std::vector<std::string>& got) {
    a += static_cast<long>(ref.size()), b += static_cast<long>(got.size());
    std::map<std::string, int> count;
    // Each match uses up one occurrence, so a repeated word counts only as often as both texts
    // have it. For the reference "x x y" against "x y y", `common` is 2.
    for (const auto& w : ref) ++count[w];
    for (const auto& w : got) {
      auto it = count.find(w);
      if (it != count.end() && it->second > 0) --it->second, ++common;
    }
    std::multiset<std::pair<std::string, std::string>> bigrams;
    for (size_t i = 0; i + 1 < got.size(); ++i) bigrams.insert({got[i], got[i + 1]});
    for (size_t i = 0; i + 1 < ref.size(); ++i) {
      ++pairs;
      auto it = bigrams.find({ref[i], ref[i + 1]});
      // Erasing through the iterator removes one copy of the pair; erasing by value would remove
      // all equal pairs. In the example above the reference has the pairs (x,x) and (x,y), and
      // only (x,y) is kept.
      if (it != bigrams.end()) bigrams.erase(it), ++pairsKept;
    }
  }
  // Twice the common words over the words of both texts: 2 * 2 / 6 = 0.67 for the example. Two
  // empty texts agree fully, which also avoids dividing by zero.
  double F1() const { return a + b == 0 ? 1.0 : 2.0 * common / static_cast<double>(a + b); }
  double Order() const { return pairs == 0 ? 1.0 : pairsKept / static_cast<double>(pairs); }
};

// Totals over all layouts checked. The test expects zero for most of them, bounds `wideLines` by a
// share of the lines, and only prints `linksWithoutRects`.
struct Figures {
  long layouts = 0, lines = 0, wideLines = 0, outside = 0, overlaps = 0, crossings = 0, badScreens = 0;
  long links = 0, linksWithoutRects = 0, touchingRects = 0;
};

// Without this, a trailing space would make a one-word line look like several words in
// CheckLayout.
std::string Trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Checks one layout and adds what it finds to `f`. `E` is the screen height, 0 meaning no screens.
// Lines outside the column, overlaps and crossings report only their first five cases over the
// whole run; the rest show in the totals the test checks at the end.
void CheckLayout(const ReflowLayout& layout, float width, float E, Figures& f, const std::string& what) {
  ++f.layouts;
  const auto& lines = layout.lines();
  constexpr float eps = 0.01f;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LineRecord& line = lines[i];
    ++f.lines;
    // A line whose left edge lies beyond its right edge has no extent to compare with the column.
    if (line.left <= line.right) {
      const bool oneWord = Trimmed(line.text).find(' ') == std::string::npos;
      // The column leaves a margin of 5 on both sides, so at width 320 a line must lie within
      // 5..315. A single word may stick out and is counted apart, since there is no space to break
      // it at.
      if (line.left < 5 - eps || line.right > width - 5 + eps) {
        if (oneWord) {
          ++f.wideLines;
        } else {
          ++f.outside;
          if (f.outside <= 5) ADD_FAILURE() << what << ": line outside the column: " << line.left << ".." << line.right << " " << line.text;
        }
      }
    }
    if (i > 0) {
      const LineRecord& prev = lines[i - 1];
      // Heights grow upward, so lines further down have smaller tops. With the previous line at
      // top -20, offset 0 and height 12, its bottom is -32 and this line may start no higher than
      // that, give or take `eps`.
      if (line.top + line.offset > prev.top + prev.offset - prev.height + eps) {
        ++f.overlaps;
        if (f.overlaps <= 5) ADD_FAILURE() << what << ": line " << i << " overlaps the line above";
      }
    }
    // A line as tall as a screen or taller is left out, because it could not be kept clear of the
    // boundaries.
    if (E > 0 && line.height < E) {
      const float top = line.top + line.offset, bottom = top - line.height;
      // Compares the screen holding the top with the one holding the bottom. With E = 480, a line
      // from -470 to -490 gives 0 and 1, a crossing. The small shifts move both edges into the
      // line, so one that ends or starts exactly at -480 does not count.
      if (std::floor(-top / E + 1e-4f) != std::floor(-bottom / E - 1e-4f)) {
        ++f.crossings;
        if (f.crossings <= 5) ADD_FAILURE() << what << ": line " << i << " crosses a screen boundary";
      }
    }
  }
  if (E > 0 && !lines.empty()) {
    // With screens, the step must be 0 and the remainder is what the last screen holds: a total
    // height of 1000 at E = 480 leaves 1000 - 2 * 480 = 40. Without screens, the step must equal
    // the total height. An empty layout with screens is not checked.
    const float u = layout.totalHeight();
    if (layout.screenStep() != 0 || std::fabs(layout.lastScreenRemainder() - (u - E * std::floor(u / E))) > 1e-2f)
      ++f.badScreens;
  } else if (E == 0 && layout.screenStep() != layout.totalHeight()) {
    ++f.badScreens;
  }
  for (const auto& link : layout.links()) {
    // The list of links may hold null entries.
    if (!link) continue;
    ++f.links;
    if (link->rects.empty()) ++f.linksWithoutRects;
    const auto& r = link->rects;
    for (size_t k = 1; k < r.size(); ++k) {
      // Rectangles are left, bottom, right, top. Two neighbours count as touching when one ends
      // exactly where the next starts and both have the same bottom and top, so they could have
      // been one rectangle.
      if (r[k - 1][2] == r[k][0] && r[k - 1][1] == r[k][1] && r[k - 1][3] == r[k][3]) ++f.touchingRects;
    }
  }
}

TEST(ReflowLayoutCorpus, EveryPageLaysOutAndTextPagesKeepTheirText) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  // The time budget is tested before each page after the first, so every opened file with pages
  // lays out at least one, however slow it is.
  constexpr auto kPerFile = std::chrono::milliseconds(300);
  int files = 0, pages = 0, failed = 0, textPages = 0;
  std::vector<std::pair<std::string, int>> failures;
  Figures figures;
  Agreement agreement;
  std::vector<std::string> lossy;
  for (const CorpusFile* file : mira::testkit::CorpusSweep()) {
    const CorpusFile& f = *file;
    ThreadLocalStoreScope scope;
    std::shared_ptr<store::Store> st = OpenCorpusStore(f);
    const int32_t count = st ? store::testing::SweptPageCount(*st) : -1;
    // Files that could not be opened carry the count -1 and do not add to `files`.
    if (count < 0) continue;
    ++files;
    render::DocumentCaches caches(*st);
    textextract::PageStructureCache structures;
    textextract::TextExtractionSettings settings;
    settings.caches = &caches;
    settings.structures = &structures;
    // Geometry is kept for the whole file, while the layout cache below is new for each page and
    // serves all the widths tried on it.
    ReflowGeometryCache geometry;
    const auto start = Clock::now();
    for (int32_t i = 0; i < count && (i == 0 || Clock::now() - start < kPerFile); ++i) {
      ++pages;
      ReflowLayoutCache layouts;
      ReflowLayoutKey key;
      key.page = i;
      key.width = 320;
      std::shared_ptr<const ReflowLayout> layout;
      try {
        layout = GetReflowLayout(layouts, key, {&settings, &geometry});
      } catch (const velloria::error& e) {
        // This one code ends the test at once. Other engine errors are noted and judged against
        // pdftotext at the end.
        ASSERT_NE(e.code, kVellorRuntimeOperationErr) << f.rel << " page " << i + 1;
        ++failed;
        failures.push_back({f.rel, i + 1});
        continue;
      } catch (const std::exception& e) {
        FAIL() << f.rel << " page " << i + 1 << ": " << e.what();
      }
      // The closer checks cost six more layouts a page, so they cover only the first three pages,
      // and not those laid out by the fallback.
      if (i >= 3 || layout->usedFallback()) continue;
      // A text page: the copy of the page has words.
      textextract::StringCopyClient copy;
      try {
        textextract::ExtractText(settings, count, i, i, copy);
      } catch (const velloria::error&) {
        continue;
      }
      const std::vector<std::string> ref = Words(Utf8(copy.units));
      // Short texts make the ratios too coarse: with 20 words, a single lost word already gives 2
      // * 19 / 39 = 0.974, below the 0.99 used here.
      if (ref.size() < 20) continue;
      ++textPages;
      std::string text;
      // The added space keeps the last word of a line from running into the first word of the
      // next.
      for (const LineRecord& line : layout->lines()) text += line.text + ' ';
      // `one` measures this page alone and only decides whether it is listed as lossy. The
      // expectations at the end use `agreement`, where long pages weigh more.
      Agreement one;
      one.Add(ref, Words(text));
      agreement.Add(ref, Words(text));
      if (one.F1() < 0.99 || one.Order() < 0.98)
        lossy.push_back(f.rel + " page " + std::to_string(i + 1) + " (F1 " + std::to_string(one.F1()) + ", order " +
                        std::to_string(one.Order()) + ")");
      for (float width : {200.0f, 320.0f, 600.0f}) {
        for (float E : {0.0f, 480.0f}) {
          // The key is reused with its page unchanged; only the width and the screen values vary.
          key.width = width;
          key.screenHeight = key.screenOverlap = E;
          CheckLayout(*GetReflowLayout(layouts, key, {&settings, &geometry}), width, E, figures,
                      f.rel + " page " + std::to_string(i + 1) + " at " + std::to_string(width));
        }
      }
    }
  }
  std::printf("files %d, pages %d, pages failing %d; text pages %d: words F1 %.4f, order %.4f\n", files, pages, failed,
              textPages, agreement.F1(), agreement.Order());
  std::printf("layouts %ld, lines %ld: one-word lines wider than the column %ld (%.3f%%), other lines outside %ld, "
              "overlaps %ld, screen crossings %ld, bad screen values %ld; links %ld (without text under them %ld), touching "
              "link rectangles left %ld\n",
              figures.layouts, figures.lines, figures.wideLines, 100.0 * figures.wideLines / std::max(1L, figures.lines),
              figures.outside, figures.overlaps, figures.crossings, figures.badScreens, figures.links,
              figures.linksWithoutRects, figures.touchingRects);
  for (const auto& l : lossy) std::printf("  text differs from the copy: %s\n", l.c_str());
  // A page that fails must fail the reference tool too.
  if (mira::testkit::HaveTool("pdftotext")) {
    // Failures hold the relative path and a page number counted from 1, as pdftotext expects. The
    // path leads back to the corpus entry for the full path and password.
    for (const auto& failure : failures) {
      const std::string& rel = failure.first;
      const int page = failure.second;
      const auto& all = Corpus();
      const auto it = std::find_if(all.begin(), all.end(), [&](const CorpusFile& c) { return c.rel == rel; });
      std::vector<std::string> argv{"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page)};
      if (!it->password().empty()) argv.insert(argv.end(), {"-upw", it->password()});
      // The final "-" sends the text to standard output, so no file is written beside the PDF.
      argv.insert(argv.end(), {it->path.string(), "-"});
      const auto r = mira::testkit::RunProcess(argv, 60);
      EXPECT_NE(r.exit_code, 0) << rel << " page " << page << " fails to reflow but pdftotext reads it";
    }
  }
  // Guards against a sweep that opened too few files to mean anything.
  EXPECT_GT(files, static_cast<int>(mira::testkit::SweepShare(600)));
  EXPECT_GE(agreement.F1(), 0.99);
  EXPECT_GE(agreement.Order(), 0.98);
  // One line in a hundred may be a single word too wide for the column. The division rounds down,
  // so 250 lines allow 2.
  EXPECT_LE(figures.wideLines, figures.lines / 100);
  EXPECT_EQ(figures.outside, 0);
  EXPECT_EQ(figures.overlaps, 0);
  EXPECT_EQ(figures.crossings, 0);
  EXPECT_EQ(figures.badScreens, 0);
  EXPECT_EQ(figures.touchingRects, 0);
}

// The link over the second line of text: one rectangle over the reflowed glyphs of that line.
TEST(ReflowLayoutCorpus, LinkCoversItsReflowedLine) {
  const auto& all = Corpus();
  const auto it = std::find_if(all.begin(), all.end(), [](const CorpusFile& c) { return c.rel == "pdfjs/paragraph_and_link.pdf"; });
  if (it == all.end()) GTEST_SKIP() << "corpus not found";
  ThreadLocalStoreScope scope;
  std::shared_ptr<store::Store> st = OpenCorpusStore(*it);
  ASSERT_TRUE(st);
  render::DocumentCaches caches(*st);
  textextract::PageStructureCache structures;
  textextract::TextExtractionSettings settings;
  settings.caches = &caches;
  settings.structures = &structures;
  ReflowGeometryCache geometry;
  ReflowLayoutCache layouts;
  for (float width : {200.0f, 320.0f}) {
    ReflowLayoutKey key;
    key.width = width;
    key.screenHeight = key.screenOverlap = 480;
    const auto layout = GetReflowLayout(layouts, key, {&settings, &geometry});
    // Both widths must give exactly two lines, which the index 1 below relies on.
    ASSERT_EQ(layout->lines().size(), 2u);
    const LineRecord& line = layout->lines()[1];
    EXPECT_EQ(Trimmed(line.text), "Link to the second page.");
    ASSERT_EQ(layout->links().size(), 1u);
    ASSERT_NE(layout->links()[0], nullptr);
    ASSERT_EQ(layout->links()[0]->rects.size(), 1u);
    const auto& r = layout->links()[0]->rects[0];
    EXPECT_NEAR(r[0], line.left, 0.01);
    // Covers the shown glyphs (and the trailing space, also under the link).
    EXPECT_GE(r[2], line.right - 0.01);
    // The rectangle may pass the last shown glyph by the trailing space, but by less than 5 units.
    EXPECT_LT(r[2], line.right + 5);
    EXPECT_NEAR(r[3], line.top, 0.01);
    EXPECT_NEAR(r[1], line.top - line.height, 0.01);
  }
}

}  // namespace
}  // namespace velloria::pdf::reflow
