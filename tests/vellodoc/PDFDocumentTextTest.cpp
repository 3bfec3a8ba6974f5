// Text through the document: page text and the text between two locations, find-all and
// find-next with their flags, the pattern decoding and the failures each reports, and the page text
// walks (a display list through a text consumer, text information within a range).
#include "vellodoc/PDFContentIterator.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFTextSearch.h"

#include "NavigationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velloria/objectstore/PageTree.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GStateConsumer.h"
#include "velloria/pdf/textextract/PageStructure.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/pdf/textextract/TextInfo.h"
#include "velloria/pdf/textextract/TextInfoCache.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace vellodoc {
namespace {

using testing::OpenedNavigation;

// Page resources handed to PdfBuilder::Pages. The name F1 has to match the one the strings from
// Show select with Tf.
const char kFont[] = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// One text object at x 72 and the given height. The text goes unescaped into a PDF literal string,
// so a caller can pass octal escapes such as \351, and an unbalanced parenthesis would break the
// page. Each piece closes its own BT/ET and ends in a newline, so calls can be joined with + to
// put several lines on a page.
std::string Show(const std::string& text, int y = 700) {
  return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Page 1 and 3 hold "text" in three spellings; page 2 has none; page 4 has no text at all.
std::string TextDocument() {
  // The tests count pages from 0, so a search for "text" that ignores case hits pages 0, 2 and 2.
  // The two hits on page 2 differ in case, "TEXT" before "Text", which lets a test tell which of
  // them was found.
  return mira::testkit::PdfBuilder::Pages(
      {Show("Alpha text beta"), Show("nothing here"), Show("TEXT again") + Show("last Text", 600), ""}, kFont);
}

// Copies the bytes, so the result stays valid after the temporary string a getter returned is
// gone.
std::string Str(const zq::String& s) { return std::string(s.view()); }

// An unchecked downcast: pass it just locations that came from a PDFDocument or from PDFLocation.
PDFLocation* Loc(zqdoc::Location* l) { return static_cast<PDFLocation*>(l); }

// Both ends of a pair are references the caller owns. The list is cleared as well, so no released
// pointer stays behind in it.
void ReleaseAll(zqdoc::LocationPairs& pairs) {
  for (auto& [a, b] : pairs) a->release(), b->release();
  pairs.clear();
}

TEST(PDFDocumentTextTest, PageTextAndTextBetweenLocations) {
  OpenedNavigation o(TextDocument());
  ASSERT_TRUE(o.doc->ready());
  EXPECT_EQ(Str(o.doc->getPageText(0)), "Alpha text beta");
  EXPECT_EQ(Str(o.doc->getPageText(1)), "nothing here");
  // A page without text answers an empty string that is not null. Null is kept for refused
  // requests, as the negative page number further down shows.
  const zq::String empty = o.doc->getPageText(3);
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(Str(empty), "");
  // Pages from the page count on contribute nothing.
  EXPECT_EQ(Str(o.doc->getPageText(9)), "");

  // Page locations stand for the start of their page, at either end, in either order.
  zqdoc::Location* p0 = PDFLocation::makePage(o.doc, 0);
  // The end location is the start of page 2, so the text of pages 0 and 1 falls inside the range
  // and "TEXT again" on page 2 falls outside.
  zqdoc::Location* p2 = PDFLocation::makePage(o.doc, 2);
  const std::string forward = Str(o.doc->getText(p0, p2));
  EXPECT_NE(forward.find("Alpha text beta"), std::string::npos);
  EXPECT_NE(forward.find("nothing here"), std::string::npos);
  EXPECT_EQ(forward.find("again"), std::string::npos);
  // The ends are put in document order first, so swapping them changes nothing in the text.
  EXPECT_EQ(Str(o.doc->getText(p2, p0)), forward);

  // Empties the reports so that the count of two below belongs to the two refused calls: a null
  // location and a negative page. The page past the end above is no such failure, it gives plain
  // empty text.
  o.clearReports();
  EXPECT_TRUE(o.doc->getText(nullptr, p2).isNull());
  EXPECT_TRUE(o.doc->getPageText(-1).isNull());
  EXPECT_EQ(o.reports().size(), 2u);
  p0->release();
  p2->release();
}

// The decoder turns UTF-8 into UTF-16 units, each held in a uint32_t. Malformed input becomes
// U+FFFD, while a sequence cut off by the end of the pattern is dropped with no replacement.
TEST(PDFDocumentTextTest, PatternDecodingStaysInsideThePattern) {
  struct Row {
    std::string bytes;
    std::vector<uint32_t> units;
  };
  // The four-byte row worked through: F0 9F 98 80 is U+1F600; less 0x10000 that leaves 0xF600,
  // whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00. An overlong or
  // out-of-range sequence yields a single U+FFFD for all its bytes, not one for each.
  const Row rows[] = {
      {"ab", {'a', 'b'}},
      {"\xC3\xA9", {0xE9}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"a\xF0\x9F", {'a'}},               // cut by the end: the pattern ends
      {"a\xC3", {'a'}},
      {"\x80z", {0xFFFD, 'z'}},           // a continuation byte where a sequence starts
      {"\xFFz", {0xFFFD, 'z'}},
      {"\xC3z", {0xFFFD, 'z'}},           // the breaking byte starts the next sequence
      {"\xC0\xAF", {0xFFFD}},             // overlong
      {"\xED\xA0\x80", {0xFFFD}},         // a surrogate
      {"\xF4\x90\x80\x80", {0xFFFD}},     // above U+10FFFF
      {"", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(decodeSearchPattern(r.bytes), r.units) << r.bytes;
}

// Find-all takes a first page and a number of pages, and appends one pair of locations for each
// match. The expected pages carry one entry per match, so page 2 appears twice for "text".
TEST(PDFDocumentTextTest, FindAllInPageOrderWithItsFlags) {
  OpenedNavigation o(TextDocument());
  struct Row {
    const char* pattern;
    uint32_t flags;
    std::vector<int32_t> pages;
  };
  // With kFindMatchCase "Text" leaves just the second line of page 2. With kFindWholeWords "tex"
  // finds nothing, because it occurs in the document solely as the front part of "text".
  const Row rows[] = {
      {"text", 0, {0, 2, 2}},
      {"text", kFindBackwards | kFindWrap | (1u << 5), {0, 2, 2}},  // bits find-all does not use
      {"Text", kFindMatchCase, {2}},
      {"tex", kFindWholeWords, {}},
      {"absent", 0, {}},
  };
  for (const Row& r : rows) {
    zqdoc::LocationPairs pairs;
    o.doc->findText(0, 4, r.flags, r.pattern, &pairs);
    std::vector<int32_t> pages;
    for (auto& [a, b] : pairs) {
      pages.push_back(Loc(a)->page());
      EXPECT_EQ(Loc(a)->kind(), PDFLocation::kContent);
      // Reading the text back between the two ends proves that they enclose exactly the match.
      // Both sides are compared in lower case, since a search without kFindMatchCase also returns
      // "TEXT" and "Text".
      std::string found = Str(o.doc->getText(a, b));
      for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(found, r.pattern == std::string("Text") ? "text" : r.pattern) << r.pattern;
    }
    EXPECT_EQ(pages, r.pages) << r.pattern << " " << r.flags;
    ReleaseAll(pairs);
  }
}

TEST(PDFDocumentTextTest, FindAllFailureKeepsTheCallersEntries) {
  OpenedNavigation o(TextDocument());
  zqdoc::LocationPairs pairs;
  // Puts one valid match in the list first, so the failing call below has an entry it could
  // damage.
  o.doc->findText(0, 1, 0, "alpha", &pairs);
  ASSERT_EQ(pairs.size(), 1u);
  o.clearReports();
  // An empty pattern is refused with one warning, for both forms; earlier entries stay valid.
  o.doc->findText(0, 4, 0, "", &pairs);
  ASSERT_EQ(pairs.size(), 1u);
  // Reading text through the old pair shows that its locations are still alive, which the size of
  // the list alone would not.
  EXPECT_EQ(Str(o.doc->getText(pairs[0].first, pairs[0].second)), "Alpha");
  EXPECT_EQ(o.reports().size(), 1u);
  o.clearReports();
  zqdoc::Location* start = PDFLocation::makePage(o.doc, 0);
  zqdoc::Location *a = nullptr, *b = nullptr;
  // The outputs start as null, and a refused search leaves them so; there is nothing to release
  // afterwards.
  EXPECT_FALSE(o.doc->findText(start, start, kFindWrap, "", &a, &b));
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(o.reports().size(), 1u);
  start->release();
  ReleaseAll(pairs);
}

// Find-next gets the same location for both ends, which makes the search run once round the whole
// document from that point. A page location stands for the start of its page, so a forward search
// from page 1 sees page 1 first and a backward one starts with page 0.
TEST(PDFDocumentTextTest, FindNextIsCircularFromTheStartingPoint) {
  OpenedNavigation o(TextDocument());
  struct Row {
    int32_t fromPage;
    uint32_t flags;
    const char* pattern;
    bool found;
    int32_t page;
    const char* text;
  };
  // Page 3 has no text, so going backwards from it meets page 2 from its end: "Text" on the lower
  // line comes before "TEXT". In the last row, matching case passes over "text" on page 0 and
  // takes "TEXT" on page 2.
  const Row rows[] = {
      {1, kFindWrap, "text", true, 2, "TEXT"},                   // the match after the start
      {1, kFindWrap | kFindBackwards, "text", true, 0, "text"},  // the match before it
      {1, kFindWrap, "alpha", true, 0, "Alpha"},                 // none after it: wraps
      {3, kFindWrap | kFindBackwards, "text", true, 2, "Text"},  // backwards: the last one first
      {0, kFindWrap, "absent", false, 0, ""},
      {0, kFindWrap | kFindMatchCase, "TEXT", true, 2, "TEXT"},
  };
  for (const Row& r : rows) {
    zqdoc::Location* from = PDFLocation::makePage(o.doc, r.fromPage);
    zqdoc::Location *a = nullptr, *b = nullptr;
    o.clearReports();
    EXPECT_EQ(o.doc->findText(from, from, r.flags, r.pattern, &a, &b), r.found) << r.pattern;
    // A search that finds nothing is an ordinary answer, false without a report, unlike the
    // refused requests below.
    EXPECT_TRUE(o.reports().empty());
    // Checks the pointers as well as the expectation, so a wrong answer shows up as a failed check
    // and not as a null dereference.
    if (r.found && a && b) {
      EXPECT_EQ(Loc(a)->page(), r.page) << r.pattern;
      EXPECT_EQ(Str(o.doc->getText(a, b)), r.text);
    } else {
      EXPECT_EQ(a, nullptr);
      EXPECT_EQ(b, nullptr);
    }
    if (a) a->release();
    if (b) b->release();
    from->release();
  }
  // Without the wrap bit the request is refused with a warning.
  zqdoc::Location* from = PDFLocation::makePage(o.doc, 0);
  zqdoc::Location *a = nullptr, *b = nullptr;
  o.clearReports();
  EXPECT_FALSE(o.doc->findText(from, from, 0, "text", &a, &b));
  EXPECT_EQ(o.reports().size(), 1u);
  EXPECT_FALSE(o.doc->findText(nullptr, from, kFindWrap, "text", &a, &b));
  // The reports were not cleared in between, so two means one for the missing wrap bit and one for
  // the null location.
  EXPECT_EQ(o.reports().size(), 2u);
  from->release();
}

// The units an iterator hands out from `start` in one direction until the end.
std::vector<std::string> Units(PDFDocument* doc, zqdoc::Location* start, int flags, bool forward) {
  // The iterator is a reference owned here and released before returning; the start location stays
  // with the caller.
  zqdoc::ContentIterator* it = doc->getContentIterator(1, start);
  // EXPECT with an explicit return, because the ASSERT macros need a function returning void.
  EXPECT_NE(it, nullptr);
  std::vector<std::string> units;
  if (!it) return units;
  // The bound keeps an iterator that fails to reach an end from hanging the test.
  for (int guard = 0; guard < 10000; ++guard) {
    const zq::String u = forward ? it->next(flags) : it->previous(flags);
    if (u.isNull() || u.view().empty()) break;
    units.emplace_back(u.view());
  }
  it->release();
  return units;
}

// Each row lists just the leading units, because an iterator runs on across pages: the first row
// goes from "42" at the end of page 0 straight to "x" on page 1.
TEST(PDFDocumentTextTest, ContentIteratorUnitsUnderTheirFlags) {
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages(
      {Show("Hello, world 42"), Show("x-y Ab2 [z]")}, kFont));
  zqdoc::Location* p0 = PDFLocation::makePage(o.doc, 0);
  zqdoc::Location* p1 = PDFLocation::makePage(o.doc, 1);
  struct Row {
    zqdoc::Location* start;
    int flags;
    std::vector<std::string> first;  // the leading units
  };
  // Without kUnitNumbers each digit is a unit of its own, so "42" comes out as "4" and "2"; with
  // it the run of digits stays whole. With no flags at all every character is a unit, the comma
  // and the space included.
  const Row rows[] = {
      {p0, kUnitWords | kUnitDropSpaces | kUnitDropPunctuation, {"Hello", "world", "4", "2", "x"}},
      {p0, kUnitWords | kUnitNumbers | kUnitDropSpaces | kUnitDropPunctuation, {"Hello", "world", "42"}},
      {p0, 0, {"H", "e", "l", "l", "o", ",", " ", "w"}},
      // Six characters between Z and a count as letters; other punctuation is a unit of its own.
      {p1, kUnitWords | kUnitDropSpaces, {"x", "-", "y", "Ab", "2", "[z]"}},
      {p1, kUnitWords | kUnitNumbers | kUnitDropSpaces | kUnitDropSoftHyphens, {"x", "-", "y", "Ab", "2"}},
  };
  for (const Row& r : rows) {
    const std::vector<std::string> units = Units(o.doc, r.start, r.flags, true);
    // Has to stop the test when there are too few units, since the slice below would otherwise run
    // past the end of the vector.
    ASSERT_GE(units.size(), r.first.size()) << r.flags;
    EXPECT_EQ(std::vector<std::string>(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(r.first.size())),
              r.first)
        << r.flags;
  }
  // Backwards from the end of the document: the same units in reverse.
  const int flags = kUnitWords | kUnitDropSpaces | kUnitDropPunctuation;
  // Forward from the first page and backward from the document's end cover the same text, so the
  // two lists must match once one is reversed.
  std::vector<std::string> forward = Units(o.doc, p0, flags, true);
  zqdoc::Location* end = o.doc->getEnd();
  std::vector<std::string> backward = Units(o.doc, end, flags, false);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  end->release();

  o.clearReports();
  // An iterator kind the document does not offer gives null without a report.
  EXPECT_EQ(o.doc->getContentIterator(2, p0), nullptr);
  EXPECT_TRUE(o.reports().empty());
  // A host that stops the iteration gets null and no error text.
  zqdoc::ContentIterator* it = o.doc->getContentIterator(1, p0);
  ASSERT_NE(it, nullptr);
  o.client.setRefusedKind(kContentIterationOperation);
  EXPECT_TRUE(it->next(flags).isNull());
  o.client.setRefusedKind(-1);
  // The refused call did not move the iterator: once the host agrees again, the first unit is
  // still to come.
  EXPECT_EQ(std::string(it->next(flags).view()), "Hello");
  // The iterator began at a page location but reports its position as a content location, again a
  // reference the caller must release.
  zqdoc::Location* at = it->currentLocation();
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(Loc(at)->kind(), PDFLocation::kContent);
  EXPECT_EQ(Loc(at)->page(), 0);
  at->release();
  it->release();
  EXPECT_TRUE(o.reports().empty());
  p0->release();
  p1->release();
}

// A host that refuses text search from its `allowed`+1-th question on, counting the questions; the
// rest goes to a headless client.
class RefusingClient final : public zqdoc::DocumentClient {
 public:
  explicit RefusingClient(int allowed) : allowed_(allowed) {}
  void* getOptionalInterface(const char* name) override { return inner.getOptionalInterface(name); }
  zqio::Stream* openResourceStream(const zq::String& url, uint32_t capabilities) override {
    return inner.openResourceStream(url, capabilities);
  }
  bool shouldContinuePainting(zqdoc::Surface* surface) override { return inner.shouldContinuePainting(surface); }
  // Kind 2 is the text search question; other kinds are agreed to and not counted. With allowed_
  // at 3, questions one to three get yes and the fourth and all later ones get no, so a refusal is
  // not taken back until asked is reset.
  bool shouldContinue(int kind) override {
    if (kind != 2) return true;
    return ++asked <= allowed_;
  }
  void documentStateChanged(int state) override { inner.documentStateChanged(state); }
  void documentError(const zq::String& text) override { inner.documentError(text); }
  void errorListChanged() override { inner.errorListChanged(); }
  void passwordNeeded() override { inner.passwordNeeded(); }
  void beginPortfolioFileData(const zq::String& name) override { inner.beginPortfolioFileData(name); }
  void portfolioFileData(const uint8_t* bytes, size_t length) override { inner.portfolioFileData(bytes, length); }
  void finishPortfolioFileData() override { inner.finishPortfolioFileData(); }

  // Public because the test opens the document through it and reads its error list, while the
  // document itself is created with the outer client and so puts its questions there.
  HeadlessClient inner;
  int asked = 0;  // asked from the searcher's thread while the document thread waits, one at a time

 private:
  const int allowed_;
};

// The searcher asks before every page; the first "no" ends find-next before the next page, so a
// search over 60 pages without a match asks no more than once or twice after it.
TEST(PDFDocumentTextTest, RefusedFindNextEndsWithinAPage) {
  std::vector<std::string> pages;
  for (int i = 0; i < 60; ++i) pages.push_back(Show("nothing to see on page " + std::to_string(i)));
  const std::string pdf = mira::testkit::PdfBuilder::Pages(pages, kFont);
  // All three values lie well below the 60 pages, so the refusal comes while pages are still left
  // to search.
  for (int allowed : {0, 3, 20}) {
    RefusingClient client(allowed);
    startHeadlessHost();
    zqdoc::Document* made = zqdoc::createDocument(&client, "application/pdf");
    ASSERT_NE(made, nullptr);
    auto* doc = static_cast<PDFDocument*>(made);
    // Opening goes through the inner client, whose state and errors the overrides above keep up to
    // date by forwarding the document's notices.
    client.inner.open(*doc, makeDataURL(pdf));
    void* context = createEngineContext();
    ASSERT_TRUE(doc->ready());
    // Taken after opening, so that just what the searches add would change the count.
    const size_t errors = client.inner.errors().size();
    for (uint32_t direction : {0u, kFindBackwards}) {
      // The count runs on across searches, so each direction has to start from zero again.
      client.asked = 0;
      zqdoc::Location* from = PDFLocation::makePage(doc, 30);
      zqdoc::Location *a = nullptr, *b = nullptr;
      EXPECT_FALSE(doc->findText(from, from, kFindWrap | direction, "absent", &a, &b));
      EXPECT_EQ(a, nullptr);
      // Question number allowed + 1 is the one refused, and one more is tolerated after it. With
      // allowed at 3 that means 4 or 5 questions, where a search that ignored the answer would go
      // on for the remaining pages.
      EXPECT_GE(client.asked, allowed + 1);
      EXPECT_LE(client.asked, allowed + 2) << allowed << " " << direction;
      from->release();
    }
    EXPECT_EQ(client.inner.errors().size(), errors);
    destroyEngineContext(context);
    made->release();
  }
}

// A refusal from the first question on: find-next answers false with null outputs, find-all adds
// no pairs, and neither leaves a report, so a host cannot mistake its own cancel for an error.
TEST(PDFDocumentTextTest, CancelledSearchesAnswerFalseSilently) {
  OpenedNavigation o(TextDocument());
  o.clearReports();
  o.client.setRefusedKind(2);
  zqdoc::Location* from = PDFLocation::makePage(o.doc, 0);
  zqdoc::Location *a = nullptr, *b = nullptr;
  EXPECT_FALSE(o.doc->findText(from, from, kFindWrap, "text", &a, &b));
  EXPECT_EQ(a, nullptr);
  zqdoc::LocationPairs pairs;
  o.doc->findText(0, 4, 0, "text", &pairs);
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(o.reports().empty());
  from->release();
}

namespace textextract = velloria::pdf::textextract;
namespace content = velloria::pdf::content;

// Find-all of "cafe" over every page, each match as its page, positions and text.
std::vector<std::string> FindAllCafe(PDFDocument& doc, uint32_t flags) {
  zqdoc::LocationPairs pairs;
  doc.findText(0, doc.getIntPageCount(), flags, "cafe", &pairs);
  std::vector<std::string> out;
  for (auto& [a, b] : pairs) {
    // Matches become plain strings so that results from different documents can be compared after
    // their locations are gone. A match on page 3 from entry 0, glyph 0 to entry 0, glyph 4 reads
    // "3 0.0-0.4 " followed by its text.
    const content::ContentPoint s = Loc(a)->contentPoint(), e = Loc(b)->contentPoint();
    out.push_back(std::to_string(s.page) + " " + std::to_string(s.entryIndex) + "." + std::to_string(s.glyphIndex) +
                  "-" + std::to_string(e.entryIndex) + "." + std::to_string(e.glyphIndex) + " " +
                  Str(doc.getText(a, b)));
  }
  ReleaseAll(pairs);
  return out;
}

// Two find-alls run at once on two documents, one folding diacritics and one not, their page tasks
// sharing the worker pool: each gives what it gives alone.
TEST(PDFDocumentTextTest, FindAllsAtOnceGiveWhatEachGivesAlone) {
  // WinAnsiEncoding makes the codes 351, 357 and 311 (octal) mean é, ï and É, which the folding
  // search depends on.
  const char winAnsi[] = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                         "/Encoding /WinAnsiEncoding >> >> >>";
  std::vector<std::string> pages;
  // The doubled backslash reaches the PDF as a single one, where the octal escape names the
  // accented letter. Each page then holds "Cafe", "café", "CAFÉ" and, on its second line, "cafe".
  for (int i = 0; i < 12; ++i)
    pages.push_back(Show("Cafe caf\\351 na\\357ve CAF\\311 page " + std::to_string(i)) + Show("un cafe", 600));
  const std::string pdf = mira::testkit::PdfBuilder::Pages(pages, winAnsi);
  std::vector<std::string> alone[2];
  // The reference results, each from a document of its own with no other search running.
  for (int folding = 0; folding < 2; ++folding) {
    OpenedNavigation o(pdf);
    alone[folding] = FindAllCafe(*o.doc, folding ? kFindFoldDiacritics : 0);
  }
  // Without folding, "Cafe" and "cafe" match on each page, 2 × 12 = 24. With folding the two
  // accented spellings match as well, 4 × 12 = 48.
  EXPECT_EQ(alone[0].size(), 24u);
  EXPECT_EQ(alone[1].size(), 48u);
  std::vector<std::vector<std::string>> together[2];
  std::vector<std::thread> threads;
  for (int folding = 0; folding < 2; ++folding) {
    // The index is captured by value because the loop variable changes while the thread runs. Each
    // thread opens its own document and writes to its own element of the array, so the results
    // need no lock.
    threads.emplace_back([&, folding] {
      OpenedNavigation o(pdf);
      // Repeated so that the two searches overlap for longer than one short run would.
      for (int round = 0; round < 6; ++round)
        together[folding].push_back(FindAllCafe(*o.doc, folding ? kFindFoldDiacritics : 0));
    });
  }
  // Both threads must have ended before their results are read below.
  for (std::thread& t : threads) t.join();
  for (int folding = 0; folding < 2; ++folding)
    for (const auto& result : together[folding]) EXPECT_EQ(result, alone[folding]) << "folding " << folding;
}

// A text consumer that raises `error` at the first character it is given.
class FailingConsumer final : public textextract::TextDLConsumer {
 public:
  FailingConsumer(PDFDocument& doc, velloria::pdf::document::PageDisplayList& list,
                  const velloria::pdf::render::GStateConsumerContext& context, velloria::error error)
      : TextDLConsumer(doc.store(), context, &list.record(), doc.caches(), 0, {}), error_(error) {}
  // This and the other Begin methods return true so that the walk goes on down to the characters,
  // where the error is raised.
  bool BeginTextRun(int32_t, bool) override { return true; }
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const velloria::pdf::render::GlyphGeometryInfo&,
                   const velloria::pdf::text::CharCodeMap*, bool, bool) override {
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return true; }
  void EndGlyph() override {}
  void AddChar(uint32_t, bool) override {
    // Counted before the throw, so a count of 1 shows both that a character arrived and that none
    // followed it.
    ++chars;
    throw error_;
  }
  int chars = 0;

 private:
  velloria::error error_;
};

// runTextConsumer swallows one error, code 0 in the text extraction domain, which is how a
// consumer ends a walk early. The other rows change either the code or the domain, and both must
// come through to the caller, so the two have to be compared together.
TEST(PDFDocumentTextTest, TextWalksEndQuietlyOnlyOnTheStopSignal) {
  OpenedNavigation o(TextDocument());
  velloria::ThreadLocalStoreScope scope;
  struct Row {
    const char* domain;
    int32_t code;
    bool propagates;
  } rows[] = {{textextract::kTextExtractDomain, 0, false},
              {textextract::kTextExtractDomain, 1, true},
              {velloria::kVellorRuntimeDomain, 0, true}};
  for (const Row& r : rows) {
    // Page 0 has text, so the consumer is certain to be given a character to fail on.
    auto list = o.doc->caches()->GetPageDisplayList(velloria::pdf::document::GetPageDictionary(*o.doc->store(), 0));
    velloria::pdf::render::GStateConsumerContextImpl context;
    context.colorContext = o.doc->caches();
    FailingConsumer consumer(*o.doc, *list, context, velloria::error{r.domain, r.code, false, nullptr});
    bool thrown = false;
    try {
      runTextConsumer(consumer, *list);
    } catch (const velloria::error& e) {
      thrown = true;
      EXPECT_TRUE(e.Is(r.domain, r.code));
    }
    EXPECT_EQ(thrown, r.propagates) << r.domain << " " << r.code;
    EXPECT_EQ(consumer.chars, 1);
  }
}

// Writes the entry of every text run it is shown; stops after `limit` runs.
class RunRecorder final : public textextract::TextInfoHandler {
 public:
  // The run is recorded before the limit is tested, so with a limit of 1 the walk stops with one
  // entry, not none. The default of 100 is beyond what these pages hold and lets a walk run to its
  // end.
  bool VisitTextRun(const textextract::TextRunElement& run, const content::ContentRange&) override {
    entries.push_back(run.position.entryIndex);
    return entries.size() < limit;
  }
  bool VisitImage(const textextract::ImageElement&, const content::ContentRange&) override { return true; }
  std::vector<uint32_t> entries;
  size_t limit = 100;
};

// The three lines are set 200 units apart so that each becomes a paragraph, with one text run and
// one structure leaf. A range is resolved to leaves, which is why the rows are built from leaf
// starts.
TEST(PDFDocumentTextTest, TextInfoWalksWithinARangeInEitherDirection) {
  // Three paragraphs on page 1, one on page 2.
  OpenedNavigation o(mira::testkit::PdfBuilder::Pages(
      {Show("First block", 700) + Show("Second block", 500) + Show("Third block", 300), Show("Other page")}, kFont));
  ASSERT_TRUE(o.doc->ready());
  // Declared before the engine objects below, so it is destroyed after them.
  velloria::ThreadLocalStoreScope scope;
  const textextract::TextExtractionSettings settings = o.doc->textSettings();
  const std::unique_ptr<textextract::TextInfoNode> info = textextract::BuildTextInfo(settings, 0);
  const std::unique_ptr<textextract::TextInfoNode> info2 = textextract::BuildTextInfo(settings, 1);
  const auto structure = textextract::GetPageStructure(settings, 0);
  const auto structure2 = textextract::GetPageStructure(settings, 1);
  // The rows index all[0] to all[2], so any other number of runs has to end the test here.
  ASSERT_EQ(info->runs().size(), 3u);
  std::vector<uint32_t> all;
  for (const auto& run : info->runs()) all.push_back(run.position.entryIndex);
  const std::vector<uint32_t> reversed(all.rbegin(), all.rend());
  // The start of the second paragraph's leaf.
  struct Starts final : textextract::StructureVisitor {
    std::vector<content::ContentPoint> points;
    void VisitLeaf(textextract::StructureElement& e) override {
      // A leaf without a block has no range to take a start from and is passed over.
      if (e.block()) points.push_back(e.block()->range.start);
    }
  } leaves;
  textextract::VisitStructureLeaves(leaves, structure->activeRoot());
  // Guards the access to the second point that follows.
  ASSERT_EQ(leaves.points.size(), 3u);
  const content::ContentPoint second = leaves.points[1];
  content::ContentPoint nowhere = pageStartPoint(0);
  nowhere.entryIndex = 9999;  // inside page 1, in no leaf

  struct Row {
    const char* name;
    const textextract::TextInfoNode* node;
    std::optional<content::ContentRange> range;
    const textextract::PageStructure* structure;
    // 1 walks forward; 0 and -1 both walk backward.
    int direction;
    bool result;
    std::vector<uint32_t> entries;
  };
  // Ranges take whole leaves, and the leaf an end falls in counts as inside: ending at the very
  // start of the second paragraph still shows the second run. A page wholly outside the range is a
  // success that shows nothing, whereas an end that lies in no leaf makes the walk answer false.
  const std::vector<Row> rows = {
      {"whole page", info.get(), std::nullopt, structure.get(), 1, true, all},
      {"whole page backwards", info.get(), std::nullopt, structure.get(), 0, true, reversed},
      {"without a structure", info.get(), std::nullopt, nullptr, 1, true, all},
      {"without a structure backwards", info.get(), std::nullopt, nullptr, -1, true, reversed},
      {"up to the second run", info.get(), content::ContentRange{pageStartPoint(0), second}, structure.get(), 1, true,
       {all[0], all[1]}},
      {"up to the second run backwards", info.get(), content::ContentRange{pageStartPoint(0), second}, structure.get(),
       0, true, {all[1], all[0]}},
      {"from the second run on", info.get(), content::ContentRange{second, pageEndPoint(1)}, structure.get(), 1, true,
       {all[1], all[2]}},
      {"from the second run on, backwards", info.get(), content::ContentRange{second, pageEndPoint(1)},
       structure.get(), 0, true, {all[2], all[1]}},
      {"ends given the other way round", info.get(), content::ContentRange{second, pageStartPoint(0)},
       structure.get(), 1, true, {all[0], all[1]}},
      {"a page outside the range", info2.get(), content::ContentRange{pageStartPoint(0), second}, structure2.get(), 1,
       true, {}},
      {"a range begun on an earlier page", info2.get(), content::ContentRange{second, pageEndPoint(1)},
       structure2.get(), 1, true, {info2->runs()[0].position.entryIndex}},
      {"an end in no leaf", info.get(), content::ContentRange{pageStartPoint(0), nowhere}, structure.get(), 1, false,
       {}},
  };
  for (const Row& r : rows) {
    RunRecorder recorder;
    const bool result =
        visitTextInfoInRange(*r.node, recorder, r.range ? &*r.range : nullptr, r.structure, r.direction);
    EXPECT_EQ(result, r.result) << r.name;
    EXPECT_EQ(recorder.entries, r.entries) << r.name;
  }
  // A handler that stops the walk makes it answer false.
  RunRecorder stopper;
  // Stops at the first of three runs. False therefore has two causes, a handler that stopped and
  // an end that could not be placed, and the recorded entries tell them apart.
  stopper.limit = 1;
  EXPECT_FALSE(visitTextInfoInRange(*info, stopper, nullptr, structure.get(), 1));
  EXPECT_EQ(stopper.entries.size(), 1u);
}

}  // namespace
}  // namespace vellodoc
