// The list box and combo box views and their option picker, on small forms of choice fields in a
// window on the virtual clock, as a tablet (a popover beside the field) and as a phone (a list in
// the keyboard's place). The picker replaces the selection of a single-choice field and toggles
// rows of a multiple-choice one; the phone list hands the rows back in tap order, the popover in
// ascending order. The list view regenerates its widget's appearance for every pick and commits at
// once only when the field commits on selection change; the field's own filling does neither. The
// combo view opens the picker from its drop-down strip, takes typed text through the keystroke
// script, keeps a text that is no option as its custom value and hands the field the selection or
// that text. Indexes from the document naming no option are dropped, and a field of 50,000 options
// opens, scrolls to its end and picks its last option with a handful of cells.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "BuildingBlocks/iOS/PVTextSelectionProperties.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIDisplayTable.h"
#include "WidgetViewTestSupport.h"
#include "forms/QorChoiceField.h"
#include "forms_ui/QorUIComboView.h"
#include "forms_ui/QorUIListView.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"
#include "testkit/QpdfJson.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::IndexPath;

constexpr int kCombo = 0x20000, kEdit = 0x40000, kMulti = 0x200000, kCommitOnSelChange = 0x4000000;

struct ChoiceWidget {
  ChoiceWidget(std::string n, int f, std::vector<std::string> o, std::string e = "", std::string t = "Ch")
      : name(std::move(n)), flags(f), options(std::move(o)), extra(std::move(e)), type(std::move(t)) {}
  std::string name;
  int flags;
  std::vector<std::string> options;
  std::string extra;  // more entries of the widget dictionary
  std::string type;   // "Tx" for a text field
};

// One widget per entry, 150 x 20 units each, down the page in tab order.
std::string ChoiceFormPdf(const std::vector<ChoiceWidget>& widgets) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  std::string refs;
  double y = 740;
  for (const ChoiceWidget& w : widgets) {
    std::string opt;
    if (w.type == "Ch") {
      opt = "/Opt [";
      for (const std::string& o : w.options) opt += "(" + o + ") ";
      opt += "] ";
    }
    const std::string body = "<< /Type /Annot /Subtype /Widget /FT /" + w.type + " /T (" + w.name + ") /Rect [50 " +
                             std::to_string(y) + " 200 " + std::to_string(y + 20) + "] /P " + std::to_string(page) +
                             " 0 R /Ff " + std::to_string(w.flags) + " /DA (/Helv 12 Tf 0 g) " + opt + w.extra + " >>";
    refs += std::to_string(b.Add(body)) + " 0 R ";
    y -= 30;
  }
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" + refs +
                  "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" + refs +
                     "] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> >>");
  return b.Build(catalog);
}

// Long enough for a popover to be presented (0.1 s) and to fade in (0.2 s).
constexpr double kShown = 400;

const std::vector<std::string> kFive = {"zero", "one", "two", "three", "four"};

class QorUIChoiceViewsTest : public WidgetViewTest {
 protected:
  void SetUp() override {
    WidgetViewTest::SetUp();
    QorFormsEventHandler::setScriptRunner(
        [](const zq::String& script, QorJSEvent& event) { RunTextScript(std::string(script.view()), event); });
  }
  void TearDown() override {
    for (auto* alert : mira::ui::AlertView::visibleAlerts())
      alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    WidgetViewTest::TearDown();
    QorChoiceField::setViewMaker(nullptr);
  }
  // The host takes the screen's size, as the page view does: the keyboard is measured against it.
  void useDevice(const char* device) {
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(device));
    host->setFrame(mira::ui::Screen::mainScreen().bounds());
  }
  std::shared_ptr<QorField> fieldNamed(const std::string& name) {
    return handler->getFieldByName(zq::String(name.data(), name.size()));
  }
  // Made current as a script or the tab order does (no tap).
  mira::ui::View* openChoice(const std::string& name, const char* type = "Ch") {
    return openField<mira::ui::View>(name, type);
  }
  mira::ui::View* current() { return currentView<mira::ui::View>(); }
  QorUIListView* list() { return dynamic_cast<QorUIListView*>(current()); }
  QorUIComboView* combo() { return dynamic_cast<QorUIComboView*>(current()); }
  // A tap on the page as the page view hands it to the handlers, at page units (x, y).
  void tapPage(double x, double y) {
    const zq::RealPoint g = manager->pagePointToGalley({x, y}, 0);
    const QorPoint p{static_cast<int32_t>(g.x), static_cast<int32_t>(g.y)};
    const GestureID gesture = QorDocViewManager::nextGestureID();
    if (manager->wantsTapGesture(gesture, p)) manager->handleTapGesture(gesture, p);
    settle();
  }
  // The picker's table: the popover's on a tablet, the keyboard-area list on a phone.
  mira::ui::TableView* pickerTable(QorUIChoiceInput* input, mira::ui::View* inputView) {
    if (auto* popover = dynamic_cast<TablePopover*>(input->choicePopoverController()))
      return popover->isPopoverVisible() ? popover->tableViewController()->tableView() : nullptr;
    if (!inputView || !inputView->window()) return nullptr;
    for (const Ref<mira::ui::View>& sub : inputView->subviews())
      if (auto* table = dynamic_cast<QorUIChoiceInputView*>(sub.get())) return table;
    return nullptr;
  }
  // The list's picker once it has had the time to show.
  mira::ui::TableView* shownPicker(QorUIListView* v) {
    advance(kShown);
    return pickerTable(v->choiceInput(), v->choiceInputView());
  }
  // Taps the row in the table, scrolled into sight first.
  void tapRow(mira::ui::TableView* table, int row) {
    table->scrollToRowAtIndexPath(IndexPath::indexPathForRow(row, 0), mira::ui::TableViewScrollPosition::Middle, false);
    table->layoutSubviews();
    mira::ui::TableViewCell* cell = table->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0));
    ASSERT_TRUE(cell) << row;
    driver->tap(centre(cell));
    settle();
  }
};

// --- The picker ---

TEST_F(QorUIChoiceViewsTest, PicksToggleOrReplaceInTapOrderOnAPhoneAndAscendingOnATablet) {
  const struct {
    const char* device;
    int flags;
    const char* extra;
    std::vector<int> taps;
    std::vector<unsigned> selected;
  } rows[] = {
      {"phone", kMulti, "", {3, 1}, {3, 1}},
      {"tablet", kMulti, "", {3, 1}, {1, 3}},
      // A selected row of a multiple choice is taken out again.
      {"phone", kMulti, "/I [1 3]", {3}, {1}},
      {"tablet", kMulti, "/I [1 3]", {3}, {1}},
      {"phone", kMulti, "/I [1 3]", {3, 3}, {1, 3}},
      // A single choice becomes the row tapped, even when it already was.
      {"phone", 0, "/V (two)", {2}, {2}},
      {"tablet", 0, "/V (two)", {2}, {2}},
      {"phone", 0, "/V (two)", {4, 0}, {0}},
      {"tablet", 0, "/V (two)", {4, 0}, {0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.device) + " " + r.extra + " taps " + std::to_string(r.taps.size()));
    useDevice(r.device);
    openForm(ChoiceFormPdf({{"pick", r.flags, kFive, r.extra}, {"last", 0, {"a"}}}));
    QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice("pick"));
    ASSERT_TRUE(v);
    for (int row : r.taps) {
      mira::ui::TableView* table = shownPicker(v);
      if (!table) {
        // A single-choice popover closed after its tap; a tap on the field opens it again.
        driver->tap(centre(v));
        table = shownPicker(v);
      }
      ASSERT_TRUE(table);
      tapRow(table, row);
    }
    EXPECT_EQ(v->selectedIndexes(), r.selected);
    // The picked rows are marked in the selected-row colour.
    if (mira::ui::TableView* table = shownPicker(v)) {
      for (mira::ui::TableViewCell* cell : table->visibleCells()) {
        const bool marked = std::find(r.selected.begin(), r.selected.end(),
                                      unsigned(table->indexPathForCell(cell)->row)) != r.selected.end();
        EXPECT_EQ(cell->accessoryType() == mira::ui::TableViewCellAccessoryType::Checkmark, marked);
        EXPECT_EQ(cell->textLabel()->textColor(),
                  marked ? PVTextSelectionProperties::selectedChoiceTextColor() : mira::platform::Color::blackColor());
      }
    }
    handler->deactivateWidget();
    settle();
  }
}

TEST_F(QorUIChoiceViewsTest, ClearShowsTheSelectionAgainAndDismissNowAnswersWhatWasShown) {
  for (const char* device : {"tablet", "phone"}) {
    SCOPED_TRACE(device);
    useDevice(device);
    // From a text field, so that the keyboard and its bar are up when the list box opens.
    openForm(ChoiceFormPdf({{"text", 0, {}, "", "Tx"}, {"pick", kMulti, kFive, "/I [1 3]"}, {"last", 0, {"a"}}}));
    ASSERT_TRUE(openChoice("text", "Tx"));
    advance(1000);
    driver->type("\n");
    settle();
    QorUIListView* v = list();
    ASSERT_TRUE(v);
    mira::ui::TableView* before = shownPicker(v);
    ASSERT_TRUE(before);
    const Ref<MiraBaseUIPopoverController> shown(v->choiceInput()->choicePopoverController());
    // A mark taken off behind the list's back shows whether the list is drawn again.
    mira::ui::TableViewCell* one = before->cellForRowAtIndexPath(IndexPath::indexPathForRow(1, 0));
    ASSERT_TRUE(one);
    one->setAccessoryType(mira::ui::TableViewCellAccessoryType::None);
    ASSERT_TRUE(v->inputAccessoryView() && v->inputAccessoryView()->window());
    v->inputAccessoryView()->layoutIfNeeded();
    const auto clear = driver->centreOfLabel(PVGetLocalizedString("IDS_WIDGET_TOOLBAR_CLEAR_FIELD"));
    ASSERT_TRUE(clear);
    driver->tap(*clear);
    mira::ui::TableView* after = shownPicker(v);
    ASSERT_TRUE(after);
    const auto alerts = mira::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    if (std::string(device) == "tablet") {
      // The question closed the popover; a new one shows the selection at that moment.
      EXPECT_NE(v->choiceInput()->choicePopoverController(), shown.get());
      EXPECT_FALSE(shown->isPopoverVisible());
      auto* popover = dynamic_cast<TablePopover*>(v->choiceInput()->choicePopoverController());
      ASSERT_TRUE(popover);
      EXPECT_EQ(popover->entrySelected(), (std::vector<uint8_t>{0, 1, 0, 1, 0}));
    } else {
      EXPECT_EQ(after, before);
      mira::ui::TableViewCell* again = after->cellForRowAtIndexPath(IndexPath::indexPathForRow(1, 0));
      ASSERT_TRUE(again);
      EXPECT_EQ(again->accessoryType(), mira::ui::TableViewCellAccessoryType::Checkmark);
    }
    // The field cleared: the picker shows no mark.
    alerts[0]->dismissWithClickedButtonIndex(alerts[0]->firstOtherButtonIndex(), false);
    advance(kShown);
    EXPECT_TRUE(v->selectedIndexes().empty());
    mira::ui::TableView* cleared = pickerTable(v->choiceInput(), v->choiceInputView());
    ASSERT_TRUE(cleared);
    for (mira::ui::TableViewCell* cell : cleared->visibleCells())
      EXPECT_EQ(cell->accessoryType(), mira::ui::TableViewCellAccessoryType::None);
    // dismissNow answers whether a popover was shown, at once; a phone has none.
    const bool tablet = std::string(device) == "tablet";
    // Held here: dismissing lets the input drop its own reference.
    const mira::platform::Ref<MiraBaseUIPopoverController> popover(v->choiceInput()->choicePopoverController());
    EXPECT_EQ(v->choiceInput()->dismissNow(), tablet);
    if (popover) {
      EXPECT_FALSE(popover->isPopoverVisible());
    }
    EXPECT_FALSE(v->choiceInput()->dismissNow());
    handler->deactivateWidget();
    settle();
  }
}

TEST_F(QorUIChoiceViewsTest, NoOptionsGiveAnEmptyList) {
  for (const char* device : {"tablet", "phone"}) {
    SCOPED_TRACE(device);
    useDevice(device);
    openForm(ChoiceFormPdf({{"none", 0, {}}, {"last", 0, {"a"}}}));
    QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice("none"));
    ASSERT_TRUE(v);
    mira::ui::TableView* table = shownPicker(v);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(v->selectedIndexes().empty());
  }
}

// --- The list view ---

TEST_F(QorUIChoiceViewsTest, ListPicksCommitAtOnceOnlyWhenAsked) {
  useDevice("phone");
  openForm(ChoiceFormPdf({{"later", 0, kFive, "/V (one)"},
                          {"atonce", kCommitOnSelChange, kFive, "/V (one)"},
                          {"last", 0, {"a"}}}));
  // A save with nothing new since the last one writes nothing; the file then holds the last one.
  const auto save = [&] {
    OnDocumentThread([&] { doc->doSave(); });
    return mira::testkit::QpdfFormFields((dir.path / "form.pdf").string());
  };
  for (const char* name : {"later", "atonce"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<QorField> f = fieldNamed(name);
    QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice(name));
    ASSERT_TRUE(v);
    // The field's own filling commits nothing: "I" is still absent.
    EXPECT_EQ(v->selectedIndexes(), std::vector<unsigned>{1});
    EXPECT_EQ(f->getPropertyType("I", true), QorField::kPropertyNone);
    tapRow(pickerTable(v->choiceInput(), v->choiceInputView()), 3);
    // Saved while still editing: the value is the pick's only when the field commits at once.
    const bool atOnce = std::string(name) == "atonce";
    EXPECT_EQ(value(name), atOnce ? "three" : "one");
    EXPECT_EQ(mira::testkit::QpdfFieldValue(save(), name), atOnce ? "u:three" : "u:one");
    handler->deactivateWidget();
    settle();
    EXPECT_EQ(value(name), "three");
  }
  // The saved file holds what the picks committed, value and index.
  const nlohmann::json fields = save();
  EXPECT_EQ(mira::testkit::QpdfFieldValue(fields, "later"), "u:three");
  EXPECT_EQ(mira::testkit::QpdfFieldValue(fields, "atonce"), "u:three");
  const std::string raw = mira::testkit::RunProcess({"qpdf", "--qdf", "--object-streams=disable",
                                                     (dir.path / "form.pdf").string(), "-"}, 60).out;
  EXPECT_NE(raw.find("/I [\n    3\n  ]"), std::string::npos);
}

TEST_F(QorUIChoiceViewsTest, ListKeysMoveOnOrEndAndTypedKeysDoNothing) {
  useDevice("phone");
  openForm(ChoiceFormPdf({{"first", 0, kFive, "/V (one)"}, {"last", 0, kFive}}));
  QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice("first"));
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->isFirstResponder());
  EXPECT_EQ(v->returnKeyType(), QorUIWidgetView::kReturnKeyNext);
  driver->type("x");
  driver->key(mira::ui::KeyPress{mira::ui::Key::Backspace});
  settle();
  EXPECT_EQ(list(), v);
  EXPECT_EQ(v->selectedIndexes(), std::vector<unsigned>{1});
  driver->key(mira::ui::KeyPress{mira::ui::Key::Tab});
  settle();
  QorUIListView* last = list();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->accessibilityLabel, "last");
  EXPECT_EQ(last->returnKeyType(), QorUIWidgetView::kReturnKeyDone);
  // Tab on the last field does nothing; Return ends the editing.
  driver->key(mira::ui::KeyPress{mira::ui::Key::Tab});
  settle();
  EXPECT_EQ(list(), last);
  driver->key(mira::ui::KeyPress{mira::ui::Key::Return});
  settle();
  EXPECT_FALSE(handler->getCurrentWidget());
}

TEST_F(QorUIChoiceViewsTest, TheListTakesTheFocusOnAPhoneAlwaysAndOnATabletOnlyWithTheKeyboard) {
  useDevice("tablet");
  // No keyboard left up by earlier tests.
  advance(1000);
  ASSERT_FALSE(MiraApp::keyboardVisible());
  openForm(ChoiceFormPdf({{"text", 0, {}, "", "Tx"}, {"pick", 0, kFive}, {"last", 0, {"a"}}}));
  QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice("pick"));
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->isFirstResponder());
  EXPECT_FALSE(v->choiceInputView());
  advance(kShown);
  EXPECT_TRUE(v->choiceInput()->isInputVisible());
  handler->deactivateWidget();
  settle();
  // With the keyboard up (coming from a text field) it takes the focus and its bar.
  ASSERT_TRUE(openChoice("text", "Tx"));
  advance(1000);
  driver->type("\n");
  settle();
  v = list();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->isFirstResponder());
  handler->deactivateWidget();
  settle();
  useDevice("phone");
  openForm(ChoiceFormPdf({{"pick", 0, kFive}, {"last", 0, {"a"}}}));
  v = dynamic_cast<QorUIListView*>(openChoice("pick"));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->isFirstResponder());
  ASSERT_TRUE(v->choiceInputView());
  EXPECT_TRUE(v->choiceInputView()->window());
  EXPECT_TRUE(v->choiceInput()->isInputVisible());
  handler->deactivateWidget();
  settle();
}

// --- Hostile indexes and many options ---

TEST_F(QorUIChoiceViewsTest, IndexesNamingNoOptionAreDropped) {
  useDevice("phone");
  openForm(ChoiceFormPdf({{"three", kMulti, {"a", "b", "c"}, "/I [-1 2 99 (x)]"}, {"last", 0, {"a"}}}));
  QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice("three"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->selectedIndexes(), std::vector<unsigned>{2});
  // Straight from a caller, too.
  v->setSelectedIndexes({0, 7, 2});
  EXPECT_EQ(v->selectedIndexes(), (std::vector<unsigned>{0, 2}));
}

TEST_F(QorUIChoiceViewsTest, FiftyThousandOptionsOpenScrollAndPickTheLast) {
  std::vector<std::string> many;
  many.reserve(50000);
  for (int i = 0; i < 50000; ++i) many.push_back("option " + std::to_string(i));
  for (const char* device : {"phone", "tablet"}) {
    SCOPED_TRACE(device);
    useDevice(device);
    openForm(ChoiceFormPdf({{"many", kCommitOnSelChange, many}, {"last", 0, {"a"}}}));
    QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice("many"));
    ASSERT_TRUE(v);
    mira::ui::TableView* table = shownPicker(v);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 50000);
    tapRow(table, 49999);
    EXPECT_EQ(v->selectedIndexes(), std::vector<unsigned>{49999});
    EXPECT_EQ(value("many"), "option 49999");
    // Cells are reused: a screenful, never one per option.
    EXPECT_LT(table->cellsMade() + table->visibleCells().size(), 100u);
    handler->deactivateWidget();
    settle();
  }
}

// --- The combo view ---

TEST_F(QorUIChoiceViewsTest, ComboTapsOpenThePickerOnTheStripAndPlaceTheCaretLeftOfIt) {
  useDevice("tablet");
  openForm(ChoiceFormPdf({{"edit", kCombo | kEdit, kFive, "/V (three)"},
                          {"fixed", kCombo, kFive, "/V (two)"},
                          {"last", 0, {"a"}}}));
  // Field rectangles: x 50 to 200, the strip the right 15 units; rows at y 740 and 710.
  const struct {
    const char* name;
    double x, y;
    bool picker;  // else the text area holds the focus, the caret at its start
  } rows[] = {
      {"edit", 195, 750, true},
      {"edit", 51, 750, false},
      {"fixed", 100, 720, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.x));
    tapPage(r.x, r.y);
    QorUIComboView* v = combo();
    ASSERT_TRUE(v);
    advance(kShown);
    EXPECT_EQ(v->choiceInput()->isInputVisible(), r.picker);
    EXPECT_EQ(v->textField()->isFirstResponder(), !r.picker);
    if (!r.picker) {
      EXPECT_EQ(v->textField()->selectedRange().location, 0u);
    }
    // A tap beside a shown popover closes it; a tap on the strip of the shown view opens it again.
    const Point strip = window->convertPointFromView({v->bounds().maxX() - 2, v->bounds().midY()}, v);
    if (v->choiceInput()->isInputVisible()) driver->tap(strip);
    advance(kShown);
    EXPECT_FALSE(v->choiceInput()->isInputVisible());
    driver->tap(strip);
    advance(kShown);
    EXPECT_TRUE(v->choiceInput()->isInputVisible());
    handler->deactivateWidget();
    settle();
  }
  // Made current without a touch (a script, the tab order), the view opens as from the middle of
  // its right edge: the picker.
  QorUIComboView* v = dynamic_cast<QorUIComboView*>(openChoice("edit"));
  ASSERT_TRUE(v);
  advance(kShown);
  EXPECT_TRUE(v->choiceInput()->isInputVisible());
  EXPECT_NEAR(v->textField()->frame().size.width, v->bounds().size.width - v->dropDownWidth(), 0.5);
  handler->deactivateWidget();
  settle();
}

TEST_F(QorUIChoiceViewsTest, ComboTextIsAnOptionOrTheCustomValue) {
  useDevice("phone");
  openForm(ChoiceFormPdf({{"edit", kCombo | kEdit, kFive, "/V (one)"},
                          {"upper", kCombo | kEdit, {"AB", "CD"}, "/AA << /K << /S /JavaScript /JS (upper) >> >>"},
                          {"last", 0, {"a"}}}));
  const struct {
    const char* field;
    const char* typed;  // after the text is emptied
    const char* shown;
    std::vector<unsigned> selected;
    const char* custom;  // "" none
    const char* value;
  } rows[] = {
      {"edit", "three", "three", {3}, "", "three"},
      {"edit", "thre", "thre", {}, "thre", "thre"},
      {"edit", "", "", {}, "", ""},
      // The script writes capitals: typed "ab" is the option "AB".
      {"upper", "ab", "AB", {0}, "", "AB"},
      {"upper", "x", "X", {}, "X", "X"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " typed " + r.typed);
    tapPage(60, std::string(r.field) == "edit" ? 750 : 720);
    QorUIComboView* v = combo();
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->textField()->isFirstResponder());
    v->textField()->setSelectedRange({0, v->text().size()});
    driver->key(mira::ui::KeyPress{mira::ui::Key::Backspace});
    driver->type(r.typed);
    EXPECT_EQ(v->text(), r.shown);
    EXPECT_EQ(v->selectedIndexes(), r.selected);
    EXPECT_EQ(v->customValue().value_or(""), r.custom);
    handler->deactivateWidget();
    settle();
    EXPECT_EQ(value(r.field), r.value);
  }
}

TEST_F(QorUIChoiceViewsTest, ComboPicksShowTheOptionAndCommitWhenAsked) {
  useDevice("phone");
  openForm(ChoiceFormPdf({{"later", kCombo, kFive, "/V (one)"},
                          {"atonce", kCombo | kCommitOnSelChange, kFive, "/V (one)"},
                          {"multi", kCombo | kEdit | kMulti, kFive, "/V (one)"},
                          {"last", 0, {"a"}}}));
  QorUIComboView* v = dynamic_cast<QorUIComboView*>(openChoice("later"));
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->isFirstResponder());
  tapRow(pickerTable(v->choiceInput(), v->choiceInputView()), 4);
  EXPECT_EQ(v->text(), "four");
  EXPECT_EQ(combo(), v);
  EXPECT_EQ(value("later"), "one");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("later"), "four");
  // A pick commits and ends the editing at once.
  v = dynamic_cast<QorUIComboView*>(openChoice("atonce"));
  ASSERT_TRUE(v);
  tapRow(pickerTable(v->choiceInput(), v->choiceInputView()), 2);
  settle();
  EXPECT_FALSE(handler->getCurrentWidget());
  EXPECT_EQ(value("atonce"), "two");
  // Emptying the selection clears the text, which commits as nothing.
  v = dynamic_cast<QorUIComboView*>(openChoice("multi"));
  ASSERT_TRUE(v);
  driver->tap(window->convertPointFromView({v->bounds().maxX() - 2, v->bounds().midY()}, v));
  settle();
  ASSERT_TRUE(v->isFirstResponder());
  tapRow(pickerTable(v->choiceInput(), v->choiceInputView()), 1);
  EXPECT_TRUE(v->selectedIndexes().empty());
  EXPECT_EQ(v->text(), "");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("multi"), "");
}

TEST_F(QorUIChoiceViewsTest, ComboReturnAndTabOnTheLastFieldEndTheEditing) {
  useDevice("phone");
  openForm(ChoiceFormPdf({{"edit", kCombo | kEdit, kFive}, {"fixed", kCombo, kFive}}));
  tapPage(60, 750);
  QorUIComboView* v = combo();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->textField()->isFirstResponder());
  EXPECT_EQ(v->textField()->returnKeyType, mira::ui::ReturnKeyType::Next);
  driver->type("two\n");
  settle();
  QorUIComboView* last = combo();
  ASSERT_TRUE(last && last != v);
  EXPECT_EQ(value("edit"), "two");
  // The fixed combo holds the focus itself: Tab on the last field ends the editing too.
  ASSERT_TRUE(last->isFirstResponder());
  driver->key(mira::ui::KeyPress{mira::ui::Key::Tab});
  settle();
  EXPECT_FALSE(handler->getCurrentWidget());
}

TEST_F(QorUIChoiceViewsTest, ADateComboGivesTheFocusToTheDatePicker) {
  useDevice("phone");
  openForm(ChoiceFormPdf({{"date", kCombo | kEdit, {"01/02/2025"},
                           "/V (03/04/2025) /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >>"},
                          {"last", 0, {"a"}}}));
  // A tap on its text gives the focus to the date view.
  tapPage(60, 750);
  QorUIComboView* v = combo();
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->hasDateFormat());
  ASSERT_TRUE(v->dateView());
  EXPECT_FALSE(v->textField()->canBecomeFirstResponder());
  EXPECT_TRUE(v->dateView()->isFirstResponder());
  EXPECT_TRUE(v->dateInput()->isInputVisible());
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("date"), "03/04/2025");
}

// --- Sessions against approved pictures ---

void ExpectApproved(mira::ui::View& view, const char* name) {
  const Ref<mira::platform::Image> shot = view.snapshot();
  ASSERT_TRUE(shot);
  const std::string approved =
      (mira::testkit::SourceDir() / "tests/src/iOS/forms_ui/approved" / (std::string(name) + ".png")).string();
  const mira::platform::ScreenshotResult match = mira::platform::CompareWithApproved(*shot, approved);
  EXPECT_TRUE(match.matches) << name << ": " << match.message;
}

TEST_F(QorUIChoiceViewsTest, ScreensOfThePopoverThePhoneListAndACustomComboValue) {
  // A tablet popover with two marked rows.
  useDevice("tablet");
  openForm(ChoiceFormPdf({{"pick", kMulti, kFive, "/I [1 3]"}, {"last", 0, {"a"}}}));
  QorUIListView* v = dynamic_cast<QorUIListView*>(openChoice("pick"));
  ASSERT_TRUE(v);
  advance(kShown);
  auto* popover = dynamic_cast<TablePopover*>(v->choiceInput()->choicePopoverController());
  ASSERT_TRUE(popover && popover->isPopoverVisible());
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
  ExpectApproved(*popover->tableViewController()->view(), "choice-popover-tablet");
  handler->deactivateWidget();
  settle();

  // The phone list in the keyboard's place, upright and on its side.
  useDevice("phone");
  for (const bool upright : {true, false}) {
    SCOPED_TRACE(upright ? "upright" : "on its side");
    driver->rotate(upright);
    settle();
    openForm(ChoiceFormPdf({{"pick", kMulti, kFive, "/I [1 3]"}, {"last", 0, {"a"}}}));
    v = dynamic_cast<QorUIListView*>(openChoice("pick"));
    ASSERT_TRUE(v);
    advance(kShown);
    mira::ui::View* container = v->choiceInputView();
    ASSERT_TRUE(container && container->window());
    // The frame the window lays out before it draws.
    container->layoutIfNeeded();
    for (const Ref<mira::ui::View>& sub : container->subviews()) sub->layoutIfNeeded();
    advance(kShown);
    EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
    ExpectApproved(*container, upright ? "choice-list-phone-portrait" : "choice-list-phone-landscape");
    handler->deactivateWidget();
    settle();
  }
  driver->rotate(true);
  settle();

  // An editable combo holding a text of its own.
  openForm(ChoiceFormPdf({{"edit", kCombo | kEdit, kFive, "/V (one)"}, {"last", 0, {"a"}}}));
  tapPage(60, 750);
  QorUIComboView* c = combo();
  ASSERT_TRUE(c);
  c->textField()->setSelectedRange({0, c->text().size()});
  driver->type("Mira");
  EXPECT_EQ(c->customValue().value_or(""), "Mira");
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
  ExpectApproved(*c, "choice-combo-custom-phone");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("edit"), "Mira");
}

// --- The corpus ---

// Every list box and combo box of the corpus forms (a copy of each file) opens with the options and
// the value qpdf lists; another option picked in the phone list and saved gives the value that
// `mira fill` writes for the same option.
TEST_F(QorUIChoiceViewsTest, EveryCorpusChoiceOpensWithItsOptionsAndAPickSavesAsFillDoes) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const bool haveMira = std::filesystem::exists(mira::testkit::MiraPath());
  useDevice("phone");
  size_t picked = 0;
  for (const mira::testkit::CorpusFile* f : mira::testkit::ReferenceSample(
           [](const mira::testkit::CorpusFile& c) {
             return c.facts.value("has_acroform", false) && c.password().empty() &&
                    !c.facts.value("broken", false);
           },
           1)) {
    const nlohmann::json listed = mira::testkit::QpdfFormFields(f->path.string());
    std::vector<nlohmann::json> choices;
    for (const auto& field : listed)
      if (field.value("fieldtype", "") == "/Ch" && field.contains("choices")) choices.push_back(field);
    if (choices.empty()) continue;
    SCOPED_TRACE(f->rel);
    std::ifstream in(f->path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    openForm(bytes);
    std::map<std::string, std::string> wanted;  // field name to the option text picked
    for (const auto& field : choices) {
      const std::string name = field.value("fullname", "");
      SCOPED_TRACE(name);
      std::vector<std::string> options;
      for (const auto& c : field["choices"]) options.push_back(c.is_string() ? c.get<std::string>() : std::string());
      mira::ui::View* shown = openChoice(name);
      if (!shown) continue;  // read-only or hidden: not edited
      auto* choice = dynamic_cast<QorUIChoiceInputDelegate*>(shown);
      ASSERT_TRUE(choice);
      QorUIChoiceInput* input = dynamic_cast<QorUIListView*>(shown) ? list()->choiceInput() : combo()->choiceInput();
      EXPECT_EQ(choice->options(), options);
      std::string current = field.contains("value") && field["value"].is_string() ? field["value"].get<std::string>() : "";
      if (current.rfind("u:", 0) == 0) current.erase(0, 2);
      const auto at = std::find(options.begin(), options.end(), current);
      // The selection the field read (its "I", else its value).
      auto model = std::dynamic_pointer_cast<QorChoiceField>(handler->getCurrentWidget());
      ASSERT_TRUE(model);
      std::vector<unsigned> read;
      for (int32_t i : model->selectedIndexes()) read.push_back(unsigned(i));
      EXPECT_EQ(choice->selectedIndexes(), read);
      if (at != options.end() && model->getPropertyType("I", true) == QorField::kPropertyNone) {
        EXPECT_EQ(read, std::vector<unsigned>{unsigned(at - options.begin())});
      }
      if (options.size() < 2) {
        handler->deactivateWidget();
        settle();
        continue;
      }
      const unsigned target = at == options.end() ? 0 : unsigned((at - options.begin() + 1) % options.size());
      mira::ui::TableView* table = pickerTable(input, choice->choiceInputView());
      ASSERT_TRUE(table);
      // Several may be chosen: the others are taken off first.
      if (choice->multiSelect())
        for (unsigned i : choice->selectedIndexes())
          if (i != target) tapRow(table, int(i));
      if (choice->selectedIndexes() != std::vector<unsigned>{target}) tapRow(table, int(target));
      // A field that commits on selection change has ended its editing with the pick.
      if (handler->getCurrentWidget()) {
        EXPECT_EQ(choice->selectedIndexes(), std::vector<unsigned>{target});
        handler->deactivateWidget();
      }
      settle();
      wanted[name] = options[target];
      ++picked;
    }
    OnDocumentThread([&] { doc->doSave(); });
    const nlohmann::json saved = mira::testkit::QpdfFormFields((dir.path / "form.pdf").string());
    if (!haveMira) continue;
    for (const auto& [name, option] : wanted) {
      SCOPED_TRACE(name + " = " + option);
      mira::testkit::ScratchDir fillDir("mira-choice-fill-");
      const auto out = fillDir.path / "filled.pdf";
      const mira::testkit::ProcessResult r =
          mira::testkit::RunProcess({mira::testkit::MiraPath(), "fill", f->path.string(), name + "=" + option, "-o",
                                     out.string()}, 120);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(mira::testkit::QpdfFieldValue(saved, name),
                mira::testkit::QpdfFieldValue(mira::testkit::QpdfFormFields(out.string()), name));
    }
  }
  EXPECT_GT(picked, 0u);
}

}  // namespace
}  // namespace talvoreader::testing
