// Value words, heap blocks, counts, text forms, clone and copy, tracked blocks and the
// atom table.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zq/BasicStructs.h"
#include "zq/Lookup2.h"
#include "zq/PredefinedAtoms.h"
#include "zq/RefStructs.h"
#include "zq/RuntimeImpl.h"
#include "zq/String.h"

namespace vqt {
namespace {

// Formats the expected text with the C library, so the float cases compare with what "%g" gives
// here instead of a typed-in literal.
std::string Printf(const char* format, double d) {
  char text[64];
  std::snprintf(text, sizeof text, format, d);
  return text;
}

// Pins the word layout that the inline tag tests depend on. An integer n is stored as n * 4 + 3,
// so 0 gives 3, 1 gives 7 and -1 gives all bits set. A float is its own bit pattern. Null is 1, so
// a word of 0 is the float +0.0 and not null.
TEST(ValueWord, Encodings) {
  struct Case {
    const char* what;
    Value v;
    Word word;
  };
  const Case cases[] = {
      {"null", Value(), 1},
      {"integer 0", Value::fromInt(0), 3},
      {"integer 1", Value::fromInt(1), 7},
      {"integer -1", Value::fromInt(-1), ~Word{0}},
      {"float +0.0", Value::fromFloat(0.0f), 0},
      {"float 1.0", Value::fromFloat(1.0f), 0x3F800000},
      {"float -2.0", Value::fromFloat(-2.0f), 0xC0000000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.word(), c.word) << c.what;
  EXPECT_TRUE(Value().isNull());
  EXPECT_TRUE(Value::fromInt(0).isInt());
  EXPECT_TRUE(Value::fromFloat(0.0f).isFloat());
  EXPECT_FALSE(Value().isBlock());
  EXPECT_FALSE(Value::fromInt(5).isBlock());
}

// With two tag bits, a 32-bit word could hold integers only up to (1 << 29) - 1. The values around
// 1 << 29 and the two int32 limits show that the full range fits in the wider word, with no boxed
// form for large numbers.
TEST(ValueWord, EveryInt32IsASmallInteger) {
  for (int32_t n : {0, 1, -1, -5, 1 << 29, -(1 << 29), (1 << 29) + 1, INT32_MAX, INT32_MIN}) {
    const Value v = Value::fromInt(n);
    EXPECT_TRUE(v.isInt()) << n;
    EXPECT_EQ(v.toInt(), n) << n;
  }
}

// A float gives up its lowest mantissa bit to the tag, so 0x3F800001 reads back as 0x3F800000.
// 0x00000001 becomes +0.0, and the NaN 0xFF800001 becomes minus infinity. The results are compared
// as bit patterns because a float comparison would take -0.0 and +0.0 as equal.
TEST(ValueWord, FloatKeepsBitZeroCleared) {
  const uint32_t patterns[] = {0x3F800001u, 0x3F800000u, 0x00000001u, 0x7F7FFFFFu, 0xFF800001u, 0x80000001u};
  for (uint32_t bits : patterns) {
    const Value v = Value::fromFloat(std::bit_cast<float>(bits));
    EXPECT_TRUE(v.isFloat());
    EXPECT_EQ(v.word() & 1, 0u);
    EXPECT_EQ(v.word() >> 32, 0u) << "the pattern sits in the low half";
    EXPECT_EQ(std::bit_cast<uint32_t>(v.toFloat()), bits & ~1u) << std::hex << bits;
  }
}

TEST(ValueText, Forms) {
  struct Case {
    Value v;
    std::string text;
  };
  // A UTF-16 string comes back as UTF-8, so the two bytes of the accented letter must survive the
  // round trip. Tuple elements are joined by one space, a null element is written out as "null",
  // and a tuple without elements gives an empty text.
  const Case cases[] = {
      {Value(), "null"},
      {Value::fromInt(-5), "-5"},
      {Value::fromInt(123), "123"},
      {Value::fromFloat(0.5f), Printf("%g", 0.5)},
      {Value::fromFloat(1.0f), Printf("%g", 1.0)},
      {String("abc"), "abc"},
      {UTF16String("h\xC3\xA9llo"), "h\xC3\xA9llo"},
      {Tuple::create({Value::fromInt(1), String("two"), Value()}), "1 two null"},
      {Tuple::create(0), ""},
      {Value::fromInt64(-1), "-1"},
      {Value::fromDouble(0.1), Printf("%g", 0.1)},
  };
  for (const Case& c : cases) EXPECT_EQ(Value::toString(c.v).view(), c.text);
  // Here null stays null, while toString turns it into the text "null". For other values, such as
  // 2, the text is the ordinary one.
  EXPECT_TRUE(Value::toStringOrNull(Value()).isNull());
  EXPECT_EQ(Value::toStringOrNull(Value::fromInt(2)).view(), "2");
}

TEST(ValueCounts, RetainReleaseAssign) {
  String s("counted");
  EXPECT_EQ(s.refCount(), 1u);
  {
    // s, a and b each hold one reference, which makes 3. Overwriting b with an integer gives one
    // back, and the end of the scope gives back the one in a.
    Value a = s;
    EXPECT_EQ(s.refCount(), 2u);
    Value b;
    b = a;
    EXPECT_EQ(s.refCount(), 3u);
    Value& self = b;
    b = self;  // self-assignment keeps the count
    EXPECT_EQ(s.refCount(), 3u);
    b = Value::fromInt(1);
    EXPECT_EQ(s.refCount(), 2u);
  }
  EXPECT_EQ(s.refCount(), 1u);
  // A move hands the reference over: the source becomes null and the count stays at 1.
  Value moved = std::move(s);
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(moved.refCount(), 1u);
}

TEST(ValueCounts, SaturatedCountStaysAlive) {
  String s("saturating");
  Block* b = blockOf(s.word());
  // The header packs the kind above kKindShift and the count below it, so a store has to write
  // both. Starting at kMaxCount - 2, two retains reach the maximum and the third must change
  // nothing, because one more step would carry into the kind.
  b->header.store(kKindASCIIString << kKindShift | (kMaxCount - 2));
  retainWord(s.word());
  retainWord(s.word());
  EXPECT_EQ(b->count(), kMaxCount);
  retainWord(s.word());
  EXPECT_EQ(b->count(), kMaxCount) << "the count never runs into the kind bits";
  EXPECT_EQ(b->kind(), kKindASCIIString);
  // Releases are ignored at the maximum as well. Once retains have been dropped the true number of
  // holders is unknown, so counting down again could free a block still in use.
  for (int i = 0; i < 5; ++i) releaseWord(s.word());
  EXPECT_EQ(b->count(), kMaxCount) << "a saturated block stays alive";
  // Counts in the checked range still go up and down exactly.
  b->header.store(kKindASCIIString << kKindShift | (kCountCheckedFrom + 1));
  // From kCountCheckedFrom + 1, one retain gives + 2 and three releases give - 1, so the count
  // also crosses the lower edge of the checked range without a jump.
  retainWord(s.word());
  EXPECT_EQ(b->count(), kCountCheckedFrom + 2);
  releaseWord(s.word());
  releaseWord(s.word());
  releaseWord(s.word());
  EXPECT_EQ(b->count(), kCountCheckedFrom - 1);
  b->header.store(kKindASCIIString << kKindShift | 1);  // let the test free it
}

// A predefined atom has a saturated count from the start, which is why the unbalanced releases and
// retains below leave it as it was. On an ordinary block the first loop would free it while empty
// still names it.
TEST(ValueCounts, PredefinedAtomsAreImmortal) {
  const Value empty = runtime().atomAt(kAtomEmpty);
  Block* b = blockOf(empty.word());
  EXPECT_EQ(b->count(), kMaxCount);
  for (int i = 0; i < 2000; ++i) releaseWord(empty.word());
  EXPECT_EQ(b->count(), kMaxCount);
  for (int i = 0; i < 2000; ++i) retainWord(empty.word());
  EXPECT_EQ(b->count(), kMaxCount);
  EXPECT_EQ(String::cast(empty).view(), "");
}

// A struct kind that counts how often its payload is destroyed.
int gDestroyed = 0;
// The destroy hook only counts and the copy hook copies the int; the other hooks are null, so this
// kind supplies no text form. The counter is shared by several tests, so a test that reads it must
// set it to 0 first.
const StructDescriptor kCounted = {
    sizeof(int), "Counted", [](const StructDescriptor*, void*) { ++gDestroyed; },
    [](const StructDescriptor*, void* to, const void* from) { std::memcpy(to, from, sizeof(int)); },
    nullptr, nullptr, nullptr, nullptr, 0};

// newStruct puts the new block into v and returns the address of its payload, which is filled in
// before the value is handed out.
Value NewCounted(int n) {
  Value v;
  *static_cast<int*>(newStruct(kCounted, v)) = n;
  return v;
}

TEST(ValueTuple, ReleasingATupleReleasesEveryElementOnce) {
  gDestroyed = 0;
  String shared("shared element");
  {
    // The two structs have no holder but the tuple, so both must be destroyed with it. The string
    // fills two slots, giving 1 + 2 = 3 references; a count of 1 afterwards shows that each slot
    // was released exactly once.
    Tuple t = Tuple::create({NewCounted(1), NewCounted(2), shared, shared, Value::fromInt(7), Value()});
    EXPECT_EQ(t.size(), 6u);
    EXPECT_EQ(shared.refCount(), 3u);
    EXPECT_EQ(gDestroyed, 0);
  }
  EXPECT_EQ(gDestroyed, 2);
  EXPECT_EQ(shared.refCount(), 1u);
}

TEST(ValueTuple, TextFormOfAStructElementIsUnknownWithoutToString) {
  EXPECT_EQ(Value::toString(NewCounted(1)).view(), "unknown");
}

TEST(ValueClone, UniqueBlocksAreKeptSharedOnesCopied) {
  String s("clone me");
  const Word original = s.word();
  Value v = s;
  // Dropping s leaves v as the only holder, which is the condition for clone to keep the block.
  s.reset();
  // The move matters: passing v by copy would add a second reference, and clone would then have to
  // make a new block.
  v = Value::clone(std::move(v));  // the only holder: the same block
  EXPECT_EQ(v.word(), original);

  Value other = v;
  Value c = Value::clone(v);  // shared: a fresh copy with count 1
  EXPECT_NE(c.word(), original);
  EXPECT_EQ(c.refCount(), 1u);
  EXPECT_EQ(v.refCount(), 2u);
  EXPECT_EQ(String::cast(c).view(), "clone me");

  // Integers and null have no block to copy, so clone returns the same word.
  EXPECT_EQ(Value::clone(Value::fromInt(4)).word(), Value::fromInt(4).word());
  EXPECT_TRUE(Value::clone(Value()).isNull());
}

// Unlike clone, copyBlock makes a new block even when the source has a single holder, as the
// UTF-16 case shows.
TEST(ValueCopy, EveryKind) {
  const String atom = String::intern(std::string_view("copied atom"));
  const String copy = String::cast(Value::copyBlock(atom));
  EXPECT_FALSE(copy.isAtom()) << "a copy of an atom is a plain string";
  EXPECT_EQ(copy.view(), "copied atom");
  EXPECT_EQ(copy.kind(), kKindASCIIString);

  const UTF16String u("x\xE2\x82\xAC");
  const UTF16String uc = UTF16String::cast(Value::copyBlock(u));
  EXPECT_NE(uc.word(), u.word());
  // The text is four bytes in UTF-8, one for the letter and three for the euro sign, but two
  // UTF-16 units, the second being 0x20AC.
  EXPECT_EQ(uc.length(), 2u);
  EXPECT_EQ(uc.data()[1], 0x20AC);

  String element("element");
  const Tuple t = Tuple::create({element, Value::fromInt(3)});
  const Tuple tc = Tuple::cast(Value::copyBlock(t));
  // The three references are element itself, its slot in t and its slot in tc.
  EXPECT_EQ(element.refCount(), 3u) << "a copied tuple retains its elements";
  EXPECT_EQ(tc.get(1).toInt(), 3);

  gDestroyed = 0;
  {
    const Value s = NewCounted(42);
    const Value sc = Value::copyBlock(s);
    EXPECT_EQ(*static_cast<int*>(sc.structPayload()), 42);
  }
  // The original and the copy own separate payloads, so the destroy hook runs once for each.
  EXPECT_EQ(gDestroyed, 2);
}

// The payload lies at the fixed distance kStructPayloadOffset from the start of its block, which
// is how a bare payload pointer can lead back to the counted value. Changing the header size
// without that constant would break fromStructPayload.
TEST(ValueStruct, PayloadMapsBackToItsValue) {
  const Value v = NewCounted(9);
  EXPECT_TRUE(v.isStruct(kCounted));
  EXPECT_FALSE(v.isStruct(kTokenDescriptor));
  EXPECT_TRUE(v.asStruct(kTokenDescriptor).isNull());
  EXPECT_EQ(v.asStruct(kCounted).word(), v.word());
  const Value back = Value::fromStructPayload(v.structPayload());
  EXPECT_EQ(back.word(), v.word());
  // Only v and back count here; the temporary that asStruct returned gave up its reference at the
  // end of its statement.
  EXPECT_EQ(v.refCount(), 2u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(v.structPayload()) - reinterpret_cast<uint8_t*>(blockOf(v.word())),
            static_cast<ptrdiff_t>(kStructPayloadOffset));
}

TEST(ValueStruct, NewStructReleasesWhatTheHolderNamed) {
  gDestroyed = 0;
  Value holder = NewCounted(1);
  *static_cast<int*>(newStruct(kCounted, holder)) = 2;
  // One destruction is the old struct being released when the holder is refilled. The new one is
  // still alive, with the holder as its single reference.
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(holder.refCount(), 1u);
}

TEST(TrackedBlocks, IterationTakesReferencesAndSurvivesFrees) {
  RuntimeImpl& rt = runtimeImpl();
  // Other tracked blocks may already exist in the process, so the counts are checked relative to
  // this one.
  const size_t before = rt.trackedBlockCount();
  std::vector<Value> refs;
  for (int i = 0; i < 5; ++i) refs.push_back(ValueRefStruct::create(kCacheRefDescriptor, Value::fromInt(i)));
  EXPECT_EQ(rt.trackedBlockCount(), before + 5);

  // An iteration starts with state 0, and the call that finds no more blocks sets it back to 0.
  int state = 0;
  Value out;
  std::vector<Word> seen;
  while (rt.nextTrackedBlock(state, out)) {
    // Only the word is kept, which adds no reference. out alone keeps the current block alive
    // until the next step replaces it.
    seen.push_back(out.word());
    if (seen.size() == 1) refs[1].reset();  // freeing a block the cursor has not reached yet
  }
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(out.isNull()) << "the end leaves the holder unchanged";
  // After the last step out still holds a block, and unless it is let go here the count checked
  // below would stay one too high.
  out.reset();
  for (size_t i = 0; i < refs.size(); ++i) {
    const bool found = std::find(seen.begin(), seen.end(), refs[i].word()) != seen.end();
    // refs[1] was reset during the walk and now holds null, so there is no word left to look for.
    if (i == 1) continue;
    EXPECT_TRUE(found) << i;
  }
  refs.clear();
  EXPECT_EQ(rt.trackedBlockCount(), before);

  // Rewinding resets the cursor: the iteration then finds nothing more.
  const Value one = ValueRefStruct::create(kCacheRefDescriptor, Value());
  state = 0;
  ASSERT_TRUE(rt.nextTrackedBlock(state, out));
  // The rewind comes in the middle of a walk. The next call then reports the end and clears state,
  // so a caller's loop stops instead of starting again from the first block.
  rt.rewindTrackedBlocks();
  EXPECT_FALSE(rt.nextTrackedBlock(state, out));
  EXPECT_EQ(state, 0);
}

TEST(Atoms, PredefinedIndicesHoldTheirTexts) {
  struct Case {
    uint32_t index;
    const char* text;
  };
  // These numbers must not move, since code may name a predefined atom by its index alone. A row
  // added or dropped in the atom list would shift the later ones and fail here.
  const Case cases[] = {{43, "Buffer"}, {45, "CacheRef"}, {74, "Date"}, {76, "Dict"}, {77, "Double"}, {78, ""},
                        {88, "LazyCacheRef"}, {89, "LazyRef"}, {90, "Long"}, {95, "MutableCacheRef"},
                        {96, "MutableRef"}, {97, "MutableRef::accessor"}, {105, "QName"}, {114, "Set"},
                        {115, "StringBuffer"}, {116, "Token"}, {119, "URL"}, {121, "Value"}, {122, "ValueRef"},
                        {123, "Vector"}, {124, "WeakRef"}, {564, "file"}, {1354, "token"}, {1466, "xhtml"},
                        {1480, "xpath::XPathExpression"}, {1481, "xpath::XPathExpressionOrSimpleType"}};
  for (const Case& c : cases) {
    const String a = String::cast(runtime().atomAt(c.index));
    EXPECT_EQ(a.view(), c.text) << c.index;
    EXPECT_EQ(a.atomIndex(), c.index);
    EXPECT_EQ(String::intern(std::string_view(c.text)).word(), a.word()) << "interning finds the predefined atom";
  }
  // Indices start at 1, so the loop includes kPredefinedAtomCount itself. The assertions stop at
  // the first wrong atom instead of reporting each one after it.
  for (uint32_t p = 1; p <= kPredefinedAtomCount; ++p) {
    const String a = String::cast(runtime().atomAt(p));
    ASSERT_EQ(a.atomIndex(), p);
    ASSERT_EQ(a.kind(), kKindASCIIString);
  }
  EXPECT_TRUE(String::empty().isAtom());
  EXPECT_EQ(String::empty().atomIndex(), uint32_t{kAtomEmpty});
}

TEST(Atoms, CopyPredefinedAtoms) {
  // The fifth word is a guard: four atoms are asked for, so it must still be 0 afterwards. Atom 1
  // goes to words[0], hence the i + 1 in the comparison.
  Word words[5] = {};
  runtime().copyPredefinedAtoms(words, 4);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(words[i], runtime().atomAt(i + 1).word());
  EXPECT_EQ(words[4], 0u);
}

TEST(Atoms, AtomAt) {
  // Index 0 belongs to no atom. Together with an index past the table it must give null and not
  // read outside the entries.
  EXPECT_TRUE(runtime().atomAt(0).isNull());
  EXPECT_FALSE(runtime().atomAt(kPredefinedAtomCount).isNull());
  EXPECT_TRUE(runtime().atomAt(1u << 30).isNull()) << "beyond the table";
  String a = String::intern(std::string_view("atomAt probe"));
  EXPECT_EQ(runtime().atomAt(a.atomIndex()).word(), a.word());
  EXPECT_EQ(a.refCount(), 1u) << "the lookup's reference went with its holder";
  // The index has to be read before the reset, because a is null afterwards.
  const uint32_t index = a.atomIndex();
  a.reset();
  EXPECT_TRUE(runtime().atomAt(index).isNull()) << "a free index answers null";
}

TEST(Atoms, InterningSameTextGivesTheSameAtom) {
  String a("interned text");
  String b("interned text");
  EXPECT_NE(a.word(), b.word());
  const String ia = String::intern(a);
  const String ib = String::intern(b);
  EXPECT_EQ(ia.word(), ib.word());
  // Interning a string that is not yet known turns its own block into the atom, without a copy.
  // Interning b then finds that block and leaves b a plain string.
  EXPECT_EQ(ia.word(), a.word()) << "the first string interned becomes the atom";
  EXPECT_FALSE(b.isAtom());
  EXPECT_EQ(String::intern(ia).word(), ia.word()) << "interning an atom yields itself";
  EXPECT_EQ(String::findAtom("interned text").word(), ia.word());
  EXPECT_TRUE(String::findAtom("never interned text").isNull());
  // Only strings can be interned; another kind of value gives null.
  EXPECT_TRUE(runtime().intern(Value::fromInt(3)).isNull());
}

TEST(Atoms, DeadAtomSlotAndIndexAreReused) {
  RuntimeImpl& rt = runtimeImpl();
  String a = String::intern(std::string_view("short-lived atom"));
  const uint32_t index = a.atomIndex();
  const auto before = rt.atomTableState();
  a.reset();
  const auto after = rt.atomTableState();
  EXPECT_EQ(after.atoms, before.atoms - 1);
  EXPECT_EQ(after.emptySlots, before.emptySlots) << "the slot is left deleted";
  // The freed index is the next one handed out, so an index kept after its atom has died can come
  // to name a different text.
  EXPECT_EQ(after.nextFreeIndex, index) << "the index heads the free list";
  const String again = String::intern(std::string_view("short-lived atom"));
  EXPECT_EQ(again.atomIndex(), index);
  EXPECT_EQ(rt.atomTableState().emptySlots, before.emptySlots) << "the deleted slot was reused";
}

TEST(Atoms, ADyingAtomIsNeverHandedOut) {
  // Another thread has just dropped the last reference (count 0) but not yet taken the atom out of
  // the table: lookups must not revive it, and interning its text makes a new atom.
  RuntimeImpl& rt = runtimeImpl();
  String dying = String::intern(std::string_view("dying atom"));
  Block* b = blockOf(dying.word());
  const uint32_t index = dying.atomIndex();
  // detach gives up the reference without releasing it, so from here on the test has to dispose of
  // the block by hand.
  const Word word = dying.detach();
  b->header.store(kKindASCIIString << kKindShift | 0);  // the count has gone to 0

  EXPECT_TRUE(rt.atomAt(index).isNull());
  EXPECT_TRUE(String::findAtom("dying atom").isNull());
  EXPECT_EQ(atomIndexOf(b).load(), 0u) << "the lookup took it out of the table";
  const String fresh = String::intern(std::string_view("dying atom"));
  // The old block has not been freed yet, so its address cannot have been used again and a
  // different word proves that the atom is new.
  EXPECT_NE(fresh.word(), word);
  EXPECT_TRUE(fresh.isAtom());

  // The dying thread now finishes: removing it again changes nothing, then the block is freed.
  const auto before = rt.atomTableState();
  // The block's index is already 0, which tells removeAtom that there is nothing to take out. A
  // removal by text alone would hit fresh, which has the same text.
  rt.removeAtom(b);
  EXPECT_EQ(rt.atomTableState().atoms, before.atoms);
  EXPECT_EQ(String::findAtom("dying atom").word(), fresh.word());
  rt.freeBlock(b);
}

TEST(Atoms, TableAfterStartUp) {
  // Run in a fresh process, so that no other test has interned anything first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which check failed: 1 for the table size, atom count or first free index,
  // 2 for the empty slots and 3 for the index given to the first new atom. Log2 size 12 means 4096
  // slots, one of them taken by each predefined atom.
  EXPECT_EXIT(
      {
        const auto s = runtimeImpl().atomTableState();
        if (s.log2Size != 12 || s.atoms != kPredefinedAtomCount || s.nextFreeIndex != 1500) std::exit(1);
        if (s.emptySlots != 4096 - kPredefinedAtomCount) std::exit(2);
        const String next = String::intern(std::string_view("the first atom after start-up"));
        std::exit(next.atomIndex() == 1500 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Atoms, GrowthAndRebuildKeepEveryAtom) {
  RuntimeImpl& rt = runtimeImpl();
  const auto start = rt.atomTableState();
  std::vector<String> atoms;
  // 6000 atoms cannot fit in the 4096 slots of the starting table, so it must grow while earlier
  // atoms are in use.
  for (int i = 0; i < 6000; ++i) atoms.push_back(String::intern(std::string_view("grow-" + std::to_string(i))));
  const auto grown = rt.atomTableState();
  EXPECT_GE(grown.log2Size, 13u);
  // Half of the slots must still be empty. With 8192 slots, 6000 atoms would leave at most 2192,
  // so the table has in fact grown to 16384 slots or more.
  EXPECT_GE(grown.emptySlots, (1u << grown.log2Size) / 2);
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(String::findAtom("grow-" + std::to_string(i)).word(), atoms[i].word());
    ASSERT_EQ(rt.atomAt(atoms[i].atomIndex()).word(), atoms[i].word());
  }
  // Release every other one, then intern them again: the table keeps working through the deleted slots.
  for (int i = 0; i < 6000; i += 2) atoms[i].reset();
  for (int i = 0; i < 6000; i += 2) atoms[i] = String::intern(std::string_view("grow-" + std::to_string(i)));
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(String::findAtom("grow-" + std::to_string(i)).word(), atoms[i].word());
  atoms.clear();
  // Growth may keep the larger table, but the atoms must all be gone, so only their number is
  // compared with the start.
  EXPECT_EQ(rt.atomTableState().atoms, start.atoms);
}

TEST(Lookup2, SpreadsAndDependsOnEveryByte) {
  const char text[] = "abcdefghijklmnopqrstuvwxyz";
  // Lookup2 takes 12 bytes at a time, so lengths 0 to 26 cover every size of leftover tail after
  // zero blocks, and inputs of one and two whole blocks.
  for (size_t n = 0; n <= 26; ++n) {
    const uint32_t h = lookup2(text, n, 0);
    EXPECT_NE(h, lookup2(text, n, 1)) << n;
    // Only the last byte is changed, but as n runs from 1 to 26 each position is the last one
    // once. Length 0 has no byte to change.
    if (n) {
      std::string changed(text, n);
      changed[n - 1] ^= 1;
      EXPECT_NE(h, lookup2(changed.data(), n, 0)) << n;
    }
  }
}

}  // namespace
}  // namespace vqt
