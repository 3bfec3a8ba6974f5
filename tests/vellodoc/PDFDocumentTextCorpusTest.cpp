// Text through the document on the corpus: page text against the engine's own copy, text between
// locations that splits at match positions, and find-all counts against our own page text.
#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFTextSearch.h"

#include "testkit/Corpus.h"
#include "testkit/Utf8.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextCopy.h"
#include "zq/FileOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

std::string Utf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '?';
      continue;
    }
    mira::testkit::AppendUtf8(out, c);
  }
  return out;
}

// Up to five distinct words of four ASCII letters or more, lower-cased.
std::vector<std::string> SampleWords(const std::string& text) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  std::string word;
  for (size_t i = 0; i <= text.size() && words.size() < 5; ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    // Only words standing between non-letter ASCII bytes, so that folding cannot join them.
    if (word.size() >= 4 && (c & 0x80) == 0 && seen.insert(word).second) words.push_back(word);
    word.clear();
    while (i < text.size() && (text[i] & 0x80)) ++i;  // skip a non-ASCII run and the word it touches
  }
  return words;
}

size_t CountIn(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

TEST(PDFDocumentTextCorpusTest, PageTextSplitsAndFindAllCounts) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not available";
  int files = 0, pagesChecked = 0;
  std::vector<std::string> countMismatches;
  for (const CorpusFile& f : Corpus()) {
    if (!testing::HasText(f)) continue;
    if (++files % 3 != 0) continue;  // every third text file keeps the run short
    const testing::CorpusDocument opened(f);
    PDFDocument* doc = opened.doc;
    if (doc->ready()) {
      const int32_t pages = std::min(doc->getIntPageCount(), 2);
      for (int32_t p = 0; p < pages; ++p) {
        const zq::String text = doc->getPageText(p);
        if (text.isNull()) continue;
        const std::string page(text.view());
        // The engine's own copy of the page.
        velloria::pdf::textextract::StringCopyClient copy;
        velloria::pdf::textextract::CopyText(doc->textSettings(), doc->getIntPageCount(),
                                             {pageStartPoint(p), pageEndPoint(p)}, copy);
        EXPECT_EQ(page, Utf8(copy.units)) << f.rel << " page " << p + 1;
        ++pagesChecked;
        std::string folded = page;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& word : SampleWords(page)) {
          zqdoc::LocationPairs pairs;
          doc->findText(p, 1, 0, word, &pairs);
          EXPECT_FALSE(pairs.empty()) << f.rel << " page " << p + 1 << " " << word;
          if (pairs.size() != CountIn(folded, word))
            countMismatches.push_back(f.rel + " page " + std::to_string(p + 1) + " " + word + ": " +
                                      std::to_string(pairs.size()) + " vs " + std::to_string(CountIn(folded, word)));
          if (!pairs.empty()) {
            // The page's text splits at the match's start, give or take one inferred space.
            zqdoc::Location* a = PDFLocation::makeContent(doc, pageStartPoint(p));
            zqdoc::Location* c = PDFLocation::makeContent(doc, pageEndPoint(p));
            const std::string whole(doc->getText(a, c).view());
            const std::string joined =
                std::string(doc->getText(a, pairs[0].first).view()) + std::string(doc->getText(pairs[0].first, c).view());
            EXPECT_TRUE(joined == whole || (joined.size() + 1 == whole.size() && std::count(whole.begin(), whole.end(), ' ') ==
                                                                                      std::count(joined.begin(), joined.end(), ' ') + 1) ||
                        (whole.size() + 1 == joined.size()))
                << f.rel << " page " << p + 1 << " " << word;
            a->release();
            c->release();
          }
          for (auto& [s, e] : pairs) s->release(), e->release();
        }
      }
    }
  }
  EXPECT_TRUE(countMismatches.empty()) << ::testing::PrintToString(countMismatches);
  EXPECT_GT(pagesChecked, 0);
}

}  // namespace
}  // namespace vellodoc
