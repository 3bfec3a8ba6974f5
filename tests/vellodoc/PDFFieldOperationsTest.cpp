// The field-level operations of form field objects on small forms: fully qualified names through
// ancestors with and without names, field objects for the widgets a key path names, temporary
// appearances (set, drawn in place of the widget's own, replaced, reset, never saved), the widget
// outlines in the manager's border colours, and image appearances refused for other kinds.
#include "NavigationFixture.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using testing::OpenedNavigation;

struct Form {
  explicit Form(const std::string& bytes) : opened(bytes) {
    manager = static_cast<PDFFieldManager*>(opened.doc->getFieldManager());
  }
  ~Form() { fields.clear(); }
  std::shared_ptr<PDFField> field(int number) {
    EngineEntry entry;
    const auto object = opened.doc->store()->ResolveReference({number, 0});
    fields.push_back(PDFField::create(opened.doc, manager, 0, object));
    return fields.back();
  }
  OpenedNavigation opened;
  PDFFieldManager* manager = nullptr;
  std::vector<std::shared_ptr<PDFField>> fields;
};

// Names: a grandparent without /T (4) over "a" (5) over "b" (6) with a kid widget without /T (7);
// a top-level field with an empty /T (8) over "c" (9); a kid with an empty /T under "a" (10); a
// field "g" (11) whose first kid "h" (12) is non-terminal and whose second (13) is a widget.
std::string NamesForm() {
  return testing::NavigationDocument(
      1, "/AcroForm << /Fields [4 0 R 8 0 R 11 0 R] >>",
      {"<< /Kids [5 0 R] >>",                                                             // 4
       "<< /T (a) /Parent 4 0 R /Kids [6 0 R 10 0 R] >>",                                 // 5
       "<< /T (b) /FT /Tx /Parent 5 0 R /Kids [7 0 R] >>",                                // 6
       "<< /Parent 6 0 R /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>",                 // 7
       "<< /T () /FT /Tx /Kids [9 0 R] >>",                                               // 8
       "<< /T (c) /Parent 8 0 R /Subtype /Widget /Rect [0 0 10 10] >>",                   // 9
       "<< /T () /FT /Tx /Parent 5 0 R /Subtype /Widget /Rect [0 0 10 10] >>",            // 10
       "<< /FT /Tx /T (g) /Kids [12 0 R 13 0 R] >>",                                      // 11
       "<< /T (h) /Parent 11 0 R /Kids [] >>",                                            // 12
       "<< /Parent 11 0 R /Subtype /Widget /Rect [0 0 10 10] >>"});                       // 13
}

TEST(PDFFieldOperations, FullyQualifiedNamesJoinTheNamedAncestors) {
  Form f(NamesForm());
  const struct {
    int object;
    const char* name;
  } cases[] = {{4, ""}, {5, "a"}, {6, "a.b"}, {7, "a.b"}, {8, ""}, {9, "c"}, {10, "a."}, {11, "g"}, {12, "g.h"}};
  for (const auto& c : cases) EXPECT_EQ(f.field(c.object)->getFullyQualifiedName(), c.name) << c.object;
}

TEST(PDFFieldOperations, FieldPropertyAnswersWidgetsOnly) {
  Form f(NamesForm());
  const zq::String first = combineKeys({"Kids", "0"});
  const zq::String second = combineKeys({"Kids", "1"});
  // The kid widget of "a.b" names its page by /P; the second kid of "g" is found through /Annots
  // of no page, so it has none.
  const std::shared_ptr<zqdoc::Field> kid = f.field(6)->getFieldProperty(first, false);
  ASSERT_TRUE(kid);
  EXPECT_EQ(kid->getPageIndex(), 0);
  EXPECT_EQ(kid->getFullyQualifiedName(), "a.b");
  const std::shared_ptr<zqdoc::Field> loose = f.field(11)->getFieldProperty(second, false);
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->getPageIndex(), -1);
  // A non-terminal kid, a missing index and an empty key answer nothing.
  EXPECT_FALSE(f.field(11)->getFieldProperty(first, false));
  EXPECT_FALSE(f.field(6)->getFieldProperty(second, false));
  EXPECT_FALSE(f.field(6)->getFieldProperty(zq::String(""), false));
  // The current field is answered itself.
  const std::shared_ptr<PDFField> current = f.field(7);
  f.manager->setCurrentField(0, current);
  EXPECT_EQ(f.field(6)->getFieldProperty(first, false).get(), current.get());
  f.manager->resetCurrentField(current);
}

// A page of 100 x 50 points with two text widgets: "left" (5) at (5, 10)-(45, 40) shown by a
// green form (7, hex-encoded) and the required "right" (6) at (55, 10)-(95, 40) shown by a red
// form (8).
std::string PaintForm() {
  mira::testkit::PdfBuilder b;
  b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 50] /Contents 4 0 R /Annots [5 0 R 6 0 R] >>");
  b.AddStream("", "");
  b.Add("<< /FT /Tx /T (left) /Subtype /Widget /Rect [5 10 45 40] /F 4 /AP << /N 7 0 R >> >>");
  b.Add("<< /FT /Tx /T (right) /Ff 2 /Subtype /Widget /Rect [55 10 95 40] /F 4 /AP << /N 8 0 R >> >>");
  std::string hex;
  for (const char c : std::string("0 1 0 rg 0 0 40 30 re f")) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[static_cast<uint8_t>(c) >> 4];
    hex += digits[c & 15];
  }
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 30] /Filter /ASCIIHexDecode", hex + ">");
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 40 30]", "1 0 0 rg 0 0 40 30 re f");
  return b.Build(1);
}

struct Painter : testing::RendererOf {
  using RendererOf::RendererOf;
  std::vector<uint8_t> paint() {
    HeadlessSurface s(514, 100, 50);
    renderer->paint(0, 0, 100, 50, &s, 3);
    return s.pixels();
  }
};

// B, G, R at (x, y) of 100 x 50 pixels (y down).
std::array<int, 3> At(const std::vector<uint8_t>& pixels, int x, int y) {
  const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * 100 + static_cast<size_t>(x)) * 4;
  return {p[0], p[1], p[2]};
}
constexpr std::array<int, 3> kWhite{255, 255, 255}, kGreen{0, 255, 0}, kRed{0, 0, 255}, kBlue{255, 0, 0};

std::vector<uint8_t> StoredAppearance(OpenedNavigation& opened, int number) {
  EngineEntry entry;
  return velloria::pdf::store::ReadStreamData(opened.doc->store()->ResolveReference({number, 0}).AsDictionary(),
                                              size_t{1} << 20);
}

TEST(PDFFieldOperations, TemporaryAppearanceIsDrawnUntilResetAndNeverSaved) {
  Form f(PaintForm());
  Painter p(f.opened);
  const std::vector<uint8_t> original = p.paint();
  ASSERT_EQ(At(original, 25, 25), kGreen);
  ASSERT_EQ(At(original, 75, 25), kRed);
  const std::vector<uint8_t> storedBefore = StoredAppearance(f.opened, 7);

  const std::shared_ptr<PDFField> left = f.field(5), right = f.field(6);
  const std::string blue = "0 0 1 rg 0 0 40 15 re f";
  EXPECT_TRUE(left->setTemporaryAppearance(combineKeys({"AP", "N"}), std::vector<uint8_t>(blue.begin(), blue.end())));
  EXPECT_FALSE(f.opened.doc->isModified());
  // The copy keeps the form's box and matrix: the lower half of the left widget turns blue, the
  // upper half shows nothing of the widget; the right widget keeps its own.
  const std::vector<uint8_t> temporary = p.paint();
  EXPECT_EQ(At(temporary, 25, 35), kBlue);
  EXPECT_EQ(At(temporary, 25, 15), kWhite);
  EXPECT_EQ(At(temporary, 75, 25), kRed);
  EXPECT_EQ(StoredAppearance(f.opened, 7), storedBefore);

  // Another field object of the same widget is not the owner: its reset keeps the appearance.
  f.field(5)->resetTemporaryAppearance();
  EXPECT_EQ(At(p.paint(), 25, 35), kBlue);
  // The right widget's temporary appearance replaces the left one's; the left's reset then keeps it.
  EXPECT_TRUE(right->setTemporaryAppearance(combineKeys({"AP", "N"}), {}));
  left->resetTemporaryAppearance();
  const std::vector<uint8_t> replaced = p.paint();
  EXPECT_EQ(At(replaced, 25, 25), kGreen);
  EXPECT_EQ(At(replaced, 75, 25), kWhite);
  right->resetTemporaryAppearance();
  // After the reset the page is drawn as before, byte for byte.
  EXPECT_EQ(p.paint(), original);
  EXPECT_FALSE(f.opened.doc->isModified());
  EXPECT_TRUE(p.client.errors().empty());

  // Keys that name no dictionary are refused, and nothing is stored.
  EXPECT_FALSE(left->setTemporaryAppearance(zq::String(""), {}));
  EXPECT_FALSE(left->setTemporaryAppearance(combineKeys({"AP", "D"}), {}));
  EXPECT_FALSE(left->setTemporaryAppearance(zq::String("Rect"), {}));
  EXPECT_EQ(p.paint(), original);
  // A field without a manager has no temporary appearance either.
  EngineEntry entry;
  const std::shared_ptr<PDFField> lone =
      PDFField::create(f.opened.doc, nullptr, 0, f.opened.doc->store()->ResolveReference({5, 0}));
  EXPECT_FALSE(lone->setTemporaryAppearance(combineKeys({"AP", "N"}), {}));
}

TEST(PDFFieldOperations, WidgetOutlinesTakeTheBorderColours) {
  Form f(PaintForm());
  Painter p(f.opened);
  const std::vector<uint8_t> plain = p.paint();
  // The outline lies just outside each rectangle: at x = 4 for the left widget, x = 95 for the
  // right (required) one.
  EXPECT_EQ(At(plain, 4, 25), kWhite);
  EXPECT_EQ(At(plain, 95, 25), kWhite);
  f.manager->setFieldHighlightColors(PDFFieldManager::kNoColor, PDFFieldManager::kNoColor, 0x0000FF, 0xFF0000,
                                     PDFFieldManager::kNoColor);
  const std::vector<uint8_t> outlined = p.paint();
  EXPECT_EQ(At(outlined, 4, 25), kBlue);
  EXPECT_EQ(At(outlined, 95, 25), kRed);
  f.manager->setFieldHighlightColors(PDFFieldManager::kNoColor, PDFFieldManager::kNoColor, PDFFieldManager::kNoColor,
                                     PDFFieldManager::kNoColor, PDFFieldManager::kNoColor);
  EXPECT_EQ(p.paint(), plain);
}

TEST(PDFFieldOperations, ImageAppearancesOnlyForTextFieldsAndComboBoxes) {
  Form f(testing::NavigationDocument(
      1, "/AcroForm << /Fields [4 0 R] >>",
      {"<< /FT /Btn /T (check) /Subtype /Widget /Rect [0 0 10 10] /AP << /N << /Yes 5 0 R >> >> >>",
       "<< /BBox [0 0 10 10] /Length 0 >>"}));
  const std::shared_ptr<PDFField> check = f.field(4);
  check->generateImageAppearance(std::vector<uint8_t>(3 * 4, 0), 2, 2);
  check->removeImageAppearance();
  EXPECT_FALSE(f.opened.doc->isModified());
  EXPECT_TRUE(f.opened.reports().empty());
}

}  // namespace
}  // namespace vellodoc
