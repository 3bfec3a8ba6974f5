/*
 * Checks the growable value array: its exact capacities, the references it takes and gives back,
 * and the copies made of it. The vectors are declared const and still change, because the handle
 * is const while the block it names is not. The helper ints reads a vector back as plain numbers,
 * so it suits only vectors of integers.
 */
#include "zq/Vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "zq/String.h"

namespace vqt {
namespace {

std::vector<int32_t> ints(const Vector& v) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < v.length(); ++i) out.push_back(v.get(i).toInt());
  return out;
}

TEST(Vector, GrowthRules) {
  const Vector v(0, 1);
  v.append(Value::fromInt(0));
  std::vector<size_t> capacities;
  // Appending to a full vector grows it to 2 × capacity + 2: 1 becomes 4, then 10, then 22.
  for (int32_t i = 1; i < 12; ++i) {
    v.append(Value::fromInt(i));
    if (capacities.empty() || capacities.back() != v.capacity()) capacities.push_back(v.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{4, 10, 22}));

  const Vector w(0, 10);
  // setLength doubles without the extra 2, so 10 becomes 20 and then 40.
  w.setLength(11);
  EXPECT_EQ(w.capacity(), 20u);
  EXPECT_TRUE(w.get(10).isNull());
  w.setLength(25);
  EXPECT_EQ(w.capacity(), 40u);

  const Vector a(0, 3);
  const Vector b(0, 1);
  for (int32_t i = 0; i < 3; ++i) a.append(Value::fromInt(i));
  for (int32_t i = 0; i < 2; ++i) b.append(Value::fromInt(10 + i));
  a.appendAll(b);
  EXPECT_EQ(a.capacity(), 8u) << "2 × 3 + 2";
  // Ten elements do not fit in 8, so the storage grows while it is also the source being read.
  a.appendAll(a);
  EXPECT_EQ(ints(a), (std::vector<int32_t>{0, 1, 2, 10, 11, 0, 1, 2, 10, 11}));
}

TEST(Vector, InsertRemoveAndReferences) {
  const String s("element");
  const Vector v(2, 2);
  EXPECT_TRUE(v.get(0).isNull());
  v.set(0, Value::fromInt(1));
  v.set(1, Value::fromInt(3));
  v.insertAt(1, Value::fromInt(2));
  v.insertAt(0, s);
  EXPECT_EQ(s.refCount(), 2u);
  EXPECT_EQ(Value::toString(v).view(), "[element,1,2,3]");
  v.removeAt(0);
  EXPECT_EQ(s.refCount(), 1u);
  EXPECT_EQ(ints(v), (std::vector<int32_t>{1, 2, 3}));
  v.append(s);
  v.setLength(0);
  EXPECT_EQ(s.refCount(), 1u) << "shrinking releases";
  EXPECT_EQ(Value::toString(v).view(), "[]");
}

TEST(Vector, CopyAndTheSetKind) {
  const Vector v(0, 8);
  v.append(Value::fromInt(1));
  v.append(Value::fromInt(2));
  EXPECT_EQ(Value::toString(v).view(), "[1,2]");
  const Vector copy = Vector::cast(Value::copyBlock(v));
  EXPECT_EQ(copy.capacity(), 2u);
  EXPECT_EQ(ints(copy), (std::vector<int32_t>{1, 2}));
  // Copies are cut to their length, but an empty one still gets room for one element.
  EXPECT_EQ(Vector::cast(Value::copyBlock(Vector(0, 5))).capacity(), 1u);

  const Vector set = Vector::newSet(0, 1);
  set.append(Value::fromInt(7));
  set.append(Value::fromInt(7));
  EXPECT_EQ(Value::toString(set).view(), "[7,7]") << "no membership rule";
  EXPECT_TRUE(Vector::cast(set).isNull()) << "a set is a kind of its own";
  EXPECT_FALSE(Vector::castSet(Value::copyBlock(set)).isNull());
}

}  // namespace
}  // namespace vqt
