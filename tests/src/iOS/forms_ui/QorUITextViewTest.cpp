// The multi-line text view on a small form of multi-line fields, in a window on the virtual clock.
// Keystrokes pass the field's keystroke script ("upper" rewrites the change to capitals, "digits"
// refuses anything but digits); a lone Tab moves on or ends the editing and never reaches the text;
// Return is a line break; the do-not-scroll test counts lines against the height and, like the
// maximum length, holds for deletions too.
#include "forms_ui/QorUITextView.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "WidgetViewTestSupport.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Rect;
using mira::ui::Key;
using mira::ui::KeyPress;

constexpr int kMultiline = 0x1000;
constexpr int kDoNotScroll = 0x800000;

// One multi-line text widget per entry, 100 x 40 units each, down the page in tab order.
std::string MultiLineFormPdf(std::vector<TextWidget> widgets) {
  for (TextWidget& w : widgets) w.flags |= kMultiline;
  return TextFormPdf(widgets, 40);
}

std::string MultiLineKeystroke(const std::string& js) { return "/AA << /K << /S /JavaScript /JS (" + js + ") >> >>"; }

class QorUITextViewTest : public WidgetViewTest {
 protected:
  void SetUp() override {
    WidgetViewTest::SetUp();
    QorFormsEventHandler::setScriptRunner(
        [](const zq::String& script, QorJSEvent& event) { RunTextScript(std::string(script.view()), event); });
  }
  QorUITextView* open(const std::string& name) { return openField<QorUITextView>(name); }
  QorUITextView* current() { return currentView<QorUITextView>(); }
};

std::string NumberedLines(int n) {
  std::string s = "1";
  for (int i = 2; i <= n; ++i) s += "\n" + std::to_string(i);
  return s;
}

TEST_F(QorUITextViewTest, KeystrokesPassTheScriptAndTheLimits) {
  openForm(MultiLineFormPdf({{"upper", 0, MultiLineKeystroke("upper")},
                             {"short", 0, "/MaxLen 5"},
                             {"digits", 0, MultiLineKeystroke("digits")},
                             {"box", kDoNotScroll, ""},
                             {"last", 0, ""}}));
  const std::string tall = NumberedLines(12), taller = tall + "\n";
  const struct {
    const char* field;
    std::string start;
    mira::ui::TextRange selection;
    const char* typed;  // "\b" deletes backward, "\r" is the Return key
    std::string shown;
  } rows[] = {
      // A rewritten change is written by the view, the caret after it.
      {"upper", "ab", {2, 0}, "cd", "abCD"},
      {"upper", "ab", {0, 0}, "x", "Xab"},
      // Return is a line break the script sees like any other text.
      {"upper", "ab", {2, 0}, "\r", "ab\n"},
      {"digits", "12", {2, 0}, "\r", "12"},
      {"digits", "12", {2, 0}, "3", "123"},
      // A pasted text with a Tab among other characters is ordinary text.
      {"upper", "", {0, 0}, "a\tb", "A\tB"},
      // maxLen 5: a paste past it is refused, a replacement to exactly five is taken, an emoji (two
      // code units) does not fit the last free one.
      {"short", "abcd", {4, 0}, "ef", "abcd"},
      {"short", "abcd", {1, 2}, "xyz", "axyzd"},
      {"short", "abcd", {4, 0}, "\xF0\x9F\x98\x80", "abcd"},
      {"short", "abcde", {5, 0}, "\b", "abcd"},
      // Deletions are tested too: one that leaves a text still over the limit is refused.
      {"short", "abcdefg", {7, 0}, "\b", "abcdefg"},
      // Do-not-scroll: a line that fits is taken, a line below the box is refused, and so is a
      // deletion that leaves the text still overflowing.
      {"box", "", {0, 0}, "i", "i"},
      {"box", tall, {tall.size(), 0}, "\r", tall},
      {"box", taller, {taller.size(), 0}, "\b", taller},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " [" + r.start + "] + [" + r.typed + "]");
    QorUITextView* v = open(r.field);
    ASSERT_TRUE(v);
    QorUIInternalTextView* t = v->internalTextView();
    ASSERT_TRUE(t->isFirstResponder());
    v->setText(r.start);
    t->setSelectedRange(r.selection);
    const std::string typed = r.typed;
    if (typed == "\b") driver->key(KeyPress{Key::Backspace});
    else if (typed == "\r") driver->key(KeyPress{Key::Return});
    else driver->type(typed);
    EXPECT_EQ(v->text(), r.shown);
  }
  // Text on one line stays allowed even when the font is taller than the box.
  QorUITextView* v = open("box");
  ASSERT_TRUE(v);
  v->setText("");
  QorUIInternalTextView* t = v->internalTextView();
  t->setFont(t->font()->fontWithSize(v->bounds().size.height * 2));
  driver->type("W");
  EXPECT_EQ(v->text(), "W");
  // The typed text reaches the field when the editing ends.
  v = open("upper");
  v->setText("");
  driver->type("ok");
  driver->key(KeyPress{Key::Return});
  driver->type("go");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("upper"), "OK\nGO");
}

TEST_F(QorUITextViewTest, TabMovesOnAndEndsOnTheLastField) {
  openForm(MultiLineFormPdf({{"first", 0, ""}, {"last", 0, ""}}));
  QorUITextView* v = open("first");
  ASSERT_TRUE(v);
  driver->type("one");
  driver->key(KeyPress{Key::Tab});
  settle();
  QorUITextView* next = current();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->accessibilityLabel, "last");
  EXPECT_TRUE(next->internalTextView()->isFirstResponder());
  EXPECT_EQ(value("first"), "one");
  driver->type("two");
  driver->key(KeyPress{Key::Tab});
  settle();
  EXPECT_FALSE(handler->getCurrentWidget());
  EXPECT_EQ(value("last"), "two");
}

TEST_F(QorUITextViewTest, InsetsFollowTheMarginAndTheCaretIsInTheContainer) {
  openForm(MultiLineFormPdf({{"only", 0, ""}}));
  QorUITextView* v = open("only");
  ASSERT_TRUE(v);
  QorUIInternalTextView* t = v->internalTextView();
  const double m = double(t->field()->getMarginPadding()) / zqdev::mainScreenScale();
  ASSERT_GT(m, 0);
  const mira::ui::EdgeInsets expected{2 * m, m, 0, m};
  EXPECT_EQ(t->textContainerInset, expected);
  // A font change re-applies the insets; a content inset from outside changes nothing.
  t->textContainerInset = {};
  t->setFont(t->font()->fontWithSize(20));
  EXPECT_EQ(t->textContainerInset, expected);
  const mira::ui::EdgeInsets before = t->contentInset();
  t->setContentInset({30, 30, 30, 30});
  EXPECT_EQ(t->contentInset(), before);
  // After the view scrolled, the caret is still reported where it shows in the container.
  v->setText(NumberedLines(30));
  t->setSelectedRange({v->text().size(), 0});
  t->scrollRangeToVisible(t->selectedRange());
  ASSERT_GT(t->contentOffset().y, 0);
  const Rect caret = v->caretRect();
  EXPECT_GE(caret.minY(), 0);
  EXPECT_LE(caret.maxY(), v->bounds().size.height + 1);
}

// The page places the field view over its field as it moves (for the keyboard, a scroll, a zoom's
// end) by setting its frame: the focus frame follows it, a point outside it on every side. The view
// passes the accessibility walk.
TEST_F(QorUITextViewTest, TheFocusFrameFollowsTheViewAsThePagePlacesIt) {
  openForm(MultiLineFormPdf({{"above", 0, ""}, {"below", 0, ""}}));
  QorUITextView* v = open("below");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->focusIndicator());
  EXPECT_EQ(v->focusIndicator()->frame(), v->frame().insetBy(-1, -1));
  const Rect moved = v->frame().offsetBy(0, -44);
  v->setFrame(moved);
  EXPECT_EQ(v->focusIndicator()->frame(), moved.insetBy(-1, -1));
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
}

}  // namespace
}  // namespace talvoreader::testing
