// The calculation pass over a form's calculation order: the order read from the form, each field
// once per pass whichever field changed, values that change nothing or are refused left alone, no
// pass inside a pass, one pass after a whole reset (and one after a reset run from inside another),
// and a pass left early by an error that does not switch the later ones off.
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorJavaScript.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

// A text field whose commits, like the text field's, start the calculation pass.
class CalcTextField : public QorTextBasedField {
 public:
  CalcTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {
    deleteProperty("V");
    performCalculations();
    // A script's reset from inside this one, run once.
    if (auto inner = std::exchange(duringReset, nullptr)) inner();
  }
  void commit(const zq::String& value) override {
    commits.push_back(std::string(value.view()));
    setStringProperty("V", value);
    performCalculations();
  }
  zq::String getValue() const override { return getStringProperty("V", true); }
  static std::vector<std::string> commits;
  static std::function<void()> duringReset;
};
std::vector<std::string> CalcTextField::commits;
std::function<void()> CalcTextField::duringReset;

// Calculate scripts are words the test's runner reads: "set:X" gives the value X, "same" gives
// the current value back, "refuse" sets rc false, "throw" fails in the engine, "keep" assigns nothing.
std::string CalcFormPdf() {
  OnePageForm form;
  mira::testkit::PdfBuilder& b = form.b;
  const std::string p = form.onPage() + " /Rect [10 10 100 30] /DA (/Helv 10 Tf 0 g)";
  auto calc = [](const char* script) { return std::string(" /AA << /C << /S /JavaScript /JS (") + script + ") >> >>"; };
  const int a = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (A) /V (0)" + p + calc("set:1") + " >>");
  const int bb = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (B) /V (same)" + p + calc("same") + " >>");
  const int c = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (C) /V (kept)" + p + calc("refuse") + " >>");
  const int twin = b.Reserve();
  const std::string kid = "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(twin) + " 0 R" + p +
                          calc("set:2") + " >>";
  const int k1 = b.Add(kid);
  const int k2 = b.Add(kid);
  b.Set(twin, "<< /FT /Tx /T (twin) /Kids [" + std::to_string(k1) + " 0 R " + std::to_string(k2) + " 0 R] >>");
  const int thrower = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (T) /V ()" + p + calc("throw") + " >>");
  auto ref = OnePageForm::Ref;
  const std::string annots = ref(a) + ref(bb) + ref(c) + ref(k1) + ref(k2) + ref(thrower);
  const std::string helv = form.helvetica(false);
  return form.build(annots, "/AcroForm << /Fields [" + ref(a) + ref(bb) + ref(c) + ref(twin) + ref(thrower) +
                                "] /CO [" + annots + "] /DR << /Font << /Helv " + helv + ">> >> >>");
}

class QorFormsEventHandlerTest : public FormSessionTest {
 public:
  QorFormsEventHandlerTest() : FormSessionTest("mira-calc-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp();
    openForm("calc.pdf", CalcFormPdf());
    makeTextFieldsAs<CalcTextField>();
    QorFormsEventHandler::setScriptRunner([this](const zq::String& script, QorJSEvent& event) {
      const std::string word(script.view());
      if (event.getType() != QorJSEvent::kCalculate) return;
      ran.push_back(event.getTarget()->getFullyQualifiedName());
      if (word == "throw" && throwing) throw std::runtime_error("engine failure");
      if (word == "throw" && stalling) stalling->run("for (;;) {}", event);
      if (word.rfind("set:", 0) == 0) event.setValue(zq::String(word.substr(4).c_str()));
      if (word == "same") event.setValue(event.getTarget()->getValue());
      if (word == "refuse") {
        event.setValue("refused");
        event.setRc(false);
      }
    });
    QorFormsEventHandler::init(handler.get());
    CalcTextField::commits.clear();
  }
  void TearDown() override {
    QorFormsEventHandler::clearCalculationOrder(handler.get());
    QorFormsEventHandler::setScriptRunner(nullptr);
    FormSessionTest::TearDown();
  }

 public:
  std::string valueOf(const char* name) {
    std::shared_ptr<QorField> f = handler->getFieldByName(name);
    return f ? std::string(f->getValue().view()) : "<none>";
  }

  std::vector<std::string> ran;
  bool throwing = false;
  QorJavaScript* stalling = nullptr;
};

const std::vector<std::string> kOnePass = {"A", "B", "C", "twin", "T"};

TEST_F(QorFormsEventHandlerTest, EveryPassRunsTheOrderOnceAndCommitsOnlyChangedAcceptedValues) {
  const struct {
    const char* how;
    std::function<void(QorFormsEventHandlerTest&)> start;
    std::vector<std::string> ran;
  } rows[] = {
      {"a pass with no source", [](auto&) { QorFormsEventHandler::performCalc(nullptr); }, kOnePass},
      // C's commit would start a pass of its own: it is the pass already running.
      {"a commit of a field in the order",
       [](auto& t) { t.handler->getFieldByName("C")->commit("typed"); }, kOnePass},
      {"a field outside any pass", [](auto& t) { t.handler->getFieldByName("A")->commit("9"); }, kOnePass},
      {"a reset of the whole form", [](auto& t) { t.handler->resetForm(nullptr, false); }, kOnePass},
      // The inner reset ends while the outer one still runs: the one pass comes when the outer ends.
      {"a reset from inside a reset",
       [](auto& t) {
         CalcTextField::duringReset = [&t] {
           const std::vector<zq::String> inner{zq::String("T")};
           t.handler->resetForm(&inner, false);
         };
         const std::vector<zq::String> outer{zq::String("A"), zq::String("B")};
         t.handler->resetForm(&outer, false);
       },
       kOnePass},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.how);
    ran.clear();
    CalcTextField::commits.clear();
    r.start(*this);
    EXPECT_EQ(ran, r.ran);
    EXPECT_EQ(valueOf("A"), "1");
    // The value given back as it stands and the refused one commit nothing.
    for (const std::string& committed : CalcTextField::commits) {
      EXPECT_NE(committed, "same");
      EXPECT_NE(committed, "refused");
    }
  }
}

TEST_F(QorFormsEventHandlerTest, AnErrorThroughAPassLeavesTheNextPassRunning) {
  throwing = true;
  EXPECT_THROW(QorFormsEventHandler::performCalc(nullptr), std::runtime_error);
  throwing = false;
  ran.clear();
  QorFormsEventHandler::performCalc(nullptr);
  EXPECT_EQ(ran, kOnePass);
  // A reset left by an error lifts its suspension too.
  throwing = true;
  EXPECT_THROW(handler->resetForm(nullptr, false), std::runtime_error);
  throwing = false;
  EXPECT_FALSE(QorFormsEventHandler::areCalculationsSuspended());
}

TEST_F(QorFormsEventHandlerTest, AScriptStoppedByTheTimeLimitLeavesTheNextPassRunning) {
  constexpr const char* kTimeLimitKey = "QorJavaScriptConstantsscriptTimeLimitSeconds";
  mira::platform::UserDefaults::Standard().SetNumber(kTimeLimitKey, 0.2);
  std::unique_ptr<QorJavaScript> js = QorJavaScript::create(handler.get());
  mira::platform::UserDefaults::Standard().Remove(kTimeLimitKey);
  ASSERT_NE(js, nullptr);
  stalling = js.get();
  ran.clear();
  // A window for the notice.
  auto window = mira::platform::make<mira::ui::Window>();
  window->makeKeyAndVisible();
  auto root = mira::platform::make<mira::ui::ViewController>();
  mira::ui::SetRootViewController(*window, root.get());
  MiraToast::dismissActiveToastsOfAllStyles();
  handler->getFieldByName("A")->commit("5");
  EXPECT_EQ(ran, kOnePass);
  // The person is told, once.
  size_t told = 0;
  for (const auto& toast : MiraToast::activeToasts())
    told += toast->text == talvoreader::PVGetLocalizedString("IDS_SCRIPT_STOPPED_STR");
  EXPECT_EQ(told, 1u);
  MiraToast::dismissActiveToastsOfAllStyles();
  mira::platform::Clock::shared().settle();
  window = nullptr;
  stalling = nullptr;
  ran.clear();
  handler->getFieldByName("A")->commit("6");
  EXPECT_EQ(ran, kOnePass);
  EXPECT_EQ(valueOf("A"), "1");
  js.reset();
}

TEST_F(QorFormsEventHandlerTest, TheOrderIsTheFormsAndClearingItEndsThePasses) {
  std::vector<std::string> names;
  for (const auto& f : QorFormsEventHandler::getCalculationOrder()) names.push_back(f->getFullyQualifiedName());
  EXPECT_EQ(names, kOnePass);
  // Another handler's clearing leaves this one's order.
  QorFormsEventHandler::clearCalculationOrder(reinterpret_cast<QorWidgetHandler*>(&names));
  EXPECT_EQ(QorFormsEventHandler::getCalculationOrder().size(), kOnePass.size());
  QorFormsEventHandler::clearCalculationOrder(handler.get());
  ran.clear();
  QorFormsEventHandler::performCalc(nullptr);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace talvoreader::testing
