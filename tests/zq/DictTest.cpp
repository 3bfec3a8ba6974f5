/*
 * Exercises Dict through its public calls and checks the results against known capacities, orders
 * and reference counts, and finally against a std::map model. Two forms matter throughout: a small
 * dictionary keeps its keys sorted, and a larger one is hashed. Keys are compared as words, so
 * integers match by value while strings match only when they are the same interned block. The
 * helpers box integers and collect keys in iteration order, which lets a test check the sorted
 * form directly.
 */
#include "zq/Dict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zq/Lookup2.h"
#include "zq/String.h"

namespace vqt {
namespace {

Value I(int32_t n) { return Value::fromInt(n); }

// Position 0 serves both as the start and as the end signal: nextEntry takes the last position and
// returns 0 once no entry is left. The vector holds bare words and takes no reference, so the keys
// must be kept alive elsewhere.
std::vector<Word> keysInOrder(const Dict& d) {
  std::vector<Word> keys;
  const Word* k;
  Word* v;
  for (size_t pos = d.nextEntry(0, &k, &v); pos; pos = d.nextEntry(pos, &k, &v)) keys.push_back(*k);
  return keys;
}

TEST(Dict, KeyHashIsLookup2OfTheWholeWord) {
  std::mt19937_64 rng(8);
  for (int i = 0; i < 1000; ++i) {
    // The shift runs from 0 to 63, so the sample covers words of every magnitude, not just ones
    // with high bits set.
    const uint64_t n = rng() >> (i % 64);
    unsigned char bytes[8];
    // Lowest byte first, whatever the host's byte order: n = 0x0102 gives bytes 02 01 followed by
    // six zeros.
    for (int k = 0; k < 8; ++k) bytes[k] = static_cast<unsigned char>(n >> (8 * k));
    ASSERT_EQ(lookup2Of64(n), lookup2(bytes, 8, 0)) << n;
  }
}

TEST(Dict, TurnsHashedWithThirtyTwoSlotsAtTheSeventeenthInsertion) {
  Dict d(1);
  std::vector<int32_t> keys;
  // Seventeen distinct keys from -56 to 56. The shuffle has a fixed seed, so they arrive unsorted
  // but in the same order on each run with a given library.
  for (int32_t i = -8; i < 9; ++i) keys.push_back(i * 7);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
  const size_t capacities[] = {1, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16};
  // Capacity doubles only when the next pair does not fit: the fifth pair (i = 4) takes it from 4
  // to 8 and the ninth from 8 to 16.
  for (size_t i = 0; i < 16; ++i) {
    d.set(I(keys[i]), I(i));
    EXPECT_FALSE(d.isHashed()) << i;
    EXPECT_EQ(d.capacity(), capacities[i]) << i;
  }
  std::vector<Word> want;
  for (size_t i = 0; i < 16; ++i) want.push_back(I(keys[i]).word());
  // The comparison is signed. As unsigned words the negative keys would sort after the positive
  // ones.
  std::sort(want.begin(), want.end(), [](Word a, Word b) { return static_cast<intptr_t>(a) < static_cast<intptr_t>(b); });
  EXPECT_EQ(keysInOrder(d), want) << "ascending, negative keys first";

  d.set(I(keys[16]), I(16));
  EXPECT_TRUE(d.isHashed());
  EXPECT_EQ(d.capacity(), 32u);
  EXPECT_EQ(d.count(), 17u);
  // The values must survive the move from the sorted to the hashed form, where every pair gets a
  // new place.
  for (size_t i = 0; i < 17; ++i) EXPECT_EQ(d.get(I(keys[i])).toInt(), static_cast<int32_t>(i));
}

TEST(Dict, SortedOrderIsTotalOverEveryWord) {
  // Under a 32-bit wrapped difference the words 3, 0x60000003 and 0xC0000003 (the integers 0,
  // 0x18000000 and 0x30000000) would form a cycle and bisection would miss keys.
  const int32_t keys[] = {0x30000000, 0, 0x18000000, -0x30000000, 5, -1};
  Dict d(20);
  for (int32_t k : keys) d.set(I(k), I(k));
  for (int32_t k : keys) d.set(I(k), I(k));  // a second insertion finds each key
  // A bisection that missed a present key would have inserted it again, and the count would exceed
  // 6.
  EXPECT_EQ(d.count(), 6u);
  for (int32_t k : keys) EXPECT_EQ(d.get(I(k)).toInt(), k) << k;
  std::vector<Word> order = keysInOrder(d);
  std::vector<int32_t> ints;
  for (Word w : order) ints.push_back(Value::borrow(w).toInt());
  EXPECT_EQ(ints, (std::vector<int32_t>{-0x30000000, -1, 0, 5, 0x18000000, 0x30000000}));
}

TEST(Dict, LookupModes) {
  Dict d(4);
  EXPECT_EQ(d.lookup(I(1), Dict::kFind), nullptr);
  EXPECT_EQ(d.count(), 0u) << "mode 0 never changes the dictionary";
  // Inserting gives the new entry a null value and returns the address of its value word, which
  // the caller then fills in. Writing a bare word is enough here because an integer is held in the
  // word itself.
  Word* v = d.lookup(I(1), Dict::kFindOrInsert);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, kNullWord);
  *v = I(10).word();
  EXPECT_EQ(d.lookup(I(1), Dict::kFindOrInsert), v);
  EXPECT_EQ(d.count(), 1u) << "mode 1 on a present key";
  // Removal returns null even when the key was present, so the result does not tell whether
  // anything was removed.
  EXPECT_EQ(d.lookup(I(1), Dict::kRemove), nullptr);
  EXPECT_EQ(d.count(), 0u);
  EXPECT_TRUE(d.get(I(1)).isNull());

  // Keys are words: two strings with one text differ unless interned.
  const String a("key"), b("key");
  d.set(a, I(1));
  EXPECT_TRUE(d.get(b).isNull());
  d.set(String::intern(a), I(2));
  EXPECT_EQ(d.get(String::intern(b)).toInt(), 2);
}

TEST(Dict, RemovedSlotIsReusedAndReferencesAreReleased) {
  Dict d(0);
  // Asking for the hashed form explicitly gives 16 slots with no entries, so slot reuse can be
  // tested without first inserting seventeen keys.
  d.reserve(0, true);
  ASSERT_TRUE(d.isHashed());
  EXPECT_EQ(d.capacity(), 16u);
  const String value("a value");
  const String key = String::intern(std::string_view("zq-dict-test-key"));
  d.set(key, value);
  // One reference belongs to the local handle and one to the dictionary.
  EXPECT_EQ(value.refCount(), 2u);
  // Taken while the pair is present. Had the second insertion used a fresh slot instead of the
  // deleted one, the state would differ afterwards.
  const size_t state = d.record()->hashState;
  d.remove(key);
  EXPECT_EQ(value.refCount(), 1u);
  d.set(key, value);
  EXPECT_EQ(d.record()->hashState, state) << "the deleted slot took the pair again";
  // Clearing drops the references and resets the hash state but keeps the 16 slots.
  d.clear();
  EXPECT_EQ(value.refCount(), 1u);
  EXPECT_EQ(d.record()->hashState, 1u);
  EXPECT_EQ(d.count(), 0u);
  EXPECT_EQ(d.capacity(), 16u);
}

TEST(Dict, TextFormsAndCopies) {
  Dict d(2);
  // Key 2 goes in first, yet the text starts with key 1, because the sorted form decides the
  // order.
  d.set(I(2), String("b"));
  d.set(I(1), String("a"));
  EXPECT_EQ(Value::toString(d).view(), "1:a;2:b");
  EXPECT_EQ(Value::toString(Dict(1)).view(), "");

  Dict big(1);
  for (int i = 0; i < 20; ++i) big.set(I(i), I(i * i));
  ASSERT_TRUE(big.isHashed());
  ASSERT_EQ(big.capacity(), 32u);
  // The copy must keep the hashed form and its capacity, and must also find each key through its
  // own table.
  const Dict copy = Dict::cast(Value::copyBlock(big));
  EXPECT_TRUE(copy.isHashed());
  EXPECT_EQ(copy.capacity(), 32u);
  EXPECT_EQ(copy.count(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(copy.get(I(i)).toInt(), i * i);
}

// A model check: random inserts, finds and removals of small integers (negative ones included) and
// atoms, across the switch to hashing, rebuilds at the same and a larger size, and deleted-slot
// reuse. Every present key is always found, the sorted form iterates in ascending order, and a copy
// equals its source.
TEST(Dict, AgreesWithAStdMapModel) {
  // The pool owns the 80 integers and 60 atoms for the whole test. The model stores bare words as
  // keys, so those words stay valid only because the pool holds the values.
  std::vector<Value> keyPool;
  for (int32_t i = -40; i < 40; ++i) keyPool.push_back(I(i * 1009));
  for (int i = 0; i < 60; ++i) keyPool.push_back(String::intern(std::string_view("zq-model-" + std::to_string(i))));
  std::mt19937 rng(38);
  for (int round = 0; round < 40; ++round) {
    // Starting capacities of 0 to 23 make rounds begin on both sides of 16 entries.
    Dict d(rng() % 24);
    std::map<Word, int32_t> model;
    // Between 8 and 139 keys are in play. A narrow range repeats keys often and so causes many
    // overwrites and removals.
    const size_t range = 8 + rng() % (keyPool.size() - 8);
    for (int step = 0; step < 600; ++step) {
      const Value& key = keyPool[rng() % range];
      // Half of the steps insert, a quarter remove and a quarter look up. Removals may name absent
      // keys, which must leave both sides unchanged.
      switch (rng() % 4) {
        case 0:
        case 1: {
          const int32_t v = static_cast<int32_t>(rng() % 1000);
          d.set(key, I(v));
          model[key.word()] = v;
          break;
        }
        case 2:
          d.remove(key);
          model.erase(key.word());
          break;
        default: {
          const Word* found = d.lookup(key, Dict::kFind);
          const auto it = model.find(key.word());
          ASSERT_EQ(found != nullptr, it != model.end());
          if (found) {
            ASSERT_EQ(Value::borrow(*found).toInt(), it->second);
          }
        }
      }
      ASSERT_EQ(d.count(), model.size());
      if (step % 50 == 49) {
        for (const auto& [k, v] : model) ASSERT_EQ(d.get(Value::borrow(k)).toInt(), v) << "round " << round;
        const std::vector<Word> keys = keysInOrder(d);
        ASSERT_EQ(keys.size(), model.size());
        // Only the sorted form promises an order, so a hashed dictionary is checked by key count
        // and lookups alone.
        if (!d.isHashed()) {
          ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](Word a, Word b) {
            return static_cast<intptr_t>(a) < static_cast<intptr_t>(b);
          }));
        }
        const Dict copy = Dict::cast(Value::copyBlock(d));
        ASSERT_EQ(copy.count(), d.count());
        for (const auto& [k, v] : model) ASSERT_EQ(copy.get(Value::borrow(k)).toInt(), v);
      }
    }
    // Goes through the whole pool, so keys already absent are removed too, and the count must
    // still end at exactly 0.
    for (const Value& key : keyPool) d.remove(key);
    EXPECT_EQ(d.count(), 0u);
  }
}

}  // namespace
}  // namespace vqt
