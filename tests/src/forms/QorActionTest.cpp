// The widget actions over a small form: Next chains run depth first and stop at an action they have
// run and after 64 actions, only the three kinds are made, submissions record their scheme and
// format and mail only a PDF to a "mailto:" address once the required fields are filled, and resets
// take their field lists and exclude flag. Scripts run in the document's script context.
#include "forms/QorAction.h"

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
#include "forms/QorButtonField.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/js/ScriptContext.h"
#include "platform/js/Values.h"
#include "talvoreader/QorJavaScript.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
// Builds one PDF whose push buttons carry action dictionaries, then presses them by name and
// compares the outcome. Scripts in the actions append to a global order array, so the joined array
// shows which actions ran and in what sequence; mails land in the shared application's mailed list
// and submissions in the view's analytics strings. The fixture installs a static script runner in
// SetUp and removes it in TearDown.
TestApp& sharedApp();
namespace {

class ActionTextField : public QorTextBasedField {
 public:
  ActionTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  // Does nothing, so no reset changes the text field here; the reset test reads its outcome from
  // the check box.
  void resetValue() override {}
  void commit(const zq::String& value) override { setStringProperty("V", value); }
  zq::String getValue() const override { return getStringProperty("V", true); }
};

// Leaves the dictionary open: the caller may add a /Next entry and must append the closing
// brackets. The backslashes keep the call's parentheses as text inside the PDF string. The
// argument is JavaScript source, so a string literal brings its own quotes.
std::string pushing(const std::string& text) { return "<< /S /JavaScript /JS (order.push\\(" + text + "\\)) "; }

std::string ActionFormPdf() {
  OnePageForm form;
  mira::testkit::PdfBuilder& b = form.b;
  // Both object numbers are reserved before their bodies exist, because each of these actions
  // names its own number in /Next, once directly and once inside an array.
  const int loop = b.Reserve();
  const int loopInArray = b.Reserve();
  b.Set(loop, pushing("'L'") + "/Next " + std::to_string(loop) + " 0 R >>");
  b.Set(loopInArray, pushing("'M'") + "/Next [" + std::to_string(loopInArray) + " 0 R] >>");
  // Built from the inside out: action 69 comes first and becomes the innermost /Next, and action 0
  // ends up outermost. That makes 70 nested actions, six more than a chain may run.
  std::string longChain;
  for (int i = 69; i >= 0; --i)
    longChain = pushing(std::to_string(i)) + (longChain.empty() ? "" : "/Next " + longChain) + ">>";
  // The second string is pasted into the widget's dictionary as it stands: /A runs on activation,
  // /D under /AA on mouse down. The reset rows tell a missing /Fields from an empty one, and a
  // list holding a number from one of names only.
  const std::pair<std::string, std::string> buttons[] = {
      {"chain", "/A " + pushing("'A'") + "/Next [" + pushing("'n0'") + "/Next " + pushing("'n00'") + ">> >> " +
                    "<< /S /URI /URI (http://example.com) /Next " + pushing("'skipped'") + ">> >> " + pushing("'n1'") + ">>] >>"},
      {"uri", "/A << /S /URI /URI (http://example.com) /Next " + pushing("'never'") + ">> >>"},
      {"other", "/A << /S /javascript /JS (order.push\\('lower case'\\)) >>"},
      {"loop", "/A " + std::to_string(loop) + " 0 R"},
      {"loopInArray", "/A " + std::to_string(loopInArray) + " 0 R"},
      {"long", "/A " + longChain},
      {"mouse", "/AA << /D " + pushing("'down:' + QorJavaScriptEvent.targetName") + ">> >> /A " + pushing("'activate'") + ">>"},
      {"web", "/A << /S /SubmitForm /F (https://example.com/form) /Flags 4 /Next " + pushing("'after web'") + ">> >>"},
      {"mail", "/A << /S /SubmitForm /F (mailto:forms@example.com) /Flags 256 /Next " + pushing("'after mail'") + ">> >>"},
      {"url file", "/A << /S /SubmitForm /F << /FS /URL /F (mailto:forms@example.com) >> /Flags 288 >>"},
      {"short", "/A << /S /SubmitForm /F (ab:cd) /Flags 256 >>"},
      {"resetAll", "/A << /S /ResetForm >>"},
      {"resetNone", "/A << /S /ResetForm /Fields [] >>"},
      {"resetAllButNone", "/A << /S /ResetForm /Fields [] /Flags 1 >>"},
      {"resetNamed", "/A << /S /ResetForm /Fields [5 (box)] >>"},
      {"resetOther", "/A << /S /ResetForm /Fields [(needed)] >>"},
      {"resetAllButBox", "/A << /S /ResetForm /Fields [(box)] /Flags 1 >>"},
  };
  std::string annots;
  int y = 760;
  // Stacks the widgets downwards, each 15 high with a gap of 5: the first spans 745 to 760, the
  // second 725 to 740. The references gathered in annots serve below both as page annotations and
  // as the form's /Fields.
  auto add = [&](const std::string& body) {
    annots += form.widget("/Rect [10 " + std::to_string(y - 15) + " 110 " + std::to_string(y) + "] " + body);
    y -= 20;
  };
  for (const auto& [name, actions] : buttons) add("/FT /Btn /Ff 65536 /T (" + name + ") " + actions);
  // Starts on and has no /DV, so a reset that reaches it turns it to Off.
  add("/FT /Btn /T (box) /V /Yes /AS /Yes /AP << /N << /Yes 1 0 R /Off 1 0 R >> >>");
  // Flag 2 makes the field required. It starts filled so that the mail rows go through; one test
  // deletes the value to block them.
  add("/FT /Tx /Ff 2 /T (needed) /V (filled) /DA (/Helv 10 Tf 0 g)");
  const std::string helv = form.helvetica();
  return form.build(annots, "/AcroForm << /Fields [" + annots + "] /DR << /Font << /Helv " + helv + ">> >> >>");
}

class QorActionTest : public FormSessionTest {
 protected:
  QorActionTest() : FormSessionTest("mira-actions-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp().mailed.clear();
    openForm("actions.pdf", ActionFormPdf());
    makeTextFieldsAs<ActionTextField>();
    script = QorJavaScript::create(handler.get());
    ASSERT_NE(script, nullptr);
    script->scriptContext().setLogSink([this](const std::string& line) { log.push_back(line); });
    // The runner is static and captures this fixture, so it must not outlive the script object it
    // calls.
    QorFormsEventHandler::setScriptRunner([this](const zq::String& s, QorJSEvent& event) { script->run(s, event); });
  }
  void TearDown() override {
    // Cleared before the script object goes, or a late action would reach a null pointer through
    // the runner.
    QorFormsEventHandler::setScriptRunner(nullptr);
    script.reset();
    FormSessionTest::TearDown();
  }

  // Taps the button as the widget handler does (mouse down, then activation) and answers what its
  // scripts pushed.
  std::string press(const char* name) {
    // A fresh array for each press: the scripts push into this global, and entries from an earlier
    // button would otherwise show up in the result.
    eval("var order = []");
    std::shared_ptr<QorField> field = script->getField(name);
    // ASSERT macros cannot be used in a function that returns a value, hence the EXPECT followed
    // by an early return.
    EXPECT_NE(field, nullptr) << name;
    if (!field) return "";
    field->executeMouseDownAction();
    field->executeActivateAction();
    return eval("order.join(' ')");
  }
  std::string eval(const char* source) {
    // A script that throws yields its message in angle brackets, which matches no expected order,
    // so the failure shows in the caller's comparison.
    const mira::js::Evaluation e = script->scriptContext().evaluate(std::string_view(source), {});
    if (e.outcome != mira::js::Outcome::Completed) return "<" + e.message + ">";
    return std::string(mira::js::toString(script->scriptContext().context(), e.value, nullptr)->toVqtString().view());
  }
  std::string valueOf(const char* name) { return std::string(script->getField(name)->getValue().toVqtString().view()); }

  std::unique_ptr<QorJavaScript> script;
  std::vector<std::string> log;
};

TEST_F(QorActionTest, ChainsRunDepthFirstAndStopWhereTheyWouldNotEnd) {
  std::string sixtyFour;
  // Gives "0 1 2" and so on up to kMaxChainActions - 1, without a trailing space, as join(' ')
  // does.
  for (int i = 0; i < QorAction::kMaxChainActions; ++i) sixtyFour += (i ? " " : "") + std::to_string(i);
  const struct {
    const char* button;
    std::string order;
  } rows[] = {
      {"chain", "A n0 n00 n1"},  // a URI action in the array is skipped with its own Next
      {"uri", ""},               // no action: its Next does not run either
      {"other", ""},             // action types are compared exactly
      {"loop", "L"},             // Next leads back to the action itself
      {"loopInArray", "M"},
      {"long", sixtyFour},
      {"mouse", "down:mouse activate"},
  };
  for (const auto& r : rows) EXPECT_EQ(press(r.button), r.order) << r.button;
  // The message is evaluated only when the check fails, that is when the log has a first line to
  // show.
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QorActionTest, SubmissionsRecordSchemeAndFormatAndMailOnlyAPdf) {
  const struct {
    const char* button;
    const char* analytics;
    const char* mailedTo;  // nullptr: not mailed
    // What the press pushed: /Next runs after the mail submission but not after the web one.
    const char* order;
  } rows[] = {
      {"web", "Action SubmitForm (URL=https, ExportFormat=HTML)", nullptr, ""},
      {"mail", "Action SubmitForm (URL=mailto, ExportFormat=PDF)", "mailto:forms@example.com", "after mail"},
      {"url file", "Action SubmitForm (URL=mailto, ExportFormat=PDF)", "mailto:forms@example.com", ""},
      {"short", "Action SubmitForm (URL=Other, ExportFormat=PDF)", nullptr, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.button);
    sharedApp().mailed.clear();
    EXPECT_EQ(press(r.button), r.order);
    // The mail and "url file" rows record the same string in the same view, and the count must
    // still be 1.
    EXPECT_EQ(view->getAnalyticsStrings().count(r.analytics), 1u);
    EXPECT_EQ(sharedApp().mailed, r.mailedTo ? std::vector<std::string>{r.mailedTo} : std::vector<std::string>{});
  }
  // The recorded strings may hold the scheme but no part of the address.
  for (const std::string& s : view->getAnalyticsStrings()) EXPECT_EQ(s.find('@'), std::string::npos) << s;
}

TEST_F(QorActionTest, AnEmptyRequiredFieldStopsTheMailAndBecomesCurrent) {
  ASSERT_TRUE(script->getField("needed")->deleteProperty("V"));
  // The missing value blocks only the mail; the submission's /Next still runs.
  EXPECT_EQ(press("mail"), "after mail");
  EXPECT_TRUE(sharedApp().mailed.empty());
  ASSERT_NE(handler->getCurrentField(), nullptr);
  EXPECT_EQ(handler->getCurrentField()->getFullyQualifiedName(), "needed");
}

TEST_F(QorActionTest, ResetsTakeTheirFieldListAndExcludeFlag) {
  const struct {
    const char* button;
    const char* box;  // the check box's value afterwards
  } rows[] = {
      {"resetAll", "Off"},      {"resetNone", "Yes"},  {"resetAllButNone", "Off"},
      {"resetNamed", "Off"},    {"resetOther", "Yes"}, {"resetAllButBox", "Yes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.button);
    std::shared_ptr<QorField> box = script->getField("box");
    // An earlier row may have switched the box off, so both its value and its shown state go back
    // to on, and the ASSERT below confirms it before the press.
    box->setNameProperty("V", "Yes");
    box->setNameProperty("AS", "Yes");
    ASSERT_EQ(valueOf("box"), "Yes");
    press(r.button);
    EXPECT_EQ(valueOf("box"), r.box);
  }
}

}  // namespace
}  // namespace talvoreader::testing
