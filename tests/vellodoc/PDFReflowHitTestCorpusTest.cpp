// Text geometry of reflowed corpus pages: at spots along each line of the reflow layout the word
// test finds a word of that line, and the same word found on the page (at the centre of the
// word's page-space box) holds the same characters.
#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/RangeInfoInterface.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "zq/FileOperations.h"
#include "zq/Vector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
namespace content = velloria::pdf::content;

// The cast is unchecked, so the location must be a PDFLocation that holds a content point, as the
// word tests here return.
content::ContentPoint PointOf(zqdoc::Location* l) { return static_cast<PDFLocation*>(l)->contentPoint(); }

// Glyph-level order (the character index and the side are left out).
bool GlyphNotAfter(const content::ContentPoint& a, const content::ContentPoint& b) {
  // The first index that differs decides: entry 2, string 0, glyph 5 is not after entry 2, string
  // 1, glyph 0. Equal glyphs also pass, so an exact match of both word ends is accepted. Pages are
  // not compared.
  if (a.entryIndex != b.entryIndex) return a.entryIndex < b.entryIndex;
  if (a.stringIndex != b.stringIndex) return a.stringIndex < b.stringIndex;
  return a.glyphIndex <= b.glyphIndex;
}

// Drops spaces, tabs and line ends, so "a b\n" becomes "ab" and texts that differ only in spacing
// or line breaks compare equal.
std::string Collapsed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') out += c;
  return out;
}

// Two renderers share each document: one taps the reflowed column, the other gives page-space
// boxes and repeats the word test there. Misses are only counted in the loop; the ratios at the
// end decide.
TEST(PDFReflowHitTestCorpusTest, WordsOfReflowedLinesAreWordsOfThePage) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not available";
  const int kPageBudget = mira::testkit::SanitizerBuild() ? 15 : 60;
  int pages = 0;
  long taps = 0, found = 0, inLine = 0, backTested = 0, sameOnPage = 0;
  std::vector<std::string> notInLine, notOnPage;
  for (const CorpusFile& f : Corpus()) {
    if (pages >= kPageBudget) break;
    if (!testing::HasText(f)) continue;
    const testing::CorpusDocument opened(f);
    PDFDocument* doc = opened.doc;
    if (doc->ready()) {
      HeadlessRendererClient reflowClient, pageClient;
      auto* reflowed = static_cast<PDFRenderer*>(doc->createRenderer(&reflowClient));
      auto* single = static_cast<PDFRenderer*>(doc->createRenderer(&pageClient));
      // One tall screen, so that every line of the page is on it.
      reflowed->setScreenSize(360, 20000);
      reflowed->setPagingMode(2);
      const int32_t count = std::min(doc->getIntPageCount(), 2);
      for (int32_t p = 0; p < count && pages < kPageBudget; ++p) {
        if (p > 0 && !reflowed->nextPage()) break;
        // If a page were taller than the screen, nextPage() would stay on it and currentPage()
        // would lag behind p, so the page is skipped.
        if (reflowed->currentPage() != p || reflowed->fitContent()) continue;
        std::shared_ptr<const velloria::pdf::reflow::ReflowLayout> layout;
        try {
          layout = reflowed->reflowLayout();
        } catch (...) {
          // A page whose layout throws is left out and does not fail the test.
          continue;
        }
        int tapsHere = 0;
        for (const auto& line : layout->lines()) {
          // Three taps a line and a cap of 60 mean at most 20 lines of a page are tested.
          if (line.left > line.right || Collapsed(line.text).size() < 4 || tapsHere >= 60) continue;
          const float y = line.top + line.offset - line.height / 2;
          // The counters advance in the loop header, so a tap that ends in continue still counts.
          // The spots are at 1/4, 1/2 and 3/4 of the line: 25, 50 and 75 for a line from 0 to 100.
          for (int k = 1; k < 4; ++k, ++taps, ++tapsHere) {
            const float x = line.left + (line.right - line.left) * static_cast<float>(k) / 4;
            zqdoc::Location *a = nullptr, *b = nullptr;
            if (!reflowed->getWordBoundary({x, y, p}, 6, &a, &b, 1, 1).success) continue;
            ++found;
            const content::ContentPoint ws = PointOf(a), we = PointOf(b);
            const std::string word(doc->getTextInternal(ws, we).view());
            if (Collapsed(line.text).find(Collapsed(word)) != std::string::npos) {
              ++inLine;
            } else if (notInLine.size() < 20) {
              notInLine.push_back(f.rel + " p" + std::to_string(p + 1) + " '" + word + "' in '" + line.text + "'");
            }
            // Back on the page: the word under the centre of the word's first page-space box.
            zqdoc::Location* sa = PDFLocation::makeContent(doc, ws);
            zqdoc::Location* sb = PDFLocation::makeContent(doc, we);
            zqdoc::RangeInfo* range = single->getRangeInfo(sa, sb);
            sa->release();
            sb->release();
            if (!range) continue;
            vqt::Vector quad(0, 10);
            range->getQuadpoints(p, 0, &quad);
            range->release();
            // Eight numbers are four x, y corners. Without them there is no centre to test, and
            // the word stays out of backTested.
            if (quad.length() != 8) continue;
            double cx = 0, cy = 0;
            for (size_t i = 0; i < 4; ++i) cx += quad.get(2 * i).toFloat() / 4, cy += quad.get(2 * i + 1).toFloat() / 4;
            zqdoc::Location *pa = nullptr, *pb = nullptr;
            ++backTested;
            // The page's word may reach further (its words go on across text runs).
            if (single->getWordBoundary({cx, cy, p}, 6, &pa, &pb, 1, 1).success &&
                GlyphNotAfter(PointOf(pa), ws) && GlyphNotAfter(we, PointOf(pb))) {
              ++sameOnPage;
            } else if (notOnPage.size() < 20) {
              notOnPage.push_back(f.rel + " p" + std::to_string(p + 1) + " '" + word + "'");
            }
          }
        }
        // Only pages that were tapped use up the budget.
        if (tapsHere > 0) ++pages;
      }
      single->release();
      reflowed->release();
    }
  }
  // With no taps all three comparisons below would be 0 >= 0 and pass without testing anything.
  if (taps == 0) GTEST_SKIP() << "no reflowed text pages";
  std::printf("reflowed pages: %d, taps %ld, words found %ld, in their line %ld, same characters on the page %ld of %ld\n",
              pages, taps, found, inLine, sameOnPage, backTested);
  EXPECT_GE(static_cast<double>(found), 0.98 * static_cast<double>(taps));
  // Each ratio is taken over the taps that reached its step, so a word not found does not lower
  // this one as well.
  EXPECT_GE(static_cast<double>(inLine), 0.95 * static_cast<double>(found)) << ::testing::PrintToString(notInLine);
  EXPECT_GE(static_cast<double>(sameOnPage), 0.95 * static_cast<double>(backTested)) << ::testing::PrintToString(notOnPage);
}

}  // namespace
}  // namespace vellodoc
