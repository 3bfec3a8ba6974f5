// The form document's script context with the field and event objects form scripts see: the
// answers with no event running, the event members on the current event, field reads and writes
// through a small form (value checks running their own scripts in the same context), the colour
// arrays, the time limit on a field script and the release of everything scripts held.
#include "talvoreader/QorJavaScript.h"

#include <map>

#include "../ReaderDocumentSupport.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/js/ExportedClass.h"
#include "platform/js/ScriptContext.h"
#include "platform/js/Values.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

// A text field that keeps its value in V (its editing view does not exist yet).
class PlainTextField : public QorTextBasedField {
 public:
  PlainTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {}
  void commit(const zq::String& value) override {
    setStringProperty("V", value);
    commitText(value);
  }
  zq::String getValue() const override { return getStringProperty("V", true); }
};

std::string ScriptFormPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  const std::string p = " /P " + std::to_string(page) + " 0 R";
  const char* number = "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> >>";
  const char* whole = "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(0, 0, 0, 0, \"\", true\\);) >> >>";
  const std::string widgets[] = {
      std::string("/FT /Tx /T (amount) /V (1,5) /Rect [10 700 210 720] /DA (/Helv 10 Tf 0 g) ") + number,
      std::string("/FT /Tx /T (letters) /V (abc) /Rect [10 670 210 690] /DA (/Helv 10 Tf 0 g) ") + whole,
      "/FT /Tx /T (words) /V (1,5) /Rect [10 640 210 660] /DA (/Helv 10 Tf 0 g)",
      "/FT /Tx /T (target) /V (old) /Rect [10 610 210 630] /DA (/Helv 10 Tf 0 g)",
      "/FT /Tx /T (refusing) /V (kept) /Rect [10 580 210 600] /DA (/Helv 10 Tf 0 g) /AA << /K << /S /JavaScript "
      "/JS (if \\(QorJavaScriptEvent.willCommit\\) QorJavaScriptEvent.rc = false;) >> >>",
      // Each value check writes the field again, one character longer: a chain of nested scripts.
      "/FT /Tx /T (echo) /V () /Rect [10 550 210 570] /DA (/Helv 10 Tf 0 g) /AA << /K << /S /JavaScript "
      "/JS (if \\(QorJavaScriptEvent.willCommit\\) QorJavaScriptDoc.getField\\('echo'\\).value = "
      "QorJavaScriptEvent.value + 'x';) >> >>",
      "/FT /Btn /T (agree) /Rect [10 520 30 540] /AP << /N << /Yes 1 0 R >> >>",
      "/FT /Ch /Ff 131072 /T (pick) /Opt [(a) (b)] /Rect [10 490 210 510] /DA (/Helv 10 Tf 0 g)",
      "/FT /Ch /T (list) /Opt [(a) (b)] /Rect [10 440 210 480] /DA (/Helv 10 Tf 0 g)",
      "/FT /Btn /Ff 65536 /T (press) /Rect [300 700 400 720]",
  };
  std::string annots;
  for (const std::string& w : widgets)
    annots += std::to_string(b.Add("<< /Type /Annot /Subtype /Widget " + w + p + " >>")) + " 0 R ";
  const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" + annots +
                  "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" + annots +
                     "] /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
  return b.Build(catalog);
}

class QorJavaScriptTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp();
    savedLimit = QorPrefs::shared().get_formScriptTimeLimit();
    QorPrefs::shared().set_formScriptTimeLimit(0.2f);
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "form.pdf", ScriptFormPdf()));
    OpenDocument(*doc);
    view = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 600);
    handler = std::make_unique<QorWidgetHandler>(view.get());
    handler->setFieldMaker("Tx", [](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                    QorWidgetHandler* h) { return QorField::createOwned<PlainTextField>(f, p, vm, h); });
    js = QorJavaScript::create(handler.get());
    ASSERT_NE(js, nullptr);
    js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
    // Value checks run their keystroke and validate scripts in the same context.
    QorFormsEventHandler::setScriptRunner([this](const zq::String& script, QorJSEvent& event) { js->run(script, event); });
  }
  void TearDown() override {
    QorFormsEventHandler::setScriptRunner(nullptr);
    js.reset();
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    settle();
    QorPrefs::shared().set_formScriptTimeLimit(savedLimit);
    ReaderClockTest::TearDown();
  }

  // The script's completion value in its string form.
  std::string eval(const std::string& script) {
    const mira::js::Evaluation e = js->scriptContext().evaluate(std::string_view(script), {});
    if (e.outcome != mira::js::Outcome::Completed) return "<" + e.message + ">";
    return std::string(mira::js::toString(js->scriptContext().context(), e.value, nullptr)->toVqtString().view());
  }
  std::string valueOf(const char* name) { return std::string(js->getField(name)->getValue().toVqtString().view()); }
  std::string da(const char* name) { return std::string(js->getField(name)->getStringProperty("DA", false).toVqtString().view()); }

  mira::testkit::ScratchDir dir{"mira-formscript-"};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> view;
  std::unique_ptr<QorWidgetHandler> handler;
  std::unique_ptr<QorJavaScript> js;
  std::vector<std::string> log;
  float savedLimit = 2;
};

TEST_F(QorJavaScriptTest, WithNoEventRunningTheEventObjectAnswersEmpty) {
  ASSERT_EQ(QorJavaScript::getCurrentEvent(), nullptr);
  const struct {
    const char* expression;
    const char* answer;
  } rows[] = {
      {"QorJavaScriptEvent.rc", "false"},
      {"QorJavaScriptEvent.selStart", "-1"},
      {"QorJavaScriptEvent.selEnd", "-1"},
      {"QorJavaScriptEvent.change", "null"},
      {"QorJavaScriptEvent.value", "null"},
      {"QorJavaScriptEvent.targetName", "null"},
      {"QorJavaScriptEvent.source", "null"},
      {"QorJavaScriptEvent.target", "null"},
      {"QorJavaScriptEvent.silenceErrors", "false"},
      {"QorJavaScriptEvent.willCommit", "false"},
      // Writes do nothing.
      {"QorJavaScriptEvent.rc = true, QorJavaScriptEvent.rc", "false"},
      {"QorJavaScriptEvent.value = 'v', QorJavaScriptEvent.value", "null"},
      {"QorJavaScriptEvent.change = 'c', QorJavaScriptEvent.change", "null"},
  };
  for (const auto& r : rows) EXPECT_EQ(eval(std::string("String((") + r.expression + "))"), r.answer) << r.expression;
  EXPECT_TRUE(log.empty());
}

TEST_F(QorJavaScriptTest, EventMembersReadAndWriteTheCurrentEvent) {
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
  event.setValue("typed");
  event.setChange("ab");
  event.setSelection(1, 3);
  event.setWillCommit(true);
  event.setTarget(js->getField("target"));
  event.setTargetName("target");
  js->run("var seen = [QorJavaScriptEvent.value, QorJavaScriptEvent.change, QorJavaScriptEvent.selStart,"
          " QorJavaScriptEvent.selEnd, QorJavaScriptEvent.willCommit, QorJavaScriptEvent.rc,"
          " QorJavaScriptEvent.targetName, QorJavaScriptEvent.target.name, QorJavaScriptEvent.source,"
          " QorJavaScriptEvent.target === QorJavaScriptEvent.target].join('|');"
          "QorJavaScriptEvent.value = 'rewritten'; QorJavaScriptEvent.change = null; QorJavaScriptEvent.rc = 0;"
          "QorJavaScriptEvent.selStart = 7;",
          event);
  EXPECT_EQ(eval("seen"), "typed|ab|1|3|true|true|target|target||false");
  EXPECT_EQ(std::string(event.getValue().toVqtString().view()), "rewritten");
  EXPECT_TRUE(event.isValueAssigned());
  EXPECT_TRUE(event.getChange().isNull());
  EXPECT_FALSE(event.getRc());
  EXPECT_EQ(event.getSelStart(), 1);
  EXPECT_EQ(QorJavaScript::getCurrentEvent(), nullptr);
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, FieldNamesTypesAndValuesAsScriptsReadThem) {
  const struct {
    const char* name;
    const char* type;
    const char* value;  // typeof and value
  } rows[] = {
      {"amount", "text", "number 1.5"},  // 1,5 in a number field with decimals
      {"letters", "text", "number 0"},   // no number in a number field
      {"words", "text", "string 1,5"},   // no number format: the text itself
      {"agree", "checkbox", "string Off"},
      {"pick", "combobox", "string "},
      {"list", "listbox", "string "},
      {"press", "button", "string "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string f = std::string("QorJavaScriptDoc.getField('") + r.name + "')";
    EXPECT_EQ(eval(f + ".name"), r.name);
    EXPECT_EQ(eval(f + ".type"), r.type);
    EXPECT_EQ(eval("typeof " + f + ".value + ' ' + " + f + ".value"), r.value);
  }
  // A name the form does not have: a handle with the empty answers.
  EXPECT_EQ(eval("var none = QorJavaScriptDoc.getField('nothing'); [String(none.name), none.type, String(none.value),"
                 " none.getArray().length].join('|')"),
            "null||null|0");
  // A terminal field's array holds the field itself.
  EXPECT_EQ(eval("var a = QorJavaScriptDoc.getField('words').getArray(); a.length + ' ' + a[0].name"), "1 words");
}

TEST_F(QorJavaScriptTest, ValueWritesTakeStringsThatPassTheFieldsChecks) {
  const struct {
    const char* script;
    const char* field;
    const char* value;
  } rows[] = {
      {"QorJavaScriptDoc.getField('target').value = 5", "target", "old"},
      {"QorJavaScriptDoc.getField('target').value = null", "target", "old"},
      {"QorJavaScriptDoc.getField('target').value = ['new']", "target", "old"},
      {"QorJavaScriptDoc.getField('target').value = '5'", "target", "5"},
      {"QorJavaScriptDoc.getField('refusing').value = 'new'", "refusing", "kept"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.script);
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
    js->run(r.script, event);
    EXPECT_EQ(valueOf(r.field), r.value);
  }
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, ColourArraysSetTheTextColourOnlyWhenWhole) {
  const struct {
    const char* colour;
    const char* da;
  } rows[] = {
      {"['RGB', 1, 0]", "/Helv 10 Tf 0 g"},
      {"['RGB', 0, '0', 1]", "/Helv 10 Tf 0 g"},
      {"['T']", "/Helv 10 Tf 0 g"},
      {"['g', 0.5]", "/Helv 10 Tf 0 g"},
      {"['G']", "/Helv 10 Tf 0 g"},
      {"[]", "/Helv 10 Tf 0 g"},
      {"'G'", "/Helv 10 Tf 0 g"},
      {"[0, 'G', 1]", "/Helv 10 Tf 0 g"},
      {"['G', 2]", "/Helv 10 Tf 1 g"},
      {"['RGB', 0, 0, 1]", "/Helv 10 Tf 0 0 1 rg"},
      {"['RGB', 1, 0, 0, 'extra']", "/Helv 10 Tf 1 0 0 rg"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.colour);
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
    js->run(std::string("var w = QorJavaScriptDoc.getField('words'); w.textColor = ") + r.colour +
                "; var read = String(w.textColor);",
            event);
    EXPECT_EQ(da("words"), r.da);
    EXPECT_EQ(eval("read"), "null");
  }
  // A field that is not text-based takes no colour.
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("QorJavaScriptDoc.getField('press').textColor = ['G', 0.5]", event);
  EXPECT_TRUE(js->getField("press")->getStringProperty("DA", false).isNull());
}

TEST_F(QorJavaScriptTest, AStoppedScriptLeavesItsEventAsItWas) {
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
  event.setTarget(js->getField("target"));
  event.setValue("before");
  js->run("QorJavaScriptEvent.value = 'half'; QorJavaScriptEvent.rc = false; for (;;) {}", event);
  EXPECT_EQ(std::string(event.getValue().toVqtString().view()), "before");
  EXPECT_TRUE(event.getRc());
  EXPECT_FALSE(event.isValueAssigned());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "form script, field \"target\", action \"AA/K\": stopped by the time limit");
  // The context runs the next script.
  js->run("QorJavaScriptEvent.value = 'after'", event);
  EXPECT_EQ(std::string(event.getValue().toVqtString().view()), "after");
}

TEST_F(QorJavaScriptTest, WritesInsideNestedScriptsStopAtTheBound) {
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("QorJavaScriptDoc.getField('echo').value = 'a'", event);
  // Every level below the bound committed its value, the outermost one last.
  EXPECT_EQ(valueOf("echo"), "a");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("field \"echo\", action \"value\": value not written: scripts nested more than 16 deep"),
            std::string::npos)
      << log[0];
}

TEST_F(QorJavaScriptTest, ReleasingTheContextReleasesTheFieldsScriptsHeld) {
  const long before = mira::js::ExportedClass::liveObjects();
  std::weak_ptr<QorField> held = js->getField("words");
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("var kept = []; for (var i = 0; i < 50; i++) kept.push(QorJavaScriptDoc.getField('words'));", event);
  EXPECT_GE(mira::js::ExportedClass::liveObjects(), before + 50);
  EXPECT_FALSE(held.expired());
  js.reset();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(mira::js::ExportedClass::liveObjects(), before - 2);  // the document and event objects too
}

// The reader releases a document's context before it closes the document: the field objects
// scripts held (from getField, getArray and the event) go with it and their engine fields are
// released on the document thread. A script that still runs once its document is closing finds no
// field and changes nothing.
TEST_F(QorJavaScriptTest, TheContextGoesBeforeItsDocumentAndItsFieldsEngineFieldsDieOnTheDocumentThread) {
  const int offThread = QorField::engineFieldsReleasedOffDocumentThread();
  std::vector<std::weak_ptr<QorField>> held;
  for (const char* name : {"words", "amount", "pick", "agree"}) held.push_back(js->getField(name));
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  event.setTarget(js->getField("target"));
  held.push_back(js->getField("target"));
  js->run("var kept = [QorJavaScriptEvent.target, QorJavaScriptDoc.getField('pick').getArray()[0]];"
          "['words', 'amount', 'agree'].forEach(function (n) { kept.push(QorJavaScriptDoc.getField(n)); });",
          event);
  ASSERT_TRUE(log.empty()) << log.front();
  event.setTarget(nullptr);
  for (const auto& h : held) EXPECT_FALSE(h.expired());

  js.reset();
  for (const auto& h : held) EXPECT_TRUE(h.expired()) << "a field object outlived its context";
  settle();
  EXPECT_EQ(QorField::engineFieldsReleasedOffDocumentThread(), offThread);

  // A context still there while its document closes: its scripts reach no field.
  js = QorJavaScript::create(handler.get());
  ASSERT_NE(js, nullptr);
  js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
  doc->setState(kDocumentStateClosed);
  EXPECT_EQ(js->getField("words"), nullptr);
  EXPECT_EQ(eval("var w = QorJavaScriptDoc.getField('words'); w.value = 'late'; [w.name, w.value, w.type].join('|')"),
            "||");
}

}  // namespace
}  // namespace talvoreader::testing
