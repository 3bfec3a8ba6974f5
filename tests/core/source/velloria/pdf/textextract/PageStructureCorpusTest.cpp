// The page structure over the real corpus: every page that opens gets a structure (within a work
// bound per file) whose leaves hold every visible character exactly once, numbered in pre-order,
// with the items of its groups; and the words of the first pages, read leaf by leaf in reading
// order, are compared with `pdftotext` (bag-of-words F1 and word order).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../../objectstore/StoreTestSupport.h"
#include "TextDocumentSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using Clock = std::chrono::steady_clock;
using Words = std::vector<std::u32string>;

using store::testing::OpenCorpusStore;

// Accepts ASCII letters and digits and most code points from 0xC0 up. The excluded ranges are
// punctuation, symbols, private use and the two signs 0xD7 and 0xF7. The range 0x80 to 0xBF is out
// too, so the soft hyphen 0xAD ends a word just as '-' does.
bool IsWordChar(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 &&
         c != 0xF7 && !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFE30 && c <= 0xFE6F) &&
         !(c >= 0xFF00 && c <= 0xFF20) && !(c >= 0xE000 && c <= 0xF8FF));
}

// Folds ASCII capitals only. An accented capital stays different from its small letter, on both
// sides of the comparison alike.
char32_t Fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Words of lines: runs of word characters; a line ending in a hyphen joins its last word to the
// next line's first.
Words WordsOf(const std::vector<std::u32string>& lines) {
  Words out;
  bool carry = false;
  for (const auto& line : lines) {
    Words ws;
    std::u32string w;
    for (char32_t c : line) {
      if (IsWordChar(c)) {
        // Hyphens are not word characters, so they never enter a word: "exam-" followed by a line
        // "ple" yields "example".
        w += Fold(c);
      } else if (!w.empty()) {
        ws.push_back(w), w.clear();
      }
    }
    if (!w.empty()) ws.push_back(w);
    // A line without words leaves carry as it was, so a hyphenated word still joins across blank
    // lines.
    if (ws.empty()) continue;
    size_t i = 0;
    if (carry && !out.empty()) out.back() += ws[0], i = 1;
    for (; i < ws.size(); ++i) out.push_back(ws[i]);
    // Trailing blanks are skipped before the hyphen test. The test reads the raw line because the
    // hyphen is already gone from the words.
    size_t end = line.find_last_not_of(U" \t");
    carry = end != std::u32string::npos && (line[end] == U'-' || line[end] == 0xAD || line[end] == 0x2010);
  }
  return out;
}

// Decodes UTF-8 into lines, ending a line at a newline or a form feed. There is at least one line
// from the start, so lines.back() is valid even before the first character.
std::vector<std::u32string> Utf8Lines(const std::string& s) {
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c = b;
    size_t n = 1;
    // Each length test keeps the reads inside the string when a sequence is cut off at its end.
    // The masks take the low six bits of each following byte, whatever the sign of char. For
    // example E2 80 90 gives 0x2000 | 0 | 0x10 = 0x2010.
    if (b >= 0xF0 && i + 3 < s.size()) {
      c = ((b & 7u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu), n = 4;
    } else if (b >= 0xE0 && i + 2 < s.size()) {
      c = ((b & 0xFu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), n = 3;
    } else if (b >= 0xC0 && i + 1 < s.size()) {
      c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), n = 2;
    }
    i += n;
    if (c == '\n' || c == '\f') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// Counts words common to both bags, each as often as the side with fewer copies has it, and
// divides twice that by the total size. "the the cat" against "the cat sat" shares 2 words, giving
// 4 / 6 = 0.667. Position plays no part, and two empty lists count as equal.
double F1(const Words& a, const Words& b) {
  std::map<std::u32string, int> ca, cb;
  for (const auto& w : a) ++ca[w];
  for (const auto& w : b) ++cb[w];
  int common = 0;
  for (const auto& [w, n] : ca) {
    auto it = cb.find(w);
    if (it != cb.end()) common += std::min(n, it->second);
  }
  return a.size() + b.size() == 0 ? 1.0 : 2.0 * common / static_cast<double>(a.size() + b.size());
}

// Twice the longest common subsequence over the total length, so words that are present but moved
// lower the result. "a b c" against "b c a" has F1 1.0 but a common subsequence of 2, giving 4 / 6
// = 0.667. Time grows with the product of the two lengths.
double Order(const Words& a, const Words& b) {
  if (a.empty() && b.empty()) return 1.0;
  // Two rows are enough, since a cell needs only its left neighbour and the row above. Column 0 is
  // never written and stays 0, and after the last swap the finished row is in prev.
  std::vector<int> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  return 2.0 * prev[b.size()] / static_cast<double>(a.size() + b.size());
}

// Compares the glyph's position and leaves charIndex out. Callers test charIndex == 0 first, so a
// glyph that yields several characters starts a line or word only once.
bool Starts(const std::vector<ContentPoint>& v, const ContentPoint& p) {
  for (const auto& q : v)
    if (q.entryIndex == p.entryIndex && q.stringIndex == p.stringIndex && q.glyphIndex == p.glyphIndex) return true;
  return false;
}

struct Checked {
  // A later problem overwrites an earlier one, so at most one is reported per page.
  std::string problem;  // empty when the structure holds together
  std::vector<std::u32string> lines;  // the leaves' text in reading order, a line per line start
};

// Checks the structure against the page's characters and replays them into its leaves.
Checked Check(const PageStructure& s, const std::vector<ExtractedChar>& chars) {
  Checked out;
  std::vector<StructureElement*> leaves;
  std::vector<ContentRange> items;
  int32_t next = 0;
  // An explicit stack replaces recursion. The bool says whether some ancestor has kind 1, which is
  // what makes a leaf's range an item.
  std::vector<std::pair<StructureElement*, bool>> stack{{s.activeRoot(), false}};
  while (!stack.empty()) {
    auto [e, belowGroup] = stack.back();
    stack.pop_back();
    // Every popped element takes the next number, including leaves without a block, which are then
    // left out of the remaining checks.
    if (e->ordinal() != next++) out.problem = "ordinals are not in pre-order";
    if (e->isLeaf()) {
      if (e->block()) {
        leaves.push_back(e);
        if (belowGroup) items.push_back(e->block()->range);
      }
      continue;
    }
    // Children are pushed last to first so that the first one is popped next. This gives
    // pre-order, on which the ordinal check, the order of leaves and the comparison with items()
    // all depend.
    for (size_t i = e->children().size(); i-- > 0;)
      stack.push_back({e->children()[i], belowGroup || e->attributes().kind == 1});
  }
  // The order of the items counts as well as their values. A fallback structure is exempt from
  // this check.
  if (!s.useFallback() && items != s.items()) out.problem = "items differ from the leaves below groups";
  std::vector<ContentRange> ranges;
  for (auto* l : leaves) ranges.push_back(l->block()->range);
  // Once sorted by start, comparing neighbours is enough to find any overlap. A range may begin
  // exactly where the previous one ends.
  std::sort(ranges.begin(), ranges.end(), [](const ContentRange& a, const ContentRange& b) { return a.start < b.start; });
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].start < ranges[i - 1].end) out.problem = "two leaves overlap";
  std::map<const StructureElement*, std::vector<std::u32string>> text;
  for (const auto& c : chars) {
    if (!c.visible) continue;
    // Finding a leaf for each visible character, together with the overlap check above, is what
    // shows that no character is lost or held twice.
    StructureElement* leaf = s.FindLeaf(c.position);
    if (!leaf) {
      out.problem = "a visible character lies in no leaf";
      continue;
    }
    auto& lines = text[leaf];
    const TextBlock* b = leaf->block();
    // A leaf's first visible character opens a line even if it is not a recorded line start, which
    // keeps lines.back() below valid.
    if (lines.empty() || (c.position.charIndex == 0 && Starts(b->lineStarts, c.position))) lines.emplace_back();
    // The separator comes from the structure's word starts. An extra space at the start of a line
    // does no harm, because WordsOf drops it.
    if (c.position.charIndex == 0 && Starts(b->wordStarts, c.position)) lines.back() += U' ';
    lines.back() += static_cast<char32_t>(c.codePoint);
  }
  // Characters arrived in content order, but the lines are emitted leaf by leaf in tree order. The
  // map is only looked up, never walked, as its pointer keys have no meaningful order.
  for (auto* l : leaves) {
    auto it = text.find(l);
    if (it != text.end()) out.lines.insert(out.lines.end(), it->second.begin(), it->second.end());
  }
  return out;
}

TEST(PageStructureCorpus, TextOfAFontWithoutUnicodeMapIsLaidOutAsText) {
  // Embedded TrueType fonts without /Encoding or /ToUnicode: their codes are read as they stand.
  // The build used to count those strings as spaces, so the page became one line of one textless
  // paragraph.
  const CorpusFile* file = nullptr;
  for (const CorpusFile& f : Corpus())
    if (f.rel == "pdfjs/issue6410.pdf") file = &f;
  if (!file) GTEST_SKIP() << "corpus absent";
  ThreadLocalStoreScope scope;
  std::shared_ptr<store::Store> st = OpenCorpusStore(*file);
  ASSERT_TRUE(st);
  render::DocumentCaches caches(*st);
  PageStructureCache cache;
  TextExtractionSettings settings;
  // The settings hold plain pointers to these locals, so both caches have to outlive every use of
  // the settings.
  settings.caches = &caches;
  settings.structures = &cache;
  std::shared_ptr<const PageStructure> s = GetPageStructure(settings, 0);
  // The loop below takes the root's children as groups and their children as leaves with blocks,
  // so a fallback structure must stop the test here.
  ASSERT_FALSE(s->useFallback());
  size_t lines = 0, withText = 0, textless = 0;
  for (const StructureElement* group : s->activeRoot()->children()) {
    (group->attributes().flag == 1 ? withText : textless) += 1;
    for (const StructureElement* leaf : group->children()) lines += leaf->block()->lineStarts.size();
  }
  EXPECT_GT(withText, 15u);
  // The page's stray spaces are paragraphs without text; its no-Unicode strings are not among them.
  EXPECT_LT(textless, withText);
  EXPECT_GT(lines, 20u);
}

TEST(PageStructureCorpus, EveryPageGetsAStructureThatReadsLikePdftotext) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  // Without the tool the structure checks still run. The reference map stays empty, so each page
  // returns before the text comparison.
  const bool compare = mira::testkit::HaveTool("pdftotext");
  constexpr auto kPerFile = std::chrono::milliseconds(60);
  const std::vector<const CorpusFile*> sweep = mira::testkit::CorpusSweep();
  std::map<std::string, std::string> reference;
  if (compare) reference = testing::PdftotextFirstPages(sweep, false);
  int pages = 0, failed = 0, fallbacks = 0, textPages = 0, f1Pass = 0, orderPass = 0;
  std::map<int, int> errorCodes;
  std::vector<std::string> problems, misread, failures;
  const int files = testing::SweepPages(sweep, kPerFile, [&](const CorpusFile& f, testing::TextDocument& doc,
                                                             int32_t i) {
    const TextExtractionSettings& settings = doc.settings;
    render::DocumentCaches& caches = *doc.caches;
    ++pages;
    std::shared_ptr<const PageStructure> s;
    std::vector<ExtractedChar> chars;
    try {
      s = GetPageStructure(settings, i);
    } catch (const velloria::error& e) {
      // This one code fails the test at once. Other engine errors are counted and held to a
      // maximum rate at the end.
      ASSERT_NE(e.code, kVellorRuntimeOperationErr) << f.rel << " page " << i + 1;
      ++failed, ++errorCodes[e.code];
      failures.push_back(f.rel + " p" + std::to_string(i + 1) + ": engine error " + std::to_string(e.code));
      return;
    } catch (const std::exception& e) {
      FAIL() << f.rel << " page " << i + 1 << ": " << e.what();
    }
    try {
      ExtractPageText(caches, i, {}, chars);
    } catch (const velloria::error& e) {
      // The characters before the damage are compared; the structure covers them.
    } catch (const std::exception& e) {
      FAIL() << f.rel << " page " << i + 1 << ": " << e.what();
    }
    if (s->useFallback()) ++fallbacks;
    const Checked c = Check(*s, chars);
    if (!c.problem.empty()) problems.push_back(f.rel + " p" + std::to_string(i + 1) + ": " + c.problem);
    // Reference text covers first pages only. Later pages get just the structure checks.
    const auto ref = i == 0 ? reference.find(f.rel) : reference.end();
    if (ref == reference.end()) return;
    const Words theirs = WordsOf(Utf8Lines(ref->second));
    // With 19 words on each side, one differing word gives 36 / 38 = 0.947 and misses the 0.95
    // mark; with 20 it gives 38 / 40 = 0.95 and passes.
    if (theirs.size() < 20) return;
    const Words ours = WordsOf(c.lines);
    ++textPages;
    // Below F1 0.5 the costly order comparison is skipped, and the page counts as failing on
    // order.
    const double f1 = F1(ours, theirs), order = f1 >= 0.5 ? Order(ours, theirs) : 0.0;
    f1Pass += f1 >= 0.95;
    orderPass += order >= 0.8;
    if (f1 < 0.95 || order < 0.8) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " F1 %.3f order %.3f%s", f1, order, s->useFallback() ? " (fallback)" : "");
      misread.push_back(f.rel + buf);
    }
  });
  // A fatal assertion inside the callback returns only from the callback, so the test has to stop
  // here itself before it judges partial totals.
  if (::testing::Test::HasFatalFailure()) return;
  std::string codes;
  for (auto [code, n] : errorCodes) codes += " code " + std::to_string(code) + ": " + std::to_string(n);
  std::printf("files %d, pages %d, engine errors %d (%s), fallback %d (%.1f%%)\n", files, pages, failed,
              codes.c_str(), fallbacks, 100.0 * fallbacks / std::max(1, pages));
  std::printf("first pages with text %d: words F1 >= 0.95 on %d (%.1f%%), order >= 0.8 on %d (%.1f%%)\n", textPages,
              f1Pass, 100.0 * f1Pass / std::max(1, textPages), orderPass, 100.0 * orderPass / std::max(1, textPages));
  for (const auto& m : failures) std::printf("  no structure: %s\n", m.c_str());
  for (const auto& m : misread) std::printf("  reads apart from pdftotext: %s\n", m.c_str());
  for (const auto& p : problems) ADD_FAILURE() << p;
  // Keeps the test from passing on a sweep that reached too few files.
  EXPECT_GT(files, static_cast<int>(mira::testkit::SweepShare(600)));
  // Fewer than one page in twenty may fail: of 1000 pages, 49 failures pass and 50 do not. With no
  // pages at all, 0 < 0 is false and the test fails.
  EXPECT_LT(failed * 20, pages);
  if (compare) {
    // The levels reached today (most of the rest are tables and forms, which pdftotext reads in
    // another order, and annotation text): a floor against regressions, not the goal.
    EXPECT_GE(f1Pass * 100, textPages * 80) << "first pages whose words agree with pdftotext";
    // Whole-number form of a 58% floor: 200 compared pages need at least 116 in order.
    EXPECT_GE(orderPass * 100, textPages * 58) << "first pages whose word order agrees with pdftotext";
  }
}

}  // namespace
}  // namespace velloria::pdf::textextract
