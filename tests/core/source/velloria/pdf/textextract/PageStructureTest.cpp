/*
 * Checks the page structure tree on trees built by hand from entry ranges, with no PDF behind
 * them. P and Block make the positions and blocks, and TwoColumns gives the first two tests a
 * two-level tree whose reading order differs from entry order. Elements come from the structure
 * and are hung under a parent, and Finish follows the last one before ordinals, items or leaves
 * are asked for. The remaining tests cover overlapping flat leaves, the fallback tree and the
 * orientation, each on structures of its own.
 */
#include "velloria/pdf/textextract/PageStructure.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velloria::pdf::textextract {
namespace {

// Leaves the page at its default, which the fallback test uses as a position on another page.
ContentPoint P(uint32_t entry, uint32_t glyph = 0, bool after = false) {
  ContentPoint p;
  p.entryIndex = entry;
  p.glyphIndex = glyph;
  p.isAfter = after ? 1 : 0;
  return p;
}

// The end is the far side of glyph 0 of the last entry, so both bounds lie inside: Block(40, 49)
// still holds P(49, 0, true).
TextBlock Block(uint32_t first, uint32_t last) {
  TextBlock b;
  b.range = {P(first), P(last, 0, true)};
  return b;
}

// A root with paragraphs in reading order; each paragraph a group of text blocks.
struct TwoColumns {
  PageStructure s{0};
  StructureElement* leaves[4] = {};
  TwoColumns() {
    ElementAttributes group;
    group.kind = 1, group.role = 2;
    ElementAttributes text;
    text.kind = 2, text.role = 3, text.blockFlag = 1;
    // Reading order: entries 30-39 first (left column drawn last), then 10-19, then 20-29 and 40-49.
    const uint32_t ranges[4][2] = {{30, 39}, {10, 19}, {20, 29}, {40, 49}};
    StructureElement* first = s.NewElement(group);
    StructureElement* second = s.NewElement(group);
    s.root()->AddChild(first);
    s.root()->AddChild(second);
    for (int i = 0; i < 4; ++i) {
      const TextBlock b = Block(ranges[i][0], ranges[i][1]);
      leaves[i] = s.NewElement(text, &b);
      (i < 2 ? first : second)->AddChild(leaves[i]);
    }
    s.Finish();
  }
};

TEST(PageStructureTest, ElementsAreNumberedInPreOrderAndItemsListTheGroupedLeaves) {
  TwoColumns t;
  EXPECT_EQ(t.s.root()->ordinal(), 0);
  EXPECT_EQ(t.s.root()->children()[0]->ordinal(), 1);
  EXPECT_EQ(t.leaves[0]->ordinal(), 2);
  EXPECT_EQ(t.leaves[1]->ordinal(), 3);
  EXPECT_EQ(t.s.root()->children()[1]->ordinal(), 4);
  EXPECT_EQ(t.leaves[3]->ordinal(), 6);
  ASSERT_EQ(t.s.items().size(), 4u);
  // Items follow the tree, not the entries: the first one starts at 30 although another leaf
  // starts at 10.
  EXPECT_EQ(t.s.items()[0].start, P(30));
}

TEST(PageStructureTest, ReadingOrderComparesThroughTheLeaves) {
  TwoColumns t;
  EXPECT_EQ(t.s.FindLeaf(P(35)), t.leaves[0]);
  EXPECT_EQ(t.s.FindLeaf(P(10)), t.leaves[1]);
  EXPECT_EQ(t.s.FindLeaf(P(49, 0, true)), t.leaves[3]);
  EXPECT_EQ(t.s.FindLeaf(P(5)), nullptr);
  EXPECT_EQ(t.s.FindLeaf(P(50)), nullptr);
  EXPECT_TRUE(t.s.Precedes(P(35), P(12))) << "the leaf read first wins over content order";
  EXPECT_TRUE(t.s.Follows(P(12), P(35)));
  EXPECT_TRUE(t.s.Precedes(P(12), P(13))) << "one leaf: content order";
  EXPECT_TRUE(t.s.Precedes(P(5), P(35))) << "outside every leaf: content order";
  // The range runs from leaf 0 to leaf 2 in reading order, although 35 is greater than 25. Entry
  // 12 is in leaf 1, between them; entry 45 is in leaf 3, past the end.
  EXPECT_TRUE(t.s.RangeContains({P(35), P(25)}, P(12)));
  EXPECT_FALSE(t.s.RangeContains({P(35), P(25)}, P(45)));
}

TEST(PageStructureTest, OverlappingLeavesAnswerTheFirstInTreeOrder) {
  PageStructure s(0);
  ElementAttributes text;
  text.kind = 2, text.role = 3;
  // The fixed seed gives the same blocks on each run, so a failing entry can be reproduced.
  std::mt19937 rng(46);
  std::vector<StructureElement*> leaves;
  for (int i = 0; i < 200; ++i) {
    const uint32_t a = rng() % 500, len = rng() % 40;
    const TextBlock b = Block(a, a + len);
    leaves.push_back(s.NewElement(text, &b));
    s.root()->AddChild(leaves.back());
  }
  s.Finish();
  // Blocks end at entry 538 at the latest (499 + 39), so the last probes must find no leaf.
  for (uint32_t e = 0; e < 560; ++e) {
    // Block bounds all sit at glyph 0; glyph 3 probes beside them, not on them.
    const ContentPoint p = P(e, 3);
    StructureElement* want = nullptr;
    for (StructureElement* l : leaves) {
      if (!(p < l->block()->range.start) && !(l->block()->range.end < p)) {
        want = l;
        break;
      }
    }
    ASSERT_EQ(s.FindLeaf(p), want) << e;
  }
}

TEST(PageStructureTest, FallbackStructureHoldsOneBlockAndNoItems) {
  PageStructure s(3);
  const float crop[4] = {0, 0, 612, 792};
  BuildFallbackStructure(s, crop, 7);
  ASSERT_TRUE(s.useFallback());
  EXPECT_TRUE(s.items().empty());
  StructureElement* region = s.activeRoot()->children().at(0);
  EXPECT_EQ(region->attributes().role, 7);
  EXPECT_EQ(region->block()->range.start.entryIndex, 7u);
  // The region is open-ended, so entry 9000 is inside it once the page matches.
  EXPECT_EQ(region->block()->range.end.entryIndex, UINT32_MAX);
  EXPECT_EQ(s.FindLeaf(P(9000)), nullptr) << "other pages";
  ContentPoint p = P(9000);
  p.page = 3;
  EXPECT_EQ(s.FindLeaf(p), region);

  struct Count final : StructureVisitor {
    int n = 0;
    void VisitLeaf(StructureElement&) override { ++n; }
  } count;
  VisitStructureLeaves(count, s.activeRoot());
  EXPECT_EQ(count.n, 1);
}

TEST(PageStructureTest, OrientationFollowsTheMeanDirection) {
  // The larger magnitude picks the axis and its sign the direction; the tie at 0.5, 0.5 goes to
  // 90.
  const struct {
    float c, s;
    int32_t degrees;
  } cases[] = {{0.9f, 0.1f, 0}, {-0.9f, 0.1f, 180}, {0.1f, 0.9f, 90}, {0.1f, -0.9f, 270}, {0.5f, 0.5f, 90}};
  for (const auto& c : cases) {
    PageStructure s(0);
    s.SetOrientation(c.c, c.s);
    EXPECT_EQ(s.orientation(), c.degrees);
  }
}

}  // namespace
}  // namespace velloria::pdf::textextract
