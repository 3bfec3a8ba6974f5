/*
 * Covers the small building blocks of the runtime: sorting and searching raw elements through
 * callbacks, fixed-point and segment arithmetic, a vector with inline storage, and a
 * reference-counted pointer. The sort is judged against std::sort on seeded random data, so a
 * failure repeats; the other tests use hand-picked edge values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "velloria/runtime/FixedPoint.h"
#include "velloria/runtime/InlineVector.h"
#include "velloria/runtime/IntrusivePtr.h"
#include "velloria/runtime/SortSearch.h"
#include "testkit/EngineError.h"

namespace velloria {
namespace {

// Copies the bytes out instead of casting, so the element pointers need no particular alignment.
// Returns -1, 0 or 1; subtracting could overflow.
int CompareInt(const void* a, const void* b, void*) {
  int x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? -1 : x > y;
}

int SearchInt(const void* key, const void* e) { return CompareInt(key, e, nullptr); }

TEST(SortSearchTest, SortsLikeTheStandardSortAndFindsEveryElement) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 10, 100, 1000}) {
    // A range of 3 forces many duplicates, while the large one leaves few.
    for (int range : {3, 1000000}) {
      std::vector<int> v(n);
      for (int& x : v) x = static_cast<int>(rng() % range);
      std::vector<int> want = v;
      std::sort(want.begin(), want.end());
      ASSERT_TRUE(kz4::sort_elements(v.data(), v.size(), sizeof(int), nullptr, CompareInt));
      ASSERT_EQ(v, want) << n << " " << range;
      for (int x : want) {
        auto* found = static_cast<int*>(kz4::bsearch_elements(&x, v.data(), n, sizeof(int), SearchInt));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, x);
      }
      // The generated values are never negative, so -1 cannot be present.
      int missing = -1;
      EXPECT_EQ(kz4::bsearch_elements(&missing, v.data(), n, sizeof(int), SearchInt), nullptr);
    }
  }
  // Sorted and reversed inputs stay fast and keep the recursion shallow.
  std::vector<int> big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int>(big.size() - i);
  kz4::sort_elements(big.data(), big.size(), sizeof(int), nullptr, CompareInt);
  EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));
  // Elements of 40 bytes are refused through the return value.
  char wide[2][40] = {};
  EXPECT_FALSE(kz4::sort_elements(wide, 2, 40, nullptr, CompareInt));

  // 65535 must sort last; read as a signed 16-bit number it would be -1 and come first.
  std::vector<uint16_t> gids = {9, 3, 65535, 0, 3};
  kz4::sort_elements(gids.data(), gids.size(), 2, nullptr,
                     [](const void* a, const void* b, void*) { return CompareUInt16(a, b); });
  EXPECT_EQ(gids, (std::vector<uint16_t>{0, 3, 3, 9, 65535}));
}

TEST(FixedPointTest, FixedDivideSaturatesAndHandlesZero) {
  // Values are 16.16 fixed point: 1.0 / 2.0 gives 0x8000, or 0.5. Dividing a nonzero number by
  // zero gives the positive maximum even for a negative dividend, and 0 / 0 gives 0. Negative
  // overflow stops at -0x7FFFFFFF, not at INT32_MIN.
  struct Case {
    int32_t a, b, want;
  } cases[] = {
      {0x10000, 0x20000, 0x8000},  {-0x10000, 0, 0x7FFFFFFF}, {0, 0, 0},
      {0x7FFF0000, 0x100, 0x7FFFFFFF}, {-0x7FFF0000, 0x100, -0x7FFFFFFF}, {-0x30000, 0x20000, -0x18000},
      {INT32_MIN, -1, 0x7FFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedDivide(c.a, c.b), c.want) << c.a << "/" << c.b;
}

TEST(FixedPointTest, NormalizeMatrixScaleLandsInRange) {
  int32_t v[2] = {0x1000000, -0x800000};
  // The third argument sets a common factor for all the values: 0x1000000 is brought down to
  // 0x400000, so both are divided by 4, while 0x1FFFFF below is doubled. A 0 leaves the values
  // alone, as no factor could bring it into range.
  fonts::truetype::NormalizeMatrixScale(v, 2, 0x1000000);
  EXPECT_EQ(v[0], 0x400000);
  EXPECT_EQ(v[1], -0x200000);
  int32_t w[1] = {0x1FFFFF};
  fonts::truetype::NormalizeMatrixScale(w, 1, 0x1FFFFF);
  EXPECT_EQ(w[0], 0x3FFFFE);
  int32_t x[1] = {5};
  fonts::truetype::NormalizeMatrixScale(x, 1, 0);
  EXPECT_EQ(x[0], 5);
}

TEST(FixedPointTest, SegmentIntersection) {
  float x = 0, y = 0;
  // The points come as P0, P1, Q0, Q1. With the last argument true the crossing must lie on both
  // segments; with false, a crossing beyond P1 is accepted too, as the pair of calls at x = 5
  // shows.
  EXPECT_EQ(imaging_model::SegmentsIntersect(&x, &y, 0, 0, 2, 2, 0, 2, 2, 0, true), 1);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_FLOAT_EQ(y, 1);
  EXPECT_EQ(imaging_model::SegmentsIntersect(&x, &y, 0, 0, 1, 1, 0, 1, 1, 2, false), 0);  // parallel
  EXPECT_EQ(imaging_model::SegmentsIntersect(&x, &y, 0, 0, 1, 0, 5, -1, 5, 1, true), 0);  // beyond P1
  EXPECT_EQ(imaging_model::SegmentsIntersect(&x, &y, 0, 0, 1, 0, 5, -1, 5, 1, false), 1);
  EXPECT_FLOAT_EQ(x, 5);
  // A side value of 0 (Q0 on the line of P) counts as not negative.
  EXPECT_EQ(imaging_model::SegmentsIntersect(&x, &y, 0, 0, 2, 0, 1, 0, 1, -1, true), 0);
  // Q1 now lies on the side counted as negative, opposite Q0, so the touching point (1, 0) is a
  // hit.
  EXPECT_EQ(imaging_model::SegmentsIntersect(&x, &y, 0, 0, 2, 0, 1, 0, 1, 1, true), 1);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_FLOAT_EQ(y, 0);
}

TEST(InlineVectorTest, InlineUpToCapacityThenHeapWithCheckedSize) {
  InlineVector<4> small(3);
  EXPECT_TRUE(small.is_inline());
  InlineVector<4> none(0);
  EXPECT_EQ(none.data(), nullptr);
  InlineVector<8> big(20);
  EXPECT_FALSE(big.is_inline());
  for (uint32_t i = 0; i < 20; ++i) big[i] = i * 3;
  InlineVector<8> copy(big);
  EXPECT_EQ(copy[19], 57u);
  EXPECT_NE(copy.data(), big.data());
  // An excessive count must end in the limit error.
  EXPECT_EQ(mira::testkit::ErrorCode([&] { InlineVector<4> huge(0x40000000); }), kVellorRuntimeLimitErr);
  big.ResizeDiscarding(2);
  EXPECT_TRUE(big.is_inline());
}

// Counts destructions in an int owned by the test, which must outlive the object.
struct Counted : IntrusiveCounted {
  explicit Counted(int* d) : destroyed(d) {}
  ~Counted() override { ++*destroyed; }
  int* destroyed;
};

TEST(IntrusivePtrTest, SwapKeepsCountsAndLastReleaseDestroys) {
  int destroyed = 0;
  {
    IntrusivePtr<Counted> a(new Counted(&destroyed));
    IntrusivePtr<Counted> b(new Counted(&destroyed));
    IntrusivePtr<Counted> a2 = a;
    // The first object has two owners, a and a2. After the swap b holds it with its count still 2,
    // and a holds the second with 1.
    swap(a, b);
    EXPECT_EQ(a->ref_count(), 1u);
    EXPECT_EQ(b->ref_count(), 2u);
    EXPECT_EQ(b.get(), a2.get());
  }
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace velloria
