// The text field view and the date entry on a small form of text fields, in a window on the
// virtual clock. Keystrokes pass the field's keystroke script (here: "upper" rewrites the change to
// capitals, "digits" refuses anything but digits); the maximum length counts UTF-16 code units and
// never refuses a deletion; Return moves on or ends the editing; the frame goes up to whole points.
// A field with a usable date pattern gets the date picker (its mode and popover size by the pattern)
// and an empty or unreadable text becomes the current date in the field's pattern; a refused or
// overlong pattern leaves the field to the keyboard.
#include "forms_ui/QorUITextField.h"

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "WidgetViewTestSupport.h"
#include "forms_ui/QorUIDatePicker.h"
#include "forms_ui/QorUITextView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Screen.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::DatePickerMode;

std::string Script(const std::string& key, const std::string& js) {
  return "/AA << /" + key + " << /S /JavaScript /JS (" + js + ") >> >>";
}
std::string DateScript(const std::string& pdfPattern) { return Script("F", "AFDate_FormatEx(\"" + pdfPattern + "\");"); }

class QorUITextFieldTest : public WidgetViewTest {
 protected:
  void SetUp() override {
    WidgetViewTest::SetUp();
    QorFormsEventHandler::setScriptRunner(
        [](const zq::String& script, QorJSEvent& event) { RunTextScript(std::string(script.view()), event); });
  }
  QorUITextField* openText(const std::string& name) { return openField<QorUITextField>(name); }
  QorUITextField* textView() { return currentView<QorUITextField>(); }
};

TEST_F(QorUITextFieldTest, KeystrokesPassTheScriptAndTheLimits) {
  openForm(TextFormPdf({{"upper", 0, Script("K", "upper")},
                        {"short", 0, "/MaxLen 5"},
                        {"digits", 0, Script("K", "digits") + " /MaxLen 0"},
                        {"narrow", 0x800000, ""},
                        {"last", 0, ""}}));
  const std::string wide(30, 'W'), narrower(29, 'W');
  const struct {
    const char* field;
    const char* start;
    mira::ui::TextRange selection;
    const char* typed;  // "\b" deletes backward
    const char* shown;
  } rows[] = {
      // A rewritten change is written by the view, the caret after it.
      {"upper", "ab", {2, 0}, "cd", "abCD"},
      {"upper", "ab", {0, 0}, "x", "Xab"},
      // maxLen 5 over four characters: a paste of two is refused, one fits, and replacing two by
      // three makes five.
      {"short", "abcd", {4, 0}, "ef", "abcd"},
      {"short", "abcd", {4, 0}, "e", "abcde"},
      {"short", "abcd", {1, 2}, "xyz", "axyzd"},
      // An emoji is two code units: it does not fit the last free one.
      {"short", "abcd", {4, 0}, "\xF0\x9F\x98\x80", "abcd"},
      // A deletion at the limit is never refused.
      {"short", "abcde", {5, 0}, "\b", "abcd"},
      // The script refuses a letter; maxLen 0 sets no limit.
      {"digits", "12", {2, 0}, "a", "12"},
      {"digits", "1234567", {7, 0}, "89", "123456789"},
      // Do-not-scroll: what fits the view's width is taken, a wider text is refused, and a deletion
      // is never refused even while the text is still too wide.
      {"narrow", "", {0, 0}, "i", "i"},
      {"narrow", wide.c_str(), {30, 0}, "W", wide.c_str()},
      {"narrow", wide.c_str(), {30, 0}, "\b", narrower.c_str()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " " + r.start + " + " + r.typed);
    QorUITextField* v = openText(r.field);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->isFirstResponder());
    v->setText(r.start);
    v->setSelectedRange(r.selection);
    if (std::string(r.typed) == "\b") driver->key(mira::ui::KeyPress{mira::ui::Key::Backspace});
    else driver->type(r.typed);
    EXPECT_EQ(v->text(), r.shown);
  }
  // The typed text reaches the field when the editing ends.
  QorUITextField* v = openText("upper");
  v->setText("");
  driver->type("ok");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("upper"), "OK");
}

TEST_F(QorUITextFieldTest, ReturnMovesOnAndEndsOnTheLastField) {
  openForm(TextFormPdf({{"first", 0, ""}, {"last", 0, ""}}));
  QorUITextField* v = openText("first");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->returnKeyType, mira::ui::ReturnKeyType::Next);
  driver->type("one\n");
  settle();
  QorUITextField* next = textView();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->accessibilityLabel, "last");
  EXPECT_EQ(next->returnKeyType, mira::ui::ReturnKeyType::Done);
  EXPECT_EQ(value("first"), "one");
  driver->type("two\n");
  settle();
  EXPECT_FALSE(handler->getCurrentWidget());
  EXPECT_EQ(value("last"), "two");
}

// A hardware keyboard's Tab and Shift+Tab in a one-line field move the focus onto its hidden tab
// fields, which move the form's focus by one field: the value typed so far is committed, the
// field reached takes the keys, and at either end of the tab order nothing changes and the editor
// stays open. No tab character reaches a value.
TEST_F(QorUITextFieldTest, TabAndShiftTabMoveTheFormFocusThroughTheTabFields) {
  openForm(TextFormPdf({{"first", 0, ""}, {"middle", 0, ""}, {"last", 0, ""}}));
  ASSERT_TRUE(openText("middle"));
  driver->type("m");
  const mira::ui::KeyPress tab{mira::ui::Key::Tab}, backTab{mira::ui::Key::Tab, 0, mira::ui::KeyModifierShift};
  const struct {
    bool back;
    const char* after;
  } rows[] = {
      {false, "last"}, {false, "last"}, {true, "middle"}, {true, "first"}, {true, "first"}, {false, "middle"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.back ? "Shift+Tab to " : "Tab to ") + r.after);
    driver->key(r.back ? backTab : tab);
    settle();
    QorUITextField* v = textView();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->accessibilityLabel, r.after);
    EXPECT_TRUE(v->isFirstResponder());
  }
  driver->type("x");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("middle"), "mx");
  // The fields passed through hold what was typed in them: nothing.
  EXPECT_EQ(value("first"), "");
  EXPECT_EQ(value("last"), "");
}

// A value the field's keystroke script refuses when it is committed holds the focus against Tab and
// Shift+Tab alike; once the script takes the value, Tab moves on.
TEST_F(QorUITextFieldTest, ARefusedValueHoldsTheFocusAgainstTabAndShiftTab) {
  openForm(TextFormPdf({{"first", 0, ""}, {"middle", 0, Script("K", "no bad")}, {"last", 0, ""}}));
  QorUITextField* v = openText("middle");
  ASSERT_TRUE(v);
  driver->type("bad");
  for (const unsigned modifiers : {0u, unsigned(mira::ui::KeyModifierShift)}) {
    SCOPED_TRACE(modifiers ? "Shift+Tab" : "Tab");
    driver->key(mira::ui::KeyPress{mira::ui::Key::Tab, 0, modifiers});
    settle();
    EXPECT_EQ(textView(), v);
    EXPECT_TRUE(v->isFirstResponder());
  }
  EXPECT_EQ(value("middle"), "");
  // (The stub script refuses every key while the text is "bad": the text is set instead.)
  v->setText("bag");
  driver->key(mira::ui::KeyPress{mira::ui::Key::Tab});
  settle();
  ASSERT_TRUE(textView());
  EXPECT_EQ(textView()->accessibilityLabel, "last");
  EXPECT_EQ(value("middle"), "bag");
}

TEST_F(QorUITextFieldTest, GeometryAndCaret) {
  openForm(TextFormPdf({{"only", 0, ""}}));
  QorUITextField* v = openText("only");
  ASSERT_TRUE(v);
  v->setFrame(Rect::make(10, 20, 100.2, 20.5));
  EXPECT_EQ(v->frame(), Rect::make(10, 20, 101, 21));
  // A caret at the end of a text wider than the view stays inside its right edge.
  v->setText(std::string(80, 'W'));
  v->setSelectedRange({80, 0});
  const Rect caret = v->caretRect();
  EXPECT_LE(caret.maxX(), v->bounds().size.width);
  EXPECT_GE(caret.origin.x, v->bounds().size.width - 3);
}

TEST_F(QorUITextFieldTest, DatePatternsChooseThePicker) {
  useDevice("tablet");
  const std::string overlong = "mm/dd/yyyy" + std::string(55, '-');
  openForm(TextFormPdf({{"date", 0, DateScript("mm/dd/yyyy")},
                        {"time", 0, DateScript("HH:MM")},
                        {"both", 0, DateScript("mm/dd/yyyy hh:MM tt")},
                        {"refused", 0, DateScript("mm/dd/yyyy ii")},
                        {"overlong", 0, DateScript(overlong)},
                        {"last", 0, ""}}));
  const struct {
    const char* field;
    bool picker;
    DatePickerMode mode;
    double width;
    const char* text;  // the text once the date the picker shows over an empty field is tapped
  } rows[] = {
      {"date", true, DatePickerMode::Date, 320, "01/01/2026"},
      {"time", true, DatePickerMode::Time, 214, "00:00"},
      {"both", true, DatePickerMode::DateAndTime, 320, "01/01/2026 12:00 AM"},
      {"refused", false, DatePickerMode::Date, 0, ""},
      {"overlong", false, DatePickerMode::Date, 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.field);
    QorUITextField* v = openText(r.field);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->hasDateFormat(), r.picker);
    // The keyboard is for fields without a picker only.
    EXPECT_EQ(v->isFirstResponder(), !r.picker);
    if (!r.picker) {
      EXPECT_FALSE(v->dateInput());
      continue;
    }
    ASSERT_TRUE(v->dateInput());
    advance(150);
    MiraBaseUIPopoverController* popover = v->dateInput()->datePopoverController();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverContentSize().width, r.width);
    EXPECT_EQ(popover->popoverContentSize().height, 162);
    auto* picker = dynamic_cast<QorUIDatePicker*>(popover->contentViewController()->view());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->datePickerMode(), r.mode);
    // Showing the picker writes nothing; a tap on the date it shows picks that date.
    EXPECT_EQ(v->text(), "");
    advance(1000);
    EXPECT_EQ(v->text(), "");
    driver->tap(window->convertPointFromView({picker->bounds().midX(), picker->bounds().midY()}, picker));
    EXPECT_EQ(v->text(), r.text);
  }
}

TEST_F(QorUITextFieldTest, PickedDateIsCommittedInTheFieldsPattern) {
  useDevice("tablet");
  openForm(TextFormPdf({{"date", 0, DateScript("mm/dd/yyyy")}, {"last", 0, ""}}));
  QorUITextField* v = openText("date");
  ASSERT_TRUE(v);
  // Text the pattern cannot read shows today, and stays until a date is picked.
  v->setText("not a date");
  v->dateInput()->present();
  advance(1000);
  MiraBaseUIPopoverController* popover = v->dateInput()->datePopoverController();
  ASSERT_TRUE(popover && popover->isPopoverVisible());
  EXPECT_EQ(v->text(), "not a date");
  auto* picker = dynamic_cast<QorUIDatePicker*>(popover->contentViewController()->view());
  ASSERT_TRUE(picker);
  // A tap on the row below the day and one below the month.
  for (char field : {'d', 'M'}) {
    const size_t c = picker->columns().find(field);
    const Rect r = picker->rectForColumn(c);
    driver->tap(window->convertPointFromView(
        {r.midX(), r.size.height / 2 + mira::ui::DatePicker::kRowHeight}, picker));
  }
  EXPECT_EQ(v->text(), "02/02/2026");
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
  // The picker as the popover shows it.
  const Ref<mira::platform::Image> shot = picker->snapshot();
  const std::string approved =
      (mira::testkit::SourceDir() / "tests/src/iOS/forms_ui/approved/date-popover-tablet.png").string();
  const mira::platform::ScreenshotResult match = mira::platform::CompareWithApproved(*shot, approved);
  EXPECT_TRUE(match.matches) << match.message;
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("date"), "02/02/2026");
}

TEST_F(QorUITextFieldTest, OnAPhoneThePickerTakesTheKeyboardsPlace) {
  useDevice("phone");
  openForm(TextFormPdf({{"date", 0, DateScript("mm/dd/yyyy") + " /V (03/04/2025)"}, {"last", 0, ""}}));
  QorUITextField* v = openText("date");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->dateView());
  // The date view holds the focus and shows the picker in the keyboard area, with the toolbar.
  EXPECT_TRUE(v->dateView()->isFirstResponder());
  const Ref<mira::ui::View> input(v->dateInputView());
  ASSERT_TRUE(input && input->window());
  EXPECT_TRUE(v->dateInput()->isInputVisible());
  EXPECT_FALSE(v->dateInput()->datePopoverController());
  ASSERT_FALSE(input->subviews().empty());
  auto* picker = dynamic_cast<QorUIDatePicker*>(input->subviews().front().get());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->frame(), input->bounds());
  // A readable text is loaded and written back in the pattern.
  EXPECT_EQ(v->text(), "03/04/2025");
  const size_t year = picker->columns().find('y');
  const Rect r = picker->rectForColumn(year);
  driver->tap(window->convertPointFromView({r.midX(), r.size.height / 2 - mira::ui::DatePicker::kRowHeight}, picker));
  EXPECT_EQ(v->text(), "03/04/2024");
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
  EXPECT_EQ(picker->accessibilityLabel, "Mar 4 2024");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("date"), "03/04/2024");
  EXPECT_FALSE(input->window());
}

// The toolbar's Clear while the date popover shows: with the field emptied the popover goes; with a
// text left (a script may give one back) a new popover shows it.
TEST_F(QorUITextFieldTest, ClearWithTheDatePopoverShownDismissesOrPresentsAgain) {
  useDevice("tablet");
  openForm(TextFormPdf({{"date", 0, DateScript("mm/dd/yyyy")}, {"last", 0, ""}}));
  QorUITextField* v = openText("date");
  ASSERT_TRUE(v && v->dateInput());
  advance(1000);
  const auto clear = [] {
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        MiraFormsKeyboardToolbarViewControllerConstants::notificationFormsClearFieldButtonPressed(), nullptr);
  };
  const Ref<MiraBaseUIPopoverController> first(v->dateInput()->datePopoverController());
  ASSERT_TRUE(first && first->isPopoverVisible());
  v->setText("02/03/2026");
  clear();
  MiraBaseUIPopoverController* again = v->dateInput()->datePopoverController();
  ASSERT_TRUE(again);
  EXPECT_NE(again, first.get());
  EXPECT_TRUE(again->isPopoverVisible());
  EXPECT_FALSE(first->isPopoverVisible());
  const Ref<MiraBaseUIPopoverController> second(again);
  v->setText("");
  clear();
  EXPECT_FALSE(v->dateInput()->datePopoverController());
  EXPECT_FALSE(second->isPopoverVisible());
  EXPECT_FALSE(v->dateInput()->isInputVisible());
  handler->deactivateWidget();
  settle();
}

TEST_F(QorUITextFieldTest, ATurnShowsTheDatePopoverAgain) {
  useDevice("tablet");
  mira::platform::Application& app = mira::platform::Application::shared();
  const mira::platform::InterfaceOrientation saved = app.statusBarOrientation();
  app.setStatusBarOrientation(mira::platform::InterfaceOrientation::Portrait);
  openForm(TextFormPdf({{"date", 0, DateScript("mm/dd/yyyy")}, {"last", 0, ""}}));
  QorUITextField* v = openText("date");
  ASSERT_TRUE(v && v->dateInput());
  advance(1000);
  const Ref<MiraBaseUIPopoverController> before(v->dateInput()->datePopoverController());
  ASSERT_TRUE(before && before->isPopoverVisible());
  // Upright to on its side: the popover goes at once and a new one comes 0.1 s later (0.6 s while
  // the keyboard is up, as earlier editing in this program may have left it).
  const double delay = MiraApp::keyboardVisible() ? 600 : 100;
  app.setStatusBarOrientation(mira::platform::InterfaceOrientation::LandscapeLeft);
  EXPECT_FALSE(before->isPopoverVisible());
  advance(delay - 50);
  EXPECT_FALSE(v->dateInput()->datePopoverController());
  advance(100);
  MiraBaseUIPopoverController* after = v->dateInput()->datePopoverController();
  ASSERT_TRUE(after);
  EXPECT_NE(after, before.get());
  EXPECT_TRUE(after->isPopoverVisible());
  handler->deactivateWidget();
  settle();
  app.setStatusBarOrientation(saved);
}

TEST_F(QorUITextFieldTest, ARefusedValueKeepsTheFieldAndTheKeyboard) {
  openForm(TextFormPdf({{"only", 0, Script("V", "no bad")}}));
  QorUITextField* v = openText("only");
  ASSERT_TRUE(v);
  // Return on the last field ends the editing only once the validate script takes the value.
  driver->type("bad\n");
  settle();
  EXPECT_EQ(textView(), v);
  EXPECT_TRUE(v->isFirstResponder());
  EXPECT_FALSE(v->canResignFirstResponder());
  EXPECT_EQ(value("only"), "");
  driver->key(mira::ui::KeyPress{mira::ui::Key::Backspace});
  driver->type("g\n");
  settle();
  EXPECT_FALSE(handler->getCurrentWidget());
  EXPECT_EQ(value("only"), "bag");
}

// A password field, one-line and multi-line: the view takes secure entry (its text drawn as
// bullets), typed keys stay in the view, and ending the editing leaves the field's value as it was.
// The views pass the accessibility walk.
TEST_F(QorUITextFieldTest, APasswordFieldKeepsTheTypedTextInTheView) {
  constexpr int kPassword = 0x2000, kMultiline = 0x1000;
  openForm(TextFormPdf({{"pin", kPassword, "/V (old)"}, {"notes", kPassword | kMultiline, "/V (kept)"}}));
  QorUITextField* pin = openText("pin");
  ASSERT_TRUE(pin);
  EXPECT_TRUE(pin->isSecureTextEntry());
  pin->setSelectedRange({pin->text().size(), 0});
  driver->type("s3cret");
  EXPECT_EQ(pin->text(), "olds3cret");
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("pin"), "old");
  std::shared_ptr<QorField> notes = handler->getFieldByName(zq::String("notes"));
  ASSERT_TRUE(notes);
  handler->setCurrentWidget(notes->getField(), "Tx", 0);
  settle();
  auto* lines = dynamic_cast<QorUITextView*>(handler->getCurrentWidget()->getPlatformView().get());
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->internalTextView()->isSecureTextEntry());
  driver->type("more");
  EXPECT_NE(lines->text().find("more"), std::string::npos);
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("notes"), "kept");
}

// The editing text stands centred in the field as the page's appearance sets it: the ink of capitals
// has its middle at the field's middle (the line box's descent does not lift it), and a field lower
// than the font's line keeps the tops of its letters as before.
TEST_F(QorUITextFieldTest, TheEditingTextIsCentredInTheField) {
  openForm(TextFormPdf({{"caps", 0, "/V (HHHH)"}}));
  QorUITextField* v = openText("caps");
  ASSERT_TRUE(v);
  const Ref<mira::platform::Image> shot = v->snapshot();
  ASSERT_TRUE(shot);
  const double scale = double(shot->pixelHeight()) / v->bounds().size.height;
  int top = -1, bottom = -1;
  for (int y = 0; y < shot->pixelHeight(); ++y)
    for (int x = 0; x < shot->pixelWidth(); ++x) {
      const auto p = shot->pixelAt(x, y);
      if (p.a > 128 && p.r < 100 && p.g < 100 && p.b < 100) {  // the black text, not the blue caret
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  ASSERT_GE(top, 0);
  const double inkMiddle = (top + bottom + 1) / 2.0 / scale;
  EXPECT_NEAR(inkMiddle, v->bounds().size.height / 2, 0.75) << "ink rows " << top << " to " << bottom;
  EXPECT_EQ(v->editingRectForBounds(v->bounds()).minY(), v->bounds().minY());
}

}  // namespace
}  // namespace talvoreader::testing
