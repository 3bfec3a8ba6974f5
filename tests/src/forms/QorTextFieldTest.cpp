// Text fields made by the widget handler over a small form: the view kind and the settings its
// flags give, the hit point of a field opened without a tap, the editability "PMD" takes away, and
// the "V" that commits and resets write (nothing for a password, nothing for a value that differs
// only in its line breaks, no entry for the empty value, the parent's entry for a kid widget),
// with the calculation pass each write starts.
#include "forms/QorTextField.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
#include "forms/QorWidgetHandler.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/Screen.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

class RecordingTextFieldView : public mira::platform::Object, public QorTextView {
 public:
  explicit RecordingTextFieldView(const QorTextField::ViewRequest& r) : request(r) {}
  void setSecureTextEntry(bool s) override { calls.push_back(std::string("secure ") + (s ? "yes" : "no")); }
  void setMaxLen(int n) override { calls.push_back("maxlen " + std::to_string(n)); }
  void setSpellCheckingType(int t) override { calls.push_back("spell " + std::to_string(t)); }
  void setDoNotScroll(bool d) override { calls.push_back(std::string("noscroll ") + (d ? "yes" : "no")); }
  void setFieldFont(mira::platform::Font& f) override { font = mira::platform::Ref<mira::platform::Font>(&f); }
  void setFieldTextColor(const mira::platform::Color& c) override {
    char text[64];
    std::snprintf(text, sizeof text, "colour %g %g %g", c.red, c.green, c.blue);
    calls.push_back(text);
  }
  void setFieldTextAlignment(int q) override { calls.push_back("quadding " + std::to_string(q)); }
  void setFieldKeyboardType(int k) override { calls.push_back("keyboard " + std::to_string(k)); }
  void setText(const std::string& t) override { typed = t; }
  std::string text() const override { return typed; }
  void commit() override { request.field->commit(zq::String(typed.data(), typed.size())); }
  QorTextField::ViewRequest request;
  std::vector<std::string> calls;
  std::string typed;
  mira::platform::Ref<mira::platform::Font> font;
};

// Widgets named by their /T; "kid" is the widget of the field "parent" (its value lives there).
std::string TextFieldFormPdf() {
  OnePageForm form;
  mira::testkit::PdfBuilder& b = form.b;
  const std::string p = form.onPage() + " /Rect [10 10 110 30] /DA (/Helv 10 Tf 0 g)";
  auto ref = OnePageForm::Ref;
  const std::string pmd = "/PMD " + ref(b.AddStream("<< >>", "marks"));
  const std::string widgets[] = {
      "/T (plain) /V (old)",
      "/T (comb) /Ff 16781312 /MaxLen 5",
      "/T (lines) /Ff 4198400",
      "/T (secret) /Ff 8192 /V (kept)",
      "/T (breaks) /V (one\\r\\ntwo)",
      "/T (marked) " + pmd,
      // Its calculate script shows each calculation pass.
      "/T (total) /AA << /C << /S /JavaScript /JS (sum) >> >>",
      "/T (defaulted) /V (x) /DV (start)",
      "/T (nodefault) /V (x)",
      // A PDFDocEncoding byte that is no UTF-8, and UTF-16 holding a lone surrogate.
      "/T (latin) /V (caf\\351)",
      "/T (surrogate) /V <FEFFD8000041>",
  };
  std::string fields;
  std::string total;
  for (const std::string& w : widgets) {
    const std::string made = ref(b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx " + w + p + " >>"));
    fields += made;
    if (w.find("(total)") != std::string::npos) total = made;
  }
  const int parent = b.Reserve();
  const int kid = b.Add("<< /Type /Annot /Subtype /Widget /Parent " + ref(parent) + p + " >>");
  b.Set(parent, "<< /FT /Tx /T (parent) /V (inherited) /Kids [" + ref(kid) + "] >>");
  const std::string helv = form.helvetica(false);
  return form.build(fields + ref(kid), "/AcroForm << /Fields [" + fields + ref(parent) + "] /CO [" + total +
                                           "] /DR << /Font << /Helv " + helv + ">> >> >>");
}

class QorTextFieldTest : public FormSessionTest {
 protected:
  QorTextFieldTest() : FormSessionTest("mira-textfield-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp();
    openForm("text.pdf", TextFieldFormPdf());
    QorTextField::setViewMaker([this](const QorTextField::ViewRequest& r) {
      views.push_back(mira::platform::make<RecordingTextFieldView>(r));
      return QorPlatformView(views.back());
    });
    // Each calculation pass asks the order's first field; the order here is this form's fields.
    QorFormsEventHandler::setScriptRunner([this](const zq::String&, QorJSEvent& event) {
      if (event.getType() == QorJSEvent::kCalculate) ++passes;
    });
    QorFormsEventHandler::init(handler.get());
  }
  void TearDown() override {
    QorTextField::setViewMaker(nullptr);
    QorFormsEventHandler::clearCalculationOrder(handler.get());
    QorFormsEventHandler::setScriptRunner(nullptr);
    made.clear();
    views.clear();
    FormSessionTest::TearDown();
  }
  std::shared_ptr<QorTextField> field(const char* name) {
    auto f = std::dynamic_pointer_cast<QorTextField>(handler->getFieldByName(name));
    EXPECT_NE(f, nullptr) << name;
    made.push_back(f);
    return f;
  }
  // The field's value as stored: "-" when there is no entry.
  std::string stored(const QorField& f, const char* key) {
    return f.getPropertyType(key, false) == 0 ? "-" : std::string(f.getStringProperty(key, false).view());
  }

  std::vector<std::shared_ptr<QorTextField>> made;
  std::vector<mira::platform::Ref<RecordingTextFieldView>> views;
  int passes = 0;
};

TEST_F(QorTextFieldTest, FlagsChooseTheViewAndItsSettings) {
  const struct {
    const char* name;
    QorTextField::ViewKind kind;
    std::vector<std::string> calls;
  } rows[] = {
      {"plain", QorTextField::ViewKind::SingleLine, {"spell 2", "maxlen 0"}},
      // Comb and multi-line: a comb view, and none of the text settings.
      {"comb", QorTextField::ViewKind::Comb, {"maxlen 5"}},
      {"lines", QorTextField::ViewKind::MultiLine, {"spell 1", "maxlen 0"}},
      {"secret", QorTextField::ViewKind::SingleLine, {"secure yes", "spell 2", "maxlen 0"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    views.clear();
    auto f = field(r.name);
    handler->createField("Tx", f->getField(), QorPoint{-1, -1}, true);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]->request.kind, r.kind);
    // The calls made while the view is filled, without the appearance settings of the base.
    std::vector<std::string> settings;
    for (const std::string& c : views[0]->calls)
      if (c.rfind("secure", 0) == 0 || c.rfind("spell", 0) == 0 || c.rfind("maxlen", 0) == 0 ||
          c.rfind("noscroll", 0) == 0)
        settings.push_back(c);
    std::sort(settings.begin(), settings.end());
    std::vector<std::string> expected = r.calls;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(settings, expected);
  }
}

// The editing view shows the text as the field's default appearance says: its font at the page's
// zoom in points (10 points at the manager's zoom and the renderer's resolution), its grey level as
// the colour, left quadding and the default keyboard.
TEST_F(QorTextFieldTest, TheViewTakesTheDefaultAppearancesFontAndColour) {
  auto f = field("plain");
  handler->createField("Tx", f->getField(), QorPoint{-1, -1}, true);
  ASSERT_EQ(views.size(), 1u);
  for (const char* call : {"colour 0 0 0", "quadding 0", "keyboard 0"})
    EXPECT_NE(std::find(views[0]->calls.begin(), views[0]->calls.end(), call), views[0]->calls.end()) << call;
  ASSERT_TRUE(views[0]->font);
  const double points = double(f->getScaledFontSize(10)) / mira::ui::Screen::mainScreen().scale();
  EXPECT_GT(points, 0);
  EXPECT_NEAR(views[0]->font->pointSize(), points, 1e-3);
  EXPECT_EQ(views[0]->font->fontName(), mira::platform::Font::fontWithName("Helvetica", 12)->fontName());
}

TEST_F(QorTextFieldTest, AFieldOpenedWithoutATapKeepsTheMarkAndPMDTakesTheEditorAway) {
  auto plain = field("plain");
  handler->createField("Tx", plain->getField(), QorPoint{-1, -1}, true);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->request.hitPoint.x, -1);
  EXPECT_EQ(views[0]->request.hitPoint.y, -1);
  EXPECT_EQ(views[0]->typed, "old");
  EXPECT_TRUE(plain->isEditable());
  auto marked = field("marked");
  EXPECT_FALSE(marked->isEditable());
  views.clear();
  handler->createField("Tx", marked->getField(), QorPoint{5, 5}, true);
  EXPECT_TRUE(views.empty());
}

TEST_F(QorTextFieldTest, CommitsAndResetsWriteTheValue) {
  const struct {
    const char* name;
    std::function<void(QorTextField&)> act;
    const char* key;
    const char* stored;
    bool pass;
  } rows[] = {
      {"plain", [](QorTextField& f) { f.commit("new"); }, "V", "new", true},
      {"secret", [](QorTextField& f) { f.commit("typed"); }, "V", "kept", false},
      {"breaks", [](QorTextField& f) { f.commit("one\ntwo"); }, "V", "one\r\ntwo", false},
      {"plain", [](QorTextField& f) { f.commit(""); }, "V", "-", true},
      {"kid", [](QorTextField& f) { f.commit(""); }, "Parent/V", "-", true},
      {"defaulted", [](QorTextField& f) { f.resetValue(); }, "V", "start", true},
      {"nodefault", [](QorTextField& f) { f.resetValue(); }, "V", "-", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.stored);
    std::shared_ptr<QorTextField> f;
    if (std::string(r.name) == "kid") {
      f = field("parent");
      ASSERT_NE(f, nullptr);
    } else {
      f = field(r.name);
    }
    passes = 0;
    r.act(*f);
    EXPECT_EQ(stored(*f, r.key), r.stored);
    EXPECT_EQ(f->getValue().view(), std::string_view(r.stored == std::string("-") ? "" : r.stored));
    EXPECT_EQ(passes, r.pass ? 1 : 0);
  }
}

// A value read back from the document and committed as it is writes nothing and runs no pass,
// whatever its bytes: opening and closing a field never rewrites what it stores.
TEST_F(QorTextFieldTest, AValueCommittedAsItWasReadIsNotRewritten) {
  for (const char* name : {"plain", "breaks", "latin", "surrogate"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<QorTextField> f = field(name);
    ASSERT_NE(f, nullptr);
    const std::string before = stored(*f, "V");
    passes = 0;
    f->commit(f->getValue());
    EXPECT_EQ(stored(*f, "V"), before);
    EXPECT_EQ(passes, 0);
  }
}

}  // namespace
}  // namespace talvoreader::testing
