// Search over small pages built in the test: the character rules of the search mark handler
// (controls, deferred line-end hyphens, inferred spaces, whole words, overlapping matches, folding)
// as a table through find-all, then find-next's order, wrapping, page crossings and cancellation,
// and find-all on the pool against one thread.
#include "TextUnitsSupport.h"
#include "TextDocumentSupport.h"
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"
#include "velloria/pdf/textextract/Searcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/SearchMarkHandler.h"
#include "velloria/pdf/textextract/TextCopy.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using testing::Units;
using testing::Ascii;
using testing::Text;
using testing::PageStart;

using mira::testkit::PdfBuilder;

// Printable ASCII as itself; codes 0x80 and up as the code points of `extra`, in order.
std::string UnicodeMap(const std::vector<std::vector<uint32_t>>& extra) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < extra.size(); ++i) {
    char buf[16];
    // Entry i maps the single byte 0x80 + i, so the position in `extra` fixes the octal escape a
    // test writes: the twelfth entry is 0x8B, \213. The opening "<" of the target is left unclosed
    // here because the loop below appends one hex group per code point.
    std::snprintf(buf, sizeof buf, "<%02X> <", static_cast<unsigned>(0x80 + i));
    chars.emplace_back(buf);
    for (uint32_t cp : extra[i]) {
      if (cp > 0xFFFF) {
        // Targets are UTF-16, so a code point above the basic plane is written as a surrogate
        // pair: U+1D400 leaves 0xD400 after the subtraction, giving D835 and DC00.
        std::snprintf(buf, sizeof buf, "%04X%04X", 0xD800 + ((cp - 0x10000) >> 10), 0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        std::snprintf(buf, sizeof buf, "%04X", cp);
      }
      // Several code points run together inside one pair of brackets, which makes one glyph stand
      // for several characters: {0x66, 0x69} gives "<8B> <00660069>".
      chars.back() += buf;
    }
    chars.back() += ">";
  }
  return testing::AsciiUnicodeMap(chars);
}

// \200 U+4E00, \201 U+4E8C, \202 U+0007, \203 U+00AD, \204 U+FB01, \205 U+00DF, \206 U+2019,
// \207 U+03A3, \210 U+03C3, \211 U+0416, \212 U+0436, \213 "fi" (one glyph, two characters).
const std::vector<std::vector<uint32_t>> kExtra = {{0x4E00}, {0x4E8C}, {0x0007}, {0x00AD}, {0xFB01}, {0x00DF},
                                                   {0x2019}, {0x03A3}, {0x03C3}, {0x0416}, {0x0436}, {0x66, 0x69}};

std::string Pages(const std::vector<std::string>& contents) {
  return testing::HelveticaPages(UnicodeMap(kExtra), contents);
}

// The tests fill this by position, as in {false, true, false} for whole words, so reordering the
// fields would silently change what those tests ask for.
struct Options {
  bool matchCase = false;
  bool words = false;
  bool diacritics = false;
};

struct Doc : testing::TextDocument {
  explicit Doc(const std::string& pdf) : TextDocument(pdf) { pages = document::GetPageCount(*store); }

  // Runs one find-all over the whole document and joins the per-page lists into one. Other tests
  // compare the joined list with the order in which find-next delivers, so the lists have to come
  // out in ascending page order.
  std::vector<ContentRange> FindAll(const std::u32string& pattern, Options o = {}, bool pool = false) {
    // The searcher gets raw pointers into this vector and to the client. Both are declared before
    // it and are therefore destroyed after it.
    const std::vector<uint32_t> u = Units(pattern);
    FindAllClient client;
    AllOccurrenceSearcher<FindAllClient> searcher(nullptr, &client, settings, PageStart(0), DocumentEnd(pages),
                                                  u.data(), u.data() + u.size(), o.matchCase, o.words, 0,
                                                  o.diacritics);
    searcher.UseWorkerPool(pool);
    searcher.Run();
    std::vector<ContentRange> out;
    for (const auto& [page, list] : client.results) out.insert(out.end(), list.begin(), list.end());
    return out;
  }

  // Every match find-next delivers from `start`, resuming after each.
  std::vector<ContentRange> FindNext(const std::u32string& pattern, const ContentPoint& start, bool backward,
                                     bool wrap = false, Options o = {}) {
    // The pattern units, the client and the limit below are all handed over by address. They stay
    // declared ahead of the searcher so that they outlive it.
    const std::vector<uint32_t> u = Units(pattern);
    FindNextClient client(nullptr);
    client.wrap = wrap;
    client.backward = backward;
    // Without wrapping every match of the document is accepted; with it, a match that reaches past
    // the start once wrapped ends the search.
    const ContentRange limit = !wrap      ? ContentRange{PageStart(0), DocumentEnd(pages)}
                               : backward ? ContentRange{start, DocumentEnd(pages)}
                                          : ContentRange{PageStart(0), start};
    // With wrapping forward from page 1 of three, the limit runs from the start of page 0 to the
    // start of page 1, the part still unread when the search comes round. Backward, it runs from
    // the start point to the document end for the same reason.
    client.limit = &limit;
    Searcher<FindNextClient> searcher(nullptr, &client, settings, start, u.data(), u.data() + u.size(), o.matchCase,
                                      o.words, backward, 0, o.diacritics);
    return testing::EveryMatch(searcher, client, 1000);
  }

  std::string Copy(const ContentRange& r) {
    StringCopyClient client;
    CopyText(settings, pages, r, client);
    // Units outside ASCII come back as hex in angle brackets, which is why the tables spell a
    // copied ß as <00DF>.
    return Ascii(client.units);
  }
  std::vector<std::string> Texts(const std::vector<ContentRange>& matches) {
    std::vector<std::string> out;
    for (const ContentRange& m : matches) out.push_back(Copy(m));
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST(SearcherTest, CharacterRulesAndFolding) {
  // Each string in `pages` is the content of one page. The pattern holds code points, while
  // `found` is spelled the way Copy prints text.
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    std::u32string pattern;
    Options options;
    Strings found;  // the matches as text copy gives them
  };
  const Options words{false, true, false};
  const Options exact{true, false, false};
  // The doubled backslashes leave an octal escape for the PDF string, so "\\205" reaches the page
  // as the byte 0x85. The two ligature cases differ on purpose: U+FB01 is one character that folds
  // to two, so a match from its i widens to the glyph and copies "fix", while \213 maps to two
  // separate characters and can be split, copying "ix". In TJ arrays, -700 moves the next string
  // right by 0.7 of the font size, which makes the word gap.
  const Case cases[] = {
      {"overlapping matches", {Text(72, 700, "(aaa) Tj")}, U"aa", {}, {"aa", "aa"}},
      {"case ignored", {Text(72, 700, "(Cat CAT cat) Tj")}, U"cat", {}, {"Cat", "CAT", "cat"}},
      {"case matched", {Text(72, 700, "(Cat CAT cat) Tj")}, U"cat", exact, {"cat"}},
      {"whole word not inside another", {Text(72, 700, "(concatenate) Tj")}, U"cat", words, {}},
      {"whole word before a full stop", {Text(72, 700, "(a cat.) Tj")}, U"cat", words, {"cat"}},
      {"whole word at the page start", {Text(72, 700, "(cat food) Tj")}, U"cat", words, {"cat"}},
      {"whole words at page ends", {Text(72, 700, "(my cat) Tj"), Text(72, 700, "(the cat) Tj")}, U"cat", words,
       {"cat", "cat"}},
      {"hyphenated across lines", {Text(72, 700, "(an exam-) Tj 0 -14 Td (ple here) Tj")}, U"example", {},
       {"example"}},
      {"hyphenated across lines, pattern with hyphen", {Text(72, 700, "(an exam-) Tj 0 -14 Td (ple here) Tj")},
       U"exam-ple", {}, {"example"}},
      {"hyphen inside a line stays", {Text(72, 700, "(well-known) Tj")}, U"wellknown", {}, {}},
      {"space inferred between lines", {Text(72, 700, "(first line) Tj 0 -14 Td (second line) Tj")}, U"line second",
       {}, {"line second"}},
      {"space inferred at a word gap", {Text(72, 700, "[(two)-700(words)] TJ")}, U"two words", {}, {"two words"}},
      {"no space between ideographic lines", {Text(72, 700, "(\\200) Tj 0 -14 Td (\\201) Tj")}, U"\u4E00\u4E8C", {},
       {"<4E00><4E8C>"}},
      {"control between letters", {Text(72, 700, "(a\\202b) Tj")}, U"ab", {}, {"ab"}},
      {"soft hyphen inside a word", {Text(72, 700, "(co\\203op) Tj")}, U"coop", {}, {"coop"}},
      {"STRASSE against stra\u00DFe", {Text(72, 700, "(stra\\205e) Tj")}, U"STRASSE", {}, {"stra<00DF>e"}},
      {"a match ending inside \u00DF widens to the glyph", {Text(72, 700, "(stra\\205e) Tj")}, U"stras", {},
       {"stra<00DF>"}},
      {"a match starting inside \u00DF widens to the glyph", {Text(72, 700, "(stra\\205e) Tj")}, U"se", {},
       {"<00DF>e"}},
      {"ligature glyph against letters", {Text(72, 700, "(\\204nd it) Tj")}, U"find", {}, {"find"}},
      {"letters against a ligature pattern", {Text(72, 700, "(find it) Tj")}, U"\uFB01nd", {}, {"find"}},
      {"a match starting inside U+FB01 widens to the glyph", {Text(72, 700, "(a\\204x) Tj")}, U"ix", {}, {"fix"}},
      {"two-character glyph split", {Text(72, 700, "(\\213x) Tj")}, U"ix", {}, {"ix"}},
      {"U+2019 against an apostrophe", {Text(72, 700, "(it\\206s) Tj")}, U"it's", {}, {"it<2019>s"}},
      {"Greek case ignored", {Text(72, 700, "(\\207\\210) Tj")}, U"\u03C3\u03A3", {}, {"<03A3><03C3>"}},
      {"Cyrillic case ignored", {Text(72, 700, "(\\211\\212) Tj")}, U"\u0436\u0436", {}, {"<0416><0436>"}},
      {"diacritics folded on request", {Text(72, 700, "(cafe) Tj")}, U"caf\u00E9", {false, false, true}, {"cafe"}},
      {"diacritics kept by default", {Text(72, 700, "(cafe) Tj")}, U"caf\u00E9", {}, {}},
      {"not across pages in find-all", {Text(72, 700, "(an exam) Tj"), Text(72, 700, "(ple) Tj")}, U"example", {},
       {}},
  };
  for (const Case& c : cases) {
    Doc doc(Pages(c.pages));
    // Matches are compared as copied text, so this table also depends on text copy. "exam-ple" is
    // expected to yield "example" because copy drops the line-end hyphen that the pattern matched.
    EXPECT_EQ(doc.Texts(doc.FindAll(c.pattern, c.options)), c.found) << c.name;
  }
}

TEST(SearcherTest, RangesAndSnappedEdges) {
  Doc doc(Pages({Text(72, 700, "(stra\\205e) Tj")}));
  // "stras" needs the folded form "strasse": s, t, r and a are glyphs 0 to 3, and the fifth letter
  // is the first half of ß, glyph 4.
  const std::vector<ContentRange> m = doc.FindAll(U"stras");
  // Fatal on failure, since the checks below index the first match.
  ASSERT_EQ(m.size(), 1u);
  // The end falls on the first s of the folded ß: it widens to the glyph's after-edge.
  EXPECT_EQ(m[0].end.charCount, 0);
  EXPECT_EQ(m[0].end.isAfter, 1);
  EXPECT_EQ(m[0].end.glyphIndex, 4u);
  // The start falls on a whole character, so it stays at the before-edge of the first glyph and
  // nothing widens.
  EXPECT_EQ(m[0].start.glyphIndex, 0u);
  EXPECT_EQ(m[0].start.isAfter, 0);
}

// The queue never holds two word boundaries in a row, and marked-content edges are boundaries.
TEST(SearcherTest, MarkedContentEdgesAreWordBoundaries) {
  // The two strings sit in separate marked-content spans. The whole-word search can accept "cat"
  // only if something between the t and the s counts as a boundary.
  Doc doc(Pages({"/Span <<>> BDC " + Text(72, 700, "(cat) Tj") + "EMC /Span <<>> BDC " + Text(90, 700, "(s) Tj") +
                 "EMC\n"}));
  EXPECT_EQ(doc.FindAll(U"cat", {false, true, false}).size(), 1u);
  // The handler is a template over its receiver and calls OnMatch on it. This part looks at the
  // queue alone, so the receiver does nothing.
  struct Sink {
    void OnMatch(const ContentRange&) {}
  } sink;
  te_detail::MatchQueue queue;
  // The only character fed below is a full stop, so the pattern "x" cannot match.
  const std::vector<uint32_t> u = Units(U"x");
  TextMatcher matcher(u.data(), u.data() + u.size(), true, true, 0, false);
  SearchMarkHandler<Sink> handler(&sink, &matcher, &queue);
  // The calls offer boundary after boundary: two edges in a row, a character that is not part of a
  // word, then another edge. A handler that queued a boundary for each edge without looking at the
  // previous entry would leave neighbours for the loop below to find.
  handler.BeginMarkedContent();
  handler.EndMarkedContent();
  handler.AddChar({}, '.', false);
  handler.BeginMarkedContent();
  // Looks at each entry with its successor. A queue with no entries or just one has no pair to
  // check and passes.
  for (auto* e = queue.head; e && e->next; e = e->next) EXPECT_FALSE(e->isBoundary() && e->next->isBoundary());
}

TEST(SearcherTest, FindNextVisitsTheFindAllMatchesInOrder) {
  // Page 0 holds three matches, counting the one inside "cats", page 1 none and page 2 two. That
  // makes five, and the empty page in the middle has to be crossed in both directions.
  Doc doc(Pages({Text(72, 700, "(one cat, two cats) Tj 0 -14 Td (a third cat) Tj"), Text(72, 700, "(no match) Tj"),
                 Text(72, 700, "(cat again) Tj") + Text(72, 600, "(last cat) Tj")}));
  // Found with the pool off, so this list serves as the reference for find-next in both directions
  // and for the pooled run at the end.
  const std::vector<ContentRange> all = doc.FindAll(U"cat");
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(doc.FindNext(U"cat", PageStart(0), false), all);
  // A backward search changes the order of delivery but not the ranges: each match still has its
  // start before its end, so reversing the list is enough.
  std::vector<ContentRange> reversed(all.rbegin(), all.rend());
  EXPECT_EQ(doc.FindNext(U"cat", DocumentEnd(doc.pages), true), reversed);
  // Pooled find-all gives the same matches as one thread.
  EXPECT_EQ(doc.FindAll(U"cat", {}, true), all);
}

TEST(SearcherTest, FindNextWrapsOnce) {
  // "only" and "here" stand on page 0 alone, so a search starting on page 1 can reach them only by
  // wrapping.
  Doc doc(Pages({Text(72, 700, "(only here) Tj"), Text(72, 700, "(nothing) Tj"), Text(72, 700, "(nothing) Tj")}));
  // From the middle, the only match lies before the start: found after the wrap, then the search ends.
  EXPECT_EQ(doc.Texts(doc.FindNext(U"only", PageStart(1), false, true)), Strings{"only"});
  // The same start with wrapping off finds nothing, which shows that the match above came from the
  // wrap.
  EXPECT_TRUE(doc.FindNext(U"only", PageStart(1), false, false).empty());
  // Backward from the end of the second page, the match is met on the way to the document start.
  // The expected list has it once, so the wrapped part must not deliver it again.
  EXPECT_EQ(doc.Texts(doc.FindNext(U"only", DocumentEnd(2), true, true)), Strings{"only"});
  // From the document start there is nothing to wrap to: one pass.
  EXPECT_EQ(doc.FindNext(U"here", PageStart(0), false, true).size(), 1u);
}

TEST(SearcherTest, FindNextFollowsAMatchAcrossAPageEnd) {
  Doc doc(Pages({Text(72, 700, "(an exam) Tj"), Text(72, 700, "(ple and more) Tj")}));
  // The space in the pattern is not drawn on either page. It stands for the gap inferred between
  // the last word of one page and the first of the next.
  const std::vector<ContentRange> m = doc.FindNext(U"exam ple", PageStart(0), false);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].start.page, 0);
  EXPECT_EQ(m[0].end.page, 1);
  EXPECT_EQ(doc.Copy(m[0]), "exam ple");
  // Find-all takes each page by itself, so the match that find-next has just delivered is not
  // found here.
  EXPECT_TRUE(doc.FindAll(U"exam ple").empty());
  // A line-end hyphen held at the page end is stepped over on the next page.
  Doc hyphenated(Pages({Text(72, 700, "(an exam-) Tj"), Text(72, 700, "(ple and more) Tj")}));
  // The pattern has no hyphen and no space, so both the held hyphen and the page change must
  // vanish for it to match. Copy joins the word the same way.
  EXPECT_EQ(hyphenated.Texts(hyphenated.FindNext(U"example", PageStart(0), false)), Strings{"example"});
  // Whole words need a boundary after the word; the page end counts as one.
  EXPECT_EQ(doc.FindNext(U"exam", PageStart(0), false, false, {false, true, false}).size(), 1u);
}

TEST(SearcherTest, RangeEndingAtAPageStartLeavesThePageOut) {
  // Both pages contain the word, so a search that wrongly took in page 1 would show up as a second
  // entry in the results.
  Doc doc(Pages({Text(72, 700, "(cat) Tj"), Text(72, 700, "(cat) Tj")}));
  const std::vector<uint32_t> u = Units(U"cat");
  FindAllClient client;
  AllOccurrenceSearcher<FindAllClient> searcher(nullptr, &client, doc.settings, PageStart(0), PageStart(1), u.data(),
                                                u.data() + u.size(), false, false, 0, false);
  searcher.Run();
  // The results are keyed by page. Size one together with key 0 means page 1 has no entry at all,
  // not even an empty list.
  EXPECT_EQ(client.results.size(), 1u);
  EXPECT_EQ(client.results.count(0), 1u);
  EXPECT_TRUE(client.done);
}

TEST(SearcherTest, EmptyPatternsAreRefused) {
  Doc doc(Pages({Text(72, 700, "(text) Tj")}));
  // The second pattern is not empty as given: it is two soft hyphens, which matching ignores, so
  // nothing is left to look for. Both must be refused alike.
  for (const std::u32string& p : {std::u32string(), std::u32string(U"\u00AD\u00AD")}) {
    const std::vector<uint32_t> u = Units(p);
    FindAllClient all;
    try {
      // The try block holds nothing but the construction, so the refusal has to come from the
      // constructor, before any Run or StartOrResume.
      AllOccurrenceSearcher<FindAllClient> s(nullptr, &all, doc.settings, PageStart(0), DocumentEnd(1), u.data(),
                                             u.data() + u.size(), false, false, 0, false);
      ADD_FAILURE() << "find-all accepted an empty pattern";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
    }
    FindNextClient next(nullptr);
    try {
      Searcher<FindNextClient> s(nullptr, &next, doc.settings, PageStart(0), u.data(), u.data() + u.size(), false,
                                 false, false, 0, false);
      ADD_FAILURE() << "find-next accepted an empty pattern";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
    }
  }
}

TEST(SearcherTest, HostCancellationEndsBothSearches) {
  // The first page has no match, so find-next has to move on to page 1 and ask the host again
  // before it has anything to deliver.
  Doc doc(Pages({Text(72, 700, "(no) Tj"), Text(72, 700, "(cat) Tj"), Text(72, 700, "(cat) Tj")}));
  // Atomic because the searches may call the host from a worker thread while the test thread
  // resets and reads the count.
  std::atomic<int> asked{0};
  // The host says no from the second page on.
  doc.settings.shouldContinue = [&](int32_t kind) {
    EXPECT_EQ(kind, kTextSearchOperation);
    // The first question makes the count 1 and is allowed; the second makes it 2 and is refused,
    // as is any later one.
    return ++asked <= 1;
  };
  for (bool pool : {false, true}) {
    // Each run needs a fresh count. Carried over, it would refuse the very first page and the run
    // would test something else.
    asked = 0;
    try {
      doc.FindAll(U"cat", {}, pool);
      ADD_FAILURE() << "find-all went on";
    } catch (const velloria::error& e) {
      EXPECT_TRUE(e.Is(kVelloDocDomain, 3));
      EXPECT_TRUE(e.reported);
    }
  }
  asked = 0;
  try {
    doc.FindNext(U"cat", PageStart(0), false);
    ADD_FAILURE() << "find-next went on";
  } catch (const velloria::error& e) {
    EXPECT_TRUE(e.Is(kVelloDocDomain, 3));
  }
  // Within one page: the first page was searched, the second was refused.
  EXPECT_EQ(asked.load(), 2);
}

// Whatever ends the worker, the caller is told: other exceptions become engine errors 0 and 1.
TEST(SearcherTest, ForeignExceptionsOnTheWorkerFailTheSearch) {
  Doc doc(Pages({Text(72, 700, "(cat) Tj")}));
  struct Case {
    // Installed as the page data request of the settings, so it throws in the middle of a search
    // instead of in the test's own code.
    std::function<void(int32_t)> hook;
    int32_t code;
  };
  // The first two throw standard exceptions, which must arrive as engine errors. The third is
  // already an engine error and must keep its own code instead of being turned into the general
  // one.
  const Case cases[] = {{[](int32_t) { throw std::bad_alloc(); }, kVellorRuntimeOutOfMemoryErr},
                        {[](int32_t) { throw std::runtime_error("host"); }, kVellorRuntimeOperationErr},
                        {[](int32_t) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }, kVellorRuntimeCorruptDataErr}};
  for (const Case& c : cases) {
    // Replaces the hook of the case before, so one document serves all three.
    doc.settings.requestPageData = c.hook;
    try {
      doc.FindNext(U"cat", PageStart(0), false);
      ADD_FAILURE() << "the search went on";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, c.code);
    }
  }
}

// A searcher destroyed while its worker waits after a match stops the worker.
TEST(SearcherTest, DestroyingASuspendedSearchStopsIt) {
  // Three matches on the page leave the worker with two still to find when it pauses after the
  // first.
  Doc doc(Pages({Text(72, 700, "(cat cat cat) Tj")}));
  const std::vector<uint32_t> u = Units(U"cat");
  // Declared outside the block so that it outlives the searcher and its flags can be read once the
  // destructor has run.
  FindNextClient client(nullptr);
  {
    Searcher<FindNextClient> searcher(nullptr, &client, doc.settings, PageStart(0), u.data(), u.data() + u.size(),
                                      false, false, false, 0, false);
    // Started once and not resumed: when the wait below ends with a result, the worker is paused
    // with the search unfinished, and leaving the block destroys the searcher in that state.
    searcher.StartOrResume();
    while (!client.done.load()) client.event.Wait();
    ASSERT_TRUE(client.result);
  }
  // Being stopped by the destructor must not be reported to the client as a failed search.
  EXPECT_FALSE(client.failed);
}


}  // namespace
}  // namespace velloria::pdf::textextract
