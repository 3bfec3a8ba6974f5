// Page labels: the number texts of every style and their inverse, labels of documents with and
// without /PageLabels, and label trees that are damaged, cyclic or very deep.
#include "vellodoc/PDFPageLabels.h"

#include "NavigationFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vellodoc {
namespace {

using testing::NavigationDocument;
using testing::OpenedNavigation;

TEST(PDFPageLabelsTest, NumberTexts) {
  struct Row {
    char style;
    int64_t n;
    const char* text;
  };
  // Letters repeat instead of counting in base 26: 53 is two full rounds and one more, "aaa".
  // Roman and letter texts end at 15 characters, so 3888 and 390 (15 times 26) are the last to fit
  // and the next number gives "?". Zero and below are empty in these styles, while decimal writes
  // the sign and gives "?" above the 32-bit range. The 64-bit extremes must not overflow on the
  // way.
  const Row rows[] = {
      {'D', 1, "1"},        {'D', -3, "-3"},     {'D', 2147483647, "2147483647"},
      {'D', 2147483648LL, "?"},                  {'r', 1, "i"},
      {'r', 4, "iv"},       {'r', 46, "xlvi"},   {'r', 1994, "mcmxciv"},
      {'r', 3888, "mmmdccclxxxviii"},            {'r', 3889, "?"},
      {'r', 0, ""},         {'r', -5, ""},       {'R', 14, "XIV"},
      {'a', 1, "a"},        {'a', 26, "z"},      {'a', 27, "aa"},
      {'a', 52, "zz"},      {'a', 53, "aaa"},    {'a', 390, "zzzzzzzzzzzzzzz"},
      {'a', 391, "?"},      {'a', 0, ""},        {'A', 28, "BB"},
      {'Q', 1, "?"},        {'a', std::numeric_limits<int64_t>::max(), "?"},
      {'r', std::numeric_limits<int64_t>::min(), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.style) + " " + std::to_string(row.n));
    EXPECT_EQ(formatLabelNumber(row.style, row.n), row.text);
  }
}

// Reading accepts more than formatting writes: " +7" and "iiii" have values although no label is
// written so.
TEST(PDFPageLabelsTest, NumberTextsReadBack) {
  struct Row {
    char style;
    const char* text;
    int64_t value;  // -1: not a number text of the style
  };
  // A Roman letter smaller than its right neighbour is subtracted, so "ivx" is 10 - 5 - 1 = 4.
  // Case must match the style, and a letter text must repeat one letter: "aa" is 26 + 1, "ab"
  // nothing. Sixteen characters are still read, seventeen are not. Empty text is 0 for decimal and
  // Roman, but no number for letters.
  const Row rows[] = {
      {'D', "12", 12},   {'D', " +7", 7},   {'D', "", 0},          {'D', "1x", -1},
      {'D', "99999999999999999999999", -1}, {'r', "xlvi", 46},     {'r', "iiii", 4},
      {'r', "iv", 4},    {'r', "", 0},      {'r', "XL", -1},       {'r', "ivx", 4},
      {'R', "XLVI", 46}, {'R', "xlvi", -1}, {'R', "MCM", 1900}, {'R', "XY", -1},      {'R', "XXXXXXXXXXXXXXXX", 160},
      {'R', "XXXXXXXXXXXXXXXXX", -1},       {'a', "a", 1},         {'a', "aa", 27},
      {'a', "ab", -1},   {'a', "", -1},     {'a', "A", -1},        {'A', "ZZ", 52},
      {'A', "zz", -1},   {'A', "AAAAAAAAAAAAAAAAA", -1},           {'Q', "1", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(1, row.style) + " " + row.text);
    std::optional<int64_t> v = parseLabelNumber(row.style, row.text);
    EXPECT_EQ(v.value_or(-1), row.value);
  }
}

std::string Name(PDFDocument& d, double position) { return std::string(d.getPageName(position).view()); }
// Gives the page index of the label, or -1 when no page has it.
double Position(PDFDocument& d, const std::string& label) { return d.getPagePosition(zq::String(label)); }

TEST(PDFPageLabelsTest, DocumentWithoutLabels) {
  OpenedNavigation o(NavigationDocument(12, ""));
  ASSERT_TRUE(o.doc->ready());
  EXPECT_EQ(Name(*o.doc, 0.0), "1");
  // The fraction is cut off, not rounded: 9.7 is page index 9, whose name is "10".
  EXPECT_EQ(Name(*o.doc, 9.7), "10");
  EXPECT_EQ(Position(*o.doc, "10"), 9);
  EXPECT_EQ(Position(*o.doc, "+3"), 2);
  EXPECT_EQ(Position(*o.doc, "12"), 11);
  // Stricter than parseLabelNumber, which skips a leading space: here " 4" finds nothing, though
  // "+3" does. "13" is one past the last page, and the longest text does not fit in 64 bits.
  for (const char* label : {"0", "x", "13", "", " 4", "4 ", "99999999999999999999"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(Position(*o.doc, label), -1);
  }
  // A default-constructed string is tried as well as the one built from empty text above.
  EXPECT_EQ(o.doc->getPagePosition(zq::String()), -1);
  EXPECT_TRUE(o.reports().empty());
}

TEST(PDFPageLabelsTest, LabelRanges) {
  struct Case {
    const char* name;
    int pages;
    const char* labels;                       // the /PageLabels dictionary
    // May be shorter than `pages`; only the names listed are checked.
    std::vector<std::string> names;           // of pages 0, 1, ...
    std::vector<std::pair<const char*, double>> positions;
  };
  // A page's number is its index minus the range's key plus /St: with /St 2 from page 0, page 44
  // is 46, "xlvi". A label is found only inside its range, so "v" is missing where Roman numbering
  // stops after four pages. Pages before the first key, or in a tree without usable ranges, are
  // named by page number, but that name does not lead back to the page. Neither does a prefix
  // without a number, which several pages can share. Key -2147483648 makes page 0 number
  // 2147483649, too large to write.
  const Case cases[] = {
      {"roman then decimal", 6, "<< /Nums [0 << /S /r >> 4 << /S /D >>] >>",
       {"i", "ii", "iii", "iv", "1", "2"},
       {{"iv", 3}, {"1", 4}, {"v", -1}, {"2", 5}, {"3", -1}, {"i", 0}}},
      {"prefix and start", 3, "<< /Nums [0 << /S /D /St 5 /P (A-) >>] >>",
       {"A-5", "A-6", "A-7"},
       {{"A-7", 2}, {"A-4", -1}, {"B-5", -1}, {"A-", -1}}},
      {"prefix only", 3, "<< /Nums [0 << /S /D >> 1 << /P (Cover) >>] >>",
       {"1", "Cover", "Cover"},
       {{"Cover", -1}, {"1", 0}}},
      {"first key above page 0", 3, "<< /Nums [1 << /S /A >>] >>", {"1", "A", "B"}, {{"B", 2}, {"1", -1}}},
      {"styles by first byte", 2, "<< /Nums [0 << /S /Decimal >> 1 << /S /Q >>] >>", {"1", "?"}, {{"1", 0}}},
      {"roman start", 45, "<< /Nums [0 << /S /r /St 2 >>] >>", {}, {{"xlvi", 44}, {"i", -1}}},
      {"unicode prefix", 2, "<< /Nums [0 << /S /D /P <FEFF00C9> >>] >>", {"\xC3\x89" "1", "\xC3\x89" "2"},
       {{"\xC3\x89" "2", 1}}},
      {"kids with limits", 6,
       "<< /Kids [<< /Limits [0 2] /Nums [0 << /S /a >>] >> << /Limits [3 9] /Nums [3 << /S /R /St 10 >>] >>] >>",
       {"a", "b", "c", "X", "XI", "XII"},
       {{"XI", 4}, {"c", 2}, {"d", -1}}},
      {"range value not a dictionary", 2, "<< /Nums [0 5] >>", {"1", "2"}, {}},
      {"large start", 3, "<< /Nums [0 << /S /D /St 2147483647 >>] >>", {"2147483647", "?", "?"}, {}},
      {"large roman start", 2, "<< /Nums [0 << /S /r /St 2147483647 >>] >>", {"?", "?"}, {}},
      {"large letter start", 2, "<< /Nums [0 << /S /a /St 9223372036854775807 >>] >>", {"?", "?"}, {}},
      {"large key", 2, "<< /Nums [-2147483648 << /S /D >>] >>", {"?", "?"}, {}},
      {"odd /Nums", 2, "<< /Nums [0 << /S /r >> 1] >>", {"1", "2"}, {{"i", -1}}},
      {"empty /Nums", 2, "<< /Nums [] >>", {"1", "2"}, {{"1", -1}}},
      {"neither /Nums nor /Kids", 2, "<< >>", {"1", "2"}, {{"1", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedNavigation o(NavigationDocument(c.pages, std::string("/PageLabels ") + c.labels));
    ASSERT_TRUE(o.doc->ready());
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(Name(*o.doc, static_cast<double>(i)), c.names[i]) << i;
    for (const auto& [label, page] : c.positions) EXPECT_EQ(Position(*o.doc, label), page) << label;
    // The message is evaluated only when the expectation fails, so element 0 is never read from an
    // empty list.
    EXPECT_TRUE(o.reports().empty()) << o.reports()[0];
  }
}

TEST(PDFPageLabelsTest, DamagedTreesAnswerQuestionMarks) {
  struct Case {
    const char* name;
    const char* labels;
  };
  // Unlike the odd trees in LabelRanges, which fall back to page numbers in silence, these make
  // both lookups fail with a report: the name becomes "?" and the position -1.
  const Case cases[] = {
      {"key not an integer", "<< /Nums [(0) << /S /D >>] >>"},
      {"kid not a dictionary", "<< /Kids [5] >>"},
      {"limits not integers", "<< /Kids [<< /Limits [(a) (b)] /Nums [0 << /S /D >>] >>] >>"},
      {"limits missing", "<< /Kids [<< /Nums [0 << /S /D >>] >>] >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedNavigation o(NavigationDocument(2, std::string("/PageLabels ") + c.labels));
    ASSERT_TRUE(o.doc->ready());
    EXPECT_EQ(Name(*o.doc, 0), "?");
    EXPECT_TRUE(o.hostSaw("PDFDocument::getPageName"));
    EXPECT_EQ(Position(*o.doc, "1"), -1);
    EXPECT_TRUE(o.hostSaw("PDFDocument::getPagePosition"));
  }
}

TEST(PDFPageLabelsTest, CyclicAndDeepTreesEnd) {
  {
    // The root's only kid lists the root again.
    OpenedNavigation o(NavigationDocument(2, "/PageLabels 5 0 R",
                                          {"<< /Limits [0 9] /Kids [6 0 R] >>", "<< /Limits [0 9] /Kids [5 0 R 6 0 R] >>"}));
    ASSERT_TRUE(o.doc->ready());
    // Two pages put the extra objects at 5 and 6, and 6 lists both 5 and itself. No range is ever
    // found, so the name falls back to the page number.
    EXPECT_EQ(Name(*o.doc, 1), "2");
    EXPECT_EQ(Position(*o.doc, "2"), -1);
  }
  {
    // A chain of 5000 nested kids: too deep to follow, reported as the operation's failure.
    constexpr int kDepth = 5000;
    std::vector<std::string> extra;
    // Object 5 + i points to the next one, and the last of the 5000 points to 5005, the leaf added
    // after the loop.
    for (int i = 0; i < kDepth; ++i)
      extra.push_back("<< /Limits [0 9] /Kids [" + std::to_string(5 + i + 1) + " 0 R] >>");
    // The leaf is valid and would name page 1 "ii"; getting "?" instead shows that the descent
    // stopped before reaching it.
    extra.push_back("<< /Limits [0 9] /Nums [0 << /S /r >>] >>");
    OpenedNavigation o(NavigationDocument(2, "/PageLabels 5 0 R", extra));
    ASSERT_TRUE(o.doc->ready());
    EXPECT_EQ(Name(*o.doc, 1), "?");
    EXPECT_TRUE(o.hostSaw("PDFDocument::getPageName"));
    EXPECT_EQ(Position(*o.doc, "ii"), -1);
  }
}

}  // namespace
}  // namespace vellodoc
