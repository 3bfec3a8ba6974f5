/*
 * Tests how paths are normalised and stored, with their bounds, stroke styles and rectangle check,
 * and how matrices are classified and applied. A path is built through SetPath into a slot that
 * starts out null, read back through the record's fields, and released with DestroySlot. A stroke
 * style is made first and handed to the path, after which the style slot is expected to be null.
 * Tables of small inputs with expected results drive the normalisation, rectangle and matrix
 * checks.
 */
#include "velloria/gpu/TessPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "velloria/runtime/Error.h"

namespace {

using gpu::TessMatrix;
using gpu::TessPath;
using gpu::TessStrokeStyle;

// One code per entry, each with two floats. A cubic takes three C entries in a row: two control
// points and the end point.
constexpr uint32_t M = TessPath::kOpMove, L = TessPath::kOpLine, C = TessPath::kOpCubic, Z = TessPath::kOpClose;

struct Built {
  std::vector<uint32_t> ops;
  std::vector<float> pts;
};

// The path takes over the style, so the local pointer must be null afterwards. It is only a copy
// of the caller's pointer, which keeps its old value; callers reset theirs before making another
// style. The returned path must be released with DestroySlot.
TessPath* Build(const std::vector<uint32_t>& ops, const std::vector<float>& pts, TessStrokeStyle* style = nullptr) {
  TessPath* slot = nullptr;
  TessPath::SetPath(&slot, static_cast<uint32_t>(ops.size()), pts.data(), ops.data(), false, &style, -1, false);
  EXPECT_EQ(style, nullptr);
  return slot;
}

// Copies the record's arrays into vectors so they compare directly with the expected lists.
Built Data(const TessPath& p) {
  Built b;
  b.ops.assign(p.ops, p.ops + p.count);
  b.pts.assign(p.points, p.points + 2 * p.count);
  return b;
}

TEST(TessPath, NormalisationTable) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ops;
    std::vector<float> pts;
    std::vector<uint32_t> wantOps;
    std::vector<float> wantPts;
  };
  const Case cases[] = {
      {"single move stays", {M}, {3, 4}, {M}, {3, 4}},
      {"only the last leading move stays, trailing move dropped", {M, M, L, M}, {0, 0, 1, 1, 5, 5, 9, 9}, {M, L},
       {1, 1, 5, 5}},
      {"lone line gains a move at its point", {L}, {2, 3}, {M, L}, {2, 3, 2, 3}},
      {"repeated line point dropped", {M, L, L}, {0, 0, 4, 0, 4, 0}, {M, L}, {0, 0, 4, 0}},
      {"cubic with control points on its ends becomes a line", {M, C, C, C}, {0, 0, 0, 0, 5, 5, 5, 5}, {M, L},
       {0, 0, 5, 5}},
      {"cubic at the start kept without a move", {C, C, C}, {1, 1, 2, 2, 3, 0}, {C, C, C}, {1, 1, 2, 2, 3, 0}},
      {"two closes keep the first; a close before anything dropped", {Z, M, L, L, Z, Z},
       {0, 0, 0, 0, 4, 0, 4, 4, 0, 0, 0, 0}, {M, L, L, Z}, {0, 0, 4, 0, 4, 4, 0, 0}},
      {"cubic cut short by the end of the path", {M, L, C, C}, {0, 0, 1, 0, 2, 2, 3, 3}, {M, L}, {0, 0, 1, 0}},
      {"unknown op codes carry nothing", {M, 7, L}, {0, 0, 9, 9, 1, 1}, {M, L}, {0, 0, 1, 1}},
  };
  // Dropping an entry must drop its two floats as well: in {M, 7, L} the 9, 9 goes with the
  // unknown code and the line keeps 1, 1. The result can also be longer than the input, as when a
  // lone line gains its move.
  for (const Case& c : cases) {
    TessPath* p = Build(c.ops, c.pts);
    ASSERT_NE(p, nullptr) << c.name;
    const Built b = Data(*p);
    EXPECT_EQ(b.ops, c.wantOps) << c.name;
    EXPECT_EQ(b.pts, c.wantPts) << c.name;
    EXPECT_TRUE(p->BoundsValid()) << c.name;
    TessPath::DestroySlot(&p);
  }
}

TEST(TessPath, EmptyAndPointBounds) {
  TessPath* p = Build({}, {});
  // Empty input still yields a record, with no entries and invalid bounds, so p can be read here.
  EXPECT_EQ(p->count, 0u);
  EXPECT_FALSE(p->BoundsValid());
  TessPath* q = Build({M}, {3, 4});
  EXPECT_FLOAT_EQ(q->bounds[0], 3);
  // The upper sides are pushed out by 0.1, which gives the box of a single point some extent.
  EXPECT_FLOAT_EQ(q->bounds[2], 3.1f);
  EXPECT_FLOAT_EQ(q->bounds[3], 4.1f);
  // The old record in the slot is replaced and pooled.
  TessStrokeStyle* none = nullptr;
  const uint32_t ops[] = {M, L};
  const float pts[] = {0, 0, 1, 1};
  TessPath::SetPath(&p, 2, pts, ops, true, &none, -1, false);
  EXPECT_EQ(p->count, 2u);
  EXPECT_TRUE(p->EvenOdd());
  TessPath::DestroySlot(&p);
  TessPath::DestroySlot(&q);
}

TEST(TessPath, LongPathsNormaliseOnTheHeap) {
  // 200 entries beginning with a line (one entry longer once the move is added).
  std::vector<uint32_t> ops(200, L);
  std::vector<float> pts;
  // Consecutive points differ in x, so none is dropped as a repeat and the count is 200 lines plus
  // the added move.
  for (int i = 0; i < 200; ++i) pts.insert(pts.end(), {static_cast<float>(i), static_cast<float>(i % 7)});
  TessPath* p = Build(ops, pts);
  EXPECT_EQ(p->count, 201u);
  EXPECT_FLOAT_EQ(p->bounds[2], 199);
  TessPath::DestroySlot(&p);
}

TEST(TessPath, StrokeBounds) {
  // Width 2 with miter limit 10: reach 18 > 16 gives the exact bounds; a right-angle corner's
  // miter tip lies at the corner moved out by h on both axes.
  TessStrokeStyle* style = nullptr;
  // The style is complete before Build runs, because the bounds computed there depend on its
  // width, join and miter limit.
  TessPath::SetStrokeStyle(&style, 2, 0, 0, nullptr, 0, 0, TessStrokeStyle::kMiter, 10, 1, 0.75f);
  TessPath* p = Build({M, L, L}, {0, 0, 10, 0, 10, 10}, style);
  ASSERT_NE(p->style, nullptr);
  // Sides out by h + 1 = 2, then 1 more; the corner's tip (11, -1) lies inside that.
  EXPECT_FLOAT_EQ(p->bounds[0], -3);
  EXPECT_FLOAT_EQ(p->bounds[1], -3);
  EXPECT_FLOAT_EQ(p->bounds[2], 13);
  EXPECT_FLOAT_EQ(p->bounds[3], 13);
  TessPath::DestroySlot(&p);
  // A sharp miter reaches far beyond the half width.
  style = nullptr;
  TessPath::SetStrokeStyle(&style, 4, 0, 0, nullptr, 0, 0, TessStrokeStyle::kMiter, 100, 1, 0.75f);
  p = Build({M, L, L}, {0, 0, 100, 5, 0, 10}, style);
  // The two sides meet at about 5.7 degrees, so the miter ratio is 1 / sin(2.86°), about 20, below
  // the limit of 100. With half width 2 the tip reaches some 40 units past x = 100, well over the
  // 113 required here.
  EXPECT_GT(p->bounds[2], 100 + 2 + 1 + 10);
  TessPath::DestroySlot(&p);
  // Width 1 with round joins: approximate bounds (half width 0.5) widened by 1.
  style = nullptr;
  TessPath::SetStrokeStyle(&style, 1, 0, 0, nullptr, 1, 1, TessStrokeStyle::kRoundJoin, 10, 1, 0.75f);
  p = Build({M, L}, {0, 0, 10, 0}, style);
  EXPECT_FLOAT_EQ(p->bounds[0], -1.5f);
  EXPECT_FLOAT_EQ(p->bounds[1], -1.5f);
  EXPECT_FLOAT_EQ(p->bounds[2], 11.5f);
  TessPath::DestroySlot(&p);
}

TEST(TessPath, DashStorage) {
  // The two counts lie on either side of the storage switch: nine dashes stay in the inline array,
  // whose capacity is 10, while ten get separate storage sized to the count.
  for (uint32_t n : {9u, 10u}) {
    std::vector<float> dashes(n, 2.0f);
    TessStrokeStyle* style = nullptr;
    TessPath::SetStrokeStyle(&style, 1, 0.5f, n, dashes.data(), 0, 0, 0, 10, 1, 0.75f);
    EXPECT_EQ(style->dashCount, n);
    EXPECT_EQ(style->dashes == style->inlineDashes, n < 10) << n;
    EXPECT_EQ(style->dashCapacity, n < 10 ? 10u : n);
    EXPECT_FLOAT_EQ(style->dashPhase, 0.5f);
    float width = 0;
    uint32_t count = 0;
    // Outputs that are not wanted may be passed as null.
    TessStrokeStyle::Get(*style, &width, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, n);
    TessPath::DestroyStyleSlot(&style);
  }
  EXPECT_EQ(TessStrokeStyle::DefaultHairline()->lineWidth, 0.0f);
  // Both calls must return the same object, not just equal ones.
  EXPECT_EQ(TessStrokeStyle::DefaultHairline(), TessStrokeStyle::DefaultHairline());
}

TEST(TessPath, RecordsAreReusedLastFreedFirst) {
  TessPath* a = Build({M}, {0, 0});
  TessPath* b = Build({M}, {0, 0});
  // The address is saved before the slot is destroyed and is only compared later, never
  // dereferenced.
  void* freed = b;
  TessPath::DestroySlot(&b);
  // No other path is built between the release and this call, so the record freed last must be the
  // one handed out.
  TessPath* c = Build({M}, {1, 1});
  EXPECT_EQ(static_cast<void*>(c), freed);
  TessPath::DestroySlot(&a);
  TessPath::DestroySlot(&c);
}

TEST(TessPath, IsRectangleTable) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ops;
    std::vector<float> pts;
    bool noRect;
    int32_t want;
  };
  // A fifth line that repeats the start still counts as a box, and so does a single horizontal
  // line, though it has no height. The fifth case repeats the first one's points with noRect set,
  // which alone turns the answer to 0.
  const Case cases[] = {
      {"box with close", {M, L, L, L, Z}, {0, 0, 4, 0, 4, 3, 0, 3, 0, 0}, false, 1},
      {"box with a fifth line back", {M, L, L, L, L, Z}, {0, 0, 4, 0, 4, 3, 0, 3, 0, 0, 0, 0}, false, 1},
      {"rotated square", {M, L, L, L, Z}, {2, 0, 4, 2, 2, 4, 0, 2, 2, 0}, false, 0},
      {"move and one horizontal line", {M, L}, {0, 0, 5, 0}, false, 1},
      {"never a rectangle", {M, L, L, L, Z}, {0, 0, 4, 0, 4, 3, 0, 3, 0, 0}, true, 0},
      {"P1 and P3 share x", {M, L, L, L}, {0, 0, 4, 0, 4, 3, 4, 5}, false, 0},
      {"curve", {M, C, C, C}, {0, 0, 1, 0, 2, 1, 2, 2}, false, 0},
  };
  for (const Case& c : cases) {
    TessStrokeStyle* none = nullptr;
    TessPath* p = nullptr;
    TessPath::SetPath(&p, static_cast<uint32_t>(c.ops.size()), c.pts.data(), c.ops.data(), false, &none, -1, c.noRect);
    EXPECT_EQ(TessPath::IsRectangle(*p), c.want) << c.name;
    // Asking twice on the same record checks that a remembered answer agrees with the first, for 0
    // as well as 1.
    EXPECT_EQ(TessPath::IsRectangle(*p), c.want) << c.name << " (cached)";
    TessPath::DestroySlot(&p);
  }
}

TEST(TessMatrix, TypesTransformsAndScales) {
  struct Case {
    TessMatrix m;
    int32_t type;
  };
  const Case cases[] = {
      {{2, 0, 0, 2, 5, 5}, 2}, {{0, 1, -1, 0, 0, 0}, 3}, {{1, 0, 0, 1, 0, 3}, 1}, {{1, 0, 0, 1, 0, 0}, 0},
      {{1, 0.5f, 0, 1, 0, 0}, 4},
  };
  // Taken by value because UpdateType writes the type into the matrix, and the table is const.
  for (Case c : cases) {
    TessMatrix::UpdateType(c.m);
    EXPECT_EQ(c.m.type, c.type);
    // The identity has been classified above and is not put through TransformPoint here.
    if (c.m.type == 0) continue;
    float x = 3, y = 7;
    TessMatrix::TransformPoint(c.m, x, y, 1);
    // For the first case (3, 7) becomes (2 x 3 + 5, 2 x 7 + 5) = (11, 19).
    EXPECT_FLOAT_EQ(x, c.m.a * 3 + c.m.c * 7 + c.m.tx);
    EXPECT_FLOAT_EQ(y, c.m.b * 3 + c.m.d * 7 + c.m.ty);
  }
  // Rotation by 30 degrees scaled by (3, 2): singular values 3 and 2.
  const float cs = std::cos(0.5235988f), sn = std::sin(0.5235988f);
  TessMatrix r{3 * cs, 3 * sn, -2 * sn, 2 * cs, 0, 0};
  TessMatrix::UpdateType(r);
  float big, small;
  TessMatrix::GetScales(r, big, small);
  EXPECT_NEAR(big, 3, 1e-5);
  EXPECT_NEAR(small, 2, 1e-5);
  TessMatrix shear{1, 0, 1, 1, 0, 0};
  TessMatrix::UpdateType(shear);
  TessMatrix::GetScales(shear, big, small);
  EXPECT_NEAR(big * small, 1, 1e-5);  // the determinant
  // This shear has the golden ratio and its inverse, 1.618 and 0.618, as singular values, so their
  // product is 1.
  EXPECT_NEAR(big, 1.618034f, 1e-5);
  TessMatrix out;
  TessMatrix t{1, 0, 0, 1, 2, 3};
  TessMatrix::UpdateType(t);
  // The order matters: the result applies t first and then r. The origin goes to (2, 3) under t,
  // so it must land where r alone takes (2, 3).
  TessMatrix::Concatenate(t, r, out, 0);
  float x = 0, y = 0;
  TessMatrix::TransformPoint(out, x, y, 1);
  float x2 = 2, y2 = 3;
  TessMatrix::TransformPoint(r, x2, y2, 1);
  EXPECT_FLOAT_EQ(x, x2);
  EXPECT_FLOAT_EQ(y, y2);
}

}  // namespace
