// Text information and highlight geometry over small pages built in the test: a table of
// highlight cases run in both modes (the text information and the mark stream), the carets of a
// range over two pages, images with and without textOnly, inline images outside the range, the
// direction of rotated text; then the text-information walks and the cache.
#include "TextDocumentSupport.h"
#include "velloria/pdf/textextract/HighlightMarkHandler.h"
#include "velloria/pdf/textextract/TextInfoCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using mira::testkit::PdfBuilder;

// Codes 0x20-0x7E as ASCII; \200 is U+FB01 (one glyph, two characters).
const std::string kToUnicode = testing::AsciiUnicodeMap({"<80> <FB01>"});

// Pages of 612 x 792 with font /F1 (Helvetica), image /Im1 (1 x 1 gray).
std::string Pages(const std::vector<std::string>& contents) {
  PdfBuilder b;
  const int cmap = b.AddStream("", kToUnicode);
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + std::to_string(cmap) +
                         " 0 R >>");
  const int image =
      b.AddStream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  std::string(1, '\x80'));
  const int pages = b.Reserve();
  std::string kids;
  for (const std::string& content : contents) {
    const int c = b.AddStream("", content);
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) +
                           " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(c) +
                           " 0 R /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> /XObject << /Im1 " +
                           std::to_string(image) + " 0 R >> >> >>");
    kids += std::to_string(page) + " 0 R ";
  }
  b.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  return b.Build(catalog);
}

struct Doc : testing::TextDocument {
  using TextDocument::TextDocument;
  TextInfoCache textInfos;
  std::shared_ptr<const TextInfoNode> Info(int32_t page) { return GetTextInfo(textInfos, settings, page); }
  // The entry of the page's n-th text run.
  uint32_t RunEntry(int32_t page, size_t n) { return Info(page)->runs().at(n).position.entryIndex; }
  HighlightPath Highlight(int32_t page, const ContentRange& range, bool textOnly, HighlightSource source) {
    HighlightPath path;
    ComputeHighlight(path, settings, &textInfos, page, range, textOnly, source);
    return path;
  }
};

// A glyph-level edge of glyph `glyph` of string 0 in `entry`; with `count`, the edge of character
// `ch` of `count`.
ContentPoint Edge(int32_t page, uint32_t entry, uint32_t glyph, bool after, uint8_t ch = 0, uint8_t count = 0) {
  ContentPoint p;
  p.page = page;
  p.entryIndex = entry;
  p.glyphIndex = glyph;
  p.isAfter = after ? 1 : 0;
  p.charIndex = ch;
  p.charCount = count;
  return p;
}

constexpr HighlightSource kModes[] = {HighlightSource::kTextInfo, HighlightSource::kMarkStream};
const char* ModeName(HighlightSource s) { return s == HighlightSource::kTextInfo ? "text information" : "marks"; }

// The x extent of every quadrilateral (left edge, right edge), for horizontal text.
std::vector<std::pair<float, float>> Extents(const HighlightPath& path) {
  std::vector<std::pair<float, float>> out;
  for (const auto& q : path.Quads()) {
    out.emplace_back(std::min({q[0], q[2], q[4], q[6]}), std::max({q[0], q[2], q[4], q[6]}));
  }
  return out;
}

TEST(HighlightTest, EdgeCasesInBothModes) {
  // Entry A: "Hello world" at (100, 700); entry B: "a", U+FB01, "x" at (100, 600).
  Doc doc(Pages({"BT /F1 12 Tf 100 700 Td (Hello world) Tj ET\nBT /F1 12 Tf 100 600 Td (a\200x) Tj ET\n"}));
  const auto info = doc.Info(0);
  ASSERT_EQ(info->runs().size(), 2u);
  const TextRunElement& a = info->runs()[0];
  const TextRunElement& b = info->runs()[1];
  const uint32_t ea = a.position.entryIndex, eb = b.position.entryIndex;
  const GlyphPointPair& lig = b.glyphPoints[1];
  const float ligMid = (lig.start[0] + lig.end[0]) / 2;
  struct Case {
    const char* name;
    ContentRange range;
    std::vector<std::pair<float, float>> extents;  // expected, within 0.01 pt
  };
  const Case cases[] = {
      {"a run wholly inside the range is one quadrilateral",
       {Edge(0, ea, 0, false), Edge(0, ea, 10, true)},
       {{a.startPoint[0], a.endPoint[0]}}},
      {"an empty range marks nothing", {Edge(0, ea, 3, false), Edge(0, ea, 3, false)}, {}},
      {"a word inside a run", {Edge(0, ea, 6, false), Edge(0, ea, 10, true)},
       {{a.glyphPoints[6].start[0], a.endPoint[0]}}},
      {"a range inside one ligature glyph takes its character's share",
       {Edge(0, eb, 1, false, 1, 2), Edge(0, eb, 1, true, 1, 2)},
       {{ligMid, lig.end[0]}}},
      {"a range ending before character 1 of a ligature ends at its half",
       {Edge(0, eb, 0, false), Edge(0, eb, 1, false, 1, 2)},
       {{b.glyphPoints[0].start[0], ligMid}}},
      {"a range over two runs marks each",
       {Edge(0, ea, 6, false), Edge(0, eb, 0, true)},
       {{a.glyphPoints[6].start[0], a.endPoint[0]}, {b.startPoint[0], b.glyphPoints[0].end[0]}}},
  };
  for (const Case& c : cases) {
    for (HighlightSource mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + " (" + ModeName(mode) + ")");
      const HighlightPath path = doc.Highlight(0, c.range, false, mode);
      const auto got = Extents(path);
      ASSERT_EQ(got.size(), c.extents.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, c.extents[i].first, 0.01f);
        EXPECT_NEAR(got[i].second, c.extents[i].second, 0.01f);
      }
      // Both carets stand on the range's single page, also for an empty range.
      EXPECT_EQ(path.startCaretEnd - path.startCaretBegin, 2u);
      EXPECT_EQ(path.endCaretEnd - path.endCaretBegin, 2u);
      if (!c.extents.empty()) {
        EXPECT_NEAR(path.points[path.startCaretBegin].x, c.extents.front().first, 0.01f);
        EXPECT_NEAR(path.points[path.endCaretBegin].x, c.extents.back().second, 0.01f);
        EXPECT_GT(path.startDirection[0], 0);
        EXPECT_NEAR(path.startDirection[1], 0, 0.01f);
      }
    }
  }
}

TEST(HighlightTest, ARunSplitBetweenLeavesIsMarkedOnlyWhereTheRangeIs) {
  // One text-show entry whose second string stands far to the right, in a block of its own.
  Doc doc(Pages({"BT /F1 12 Tf 50 700 Td [(Left column words) -25000 (Right column words)] TJ ET\n"
                 "BT /F1 12 Tf 50 686 Td (More text on the left) Tj ET\n"
                 "BT /F1 12 Tf 350 686 Td (More text on the right) Tj ET\n"}));
  const auto info = doc.Info(0);
  const TextRunElement& run = info->runs()[0];
  const uint32_t entry = run.position.entryIndex;
  const ContentRange range{Edge(0, entry, 0, false), Edge(0, entry, 16, true)};
  ASSERT_NE(GetPageStructure(doc.settings, 0)->FindLeaf(range.start),
            GetPageStructure(doc.settings, 0)->FindLeaf(run.position));
  for (HighlightSource mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    const auto got = Extents(doc.Highlight(0, range, false, mode));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].first, 50, 0.01f);
    EXPECT_NEAR(got[0].second, run.glyphPoints[16].end[0], 0.01f);
  }
}

TEST(HighlightTest, CaretsOfARangeOverTwoPages) {
  Doc doc(Pages({"BT /F1 12 Tf 100 700 Td (Hello world) Tj ET\n", "BT /F1 12 Tf 100 700 Td (Second page) Tj ET\n"}));
  const ContentRange range{Edge(0, doc.RunEntry(0, 0), 6, false), Edge(1, doc.RunEntry(1, 0), 5, true)};
  for (HighlightSource mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    const HighlightPath first = doc.Highlight(0, range, false, mode);
    EXPECT_EQ(first.startCaretEnd - first.startCaretBegin, 2u);
    EXPECT_EQ(first.endCaretEnd, first.endCaretBegin);
    EXPECT_EQ(first.Quads().size(), 1u);
    const HighlightPath second = doc.Highlight(1, range, false, mode);
    EXPECT_EQ(second.startCaretEnd, second.startCaretBegin);
    EXPECT_EQ(second.endCaretEnd - second.endCaretBegin, 2u);
    ASSERT_EQ(second.Quads().size(), 1u);
    EXPECT_NEAR(second.Quads()[0][0], 100, 0.01f);
    // A page outside the range gets nothing.
    EXPECT_TRUE(doc.Highlight(1, ContentRange{range.start, range.start}, false, mode).points.empty());
  }
}

TEST(HighlightTest, ImagesInsideTheRangeUnlessTextOnly) {
  // Two lines of one paragraph with an image XObject of 100 x 50 at (200, 500) drawn between them
  // (the paragraph's content range holds it).
  Doc doc(Pages({"BT /F1 12 Tf 100 700 Td (Above) Tj ET\nq 100 0 0 50 200 500 cm /Im1 Do Q\n"
                 "BT /F1 12 Tf 100 686 Td (Below) Tj ET\n"}));
  const ContentRange range{Edge(0, doc.RunEntry(0, 0), 0, false), Edge(0, doc.RunEntry(0, 1), 4, true)};
  for (HighlightSource mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    const auto withImages = doc.Highlight(0, range, false, mode).Quads();
    ASSERT_EQ(withImages.size(), 3u);
    const auto image = std::find_if(withImages.begin(), withImages.end(), [](const auto& q) {
      return std::fabs(q[0] - 200) < 0.01f && std::fabs(q[1] - 500) < 0.01f;
    });
    ASSERT_NE(image, withImages.end());
    EXPECT_NEAR((*image)[4], 300, 0.01f);
    EXPECT_NEAR((*image)[5], 550, 0.01f);
    EXPECT_EQ(doc.Highlight(0, range, true, mode).Quads().size(), 2u);
  }
}

TEST(HighlightTest, InlineImagesAreMarkedOnlyInsideTheRange) {
  // An inline image of 30 x 30 at (400, 650) drawn between the two lines of one paragraph.
  Doc doc(Pages({"BT /F1 12 Tf 100 700 Td (Above) Tj ET\n"
                 "q 30 0 0 30 400 650 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n"
                 "BT /F1 12 Tf 100 686 Td (Below) Tj ET\n"}));
  const uint32_t above = doc.RunEntry(0, 0), below = doc.RunEntry(0, 1);
  auto hasImage = [](const HighlightPath& path) {
    const auto quads = path.Quads();
    return std::any_of(quads.begin(), quads.end(),
                       [](const auto& q) { return std::fabs(q[0] - 400) < 0.01f && std::fabs(q[1] - 650) < 0.01f; });
  };
  // The mark stream sees the inline image; the text information does not record inline images.
  const HighlightPath first = doc.Highlight(0, {Edge(0, above, 0, false), Edge(0, above, 4, true)}, false,
                                            HighlightSource::kMarkStream);
  EXPECT_EQ(first.Quads().size(), 1u);
  EXPECT_FALSE(hasImage(first));
  const HighlightPath second = doc.Highlight(0, {Edge(0, below, 0, false), Edge(0, below, 4, true)}, false,
                                             HighlightSource::kMarkStream);
  EXPECT_EQ(second.Quads().size(), 1u);
  EXPECT_FALSE(hasImage(second));
  const HighlightPath both = doc.Highlight(0, {Edge(0, above, 0, false), Edge(0, below, 4, true)}, false,
                                           HighlightSource::kMarkStream);
  EXPECT_EQ(both.Quads().size(), 3u);
  EXPECT_TRUE(hasImage(both));
}

TEST(HighlightTest, RotatedTextGivesThePageDirection) {
  struct Case {
    const char* matrix;
    float degrees;
  };
  const Case cases[] = {{"0 1 -1 0 300 300", 90}, {"-1 0 0 -1 300 300", 180}, {"0 -1 1 0 300 300", 270},
                        {"0.8660254 0.5 -0.5 0.8660254 300 300", 30}};
  for (const Case& c : cases) {
    Doc doc(Pages({std::string("BT /F1 12 Tf ") + c.matrix + " Tm (Turned text) Tj ET\n"}));
    const ContentRange range{Edge(0, doc.RunEntry(0, 0), 0, false), Edge(0, doc.RunEntry(0, 0), 5, true)};
    for (HighlightSource mode : kModes) {
      SCOPED_TRACE(std::string(c.matrix) + " (" + ModeName(mode) + ")");
      const HighlightPath path = doc.Highlight(0, range, false, mode);
      for (const float* d : {path.startDirection, path.endDirection}) {
        double angle = std::atan2(d[1], d[0]) * 180 / M_PI;
        if (angle < 0) angle += 360;
        EXPECT_NEAR(angle, c.degrees, 1.0);
      }
      EXPECT_EQ(path.Quads().size(), 1u);
    }
  }
}

// Records what a walk visits, by the element's address.
class Recorder final : public TextInfoHandler {
 public:
  bool VisitTextRun(const TextRunElement& e, const ContentRange&) override {
    seen.push_back(&e);
    return true;
  }
  bool VisitImage(const ImageElement& e, const ContentRange&) override {
    seen.push_back(&e);
    return true;
  }
  std::vector<const void*> seen;
};

TEST(TextInfoTest, ElementsOfTheEntriesInARange) {
  std::string content;
  for (int i = 0; i < 12; ++i) {
    content += "BT /F1 12 Tf 100 " + std::to_string(700 - 20 * i) + " Td (Line " + std::to_string(i) + ") Tj ET\n";
    if (i % 4 == 1) content += "q 10 0 0 10 400 " + std::to_string(700 - 20 * i) + " cm /Im1 Do Q\n";
  }
  Doc doc(Pages({content, "BT /F1 12 Tf 100 700 Td (Next) Tj ET\n"}));
  const auto node = doc.Info(0);
  ASSERT_EQ(node->runs().size(), 12u);
  ASSERT_EQ(node->images().size(), 3u);
  EXPECT_EQ(node->runs()[3].charCount(), 6);
  EXPECT_EQ(node->runs()[3].charCodes[5], static_cast<uint32_t>('3'));
  std::vector<uint32_t> entries;
  for (const auto& e : node->elements())
    entries.push_back(e.kind == TextInfoNode::kTextRun ? node->runs()[e.index].position.entryIndex
                                                       : node->images()[e.index].position.entryIndex);
  // Random ranges, given either way round: the reverse walk visits the same elements backwards.
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t x = entries[random() % entries.size()], y = entries[random() % entries.size()];
    ContentRange range{Edge(0, x, 0, false), Edge(0, y, 0, true)};
    if (trial % 3 == 0) range.start.page = -1;  // starts on an earlier page
    if (trial % 5 == 0) range.end.page = 1;     // ends on a later page
    Recorder forward, backward;
    EXPECT_TRUE(node->VisitRange(forward, range));
    EXPECT_TRUE(node->VisitRangeReverse(backward, range));
    std::reverse(backward.seen.begin(), backward.seen.end());
    EXPECT_EQ(forward.seen, backward.seen);
    ContentRange ordered = range;
    if (ordered.end < ordered.start) std::swap(ordered.start, ordered.end);
    const uint32_t lo = ordered.start.page < 0 ? 0 : ordered.start.entryIndex;
    const uint32_t hi = ordered.end.page > 0 ? UINT32_MAX : ordered.end.entryIndex;
    const auto expected = static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), [&](uint32_t e) { return e >= lo && e <= hi; }));
    EXPECT_EQ(forward.seen.size(), expected);
  }
  // A range on other pages visits nothing; one over three pages visits the middle page whole.
  Recorder none, all;
  EXPECT_TRUE(node->VisitRange(none, ContentRange{Edge(1, 0, 0, false), Edge(1, 5, 0, true)}));
  EXPECT_TRUE(none.seen.empty());
  EXPECT_TRUE(node->VisitRange(all, ContentRange{Edge(-1, 0, 0, false), Edge(1, 0, 0, true)}));
  EXPECT_EQ(all.seen.size(), node->elements().size());
}

TEST(TextInfoTest, ReadingOrderWalksMirrorEachOther) {
  std::string content;
  for (int i = 0; i < 8; ++i)
    content += "BT /F1 12 Tf 100 " + std::to_string(700 - 40 * i) + " Td (Paragraph number " + std::to_string(i) +
               " of the page.) Tj ET\n";
  Doc doc(Pages({content}));
  const auto node = doc.Info(0);
  const auto structure = GetPageStructure(doc.settings, 0);
  const auto& runs = node->runs();
  ASSERT_EQ(runs.size(), 8u);
  const ContentRange range{Edge(0, runs[2].position.entryIndex, 3, false), Edge(0, runs[5].position.entryIndex, 4, true)};
  Recorder forward, backward;
  bool started = false, finished = false;
  EXPECT_TRUE(TextInfoTree::VisitRange(*node, forward, &range, structure->activeRoot(), true, started, finished));
  EXPECT_TRUE(started && finished);
  started = finished = false;
  EXPECT_TRUE(
      TextInfoTree::VisitRangeReverse(*node, backward, &range, structure->activeRoot(), true, started, finished));
  EXPECT_TRUE(started && finished);
  std::reverse(backward.seen.begin(), backward.seen.end());
  EXPECT_EQ(forward.seen, backward.seen);
  EXPECT_EQ(forward.seen, (std::vector<const void*>{&runs[2], &runs[3], &runs[4], &runs[5]}));
  // Without a range every leaf is visited whole.
  Recorder whole;
  started = finished = false;
  EXPECT_TRUE(TextInfoTree::VisitRange(*node, whole, nullptr, structure->activeRoot(), true, started, finished));
  EXPECT_EQ(whole.seen.size(), 8u);
}

TEST(TextInfoTest, TheCacheBuildsEachPageOnce) {
  Doc doc(Pages({"BT /F1 12 Tf 100 700 Td (One) Tj ET\n", "q 10 0 0 10 0 0 cm /Im1 Do Q\n",
                 "BT /F1 12 Tf 100 700 Td (Three) Tj ET\n"}));
  const auto first = doc.Info(0);
  EXPECT_EQ(doc.Info(0), first);
  // A page with only an image has image elements only.
  const auto images = doc.Info(1);
  ASSERT_EQ(images->elements().size(), 1u);
  EXPECT_EQ(images->elements()[0].kind, TextInfoNode::kImage);
  EXPECT_EQ(doc.textInfos.chargedBytes(), 2 * 84u);
  // Eight engine threads asking for the same pages, taking turns as engine code does (a page's
  // list is built as it is played, and a population step hands the turn on), share one node per
  // page.
  std::vector<std::shared_ptr<const TextInfoNode>> got(8 * 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      ThreadLocalStoreScope scope;
      EngineLock lock(nullptr);
      for (int32_t page = 0; page < 3; ++page) got[static_cast<size_t>(t * 3 + page)] = doc.Info(page);
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t)
    for (int32_t page = 0; page < 3; ++page) EXPECT_EQ(got[static_cast<size_t>(t * 3 + page)], doc.Info(page));
  EXPECT_EQ(doc.textInfos.size(), 3u);
  // A missing page fails and leaves the cache as it was.
  EXPECT_THROW(doc.Info(7), velloria::error);
  EXPECT_EQ(doc.textInfos.size(), 3u);
}

}  // namespace
}  // namespace velloria::pdf::textextract
