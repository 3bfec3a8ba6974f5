// The user-bookmark text: what is written (members, order, pretty-printing, floats that read back
// as the same 32-bit floats) and how the tolerant reader treats text from outside: wrong-shaped
// elements are dropped one by one, never the whole list.
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LibraryTestSupport.h"
#include "reader_ios_src/QorBookmarkUtils.h"

namespace library_test {
namespace {

using mira::platform::Ref;

// Returns the float's bit pattern, copied with memcpy because reading a float through an integer
// pointer is undefined. Comparing patterns is stricter than ==, which calls 0.0f and -0.0f equal
// although their sign bits differ.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The text is compared twice: once parsed, so that it is an empty array whatever its spacing, and
// once byte for byte with emptyUserBookmarkString(), so that both ways of getting the empty text
// agree.
TEST(QorBookmarkUtils, AnEmptyListIsTheEmptyArrayBothWays) {
  const QorBookmarkUtils& utils = QorBookmarkUtils::shared();
  const std::string text = utils.jsonStringFromBookmarksArray({});
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::array());
  EXPECT_EQ(text, utils.emptyUserBookmarkString());
  EXPECT_TRUE(utils.bookmarksArrayFromJSONString(text).empty());
  // No file keeps a text of its own: every path gives the empty list's text.
  for (const char* path : {"/nonexistent/a.pdf", "", "relative.pdf"})
    EXPECT_EQ(utils.userBookmarksJSONStringForFile(path), utils.emptyUserBookmarkString()) << path;
}

TEST(QorBookmarkUtils, ARoundTripKeepsNamesPagesOrderAndTheSameFloats) {
  // Ten values spread over five bookmarks: bookmark i takes zoom from index 2i, x from 2i + 1 and
  // y from 9 - i, so bookmark 4 uses indexes 8, 9 and 5. They include the largest float, the
  // smallest denormal and 16777217, which a 32-bit float already rounds to 16777216.
  const float floats[] = {0.1f, 1.0f / 3.0f, 1.5f, -2.75f, 1e-7f, std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(), 0.0f, 16777217.0f, 0.7f};
  MiraUserBookmarkArray list;
  // Besides a plain name these are non-ASCII text, an empty name, which must not count as a
  // missing one, and a quote with a backslash, which the writer has to escape.
  const char* names[] = {"Page 1", "Seite 2 – Übersicht", "目次", "", "quote \" and \\ backslash"};
  const int32_t pages[] = {0, 1, 249, std::numeric_limits<int32_t>::max(), 7};
  for (size_t i = 0; i < 5; ++i)
    list.push_back(MiraUserBookmark::initWithName(names[i], floats[i * 2], pages[i], floats[i * 2 + 1], floats[9 - i]));

  const std::string text = QorBookmarkUtils::shared().jsonStringFromBookmarksArray(list);
  // A raw line break can come only from the formatting: no name holds one, and JSON would escape
  // it inside a string.
  EXPECT_NE(text.find('\n'), std::string::npos) << "written pretty-printed";
  const auto back = QorBookmarkUtils::shared().bookmarksArrayFromJSONString(text);
  // Fatal on purpose: the loop below indexes back with the positions of list, so a dropped
  // bookmark must end the test here.
  ASSERT_EQ(back.size(), list.size()) << text;
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(back[i]->name(), list[i]->name());
    EXPECT_EQ(back[i]->pageNum(), list[i]->pageNum());
    EXPECT_EQ(Bits(back[i]->zoom()), Bits(list[i]->zoom())) << i;
    EXPECT_EQ(Bits(back[i]->xRatio()), Bits(list[i]->xRatio())) << i;
    EXPECT_EQ(Bits(back[i]->yRatio()), Bits(list[i]->yRatio())) << i;
  }
}

TEST(QorBookmarkUtils, EachElementHasExactlyTheMembersOfTheFormat) {
  const auto text = QorBookmarkUtils::shared().jsonStringFromBookmarksArray(
      {MiraUserBookmark::initWithName("Page 4", 2.0f, 3, 0.25f, 0.5f)});
  const auto j = nlohmann::json::parse(text);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 1u);
  const auto& e = j[0];
  // The size together with the three at() lookups fixes the set of members: at() throws for a
  // missing key, and a fourth member would change the size.
  EXPECT_EQ(e.size(), 3u);
  EXPECT_EQ(e.at("name"), "Page 4");
  EXPECT_EQ(e.at("zoom"), 2.0);
  const auto& loc = e.at("location");
  EXPECT_EQ(loc.size(), 3u);
  // Checked apart from the value, because the JSON library finds 3 and 3.0 equal and the
  // comparison alone would let a page written as a float pass.
  EXPECT_TRUE(loc.at("page-num").is_number_integer());
  EXPECT_EQ(loc.at("page-num"), 3);
  EXPECT_EQ(loc.at("x-ratio"), 0.25);
  EXPECT_EQ(loc.at("y-ratio"), 0.5);
}

// Each text holds a good element named "A" before and "C" after the one under test ("B").
TEST(QorBookmarkUtils, TheReaderDropsOnlyTheWrongShapedElement) {
  // The page is read only for kept rows. The rows fix the order of the reader's checks: 3.7 is
  // kept as page 3, but -0.5 is dropped although cutting its fraction would give 0. 2147483648 is
  // one more than the largest int32_t.
  const struct {
    const char* middle;
    bool kept;
    int32_t page;
  } rows[] = {
      {R"({"name":"B","zoom":1,"location":{"page-num":5,"x-ratio":0,"y-ratio":0}})", true, 5},
      {R"({"name":"B","zoom":1,"location":{"page-num":3.7,"x-ratio":0,"y-ratio":0}})", true, 3},
      {R"({"name":"B","zoom":1,"location":{"page-num":5,"x-ratio":0,"y-ratio":0},"extra":[1]})", true, 5},
      {R"({"name":"B","zoom":1,"location":{"page-num":"5","x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":1})", false, 0},
      {R"({"name":"B","zoom":1,"location":[5,0,0]})", false, 0},
      {R"({"zoom":1,"location":{"page-num":5,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":7,"zoom":1,"location":{"page-num":5,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":"1","location":{"page-num":5,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":true,"location":{"page-num":5,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":1,"location":{"page-num":5,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":1,"location":{"page-num":5,"x-ratio":null,"y-ratio":0}})", false, 0},
      // Pages from outside that no document has: negative, or beyond 32 bits.
      {R"({"name":"B","zoom":1,"location":{"page-num":-1,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":1,"location":{"page-num":-0.5,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":1,"location":{"page-num":2147483648,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":1,"location":{"page-num":18446744073709551615,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"({"name":"B","zoom":1,"location":{"page-num":1e300,"x-ratio":0,"y-ratio":0}})", false, 0},
      // A number no 32-bit float holds.
      {R"({"name":"B","zoom":1e300,"location":{"page-num":5,"x-ratio":0,"y-ratio":0}})", false, 0},
      {R"("B")", false, 0},
      {R"([])", false, 0},
      {R"(null)", false, 0},
  };
  const std::string good = R"({"name":"%","zoom":1,"location":{"page-num":0,"x-ratio":0.5,"y-ratio":0.5}})";
  // Puts the name in place of the single '%', giving a neighbour that is well formed in every row.
  auto named = [&good](const char* n) {
    std::string s = good;
    s.replace(s.find('%'), 1, n);
    return s;
  };
  for (const auto& r : rows) {
    const std::string text = "[" + named("A") + "," + r.middle + "," + named("C") + "]";
    const auto list = QorBookmarkUtils::shared().bookmarksArrayFromJSONString(text);
    std::vector<std::string> got;
    for (const auto& b : list) got.push_back(b->name());
    const std::vector<std::string> want = r.kept ? std::vector<std::string>{"A", "B", "C"} : std::vector<std::string>{"A", "C"};
    EXPECT_EQ(got, want) << r.middle;
    // Index 1 is "B" only when all three elements survived. The EXPECT above does not stop the
    // test, so the size is asked again before indexing.
    if (r.kept && list.size() == 3) {
      EXPECT_EQ(list[1]->pageNum(), r.page) << r.middle;
    }
  }
}

// The object in the list would be a good element inside an array, but is not accepted on its own.
// "[1,2,3]" is an array and becomes empty only because each of its elements is dropped.
TEST(QorBookmarkUtils, TextThatIsNoArrayOfBookmarksReadsAsAnEmptyList) {
  for (const char* text : {"", "not json", "[", R"({"name":"A","zoom":1,"location":{"page-num":0,"x-ratio":0,"y-ratio":0}})",
                           "3", "\"text\"", "null", "[1,2,3]", "\xff\xfe[]"})
    EXPECT_TRUE(QorBookmarkUtils::shared().bookmarksArrayFromJSONString(text).empty()) << text;
  // Deep nesting is no array of bookmarks either, and does not bring the reader down.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The text opens 100000 arrays before it closes one, so a reader that called itself for each
  // level would need that many stack frames.
  EXPECT_TRUE(QorBookmarkUtils::shared().bookmarksArrayFromJSONString(deep).empty());
}

}  // namespace
}  // namespace library_test
