// The form document's script context with the field and event objects form scripts see: the
// answers with no event running, the event members on the current event, field reads and writes
// through a small form (value checks running their own scripts in the same context), the colour
// arrays, the time limit on a field script and the release of everything scripts held.
#include "talvoreader/QorJavaScript.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
#include "TextFieldMaker.h"
#include "forms/QorJSFieldServices.h"
#include "forms/QorJavaScriptApp.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/js/ExportedClass.h"
#include "platform/js/ScriptContext.h"
#include "platform/js/Values.h"
#include "platform/uikit/AlertView.h"
#include "platform/defaults/UserDefaults.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
// Checks one form document's script context by running short scripts on a generated form and
// comparing what they leave in fields, event records and the log. Scripts go in two ways: run
// takes an event and logs errors, while eval evaluates an expression without one and often reads
// globals that an earlier run left behind. A value written by a script passes the field's checks,
// which start further scripts through the static runner set by the fixture. Tests that need the
// application's scripts replace the context and must set the log sink again, because the sink
// belongs to the context.
TestApp& sharedApp();
namespace {

// The application's scripts in the source tree, as the application bundle holds them.
std::string AppScripts() {
  return (mira::testkit::SourceDir() / "resources/app/RODEduravResources.bundle/JavaScript").string();
}

// The script time limit's override in the user defaults.
constexpr const char* kTimeLimitKey = "QorJavaScriptConstantsscriptTimeLimitSeconds";

// A text field that keeps its value in V (its editing view does not exist yet).
class PlainTextField : public QorTextBasedField {
 public:
  PlainTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  // A reset leaves an empty text in V, which is what the form reset test looks for.
  void resetValue() override { setStringProperty("V", zq::String("")); }
  // Stores the value without running any check. Checks come earlier, on the way from a script's
  // write to this call, so tests can also use commit to set a value directly.
  void commit(const zq::String& value) override {
    setStringProperty("V", value);
    commitText(value);
  }
  zq::String getValue() const override { return getStringProperty("V", true); }
};

// Builds the form the tests share: thirteen widgets that are fields of their own and two more
// beneath the node addr, fifteen fields in all. Adding or renaming one changes the count and the
// name list that DocumentMembers and the utils test expect. Parentheses inside a script are
// escaped because the script is itself a PDF string in parentheses.
std::string ScriptFormPdf() {
  OnePageForm form;
  mira::testkit::PdfBuilder& b = form.b;
  // These two format scripts differ in their decimals, 2 and 0. Their presence is what makes the
  // value of amount and letters read as a number, while words, which holds the same "1,5" as
  // amount without a format script, reads as text.
  const char* number = "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> >>";
  const char* whole = "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(0, 0, 0, 0, \"\", true\\);) >> >>";
  // The field flags choose the kind within a type: 131072 makes the choice field pick a combobox
  // where list is a listbox, and 65536 makes the button press a push button where agree is a
  // checkbox.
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
      // Two value checks that write each other's field: a chain of nested scripts across fields.
      "/FT /Tx /T (ping) /V () /Rect [300 670 400 690] /DA (/Helv 10 Tf 0 g) /AA << /V << /S /JavaScript "
      "/JS (QorJavaScriptDoc.getField\\('pong'\\).value = QorJavaScriptEvent.value + 'p';) >> >>",
      "/FT /Tx /T (pong) /V () /Rect [300 640 400 660] /DA (/Helv 10 Tf 0 g) /AA << /V << /S /JavaScript "
      "/JS (QorJavaScriptDoc.getField\\('ping'\\).value = QorJavaScriptEvent.value + 'q';) >> >>",
      // Written by the document-level script.
      "/FT /Tx /T (opened) /V (no) /Rect [300 610 400 630] /DA (/Helv 10 Tf 0 g)",
  };
  std::string annots;
  // The collected references serve twice, as annotations of the page and as entries of the form's
  // field list.
  for (const std::string& w : widgets) annots += form.widget(w);
  // A node of the field tree above two text fields: addr.street and addr.city.
  const int addr = b.Reserve();
  std::string kids;
  for (const char* kid : {"street", "city"})
    kids += std::to_string(b.Add(std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (") + kid +
                                 ") /V () /Rect [300 500 400 520] /DA (/Helv 10 Tf 0 g) /Parent " +
                                 std::to_string(addr) + " 0 R" + form.onPage() + " >>")) +
            " 0 R ";
  b.Set(addr, "<< /T (addr) /Kids [" + kids + "] >>");
  const std::string helv = form.helvetica();
  const int opening = b.Add("<< /S /JavaScript /JS (QorJavaScriptDoc.getField\\('opened'\\).value = 'yes';) >>");
  // The page lists the two children as annotations, but the form's field list holds only addr; the
  // children are reached through its /Kids. The name tree holds the one document-level script.
  return form.build(annots + kids, "/Names << /JavaScript << /Names [(open) " + OnePageForm::Ref(opening) +
                                       "] >> >> /AcroForm << /Fields [" + annots + OnePageForm::Ref(addr) +
                                       "] /DR << /Font << /Helv " + helv + ">> >> /DA (/Helv 0 Tf 0 g) >>");
}

class QorJavaScriptTest : public FormSessionTest {
 protected:
  QorJavaScriptTest() : FormSessionTest("mira-formscript-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp();
    // A fifth of a second is enough for these scripts and keeps the test with an endless loop
    // short. It is in place before the context is created.
    mira::platform::UserDefaults::Standard().SetNumber(kTimeLimitKey, 0.2);
    openForm("form.pdf", ScriptFormPdf());
    // The maker is set before the context exists and before a test asks for a field, so the text
    // fields are made as PlainTextField.
    makeTextFieldsAs<PlainTextField>();
    js = QorJavaScript::create(handler.get());
    ASSERT_NE(js, nullptr);
    js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
    // Value checks run their keystroke and validate scripts in the same context.
    QorFormsEventHandler::setScriptRunner([this](const zq::String& script, QorJSEvent& event) { js->run(script, event); });
  }
  void TearDown() override {
    // The order is runner, context, form. The runner uses js, and the context holds field objects
    // of the document that closeForm closes.
    QorFormsEventHandler::setScriptRunner(nullptr);
    js.reset();
    closeForm();
    mira::platform::UserDefaults::Standard().Remove(kTimeLimitKey);
    ReaderClockTest::TearDown();
  }

  // The script's completion value in its string form.
  std::string eval(const std::string& script) {
    // Evaluates the text directly, with no event. A script that does not complete gives its
    // message in angle brackets, so the failure shows in the comparison and is not mistaken for a
    // value.
    const mira::js::Evaluation e = js->scriptContext().evaluate(std::string_view(script), {});
    if (e.outcome != mira::js::Outcome::Completed) return "<" + e.message + ">";
    return std::string(mira::js::toString(js->scriptContext().context(), e.value, nullptr)->toVqtString().view());
  }
  // Reads the field itself and not the script's view of it, so no conversion to a number takes
  // place.
  std::string valueOf(const char* name) { return std::string(js->getField(name)->getValue().toVqtString().view()); }
  std::string da(const char* name) { return std::string(js->getField(name)->getStringProperty("DA", false).toVqtString().view()); }

  std::unique_ptr<QorJavaScript> js;
  std::vector<std::string> log;
};

// The reader's question whether form scripts are there follows the contexts alive: yes, and ready,
// while this form's context lives; as before once it has ended.
TEST_F(QorJavaScriptTest, ScriptsAreEnabledAndReadyWhileAContextLives) {
  EXPECT_TRUE(QorJavaScript::isEnabled());
  EXPECT_TRUE(QorJavaScript::isReady());
  // The answers are static and follow the living contexts, so releasing the only one turns both to
  // false and creating another turns them back.
  js.reset();
  EXPECT_FALSE(QorJavaScript::isEnabled());
  EXPECT_FALSE(QorJavaScript::isReady());
  js = QorJavaScript::create(handler.get());
  ASSERT_NE(js, nullptr);
  EXPECT_TRUE(QorJavaScript::isEnabled() && QorJavaScript::isReady());
}

TEST_F(QorJavaScriptTest, WithNoEventRunningTheEventObjectAnswersEmpty) {
  // The rows depend on this: an event left over from an earlier run would answer in place of the
  // empty values.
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
  // The inner parentheses turn a row with a comma into one argument. With String(rc = true, rc)
  // the call would take the first part and answer "true"; with both pairs it takes the last part,
  // the value read back.
  for (const auto& r : rows) EXPECT_EQ(eval(std::string("String((") + r.expression + "))"), r.answer) << r.expression;
  EXPECT_TRUE(log.empty());
}

TEST_F(QorJavaScriptTest, EventMembersReadAndWriteTheCurrentEvent) {
  // The event is filled from the native side first, then read and rewritten by one script, so both
  // directions are seen on the same record.
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
  event.setValue("typed");
  event.setChange("ab");
  event.setSelection(1, 3);
  event.setWillCommit(true);
  event.setTarget(js->getField("target"));
  event.setTargetName("target");
  // The reads are gathered in the global seen before the writes start, so the later assignments do
  // not affect them.
  js->run("var seen = [QorJavaScriptEvent.value, QorJavaScriptEvent.change, QorJavaScriptEvent.selStart,"
          " QorJavaScriptEvent.selEnd, QorJavaScriptEvent.willCommit, QorJavaScriptEvent.rc,"
          " QorJavaScriptEvent.targetName, QorJavaScriptEvent.target.name, QorJavaScriptEvent.source,"
          " QorJavaScriptEvent.target === QorJavaScriptEvent.target].join('|');"
          "QorJavaScriptEvent.value = 'rewritten'; QorJavaScriptEvent.change = null; QorJavaScriptEvent.rc = 0;"
          "QorJavaScriptEvent.selStart = 7;",
          event);
  // The verdict starts as true without having been set. The empty place between the last two bars
  // is the source, since join writes null as nothing. The final false shows that each read of
  // target gives a new object, so scripts cannot compare targets with ===.
  EXPECT_EQ(eval("seen"), "typed|ab|1|3|true|true|target|target||false");
  EXPECT_EQ(std::string(event.getValue().toVqtString().view()), "rewritten");
  EXPECT_TRUE(event.isValueAssigned());
  // Assigning null to change leaves a null string, which is different from an empty one.
  EXPECT_TRUE(event.getChange().isNull());
  EXPECT_FALSE(event.getRc());
  // selStart is read-only for scripts: the assignment of 7 is ignored without an error and the 1
  // from setSelection stays.
  EXPECT_EQ(event.getSelStart(), 1);
  EXPECT_EQ(QorJavaScript::getCurrentEvent(), nullptr);
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, FieldNamesTypesAndValuesAsScriptsReadThem) {
  // The third column holds the JavaScript type and the value with a space between, so "string " is
  // an empty text and "number 0" cannot be confused with the text "0".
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
  // The order of the rows counts, because target keeps its value from one to the next: the number,
  // the null and the array must leave "old" before the string '5' replaces it.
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
    // The write to refusing runs its keystroke script with willCommit set. That script sets rc to
    // false, so "new" is not stored and "kept" remains.
    js->run(r.script, event);
    EXPECT_EQ(valueOf(r.field), r.value);
  }
  // A value that is not taken is dropped quietly, without a log line or an exception.
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, ColourArraysSetTheTextColourOnlyWhenWhole) {
  // The refused arrays come first, since the field keeps its colour between rows and they expect
  // the original black. Too few components, a component given as text, a lower-case or misplaced
  // name and a plain string are all refused. A component above the range is cut, so ['G', 2] gives
  // "1 g", and items after the needed ones are ignored.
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
    // Reading textColor gives null whether or not the write before it was taken.
    EXPECT_EQ(eval("read"), "null");
  }
  // A field that is not text-based takes no colour.
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("QorJavaScriptDoc.getField('press').textColor = ['G', 0.5]", event);
  EXPECT_TRUE(js->getField("press")->getStringProperty("DA", false).isNull());
}

TEST_F(QorJavaScriptTest, AStoppedKeystrokeScriptEndsWithTheEventAsItSetItAndTypingGoesOn) {
  auto words = js->getField("refusing");
  // Replaces the field's own script. It changes the event twice and then loops, so the test can
  // tell what survives when the time limit ends the run.
  words->setStringProperty("AA/K/JS", "QorJavaScriptEvent.change = 'half'; QorJavaScriptEvent.rc = false; while (true) {}");
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
  event.setTarget(words);
  event.setChange("k");
  // The call returns the verdict the script set before it was stopped; a stop does not undo the
  // event's changes or turn the verdict back to true.
  EXPECT_FALSE(QorFormsEventHandler::runKeystrokeScript(event));
  EXPECT_EQ(std::string(event.getChange().toVqtString().view()), "half");
  // The current event is cleared although the script did not end by itself; otherwise later
  // scripts would see this finished keystroke.
  EXPECT_EQ(QorJavaScript::getCurrentEvent(), nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "form script, field \"refusing\", action \"AA/K\": stopped by the time limit");
  // The next keystroke runs.
  words->setStringProperty("AA/K/JS", "QorJavaScriptEvent.change = 'next';");
  QorJSEvent next(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
  next.setTarget(words);
  EXPECT_TRUE(QorFormsEventHandler::runKeystrokeScript(next));
  EXPECT_EQ(std::string(next.getChange().toVqtString().view()), "next");
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(QorJavaScriptTest, WritesInsideNestedScriptsStopAtTheBound) {
  // A value is stored after its check has run, so the outermost write is stored last. For echo the
  // nested writes carry "ax", "axx" and so on, and "a" is what remains. For ping the check of "a"
  // writes "ap" to pong, whose check writes "apq" to ping, and on the way back pong ends with
  // "ap".
  const struct {
    const char* script;
    const char* field;
    const char* value;
  } rows[] = {
      // Each value check writes its own field again.
      {"QorJavaScriptDoc.getField('echo').value = 'a'", "echo", "a"},
      // Two value checks write each other's field.
      {"QorJavaScriptDoc.getField('ping').value = 'a'", "pong", "ap"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.script);
    log.clear();
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
    js->run(r.script, event);
    EXPECT_EQ(valueOf(r.field), r.value);
    EXPECT_EQ(QorJavaScript::getCurrentEvent(), nullptr);
    // Only the write at the bound logs, and the levels above it finish normally, so a chain of any
    // length leaves one line.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("value not written: scripts nested more than 32 deep"), std::string::npos) << log[0];
  }
}

TEST_F(QorJavaScriptTest, ReleasingTheContextReleasesTheFieldsScriptsHeld) {
  // Taken while the context is alive, so the number already contains the context's own five global
  // objects.
  const long before = mira::js::ExportedClass::liveObjects();
  std::weak_ptr<QorField> held = js->getField("words");
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("var kept = []; for (var i = 0; i < 50; i++) kept.push(QorJavaScriptDoc.getField('words'));", event);
  // Each getField call makes a script object of its own, even for the same field: fifty calls give
  // at least fifty more objects.
  EXPECT_GE(mira::js::ExportedClass::liveObjects(), before + 50);
  EXPECT_FALSE(held.expired());
  js.reset();
  EXPECT_TRUE(held.expired());
  // Compared with the first count, the fifty kept objects are gone and so are the five globals,
  // which gives before - 5.
  EXPECT_EQ(mira::js::ExportedClass::liveObjects(), before - 5);  // the five globals too
}

// The reader releases a document's context before it closes the document: the field objects
// scripts held (from getField, getArray and the event) go with it and their engine fields are
// released on the document thread. A script that still runs once its document is closing finds no
// field and changes nothing.
TEST_F(QorJavaScriptTest, TheContextGoesBeforeItsDocumentAndItsFieldsEngineFieldsDieOnTheDocumentThread) {
  // The counter runs over the whole program, so the test compares it with its value at the start
  // and not with zero.
  const int offThread = QorField::engineFieldsReleasedOffDocumentThread();
  // Weak pointers watch the fields without keeping them alive; a shared pointer here would make
  // the check after the reset fail.
  std::vector<std::weak_ptr<QorField>> held;
  for (const char* name : {"words", "amount", "pick", "agree"}) held.push_back(js->getField(name));
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  event.setTarget(js->getField("target"));
  held.push_back(js->getField("target"));
  // Covers three ways for a script to get hold of a field: the event's target, an entry of
  // getArray and getField itself. Together they keep the five fields watched above.
  js->run("var kept = [QorJavaScriptEvent.target, QorJavaScriptDoc.getField('pick').getArray()[0]];"
          "['words', 'amount', 'agree'].forEach(function (n) { kept.push(QorJavaScriptDoc.getField(n)); });",
          event);
  ASSERT_TRUE(log.empty()) << log.front();
  // The event holds its own reference to the target, which has to go before the context is
  // released or that field would outlive it.
  event.setTarget(nullptr);
  for (const auto& h : held) EXPECT_FALSE(h.expired());

  js.reset();
  for (const auto& h : held) EXPECT_TRUE(h.expired()) << "a field object outlived its context";
  // Lets the pending releases on the document thread finish before the counter is compared.
  settle();
  EXPECT_EQ(QorField::engineFieldsReleasedOffDocumentThread(), offThread);

  // A context still there while its document closes: its scripts reach no field.
  js = QorJavaScript::create(handler.get());
  ASSERT_NE(js, nullptr);
  js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
  // Marks the document as closed while the context is still there, which is enough for a name to
  // find no field. The write of 'late' goes nowhere and all three members read as empty.
  doc->setState(kDocumentStateClosed);
  EXPECT_EQ(js->getField("words"), nullptr);
  EXPECT_EQ(eval("var w = QorJavaScriptDoc.getField('words'); w.value = 'late'; [w.name, w.value, w.type].join('|')"),
            "||");
}


// The application's scripts load in a fixed order whatever the folder lists: utils.js, the others
// by name, Fldscript.js; a file that throws is logged and the next one still loads.
TEST_F(QorJavaScriptTest, ResourceScriptsLoadUtilsFirstTheOthersByNameAndFldscriptLast) {
  // An empty text stands for the line that records the file's name. In the first row the files are
  // given as b, Fldscript, utils, a and load as utils, a, b, Fldscript. In the third, a.js throws
  // before it records anything, so only b.js appears; in the fourth, a.js is not valid UTF-8 and
  // is left out the same way.
  const struct {
    std::vector<std::pair<const char*, const char*>> files;  // name, text ("" for the recording line)
    const char* order;
    size_t logLines;
  } rows[] = {
      {{{"b.js", ""}, {"Fldscript.js", ""}, {"utils.js", ""}, {"a.js", ""}}, "utils.js,a.js,b.js,Fldscript.js", 0},
      {{{"a.js", ""}, {"Fldscript.js", ""}}, "a.js,Fldscript.js", 0},
      {{{"a.js", "throw new Error('first');"}, {"b.js", ""}}, "b.js", 1},
      {{{"a.js", "\xff\xfe"}, {"b.js", ""}}, "b.js", 0},  // not UTF-8: skipped
      {{}, "", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.order);
    mira::testkit::ScratchDir folder{"mira-formscript-folder-"};
    // The recording line creates the array if it is the first to run and otherwise adds to the
    // existing one, so each file works without knowing its place in the order.
    for (const auto& [name, text] : r.files)
      WriteFile(folder.path / name, *text ? std::string(text)
                                          : std::string("var order = (typeof order === 'undefined') ? [] : order; "
                                                        "order.push('") + name + "');");
    js.reset();
    log.clear();
    // Each row gets a new context, so order starts undefined; with an empty folder it stays so and
    // the expression below answers with an empty text.
    js = QorJavaScript::create(handler.get(), folder.path.string());
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(eval("typeof order === 'undefined' ? '' : order.join(',')"), r.order);
  }
  // Logged while loading (the sink is set after create), so read through the logger directly.
  js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("throw new Error('x')", event);
  ASSERT_EQ(log.size(), 1u);
  // The event has no target, so the field name in the line is empty, and its calculate type shows
  // as "AA/C".
  EXPECT_EQ(log[0], "form script, field \"\", action \"AA/C\": JavaScript exception: Error: x.");
}

// The wrapper every script is placed into comes from the user defaults when it holds exactly one
// "%@"; any other text leaves the built-in one.
TEST_F(QorJavaScriptTest, TheWrapperOverrideIsUsedOnlyWithOnePlaceholder) {
  const char* key = "QorJavaScriptConstantstryCatch";
  // The first wrapper adds its own "wrapped: " before the error, which proves that it was used.
  // The second has two placeholders and the third has none, and both log the same line as the
  // built-in wrapper.
  const struct {
    const char* wrapper;
    const char* logged;
  } rows[] = {
      {"try { %@ } catch (e) { QorJavaScriptLogger.logError('wrapped: ' + e); }", "JavaScript exception: wrapped: Error: x."},
      {"try { %@ %@ } catch (e) { QorJavaScriptLogger.logError('twice'); }", "JavaScript exception: Error: x."},
      {"no placeholder", "JavaScript exception: Error: x."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.wrapper);
    // The context is not created again between rows, so the override is read when a script runs
    // and not when the context is made.
    mira::platform::UserDefaults::Standard().SetString(key, r.wrapper);
    log.clear();
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
    js->run("throw new Error('x')", event);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::string("form script, field \"\", action \"AA/C\": ") + r.logged);
  }
  // Removes the override so that later tests of the program run with the built-in wrapper.
  mira::platform::UserDefaults::Standard().Remove(key);
}

// The event record across a script run: an empty script, a context that is gone, who set the
// value, and nested events each seeing their own record.
TEST_F(QorJavaScriptTest, TheEventRecordAcrossRuns) {
  {
    SCOPED_TRACE("empty script");
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
    // With nothing to run the event keeps its starting verdict, true, and no event stays current.
    QorJavaScript::executeScript(vqt::String(""), &event);
    EXPECT_TRUE(event.getRc());
    EXPECT_EQ(QorJavaScript::getCurrentEvent(), nullptr);
  }
  {
    SCOPED_TRACE("value set by native code, then by the script");
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kFormat, doc.get());
    event.setValue("native");
    // The flag tells a script's assignment from a native one. setValue leaves it false, and so
    // does a script that merely reads the value; the assignment in the third step sets it.
    EXPECT_FALSE(event.getValueSetByScript());
    QorJavaScript::executeScript(vqt::String("var seen = QorJavaScriptEvent.value;"), &event);
    EXPECT_FALSE(event.getValueSetByScript());
    QorJavaScript::executeScript(vqt::String("QorJavaScriptEvent.value = 'script';"), &event);
    EXPECT_TRUE(event.getValueSetByScript());
  }
  {
    SCOPED_TRACE("nested: a calculate script's write runs the target's keystroke script inside it");
    // inner is assigned without var, so the nested script writes the global that the outer script
    // declared and the result can be read after both have ended.
    js->getField("refusing")->setStringProperty(
        "AA/K/JS", "inner = [QorJavaScriptEvent.willCommit, QorJavaScriptEvent.value].join('|');");
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
    event.setValue("outer");
    QorJavaScript::executeScript(vqt::String("var inner; var before = QorJavaScriptEvent.value;"
                                             "QorJavaScriptDoc.getField('refusing').value = 'new';"
                                             "var after = QorJavaScriptEvent.value;"),
                                 &event);
    // The nested keystroke script sees willCommit true and the value "new", while the outer script
    // reads "outer" before and after it: the outer event is current again once the nested run
    // returns.
    EXPECT_EQ(eval("[before, inner, after].join(' ')"), "outer true|new outer");
    EXPECT_EQ(valueOf("refusing"), "new");
  }
  {
    SCOPED_TRACE("after the context is gone");
    // Without a context executeScript does nothing, so the script's rc = false has no effect and
    // the verdict stays true.
    js.reset();
    EXPECT_EQ(QorJavaScript::forDocument(doc.get()), nullptr);
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
    QorJavaScript::executeScript(vqt::String("QorJavaScriptEvent.rc = false;"), &event);
    EXPECT_TRUE(event.getRc());
  }
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, DocumentMembers) {
  // The rows share one context, so the variables n and a stay behind as globals for the rows after
  // them. Indexes outside the fields, here 99 and -1, give null. Names are sorted before the
  // comparison because the order of getNthFieldName is not part of the check, while getArray has
  // to follow the order of /Kids, street before city.
  const struct {
    const char* expression;
    const char* answer;
  } rows[] = {
      {"QorJavaScriptDoc.numFields", "15"},
      {"var n = []; for (var i = 0; i < QorJavaScriptDoc.numFields; i++) n.push(QorJavaScriptDoc.getNthFieldName(i));"
       " n.sort().join(',')",
       "addr.city,addr.street,agree,amount,echo,letters,list,opened,pick,ping,pong,press,refusing,target,words"},
      {"String(QorJavaScriptDoc.getNthFieldName(99))", "null"},
      {"String(QorJavaScriptDoc.getNthFieldName(-1))", "null"},
      // A node of the field tree: no type, no value, its fields beneath it.
      {"var a = QorJavaScriptDoc.getField('addr'); [a.name, a.type, a.value].join('|')", "addr||"},
      {"QorJavaScriptDoc.getField('addr').getArray().map(function (f) { return f.name + ':' + f.type; }).join(',')",
       "addr.street:text,addr.city:text"},
      {"QorJavaScriptDoc.getField('addr').value = 'x'; QorJavaScriptDoc.getField('addr').value", ""},
      {"QorJavaScriptDoc.getField('addr.city').type", "text"},
      // Strings of the viewer's table only, by key.
      {"String(QorJavaScriptEScriptString.get('accessorNamed'))", "null"},
      {"String(QorJavaScriptEScriptString.get('toString'))", "null"},
      {"String(QorJavaScriptEScriptString.get(1))", "null"},
      {"QorJavaScriptApp.alert === undefined ? 'none' : typeof QorJavaScriptApp.platform", "string"},
  };
  for (const auto& r : rows) EXPECT_EQ(eval(r.expression), r.answer) << r.expression;
  // A key of the table gives its text.
  EXPECT_EQ(eval("QorJavaScriptEScriptString.get('IDS_OK_STR')"), PVGetLocalizedString("IDS_OK_STR"));
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, LanguageCodesByLocalization) {
  // Chinese needs its region to be told apart, so "zh" alone falls back to "ENU", as do an
  // unlisted language and an empty name.
  const std::pair<const char*, const char*> rows[] = {
      {"de", "DEU"}, {"en", "ENU"}, {"zh_CN", "CHS"}, {"zh_TW", "CHT"}, {"pt", "PTB"}, {"fi", "ENU"}, {"", "ENU"},
      {"zh", "ENU"},
  };
  for (const auto& [localization, code] : rows) EXPECT_EQ(QorJavaScriptApp::languageCode(localization), code) << localization;
}

TEST_F(QorJavaScriptTest, ResetFormResetsTheFieldsNamed) {
  // Only a string or an array selects fields, and entries of the array that are not strings, here
  // 3 and null, are passed over. A plain object or no argument at all selects nothing by name, and
  // then every field is reset.
  const struct {
    const char* argument;
    std::vector<std::string> reset;
  } rows[] = {
      {"'words'", {"words"}},
      {"['target', 3, null, 'words']", {"target", "words"}},
      {"{words: 1}", {"target", "words", "opened"}},
      {"", {"target", "words", "opened"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.argument);
    // Puts the three fields back to "set" for each row, so a reset from the row before cannot make
    // this one pass.
    for (const char* name : {"target", "words", "opened"}) js->getField(name)->commit("set");
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
    js->run(std::string("QorJavaScriptDoc.resetForm(") + r.argument + ")", event);
    for (const char* name : {"target", "words", "opened"}) {
      const bool wasReset = std::find(r.reset.begin(), r.reset.end(), name) != r.reset.end();
      EXPECT_EQ(valueOf(name), wasReset ? "" : "set") << name;
    }
  }
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, SetFocusMakesTheFieldCurrent) {
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("QorJavaScriptDoc.getField('words').setFocus()", event);
  ASSERT_NE(handler->getCurrentWidget(), nullptr);
  EXPECT_EQ(handler->getCurrentWidget()->getFullyQualifiedName(), "words");
  // The second call moves the focus from one field to another, which shows that a current widget
  // does not hold on to it.
  js->run("QorJavaScriptDoc.getField('target').setFocus()", event);
  ASSERT_NE(handler->getCurrentWidget(), nullptr);
  EXPECT_EQ(handler->getCurrentWidget()->getFullyQualifiedName(), "target");
}

// Error texts come from the document: the log keeps 512 bytes of one, the analytics text 100, both
// with control characters as spaces.
TEST_F(QorJavaScriptTest, LoggedErrorsAreCutAndCleaned) {
  // The loader collects events from the opening of the form too; they are cleared so that the
  // single event below is this error's.
  loader.events.clear();
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  // Joining an array of 2000 empty places gives 1999 letters, so the text is far longer than both
  // limits, and the newline near its start falls inside both cuts.
  js->run("throw 'a\\nb' + new Array(2000).join('x');", event);
  ASSERT_EQ(log.size(), 1u);
  const std::string prefix = "form script, field \"\", action \"AA/C\": JavaScript exception: ";
  ASSERT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
  // The line break counts as one byte and becomes a space: "a b" is 3 bytes and 509 letters fill
  // the 512. The final full stop is added after the cut.
  EXPECT_EQ(log[0].substr(prefix.size()), "a b" + std::string(509, 'x') + ".");
  ASSERT_EQ(loader.events.size(), 1u);
  // The same sum for the shorter limit: 3 bytes and 97 letters make 100, with "Forms: " and the
  // full stop outside it.
  EXPECT_EQ(loader.events[0], "Forms: a b" + std::string(97, 'x') + ".");
}

// A script that loops on alert() gets one alert on the screen and at most ten waiting; the rest are
// dropped with one log line. Each dismissal shows the next.
TEST_F(QorJavaScriptTest, AlertsShowOneAtATimeWithAtMostTenWaiting) {
  // Alerts earlier tests of the program left up go first.
  for (mira::ui::AlertView* left : mira::ui::AlertView::visibleAlerts()) left->forceDismiss();
  advance(1000);
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, doc.get());
  js->run("var r; for (var i = 0; i < 10000; i++) r = QorJavaScriptApp.alert('m' + i);", event);
  // alert returns 1 to the script at once and does not wait for the user, so the loop can go
  // through all its calls while the first alert is still up.
  EXPECT_EQ(eval("r"), "1");
  advance(1000);
  auto alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message(), "m0");
  // Of the 10000 calls m0 is on screen, m1 to m10 wait and the other 9989 are dropped, which
  // together leave one log line.
  EXPECT_EQ(QorJavaScriptApp::waitingAlerts(js.get()), QorJavaScriptApp::kMaxWaitingAlerts);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("alerts dropped"), std::string::npos) << log[0];
  // Dismissing m0 brings up m1, the oldest one waiting, and leaves nine in the queue.
  alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
  advance(1000);
  alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message(), "m1");
  EXPECT_EQ(QorJavaScriptApp::waitingAlerts(js.get()), QorJavaScriptApp::kMaxWaitingAlerts - 1);
  // The context goes: its waiting alerts with it.
  js.reset();
  alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
  advance(1000);
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
}

// A second form document opened before the first one's context is released: releasing the first
// leaves the second's context and field map working.
TEST_F(QorJavaScriptTest, ReleasingOneDocumentsContextLeavesAnothersWorking) {
  // The second document is the same form, so both have a field named words; a mix-up between the
  // two field maps would show.
  auto docB = std::make_unique<QorDocument>(WriteFile(dir.path / "b.pdf", ScriptFormPdf()));
  OpenDocument(*docB);
  auto viewB = std::make_unique<QorDocViewManager>(docB.get(), &loader, 800, 600);
  auto handlerB = std::make_unique<QorWidgetHandler>(viewB.get());
  MakeTextFieldsAs<PlainTextField>(*handlerB);
  std::unique_ptr<QorJavaScript> jsB = QorJavaScript::create(handlerB.get());
  ASSERT_NE(jsB, nullptr);
  std::shared_ptr<QorField> wordsB = jsB->getField("words");
  js.reset();
  EXPECT_EQ(QorJavaScript::forDocument(docB.get()), jsB.get());
  // Compares pointers: the second context still answers with the very field it gave out before the
  // first was released.
  EXPECT_EQ(jsB->getField("words"), wordsB);
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kCalculate, docB.get());
  // Carries only the event of the second document, so the context has to be found through it.
  QorJavaScript::executeScript(vqt::String("QorJavaScriptDoc.getField('words').value = 'B';"), &event);
  EXPECT_EQ(std::string(wordsB->getValue().toVqtString().view()), "B");
  // Taken down from the users to the used: the field reference, the context, the handler, the view
  // and last the document.
  wordsB.reset();
  jsB.reset();
  handlerB.reset();
  viewB.reset();
  DestroyDocument(docB);
}

TEST_F(QorJavaScriptTest, TheDocumentLevelScriptRunsAsTheDocumentOpens) {
  // With the application's scripts: the fields stored without an appearance are drawn through
  // their format scripts as the document opens.
  js.reset();
  // The document-level script is not run by creating a context, as the value "no" below confirms;
  // docDidOpen runs it.
  js = QorJavaScript::create(handler.get(), AppScripts());
  ASSERT_NE(js, nullptr);
  js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(valueOf("opened"), "no");
  // The text comes back without the backslashes that the PDF string needed before its parentheses.
  EXPECT_EQ(std::string(QorJSFieldServices::getDocOpenScript(doc.get()).view()),
            "QorJavaScriptDoc.getField('opened').value = 'yes';");
  handler->docDidOpen();
  EXPECT_EQ(valueOf("opened"), "yes");
  EXPECT_TRUE(log.empty()) << log.front();
}

// The names document scripts use, from the application's utils.js.
TEST_F(QorJavaScriptTest, UtilsGivesDocumentScriptsTheirNames) {
  js.reset();
  js = QorJavaScript::create(handler.get(), AppScripts());
  ASSERT_NE(js, nullptr);
  // The new context has no sink from SetUp, so it is set again; without it the log would stay
  // empty and the check on console.println would fail.
  js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
  QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kKeystroke, doc.get());
  event.setValue("typed");
  // At the top level of a document script, this stands for the document and event for the current
  // event. The last three entries only check that the functions exist and do not call them.
  js->run("var seen = [event.value, this.numFields, this.getNthFieldName(0) !== null, this.getField('words').name,"
          " typeof app.alert, typeof this.resetForm, typeof this.submitForm].join('|');"
          "event.rc = false; console.println('hello');",
          event);
  EXPECT_EQ(eval("seen"), "typed|15|true|words|function|function|function");
  EXPECT_FALSE(event.getRc());
  ASSERT_EQ(log.size(), 1u);
  // console.println writes through the same logger as an error, so its text appears in the log as
  // an exception although the script went on.
  EXPECT_NE(log[0].find("JavaScript exception: hello."), std::string::npos) << log[0];
}

// The form functions of the application's Fldscript.js as field scripts call them: each row one
// call on an event of its kind, with the value, verdict and alerts it leaves.
TEST_F(QorJavaScriptTest, FormFunctionsFormatCheckAndCalculate) {
  js.reset();
  js = QorJavaScript::create(handler.get(), AppScripts());
  ASSERT_NE(js, nullptr);
  js->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
  using T = QorJSEvent::QorJSEventType;
  // For the calculations, "1,5" counts as 1.5 and a field without a number as 0: AVG gives (1.5 +
  // 1.5 + 0) / 3 = 1, PRD 1.5 * 1.5 = 2.25 and MIN 0. The second number argument picks the
  // separators, so ".5" suits style 0 and ",5" style 2. In a mask such as 99-AA, a typed key may
  // leave the value unfinished, but a committed "12-A" is refused as too short.
  const struct {
    T type;
    const char* call;
    const char* value;
    const char* change;  // with the selection at the value's end; null: a committing keystroke
    const char* expected;
    bool rc;
    int alerts;
  } rows[] = {
      {T::kFormat, "AFNumber_Format(2, 0, 0, 0, '', true)", "1234.5", "", "1,234.50", true, 0},
      {T::kFormat, "AFNumber_Format(2, 1, 0, 0, '', true)", "1234.5", "", "1234.50", true, 0},
      {T::kFormat, "AFNumber_Format(2, 2, 0, 0, '', true)", "1234.5", "", "1.234,50", true, 0},
      {T::kFormat, "AFNumber_Format(2, 3, 0, 0, '', true)", "1234.5", "", "1234,50", true, 0},
      {T::kFormat, "AFNumber_Format(2, 4, 0, 0, '', true)", "1234.5", "", "1'234.50", true, 0},
      {T::kFormat, "AFNumber_Format(2, 0, 0, 0, '$', true)", "-1234.5", "", "-$1,234.50", true, 0},
      {T::kFormat, "AFNumber_Format(2, 0, 1, 0, '', true)", "-5", "", "5.00", true, 0},
      {T::kFormat, "AFNumber_Format(2, 0, 2, 0, ' EUR', false)", "-5", "", "(5.00 EUR)", true, 0},
      {T::kFormat, "AFNumber_Format(0, 0, 3, 0, '', true)", "-7", "", "(7)", true, 0},
      {T::kFormat, "AFNumber_Format(2, 0, 0, 0, '', true)", "abc", "", "", true, 0},
      {T::kFormat, "AFPercent_Format(1, 0)", "0.125", "", "12.5%", true, 0},
      {T::kFormat, "AFSpecial_Format(0)", "12345", "", "12345", true, 0},
      {T::kFormat, "AFSpecial_Format(1)", "123456789", "", "12345-6789", true, 0},
      {T::kFormat, "AFSpecial_Format(2)", "5551234567", "", "(555) 123-4567", true, 0},
      {T::kFormat, "AFSpecial_Format(3)", "123456789", "", "123-45-6789", true, 0},
      // "amount" and "words" hold "1,5", "letters" no number, the fields under "addr" nothing.
      {T::kCalculate, "AFSimple_Calculate('SUM', 'amount, words')", "", "", "3", true, 0},
      {T::kCalculate, "AFSimple_Calculate('PRD', ['amount', 'words'])", "", "", "2.25", true, 0},
      {T::kCalculate, "AFSimple_Calculate('AVG', 'amount,words,letters')", "", "", "1", true, 0},
      {T::kCalculate, "AFSimple_Calculate('MIN', ['amount', 'letters'])", "", "", "0", true, 0},
      {T::kCalculate, "AFSimple_Calculate('MAX', ['amount', 'letters'])", "", "", "1.5", true, 0},
      {T::kCalculate, "AFSimple_Calculate('SUM', ['addr', 'amount'])", "", "", "1.5", true, 0},
      {T::kValidate, "AFRange_Validate(true, 0, true, 10)", "11", "", "11", false, 1},
      {T::kValidate, "AFRange_Validate(true, 0, true, 10)", "5", "", "5", true, 0},
      {T::kValidate, "AFRange_Validate(true, 5, false, 0)", "4", "", "4", false, 1},
      {T::kValidate, "AFRange_Validate(false, 0, true, 3)", "2", "", "2", true, 0},
      // A refused key is left out without an alert; a refused committed value is named in one.
      {T::kKeystroke, "AFNumber_Keystroke(2, 0)", "12", "a", "12", false, 0},
      {T::kKeystroke, "AFNumber_Keystroke(2, 0)", "12", ".5", "12", true, 0},
      {T::kKeystroke, "AFNumber_Keystroke(2, 2)", "12", ",5", "12", true, 0},
      {T::kKeystroke, "AFNumber_Keystroke(2, 0)", "12x", nullptr, "12x", false, 1},
      {T::kKeystroke, "AFNumber_Keystroke(2, 0)", "1,234.5", nullptr, "1,234.5", true, 0},
      {T::kKeystroke, "AFSpecial_Keystroke(0)", "12", "x", "12", false, 0},
      {T::kKeystroke, "AFSpecial_Keystroke(3)", "1234", nullptr, "1234", false, 1},
      {T::kKeystroke, "AFSpecial_KeystrokeEx('99-AA')", "1", "2", "1", true, 0},
      {T::kKeystroke, "AFSpecial_KeystrokeEx('99-AA')", "12-", "7", "12-", false, 0},
      {T::kKeystroke, "AFSpecial_KeystrokeEx('99-OX')", "12-A+", nullptr, "12-A+", true, 0},
      {T::kKeystroke, "AFSpecial_KeystrokeEx('99-AA')", "12-A", nullptr, "12-A", false, 1},
      {T::kKeystroke, "AFSpecial_KeystrokeEx('9*')", "1 anything", nullptr, "1 anything", true, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.call) + " on " + r.value);
    QorJSEvent event(QorJSEvent::kSourceField, r.type, doc.get());
    event.setValue(r.value);
    event.setTarget(js->getField("words"));
    if (r.change) {
      // The change is placed at the end of the value, as when typing: "12-" with "7" is judged as
      // "12-7", where the mask wants a letter. The event's value itself stays as it was, so the
      // expected column repeats it for a keystroke.
      event.setChange(r.change);
      const int end = int(std::string(r.value).size());
      event.setSelection(end, end);
    } else {
      event.setWillCommit(true);
    }
    // app.alert is replaced by a counter that restarts with each row, so a refusal can be counted
    // without an alert on the screen.
    js->run(std::string("var alerts = 0; app.alert = function () { alerts++; };") + r.call + ";", event);
    EXPECT_EQ(std::string(event.getValue().toVqtString().view()), r.expected);
    EXPECT_EQ(event.getRc(), r.rc);
    EXPECT_EQ(eval("alerts"), std::to_string(r.alerts));
  }
  // The red negative styles colour the text, the others black.
  QorJSEvent red(QorJSEvent::kSourceField, QorJSEvent::kFormat, doc.get());
  red.setValue("-1");
  red.setTarget(js->getField("words"));
  js->run("AFNumber_Format(2, 0, 1, 0, '', true);", red);
  EXPECT_NE(da("words").find("1 0 0 rg"), std::string::npos) << da("words");
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorJavaScriptTest, PrintfFormatsItsArgumentsWithTheirFlags) {
  js.reset();
  js = QorJavaScript::create(handler.get(), AppScripts());
  ASSERT_NE(js, nullptr);
  // The digit after "%," picks the separators: 0 gives 1,234.50, 1 leaves out the grouping and 2
  // gives 1.234,50. A width counts the sign, so -42 in five places is "-0042". %d cuts the
  // fraction, 3.9 to 3, and # keeps the point after a number without decimals.
  const struct {
    const char* call;
    const char* expected;
  } rows[] = {
      {"util.printf('%,0.2f', 1234.5)", "1,234.50"}, {"util.printf('%,1.1f', 1234.56)", "1234.6"},
      {"util.printf('%,2.2f', 1234.5)", "1.234,50"}, {"util.printf('%.3f', 2)", "2.000"},
      {"util.printf('%+d', 5)", "+5"},               {"util.printf('% d', 5)", " 5"},
      {"util.printf('%05d', -42)", "-0042"},         {"util.printf('%5d', 42)", "   42"},
      {"util.printf('%x', 255)", "ff"},              {"util.printf('%#x', 255)", "0xff"},
      {"util.printf('%s-%d', 'a', 3.9)", "a-3"},     {"util.printf('%#.0f', 3)", "3."},
      {"util.printf('100%%')", "100%"},
  };
  for (const auto& r : rows) EXPECT_EQ(eval(r.call), r.expected) << r.call;
}

TEST_F(QorJavaScriptTest, DatesAndTimesReadAndWriteTheirPatterns) {
  js.reset();
  js = QorJavaScript::create(handler.get(), AppScripts());
  ASSERT_NE(js, nullptr);
  // Reading is looser than writing: "feb" is taken for February and single digits are filled up
  // where the pattern has two. The keystroke rows check the calendar and not just the shape, so
  // 02/30 and month 13 fail, and 2/29 passes for 24 but not for 23. An hour of 24 is refused.
  const struct {
    QorJSEvent::QorJSEventType type;
    const char* call;
    const char* value;
    const char* expected;
    bool rc;
  } rows[] = {
      {QorJSEvent::kFormat, "AFDate_FormatEx('dd/mm/yyyy')", "3/4/2021", "03/04/2021", true},
      {QorJSEvent::kFormat, "AFDate_FormatEx('mmmm d, yyyy')", "feb 9, 2020", "February 9, 2020", true},
      {QorJSEvent::kFormat, "AFDate_FormatEx('dddd d mmm yy')", "Friday 5 Mar 21", "Friday 5 Mar 21", true},
      {QorJSEvent::kFormat, "AFDate_FormatEx('m/d/yy')", "1/2/49", "1/2/49", true},
      {QorJSEvent::kFormat, "AFDate_Format(2)", "7/8/99", "07/08/99", true},
      {QorJSEvent::kFormat, "AFTime_Format(1)", "13:05", "13:05", true},
      {QorJSEvent::kFormat, "AFTime_FormatEx('h:MM tt')", "1:05 pm", "1:05 pm", true},
      {QorJSEvent::kFormat, "AFTime_FormatEx('HH:MM:ss')", "7:3:9", "07:03:09", true},
      {QorJSEvent::kKeystroke, "AFDate_KeystrokeEx('mm/dd/yyyy')", "02/28/2021", "02/28/2021", true},
      {QorJSEvent::kKeystroke, "AFDate_KeystrokeEx('mm/dd/yyyy')", "02/30/2021", "02/30/2021", false},
      {QorJSEvent::kKeystroke, "AFDate_KeystrokeEx('mm/dd/yyyy')", "13/01/2021", "13/01/2021", false},
      {QorJSEvent::kKeystroke, "AFDate_Keystroke(1)", "2/29/24", "2/29/24", true},
      {QorJSEvent::kKeystroke, "AFDate_Keystroke(1)", "2/29/23", "2/29/23", false},
      {QorJSEvent::kKeystroke, "AFTime_Keystroke(0)", "24:00", "24:00", false},
      {QorJSEvent::kKeystroke, "AFTime_Keystroke(1)", "12:30 am", "12:30 am", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.call) + " on " + r.value);
    QorJSEvent event(QorJSEvent::kSourceField, r.type, doc.get());
    event.setValue(r.value);
    event.setTarget(js->getField("words"));
    // The value counts as finished, so the keystroke functions judge the whole text and not a key
    // being typed.
    event.setWillCommit(true);
    js->run(std::string("var alerts = 0; app.alert = function () { alerts++; };") + r.call + ";", event);
    EXPECT_EQ(std::string(event.getValue().toVqtString().view()), r.expected);
    EXPECT_EQ(event.getRc(), r.rc);
    // A refused value shows exactly one alert and an accepted one shows none.
    EXPECT_EQ(eval("alerts"), r.rc ? "0" : "1");
  }
  // Two-digit years: below 50 in this century, from 50 in the last.
  EXPECT_EQ(eval("util.scand('yy', '49').getFullYear() + ' ' + util.scand('yy', '50').getFullYear()"), "2049 1950");
  // Months count from 0 in a JavaScript Date, so the 0 here is January and prints as "01". In the
  // patterns mm is the month and MM the minutes.
  EXPECT_EQ(eval("util.printd('yyyy-mm-dd HH:MM:ss', new Date(2020, 0, 2, 3, 4, 5))"), "2020-01-02 03:04:05");
  // In the 12-hour form 15 prints as 3 with "pm", and the second of January 2020 is a Thursday.
  EXPECT_EQ(eval("util.printd('ddd mmm d, h tt', new Date(2020, 0, 2, 15, 0, 0))"), "Thu Jan 2, 3 pm");
}

// The reader's runner finds the context by the event's document: the events of a text field's
// value checks carry the field's document, so its scripts run there.
TEST_F(QorJavaScriptTest, ValueChecksRunThroughTheReadersRunner) {
  // Replaces the fixture's runner, which calls js directly, so the context has to be found from
  // the event alone. TearDown clears whichever runner is set.
  QorFormsEventHandler::setScriptRunner(
      [](const zq::String& script, QorJSEvent& event) { QorJavaScript::executeScript(script, &event); });
  // The keystroke script of refusing sets rc to false for a committing value, and acceptValue
  // passes that on. words has no script, so the same text is accepted; the false can only come
  // from a script that really ran.
  EXPECT_FALSE(js->getField("refusing")->acceptValue("typed"));
  EXPECT_TRUE(js->getField("words")->acceptValue("typed"));
}

}  // namespace
}  // namespace talvoreader::testing
