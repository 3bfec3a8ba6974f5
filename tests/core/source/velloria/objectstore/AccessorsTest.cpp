/*
 * Checks how dictionary and array handles read, walk and change parsed PDF objects. A test adds
 * object text to the store by number, fetches a handle, calls accessors on it and compares either
 * the returned values or the text that Describe renders from the result. Handles work on shared
 * storage, so a change made through one shows in a later fetch and in its parent. Malformed or
 * wrongly typed data is expected to throw the corrupt-data error, while absent, null and dangling
 * values fall back to defaults. The store's modified list shows which indirect objects a setter
 * recorded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ObjectTestUtil.h"
#include "velloria/objectstore/Object.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

using testing::Describe;
using testing::TestStore;

using mira::testkit::ErrorCode;

// GoogleTest builds a new fixture for each test, so object numbers and the modified list start
// afresh and tests can reuse numbers 1, 2 and 3.
class Accessors : public ::testing::Test {
 protected:
  // Looks the object up again on each call, so a second Dict(1) sees edits made through an earlier
  // handle.
  Dictionary Dict(int32_t n) { return store.Get(n).AsDictionary(); }
  TestStore store;
};

TEST_F(Accessors, DictionaryLookupRules) {
  store.Add(1, "<<>>");
  store.Add(2, "<</A 1 /B>>");
  store.Add(3, "<</A 1 /A 2>>");
  store.Add(4, "<<5 1 /A 2>>");
  store.Add(5, "<</A 1 /B 2>>");
  EXPECT_TRUE(Dict(1).Get("A").IsNull());
  // The same broken dictionary still answers for A below, because the scan stops at a match before
  // it reaches the key that lacks a value. Damage is reported only when the search runs into it.
  EXPECT_EQ(ErrorCode([&] { Dict(2).Get("X"); }), kVellorRuntimeCorruptDataErr);  // odd count
  EXPECT_EQ(ErrorCode([&] { Dict(2).Get("B"); }), kVellorRuntimeCorruptDataErr);  // key without value
  EXPECT_EQ(Dict(2).GetInteger("A", 0), 1);
  EXPECT_EQ(Dict(3).GetInteger("A", 0), 1);  // the first of two
  EXPECT_EQ(ErrorCode([&] { Dict(4).Get("A"); }), kVellorRuntimeCorruptDataErr);  // non-name key first
  EXPECT_EQ(Dict(5).Count(), 2u);
  // Elements are stored flat as key, value, key, value, so At(1) is the integer 1 stored under A,
  // which FindValue must reject.
  EXPECT_EQ(ErrorCode([&] { Dictionary::FindValue(*store.Get(5).value()->payload.container->elements.At(1), "A"); }),
            kVellorRuntimeCorruptDataErr);  // not a dictionary
}

TEST_F(Accessors, TypedGetters) {
  // Object 9 is never added and OldGen asks for object 2 under generation 1, so both lookups count
  // as absent. Big exceeds the 32-bit limit of 2147483647, so the 64-bit getter returns it and the
  // 32-bit one throws instead of truncating.
  store.Add(1,
            "<</Null null /One 1 /Three 3 /Real 2.5 /Neg -1 /Big 9000000000 /T true /Name /N /Str (s) /Arr [1] "
            "/Dict <<>> /Ref 2 0 R /Dangling 9 0 R /OldGen 2 1 R>>");
  store.Add(2, "42");
  Dictionary d = Dict(1);
  struct Case {
    const char* what;
    // Each getter turns its result into text, which lets one table cover accessors with different
    // return types.
    std::function<std::string()> get;
    const char* expected;  // nullptr: error 2
  };
  // A default replaces only a missing or null value. A value of the wrong type throws even when a
  // default is given, so a typing error in the file is not hidden.
  const Case cases[] = {
      {"bool default on null", [&] { return std::to_string(d.GetBoolean("Null", true)); }, "1"},
      {"bool default on missing", [&] { return std::to_string(d.GetBoolean("Missing", true)); }, "1"},
      {"bool on integer", [&] { return std::to_string(d.GetBoolean("One", true)); }, nullptr},
      {"bool", [&] { return std::to_string(d.GetBoolean("T", false)); }, "1"},
      {"number of integer", [&] { return std::to_string(d.GetNumber("Three", 0)); }, "3.000000"},
      {"required number of real", [&] { return std::to_string(d.GetRequiredNumber("Real")); }, "2.500000"},
      {"required number missing", [&] { return std::to_string(d.GetRequiredNumber("Missing")); }, nullptr},
      {"int64 of real", [&] { return std::to_string(d.GetInt64("Real", 0)); }, nullptr},
      {"int64 of -1", [&] { return std::to_string(d.GetInt64("Neg", 0)); }, "-1"},
      {"int64 of 64-bit", [&] { return std::to_string(d.GetInt64("Big", 0)); }, "9000000000"},
      {"integer of 64-bit", [&] { return std::to_string(d.GetInteger("Big", 0)); }, nullptr},
      {"integer of real", [&] { return std::to_string(d.GetInteger("Real", 0)); }, nullptr},
      {"required integer through reference", [&] { return std::to_string(d.GetRequiredInteger("Ref")); }, "42"},
      {"dangling reference is absent", [&] { return std::to_string(d.GetInteger("Dangling", 7)); }, "7"},
      {"generation mismatch is absent", [&] { return std::to_string(d.GetInteger("OldGen", 8)); }, "8"},
      {"required name", [&] { return std::string(d.GetRequiredName("Name").bytes()); }, "N"},
      {"required name of string", [&] { return std::string(d.GetRequiredName("Str").bytes()); }, nullptr},
      {"required string", [&] { return std::string(d.GetRequiredString("Str").view()); }, "s"},
      {"required array", [&] { return Describe(d.GetRequiredArray("Arr")); }, "[1]"},
      {"required dictionary missing", [&] { return Describe(d.GetRequiredDictionary("Missing")); }, nullptr},
      {"optional dictionary", [&] { return std::to_string(d.GetOptionalDictionary("Dict").has_value()); }, "1"},
      {"optional dictionary missing", [&] { return std::to_string(d.GetOptionalDictionary("Null").has_value()); }, "0"},
      {"optional array of dictionary", [&] { return std::to_string(d.GetOptionalArray("Dict").has_value()); }, nullptr},
      {"optional reference", [&] { return std::to_string(d.GetOptionalReference("Ref")->number); }, "2"},
      {"optional reference missing", [&] { return std::to_string(d.GetOptionalReference("Null").has_value()); }, "0"},
      {"optional reference of integer", [&] { return std::to_string(d.GetOptionalReference("One").has_value()); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.expected) {
      EXPECT_EQ(c.get(), c.expected);
    } else {
      EXPECT_EQ(ErrorCode([&] { c.get(); }), kVellorRuntimeCorruptDataErr);
    }
  }
}

TEST_F(Accessors, ArrayReaders) {
  store.Add(1, "[[10 20 0 5] [1 2 3] [1 2 3 4 5 6 7] [1 (x) 3 4] [0 2 0 R 4 6]]");
  store.Add(2, "8.5");
  Array a = store.Get(1).AsArray();
  // The corners may come in either order: x values 10 and 0 become 0 to 10, and y values 20 and 5
  // become 5 to 20.
  Rect r = GetRectangle(a.GetRequiredArray(0));
  EXPECT_EQ((std::vector<float>{r.x0, r.y0, r.x1, r.y1}), (std::vector<float>{0, 5, 10, 20}));
  EXPECT_EQ(ErrorCode([&] { GetRectangle(a.GetRequiredArray(1)); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { GetRectangle(a.GetRequiredArray(3)); }), kVellorRuntimeCorruptDataErr);
  // The elements are 0, a reference to 8.5, 4 and 6. The y pair is 8.5 and 6, so the resolved
  // reference ends up as the upper edge.
  Rect viaRef = GetRectangle(a.GetRequiredArray(4));
  EXPECT_EQ(viaRef.y1, 8.5f);
  // Seven numbers are accepted: f comes from the sixth and the extra one is ignored, while the
  // three-number array below is too short.
  Matrix m = a.GetRequiredArray(2).GetMatrix();
  EXPECT_EQ(m.f, 6.0f);
  EXPECT_EQ(ErrorCode([&] { a.GetRequiredArray(1).GetMatrix(); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { a.Get(5); }), kVellorRuntimeCorruptDataErr);
  EXPECT_TRUE(a.GetRequiredArray(4).GetDirect(1).IsReference());
  EXPECT_TRUE(a.GetRequiredArray(4).Get(1).IsReal());
}

TEST_F(Accessors, ArrayCursorWalksEveryElementInOrder) {
  // Lengths around the element chunk size (10), and long enough to cross many chunks.
  for (int n : {0, 1, 9, 10, 11, 20, 95}) {
    std::string text = "[";
    // Indexes 3, 10, 17 and so on hold a reference, so references fall both inside chunks and at
    // the first element of the second chunk.
    for (int i = 0; i < n; ++i) text += i % 7 == 3 ? "2 0 R " : std::to_string(i) + " ";
    store.Add(1, text + "]");
    // A negative target cannot be mistaken for an index, since the other elements hold their own
    // index.
    store.Add(2, "-5");
    const Array a = store.Get(1).AsArray();
    ArrayCursor cur(a);
    int seen = 0;
    for (; !cur.AtEnd(); cur.Next(), ++seen) {
      ASSERT_EQ(cur.index(), static_cast<size_t>(seen));
      EXPECT_EQ(cur.Get().IntegerValue(), seen % 7 == 3 ? -5 : seen) << n << " at " << seen;  // references resolved
      // Stepping through chunks must agree with looking the element up by index.
      EXPECT_EQ(cur.Get().IntegerValue(), a.Get(seen).IntegerValue());
      EXPECT_EQ(cur.GetDirect().IsReference(), seen % 7 == 3);
    }
    EXPECT_EQ(seen, n);
    EXPECT_EQ(ErrorCode([&] { cur.Get(); }), kVellorRuntimeCorruptDataErr) << n;
    EXPECT_EQ(ErrorCode([&] { cur.GetDirect(); }), kVellorRuntimeCorruptDataErr) << n;
    cur.Next();  // stays at the end
    EXPECT_TRUE(cur.AtEnd());
  }
}

TEST_F(Accessors, ArrayCursorStopsWhenElementsAreRemoved) {
  store.Add(1, "[1 2 3 4 5 6 7 8 9 10 11 12]");
  Array a = store.Get(1).AsArray();
  ArrayCursor cur(a);
  // The cursor now stands at index 10 of 12. Three removals leave 9 elements, so that index lies
  // past the end and the cursor must notice the new count instead of reading a stale position.
  for (int i = 0; i < 10; ++i) cur.Next();
  a.Remove(0);
  a.Remove(0);
  a.Remove(0);
  EXPECT_TRUE(cur.AtEnd());
  EXPECT_EQ(ErrorCode([&] { cur.Get(); }), kVellorRuntimeCorruptDataErr);
}

TEST_F(Accessors, DictionarySettersChangeInPlaceOrAppend) {
  store.Add(1, "<</Int 1 /Real 2.5 /Null null /Ref 2 0 R /Dangling 9 0 R /Name /N /Str <41>>>");
  store.Add(2, "7");
  Dictionary d = Dict(1);
  d.SetReal("Int", 1.5f);  // an integer becomes a real
  // The conversion is one way: SetReal may turn an integer into a real, but SetInteger refuses a
  // real.
  EXPECT_EQ(ErrorCode([&] { d.SetInteger("Int", 3); }), kVellorRuntimeCorruptDataErr);
  d.SetInteger("New", 4);
  d.SetName("Name", "M");
  d.SetString("Str", reinterpret_cast<const uint8_t*>("BC"), 2);  // keeps the hexadecimal form
  d.SetBoolean("Flag", true);
  EXPECT_EQ(ErrorCode([&] { d.SetName("Int", "X"); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(Describe(d),
            "<</Int r1.5 /Real r2.5 /Null null /Ref 2 0 R /Dangling 9 0 R /Name /M /Str <BC> /New 4 /Flag true>>");
  // Several setters ran on the same object, yet it is recorded once.
  EXPECT_EQ(store.modified.size(), 1u);
  EXPECT_EQ(store.modified[0].get(), d.indirectObject());
}

// Lookup takes the first of two equal keys, so appending a second pair would leave the new value
// hidden behind the null. The setter has to reuse the old pair, which also keeps the count at 3.
TEST_F(Accessors, SettingANullOrDanglingKeyReplacesItsPair) {
  store.Add(1, "<</A null /B 1 /C 9 0 R>>");
  Dictionary d = Dict(1);
  d.SetInteger("A", 5);
  d.SetName("C", "X");
  EXPECT_EQ(Describe(d), "<</A 5 /B 1 /C /X>>");
  EXPECT_EQ(d.GetInteger("A", 0), 5);
  EXPECT_EQ(d.Count(), 3u);
}

TEST_F(Accessors, SettingThroughAReferenceMarksTheReferencedObject) {
  store.Add(1, "<</Count 2 0 R>>");
  store.Add(2, "10");
  // The setter follows the reference and changes object 2, so object 1 keeps its text and is not
  // recorded.
  Dict(1).SetInteger("Count", 11);
  EXPECT_EQ(Describe(store.Get(2)), "11");
  EXPECT_EQ(Describe(Dict(1)), "<</Count 2 0 R>>");
  ASSERT_EQ(store.modified.size(), 1u);
  EXPECT_EQ(store.modified[0]->number, 2);
  // SetReference sees the reference itself and rewrites it.
  Dict(1).SetReference("Count", {5, 1});
  EXPECT_EQ(Describe(Dict(1)), "<</Count 5 1 R>>");
  EXPECT_EQ(store.modified.size(), 2u);
}

TEST_F(Accessors, RemoveAndCreate) {
  store.Add(1, "<</A 1 /B 2 /Arr [1]>>");
  Dictionary d = Dict(1);
  d.Remove("Missing");
  EXPECT_EQ(Describe(d), "<</A 1 /B 2 /Arr [1]>>");
  EXPECT_EQ(store.modified.size(), 1u);  // recorded even when nothing was removed
  d.Remove("A");
  EXPECT_EQ(Describe(d), "<</B 2 /Arr [1]>>");
  Array arr = d.GetOrCreateArray("Arr");
  // Index 1 equals the count of the existing one-element array, so this appends.
  arr.SetInteger(1, 2);
  Dictionary sub = d.GetOrCreateDictionary("Sub");
  sub.SetName("Type", "Annot");
  EXPECT_EQ(sub.container().sourceObjectStream, -1);
  EXPECT_EQ(sub.container().identity, 101);
  // B holds an integer, and an existing value of another type is an error, not something to
  // overwrite.
  EXPECT_EQ(ErrorCode([&] { d.GetOrCreateArray("B"); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(Describe(d), "<</B 2 /Arr [1 2] /Sub <</Type /Annot>>>>");
}

TEST_F(Accessors, ArraySetters) {
  store.Add(1, "[1 2.5 /N 3 0 R]");
  store.Add(3, "7");
  Array a = store.Get(1).AsArray();
  a.SetInteger(4, 9);  // index == count appends
  // The append above made the count 5, so index 5 would be the next free place and 6 would leave a
  // gap.
  EXPECT_EQ(ErrorCode([&] { a.SetInteger(6, 1); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { a.SetInteger(1, 1); }), kVellorRuntimeCorruptDataErr);  // a real
  a.SetInteger(0, 5);
  a.SetReal(1, 0.5f);
  a.SetName(2, "M");
  a.SetReference(3, {4, 0});
  // Element 0 is an integer, and SetReference rewrites only an element that is already a
  // reference.
  EXPECT_EQ(ErrorCode([&] { a.SetReference(0, {1, 0}); }), kVellorRuntimeCorruptDataErr);
  Dictionary inserted = a.InsertNewDictionary(1);
  inserted.SetInteger("K", 1);
  // Inserting at 0 shifts the rest up by one, so the dictionary inserted at 1 ends at index 2.
  a.InsertNewArray(0);
  EXPECT_EQ(Describe(a), "[[] 5 <</K 1>> r0.5 /M 4 0 R 9]");
  a.Remove(0);
  // Six elements remain after the first removal, so index 5 is the trailing 9. With five left, the
  // same index is out of range and throws, unlike removing a missing dictionary key.
  a.Remove(5);
  EXPECT_EQ(ErrorCode([&] { a.Remove(5); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(Describe(a), "[5 <</K 1>> r0.5 /M 4 0 R]");
}

TEST_F(Accessors, StandaloneObjectsAreNeverRecorded) {
  auto object = IndirectObject::MakeStandalone(&store, {0, 0}, kDictionaryTag);
  Dictionary d = Object::MakeFromIndirectObject(object, &store).AsDictionary();
  d.SetInteger("Size", 3);
  EXPECT_TRUE(store.modified.empty());
  EXPECT_FALSE(store.dirty);
  EXPECT_EQ(Describe(d), "<</Size 3>>");
}

TEST_F(Accessors, HandlesKeepTheirObjectAlive) {
  store.Add(1, "<</A [1 2]>>");
  Array a = Dict(1).GetRequiredArray("A");
  Object root = store.Get(1);
  // Drops the store's own hold on the objects, leaving the handles to keep the nested array
  // readable.
  store.objects.clear();
  EXPECT_EQ(Describe(a), "[1 2]");
  EXPECT_TRUE(root.IsIndirect());
  // Only a handle to the whole numbered object is indirect; an array nested inside it is not.
  EXPECT_FALSE(a.IsIndirect());
  EXPECT_FALSE(Object().IsIndirect());
}

TEST_F(Accessors, IteratorAndImageKeys) {
  store.Add(1, "<</W 8 /BitsPerComponent 1 /IM true /R 2 0 R>>");
  store.Add(2, "(two)");
  Dictionary d = Dict(1);
  std::string walked;
  for (DictionaryIterator it(d); !it.AtEnd(); it.Next()) {
    walked += std::string(it.Key()) + "=" + Describe(it.CurrentValue()) + ";";
  }
  EXPECT_EQ(walked, "W=8;BitsPerComponent=1;IM=true;R=(two);");
  DictionaryIterator it(d);
  // The index counts flat elements, not pairs: 0 is W, 1 is 8, 2 is BitsPerComponent and 3 is its
  // value 1.
  EXPECT_EQ(Describe(it.MakeKey(3)), "1");
  EXPECT_EQ(d.GetRequiredIntegerByImageKey(kImageKeyWidth, true), 8);
  // The second argument allows the short key. This dictionary has only W, so with it off the
  // required width is missing.
  EXPECT_EQ(ErrorCode([&] { d.GetRequiredIntegerByImageKey(kImageKeyWidth, false); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(d.GetRequiredIntegerByImageKey(kImageKeyBitsPerComponent, false), 1);
  EXPECT_TRUE(d.GetBooleanByImageKey(kImageKeyImageMask, true, false));
  // Neither form of this key is present, so the last argument is returned as the default.
  EXPECT_FALSE(d.GetBooleanByImageKey(kImageKeyInterpolate, true, false));

  store.Add(3, "<</A 1 7 2>>");
  DictionaryIterator bad(Dict(3));
  // Stepping onto the pair 7 2 succeeds; the non-name key is reported only when it is read.
  bad.Next();
  EXPECT_EQ(ErrorCode([&] { bad.Key(); }), kVellorRuntimeCorruptDataErr);
}

TEST_F(Accessors, OptionalAssignReplacesTheHandle) {
  store.Add(1, "<</A <</X 1>> /B <</X 2>>>>");
  Optional<Dictionary> holder;
  EXPECT_FALSE(holder);
  holder.Assign(Dict(1).GetRequiredDictionary("A"));
  // The second Assign must drop the first handle and take the new one, so X reads 2 and not 1.
  holder.Assign(Dict(1).GetRequiredDictionary("B"));
  EXPECT_EQ(holder->GetInteger("X", 0), 2);
}

}  // namespace
}  // namespace velloria::pdf::store
