// Appearances of text fields and combo boxes on small forms: the factory's choice, border width
// and rotation with the form XObject entries, the default appearance (made when missing, the
// Helvetica rewrite, the size rules), the form font resource and its encoding, the value's
// encoding, the content kept from the old appearance (and its resources), single-line, multi-line
// and comb placement, and a second generation writing into the same stream.
#include "OpenedDocument.h"
#include "vellodoc/ContentTokens.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/FormFontResource.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/LineSplitter.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldLayout.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFTextBasedFieldLayout.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

constexpr int kWidget = 6;

// One page with one widget (object 6). `form` holds extra entries of the form dictionary (5),
// `appearance` the old normal appearance (object 7 when given) with its dictionary entries.
std::string Form(const std::string& widget, const std::string& form = "",
                 const std::string& appearance = "", const std::string& appearanceDict = "") {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [6 0 R] >>");
  b.AddStream("", "");
  b.Add("<< /Fields [6 0 R] " + form + " >>");
  const std::string ap = appearance.empty() ? "" : " /AP << /N 7 0 R >>";
  b.Add("<< /Type /Annot /Subtype /Widget /T (f) /P 3 0 R" + ap + " " + widget + " >>");
  if (!appearance.empty()) b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 22] " + appearanceDict, appearance);
  return b.Build(1);
}

// A Helvetica form font in /DR under /Helv, with WinAnsiEncoding.
const std::string kHelvResources = "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                   "/Encoding /WinAnsiEncoding >> >> >>";

struct Opened : testing::OpenedWidget {
  explicit Opened(const std::string& bytes) : OpenedWidget(bytes, kWidget) {}
  std::unique_ptr<PDFTextBasedFieldLayout> layout(const char* value) {
    auto made = PDFFieldLayoutFactory::create(doc, widget(), zq::String(value), nullptr);
    return std::unique_ptr<PDFTextBasedFieldLayout>(static_cast<PDFTextBasedFieldLayout*>(made.release()));
  }
  Object resolve(const char* path) {
    EngineEntry entry;
    return widget()->resolveKeyPath(zq::String(path), true);
  }
  std::vector<float> numbers(const char* path) {
    std::vector<float> out;
    const Object o = resolve(path);
    if (!o.IsArray()) return out;
    for (size_t i = 0; i < o.AsArray().Count(); ++i) out.push_back(o.AsArray().GetNumber(i));
    return out;
  }
};

// The operands of the first `op` operator of the content, as text.
std::string OperandsOf(const std::string& content, const std::string& op, int occurrence = 0) {
  const std::vector<ContentToken> tokens = tokenizeContent(content);
  std::vector<std::string> operands;
  for (const ContentToken& t : tokens) {
    const std::string text = content.substr(t.begin, t.end - t.begin);
    const bool isOperator = t.kind == ContentToken::kWord && text.find_first_not_of("+-.0123456789") != std::string::npos;
    if (!isOperator) {
      operands.push_back(text);
      continue;
    }
    if (text == op && occurrence-- == 0) {
      std::string joined;
      for (const std::string& o : operands) joined += (joined.empty() ? "" : " ") + o;
      return joined;
    }
    operands.clear();
  }
  return "<none>";
}

int Count(const std::string& content, const std::string& op) {
  int n = 0;
  for (const ContentToken& t : tokenizeContent(content))
    n += t.kind == ContentToken::kWord && content.compare(t.begin, t.end - t.begin, op) == 0;
  return n;
}

TEST(PDFFieldLayout, FactoryChoosesByFieldKind) {
  const struct {
    const char* entries;
    bool layout;
  } rows[] = {
      {"/FT /Tx", true},
      {"/FT /Ch /Ff 131072", true},   // combo box
      {"/FT /Ch", true},              // list box
      {"/FT /Btn /Ff 65536", true},   // push button: drawn from its caption
      {"/FT /Btn", false},            // check box
      {"/FT /Sig", false},
      {"", false},
  };
  for (const auto& row : rows) {
    Opened o(Form(std::string(row.entries) + " /Rect [0 0 100 22]"));
    EngineEntry entry;
    EXPECT_EQ(PDFFieldLayoutFactory::create(o.doc, o.widget(), zq::String("x"), nullptr) != nullptr, row.layout)
        << row.entries;
  }
}

// A push button without an appearance is drawn from its /MK: the background filled, the border
// stroked inside the box, the caption centred on one line in the default appearance's font, the
// value given left out; the colour arrays of every length the format has, and none.
TEST(PDFFieldLayout, APushButtonIsDrawnFromItsCaptionAndColours) {
  const struct {
    const char* mk;
    const char* background;  // the fill drawn, "" when none
    const char* border;      // the stroke drawn, "" when none
  } rows[] = {
      {"/BG [0.75] /BC [0 0 1]", "0.75 g 0 0 100 22 re f", "0 0 1 RG 1 w 0.5 0.5 99 21 re S"},
      {"/BG [1 0.5 0 0] /BC [0]", "1 0.5 0 0 k 0 0 100 22 re f", "0 G 1 w 0.5 0.5 99 21 re S"},
      {"/BG [0.2 0.4 0.6]", "0.2 0.4 0.6 rg 0 0 100 22 re f", ""},
      {"/BG [] /BC [1 2]", "", ""},  // lengths no colour space has
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mk);
    Opened o(Form("/FT /Btn /Ff 65536 /Rect [0 0 100 22] /DA (/Helv 10 Tf 0 g) /MK << " + std::string(row.mk) +
                  " /CA (Go) >>", kHelvResources));
    auto layout = o.layout("ignored");
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->generateAppearance(), 1);
    const std::string content = o.appearance();
    if (*row.background) EXPECT_NE(content.find(row.background), std::string::npos) << content;
    else EXPECT_EQ(content.find("re f"), std::string::npos) << content;
    if (*row.border) EXPECT_NE(content.find(row.border), std::string::npos) << content;
    else EXPECT_EQ(content.find("re S"), std::string::npos) << content;
    EXPECT_EQ(OperandsOf(content, "Tj"), "(Go)") << content;
    // Centred: the caption's start as far from the left as its end from the right.
    const std::string td = OperandsOf(content, "Td");
    const float x = std::stof(td.substr(0, td.find(' ')));
    const float width = 10 * (722 + 556) / 1000.0f;  // "G" and "o" in Helvetica
    EXPECT_NEAR(x, (100 - width) / 2, 0.5) << content;
  }
}

TEST(PDFFieldLayout, BorderWidthAndRectangles) {
  const struct {
    const char* entries;
    float border, effective;
  } rows[] = {
      {"", 1, 0},
      {"/MK << /BC [0] >>", 1, 1},
      {"/MK << /BC [] >> /BS << /W 3 >>", 3, 0},
      {"/MK << /BC [0 0 1] >> /BS << /W 2.5 >>", 2.5f, 2.5f},
      {"/MK << /BC [0] >> /Border [0 0 4]", 4, 4},
      {"/MK << /BC [0] >> /BS << /W /Thick >> /Border [0 0 2]", 2, 2},
  };
  for (const auto& row : rows) {
    Opened o(Form(std::string("/FT /Tx /Rect [10 10 110 40] ") + row.entries));
    EngineEntry entry;
    auto layout = o.layout("x");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->borderWidth(), row.border) << row.entries;
    EXPECT_EQ(layout->getBorderWidth(false), row.effective) << row.entries;
    EXPECT_EQ(layout->contentRect().x0, row.border);
    EXPECT_EQ(layout->contentRect().y1, 30 - row.border);
    EXPECT_EQ(layout->imageRect().x1, 100 - row.effective);
  }
}

TEST(PDFFieldLayout, RotationTurnsTheBoxAndTheMatrix) {
  // The widget is 100 wide and 30 high on the page.
  const struct {
    const char* mk;
    int rotation;
    std::vector<float> bbox, matrix;
  } rows[] = {
      {"", 0, {0, 0, 100, 30}, {1, 0, 0, 1, 0, 0}},
      {"/MK << /R 90 >>", 90, {0, 0, 30, 100}, {0, 1, -1, 0, 100, 0}},
      {"/MK << /R 180 >>", 180, {0, 0, 100, 30}, {-1, 0, 0, -1, 100, 30}},
      {"/MK << /R 270 >>", 270, {0, 0, 30, 100}, {0, -1, 1, 0, 0, 30}},
      {"/MK << /R -90 >>", 270, {0, 0, 30, 100}, {0, -1, 1, 0, 0, 30}},
      {"/MK << /R 100 >>", 90, {0, 0, 30, 100}, {0, 1, -1, 0, 100, 0}},
      {"/MK << /R 45 >>", 0, {0, 0, 100, 30}, {1, 0, 0, 1, 0, 0}},
  };
  for (const auto& row : rows) {
    Opened o(Form(std::string("/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 30] ") + row.mk, kHelvResources));
    EngineEntry entry;
    auto layout = o.layout("Turned");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->rotation(), row.rotation) << row.mk;
    EXPECT_EQ(layout->generateAppearance(), 1) << row.mk;
    EXPECT_EQ(o.numbers("AP /N /BBox"), row.bbox) << row.mk;
    EXPECT_EQ(o.numbers("AP /N /Matrix"), row.matrix) << row.mk;
  }
}

TEST(PDFFieldLayout, WithoutRotationEntryTheOldMatrixKeepsItsDirection) {
  Opened o(Form("/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [0 0 30 100]", kHelvResources, "q Q",
                "/Matrix [0 -1 1 0 0 612]"));
  EngineEntry entry;
  auto layout = o.layout("Up");
  EXPECT_EQ(layout->rotation(), 270);
  EXPECT_EQ(layout->generateAppearance(), 1);
  EXPECT_EQ(o.numbers("AP /N /BBox"), (std::vector<float>{0, 0, 100, 30}));
}

TEST(PDFTextBasedFieldLayout, DefaultAppearanceAndSizes) {
  const struct {
    const char* widgetDA;
    float setSize;
    bool withResources;
    const char* expectedDA;      // the widget's own "DA" afterwards ("-" for none)
    const char* contentDA;       // the "Tf" operands in the content
    const char* fontName;
  } rows[] = {
      // No "DA" anywhere: the form gets /Helv 0 Tf 0 g and a 20-high field is drawn at 14.
      {nullptr, 0, false, "-", "/Helv 14", "Helvetica"},
      {"/Helvetica 12 Tf 0 g", 0, false, "/Helv 12 Tf 0 g", "/Helv 12", "Helvetica"},
      {"/Helvetica-Bold 10 Tf 0 g", 0, false, "/Helvetica-Bold 10 Tf 0 g", "/Helvetica-Bold 10", "Helvetica"},
      {"/Helv 12 Tf 0 g", 9, true, "/Helv 12 Tf 0 g", "/Helv 9", "Helvetica"},
      {"/Helv 0 Tf 0 g", 0, true, "/Helv 0 Tf 0 g", "/Helv 14", "Helvetica"},
      {"/Helv -4 Tf 0 g", 0, true, "/Helv -4 Tf 0 g", "/Helv 14", "Helvetica"},
  };
  for (const auto& row : rows) {
    std::string widget = "/FT /Tx /Rect [0 0 100 22]";
    if (row.widgetDA) widget += std::string(" /DA (") + row.widgetDA + ")";
    Opened o(Form(widget, row.withResources ? kHelvResources : ""));
    EngineEntry entry;
    auto layout = o.layout("Value");
    if (row.setSize) layout->setFontSize(row.setSize);
    EXPECT_EQ(layout->generateAppearance(), 1) << widget;
    const zq::String da = o.widget()->getStringProperty(zq::String("DA"), false);
    EXPECT_EQ(da.isNull() ? std::string("-") : std::string(da.view()), row.expectedDA) << widget;
    EXPECT_EQ(OperandsOf(o.appearance(), "Tf"), row.contentDA) << widget;
    EXPECT_EQ(layout->fontName(), row.fontName) << widget;
  }
  // The form-wide default written when none exists.
  Opened o(Form("/FT /Tx /Rect [0 0 100 22]"));
  EngineEntry entry;
  EXPECT_EQ(o.layout("x")->generateAppearance(), 1);
  EXPECT_EQ(std::string(o.widget()->getStringProperty(combineKeys({"/Catalog", "AcroForm", "DA"}), false).view()),
            "/Helv 0 Tf 0 g");
}

TEST(PDFTextBasedFieldLayout, SizeRewriteChangesOnlyTheTfOperand) {
  // A resource named "g" stands before the gray operator: only the Tf operand is rewritten, and
  // the size is written without an exponent.
  Opened o(Form("/FT /Tx /Rect [0 0 100 22] /DA (/g 0 Tf 0.5 g)",
                "/DR << /Font << /g << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>"));
  EngineEntry entry;
  auto layout = o.layout("x");
  layout->setFontSize(0.00001f);
  EXPECT_EQ(layout->generateAppearance(), 1);
  EXPECT_EQ(layout->defaultAppearance(), "/g 0.00001 Tf 0.5 g");
  const std::string content = o.appearance();
  EXPECT_EQ(content.find("e-"), std::string::npos) << content;
  EXPECT_EQ(layout->textColor().components[0], 0.5f);
}

TEST(PDFTextBasedFieldLayout, FormFontResourceGivesPdfDocEncoding) {
  Opened o(Form("/FT /Tx /Rect [0 0 100 22]"));
  EngineEntry entry;
  const Dictionary font = getFormFontResource(*o.doc->store(), "Helvetica", "PDFDocEncoding");
  EXPECT_TRUE(font.IsIndirect());
  EXPECT_EQ(font.GetRequiredName("BaseFont").bytes(), "Helvetica");
  const Dictionary encoding = font.GetRequiredDictionary("Encoding");
  EXPECT_EQ(encoding.GetRequiredName("BaseEncoding").bytes(), "WinAnsiEncoding");
  // Asked again, the same dictionary.
  EXPECT_TRUE(getFormFontResource(*o.doc->store(), "Helvetica", "PDFDocEncoding").SameValue(font));

  // The encoder agrees with the dictionary: PDFDocEncoding's codes, one code per character.
  auto layout = o.layout("x");
  ASSERT_TRUE(layout->prepareFont());
  const struct {
    std::string text;
    std::string bytes;
  } rows[] = {
      {"a b-c", "a b-c"},
      {"\xC3\xA9\xC3\x9F", "\xE9\xDF"},          // é ß
      {"\xE2\x82\xAC", "\xA0"},                  // €
      {"\xE2\x80\xA2\xE2\x80\x94", "\x80\x84"},  // • —
      {"\xC5\xB8", "\x98"},                      // Ÿ
      {"a\nb", "a\nb"},
      {"a\tb", "a b"},
      {"a\rb", "a\nb"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& row : rows) {
    std::string bytes;
    EXPECT_TRUE(layout->encodeStringInFontEncoding(row.text, bytes)) << row.text;
    EXPECT_EQ(bytes, row.bytes) << row.text;
  }
  std::string bytes = "stale";
  EXPECT_FALSE(layout->encodeStringInFontEncoding("\xE4\xB8\xAD", bytes));  // 中
  EXPECT_TRUE(bytes.empty());

  const struct {
    const char* font;
    const char* name;
  } names[] = {{"Helvetica", "Helv"}, {"Arial", "Helv"}, {"Helvetica-Bold", "HeBl"}, {"Times-Roman", "TiRo"},
               {"Courier-BoldOblique", "CoBO"}, {"ZapfDingbats", "ZaDb"}, {"Symbol", "Symb"}, {"MyFont", "MyFont"}};
  for (const auto& row : names) EXPECT_EQ(getBase14ResourceName(row.font), row.name);
}

TEST(PDFTextBasedFieldLayout, StripKeepsEverythingButFieldTextAndTextImages) {
  const struct {
    std::string in;
    std::string out;
    bool removed;
  } rows[] = {
      {"1 g 0 0 50 20 re f /Tx BMC BT (a) Tj ET EMC", "1 g 0 0 50 20 re f", true},
      {"/Tx BMC BT (EMC) Tj ET EMC\n0 g", "0 g", true},
      {"/Tx BMC /Sub BMC EMC EMC x\n/Other BMC EMC", "x\n/Other BMC EMC", true},
      {"/Txt BMC (a) Tj EMC", "/Txt BMC (a) Tj EMC", false},
      {"q /Im1 Do Q\nq 1 0 0 1 0 0 cm /VXIm0 Do Q", "q /Im1 Do Q", true},
      {"BT (QUIT) Tj ET q /VXIm0 Do Q", "BT (QUIT) Tj ET", true},
      {"q 0 0 1 1 re f /VXIm0 Do Q", "q 0 0 1 1 re f /VXIm0 Do Q", false},
      {"Q q /VXIm0 Do", "Q q /VXIm0 Do", false},
      {"0 g /Tx BMC BT (unterminated", "0 g", true},
      {"q /VXIm0 Do Q (open ", "(open ", true},
      {"", "", false},
  };
  for (const auto& row : rows) {
    std::string content = row.in;
    EXPECT_EQ(PDFTextBasedFieldLayout::stripTextAndImageBlocks(content), row.removed) << row.in;
    EXPECT_EQ(content, row.out) << row.in;
  }
}

TEST(PDFTextBasedFieldLayout, AppearanceReadWithoutTheFieldText) {
  const struct {
    const char* kind;
    bool without;
    const char* expected;
  } rows[] = {
      {"/FT /Tx", true, "0 g"},
      {"/FT /Tx", false, "0 g /Tx BMC (a) Tj EMC q /VXIm0 Do Q"},
      {"/FT /Ch /Ff 131072", true, "0 g"},
      {"/FT /Btn", true, "0 g /Tx BMC (a) Tj EMC q /VXIm0 Do Q"},
  };
  for (const auto& row : rows) {
    Opened o(Form(std::string(row.kind) + " /Rect [0 0 100 22]", "", "0 g /Tx BMC (a) Tj EMC q /VXIm0 Do Q"));
    EngineEntry entry;
    std::vector<uint8_t> content{'x'};
    EXPECT_TRUE(o.widget()->getAppearance(content, row.without));
    EXPECT_EQ(std::string(content.begin(), content.end()), row.expected) << row.kind << " " << row.without;
  }
}

TEST(PDFTextBasedFieldLayout, OldAppearanceAndItsResourcesSurvive) {
  const std::string old = "q /GS1 gs 0 0 1 rg 0 0 100 22 re f Q q /Logo Do Q /Tx BMC BT /Helv 9 Tf (old) Tj ET EMC";
  Opened o(Form("/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 22]", kHelvResources, old,
                "/Resources << /ExtGState << /GS1 << /CA 0.5 /ca 0.5 >> >> /XObject << /Logo 8 0 R /VXIm0 8 0 R >> "
                "/Font << /Old 9 0 R >> /ProcSet [/PDF] >>"));
  EngineEntry entry;
  EXPECT_EQ(o.layout("new")->generateAppearance(), 1);
  const std::string content = o.appearance();
  ASSERT_TRUE(o.resolve("AP /N /Resources").IsDictionary()) << content;
  ASSERT_TRUE(o.resolve("AP /N /Resources /ExtGState /GS1").IsDictionary()) << content;
  EXPECT_EQ(content.rfind("q /GS1 gs 0 0 1 rg 0 0 100 22 re f Q q /Logo Do Q\n", 0), 0u) << content;
  EXPECT_EQ(content.find("(old)"), std::string::npos);
  EXPECT_NE(content.find("(new) Tj"), std::string::npos);
  EXPECT_EQ(o.resolve("AP /N /Resources /ExtGState /GS1 /CA").NumberValue(), 0.5f);
  EXPECT_TRUE(o.widget()->getReferenceProperty(zq::String("AP /N /Resources /XObject /Logo"), false));
  EXPECT_TRUE(o.resolve("AP /N /Resources /XObject /VXIm0").IsNull());
  EXPECT_FALSE(o.resolve("AP /N /Resources /Font /Helv").IsNull());
  EXPECT_EQ(o.resolve("AP /N /Resources /ProcSet").AsArray().Count(), 2u);
}

TEST(PDFTextBasedFieldLayout, SecondGenerationWritesIntoTheSameStream) {
  Opened o(Form("/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 22] /MK << /R 90 >>", kHelvResources, "q Q"));
  EngineEntry entry;
  EXPECT_EQ(o.widget()->generateAppearance(zq::String("first"), nullptr), 1);
  const auto first = o.widget()->getReferenceProperty(combineKeys({"AP", "N"}), false);
  ASSERT_TRUE(first);
  EXPECT_NE(first->first, 7);  // a stream of its own the first time
  EXPECT_EQ(o.widget()->generateAppearance(zq::String("second"), nullptr), 1);
  EXPECT_EQ(o.widget()->getReferenceProperty(combineKeys({"AP", "N"}), false), first);
  EXPECT_EQ(o.numbers("AP /N /Matrix"), (std::vector<float>{0, 1, -1, 0, 100, 0}));
  const std::string content = o.appearance();
  EXPECT_EQ(Count(content, "Tj"), 1) << content;
  EXPECT_NE(content.find("(second)"), std::string::npos);
}

TEST(PDFTextBasedFieldLayout, EmptyAndUnencodableValues) {
  {
    Opened o(Form("/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 22]", kHelvResources, "0 g /Tx BMC (a) Tj EMC",
                  "/Resources << /Font << /Helv 9 0 R >> /ProcSet [/PDF /Text] >>"));
    EngineEntry entry;
    EXPECT_EQ(o.layout("")->generateAppearance(), 1);
    EXPECT_EQ(o.appearance(), "0 g\n");
    EXPECT_TRUE(o.resolve("AP /N /Resources /Font").IsNull());
    EXPECT_TRUE(o.resolve("AP /N /Resources /ProcSet").IsNull());
  }
  {
    // The Chinese text has no code in WinAnsiEncoding: nothing changes.
    Opened o(Form("/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 22]", kHelvResources, "0 g"));
    EngineEntry entry;
    EXPECT_EQ(o.widget()->generateAppearance(zq::String("\xE4\xB8\xAD"), nullptr), 0);
    EXPECT_EQ(o.widget()->getReferenceProperty(combineKeys({"AP", "N"}), false), std::make_pair(7, 0));
    EXPECT_EQ(o.appearance(), "0 g");
  }
}

TEST(PDFTextBasedFieldLayout, SingleLinePlacement) {
  // Helvetica at 10: line height 11.56, descent -2.07; "ab" is 11.12 wide.
  const struct {
    const char* entries;
    const char* td;
  } rows[] = {
      // Centred vertically in a 22-high box: e = 22 + 2.07 - (22 - 11.56) / 2 = 18.85.
      {"/Rect [0 0 100 22]", "2 7.29"},
      {"/Rect [0 0 100 22] /Q 1", "44.44 7.29"},
      {"/Rect [0 0 100 22] /Q 2", "86.88 7.29"},
      // A box lower than its line: the descent rests on the inner bottom edge (1 + 2.07).
      {"/Rect [0 0 100 8]", "2 3.07"},
  };
  for (const auto& row : rows) {
    Opened o(Form(std::string("/FT /Tx /DA (/Helv 10 Tf 0 g) ") + row.entries, kHelvResources));
    EngineEntry entry;
    EXPECT_EQ(o.layout("ab")->generateAppearance(), 1);
    const std::string td = OperandsOf(o.appearance(), "Td");
    float x = 0, y = 0;
    ASSERT_EQ(std::sscanf(td.c_str(), "%f %f", &x, &y), 2) << td;
    float ex = 0, ey = 0;
    std::sscanf(row.td, "%f %f", &ex, &ey);
    EXPECT_NEAR(x, ex, 0.01) << row.entries;
    EXPECT_NEAR(y, ey, 0.01) << row.entries;
  }
}

TEST(PDFTextBasedFieldLayout, ContentOrderOfTheTextBlock) {
  Opened o(Form("/FT /Tx /DA (/Helv 12 Tf 0 g Q ET) /Rect [0 0 100 20]", kHelvResources));
  EngineEntry entry;
  EXPECT_EQ(o.layout("a(b)")->generateAppearance(), 1);
  const std::string content = o.appearance();
  std::vector<std::string> ops;
  for (const ContentToken& t : tokenizeContent(content)) {
    const std::string text = content.substr(t.begin, t.end - t.begin);
    if (t.kind == ContentToken::kWord && text.find_first_not_of("+-.0123456789") != std::string::npos) ops.push_back(text);
  }
  // The "DA" brings its text state only: its Q and ET would break the block.
  EXPECT_EQ(ops, (std::vector<std::string>{"BMC", "q", "re", "W", "n", "g", "G", "J", "d", "w", "BT", "Tf", "g", "Td",
                                           "Tj", "ET", "Q", "EMC"}));
  EXPECT_NE(content.find("(a\\050b\\051) Tj"), std::string::npos) << content;
  EXPECT_EQ(OperandsOf(content, "re"), "1 1 98 18");
}

// Splits at every space, one word a line: the placement, not the splitting, is under test.
class WordSplitter final : public zqdoc::LineSplitter {
 public:
  void setText(const zq::String& text) override { text_ = std::string(text.view()); }
  void setFont(const zq::String&, float) override {}
  void splitTextIntoLines(float, bool, std::vector<zq::String>& lines) override {
    lines.clear();
    size_t at = 0;
    for (;;) {
      const size_t sep = text_.find_first_of(" \n", at);
      lines.emplace_back(text_.substr(at, sep == std::string::npos ? std::string::npos : sep - at));
      if (sep == std::string::npos) break;
      at = sep + 1;
    }
  }

 private:
  std::string text_;
};

TEST(PDFTextBasedFieldLayout, MultiLinePlacement) {
  setLineSplitterFactory([] { return std::make_shared<WordSplitter>(); });
  const struct {
    const char* value;
    const char* quadding;
    std::vector<std::string> moves;
  } rows[] = {
      // Line height 11.56 at 10; the first baseline 1 + 1 below the top less one line (22 - 2 - 11.56).
      {"aa b", "", {"2 8.44", "0 -11.56"}},
      // Right-aligned: each later line moves by the difference of the widths ("aa" 11.12, "b" 5.56).
      {"aa b", "/Q 2", {"86.88 8.44", "5.56 -11.56"}},
      {"aa b", "/Q 1", {"44.44 8.44", "2.78 -11.56"}},
      // A trailing empty line is dropped; an empty line inside becomes a space.
      {"a\n", "", {"2 8.44"}},
      {"a\n\nb", "", {"2 8.44", "0 -11.56", "0 -11.56"}},
  };
  for (const auto& row : rows) {
    Opened o(Form(std::string("/FT /Tx /Ff 4096 /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 22] ") + row.quadding, kHelvResources));
    EngineEntry entry;
    EXPECT_EQ(o.layout(row.value)->generateAppearance(), 1);
    const std::string content = o.appearance();
    std::vector<std::string> moves;
    for (int i = 0; OperandsOf(content, "Td", i) != "<none>"; ++i) moves.push_back(OperandsOf(content, "Td", i));
    ASSERT_EQ(moves.size(), row.moves.size()) << row.value << "\n" << content;
    for (size_t i = 0; i < moves.size(); ++i) {
      float x, y, ex, ey;
      std::sscanf(moves[i].c_str(), "%f %f", &x, &y);
      std::sscanf(row.moves[i].c_str(), "%f %f", &ex, &ey);
      EXPECT_NEAR(x, ex, 0.01) << row.value << " line " << i;
      EXPECT_NEAR(y, ey, 0.01) << row.value << " line " << i;
    }
  }
  setLineSplitterFactory(nullptr);
  // The auto size of a multi-line field is 12.
  Opened o(Form("/FT /Tx /Ff 4096 /DA (/Helv 0 Tf 0 g) /Rect [0 0 100 60]", kHelvResources));
  EngineEntry entry;
  EXPECT_EQ(o.layout("a")->generateAppearance(), 1);
  EXPECT_EQ(OperandsOf(o.appearance(), "Tf"), "/Helv 12");
}

TEST(PDFTextBasedFieldLayout, CombCells) {
  // A 100-wide box of MaxLen 5: cells of 20; Helvetica "a" and "b" are 5.56 wide at 10.
  const struct {
    const char* entries;
    const char* value;
    float firstX;
    int shown;
    float cell;
  } rows[] = {
      {"/MaxLen 5 /Q 1", "ab", 20, 2, 20},  // centred: k = 1, the second and third cells
      {"/MaxLen 5", "ab", 0, 2, 20},
      {"/MaxLen 5 /Q 2", "ab", 60, 2, 20},
      {"/MaxLen 3", "abcdefg", 0, 3, 100.0f / 3},  // only MaxLen characters
      {"/MaxLen 5 /Ff 16781312", "ab", 0, 2, 20},  // comb with multi-line: comb layout
  };
  for (const auto& row : rows) {
    std::string entries = std::string("/FT /Tx /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 22] ") + row.entries;
    if (std::string(row.entries).find("/Ff") == std::string::npos) entries += " /Ff 16777216";
    Opened o(Form(entries, kHelvResources));
    EngineEntry entry;
    EXPECT_EQ(o.layout(row.value)->generateAppearance(), 1);
    const std::string content = o.appearance();
    EXPECT_EQ(Count(content, "Tj"), row.shown) << entries << "\n" << content;
    float x = -1, y = 0;
    std::sscanf(OperandsOf(content, "Td").c_str(), "%f %f", &x, &y);
    EXPECT_NEAR(x, row.firstX, 0.01) << entries;
    // Each character centred in its cell: (cell - 5.56) / 2 into the first, then one cell on.
    std::sscanf(OperandsOf(content, "Td", 1).c_str(), "%f %f", &x, &y);
    EXPECT_NEAR(x, (row.cell - 5.56f) / 2, 0.01) << entries;
    std::sscanf(OperandsOf(content, "Td", 2).c_str(), "%f %f", &x, &y);
    EXPECT_NEAR(x, row.cell, 0.01) << entries;
  }
}

}  // namespace
}  // namespace vellodoc
