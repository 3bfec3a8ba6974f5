/*
 * Checks text extraction by building one-page PDFs in memory, walking their display list with a
 * consumer and comparing what that consumer was told. Most tests go through Walk, which returns
 * the callbacks as words, and Chars, which narrows that log to the characters. Expected strings
 * therefore depend on the exact wording Recorder and Pos produce: a change there changes the tests
 * too. The last tests bypass the log, reading marked content identifiers from inside a run, or
 * glyph origins from the collector.
 */
#include "TextRunStarts.h"
#include "TextDocumentSupport.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using mira::testkit::PdfBuilder;

// Helvetica with a Unicode map: printable ASCII as itself, and a few codes for the cases below.
std::string UnicodeMap() {
  // 300 copies of one UTF-16 unit, so that code 06 maps to more text than the 255 characters a
  // glyph keeps.
  std::string longText;
  for (int i = 0; i < 300; ++i) longText += "0061";
  return testing::AsciiUnicodeMap(
      {"<01> <FB03>", "<02> <00AD>", "<03> <201C>", "<04> <D83DDE00>", "<05> <D800>", "<06> <" + longText + ">", "<07> <00C6>"});
}

// One page of 612 x 792 with `content`, the font /F1 and a form /X1 drawing `formContent`.
std::string OnePage(const std::string& content, const std::string& formContent = "BT /F1 10 Tf (F) Tj ET") {
  PdfBuilder b;
  const int cmap = b.AddStream("", UnicodeMap());
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(cmap) +
                         " 0 R >>");
  const int form = b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 " +
                                   std::to_string(font) + " 0 R >> >>",
                               formContent);
  const int contents = b.AddStream("", content);
  // The page names its parent and the parent lists its kids, so the parent's number is reserved
  // first and its body set once the page has a number.
  const int pages = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                         " 0 R /StructParents 0 /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
                         " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /X1 " +
                         std::to_string(form) + " 0 R >> >> >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.Build(catalog);
}

std::string Pos(const content::ContentPoint& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u/%u", p.entryIndex, p.stringIndex, p.glyphIndex,
                static_cast<unsigned>(p.charIndex), static_cast<unsigned>(p.charCount));
  return buf;
}

// Writes every reporting call as a word, with the position where it matters.
class Recorder final : public TextDLConsumer {
 public:
  using TextDLConsumer::TextDLConsumer;
  std::vector<std::string> log;
  // Makes AddChar end the walk at the first character, after logging it.
  bool stopAtChar = false;

  bool BeginTextRun(int32_t kind, bool visible) override {
    log.push_back("run" + std::to_string(kind) + (visible ? "" : " invisible"));
    return true;
  }
  void EndTextRun() override { log.push_back("/run"); }
  // Logs the raw codes shown, not the decoded text; `end` is one past the last byte. The two agree
  // only for codes the map leaves as themselves.
  bool BeginString(const uint8_t* first, const uint8_t* end, const render::GlyphGeometryInfo&,
                   const text::CharCodeMap*, bool isLast, bool) override {
    log.push_back("str " + std::string(reinterpret_cast<const char*>(first), static_cast<size_t>(end - first)) +
                  (isLast ? " last" : ""));
    return true;
  }
  void EndString(bool aborted) override { log.push_back(aborted ? "/str aborted" : "/str"); }
  // Glyphs leave no word of their own in the log; their boundaries show in the third number of a
  // character's position.
  bool BeginGlyph(bool) override { return true; }
  void EndGlyph() override {}
  void AddChar(uint32_t cp, bool) override {
    char buf[32];
    // Four hex digits at least, so a code point below U+10000 gives a prefix of seven characters,
    // space included. FormEntriesAreCountedInTheSameSequence cuts the prefix at that length.
    std::snprintf(buf, sizeof buf, "U+%04X ", cp);
    log.push_back(buf + Pos(position()));
    // Thrown after the push, so the character that stops the walk is still in the log.
    if (stopAtChar) ThrowTextStopSignal();
  }
};

// Member order matters: the caches are built over the store and the context holds a bare pointer
// to the caches, so the store is made first and destroyed last.
struct Page {
  std::shared_ptr<store::Store> store;
  std::unique_ptr<render::DocumentCaches> caches;
  document::PageDisplayListRef list;
  render::GStateConsumerContextImpl context;
  explicit Page(const std::string& pdf)
      : store(std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)))),
        caches(std::make_unique<render::DocumentCaches>(*store)) {
    list = caches->GetPageDisplayList(document::GetPageDictionary(*store, 0));
    context.colorContext = caches.get();
  }
};

std::vector<std::string> Walk(const std::string& content, FoldSwitches sw = {}, bool stop = false) {
  // Declared ahead of the page so that it is still in place when the page's store and caches are
  // destroyed.
  ThreadLocalStoreScope scope;
  Page page(OnePage(content));
  Recorder r(page.store.get(), page.context, &page.list->record(), page.caches.get(), 0, sw);
  r.stopAtChar = stop;
  r.RunTextConsumer(*page.list);
  return r.log;
}

std::vector<std::string> Chars(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (l.rfind("U+", 0) == 0) out.push_back(l);
  }
  return out;
}

using Log = std::vector<std::string>;

TEST(TextDLConsumerTest, ArrayStringsAreCountedWithoutTheKerningNumbers) {
  // BT, Tf, Td and TJ are entries 1 to 4, hence the 4. The -250 takes no string index: C is in
  // string 1, not 2.
  const Log log = Walk("BT /F1 12 Tf 72 700 Td [(AB) -250 (C)] TJ ET");
  EXPECT_EQ(log, (Log{"run1", "str AB", "U+0041 4.0.0.0/1", "U+0042 4.0.1.0/1", "/str", "str C last",
                      "U+0043 4.1.0.0/1", "/str", "/run"}));
}

TEST(TextDLConsumerTest, GlyphTextIsNormalised) {
  struct Case {
    const char* what;
    std::string content;
    // Going by the cases below, the switches are, in order: case, quotes, accents.
    FoldSwitches sw;
    Log chars;
  };
  // Ligatures, soft hyphens and surrogate pairs are handled with no switch set. In <0241> the
  // hyphen yields no character but still counts as glyph 0, so A is glyph 1. D83D DE00 joins as
  // 10000 + 3D * 400 + 200 = 1F600, all in hex.
  const Case cases[] = {
      {"ligature gives three characters", "BT /F1 12 Tf 72 700 Td <01> Tj ET", {},
       {"U+0066 4.0.0.0/3", "U+0066 4.0.0.1/3", "U+0069 4.0.0.2/3"}},
      {"soft hyphen gives none", "BT /F1 12 Tf 72 700 Td <0241> Tj ET", {}, {"U+0041 4.0.1.0/1"}},
      {"quotes kept", "BT /F1 12 Tf 72 700 Td <03> Tj ET", {}, {"U+201C 4.0.0.0/1"}},
      {"quotes normalised", "BT /F1 12 Tf 72 700 Td <03> Tj ET", {false, true, false}, {"U+0022 4.0.0.0/1"}},
      {"surrogate pair is one code point", "BT /F1 12 Tf 72 700 Td <04> Tj ET", {}, {"U+1F600 4.0.0.0/1"}},
      {"lone high surrogate kept", "BT /F1 12 Tf 72 700 Td <05> Tj ET", {}, {"U+D800 4.0.0.0/1"}},
      {"case folded", "BT /F1 12 Tf 72 700 Td (Ab) Tj ET", {true, false, false},
       {"U+0061 4.0.0.0/1", "U+0062 4.0.1.0/1"}},
      {"accents folded per consumer", "BT /F1 12 Tf 72 700 Td <07> Tj ET", {false, false, true},
       {"U+0041 4.0.0.0/2", "U+0045 4.0.0.1/2"}},
      {"no fold without the switch", "BT /F1 12 Tf 72 700 Td <07> Tj ET", {}, {"U+00C6 4.0.0.0/1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Chars(Walk(c.content, c.sw)), c.chars) << c.what;
}

TEST(TextDLConsumerTest, AGlyphKeepsItsFirst255Characters) {
  const Log chars = Chars(Walk("BT /F1 12 Tf 72 700 Td <06> Tj ET"));
  // Asserted rather than expected, because back() on an empty log would be undefined.
  ASSERT_EQ(chars.size(), 255u);
  EXPECT_EQ(chars.back(), "U+0061 4.0.0.254/255");
}

TEST(TextDLConsumerTest, TextBeforeAFontIsSkippedAndThePageGoesOn) {
  const Log chars = Chars(Walk("BT 72 700 Td (lost) Tj /F1 12 Tf (kept) Tj ET"));
  ASSERT_EQ(chars.size(), 4u);
  // The skipped Tj is still counted: BT 1, Td 2, lost Tj 3, Tf 4, kept Tj 5.
  EXPECT_EQ(chars[0], "U+006B 5.0.0.0/1");
}

TEST(TextDLConsumerTest, RunsOffThePageAreInvisible) {
  // x = 700 lies beyond the 612 wide page. Td moves relative to the line start, so B lands at 300,
  // back on the page.
  const Log log = Walk("BT /F1 12 Tf 700 700 Td (A) Tj -400 0 Td (B) Tj ET");
  EXPECT_EQ(log[0], "run1 invisible");
  // Compares whole words, so "run1 invisible" does not satisfy it.
  EXPECT_NE(std::find(log.begin(), log.end(), "run1"), log.end());
  // A run of zero-width glyphs on the page (combining marks shown on their own) is on the page.
  EXPECT_EQ(Walk("BT /F1 12 Tf 0 Tz 300 300 Td (A) Tj ET")[0], "run1");
  // 0 Tz scales the width to nothing, which leaves the origin alone to decide whether the run is
  // on the page.
  EXPECT_EQ(Walk("BT /F1 12 Tf 0 Tz 700 300 Td (A) Tj ET")[0], "run1 invisible");
}

TEST(TextDLConsumerTest, FormEntriesAreCountedInTheSameSequence) {
  // Page entries: BT 1, Tf 2, Tj 3 (text object entries), then the form's own BT/Tf/Tj after Do.
  const Log chars = Chars(Walk("BT /F1 12 Tf 72 700 Td (A) Tj ET /X1 Do BT /F1 12 Tf 72 600 Td (B) Tj ET"));
  ASSERT_EQ(chars.size(), 3u);
  // Drops "U+0041 " and lets stoul stop at the first dot, leaving the entry number. The checks
  // compare order only, not exact numbers.
  const auto entry = [](const std::string& c) { return std::stoul(c.substr(7)); };
  EXPECT_LT(entry(chars[0]), entry(chars[1]));
  EXPECT_LT(entry(chars[1]), entry(chars[2]));
  EXPECT_EQ(chars[1].substr(0, 6), "U+0046");
}

TEST(TextDLConsumerTest, StopSignalEndsTheWalkQuietlyAndAbortsTheString) {
  const Log log = Walk("BT /F1 12 Tf 72 700 Td (AB) Tj (C) Tj ET", {}, true);
  // B and the second Tj are never reached, yet the open string and run are both closed, and
  // RunTextConsumer returns normally instead of passing the signal on.
  EXPECT_EQ(log, (Log{"run1", "str AB last", "U+0041 4.0.0.0/1", "/str aborted", "/run"}));
}

TEST(TextDLConsumerTest, MarkedContentIdentifiersAreStacked) {
  ThreadLocalStoreScope scope;
  Page page(OnePage("/P << /MCID 7 >> BDC /Span BMC BT /F1 12 Tf 72 700 Td (A) Tj ET EMC EMC"));
  struct Ids final : testing::TextRunStarts {
    using TextRunStarts::TextRunStarts;
    std::vector<int32_t> seen;
    bool BeginTextRun(int32_t, bool) override {
      // Read while the run begins, since the EMC operators empty the stack before the walk ends.
      seen = markedContentIds();
      return false;
    }
  } ids(page.store.get(), page.context, &page.list->record(), page.caches.get(), 0, {});
  ids.RunTextConsumer(*page.list);
  // Outermost first; a sequence opened without an MCID holds its place as -1.
  EXPECT_EQ(ids.seen, (std::vector<int32_t>{7, -1}));
  EXPECT_TRUE(ids.markedContentIds().empty());
}

TEST(TextDLConsumerTest, CollectorGivesGlyphOriginsInPageSpace) {
  ThreadLocalStoreScope scope;
  Page page(OnePage("q 2 0 0 2 10 20 cm BT /F1 10 Tf 30 40 Td (AB) Tj ET Q"));
  std::vector<ExtractedChar> chars;
  ExtractPageText(*page.caches, 0, {}, chars);
  ASSERT_EQ(chars.size(), 2u);
  // The matrix doubles and then shifts: 2 * 30 + 10 = 70 and 2 * 40 + 20 = 100.
  EXPECT_FLOAT_EQ(chars[0].origin[0], 70.0f);
  EXPECT_FLOAT_EQ(chars[0].origin[1], 100.0f);
  // Helvetica's A is 667/1000 wide: 10 pt, scaled twice.
  EXPECT_NEAR(chars[1].origin[0], 70.0f + 2 * 6.67f, 0.01f);
  EXPECT_TRUE(chars[0].visible);
}

}  // namespace
}  // namespace velloria::pdf::textextract

namespace velloria::pdf::textextract {
namespace {

TEST(TextDLConsumerTest, PlacedRunsArePlacedByTheirPlacement) {
  ThreadLocalStoreScope scope;
  Page page(OnePage("BT /F1 10 Tf 72 700 Td (A) Tj ET"));
  PageTextCollector collector(page.store.get(), page.context, &page.list->record(), page.caches.get(), 0, {});
  content::ContentPoint start, end;
  end.entryIndex = 100;
  // Set before the walk, with a range reaching to entry 100 so that it takes in the run at entry
  // 4. The matrix only shifts: 72 + 100 = 172 and 700 - 50 = 650.
  collector.SetPlacements({{{start, end}, render::Matrix{1, 0, 0, 1, 100, -50}}});
  collector.RunTextConsumer(*page.list);
  ASSERT_EQ(collector.chars().size(), 1u);
  EXPECT_FLOAT_EQ(collector.chars()[0].origin[0], 172.0f);
  EXPECT_FLOAT_EQ(collector.chars()[0].origin[1], 650.0f);
}

}  // namespace
}  // namespace velloria::pdf::textextract
