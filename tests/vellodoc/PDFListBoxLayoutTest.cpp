// List box appearances on small forms: the selection string, the row geometry taken from an old
// highlight or from the pitch of the old option texts, scrolling to the first selection with the
// top index written on the field or its parent, the highlights and rows drawn, and the old
// appearance left byte for byte when it has no rows.
#include "OpenedDocument.h"
#include "vellodoc/ContentTokens.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFListBoxLayout.h"
#include "velloria/objectstore/Store.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using velloria::pdf::store::Object;

constexpr int kWidget = 6;

std::string Options(int count) {
  std::string opt = "/Opt [";
  for (int i = 0; i < count; ++i) opt += "(o" + std::to_string(i) + ") ";
  return opt + "]";
}

// An old appearance: a white background kept outside the field text, the highlight of the first
// row, and two option texts 13.8 apart.
std::string Rows(const std::string& highlight = "0.2 0.4 0.6 rg 1 47.2 98 13.8 re f") {
  return "1 1 1 rg 0 0 100 62 re f\n/Tx BMC q 1 1 98 60 re W n " + highlight +
         " BT /Helv 10 Tf 0 g 2 50 Td (o0) Tj ET BT 2 36.2 Td (o1) Tj ET Q EMC";
}

// One page with the list box widget 6 (a box of 100 × 62 with a border of 1, so the content is
// 60 high), its old appearance 7; `parent` makes the widget a kid of field 8 that holds the type.
std::string Form(const std::string& entries, const std::string& appearance, bool parent = false) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [6 0 R] >>");
  b.AddStream("", "");
  b.Add(std::string("<< /Fields [") + (parent ? "8" : "6") +
        " 0 R] /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>");
  const std::string own = parent ? "/Parent 8 0 R" : "/T (list) /FT /Ch /DA (/Helv 10 Tf 0 g) " + entries;
  b.Add("<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect [0 0 100 62] /AP << /N 7 0 R >> " + own + " >>");
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 62]", appearance);
  if (parent) b.Add("<< /T (list) /FT /Ch /DA (/Helv 10 Tf 0 g) /Kids [6 0 R] " + entries + " >>");
  return b.Build(1);
}

struct Opened : testing::OpenedWidget {
  explicit Opened(const std::string& bytes) : OpenedWidget(bytes, kWidget) {}
  std::unique_ptr<PDFListBoxLayout> layout(const char* selection) {
    auto made = PDFFieldLayoutFactory::create(doc, widget(), zq::String(selection), nullptr);
    return std::unique_ptr<PDFListBoxLayout>(dynamic_cast<PDFListBoxLayout*>(made.release()));
  }
};

int Count(const std::string& content, const std::string& op) {
  int n = 0;
  for (const ContentToken& t : tokenizeContent(content))
    n += t.kind == ContentToken::kWord && content.compare(t.begin, t.end - t.begin, op) == 0;
  return n;
}

// The operand lists of every `op` in the content.
std::vector<std::string> OperandsOf(const std::string& content, const std::string& op) {
  std::vector<std::string> out, operands;
  for (const ContentToken& t : tokenizeContent(content)) {
    const std::string text = content.substr(t.begin, t.end - t.begin);
    if (t.kind != ContentToken::kWord || text.find_first_not_of("+-.0123456789") == std::string::npos) {
      operands.push_back(text);
      continue;
    }
    if (text == op) {
      std::string joined;
      for (const std::string& o : operands) joined += (joined.empty() ? "" : " ") + o;
      out.push_back(joined);
    }
    operands.clear();
  }
  return out;
}

TEST(PDFListBoxLayout, SelectionStringKeepsIndicesBelowTheOptionCount) {
  const struct {
    int options;
    const char* selection;
    std::vector<int32_t> expected;
  } rows[] = {
      {10, "3,x,99", {3, 0}},  // x reads as 0, 99 is past the options
      {10, " 4, -1,,7z", {4, 7}},
      {10, "", {}},
      {0, "0", {}},
      {10, "99999999999999999999", {}},
  };
  for (const auto& row : rows) {
    Opened o(Form(Options(row.options), Rows()));
    EngineEntry entry;
    auto layout = o.layout(row.selection);
    ASSERT_TRUE(layout) << row.selection;
    EXPECT_EQ(layout->selection(), row.expected) << row.selection;
  }
}

TEST(PDFListBoxLayout, ScrollsToTheFirstSelectionAndDrawsTheVisibleRows) {
  // Content height 60, row height 13.8: 4 rows fit whole, 5 are drawn.
  const struct {
    const char* selection;
    int32_t top;
    int highlights;
  } rows[] = {
      {"15", 15, 1}, {"2", 2, 1}, {"18", 16, 1}, {"", 0, 0}, {"0,4,1", 0, 3}, {"16,2", 16, 1},
  };
  for (const auto& row : rows) {
    Opened o(Form(Options(20), Rows()));
    EngineEntry entry;
    auto layout = o.layout(row.selection);
    ASSERT_EQ(layout->generateAppearance(), 1) << row.selection;
    EXPECT_EQ(layout->topIndex(), row.top) << row.selection;
    const std::string content = o.appearance();
    EXPECT_EQ(Count(content, "BT"), std::min(5, 20 - row.top)) << content;
    // The first drawn row is the top option; the highlight colour of the old appearance is kept.
    EXPECT_NE(content.find("(o" + std::to_string(row.top) + ") Tj"), std::string::npos) << content;
    EXPECT_EQ(Count(content, "re"), 2 + row.highlights) << content;
    if (row.highlights) {
      EXPECT_NE(content.find("0.2 0.4 0.6 rg"), std::string::npos) << content;
    }
    EXPECT_EQ(Count(content, "q"), Count(content, "Q")) << content;
    EXPECT_EQ(Count(content, "BMC"), Count(content, "EMC")) << content;
    EXPECT_EQ(o.widget()->getIntegerProperty(zq::String("TI"), -1, false), row.top ? row.top : -1) << row.selection;
  }
}

TEST(PDFListBoxLayout, HighlightRectanglesStandOnTheSelectedRows) {
  Opened o(Form(Options(20) + " /Ff 2097152", Rows()));
  EngineEntry entry;
  ASSERT_EQ(o.layout("3,5,12")->generateAppearance(), 1);
  // Top index 3: option 3 on the first row, 5 two rows down; 12 is not visible. After the kept
  // background and the clip come the two highlights.
  const std::vector<std::string> got = OperandsOf(o.appearance(), "re");
  ASSERT_EQ(got.size(), 4u) << o.appearance();
  const float expected[2][4] = {{1, 47.2f, 98, 13.8f}, {1, 19.6f, 98, 13.8f}};
  for (int k = 0; k < 2; ++k) {
    std::istringstream in(got[2 + k]);
    for (float e : expected[k]) {
      float v = 0;
      in >> v;
      EXPECT_NEAR(v, e, 1e-3) << got[2 + k];
    }
  }
}

TEST(PDFListBoxLayout, RowGeometryFromHighlightOrTextPitch) {
  const struct {
    const char* highlight;
    bool fromPitch;
  } rows[] = {
      {"0.2 0.4 0.6 rg 1 47.2 98 13.8 re f", false},
      {"0.2 0.4 0.6 rg 1 40 98 20 re f", true},   // twice the font size high
      {"0.2 0.4 0.6 rg 1 40 98 i re f", true},    // a height that is no number
      {"0.2 0.4 0.6 rg 1 40 98 9 re f", true},    // below the font size
      {"0.2 0.4 0.6 rg", true},                   // no rectangle
  };
  for (const auto& row : rows) {
    Opened o(Form(Options(20), Rows(row.highlight)));
    EngineEntry entry;
    auto layout = o.layout("1");
    ASSERT_EQ(layout->generateAppearance(), 1) << row.highlight;
    const auto& r = layout->rowRect();
    EXPECT_NEAR(r.y1 - r.y0, 13.8, 1e-3) << row.highlight;
    EXPECT_EQ(r.y1, 61) << row.highlight;
    EXPECT_EQ(r.x0, 1) << row.highlight;
    EXPECT_EQ(r.x1, 99) << row.highlight;
    const std::string expectedColour = row.fromPitch ? "0.600006 0.756866 0.854904 rg" : "0.2 0.4 0.6 rg";
    EXPECT_NE(o.appearance().find(expectedColour), std::string::npos) << o.appearance();
  }
}

TEST(PDFListBoxLayout, WithoutRowsNothingChanges) {
  const char* appearances[] = {
      "1 1 1 rg 0 0 100 62 re f* /Tx BMC EMC",          // no text at all
      "/Tx BMC BT /Helv 10 Tf 2 50 Td (o0) Tj ET EMC",  // one row: no pitch
      "/Tx BMC BT /Helv 10 Tf 2 50 Td (o0) Tj 2 x Td (o1) Tj ET EMC",
  };
  for (const char* old : appearances) {
    Opened o(Form(Options(20) + " /TI 3", old));
    EngineEntry entry;
    EXPECT_EQ(o.widget()->generateAppearance(zq::String("5"), nullptr), 0) << old;
    EXPECT_EQ(o.appearance(), old);
    EXPECT_EQ(o.widget()->getIntegerProperty(zq::String("TI"), -1, false), 3);
  }
}

TEST(PDFListBoxLayout, KidWidgetWritesTheTopIndexIntoItsParent) {
  Opened o(Form(Options(20), Rows(), true));
  EngineEntry entry;
  ASSERT_EQ(o.widget()->generateAppearance(zq::String("15"), nullptr), 1);
  EXPECT_EQ(o.widget()->getIntegerProperty(zq::String("Parent /TI"), -1, false), 15);
  EXPECT_EQ(o.widget()->getPropertyType(zq::String("TI"), false), 0);
  ASSERT_EQ(o.widget()->generateAppearance(zq::String(""), nullptr), 1);
  EXPECT_EQ(o.widget()->getPropertyType(zq::String("Parent /TI"), false), 0);
}

TEST(PDFListBoxLayout, ExportValuePairsShowTheirTextAndUnencodableOptionsKeepTheOldRows) {
  {
    Opened o(Form("/Opt [[(e0) (Zero)] [(e1) (One)] (Two)]", Rows()));
    EngineEntry entry;
    ASSERT_EQ(o.layout("1")->generateAppearance(), 1);
    const std::string content = o.appearance();
    for (const char* text : {"(Zero) Tj", "(One) Tj", "(Two) Tj"}) EXPECT_NE(content.find(text), std::string::npos) << content;
  }
  {
    Opened o(Form("/Opt [(a) <FEFF4E2D>]", Rows()));
    EngineEntry entry;
    ASSERT_EQ(o.layout("0")->generateAppearance(), 1);
    const std::string content = o.appearance();
    EXPECT_NE(content.find("(o0) Tj"), std::string::npos) << content;
    EXPECT_NE(content.find("(o1) Tj"), std::string::npos) << content;
    EXPECT_EQ(Count(content, "q"), Count(content, "Q")) << content;
  }
}

}  // namespace
}  // namespace vellodoc
