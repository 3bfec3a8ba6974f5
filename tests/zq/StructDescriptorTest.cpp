// Struct values: the registry and the built-in struct kinds.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "zq/BasicStructs.h"
#include "zq/BitmapImageStruct.h"
#include "zq/Buffer.h"
#include "zq/PredefinedAtoms.h"
#include "zq/RefStructs.h"
#include "zq/Runtime.h"
#include "zq/String.h"
#include "zq/Vector.h"

namespace vqt {
namespace {

// Interns the name first because the registry matches atoms by identity: the same characters in a
// string that is not interned find nothing.
const StructDescriptor* Find(const char* name) {
  return runtime().findStructDescriptor(String::intern(std::string_view(name)));
}

// The expected descriptors are compared by address, so each kind must be one shared object and not
// merely one with the right name. The rows that want nullptr are interned by Find as well, so they
// fail because no kind is registered under that atom, not because of the string's form.
TEST(StructRegistry, FindsBuiltInKindsByAtom) {
  struct Case {
    const char* atom;
    const StructDescriptor* want;
  };
  const Case cases[] = {
      {"Long", &kInt64Descriptor},
      {"Double", &kDoubleDescriptor},
      {"Buffer", &kBufferStructDescriptor},
      {"Token", &kTokenDescriptor},
      {"QName", &kQNameDescriptor},
      {"ValueRef", &kValueRefDescriptor},
      {"MutableRef", &kMutableRefDescriptor},
      {"CacheRef", &kCacheRefDescriptor},
      {"MutableCacheRef", &kMutableCacheRefDescriptor},
      {"WeakRef", &kWeakRefDescriptor},
      {"LazyRef", &kLazyRefDescriptor},
      {"LazyCacheRef", &kLazyCacheRefDescriptor},
      // Not found by name.
      {"vqt::IntRectStruct", nullptr},
      {"vqt::BitmapImageStruct", nullptr},
      {"vqt::OpaqueStruct", nullptr},
      {"int64", nullptr},
      {"double", nullptr},
      {"BufferStruct", nullptr},
      {"Value", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.atom), c.want) << c.atom;
  EXPECT_EQ(runtime().findStructDescriptor(Value::fromInt(116)), nullptr) << "not a string";
  EXPECT_EQ(runtime().findStructDescriptor(String("Token")), nullptr) << "a plain string is not the atom";
}

// These kinds are reached through predefined atom indexes, and the name inside the descriptor is
// compared as text. The null check has to stop the test, since the next line reads through the
// pointer.
TEST(StructRegistry, ContainerDateAndURLKindsAreFoundByTheirNames) {
  const struct {
    uint32_t index;
    const char* name;
  } cases[] = {{kAtomDict, "Dict"}, {kAtomStringBuffer, "StringBuffer"}, {kAtomVector, "Vector"},
               {kAtomSet, "Set"},   {kAtomURL, "URL"},                   {kAtomDate, "Date"}};
  for (const auto& c : cases) {
    const StructDescriptor* d = runtime().findStructDescriptor(runtime().atomAt(c.index));
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_STREQ(d->name, c.name);
  }
}

TEST(StructKinds, NumbersTokensAndOpaqueTextForms) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId64, int64_t{-1});
  EXPECT_EQ(Value::toString(Value::fromInt64(-1)).view(), text);
  EXPECT_EQ(Value::fromInt64(INT64_MIN).toInt64(), INT64_MIN);
  EXPECT_EQ(Value::fromDouble(2.5).toDouble(), 2.5);
  EXPECT_EQ(Value::fromInt64(5).toDouble(), 0.0) << "another kind answers 0";

  // The payload prints as an unsigned number: with all 32 low bits set the text is 4294967295, not
  // -1.
  EXPECT_EQ(Value::toString(OpaqueStruct::create(0xFFFFFFFFu)).view(), "4294967295");
  EXPECT_EQ(Value::toString(OpaqueStruct::create(UINTPTR_MAX)).view(), std::to_string(UINTPTR_MAX)) << "the whole word";

  // Both tokens stay alive to the end of the test. A token's text is its payload address in
  // decimal, so two live tokens cannot print alike, whereas a released one could have its address
  // used again.
  const Value token = newToken();
  const Value other = newToken();
  std::snprintf(text, sizeof text, "token%" PRIuPTR, reinterpret_cast<uintptr_t>(token.structPayload()));
  EXPECT_EQ(Value::toString(token).view(), text);
  EXPECT_NE(Value::toString(token).view(), Value::toString(other).view());

  EXPECT_EQ(Value::toString(IntRectStruct::create(1, -2, 30, 40)).view(), "IntRect[1 -2 30 40]");
}

// A null prefix and an empty one both print without the colon; only a prefix with characters gives
// "svg:rect".
TEST(StructKinds, QName) {
  EXPECT_EQ(Value::toString(QNameStruct::create(String(""), String("local"))).view(), "local") << "empty prefix";
  EXPECT_EQ(Value::toString(QNameStruct::create(Value(), String("local"))).view(), "local") << "null prefix";
  EXPECT_EQ(Value::toString(QNameStruct::create(String("svg"), String("rect"))).view(), "svg:rect");

  String prefix("p");
  {
    // The same string goes in as the first and third argument, so the count rises from 1 to 3. The
    // block copy takes two more, giving 5, and leaving the scope destroys both structs and brings
    // it back to 1.
    const Value q = QNameStruct::create(prefix, String("l"), prefix, Value::fromInt(3));
    EXPECT_EQ(prefix.refCount(), 3u);
    const Value copy = Value::copyBlock(q);
    EXPECT_EQ(prefix.refCount(), 5u) << "the copy takes references";
  }
  EXPECT_EQ(prefix.refCount(), 1u);
}

// Follows the count of one target string: 1 for the local, 2 once ref holds it, 3 once mut holds
// it too, and 2 again after mut is set to 7.
TEST(StructKinds, ValueRefAndMutableRef) {
  String target("target");
  const Value ref = ValueRefStruct::create(kValueRefDescriptor, target);
  EXPECT_EQ(target.refCount(), 2u);
  EXPECT_EQ(Value::toString(ref).view(), "target");
  EXPECT_TRUE(answersQuery(ref, kAtomValueRef));
  EXPECT_EQ(queryValue(ref).word(), target.word());
  EXPECT_EQ(queryMutableRefAccessor(ref), nullptr);
  EXPECT_FALSE(kValueRefDescriptor.query(&kValueRefDescriptor, ref.structPayload(), Value::fromInt(121), nullptr))
      << "a query key that is not a string answers false";

  const Value mut = ValueRefStruct::create(kMutableRefDescriptor, target);
  // One accessor instance serves the mutable kinds and keeps no target of its own, so the
  // reference to change is passed to each set call.
  MutableRefAccessor* accessor = queryMutableRefAccessor(mut);
  ASSERT_EQ(accessor, &MutableRefAccessorImpl::instance());
  accessor->set(mut, Value::fromInt(7));
  EXPECT_EQ(queryValue(mut).toInt(), 7);
  EXPECT_EQ(target.refCount(), 2u) << "the old value was released";
  accessor->set(ref, Value::fromInt(8));  // not a mutable kind: unchanged
  EXPECT_EQ(queryValue(ref).word(), target.word());

  const Value cmut = ValueRefStruct::create(kMutableCacheRefDescriptor, Value());
  EXPECT_EQ(queryMutableRefAccessor(cmut), accessor);
  accessor->set(cmut, target);
  EXPECT_EQ(queryValue(cmut).word(), target.word());
}

// Purging clears a tracked reference unless its value is a block that something else also holds.
// The three refs cover the outcomes: a string shared with a local, a string whose temporary owner
// is already gone, and a plain integer.
TEST(StructKinds, CacheKindsAreTrackedAndPurged) {
  String held("held elsewhere");
  const Value keep = ValueRefStruct::create(kCacheRefDescriptor, held);
  const Value drop = ValueRefStruct::create(kCacheRefDescriptor, String("only here"));
  const Value imm = ValueRefStruct::create(kMutableCacheRefDescriptor, Value::fromInt(4));
  EXPECT_TRUE(kCacheRefDescriptor.tracked());
  EXPECT_FALSE(kValueRefDescriptor.tracked());
  // Only a lower bound is checked, because tracked blocks created elsewhere in the process may be
  // counted along with these three.
  EXPECT_GE(purgeTrackedBlocks(), 3u);
  EXPECT_EQ(queryValue(keep).word(), held.word()) << "someone else holds it";
  EXPECT_TRUE(queryValue(drop).isNull()) << "its only reference";
  EXPECT_TRUE(queryValue(imm).isNull()) << "not a block";
}

// Counts the calls to Produce. It is shared by the lazy tests, so each sets it to 0 before
// creating its reference.
int gProduced = 0;
// Builds its text from the argument, so a result shows both that the producer ran and which
// argument it was given: the integer 5 yields "made from 5".
Value Produce(const Value& argument) {
  ++gProduced;
  return String::fromView("made from " + std::string(Value::toString(argument).view()));
}

// Creating the reference must not call the producer; the first query does, and its result is kept.
// Later queries and the text form read the kept value, so the counter stops at 1.
TEST(StructKinds, LazyRefComputesOnceAndForgets) {
  gProduced = 0;
  String arg("arg");
  const Value lazy = LazyRefStruct::create(kLazyRefDescriptor, Produce, arg);
  EXPECT_EQ(gProduced, 0);
  EXPECT_EQ(String::cast(queryValue(lazy)).view(), "made from arg");
  EXPECT_EQ(gProduced, 1);
  // Back to the local's own reference: once the value is computed, neither the producer nor its
  // argument is needed again, so both are dropped.
  EXPECT_EQ(arg.refCount(), 1u) << "the argument went with the producer";
  EXPECT_EQ(static_cast<LazyRefStruct*>(lazy.structPayload())->producer, nullptr);
  EXPECT_EQ(Value::toString(lazy).view(), "made from arg");
  EXPECT_EQ(gProduced, 1);
  EXPECT_TRUE(answersQuery(lazy, kAtomValueRef));
}

// Unlike the plain lazy kind, this one must keep its producer and argument after computing, or it
// could not answer after a purge. The counter goes 0, 1, still 1 on the repeated query, then 2
// after the purge.
TEST(StructKinds, PurgedLazyCacheRefComputesAgain) {
  gProduced = 0;
  const Value lazy = LazyRefStruct::create(kLazyCacheRefDescriptor, Produce, Value::fromInt(5));
  EXPECT_EQ(String::cast(queryValue(lazy)).view(), "made from 5");
  EXPECT_EQ(String::cast(queryValue(lazy)).view(), "made from 5");
  EXPECT_EQ(gProduced, 1);
  // Calls the kind's own purge hook on this one payload, which leaves other tracked blocks alone.
  // No earlier query result is held in a local, so the test itself keeps no second reference to
  // the cached string.
  kLazyCacheRefDescriptor.purge(&kLazyCacheRefDescriptor, lazy.structPayload());
  EXPECT_EQ(String::cast(queryValue(lazy)).view(), "made from 5");
  EXPECT_EQ(gProduced, 2);
  // Only the text is checked, not the counter, so the copy may either carry the value over or
  // compute it again.
  const Value copy = Value::copyBlock(lazy);
  EXPECT_EQ(String::cast(queryValue(copy)).view(), "made from 5");
}

// The corners (10, 20) and (110, 70) give the size 100 by 50 that the text form shows. Each call
// makes a separate image with its own six-byte buffer.
Value Image() { return BitmapImageStruct::create(10, 20, 110, 70, Buffer::fromBytes("pixels", 6), Value(), String("v")); }

// A block copy treats the fields differently: plain numbers and the value word are carried over,
// the pixel buffer is duplicated, the vector is replaced by a new empty one and the back-pointer
// is cleared. The raw payload pointers p and c are valid only while image and copy are alive.
TEST(StructKinds, BitmapImage) {
  const Value image = Image();
  EXPECT_EQ(Value::toString(image).view(), "Image 100 50");
  auto* p = static_cast<BitmapImageStruct*>(image.structPayload());
  p->plain[1] = 77;
  // Made before the copy, so that the source has a back-pointer and the zero found in the copy
  // means it was cleared.
  const Value weak = WeakRefStruct::create(image);
  ASSERT_FALSE(weak.isNull());
  EXPECT_EQ(WeakRefStruct::create(image).word(), weak.word()) << "one weak reference per target";

  const Value copy = Value::copyBlock(image);
  auto* c = static_cast<BitmapImageStruct*>(copy.structPayload());
  EXPECT_EQ(c->backPointer, 0u) << "no weak back-pointer";
  EXPECT_EQ(c->plain[1], 77u);
  EXPECT_EQ(c->x1, 110);
  EXPECT_EQ(c->value, p->value);
  const Buffer original = Buffer::cast(Value::borrow(p->buffer));
  const Buffer pixels = Buffer::cast(Value::borrow(c->buffer));
  EXPECT_NE(pixels.word(), original.word()) << "its own pixel buffer";
  EXPECT_NE(pixels.data(), original.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pixels.data()), pixels.length()), "pixels");
  const Vector vector = Vector::cast(Value::borrow(c->vector));
  ASSERT_FALSE(vector.isNull()) << "a new vector";
  EXPECT_EQ(vector.length(), 0u);
  EXPECT_EQ(vector.capacity(), 10u);
}

TEST(StructKinds, CopiedImageGetsANewVectorFromTheMaker) {
  (void)runtime();  // the runtime installs the vector kind's maker when it starts
  setVectorMaker([](size_t capacity) -> Value { return Value::fromInt(static_cast<int32_t>(capacity)); });
  const Value copy = Value::copyBlock(Image());
  EXPECT_EQ(Value::borrow(static_cast<BitmapImageStruct*>(copy.structPayload())->vector).toInt(), 10);
  // Puts the real maker back for later tests, since the setting is global. The check above is an
  // EXPECT, so this line is reached even when it fails.
  installVectorMaker();
}

// The count stays at 1 with a weak reference present, so the single reset really destroys the
// image. The weak block outlives it and must then answer null, not a stale word.
TEST(StructKinds, WeakRefTargetDiesFirst) {
  Value image = Image();
  const Value weak = WeakRefStruct::create(image);
  EXPECT_EQ(queryValue(weak).word(), image.word());
  EXPECT_EQ(image.refCount(), 1u) << "a weak reference holds no reference";
  image.reset();
  EXPECT_TRUE(queryValue(weak).isNull()) << "destroying the target nulls the weak reference";
  EXPECT_EQ(Value::toString(weak).view(), "null");
}

// The opposite order: the image survives, so p can still be read after the reset. A back-pointer
// left in place would refer to a destroyed block.
TEST(StructKinds, WeakRefDiesFirst) {
  const Value image = Image();
  Value weak = WeakRefStruct::create(image);
  auto* p = static_cast<BitmapImageStruct*>(image.structPayload());
  EXPECT_NE(p->backPointer, 0u);
  weak.reset();
  EXPECT_EQ(p->backPointer, 0u) << "destroying the weak reference clears the back-pointer";
  EXPECT_TRUE(WeakRefStruct::create(String("not weakly referenceable")).isNull());
}

}  // namespace
}  // namespace vqt
