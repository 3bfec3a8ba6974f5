#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StoreTestSupport.h"
#include "testkit/PdfBuilder.h"
#include "velloria/io/RangeSet.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {
namespace {

using data_io::RangeSet;

std::vector<std::pair<uint64_t, uint64_t>> List(const RangeSet& set) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& [start, r] : set.ranges()) out.push_back({start, r.end});
  return out;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(RangeSetAdd, MergesOverlappingAndTouchingRanges) {
  struct Case {
    Ranges initial;
    std::pair<uint64_t, uint64_t> add;
    Ranges expected;
  };
  const Case cases[] = {
      {{{0, 5}, {10, 12}}, {5, 10}, {{0, 12}}},
      {{{0, 10}}, {10, 20}, {{0, 20}}},
      {{{0, 10}}, {2, 8}, {{0, 10}}},
      {{{5, 10}}, {0, 2}, {{0, 2}, {5, 10}}},
      {{{5, 10}, {20, 30}, {40, 50}}, {8, 45}, {{5, 50}}},
      {{{5, 10}}, {7, 7}, {{5, 10}}},
      {{{5, 10}}, {9, 3}, {{5, 10}}},
  };
  for (const Case& c : cases) {
    RangeSet set;
    for (const auto& [s, e] : c.initial) set.Add(s, e);
    set.Add(c.add.first, c.add.second);
    EXPECT_EQ(List(set), c.expected) << c.add.first << ".." << c.add.second;
  }
}

TEST(LinearizationRanges, FilesThatAreNotLinearizedAskForEverything) {
  const std::string bytes = mira::testkit::PdfBuilder::Pages({"0 0 m 1 1 l S", "BT ET"});
  auto store = testing::OpenBytes(bytes);
  const Ranges whole = {{0, bytes.size()}};
  EXPECT_EQ(List(GetAuthenticationRanges(*store)), whole);
  EXPECT_EQ(List(GetHintRanges(*store)), whole);
  EXPECT_EQ(List(GetFirstPageRanges(*store)), whole);
  EXPECT_EQ(List(GetPageRanges(*store, 1)), whole);
}

}  // namespace
}  // namespace velloria::pdf::store
