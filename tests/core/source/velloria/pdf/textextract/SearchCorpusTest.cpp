// Search over the real corpus. On the text pages, the words of four letters or more that both
// pdftotext and mutool give for a page are found there by find-all, as often as they occur in our
// own copy of the page folded the same way; find-next visits the find-all matches in order both
// ways; find-all on the pool equals find-all on one thread on every file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TextUnitsSupport.h"
#include "SweepWords.h"
#include "TextDocumentSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"
#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/Searcher.h"
#include "velloria/pdf/textextract/TextCopy.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using testing::Decode;
using testing::Utf8;
using testing::Units;
using testing::PageStart;

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using mira::testkit::RunProcess;

// Counted from the front of each file: pages 0, 1 and 2.
constexpr int kPagesPerFile = 3;
constexpr size_t kWordsPerPage = 25;

// Overlapping occurrences count, because the search resumes one character after the last hit: "aa"
// occurs three times in "aaaa".
size_t Occurrences(const std::u32string& text, const std::u32string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::u32string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// An opened document with the three operations the tests compare: find-all, find-next and the
// folded copy. Engine errors pass through to the caller, and each test decides what they mean.
struct Opened : testing::TextDocument {
  // Both page numbers are zero-based and inclusive. DocumentEnd takes a page count, hence last +
  // 1: first = last = 2 searches from PageStart(2) to DocumentEnd(3).
  std::map<int32_t, std::vector<ContentRange>> FindAll(const std::u32string& word, int32_t first, int32_t last,
                                                       bool pool) {
    // The searcher is given bare pointers into this vector, so it has to stay alive and unchanged
    // until the run is over.
    const std::vector<uint32_t> u = Units(word);
    FindAllClient client;
    AllOccurrenceSearcher<FindAllClient> searcher(nullptr, &client, settings, PageStart(first), DocumentEnd(last + 1),
                                                  u.data(), u.data() + u.size(), false, false, 0, false);
    searcher.UseWorkerPool(pool);
    searcher.Run();
    return client.results;
  }

  // Returns the matches in the order visited, so a backward search lists the last match of the
  // document first.
  std::vector<ContentRange> FindNext(const std::u32string& word, bool backward) {
    const std::vector<uint32_t> u = Units(word);
    FindNextClient client(nullptr);
    // The client holds a pointer to this range, so it must live as long as the search.
    const ContentRange whole{PageStart(0), DocumentEnd(pages)};
    client.limit = &whole;
    // The direction is given three times and must agree: here, in the start position (document end
    // when backward) and in the searcher's own flag.
    client.backward = backward;
    Searcher<FindNextClient> searcher(nullptr, &client, settings, backward ? DocumentEnd(pages) : PageStart(0),
                                      u.data(), u.data() + u.size(), false, false, backward, 0, false);
    return testing::EveryMatch(searcher, client);
  }

  std::u32string FoldedCopy(int32_t page) {
    StringCopyClient client;
    ExtractText(settings, pages, page, page, client);
    std::u32string text;
    // Joins surrogate pairs so that one element is one code point, as in the words searched for:
    // D83D DE00 becomes 10000 + F400 + 200 = 1F600 in hex. A high surrogate in the last place is
    // kept as it is.
    for (size_t i = 0; i < client.units.size(); ++i) {
      char32_t c = client.units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < client.units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (client.units[++i] - 0xDC00);
      text += c;
    }
    // The reference words go through the same fold; without it the counts could not be compared.
    return testing::SweepFold(text);
  }
};

// A tool that fails yields an empty string, thus no words, and the caller then passes over the
// page as no text page.
std::string Reference(const std::vector<std::string>& argv) {
  const auto r = RunProcess(argv, 60);
  return r.exit_code == 0 ? r.out : std::string();
}

// Files that open as documents; `sanitizerStride` as in ReferenceSample.
std::vector<const CorpusFile*> TextFiles(size_t sanitizerStride = 1) {
  std::vector<const CorpusFile*> out;
  for (const CorpusFile* f : mira::testkit::ReferenceSample(sanitizerStride))
    if (!f->has_family("struct:broken") && !f->has_family("tools:unopenable")) out.push_back(f);
  return out;
}

TEST(SearchCorpusTest, WordsOfReferencePagesAreFound) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("pdftotext") || !mira::testkit::HaveTool("mutool")) GTEST_SKIP() << "no reference tools";
  // A pair is one word searched on one page, including searches that end in an error; countChecks
  // leaves those out.
  size_t pairs = 0, found = 0, countChecks = 0, pagesChecked = 0;
  std::vector<std::string> misses, countMismatches;
  for (const CorpusFile* f : TextFiles(4)) {
    Opened doc;
    if (!doc.Open(*f)) continue;
    for (int32_t page = 0; page < std::min(doc.pages, kPagesPerFile); ++page) {
      // The tools number pages from 1, the engine from 0.
      const std::string n = std::to_string(page + 1);
      std::vector<std::string> poppler = {"pdftotext", "-q", "-enc", "UTF-8", "-f", n, "-l", n};
      std::vector<std::string> mupdf = {"mutool", "draw", "-q", "-F", "txt", "-o", "-"};
      if (!f->password().empty()) {
        poppler.insert(poppler.end(), {"-upw", f->password()});
        mupdf.insert(mupdf.end(), {"-p", f->password()});
      }
      poppler.insert(poppler.end(), {f->path.string(), "-"});
      mupdf.insert(mupdf.end(), {f->path.string(), n});
      // A page of fewer than 20 words in pdftotext's reading is no text page whatever mutool reads:
      // mutool is not asked then (on a Type 3 font that draws itself it runs for half a minute
      // until its memory bound stops it).
      const std::set<std::u32string> a = testing::SweepWords(testing::SweepFold(Decode(Reference(poppler))));
      if (a.size() < 20) continue;
      const std::set<std::u32string> b = testing::SweepWords(testing::SweepFold(Decode(Reference(mupdf))));
      // Sets iterate in sorted order, which set_intersection requires; the result is sorted too,
      // so the stride below samples across the whole alphabet.
      std::vector<std::u32string> both;
      std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
      // A text page: both references read it alike.
      if (a.size() < 20 || b.size() < 20 || both.size() * 10 < std::max(a.size(), b.size()) * 8) continue;
      // Reaching this point takes agreement on at least 80% of the larger set: with 100 and 90
      // words, 80 shared ones pass (800 against 800) and 79 do not.
      ++pagesChecked;
      // Stays empty if the copy fails. Each word is then expected 0 times, and one that find-all
      // still finds shows up as a count mismatch.
      std::u32string copy;
      try {
        copy = doc.FoldedCopy(page);
      } catch (const velloria::error&) {
      }
      // The division rounds down, so kWordsPerPage sets the stride and is no upper limit: 49
      // shared words give step 1 and 49 searches, 60 give step 2 and 30 searches.
      const size_t step = std::max<size_t>(1, both.size() / kWordsPerPage);
      for (size_t i = 0; i < both.size(); i += step) {
        const std::u32string& w = both[i];
        const std::string where = f->rel + " p" + n + " '" + Utf8(w) + "'";
        size_t count = 0;
        try {
          const auto results = doc.FindAll(w, page, page, false);
          // A page without an entry in the results counts as zero matches.
          if (auto it = results.find(page); it != results.end()) count = it->second.size();
        } catch (const velloria::error& e) {
          misses.push_back(where + ": error " + std::to_string(e.code));
          ++pairs;
          continue;
        }
        ++pairs;
        const size_t expected = Occurrences(copy, w);
        // A word can enter both lists. Found 0 times but twice in the copy, it is a miss and a
        // count mismatch; absent from both, it is only a miss, since the counts agree.
        if (count > 0) ++found;
        else misses.push_back(where + (expected ? ": in our copy" : ": not in our copy"));
        ++countChecks;
        if (count != expected)
          countMismatches.push_back(where + ": " + std::to_string(count) + " found, " + std::to_string(expected) +
                                    " in the copy");
      }
    }
  }
  std::printf("text pages %zu, (page, word) pairs %zu, found %zu (%.2f%%), counts differing %zu of %zu\n",
              pagesChecked, pairs, found, pairs ? 100.0 * static_cast<double>(found) / static_cast<double>(pairs) : 0.0,
              countMismatches.size(), countChecks);
  for (const std::string& m : misses) std::printf("  miss: %s\n", m.c_str());
  for (const std::string& m : countMismatches) std::printf("  count: %s\n", m.c_str());
  if (pairs == 0) GTEST_SKIP() << "no text pages";
  // The share found is a property of the whole corpus; a sanitizer build's sample is too small
  // for it (one page of widget text moves it by several points).
  if (!mira::testkit::SanitizerBuild()) {
    // Of 1000 pairs, at most 20 may be missed.
    EXPECT_GE(static_cast<double>(found), 0.98 * static_cast<double>(pairs));
  }
  // Counts have no tolerance and are checked in sanitizer builds too.
  EXPECT_TRUE(countMismatches.empty());
}

TEST(SearchCorpusTest, FindNextVisitsTheFindAllMatchesBothWays) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  int files = 0;
  for (const CorpusFile* f : TextFiles()) {
    Opened doc;
    if (!doc.Open(*f) || doc.pages > 20) continue;
    // Counted before the search, so a file whose find-all fails still uses one of the 12 places,
    // while files of more than 20 pages do not.
    if (++files > 12) break;
    std::vector<ContentRange> all;
    try {
      // The map yields pages in ascending order, so appending the lists gives the sequence a
      // forward find-next has to produce.
      for (const auto& [page, list] : doc.FindAll(U"the", 0, doc.pages - 1, true))
        all.insert(all.end(), list.begin(), list.end());
    } catch (const velloria::error&) {
      continue;  // a page that cannot be read fails find-all; find-next stops there as well
    }
    EXPECT_EQ(doc.FindNext(U"the", false), all) << f->rel;
    // Reversed in place, so this must follow the forward comparison.
    std::reverse(all.begin(), all.end());
    EXPECT_EQ(doc.FindNext(U"the", true), all) << f->rel;
  }
}

TEST(SearchCorpusTest, PoolAndOneThreadAgreeOnEveryFile) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const auto began = std::chrono::steady_clock::now();
  size_t files = 0, matches = 0;
  for (const CorpusFile* file : mira::testkit::CorpusSweep()) {
    const CorpusFile& f = *file;
    Opened doc;
    if (!doc.Open(f)) continue;
    const int32_t last = std::min(doc.pages, 40) - 1;
    std::map<int32_t, std::vector<ContentRange>> pooled, single;
    // Each run has its own catch, so an error in the pooled run does not keep the single one from
    // running. A run that throws leaves its map empty; when both throw, the maps are equal and the
    // error codes decide.
    std::string pooledError, singleError;
    try {
      pooled = doc.FindAll(U"the", 0, last, true);
    } catch (const velloria::error& e) {
      pooledError = std::to_string(e.code);
    }
    try {
      single = doc.FindAll(U"the", 0, last, false);
    } catch (const velloria::error& e) {
      singleError = std::to_string(e.code);
    }
    EXPECT_EQ(pooled, single) << f.rel;
    EXPECT_EQ(pooledError, singleError) << f.rel;
    for (const auto& [page, list] : single) matches += list.size();
    // Includes files whose searches failed; only those that did not open are left out.
    ++files;
  }
  std::printf("%zu files, %zu matches, %.1f s\n", files, matches,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

}  // namespace
}  // namespace velloria::pdf::textextract
