// The forms handler in a document view: taps and long presses at widgets open the field of the
// right kind (none for fields that cannot be edited here), a tap beside it closes it, the catch
// distance shrinks with the zoom, the tab order passes over fields that cannot be edited and ends
// on a form where none can, a rejected value holds the focus, the clear command asks first, the
// required-field check names the first empty field, resets suspend the calculations until the
// outermost one ends, and a view removal that arrives late takes only its own view.
#include "../ShowFromStart.h"
#include "TextFieldMaker.h"
#include "../PaintedTiles.h"
#include "forms/QorWidgetHandler.h"

#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "forms/QorButtonField.h"
#include "forms/QorChoiceField.h"
#include "forms/QorTabField.h"
#include "forms/QorTextBasedField.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/View.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorTileManager.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

using mira::platform::Ref;

// What the test's text kind does beyond the base: whether it accepts the shown value, and what runs
// inside a reset.
struct TextKindState {
  bool accepts = true;
  std::vector<std::string> resets;  // "name:suspended" per reset
  std::function<void()> duringReset;
};
TextKindState gText;

class TestTextField : public QorTextBasedField {
 public:
  TestTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {
    gText.resets.push_back(getFullyQualifiedName() + (QorFormsEventHandler::areCalculationsSuspended() ? ":held" : ":free"));
    const zq::String dv = getStringProperty("DV", true);
    if (dv.isNull()) deleteProperty("V");
    else setStringProperty("V", dv);
    if (auto run = std::exchange(gText.duringReset, nullptr)) run();
  }
  bool acceptPlatformValue() override { return gText.accepts; }
  void commit(const zq::String& value) override { setStringProperty("V", value); }
  zq::String getValue() const override { return getStringProperty("V", true); }
};

// The combo or list view shown over a choice field; the handler attaches it to the page view.
class TestChoiceView : public mira::ui::View, public QorChoiceView {
 public:
  void setEdit(bool) override {}
  void setMultiSelect(bool) override {}
  void setSpellCheckingType(int) override {}
  void setCommitOnSelChange(bool) override {}
  void setOptions(const std::vector<std::string>&) override {}
  void setSelectedIndexes(const std::vector<unsigned>&) override {}
  void setText(const std::string&) override {}
  std::string text() const override { return ""; }
  void commit() override {}
};

// Sees the platform views the manager hands to every handler.
class ViewRecorder : public QorDocViewHandler {
 public:
  void attachPlatformView(mira::ui::View* view) override { attached.push_back(view); }
  void detachPlatformView(mira::ui::View* view) override { detached.push_back(view); }
  std::vector<mira::ui::View*> attached, detached;
};

struct Widget {
  const char* name;
  double x0, y0, x1, y1;
  int page;
};

// Page 1 in tab order: a text field, an empty signature field, a hidden text field, a combo box, a
// small check box, a read-only text field and a required text field; page 2: an empty required
// signature field and a text field. The widgets are 100 x 20 units, the check box 6 x 6.
const Widget kWidgets[] = {
    {"a", 50, 700, 150, 720, 0},     {"sig", 50, 640, 150, 660, 0}, {"hidden", 50, 580, 150, 600, 0},
    {"pick", 50, 520, 150, 540, 0},  {"box", 50, 460, 56, 466, 0},  {"fixed", 50, 400, 150, 420, 0},
    {"req", 50, 340, 150, 360, 0},   {"sign", 50, 640, 150, 660, 1}, {"last", 50, 700, 150, 720, 1},
};

// With `secretA`, the text field "a" is a password field.
std::string FormPdf(bool allReadOnly = false, bool needAppearances = false, bool secretA = false) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page[2] = {b.Reserve(), b.Reserve()};
  const int on = b.Add("<< /Length 0 >>\nstream\n\nendstream");
  std::string annots[2], fields;
  for (const Widget& w : kWidgets) {
    const std::string name = w.name;
    std::string body = "<< /Type /Annot /Subtype /Widget /T (" + name + ") /Rect [" + std::to_string(w.x0) + " " +
                       std::to_string(w.y0) + " " + std::to_string(w.x1) + " " + std::to_string(w.y1) + "] /P " +
                       std::to_string(page[w.page]) + " 0 R ";
    int flags = 0;
    if (name == "sig" || name == "sign") {
      body += "/FT /Sig ";
    } else if (name == "pick") {
      body += "/FT /Ch /Opt [(one) (two)] /V (two) /DV (one) ";
      flags |= 131072;  // combo box
    } else if (name == "box") {
      body += "/FT /Btn /V /Off /AS /Off /AP << /N << /Yes " + std::to_string(on) + " 0 R /Off " + std::to_string(on) +
              " 0 R >> >> ";
    } else {
      body += "/FT /Tx /DA (/Helv 10 Tf 0 g) ";
    }
    if (name == "hidden") body += "/F 2 ";
    if (name == "fixed" || allReadOnly) flags |= 1;
    if (name == "req" || name == "sign") flags |= 2;
    if (name == "a" && secretA) flags |= 8192;
    if (flags) body += "/Ff " + std::to_string(flags) + " ";
    if (name == "a") body += "/V (typed) /DV (default) ";
    const int obj = b.Add(body + ">>");
    annots[w.page] += std::to_string(obj) + " 0 R ";
    fields += std::to_string(obj) + " 0 R ";
  }
  for (int i = 0; i < 2; ++i)
    b.Set(page[i], "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                       annots[i] + "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page[0]) + " 0 R " + std::to_string(page[1]) +
                   " 0 R] /Count 2 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" + fields +
                     "] /DA (/Helv 10 Tf 0 g)" + (needAppearances ? " /NeedAppearances true" : "") +
                     " /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> >>");
  return b.Build(catalog);
}

class QorWidgetHandlerTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    ReaderAppTest::SetUp();
    gText = TextKindState{};
    UsePaintedTiles();
    QorChoiceField::setViewMaker([](const QorChoiceField::ViewRequest&) -> QorPlatformView {
      return mira::platform::make<TestChoiceView>();
    });
    open(FormPdf());
  }
  void TearDown() override {
    close();
    QorChoiceField::setViewMaker(nullptr);
    QorDocViewManager::setTileManagerFactory(nullptr);
    ReaderAppTest::TearDown();
  }
  void open(const std::string& bytes, bool withTextKind = true, PDFViewMode mode = kViewModeContinuous) {
    close();
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "form.pdf", bytes));
    OpenDocument(*doc);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 1200);
    ShowFromStart(*manager, mode);
    handler = new QorWidgetHandler(manager.get());
    if (withTextKind)
      MakeTextFieldsAs<TestTextField>(*handler);
    else
      handler->setFieldMaker("Tx", nullptr);
    manager->addHandler(handler);
    recorder = new ViewRecorder();
    manager->addHandler(recorder);
    settle();
  }
  void close() { CloseHandledDocument(handler, manager, doc); }
  // The galley point of a page-space point.
  QorPoint at(double x, double y, int page) {
    const zq::RealPoint g = manager->pagePointToGalley({x, y}, page);
    return QorPoint{static_cast<int32_t>(g.x), static_cast<int32_t>(g.y)};
  }
  static const Widget& widget(const std::string& name) {
    for (const Widget& w : kWidgets)
      if (name == w.name) return w;
    throw std::runtime_error(name);
  }
  // Taps as the view does: asks every handler, then hands the tap on. Answers whether it was wanted.
  bool tap(QorPoint point) {
    const GestureID gesture = QorDocViewManager::nextGestureID();
    const bool wanted = manager->wantsTapGesture(gesture, point);
    if (wanted) manager->handleTapGesture(gesture, point);
    return wanted;
  }
  bool tapCentre(const std::string& name) {
    const Widget& w = widget(name);
    manager->goToPage(w.page, false);
    settle();
    return tap(at((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2, w.page));
  }
  // The name of the current widget, "" when none.
  std::string current() {
    std::shared_ptr<QorField> w = handler->getCurrentWidget();
    return w ? w->getFullyQualifiedName() : "";
  }
  std::string kind() { return CurrentKind<TestTextField>(*handler); }
  std::string valueOf(const std::string& name) {
    std::shared_ptr<QorField> f = handler->getFieldByName(zq::String(name.c_str()));
    if (!f) return "<none>";
    const zq::String v = f->getValue();
    return v.isNull() ? "<null>" : std::string(v.view());
  }

  mira::testkit::ScratchDir dir{"mira-widgethandler-"};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  QorWidgetHandler* handler = nullptr;
  ViewRecorder* recorder = nullptr;
};

TEST_F(QorWidgetHandlerTest, TapsOpenTheFieldOfTheirKindAndATapBesideClosesIt) {
  const struct {
    const char* name;
    const char* kind;  // "" : nothing becomes current
  } rows[] = {
      {"a", "Tx"},  {"sig", ""},   {"hidden", ""}, {"pick", "Ch"},  {"box", "Btn"},
      {"fixed", ""}, {"req", "Tx"}, {"last", "Tx"}, {"sign", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const bool wanted = tapCentre(r.name);
    EXPECT_EQ(kind(), r.kind);
    EXPECT_EQ(current(), *r.kind ? r.name : "");
    // Signature fields are not wanted at all; fields that cannot be edited are wanted, then dropped.
    EXPECT_EQ(wanted, std::string(r.name) != "sig" && std::string(r.name) != "sign");
    EXPECT_EQ(manager->getActiveHandler(), *r.kind ? handler : nullptr);
    if (!*r.kind) continue;
    // Beside every widget: the tap closes the field and is handed on.
    const Widget& w = widget(r.name);
    EXPECT_TRUE(tap(at(400, (w.y0 + w.y1) / 2, w.page)));
    settle();
    EXPECT_EQ(current(), "");
    EXPECT_EQ(manager->getActiveHandler(), nullptr);
    // Beside with nothing current: not wanted.
    EXPECT_FALSE(tap(at(400, (w.y0 + w.y1) / 2, w.page)));
  }
}

// A widget smaller than the catch distance is caught as if it were that wide: 18 units at zoom 1,
// 9 at zoom 2, 36 at zoom 0.5 around the check box's centre.
TEST_F(QorWidgetHandlerTest, TheCatchDistanceIsEighteenScreenUnitsAtEveryZoom) {
  const Widget& w = widget("box");
  const double cy = (w.y0 + w.y1) / 2;
  const struct {
    double zoom;
    double beside;  // units right of the widget's edge
    bool hits;
  } rows[] = {
      {1.0, 5, true}, {1.0, 7, false}, {2.0, 1, true}, {2.0, 2, false}, {0.5, 14, true}, {0.5, 16, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.zoom) + " at " + std::to_string(r.beside));
    manager->setZoomAndScrollOffset(r.zoom, 0, 0);
    settle();
    EXPECT_EQ(tap(at(w.x1 + r.beside, cy, 0)), r.hits);
    EXPECT_EQ(current(), r.hits ? "box" : "");
    handler->deactivateWidget();
    settle();
  }
}

// One tap does one thing: a tap on another field gives the open one up and opens the tapped one at
// once, and it stays open once the closed one's view has gone.
TEST_F(QorWidgetHandlerTest, ATapOnAnotherFieldClosesTheOpenOneAndOpensIt) {
  ASSERT_TRUE(tapCentre("a"));
  ASSERT_EQ(current(), "a");
  EXPECT_TRUE(tapCentre("req"));
  EXPECT_EQ(current(), "req");
  EXPECT_EQ(manager->getActiveHandler(), handler);
  settle();
  EXPECT_EQ(current(), "req");
  EXPECT_EQ(manager->getActiveHandler(), handler);
}

TEST_F(QorWidgetHandlerTest, ALongPressOpensATextFieldWhenTheFingerLifts) {
  const Widget& w = widget("a");
  const QorPoint p = at((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2, 0);
  for (const bool cancelled : {true, false}) {
    SCOPED_TRACE(cancelled ? "cancelled" : "ended");
    const GestureID gesture = QorDocViewManager::nextGestureID();
    ASSERT_TRUE(manager->wantsLongPressGesture(gesture, p));
    manager->handleLongPressGestureBegan(gesture, p);
    EXPECT_EQ(current(), "");
    if (cancelled)
      manager->handleLongPressGestureCancelled(gesture, p);
    else
      manager->handleLongPressGestureEnded(gesture, p);
    EXPECT_EQ(current(), cancelled ? "" : "a");
    EXPECT_EQ(manager->getActiveHandler(), cancelled ? nullptr : handler);
  }
}

TEST_F(QorWidgetHandlerTest, ARejectedValueKeepsTheFieldAgainstTapsAndNavigation) {
  ASSERT_TRUE(tapCentre("req"));
  gText.accepts = false;
  EXPECT_TRUE(tap(at(400, 100, 0)));
  handler->nextWidget();
  handler->previousWidget();
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(current(), "req");
  EXPECT_FALSE(handler->canDeactivate());
  gText.accepts = true;
  handler->nextWidget();
  EXPECT_EQ(current(), "last");
}

// The signature fields, the hidden and the read-only field are passed over; past either end the
// order wraps. hasNext and hasPrevious count every widget, so they are false only on the last
// ("last") and on the first ("a") widget.
TEST_F(QorWidgetHandlerTest, NavigationVisitsTheEditableFieldsInTabOrderBothWays) {
  ASSERT_TRUE(tapCentre("a"));
  const struct {
    bool forward;
    std::vector<std::string> visits;
  } rows[] = {
      {true, {"pick", "box", "req", "last", "a"}},
      {false, {"last", "req", "box", "pick", "a"}},
  };
  for (const auto& r : rows) {
    for (const std::string& expected : r.visits) {
      SCOPED_TRACE(std::string(r.forward ? "next to " : "previous to ") + expected);
      r.forward ? handler->nextWidget() : handler->previousWidget();
      settle();
      EXPECT_EQ(current(), expected);
      EXPECT_EQ(manager->getActiveHandler(), handler);
      EXPECT_EQ(handler->hasNextWidget(), expected != "last");
      EXPECT_EQ(handler->hasPreviousWidget(), expected != "a");
    }
  }
}

// In single-page view the page turns to the field the focus moves to; in continuous view the page
// stays where the reader left it.
TEST_F(QorWidgetHandlerTest, NavigationTurnsThePageOnlyInPagedViews) {
  const struct {
    PDFViewMode mode;
    bool turns;
  } rows[] = {{kViewModeSinglePage, true}, {kViewModeContinuous, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    open(FormPdf(), true, r.mode);
    ASSERT_TRUE(tapCentre("req"));
    const QorPoint before = manager->getScrollOffset();
    handler->nextWidget();
    settle();
    EXPECT_EQ(current(), "last");
    if (r.turns)
      EXPECT_EQ(manager->getCurrentPage(), 1);
    else
      EXPECT_EQ(manager->getScrollOffset().y, before.y);
  }
}

TEST_F(QorWidgetHandlerTest, ASearchWhereNoFieldOpensEnds) {
  open(FormPdf(/*allReadOnly=*/true));
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "next" : "previous");
    forward ? handler->nextWidget() : handler->previousWidget();
    settle();
    EXPECT_EQ(current(), "");
    EXPECT_EQ(manager->getActiveHandler(), nullptr);
  }
}

TEST_F(QorWidgetHandlerTest, ClearAsksThenResetsTheFieldCurrentWhenPressed) {
  handler->clearWidget();
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  ASSERT_TRUE(tapCentre("a"));
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "reset" : "cancel");
    loader.events.clear();
    gText.resets.clear();
    handler->clearWidget();
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), PVGetLocalizedString("IDS_RESET_FIELD_ALERT_TITLE"));
    EXPECT_EQ(alerts[0]->message(), PVGetLocalizedString("IDS_RESET_FIELD_ALERT_MESSAGE"));
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->cancelButtonIndex()), PVGetLocalizedString("IDS_CANCEL_STR"));
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(alerts[0]->firstOtherButtonIndex()),
              PVGetLocalizedString("IDS_RESET_FIELD_STR"));
    // The focus moves on while the alert is up: the field current when Reset is pressed is reset.
    if (confirm) {
      handler->nextWidget();
      handler->nextWidget();
      handler->nextWidget();
      ASSERT_EQ(current(), "req");
    }
    alerts[0]->dismissWithClickedButtonIndex(confirm ? alerts[0]->firstOtherButtonIndex() : alerts[0]->cancelButtonIndex(),
                                             false);
    settle();
    EXPECT_EQ(loader.events, std::vector<std::string>{confirm ? "Form Field Reset" : "Form Field Reset Canceled"});
    EXPECT_EQ(gText.resets, confirm ? std::vector<std::string>{"req:free"} : std::vector<std::string>{});
  }
  EXPECT_EQ(valueOf("a"), "typed");
}

// The hidden views beside an editor: the focus moving onto one moves the form's focus by one field
// instead, and at the ends of the tab order changes nothing; they never hold the focus nor take
// typed keys.
TEST_F(QorWidgetHandlerTest, TabFieldsMoveTheFormFocusByOneFieldAndAnswerYesAtTheEnds) {
  ASSERT_TRUE(tapCentre("req"));
  auto next = mira::platform::make<QorNextField>(handler);
  auto previous = mira::platform::make<QorPreviousField>(handler);
  EXPECT_EQ(next->frame().size.width, 0);
  const struct {
    QorTabField* view;
    const char* after;
  } rows[] = {
      {next.get(), "last"}, {next.get(), "last"}, {previous.get(), "req"}, {previous.get(), "box"},
      {previous.get(), "pick"}, {previous.get(), "a"}, {previous.get(), "a"}, {next.get(), "pick"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.after);
    EXPECT_TRUE(r.view->becomeFirstResponder());
    settle();
    EXPECT_EQ(current(), r.after);
    EXPECT_FALSE(r.view->isFirstResponder());
    r.view->insertText("x");
    r.view->deleteBackward();
    EXPECT_FALSE(r.view->hasText());
  }
  EXPECT_EQ(valueOf("pick"), "two");
}

// A form that asks for new appearances gets them when it opens; the request goes only once every
// field of the form's kinds could be drawn (here, once text fields have their kind).
TEST_F(QorWidgetHandlerTest, NewAppearancesOnOpenAndTheRequestDroppedOnlyWhenAllWereDrawn) {
  for (const bool withTextKind : {false, true}) {
    SCOPED_TRACE(withTextKind ? "text fields drawn" : "text fields left");
    open(FormPdf(false, true), withTextKind);
    ASSERT_TRUE(doc->getNeedAppearances());
    manager->didOpen();
    settle();
    EXPECT_EQ(doc->getNeedAppearances(), !withTextKind);
    EXPECT_EQ(doc->isModified(), true);
    std::shared_ptr<QorField> pick = handler->getFieldByName(zq::String("pick"));
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->getPropertyType(zq::String("AP"), false), QorField::kPropertyDictionary);
  }
  // The text field's appearance shows its value.
  std::vector<char> drawn;
  ASSERT_TRUE(handler->getFieldByName(zq::String("a"))->getAppearance(drawn, false));
  EXPECT_NE(std::string(drawn.begin(), drawn.end()).find("typed"), std::string::npos);

  // A password field's value is never drawn: it keeps the appearance it has (here none), and the
  // other fields are drawn as before.
  open(FormPdf(false, true, true));
  manager->didOpen();
  settle();
  EXPECT_FALSE(doc->getNeedAppearances());
  drawn.clear();
  handler->getFieldByName(zq::String("a"))->getAppearance(drawn, false);
  EXPECT_EQ(std::string(drawn.begin(), drawn.end()).find("typed"), std::string::npos);
  EXPECT_EQ(handler->getFieldByName(zq::String("pick"))->getPropertyType(zq::String("AP"), false),
            QorField::kPropertyDictionary);
}

TEST_F(QorWidgetHandlerTest, CanSubmitNamesTheFirstEmptyRequiredFieldUntilItIsFilled) {
  std::shared_ptr<zqdoc::Field> missing;
  zq::String type;
  int page = -1;
  EXPECT_FALSE(handler->canSubmit(missing, type, page));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(std::string(type.view()), "Tx");
  EXPECT_EQ(page, 0);
  // The field the check names is the one a submission then focuses.
  handler->setCurrentWidget(missing, type, page);
  EXPECT_EQ(current(), "req");
  OnDocumentThread([&] { missing.reset(); });
  handler->getCurrentWidget()->commit(zq::String("filled"));
  // The empty required signature field left does not hold a submission back.
  missing.reset();
  EXPECT_TRUE(handler->canSubmit(missing, type, page));
  EXPECT_EQ(missing, nullptr);
}

TEST_F(QorWidgetHandlerTest, ScriptSubmissionsRecordTheSchemeAndFormat) {
  const struct {
    std::string url;
    const char* recorded;
  } rows[] = {
      {"mailto:forms@example.com", "JavaScript SubmitForm (URL=mailto, ExportFormat=PDF)"},
      {"ab:cd", "JavaScript SubmitForm (URL=Other, ExportFormat=PDF)"},
      {"nowhere", "JavaScript SubmitForm (URL=Other, ExportFormat=PDF)"},
      {std::string(vellodoc::PDFDocument::kDefaultFormhavenSubmitPrefix) + "123",
       "JavaScript SubmitForm (URL=https_Formhaven, ExportFormat=PDF)"},
      {"https://example.com/pdfsubmit?f=1", "JavaScript SubmitForm (URL=https, ExportFormat=PDF)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    handler->submitForm(r.url, "PDF", "utf-8");
    EXPECT_EQ(manager->getAnalyticsStrings().count(r.recorded), 1u);
  }
  for (const std::string& s : manager->getAnalyticsStrings()) EXPECT_EQ(s.find('@'), std::string::npos) << s;
}

TEST_F(QorWidgetHandlerTest, ResetsHoldTheCalculationsUntilTheOutermostEnds) {
  const std::vector<zq::String> named{zq::String("req"), zq::String("a")};
  handler->getFieldByName(zq::String("req"))->commit(zq::String("x"));
  // A reset from inside a reset (a script's) ends while the outer one still runs.
  gText.duringReset = [&] {
    const std::vector<zq::String> inner{zq::String("last")};
    handler->resetForm(&inner, false);
    gText.resets.push_back(QorFormsEventHandler::areCalculationsSuspended() ? "after inner:held" : "after inner:free");
  };
  handler->resetForm(&named, false);
  EXPECT_EQ(gText.resets, (std::vector<std::string>{"req:held", "last:held", "after inner:held", "a:held"}));
  EXPECT_FALSE(QorFormsEventHandler::areCalculationsSuspended());
  EXPECT_EQ(valueOf("a"), "default");
  EXPECT_EQ(valueOf("req"), "<null>");
  const struct {
    std::vector<zq::String> names;
    bool exclude;
    std::vector<std::string> resets;
  } rows[] = {
      {{}, true, {"a:held", "hidden:held", "fixed:held", "req:held", "last:held"}},
      {{zq::String("a"), zq::String("nothing")}, true, {"hidden:held", "fixed:held", "req:held", "last:held"}},
      {{zq::String("a"), zq::String("a")}, false, {"a:held", "a:held"}},
      {{zq::String("nothing")}, false, {}},
  };
  for (const auto& r : rows) {
    gText.resets.clear();
    handler->resetForm(&r.names, r.exclude);
    EXPECT_EQ(gText.resets, r.resets);
  }
  // The whole form: the combo box goes back to its default too.
  handler->resetForm(nullptr, false);
  EXPECT_EQ(valueOf("pick"), "one");
}

TEST_F(QorWidgetHandlerTest, ALateViewRemovalTakesOnlyTheViewItCaptured) {
  ASSERT_TRUE(tapCentre("pick"));
  ASSERT_EQ(recorder->attached.size(), 1u);
  mira::ui::View* first = recorder->attached[0];
  // Closed and opened again before the removal's turn comes.
  handler->deactivateWidget();
  EXPECT_EQ(current(), "");
  const Widget& w = widget("pick");
  ASSERT_TRUE(tap(at((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2, w.page)));
  ASSERT_EQ(recorder->attached.size(), 2u);
  EXPECT_NE(recorder->attached[1], first);
  settle();
  EXPECT_EQ(recorder->detached, std::vector<mira::ui::View*>{first});
  EXPECT_EQ(current(), "pick");
  // The field manager still has the reopened field as its current one: the next field follows it.
  handler->nextWidget();
  EXPECT_EQ(current(), "box");
}

// The field highlights of page 1, as the page's overlay draws them.
std::vector<vellodoc::FieldOverlayItem> Highlights(QorDocument& doc) {
  std::vector<vellodoc::FieldOverlayItem> items;
  OnDocumentThread([&] {
    static_cast<vellodoc::PDFDocument*>(doc.GetDocument())->fieldManager()->getFieldHighlights(items, 0);
  });
  return items;
}

TEST_F(QorWidgetHandlerTest, HighlightColoursAndFieldQueries) {
  const std::vector<vellodoc::FieldOverlayItem> items = Highlights(*doc);
  ASSERT_FALSE(items.empty());
  // The open field has its editor in place of its highlight; closed, it has its highlight back.
  for (const char* name : {"a", "pick", "box"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(tapCentre(name));
    settle();
    EXPECT_EQ(Highlights(*doc).size(), items.size() - 1);
    EXPECT_TRUE(tap(at(400, 100, 0)));
    settle();
    EXPECT_EQ(Highlights(*doc).size(), items.size());
  }
  bool plain = false, required = false;
  for (const auto& item : items) {
    plain |= item.color == 0xdde4ffu;
    required |= item.color == 0xffd3d9u;
  }
  EXPECT_TRUE(plain);
  EXPECT_TRUE(required);
  EXPECT_TRUE(handler->highlightColorsSet());

  // The signature fields are no fields of the form's own kinds.
  std::vector<std::string> counted;
  for (int i = 0; i < handler->getNumberOfFields(); ++i) counted.push_back(handler->getNthFieldName(i));
  EXPECT_EQ(counted, (std::vector<std::string>{"a", "hidden", "pick", "box", "fixed", "req", "last"}));
  std::vector<std::shared_ptr<QorField>> list;
  handler->getFieldList(vqt::String("AcroForm/Fields"), list, false,
                        [](const std::shared_ptr<QorField>& f) { return f->getFullyQualifiedName() != "a"; });
  std::vector<std::string> names;
  for (const auto& f : list) names.push_back(f->getFullyQualifiedName());
  // Signature fields give no field object.
  EXPECT_EQ(names, (std::vector<std::string>{"hidden", "pick", "box", "fixed", "req", "last"}));
  EXPECT_EQ(handler->getFieldByName(zq::String("sig")), nullptr);
  EXPECT_EQ(handler->getFieldByName(zq::String("nothing")), nullptr);
  EXPECT_EQ(manager->getHandlerByPriority(-200), handler);
}

}  // namespace
}  // namespace talvoreader::testing
