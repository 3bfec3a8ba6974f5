// The field manager on small forms: the widget walks (also with no widget at all), counts and
// fully qualified names, the required-field check, lookups by name and key path (also through a
// /Kids cycle, a /Parent loop and a thousand non-terminal fields), widgets a field lists without a
// /Parent back, the hit test with a tolerance, the highlights, and XFA packets replaced and read
// back.
#include "OpenedDocument.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/Store.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;

struct Opened : testing::OpenedBytes {
  explicit Opened(const std::string& bytes) : OpenedBytes(bytes, "form.pdf") {}
  PDFFieldManager* manager = fieldManager();
};

std::string Name(const std::shared_ptr<zqdoc::Field>& f) { return f ? f->getFullyQualifiedName() : "<none>"; }

// Three pages: page 1 holds (with `junk`) a non-dictionary entry, a link, the text widget "g.a" and an untyped
// widget "u"; page 2 has no /Annots; page 3 holds the three widgets of the required radio group
// "r" (value /Off) and a required text field "t" with an empty value.
std::string WalkForm(bool junk = false) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R >>");                                      // 1
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");                                  // 2
  b.Add(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [") + (junk ? "7 " : "") +
        "7 0 R 8 0 R 9 0 R] >>");  // 3
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");                                // 4
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [12 0 R 13 0 R 14 0 R 15 0 R] >>");  // 5
  b.Add("<< /Fields [16 0 R 10 0 R 11 0 R 15 0 R] >>");                                              // 6
  b.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");                                    // 7
  b.Add("<< /Parent 16 0 R /T (a) /FT /Tx /Subtype /Widget /Rect [10 10 110 30] /V (x) >>");       // 8
  b.Add("<< /T (u) /Subtype /Widget /Rect [0 0 5 5] >>");                                          // 9
  b.Add("<< /FT /Btn /Ff 49154 /T (r) /V /Off /Kids [12 0 R 13 0 R 14 0 R] >>");                   // 10
  b.Add("<< /Parent 10 0 R /Subtype /Widget /Rect [0 0 10 10] >>");                                // 11 (unused slot)
  b.Add("<< /Parent 10 0 R /Subtype /Widget /Rect [0 0 10 10] >>");                                // 12
  b.Add("<< /Parent 10 0 R /Subtype /Widget /Rect [20 0 30 10] >>");                               // 13
  b.Add("<< /Parent 10 0 R /Subtype /Widget /Rect [40 0 50 10] >>");                               // 14
  b.Add("<< /T (t) /FT /Tx /Ff 2 /V () /Subtype /Widget /Rect [0 50 100 70] >>");                  // 15
  b.Add("<< /T (g) /Kids [8 0 R] >>");                                                             // 16
  return b.Build(1);
}

TEST(PDFFieldManager, WalksVisitWidgetsInDocumentOrderAndWrap) {
  Opened o(WalkForm(true));
  zq::String type;
  // Forward from no current field: every widget in document order, then the first again.
  EXPECT_TRUE(o.manager->hasNextField());
  const std::vector<std::string> forward = {"g.a", "u", "r", "r", "r", "t", "g.a"};
  std::vector<std::string> seen;
  std::vector<bool> hasNext;
  for (size_t i = 0; i < forward.size(); ++i) {
    hasNext.push_back(o.manager->hasNextField());
    seen.push_back(Name(o.manager->nextField(type)));
  }
  EXPECT_EQ(seen, forward);
  EXPECT_EQ(hasNext, (std::vector<bool>{true, true, true, true, true, true, false}));
  EXPECT_EQ(std::string(type.view()), "Tx");

  // Backward from no current field: the last widget first, reporting the wrap.
  Opened back(WalkForm(true));
  EXPECT_FALSE(back.manager->hasPreviousField());
  seen.clear();
  for (int i = 0; i < 7; ++i) seen.push_back(Name(back.manager->previousField(type)));
  EXPECT_EQ(seen, (std::vector<std::string>{"t", "r", "r", "r", "u", "g.a", "t"}));

  // setCurrentField puts the cursor on the field's widget; reset clears it.
  Opened c(WalkForm());
  bool isWidget = false;
  const auto t = c.manager->getFieldByName(zq::String("t"), &isWidget);
  ASSERT_TRUE(t);
  EXPECT_TRUE(isWidget);
  c.manager->setCurrentField(2, t);
  EXPECT_FALSE(c.manager->hasNextField());
  EXPECT_EQ(Name(c.manager->previousField(type)), "r");
  c.manager->resetCurrentField(t);
  EXPECT_EQ(c.manager->getCurrentField(), nullptr);
  EXPECT_EQ(Name(c.manager->nextField(type)), "g.a");
}

TEST(PDFFieldManager, WalksEndAtOnceWithoutAnyWidget) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [5 0 R] >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [] >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>");
  Opened o(b.Build(1));
  zq::String type("kept");
  EXPECT_EQ(o.manager->nextField(type), nullptr);
  EXPECT_EQ(o.manager->previousField(type), nullptr);
  EXPECT_FALSE(o.manager->hasNextField());
  EXPECT_FALSE(o.manager->hasPreviousField());
  EXPECT_EQ(std::string(type.view()), "kept");
  EXPECT_EQ(o.manager->getNumberOfFields(), 0);
}

TEST(PDFFieldManager, CountsNamesAndRequiredFields) {
  Opened o(WalkForm());
  // The untyped widget is not counted; the radio group counts once per widget.
  EXPECT_EQ(o.manager->getNumberOfFields(), 5);
  const std::vector<std::string> names = {"g.a", "r", "r", "r", "t", ""};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::string(o.manager->getNthFieldName(i).view()), names[i]) << i;
  EXPECT_EQ(std::string(o.manager->getNthFieldName(-1).view()), "");

  // The radio group set to /Off is the first violation; the empty text value is a value.
  zq::String type;
  int page = -1;
  const auto violation = o.manager->findRequiredFieldViolation(type, page);
  EXPECT_EQ(Name(violation), "r");
  EXPECT_EQ(page, 2);
  EXPECT_EQ(std::string(type.view()), "Btn");
  // A non-dictionary /Annots entry, passed over by the walks, fails the check.
  Opened junk(WalkForm(true));
  page = -1;
  EXPECT_EQ(junk.manager->findRequiredFieldViolation(type, page), nullptr);
  EXPECT_EQ(page, -1);
}

TEST(PDFFieldManager, LookupsByNameAndKeyPath) {
  Opened o(WalkForm());
  const struct {
    const char* name;
    const char* found;
    int widget;  // -1 untouched, 0 false, 1 true
  } rows[] = {
      {"g.a", "g.a", 1}, {"..g..a.", "g.a", 1}, {"g", "g", 0},  {"G.a", "<none>", -1},
      {"r", "r", 1},     {"t", "t", 1},         {"", "<none>", -1}, {"g.a.b", "<none>", -1},
  };
  for (const auto& row : rows) {
    bool flag = false;
    const auto f = o.manager->getFieldByName(zq::String(row.name), &flag);
    EXPECT_EQ(Name(f), row.found) << row.name;
    if (row.widget >= 0) {
      EXPECT_EQ(flag, row.widget == 1) << row.name;
    }
  }
  std::vector<std::shared_ptr<zqdoc::Field>> fields;
  o.manager->getFieldList(vqt::String("AcroForm/Fields"), fields, false);
  std::vector<std::string> listed;
  for (const auto& f : fields) listed.push_back(Name(f));
  // Widget 11 names its parent r but is listed in /Fields itself.
  EXPECT_EQ(listed, (std::vector<std::string>{"g.a", "r", "r", "r", "r", "t"}));
  fields.clear();
  o.manager->getFieldList(vqt::String(" AcroForm \\ Fields "), fields, true);
  EXPECT_EQ(fields.size(), 7u);  // the typed group r precedes its widgets; g has no type
  for (const char* path : {"AcroForm", "AcroForm/Missing", "Pages/Count"}) {
    fields.clear();
    o.manager->getFieldList(vqt::String(path), fields, true);
    EXPECT_TRUE(fields.empty()) << path;
  }
}

// A /Kids cycle, a /Parent loop and a thousand non-terminal fields under /Fields.
TEST(PDFFieldManager, HostileTreesEndWithNamesAndCounts) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");  // 1
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");          // 2
  std::string annots = "7 0 R 8 0 R";
  std::string fieldsArray = "5 0 R 7 0 R";
  const int groups = 1000;
  for (int i = 0; i < groups; ++i) {
    fieldsArray += " " + std::to_string(9 + 2 * i) + " 0 R";
    annots += " " + std::to_string(10 + 2 * i) + " 0 R";
  }
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [" + annots + "] >>");  // 3
  b.Add("<< /Fields [" + fieldsArray + "] >>");                                            // 4
  b.Add("<< /T (c) /FT /Tx /Kids [6 0 R] >>");                                             // 5
  b.Add("<< /T (d) /Parent 5 0 R /Kids [5 0 R 8 0 R] >>");                                 // 6: links back
  b.Add("<< /T (p) /FT /Tx /Parent 8 0 R /Subtype /Widget /Rect [0 0 1 1] >>");            // 7
  b.Add("<< /T (q) /Parent 7 0 R /Subtype /Widget /Rect [0 0 1 1] >>");                    // 8: loops with 7
  for (int i = 0; i < groups; ++i) {
    const int group = 9 + 2 * i;
    b.Add("<< /T (g" + std::to_string(i) + ") /FT /Tx /Kids [" + std::to_string(group + 1) + " 0 R] >>");
    b.Add("<< /T (w) /Parent " + std::to_string(group) + " 0 R /Subtype /Widget /Rect [0 0 1 1] >>");
  }
  Opened o(b.Build(1));
  EXPECT_EQ(o.manager->getNumberOfFields(), groups + 2);
  EXPECT_EQ(std::string(o.manager->getNthFieldName(0).view()), "q.p");
  EXPECT_EQ(std::string(o.manager->getNthFieldName(groups + 1).view()), "g999.w");
  std::vector<std::shared_ptr<zqdoc::Field>> fields;
  o.manager->getFieldList(vqt::String("AcroForm/Fields"), fields, false);
  EXPECT_EQ(fields.size(), static_cast<size_t>(groups + 2));
  EXPECT_EQ(Name(o.manager->getFieldByName(zq::String("g999.w"), nullptr)), "g999.w");
  EXPECT_EQ(Name(o.manager->getFieldByName(zq::String("c.d.c.d.x"), nullptr)), "<none>");
  std::vector<zq::String> names;
  o.manager->getFieldNames(o.manager->getFieldByName(zq::String("c"), nullptr), zq::String("c"), names);
  // The walk down c, d stops where /Kids leads back to c.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(std::string(names[0].view()), "c.d.q");
}

// Widgets a field lists in /Kids without a /Parent back belong to that field: the text field "name"
// (6) lists the widgets 7 and 8; the field "top" (9) lists an unnamed node (11) whose /Kids list the
// check box widget 10 and "top" again, and "top" names that node as its /Parent, so that the links
// make a loop. The widget "own" (14), listed by "group" (13), has a /T of its own and stays a
// field by itself.
std::string UnlinkedKidsForm() {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>");                                   // 1
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");                                           // 2
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [7 0 R 8 0 R 10 0 R 14 0 R] >>");
  b.AddStream("", "");                                                                          // 4
  b.Add("<< /Fields [6 0 R 9 0 R 13 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 12 0 R >> >> >>");
  b.Add("<< /FT /Tx /T (name) /Ff 2 /Kids [7 0 R 8 0 R] >>");                                   // 6
  b.Add("<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] >>");                            // 7
  b.Add("<< /Type /Annot /Subtype /Widget /Rect [10 40 110 60] >>");                            // 8
  b.Add("<< /FT /Btn /T (top) /Parent 11 0 R /Kids [11 0 R] >>");                               // 9
  b.Add("<< /Type /Annot /Subtype /Widget /Rect [10 70 20 80] /AS /Off >>");                    // 10
  b.Add("<< /Kids [10 0 R 9 0 R] >>");                                                          // 11
  b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");   // 12
  b.Add("<< /FT /Btn /Ff 49152 /T (group) /Kids [14 0 R] >>");                                  // 13
  b.Add("<< /FT /Tx /T (own) /Type /Annot /Subtype /Widget /Rect [10 90 110 110] >>");          // 14
  return b.Build(1);
}

TEST(PDFFieldManager, KidsListedWithoutParentBelongToTheirField) {
  Opened o(UnlinkedKidsForm());
  auto field = [](Opened& in, int number) {
    return PDFField::create(in.doc, in.manager, 0, in.doc->store()->ResolveReference({number, 0}));
  };
  {
    EngineEntry entry;
    std::vector<std::tuple<std::string, int, bool>> listed;
    o.manager->forEachWidgetField([&](PDFField& w) {
      listed.emplace_back(w.getFullyQualifiedName(), w.getFieldType(), w.isRequired());
      return true;
    });
    EXPECT_EQ(listed, (std::vector<std::tuple<std::string, int, bool>>{{"name", zqdoc::kFieldText, true},
                                                                       {"name", zqdoc::kFieldText, true},
                                                                       {"top", zqdoc::kFieldCheckBox, false},
                                                                       {"own", zqdoc::kFieldText, false}}));
    // A tap on the second widget makes its field object, typed.
    zq::String type;
    const auto hit = o.manager->hitTestField(0, 60, 50, 0, &type);
    EXPECT_EQ(Name(hit), "name");
    EXPECT_EQ(std::string(type.view()), "Tx");
    std::vector<std::shared_ptr<zqdoc::Field>> fields;
    o.manager->getFieldList(vqt::String("AcroForm/Fields"), fields, false);
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(Name(f));
    EXPECT_EQ(names, (std::vector<std::string>{"name", "name", "top", "own"}));
    EXPECT_EQ(Name(o.manager->getFieldByName(zq::String("top"), nullptr)), "top");

    // The value written through one widget's "Parent" is the field's, and the other widget shows it.
    const auto first = field(o, 7), second = field(o, 8);
    ASSERT_TRUE(first->setStringProperty(zq::String("Parent /V"), zq::String("shared")));
    EXPECT_EQ(std::string(second->getStringProperty(zq::String("V"), true).view()), "shared");
    EXPECT_EQ(std::string(field(o, 6)->getStringProperty(zq::String("V"), false).view()), "shared");
    EXPECT_EQ(second->getArrayLength(zq::String("Parent /Kids"), false), 2);
    ASSERT_NE(second->generateAppearance(zq::String("shared"), nullptr), 0);
    std::vector<uint8_t> content;
    ASSERT_TRUE(second->getAppearance(content, false));
    EXPECT_NE(std::string(content.begin(), content.end()).find("(shared) Tj"), std::string::npos);

    // Inherited reads through the loop of links end with the default, after one warning.
    const auto box = field(o, 10);
    EXPECT_EQ(box->getIntegerProperty(zq::String("Q"), 7, true), 7);
    EXPECT_EQ(std::string(box->getNameProperty(zq::String("FT"), true).view()), "Btn");
  }

  // The links are read, never written: the saved widgets still have no /Parent.
  ASSERT_TRUE(o.doc->updatePDF());
  Opened again([&] {
    std::ifstream in(o.file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  EngineEntry entry;
  for (int number : {7, 8, 10})
    EXPECT_TRUE(again.doc->store()->ResolveReference({number, 0}).AsDictionary().Get("Parent").IsNull()) << number;
  const auto reopened = field(again, 8);
  EXPECT_EQ(reopened->getFullyQualifiedName(), "name");
  EXPECT_EQ(std::string(reopened->getStringProperty(zq::String("V"), true).view()), "shared");
}

// Forty levels of fields, each listing its one child twice: every node is walked once (walking every
// path would take 2^40 steps), and the widget at the bottom is listed once.
TEST(PDFFieldManager, SharedChildrenAreWalkedOnce) {
  PdfBuilder b;
  const int levels = 40;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");                                           // 1
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");                                                   // 2
  const int widget = 5 + levels;
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [" + std::to_string(widget) + " 0 R] >>");  // 3
  b.Add("<< /Fields [5 0 R] >>");                                                                      // 4
  for (int i = 0; i < levels; ++i) {
    const std::string kid = std::to_string(6 + i) + " 0 R";
    b.Add("<< /T (n" + std::to_string(i) + ") /FT /Tx /Kids [" + kid + " " + kid + "] >>");            // 5 + i
  }
  b.Add("<< /T (w) /Subtype /Widget /Rect [0 0 1 1] /Parent " + std::to_string(4 + levels) + " 0 R >>");
  Opened o(b.Build(1));
  std::vector<std::shared_ptr<zqdoc::Field>> fields;
  o.manager->getFieldList(vqt::String("AcroForm/Fields"), fields, false);
  EXPECT_EQ(fields.size(), 1u);
  std::vector<zq::String> names;
  o.manager->getFieldNames(o.manager->getFieldByName(zq::String("n0"), nullptr), zq::String("n0"), names);
  EXPECT_EQ(names.size(), 1u);
}

// A 10 x 10 check box at [100 100 110 110] and a 200 x 12 text field at [100 200 300 212].
TEST(PDFFieldManager, HitTestPrefersExactHitsThenTheNearestEnlargedWidget) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R 5 0 R 6 0 R] >>");
  b.Add("<< /T (box) /FT /Btn /Subtype /Widget /Rect [110 110 100 100] >>");
  b.Add("<< /T (text) /FT /Tx /Subtype /Widget /Rect [100 200 300 212] >>");
  b.Add("<< /T (over) /FT /Tx /Subtype /Widget /Rect [100 200 150 212] >>");
  Opened o(b.Build(1));
  const struct {
    float x, y;
    double tolerance;
    const char* hit;
  } rows[] = {
      {105, 105, 0, "box"},      {110, 110, 0, "box"},      {118, 105, 0, "<none>"}, {118, 105, 30, "box"},
      {122, 105, 30, "<none>"},  {120, 222, 30, "<none>"}, {90, 206, 30, "<none>"},
      {120, 206, 0, "text"},     {105, 119, 30, "box"},     {105, 121, 30, "<none>"},
      // Both text fields enlarged: the nearer centre wins.
      {120, 218, 30, "over"},    {250, 218, 30, "text"},    {120, 194, 30, "over"},
  };
  for (const auto& row : rows) {
    zq::String type("kept");
    const auto f = o.manager->hitTestField(0, row.x, row.y, row.tolerance, &type);
    EXPECT_EQ(Name(f), row.hit) << row.x << "," << row.y << " t=" << row.tolerance;
    if (!f) {
      EXPECT_EQ(std::string(type.view()), "kept");
    }
  }
}

TEST(PDFFieldManager, HighlightsTintEligibleWidgetsOnly) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>");
  b.Add("<< /T (plain) /FT /Tx /Subtype /Widget /Rect [0 0 10 10] >>");
  b.Add("<< /T (req) /FT /Tx /Ff 2 /Subtype /Widget /Rect [20 0 30 10] >>");
  b.Add("<< /T (ro) /FT /Tx /Ff 1 /Subtype /Widget /Rect [40 0 50 10] >>");
  b.Add("<< /T (push) /FT /Btn /Ff 65536 /Subtype /Widget /Rect [60 0 70 10] >>");
  b.Add("<< /T (hidden) /FT /Tx /F 2 /Subtype /Widget /Rect [80 0 90 10] >>");
  b.Add("<< /T (untyped) /Subtype /Widget /Rect [100 0 110 10] >>");
  Opened o(b.Build(1));
  std::vector<FieldOverlayItem> items;
  o.manager->getFieldHighlights(items, 0);
  EXPECT_TRUE(items.empty());  // the colours as the manager starts
  EXPECT_FALSE(o.manager->hasFieldHighlightInRect(0, 5, 5, 6, 6));  // and no area holds a highlight
  o.manager->setFieldHighlightColors(0xDDE4FF, 0xFFD3D9, PDFFieldManager::kNoColor, PDFFieldManager::kNoColor,
                                     0x00FF00);
  o.manager->getFieldHighlights(items, 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].color, 0xDDE4FFu);
  EXPECT_EQ(items[1].color, 0xFFD3D9u);
  EXPECT_TRUE(items[0].fill);
  // A violator gets the violator fill; adding it twice keeps one.
  bool isWidget = false;
  const auto req = o.manager->getFieldByName(zq::String("req"), &isWidget);
  EXPECT_EQ(req->setValidationViolator(true), 1);
  EXPECT_EQ(req->setValidationViolator(true), 1);
  EXPECT_TRUE(req->isValidationViolator());
  items.clear();
  o.manager->getFieldHighlights(items, 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].color, 0x00FF00u);
  // The widget under the cursor is not tinted, yet its area holds a highlight.
  o.manager->setCurrentField(0, o.manager->getFieldByName(zq::String("plain"), nullptr));
  items.clear();
  o.manager->getFieldHighlights(items, 0);
  EXPECT_EQ(items.size(), 1u);
  EXPECT_TRUE(o.manager->hasFieldHighlightInRect(0, 5, 5, 6, 6));
  EXPECT_FALSE(o.manager->hasFieldHighlightInRect(0, 10, 0, 20, 10));  // only touches edges
  EXPECT_FALSE(o.manager->hasFieldHighlightInRect(0, 41, 1, 49, 9));   // read-only
  EXPECT_FALSE(o.doc->isModified());
  // The page's widgets are read once for many rectangles; a change of a field is seen by the next
  // question.
  ASSERT_TRUE(o.manager->getFieldByName(zq::String("ro"), nullptr)->setIntegerProperty(zq::String("Ff"), 0));
  EXPECT_TRUE(o.manager->hasFieldHighlightInRect(0, 41, 1, 49, 9));
  ASSERT_TRUE(o.manager->getFieldByName(zq::String("plain"), nullptr)->setIntegerProperty(zq::String("Ff"), 1));
  EXPECT_FALSE(o.manager->hasFieldHighlightInRect(0, 5, 5, 6, 6));
}

TEST(PDFFieldManager, XFAPacketsReadAndReplaced) {
  PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA [(template) 4 0 R (datasets) 5 0 R (tail)] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  b.AddStream("", "<template/>");
  b.AddStream("", "<data/>");
  Opened o(b.Build(1));
  const auto text = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  EXPECT_EQ(text(o.manager->getXFAStream(zq::String("template"))), "<template/>");
  EXPECT_TRUE(o.manager->getXFAStream(zq::String("Template")).empty());
  EXPECT_FALSE(o.manager->setXFAStream(zq::String("tail"), {'x'}));
  const std::string bytes("<data>\x80\xff</data>");
  EXPECT_TRUE(o.manager->setXFAStream(zq::String("datasets"), std::vector<uint8_t>(bytes.begin(), bytes.end())));
  EXPECT_EQ(text(o.manager->getXFAStream(zq::String("datasets"))), bytes);
  // An XFA form answers no hit.
  zq::String type;
  EXPECT_EQ(o.manager->hitTestField(0, 1, 1, 30, &type), nullptr);
}

}  // namespace
}  // namespace vellodoc
