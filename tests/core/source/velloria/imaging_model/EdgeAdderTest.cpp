#include "velloria/imaging_model/EdgeAdder.h"

#include <gtest/gtest.h>

#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/OverscanBezierSampler.h"

namespace velloria::imaging_model {
namespace {

struct Piece {
  DPoint a, b;
  int32_t code;
};

class Recorder final : public SplitEdgeReceiver {
 public:
  void TakePiece(const DPoint& a, const DPoint& b, int32_t code) override { pieces.push_back({a, b, code}); }
  std::vector<Piece> pieces;
};

TEST(EdgeAdderTest, RegionCodesAndMatrixClasses) {
  const ClipBounds b{0, 0, 10, 10};
  EXPECT_EQ(b.Code(5, 5), 18);
  EXPECT_EQ(b.Code(-1, 5), 17);
  EXPECT_EQ(b.Code(11, 5), 20);
  EXPECT_EQ(b.Code(5, 11), 10);
  EXPECT_EQ(b.Code(5, -1), 34);
  EXPECT_EQ(b.Code(-1, 11), 9);
  EXPECT_EQ(b.Code(11, 11), 12);
  EXPECT_EQ(b.Code(-1, -1), 33);
  EXPECT_EQ(b.Code(11, -1), 36);
  EXPECT_EQ(b.Code(0, 10), 18);  // the bounds themselves are inside
  struct M {
    Matrix m;
    int32_t cls;
  } table[] = {{{1, 0, 0, 1, 0, 0}, 1},  {{1, 0, 0, -1, 0, 0}, 2}, {{-1, 0, 0, 1, 0, 0}, 3}, {{-2, 0, 0, -3, 0, 0}, 4},
               {{0, 1, 1, 0, 0, 0}, 5},  {{0, 1, -1, 0, 0, 0}, 6}, {{0, -1, 1, 0, 0, 0}, 7}, {{0, -1, -1, 0, 0, 0}, 8},
               {{1, 0.5f, 0, 1, 0, 0}, 0}, {{0, 0, 0, 1, 0, 0}, 0}};
  for (const M& t : table) EXPECT_EQ(MatrixClass(t.m), t.cls);
}

TEST(EdgeAdderTest, SplitSegmentCutsInOrderWithExactBoundaryValues) {
  const ClipBounds b{0, 0, 10, 10};
  struct Case {
    const char* name;
    DPoint p, q;
    std::vector<Piece> expected;
  } cases[] = {
      {"through the left side", {-5, 5}, {5, 5}, {{{-5, 5}, {0, 5}, 17}, {{0, 5}, {5, 5}, 18}}},
      {"one region", {1, 1}, {9, 2}, {{{1, 1}, {9, 2}, 18}}},
      {"through a corner region",
       {-4, 2},
       {2, -4},
       {{{-4, 2}, {-2, 0}, 17}, {{-2, 0}, {0, -2}, 33}, {{0, -2}, {2, -4}, 34}}},
      {"across the box", {-5, 5}, {15, 7}, {{{-5, 5}, {0, 5.5}, 17}, {{0, 5.5}, {10, 6.5}, 18}, {{10, 6.5}, {15, 7}, 20}}},
  };
  for (const Case& c : cases) {
    Recorder r;
    SplitSegment(b, r, c.p, b.Code(c.p.x, c.p.y), c.q, b.Code(c.q.x, c.q.y));
    ASSERT_EQ(r.pieces.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(r.pieces[i].code, c.expected[i].code) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(r.pieces[i].a.x, c.expected[i].a.x) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(r.pieces[i].a.y, c.expected[i].a.y) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(r.pieces[i].b.x, c.expected[i].b.x) << c.name << " " << i;
      EXPECT_DOUBLE_EQ(r.pieces[i].b.y, c.expected[i].b.y) << c.name << " " << i;
    }
  }
}

TEST(EdgeAdderTest, ClipTestCurveClassifiesAgainstTheIntegerBox) {
  TestHeap heap;
  FilteringBezierSamplerEdgeAdder adder(heap, EdgeAdderParams{Matrix{}, nullptr, 1.0f, false}, 4, {0, 0, 10, 10});
  struct Case {
    DPoint p0, c1, c2, p3;
    int32_t expected;
  } cases[] = {
      {{1, 1}, {3, 9}, {7, 9}, {9, 1}, 1},          // inside: flattened as it is
      {{20, 1}, {23, 9}, {27, 9}, {29, 1}, 2},      // beside: its chord
      {{-5, 1}, {3, 9}, {7, 9}, {15, 1}, 3},        // across: cut first
      {{-5, 3}, {-5, 3}, {-5, 8}, {-5, 8.5}, 1},    // no width after rounding
      {{12, -3}, {15, -6}, {15.5, -3}, {13, -1}, 2},
      {{0, 0}, {0, 10}, {10, 10}, {10, 0}, 1},      // on the box's sides
      {{0, 0}, {0, 10}, {10.001, 10}, {10, 0}, 3},  // just past one side
      {{-0.001, 0}, {0, 10}, {10, 10}, {10, 0}, 3},
      {{0, 0}, {0, 10.5}, {10, 10}, {10, 0}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(adder.ClipTestCurve(c.p0, c.c1, c.c2, c.p3), c.expected);
}

TEST(EdgeAdderTest, TriangleGivesTwoChainsFromItsTopVertex) {
  TestHeap heap;
  FilteringBezierSamplerEdgeAdder adder(heap, EdgeAdderParams{Matrix{}, nullptr, 1.0f, false}, 4, {0, 0, 20, 20});
  testing::PathBuilder p;
  p.Polygon({{2, 12}, {7, 2}, {12, 12}});
  adder.AddPath(p.range());
  ASSERT_TRUE(adder.Finish());
  std::vector<SamplerEdge*> heads;
  for (SamplerEdge* h = adder.chain_heads(); h; h = h->next)
    if (h->is_head) heads.push_back(h);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_DOUBLE_EQ(heads[0]->top_y, heads[1]->top_y);
  EXPECT_DOUBLE_EQ(heads[0]->top_x, heads[1]->top_x);
  EXPECT_NE(heads[0]->direction, heads[1]->direction);
  // The bottom side, within one sampler row, continues one of the chains.
  int chained = 0;
  for (SamplerEdge* h : heads)
    if (h->chain) ++chained;
  EXPECT_EQ(chained, 1);
}

TEST(ThinStrokeSamplerTest, AdvanceEdgeSpans) {
  // Sampler-space edges: a slanted edge from (0, 0) to (8, 4): two x units per row.
  SamplerEdge e{};
  e.top_x = 0, e.top_y = 0, e.bottom_x = 8, e.bottom_y = 4, e.slope = 2, e.ref_x = 0, e.ref_y = 0;
  ThinStrokeBezierSampler::AdvanceEdge(e, 1, nullptr);
  EXPECT_DOUBLE_EQ(e.span_min, 2);
  EXPECT_DOUBLE_EQ(e.span_max, 4);
  // An edge that starts inside the row uses its own end point.
  SamplerEdge f{};
  f.top_x = 1, f.top_y = 1.5, f.bottom_x = 5, f.bottom_y = 3.5, f.slope = 2, f.ref_x = 1, f.ref_y = 1.5;
  ThinStrokeBezierSampler::AdvanceEdge(f, 1, nullptr);
  EXPECT_DOUBLE_EQ(f.span_min, 1);
  EXPECT_DOUBLE_EQ(f.span_max, 2);
  // ... and one that ends inside it, its bottom point.
  ThinStrokeBezierSampler::AdvanceEdge(f, 3, nullptr);
  EXPECT_DOUBLE_EQ(f.span_min, 4);
  EXPECT_DOUBLE_EQ(f.span_max, 5);
  // A corner inside the row covers the union of both edges' extents; a hidden predecessor
  // widens nothing for the thin stroke, everything for the fill.
  SamplerEdge g{};
  g.top_x = 5, g.top_y = 3.5, g.bottom_x = 4, g.bottom_y = 8, g.slope = -1.0 / 4.5, g.ref_x = 5, g.ref_y = 3.5;
  ThinStrokeBezierSampler::AdvanceEdge(g, 3, &f);
  EXPECT_DOUBLE_EQ(g.span_min, 4);
  EXPECT_DOUBLE_EQ(g.span_max, 5);
  EXPECT_EQ(g.span_changed, 1);
  f.hidden = 1;
  ThinStrokeBezierSampler::AdvanceEdge(g, 3, &f);
  EXPECT_GT(g.span_min, 4.8);
  OverscanBezierSampler::AdvanceEdge(g, 3, &f);
  EXPECT_DOUBLE_EQ(g.span_min, 4);
  // Slope 0: the box [top x, bottom x].
  SamplerEdge h{};
  h.top_x = 3, h.bottom_x = 7, h.top_y = 2.2, h.bottom_y = 2.6, h.slope = 0;
  ThinStrokeBezierSampler::AdvanceEdge(h, 2, nullptr);
  EXPECT_DOUBLE_EQ(h.span_min, 3);
  EXPECT_DOUBLE_EQ(h.span_max, 7);
}

TEST(ThinStrokeSamplerTest, OrderingOfEqualSpans) {
  auto edge = [](double lo, double hi, uint8_t hidden, uint8_t order) {
    SamplerEdge e{};
    e.span_min = lo, e.span_max = hi, e.hidden = hidden, e.order = order;
    return e;
  };
  const SamplerEdge visible = edge(1, 2, 0, 0), hidden = edge(1, 2, 1, 0);
  EXPECT_TRUE(ThinStrokeBezierSampler::Follows(visible, hidden));   // hidden after visible
  EXPECT_FALSE(ThinStrokeBezierSampler::Follows(hidden, visible));  // visible goes before hidden
  EXPECT_TRUE(ThinStrokeBezierSampler::Follows(edge(1, 2, 0, 1), edge(1, 2, 0, 2)));
  EXPECT_FALSE(ThinStrokeBezierSampler::Follows(edge(1, 2, 0, 2), edge(1, 2, 0, 2)));  // equal: before
  EXPECT_TRUE(ThinStrokeBezierSampler::Follows(edge(1, 2, 0, 9), edge(1, 3, 0, 0)));   // by span max
  EXPECT_TRUE(ThinStrokeBezierSampler::Follows(edge(0, 9, 1, 9), edge(1, 2, 0, 0)));   // by span min
}

// A pixel row's crossing lists built in one call equal those built sub-row by sub-row, for both
// samplers, both fill rules and both boundary conventions, on a path with curves, holes and a
// contour within one sub-row.
template <bool Thin>
void ExpectRowSpansMatchSubRowSpans(bool half_open, bool even_odd) {
  using Sampler = OverscanSamplerImpl<Thin>;
  testing::PathBuilder p;
  p.Move(2, 3).Cubic(9, -2, 17, 6, 14, 18).Line(3, 15).Close();
  p.Rect(5, 6, 10, 11);
  p.Polygon({{1, 13.1f}, {18, 13.12f}, {18, 13.15f}});
  p.Polygon({{6, 2}, {12, 19}, {16, 4}, {3, 9}});
  constexpr int32_t kN = 4;
  TestHeap heap;
  auto make = [&] {
    FilteringBezierSamplerEdgeAdder adder(heap, EdgeAdderParams{Matrix{}, nullptr, 1.0f, Thin}, kN,
                                          {0, 0, 20, 20});
    adder.AddPath(p.range());
    EXPECT_TRUE(adder.Finish());
    return heap.New<Sampler>(heap, adder.chain_heads(), adder.head_count(), half_open);
  };
  Sampler* one = make();
  Sampler* batch = make();
  ArenaVector<int32_t> single(&heap, 8);
  ArenaVector<int32_t> lists[kN];
  for (auto& l : lists) l.Init(&heap, 8);
  const int32_t right = 10 * kN;  // a right limit inside the shape
  for (int32_t row = -12 * kN; row < 12 * kN; row += kN) {
    batch->BuildRowSpans(row, kN, lists, even_odd, right);
    for (int32_t k = 0; k < kN; ++k) {
      one->AdvanceTo(row + k);
      one->BuildSpans(row + k, single, even_odd, right);
      const std::vector<int32_t> a(single.data(), single.data() + single.size());
      const std::vector<int32_t> b(lists[k].data(), lists[k].data() + lists[k].size());
      EXPECT_EQ(a, b) << "sub-row " << row + k << " half_open " << half_open << " even_odd " << even_odd;
    }
  }
}

TEST(OverscanSamplerTest, RowSpansMatchSubRowSpans) {
  for (bool half_open : {false, true})
    for (bool even_odd : {false, true}) {
      ExpectRowSpansMatchSubRowSpans<false>(half_open, even_odd);
      ExpectRowSpansMatchSubRowSpans<true>(half_open, even_odd);
    }
}

}  // namespace
}  // namespace velloria::imaging_model
