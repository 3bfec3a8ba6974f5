#include "velloria/objectstore/NameTree.h"

#include <gtest/gtest.h>

#include <string>

#include "ObjectTestUtil.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

using testing::Describe;

std::span<const uint8_t> S(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(NameTree, KeyOrder) {
  EXPECT_LT(NameTree::CompareKey(S("a"), S("ab")), 0);
  EXPECT_GT(NameTree::CompareKey(S("ab"), S("a")), 0);
  EXPECT_EQ(NameTree::CompareKey(S("ab"), S("ab")), 0);
  EXPECT_GT(NameTree::CompareKey(S("\xE9"), S("z")), 0);  // unsigned bytes
  EXPECT_LT(NameTree::CompareKey(S(""), S("a")), 0);
}

TEST(NameTree, LookupTable) {
  testing::TestStore store;
  store.Add(1, "<</Kids [2 0 R 3 0 R]>>");
  store.Add(2, "<</Limits [(a) (m)] /Names [(b) 1 (a) 2 (c) 4 0 R]>>");
  store.Add(3, "<</Limits [(k) (z)] /Kids [5 0 R]>>");
  store.Add(4, "(four)");
  store.Add(5, "<</Limits [(k) (z)] /Names [(l) (ell) (z) 26 (\\351) 233]>>");
  store.Add(6, "<</Names [(x) 1] /Kids [5 0 R]>>");
  struct Case {
    int32_t root;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {1, "a", "2"},        // unsorted leaf searched completely
      {1, "b", "1"},
      {1, "c", "(four)"},   // the value is resolved
      {1, "ab", "null"},    // (a) does not match (ab)
      {1, "l", "null"},     // (l) lies within the first kid's limits: only that kid is tried
      {1, "z", "26"},
      {1, "zz", "null"},
      {1, "\xE9", "null"},  // 0xE9 sorts after z
      {5, "\xE9", "233"},
      {6, "l", "null"},     // Names wins over Kids
      {6, "x", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Describe(NameTree::Lookup(store.Get(c.root).AsDictionary(), c.key)), c.expected);
  }
}

TEST(NameTree, MalformedNodes) {
  const char* nodes[] = {
      "<</Names 5>>",
      "<</Names [1 2]>>",
      "<</Names [(a)]>>",
      "<<>>",
      "<</Kids [7]>>",
      "<</Kids [<</Names []>>]>>",
      "<</Kids [<</Limits [1 (z)]>>]>>",
      "<</Kids [<</Limits [(a) 2]>>]>>",
  };
  for (const char* text : nodes) {
    SCOPED_TRACE(text);
    testing::TestStore store;
    store.Add(1, text);
    EXPECT_EQ(mira::testkit::ErrorCode([&] { NameTree::Lookup(store.Get(1).AsDictionary(), "a"); }),
              kVellorRuntimeCorruptDataErr);
  }
}

TEST(NameTree, CyclicKidsFailCleanly) {
  testing::TestStore store;
  store.Add(1, "<</Limits [(a) (z)] /Kids [1 0 R]>>");
  EXPECT_EQ(mira::testkit::ErrorCode([&] { NameTree::Lookup(store.Get(1).AsDictionary(), "m"); }),
            kVellorRuntimeStackLimitErr);
}

}  // namespace
}  // namespace velloria::pdf::store
