// The structure build over small pages built in the test: lines, word starts, paragraphs, columns,
// rotated text, the fallback and the structure cache.
#include "TextDocumentSupport.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/BuiltInAppearances.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/pdf/textextract/BBoxConsumer.h"
#include "velloria/pdf/textextract/OrientedBox.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using mira::testkit::PdfBuilder;

std::string UnicodeMap() {
  return testing::AsciiUnicodeMap({"<95> <2022>", "<96> <3042>"});
}

// `font` replaces the default font dictionary (Helvetica with a Unicode map).
std::string OnePage(const std::string& content, const std::string& extraResources = "",
                    const std::string& fontDict = "", const std::string& pageExtra = "") {
  PdfBuilder b;
  const int cmap = b.AddStream("", UnicodeMap());
  const int font = b.Add(!fontDict.empty() ? fontDict
                                           : "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                                                 std::to_string(cmap) + " 0 R >>");
  const int contents = b.AddStream("", content);
  const int pages = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                         " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
                         " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> " + extraResources +
                         " >> " + pageExtra + " >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.Build(catalog);
}

struct Doc : testing::TextDocument {
  using TextDocument::TextDocument;
  std::shared_ptr<const PageStructure> Structure() { return GetPageStructure(settings, 0); }

  // The leaves' text in tree order, a space where a line or word starts, "|" between leaves.
  std::string LeafTexts() {
    auto s = Structure();
    std::vector<ExtractedChar> chars;
    ExtractPageText(*caches, 0, {}, chars);
    std::vector<const StructureElement*> order;
    struct Collect final : StructureVisitor {
      std::vector<const StructureElement*>* out;
      void VisitLeaf(StructureElement& e) override { out->push_back(&e); }
    } v;
    v.out = &order;
    VisitStructureLeaves(v, s->activeRoot());
    std::vector<std::string> texts(order.size());
    for (const auto& c : chars) {
      const StructureElement* leaf = s->FindLeaf(c.position);
      if (!leaf) continue;
      const size_t i = static_cast<size_t>(std::find(order.begin(), order.end(), leaf) - order.begin());
      auto starts = [&](const std::vector<ContentPoint>& v) {
        for (const auto& p : v)
          if (p.entryIndex == c.position.entryIndex && p.stringIndex == c.position.stringIndex &&
              p.glyphIndex == c.position.glyphIndex)
            return true;
        return false;
      };
      if (!texts[i].empty() && (starts(leaf->block()->lineStarts) || starts(leaf->block()->wordStarts)) &&
          texts[i].back() != ' ')
        texts[i] += ' ';
      texts[i] += c.codePoint < 0x80 ? static_cast<char>(c.codePoint) : '?';
    }
    std::string out;
    for (const auto& t : texts) out += (out.empty() ? "" : "|") + t;
    return out;
  }
};

std::string Line(float x, float y, const std::string& text, float size = 10) {
  return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
         ") Tj ET\n";
}

TEST(PageStructureBuildTest, StringsAfterAWordGapAreWordStarts) {
  struct Case {
    const char* content;
    const char* text;
    size_t wordStarts;
  };
  const Case cases[] = {
      // Kerned apart by a quarter em: two words although no space is drawn.
      {"BT /F1 10 Tf 72 700 Td [(Trace-based)-250(Just-in-Time)] TJ ET", "Trace-based Just-in-Time", 1},
      // Kerned tightly: one word.
      {"BT /F1 10 Tf 72 700 Td [(Tra)20(ce)] TJ ET", "Trace", 0},
      // A quarter em after a word of wide letters: still a word gap for the narrower word after it.
      {"BT /F1 10 Tf 72 700 Td [(When)-250(paying)] TJ ET", "When paying", 1},
      {"BT /F1 10 Tf 72 700 Td [(DEMO)-250(Inc.)] TJ ET", "DEMO Inc.", 1},
      // A drawn space needs no inferred one.
      {"BT /F1 10 Tf 72 700 Td [(Trace )-250(based)] TJ ET", "Trace based", 0},
  };
  for (const Case& c : cases) {
    Doc d(OnePage(c.content));
    EXPECT_EQ(d.LeafTexts(), c.text) << c.content;
    auto s = d.Structure();
    ASSERT_FALSE(s->useFallback()) << c.content;
    ASSERT_EQ(s->items().size(), 1u);
    const StructureElement* leaf = s->FindLeaf(s->items()[0].start);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->block()->wordStarts.size(), c.wordStarts) << c.content;
  }
}

TEST(PageStructureBuildTest, ASectionNumberAndItsTitleAreOneLine) {
  // "3 " then a quad: the gap is measured against the digit's own width, not against the digit
  // and the space it ends with (which the line's length does not span).
  Doc d(OnePage("BT /F1 14 Tf 72 700 Td [(3 )-1000(Citations)] TJ ET"));
  auto s = d.Structure();
  ASSERT_FALSE(s->useFallback());
  ASSERT_EQ(s->items().size(), 1u) << d.LeafTexts();
  const StructureElement* leaf = s->FindLeaf(s->items()[0].start);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->block()->lineStarts.size(), 1u);
  EXPECT_EQ(d.LeafTexts(), "3 Citations");
}

TEST(PageStructureBuildTest, LinesJoinIntoParagraphsAndHeadingsStandApart) {
  std::string content = Line(72, 720, "A Heading", 18);
  const char* body[] = {"The first line of a paragraph that runs on", "and its second line which also runs on,",
                        "and its third line."};
  for (int i = 0; i < 3; ++i) content += Line(72, 690 - 12 * i, body[i]);
  content += Line(72, 640, "\\225 A list item after the paragraph");
  Doc d(OnePage(content));
  EXPECT_EQ(d.LeafTexts(),
            "A Heading|The first line of a paragraph that runs on and its second line which also runs on, and its "
            "third line.|? A list item after the paragraph");
  auto s = d.Structure();
  EXPECT_FALSE(s->useFallback());
  EXPECT_EQ(s->orientation(), 0);
  ASSERT_EQ(s->root()->children().size(), 3u);
  const StructureElement* para = s->root()->children()[1];
  EXPECT_EQ(para->attributes().kind, 1);
  EXPECT_EQ(para->attributes().role, 2);
  ASSERT_EQ(para->children().size(), 1u);
  EXPECT_EQ(para->children()[0]->block()->lineStarts.size(), 3u);
  // Ordinals are pre-order and the items are the leaves below groups.
  EXPECT_EQ(s->root()->ordinal(), 0);
  EXPECT_EQ(para->ordinal(), 3);
  EXPECT_EQ(para->children()[0]->ordinal(), 4);
  EXPECT_EQ(s->items().size(), 3u);
}

TEST(PageStructureBuildTest, ColumnsAreReadOneAfterTheOther) {
  // Drawn row by row across both columns; read column by column.
  std::string content;
  for (int i = 0; i < 4; ++i) {
    content += Line(72, 700 - 12 * i, "left column line number " + std::to_string(i) + " goes on");
    content += Line(320, 700 - 12 * i, "right column line number " + std::to_string(i) + " goes on");
  }
  Doc d(OnePage(content));
  const std::string t = d.LeafTexts();
  const size_t left3 = t.find("left column line number 3"), right0 = t.find("right column line number 0");
  ASSERT_NE(left3, std::string::npos) << t;
  ASSERT_NE(right0, std::string::npos) << t;
  EXPECT_LT(left3, right0) << t;
  EXPECT_LT(t.find("right column line number 0"), t.find("right column line number 3")) << t;
}

TEST(PageStructureBuildTest, ALineClosingThePageIsReadAfterTheBodyEvenAloneInItsColumn) {
  // A grid of captions, read row by row; a short line at the bottom left, beside no other
  // paragraph, is the page's footer and not the end of the left column.
  const std::string content = Line(72, 460, "top left caption") + Line(320, 460, "top right caption") +
                              Line(72, 150, "bottom left caption") + Line(20, 30, "p. 1") +
                              Line(320, 150, "bottom right caption");
  Doc d(OnePage(content));
  EXPECT_EQ(d.LeafTexts(), "top left caption|top right caption|bottom left caption|bottom right caption|p. 1");
}

TEST(PageStructureBuildTest, GridsAreReadRowByRowAndColumnsDownTheirLength) {
  struct Case {
    const char* name;
    std::string content;
    const char* order;
  };
  auto panel = [](float x, float y, const std::string& name) {
    return Line(x, y, name + " heading") + Line(x, y - 14, name + " note under it");
  };
  std::string rightColumn;
  for (int i = 0; i < 30; ++i) rightColumn += Line(320, 700 - 12 * i, "right column line " + std::to_string(i));
  const Case cases[] = {
      {"captions under a grid of figures",
       Line(72, 460, "first caption") + Line(320, 460, "second caption") + Line(72, 150, "third caption") +
           Line(320, 150, "fourth caption"),
       "first caption|second caption|third caption|fourth caption"},
      {"panels of two lines in a grid",
       panel(72, 700, "a") + panel(72, 400, "c") + panel(320, 700, "b") + panel(320, 400, "d"),
       "a heading|a note under it|b heading|b note under it|c heading|c note under it|d heading|d note under it"},
      {"labels and values of a form",
       Line(72, 700, "Named Insured") + Line(72, 680, "Effective Date") + Line(72, 660, "Expiration Date") +
           Line(320, 700, "J. Smith") + Line(320, 680, "09/01/2015") + Line(320, 660, "03/02/2016"),
       "Named Insured|J. Smith|Effective Date|09/01/2015|Expiration Date|03/02/2016"},
      {"a form whose right cells run deeper than the label and value beside them",
       Line(72, 700, "Insurance Agent") + Line(180, 700, "J. Smith") + Line(354, 700, "Insurance Company") +
           Line(354, 686, "Acme Mutual") + Line(354, 672, "Springfield") + Line(72, 640, "Named Insured") +
           Line(180, 640, "K. Jones") + Line(354, 640, "Policy Address") + Line(354, 626, "12 Main Street") +
           Line(72, 612, "Effective Date") + Line(180, 612, "09/01/2015"),
       "Insurance Agent|J. Smith|Insurance Company Acme Mutual Springfield|Named Insured|K. Jones|Policy "
       "Address 12 Main Street|Effective Date|09/01/2015"},
      {"labels beside samples of several lines",
       Line(72, 700, "Verdana") + Line(320, 700, "a sample in the first face") + Line(320, 686, "and its second line") +
           Line(72, 640, "Impact") + Line(320, 640, "a sample in the second face") +
           Line(320, 626, "and its second line too"),
       "Verdana|a sample in the first face and its second line|Impact|a sample in the second face and its second "
       "line too"},
      {"a figure inside the left column of running text",
       Line(72, 700, "left text above the figure") + Line(72, 688, "and its second line") +
           Line(72, 400, "left text below the figure") + rightColumn,
       "left text above the figure and its second line|left text below the figure|right column line 0"},
  };
  for (const Case& c : cases) {
    Doc d(OnePage(c.content));
    const std::string t = d.LeafTexts();
    EXPECT_EQ(t.substr(0, std::string(c.order).size()), c.order) << c.name << ": " << t;
  }
}

TEST(PageStructureBuildTest, HyphenatedLinesStayInOneParagraph) {
  const std::string content = Line(72, 700, "a paragraph whose line ends in a hyphen-") +
                              Line(72, 688, "ated word and goes on to a second line") +
                              Line(72, 676, "and a third one to make it a paragraph.");
  Doc d(OnePage(content));
  auto s = d.Structure();
  EXPECT_EQ(s->root()->children().size(), 1u) << d.LeafTexts();
}

TEST(PageStructureBuildTest, TurnedTextGivesTheOrientation) {
  struct Case {
    const char* matrix;
    int32_t orientation;
  };
  const Case cases[] = {{"1 0 0 1 72 700", 0}, {"0 1 -1 0 300 100", 90}, {"-1 0 0 -1 500 100", 180},
                        {"0 -1 1 0 300 700", 270}};
  for (const Case& c : cases) {
    const std::string content = std::string("BT /F1 10 Tf ") + c.matrix +
                                " Tm (a line of turned text) Tj 0 -12 Td (and its second line) Tj ET";
    Doc d(OnePage(content));
    auto s = d.Structure();
    ASSERT_FALSE(s->useFallback()) << c.matrix;
    EXPECT_EQ(s->orientation(), c.orientation) << c.matrix;
    EXPECT_EQ(d.LeafTexts(), "a line of turned text and its second line") << c.matrix;
  }
}

TEST(PageStructureBuildTest, PagesThatAreNotRunningTextGetTheFallback) {
  std::string leaders;
  for (int i = 0; i < 5; ++i) leaders += Line(72, 700 - 14 * i, "Chapter " + std::to_string(i) + " ....................... 1" + std::to_string(i));
  std::string digits;
  for (int i = 0; i < 4; ++i) digits += Line(72, 700 - 12 * i, std::to_string(100 + i));
  struct Case {
    const char* what;
    std::string content;
    uint32_t firstEntry;
    size_t lineStarts, wordStarts;
    const char* text;
  };
  const std::string kerned = "BT /F1 10 Tf 72 700 Td [(Chapter)-250(One)] TJ ET\n" + leaders;
  // The fallback's one block still knows where lines and kerned-apart words start, so its text
  // does not run together.
  const Case cases[] = {
      {"no text", "0 0 1 rg 10 10 100 100 re f", 0, 0, 0, ""},
      {"dot leaders", leaders, 0, 5, 0,
       "Chapter 0 ....................... 10 Chapter 1 ....................... 11 Chapter 2 "
       "....................... 12 Chapter 3 ....................... 13 Chapter 4 ....................... 14"},
      {"a table of numbers", digits, 0, 4, 0, "100 101 102 103"},
      {"leaders after a kerned title", kerned, 0, 6, 1, ""},
  };
  for (const Case& c : cases) {
    Doc d(OnePage(c.content));
    std::shared_ptr<const PageStructure> s;
    ASSERT_NO_THROW(s = d.Structure()) << c.what;
    EXPECT_TRUE(s->useFallback()) << c.what;
    EXPECT_TRUE(s->items().empty()) << c.what;
    ASSERT_EQ(s->activeRoot()->children().size(), 1u);
    const TextBlock* b = s->activeRoot()->children()[0]->block();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->range.end.entryIndex, UINT32_MAX);
    EXPECT_EQ(b->lineStarts.size(), c.lineStarts) << c.what;
    EXPECT_EQ(b->wordStarts.size(), c.wordStarts) << c.what;
    EXPECT_TRUE(std::is_sorted(b->lineStarts.begin(), b->lineStarts.end())) << c.what;
    if (*c.text) {
      EXPECT_EQ(d.LeafTexts(), c.text) << c.what;
    }
    EXPECT_FALSE(s->orientation().has_value());
  }
}

TEST(PageStructureBuildTest, TheCacheHandsOutOneStructurePerPageAcrossThreads) {
  std::string content;
  for (int i = 0; i < 6; ++i) content += Line(72, 700 - 12 * i, "a line of text number " + std::to_string(i));
  const std::string pdf = OnePage(content);
  Doc d(pdf);
  auto first = d.Structure();
  EXPECT_EQ(d.Structure().get(), first.get());
  EXPECT_EQ(d.structures.size(), 1u);
  EXPECT_EQ(d.structures.chargedBytes(), 88u);

  // Eight threads asking one fresh document at once, taking turns in the engine as every caller
  // does (the display list grows while a turn is lent): each gets the one cached structure.
  Doc fresh(pdf);
  std::vector<std::shared_ptr<const PageStructure>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      ThreadLocalStoreScope scope;
      EngineLock engine(nullptr);
      got[i] = GetPageStructure(fresh.settings, 0);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g.get(), got[0].get());
  EXPECT_EQ(got[0]->items(), first->items());
}

TEST(PageStructureBuildTest, TheCacheKeepsThePagesUsedLast) {
  // One structure per page of a long document: the cache holds the ones used last, and a structure
  // a caller still holds outlives its eviction.
  PageStructureCache cache;
  const auto key = [](int32_t page) { return PageStructureKey{page + 1, 0, page}; };
  const auto insert = [&](int32_t page) { return cache.Insert(key(page), std::make_shared<PageStructure>(page), 1); };
  const int32_t full = static_cast<int32_t>(PageStructureCache::kMaxEntries);
  std::shared_ptr<const PageStructure> held = insert(0);
  for (int32_t page = 1; page < full; ++page) insert(page);
  ASSERT_NE(cache.Find(key(1)), nullptr);  // used again: now newer than pages 2 on
  insert(full);
  insert(full + 1);
  EXPECT_EQ(cache.Find(key(0)), nullptr);
  EXPECT_NE(cache.Find(key(1)), nullptr);
  EXPECT_EQ(cache.Find(key(2)), nullptr);
  EXPECT_NE(cache.Find(key(3)), nullptr);
  for (int32_t page = full + 2; page < 3 * full; ++page) insert(page);
  EXPECT_EQ(cache.size(), PageStructureCache::kMaxEntries);
  ASSERT_NE(cache.Find(key(3 * full - 1)), nullptr);
  EXPECT_EQ(cache.Find(key(3 * full - 1))->pageIndex(), 3 * full - 1);
  EXPECT_EQ(held->pageIndex(), 0);
}

TEST(PageStructureBuildTest, TextDrawnTwiceInPlaceIsReadOnce) {
  struct Case {
    const char* what;
    float shift;
    size_t repeated;
  };
  const Case cases[] = {{"fake bold", 0.3f, 1}, {"shifted by more than a quarter em", 4.0f, 0}};
  for (const Case& c : cases) {
    const std::string content = Line(72, 700, "Bold heading") + Line(72 + c.shift, 700, "Bold heading") +
                                Line(72, 680, "and a line of body text below it");
    Doc d(OnePage(content));
    auto s = d.Structure();
    size_t withSource = 0;
    for (const auto* e : s->root()->children()) withSource += e->attributes().source.has_value();
    EXPECT_EQ(withSource, c.repeated) << c.what;
    if (c.repeated) {
      // The repeated-run group comes first and holds the earlier drawing.
      EXPECT_TRUE(s->root()->children()[0]->attributes().source.has_value());
      EXPECT_GT(s->root()->children()[0]->attributes().source->entryIndex,
                s->root()->children()[0]->children()[0]->block()->range.start.entryIndex);
      EXPECT_EQ(d.LeafTexts(), "Bold heading|Bold heading|and a line of body text below it");
    }
  }
}

// A page in an embedded TrueType font whose program waits (its text needs only /Widths and the
// encoding): two drawings of a run count as one drawn twice when their glyphs agree, whether their
// codes do or not (code 200 is a second code of the glyph of A).
TEST(PageStructureBuildTest, TextDrawnTwiceInAFontWhoseProgramWaitsIsComparedByGlyphs) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::string ttf{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(ttf.empty());
  std::string widths;
  for (int c = 32; c <= 200; ++c) widths += " 500";
  struct Case {
    const char* what;
    const char* second;
    size_t repeated;
  };
  const Case cases[] = {{"the same codes", "AB", 1}, {"other codes of the same glyphs", "\\310B", 1},
                        {"other glyphs", "BA", 0}};
  for (const Case& c : cases) {
    PdfBuilder b;
    const int program = b.AddStream("", ttf);
    const int descriptor = b.Add("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [0 -200 1000 900] "
                                 "/Ascent 900 /Descent -200 /FontFile2 " + std::to_string(program) + " 0 R >>");
    const int font = b.Add("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding << /Differences [200 /A] >> "
                           "/FirstChar 32 /LastChar 200 /Widths [" + widths + "] /FontDescriptor " +
                           std::to_string(descriptor) + " 0 R >>");
    const int contents = b.AddStream("", Line(72, 700, "AB") + Line(72.3f, 700, c.second) +
                                             Line(72, 680, "and a line of body text below it"));
    const int pages = b.Reserve();
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                           std::to_string(contents) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                           " 0 R >> >> >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    Doc d(b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>")));
    auto s = d.Structure();
    size_t withSource = 0;
    for (const auto* e : s->root()->children()) withSource += e->attributes().source.has_value();
    EXPECT_EQ(withSource, c.repeated) << c.what;
  }
}

// The structure of a page whose only line reads "click here for more" (at 72, 700 in Helvetica), with
// the page's /Annots array holding `annots`; `keep` holds its document.
std::shared_ptr<const PageStructure> LinkedLinePage(const std::string& annots, std::unique_ptr<Doc>& keep) {
  keep = std::make_unique<Doc>(OnePage(Line(72, 700, "click here for more"), "", "", "/Annots [" + annots + "]"));
  return keep->Structure();
}

TEST(PageStructureBuildTest, LinksAttachToTheTextUnderThemAndBrokenAnnotationsAreSkipped) {
  std::unique_ptr<Doc> d;
  auto s = LinkedLinePage(" << /Subtype /Link /Rect [70 695 120 712] >> << /Subtype /Text "
                                           "/Rect [0 0 10 10] >> 42 << /Subtype /Link /Rect (bad) >> << /S /URI /Rect [300 300 310 "
                                           "310] >> ", d);
  ASSERT_FALSE(s->useFallback());
  ASSERT_EQ(s->items().size(), 1u);
  const TextBlock* block = s->FindLeaf(s->items()[0].start)->block();
  ASSERT_EQ(block->linkHits.size(), 1u);
  EXPECT_EQ(block->linkHits[0].second, 0u);  // the first annotation; the one far away is not hit
}

TEST(PageStructureBuildTest, AmongManyLinksTheTextFindsTheOnesOverIt) {
  // Two hundred links away from the text, then one over its first words, one over the whole page
  // and one beside the line: the text is hit by exactly the two over it, in annotation order.
  std::string annots;
  for (int i = 0; i < 200; ++i) {
    const int x = 50 + (i % 20) * 25, y = 100 + (i / 20) * 20;
    annots += "<< /Subtype /Link /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 5) +
              " " + std::to_string(y + 5) + "] >> ";
  }
  annots += "<< /Subtype /Link /Rect [70 695 120 712] >> << /Subtype /Link /Rect [0 0 612 792] >> "
            "<< /Subtype /Link /Rect [400 695 420 712] >>";
  std::unique_ptr<Doc> d;
  auto s = LinkedLinePage(annots, d);
  ASSERT_FALSE(s->useFallback());
  ASSERT_EQ(s->items().size(), 1u);
  const TextBlock* block = s->FindLeaf(s->items()[0].start)->block();
  ASSERT_EQ(block->linkHits.size(), 2u);
  EXPECT_EQ(block->linkHits[0].second, 200u);
  EXPECT_EQ(block->linkHits[1].second, 201u);
}

TEST(PageStructureBuildTest, TheFirstPassFindsFiguresGraphicRegionsAndSectionBreaks) {
  // An image mask in hexadecimal inline data: a stencil, no picture of its own.
  const std::string mask = "q 10 0 0 10 300 300 cm BI /IM true /W 8 /H 1 /F /AHx ID FF> EI Q\n";
  struct Case {
    const char* what;
    std::string content;
    size_t figures, graphics, breaks, images;
  };
  const Case cases[] = {
      {"a white background is no region", "1 g 0 0 612 792 re f\n" + Line(72, 700, "Heading"), 0, 0, 0, 0},
      {"a thin band under a heading is a section break",
       "0 0 1 rg 60 698 300 6 re f\n" + Line(72, 700, "A heading over a band"), 0, 0, 1, 0},
      {"a square picture under text is neither",
       "q 200 0 0 200 72 550 cm BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 80> EI Q\n" + Line(72, 640, "Caption"), 0,
       0, 0, 1},
      {"a drawing away from the text is a graphic region",
       "0 0 1 RG 2 w 72 300 m 300 400 l S\n" + Line(72, 700, "Text far above"), 0, 1, 0, 0},
      {"a thin vertical rule is no region", "0 0 1 RG 300 100 m 300 700 l S\n" + Line(72, 700, "Text"), 0, 0, 0, 0},
      {"a Figure sequence is one figure region",
       "/Figure <</MCID 0>> BDC 0 0 1 rg 100 100 50 50 re f\n" + Line(100, 90, "label") + "EMC\n", 1, 0, 0, 0},
      {"an image mask outside any region counts for nothing", mask + Line(72, 700, "Text"), 0, 0, 0, 0},
      {"an image mask inside a figure widens it", "/Figure BMC\n" + mask + "EMC\n", 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Doc d(OnePage(c.content));
    const store::Dictionary page = document::GetPageDictionary(*d.store, 0);
    render::GStateConsumerContextImpl context;
    context.colorContext = d.caches.get();
    document::PageDisplayListRef list = d.caches->GetPageDisplayList(page);
    BBoxConsumer pass(d.store.get(), context, &list->record(), d.caches.get(), 0, page);
    pass.RunTextConsumer(*list);
    pass.Finish();
    EXPECT_EQ(pass.figureRegions().size(), c.figures) << c.what;
    EXPECT_EQ(pass.graphicRegions().size(), c.graphics) << c.what;
    EXPECT_EQ(pass.sectionBreakRects().size(), c.breaks) << c.what;
    EXPECT_EQ(pass.graphicBoxes().size(), c.images) << c.what;
    if (c.breaks == 1) {
      // The band's top edge.
      EXPECT_NEAR(pass.sectionBreakRects()[0].y, 704, 1) << c.what;
      EXPECT_NEAR(pass.sectionBreakRects()[0].x0, 60, 1) << c.what;
    }
    if (c.figures == 1 && c.images == 0) {
      // The label below the square widens the figure.
      EXPECT_LT(pass.figureRegions()[0].box.y0, 95) << c.what;
    }
  }
}

TEST(PageStructureBuildTest, PagesPastTheParagraphLimitKeepTheLineStartsOfAllTheirText) {
  // 210 list items, each a paragraph of its own: past the limit of 200 the page gets the
  // fallback, whose block still starts a line at every item.
  std::string content;
  for (int i = 0; i < 210; ++i) content += Line(72, 780 - 3.6f * i, "\\225 item " + std::to_string(i), 3);
  Doc d(OnePage(content));
  EXPECT_TRUE(d.Structure()->useFallback());
  const std::string t = d.LeafTexts();
  EXPECT_NE(t.find("item 208 ? item 209"), std::string::npos) << t.substr(t.size() - 60);
}

TEST(PageStructureBuildTest, KanaRubyRidesOnItsLine) {
  struct Case {
    const char* what;
    std::string over;  // a small string set over the line
    std::string text;  // the leaves' text
  };
  const Case cases[] = {
      {"kana over the line is ruby: no line of its own", Line(90, 717, "\\226\\226", 8),
       "A line of base text??"},
      {"Latin letters over the line are a line of their own", Line(90, 717, "ab", 8), "ab|A line of base text"},
  };
  for (const Case& c : cases) {
    Doc d(OnePage(Line(72, 700, "A line of base text", 20) + c.over));
    ASSERT_FALSE(d.Structure()->useFallback()) << c.what;
    EXPECT_EQ(d.LeafTexts(), c.text) << c.what;
  }
}

TEST(PageStructureBuildTest, StraySpacesStandApartAsParagraphsWithoutText) {
  // Spaces drawn far from the line they follow are split off it: a paragraph without text, read
  // after the text.
  Doc d(OnePage(Line(72, 700, "A line of base text", 20) + Line(72, 500, "   ", 20)));
  auto s = d.Structure();
  ASSERT_FALSE(s->useFallback());
  ASSERT_EQ(s->root()->children().size(), 2u);
  EXPECT_EQ(s->root()->children()[0]->attributes().flag, 1);
  EXPECT_EQ(s->root()->children()[1]->attributes().flag, 0);
  EXPECT_EQ(d.LeafTexts(), "A line of base text|   ");
  // Six short paragraphs, each followed by stray spaces: twelve paragraphs, but only six with
  // text, so the page is no heap of fragments and keeps its structure.
  std::string content;
  for (int i = 0; i < 6; ++i) {
    content += Line(72, 700 - 100 * i, "short paragraph " + std::to_string(i), 12);
    content += Line(400, 660 - 100 * i, "  ", 12);
  }
  Doc e(OnePage(content));
  auto t = e.Structure();
  EXPECT_FALSE(t->useFallback());
  EXPECT_EQ(t->root()->children().size(), 12u);
  // A form's 250 blanks drawn as spaces do not count against the limit of 200 paragraphs.
  std::string form = Line(72, 700, "Name of the applicant and the date of the application", 12);
  for (int i = 0; i < 250; ++i) form += Line(72 + (i % 10) * 50, 600 - (i / 10) * 20, "  ", 12);
  form += Line(72, 100, "Signature of the applicant below this line, please", 12);
  Doc f(OnePage(form));
  auto u = f.Structure();
  EXPECT_FALSE(u->useFallback());
  EXPECT_EQ(u->root()->children().size(), 252u);
}

TEST(PageStructureBuildTest, LinkAnnotationsAreTheOnesTheRendererDrawsAsLinks) {
  struct Case {
    const char* annotation;
    bool link;
  };
  const Case cases[] = {
      {"<< /Subtype /Link >>", true},
      {"<< /Subtype /Text /S /URI >>", false},
      {"<< /S /URI >>", true},
      {"<< /S (URI) >>", false},
      {"<< /Subtype 7 /S /URI >>", true},
      {"<< /Subtype 7 >>", false},
      {"<< >>", false},
  };
  std::string list;
  for (const Case& c : cases) list += std::string(c.annotation) + " ";
  Doc d(OnePage(Line(72, 700, "text"), "/Annotations [" + list + "]"));
  const store::Array annotations =
      document::GetPageDictionary(*d.store, 0).Get("Resources").AsDictionary().Get("Annotations").AsArray();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const store::Dictionary a = annotations.Get(i).AsDictionary();
    EXPECT_EQ(IsLinkAnnotation(a), cases[i].link) << cases[i].annotation;
    EXPECT_EQ(render::IsLinkLike(a), cases[i].link) << cases[i].annotation;
  }
}

TEST(OrientedBoxTest, FramesUnionsAndTolerances) {
  OrientedBox a = OrientedBox::FromRect(0, 0, 10, 2);
  OrientedBox turned45 = a;
  turned45.dir[0] = turned45.dir[1] = std::sqrt(0.5f);
  EXPECT_TRUE(OrientedBox::ToFrame(turned45, a).empty());
  turned45.flags = 0;
  EXPECT_TRUE(OrientedBox::ToFrame(turned45, a).empty());
  const OrientedBox u = OrientedBox::Union(a, a);
  EXPECT_EQ(u.flags, OrientedBox::kUncertain);
  EXPECT_EQ(u.along[1], 10);
  OrientedBox certain = a;
  certain.flags = 0;
  EXPECT_EQ(OrientedBox::Union(certain, certain).flags, 0u);
  // Touching along one edge is no intersection.
  EXPECT_FALSE(OrientedBox::Intersects(a, OrientedBox::FromRect(10, 0, 20, 2)));
  EXPECT_TRUE(OrientedBox::Intersects(a, OrientedBox::FromRect(9, 1, 20, 2)));
  // A quarter turn of an uncertain box maps its extents.
  OrientedBox up;
  up.flags = OrientedBox::kUncertain;
  up.dir[0] = 0, up.dir[1] = 1;
  up.along[0] = 0, up.along[1] = 10, up.across[0] = -2, up.across[1] = 0;
  const OrientedBox back = OrientedBox::ToFrame(up, certain);
  EXPECT_FALSE(back.empty());
  EXPECT_FLOAT_EQ(back.dir[0], 1);

  RunningStats one;
  one.Add(4);
  EXPECT_FLOAT_EQ(one.Tolerance(0.5f, 1), 2);
  RunningStats s, w, m;
  for (float x : {1.f, 2.f, 3.f, 4.f}) s.Add(x);
  w.AddWeighted(1, 1), w.AddWeighted(2, 1), w.AddWeighted(3, 1), w.AddWeighted(4, 1);
  RunningStats lo, hi;
  lo.Add(1), lo.Add(2), hi.Add(3), hi.Add(4);
  m = lo;
  m.Merge(hi);
  for (const RunningStats* r : {&s, &w, &m}) {
    EXPECT_FLOAT_EQ(r->mean, 2.5f);
    EXPECT_NEAR(r->m2, 5.0f, 1e-5);
    EXPECT_EQ(r->count, 4u);
  }
}

}  // namespace
}  // namespace velloria::pdf::textextract

namespace velloria::pdf::textextract {
namespace {

// A page with `content` and the annotations `annots` (dictionary bodies in which "AP(text)" stands
// for a normal appearance stream, 100 x 20, that shows `text` at (2, 5) with the page's font).
std::string PageWithAnnotations(const std::string& content, const std::vector<std::string>& annots) {
  PdfBuilder b;
  const int cmap = b.AddStream("", UnicodeMap());
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(cmap) +
                         " 0 R >>");
  const std::string resources = "/Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
  auto appearance = [&](const std::string& text, const std::string& extra) {
    return std::to_string(b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] " + resources + extra,
                                      "BT /F1 10 Tf 2 5 Td (" + text + ") Tj ET")) +
           " 0 R";
  };
  std::string list;
  for (std::string a : annots) {
    // AP(text) and AP(text|matrix) become appearance streams.
    for (size_t at; (at = a.find("AP(")) != std::string::npos;) {
      const size_t end = a.find(')', at);
      std::string inner = a.substr(at + 3, end - at - 3), extra;
      if (const size_t bar = inner.find('|'); bar != std::string::npos) {
        extra = " /Matrix [" + inner.substr(bar + 1) + "]";
        inner.resize(bar);
      }
      a.replace(at, end - at + 1, appearance(inner, extra));
    }
    list += std::to_string(b.Add(a)) + " 0 R ";
  }
  const int contents = b.AddStream("", content);
  const int pages = b.Reserve();
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                         " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) + " 0 R " + resources +
                         " /Annots [" + list + "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.Build(catalog);
}

TEST(PageStructureBuildTest, ShownAnnotationAppearancesAreReadAfterThePageContent) {
  Doc d(PageWithAnnotations(
      // Page content that leaves a matrix and a font set: annotations start from a fresh state.
      "1 0 0 1 5 5 cm " + Line(72, 700, "Name:") + Line(72, 400, "A line of page text below"),
      {
          // On the baseline of "Name:", right after it: still a line of its own.
          "<< /Type /Annot /Subtype /Widget /Rect [110 695 210 715] /AP << /N AP(Ada Lovelace) >> >>",
          "<< /Subtype /FreeText /F 2 /Rect [72 600 172 620] /AP << /N AP(hidden) >> >>",
          "<< /Subtype /FreeText /F 32 /Rect [72 600 172 620] /AP << /N AP(not viewed) >> >>",
          "<< /Subtype /Widget /Rect [72 580 172 600] /AS /Off /AP << /N << /On AP(on state) /Off AP(off state) >> "
          ">> >>",
          "<< /Subtype /Widget /Rect [72 560 172 580] /AS /Gone /AP << /N << /On AP(no state) >> >> >>",
          "<< /Subtype /Widget /Rect (bad) /AP << /N AP(broken) >> >>",
          // The form matrix is applied before the box is fitted to the rectangle.
          "<< /Subtype /Stamp /Rect [72 500 172 520] /AP << /N AP(scaled|0.5 0 0 0.5 0 0) >> >>",
          "<< /Subtype /Text /Rect [72 480 90 498] >>",
      }));
  EXPECT_EQ(d.LeafTexts(), "Name:|A line of page text below|Ada Lovelace|off state|scaled");
  std::vector<ExtractedChar> chars;
  ExtractPageText(*d.caches, 0, {}, chars);
  // In content order: "Name:" and the line below (30 characters), then the appearances.
  ASSERT_GT(chars.size(), 30u);
  const ExtractedChar& s = chars.back();
  // The widget's "A": the form's (2, 5) on the rectangle's corner, without the page's cm.
  EXPECT_EQ(chars[30].codePoint, static_cast<uint32_t>('A'));
  EXPECT_FLOAT_EQ(chars[30].origin[0], 112.0f);
  EXPECT_FLOAT_EQ(chars[30].origin[1], 700.0f);
  EXPECT_GT(chars[30].position.entryIndex, chars[29].position.entryIndex);
  // The stamp's "s": the box, halved by the matrix to 50 x 10, is stretched to the 100 x 20
  // rectangle, so (2, 5) lands at (74, 505).
  EXPECT_EQ(s.codePoint, static_cast<uint32_t>('d'));
  EXPECT_EQ(chars[chars.size() - 6].codePoint, static_cast<uint32_t>('s'));
  EXPECT_NEAR(chars[chars.size() - 6].origin[0], 74.0f, 0.01f);
  EXPECT_NEAR(s.origin[1], 505.0f, 0.01f);
}

}  // namespace
}  // namespace velloria::pdf::textextract
