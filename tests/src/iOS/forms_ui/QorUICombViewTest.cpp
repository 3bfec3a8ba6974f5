// The comb view on a small form of comb fields, in a window on the virtual clock. A typed text
// passes the field's keystroke script ("upper" rewrites the change to capitals, "triple" to three
// copies of it, "digits" refuses anything but digits) and lands only in free cells; a full comb
// drops a keystroke before the script; deletions and replacements never ask it. Cells, positions
// and lengths count UTF-16 code units and never split a character. The caret stands in the middle
// of an empty cell, at the left edge of a character or just right of the last one; taps and points
// pick cells (left of the view: the first); a comb without a maximum length has no cells; a value
// longer than the comb is shown cut and kept until the user edits; Return and Tab move on; a date
// comb is edited with the picker and has no caret; the caret blinks on the clock.
#include "forms_ui/QorUICombView.h"

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"
#include "WidgetViewTestSupport.h"
#include "forms_ui/QorKeystroke.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Touch.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 code units

struct CombWidget {
  std::string name;
  std::string extra;  // more entries of the widget dictionary
  int flags = 0x1000000;
};

// One comb widget per entry, 100 x 20 units each, down the page in tab order.
std::string CombFormPdf(const std::vector<CombWidget>& widgets) {
  std::vector<TextWidget> fields;
  for (const CombWidget& w : widgets) fields.push_back({w.name, w.flags, w.extra});
  return TextFormPdf(fields);
}

std::string Keystroke(const std::string& js) { return "/AA << /K << /S /JavaScript /JS (" + js + ") >> >>"; }

// Keystroke scripts run.
int gKeystrokes = 0;

Ref<QorUICombPosition> At(int32_t p) { return QorUICombPosition::positionWithInteger(p); }
Ref<QorUICombRange> Range(uint32_t location, uint32_t length) {
  return QorUICombRange::rangeWithNSRange({location, length});
}
// What the comb's answers through the text input hold (-1 and (0, 0) for none or another kind).
int32_t Int(const Ref<mira::ui::TextPosition>& p) {
  const QorUICombPosition* c = QorUICombPosition::from(p.get());
  return c ? c->position() : -1;
}
QorCombRange RangeOf(const Ref<mira::ui::TextInputRange>& r) {
  const QorUICombRange* c = QorUICombRange::from(r.get());
  return c ? c->range() : QorCombRange{};
}

class QorUICombViewTest : public WidgetViewTest {
 protected:
  void SetUp() override {
    WidgetViewTest::SetUp();
    gKeystrokes = 0;
    QorFormsEventHandler::setScriptRunner([](const zq::String& script, QorJSEvent& event) {
      const std::string js(script.view());
      if (js == "upper" || js == "triple" || js == "digits") ++gKeystrokes;
      RunTextScript(js, event);
    });
  }
  QorUICombView* openComb(const std::string& name) { return openField<QorUICombView>(name); }
  QorUICombView* comb() { return currentView<QorUICombView>(); }
  // The comb laid out as 5 cells of 20 x 30 points in a 12-point font, holding `text`.
  void layOut(QorUICombView* v, const std::string& text, int cells = 5) {
    v->setFrame(Rect::make(v->frame().origin.x, v->frame().origin.y, 20.0 * cells, 30));
    v->setMaxLen(cells);
    font = mira::platform::Font::systemFontOfSize(12);
    v->setFieldFont(*font);
    v->setText(text);
    v->layoutIfNeeded();
  }
  double widthOf(const std::string& s) { return mira::platform::measureTextAdvance(s, *font); }
  // The middle of cell `k` in the window.
  Point cell(QorUICombView* v, double k) {
    const double w = v->cellSize().width;
    return window->convertPointFromView({w * (k + 0.5), v->bounds().size.height / 2}, v);
  }

  Ref<mira::platform::Font> font;
};

TEST_F(QorUICombViewTest, KeystrokesPassTheScriptAndFitTheFreeCells) {
  openForm(CombFormPdf({{"plain", "/MaxLen 5"},
                        {"upper", "/MaxLen 5 " + Keystroke("upper")},
                        {"triple", "/MaxLen 5 " + Keystroke("triple")},
                        {"digits", "/MaxLen 5 " + Keystroke("digits")},
                        {"last", "/MaxLen 5"}}));
  const std::string full = "ABC" + kGrin;
  const struct {
    const char* field;
    std::string start;
    QorCombRange selection;
    std::string typed;  // "\b" deletes backward
    std::string shown;
    QorCombRange after;
    int scripts;  // keystroke scripts run
  } rows[] = {
      // The script's rewrite lands; one that needs more cells than are free lands nothing.
      {"upper", "", {0, 0}, "a", "A", {1, 0}, 1},
      {"upper", "AB", {1, 0}, "x", "AXB", {2, 0}, 1},
      {"triple", "AB", {2, 0}, "c", "ABccc", {5, 0}, 1},
      {"triple", "ABC", {3, 0}, "a", "ABC", {3, 0}, 1},
      // A full comb drops the keystroke before the script runs.
      {"upper", "ABCDE", {5, 0}, "f", "ABCDE", {5, 0}, 0},
      {"upper", full, {5, 0}, "f", full, {5, 0}, 0},
      {"digits", "12", {2, 0}, "a", "12", {2, 0}, 1},
      {"digits", "12", {2, 0}, "3", "123", {3, 0}, 1},
      // A character of two code units takes two cells: it does not fit the last free one, and the
      // caret goes past the whole of it.
      {"plain", "ABCD", {4, 0}, kGrin, "ABCD", {4, 0}, 0},
      {"plain", "ABC", {3, 0}, kGrin, full, {5, 0}, 0},
      {"plain", "A", {1, 0}, kGrin + "B", "A" + kGrin + "B", {4, 0}, 0},
      // Typed text longer than the free cells: as many whole characters as fit.
      {"plain", "AB", {2, 0}, "CDEFG", "ABCDE", {5, 0}, 0},
      {"plain", "AB", {2, 0}, "CD" + kGrin, "ABCD", {4, 0}, 0},
      // A selected range is not replaced: the text goes in at its start.
      {"plain", "AB", {0, 1}, "x", "xAB", {1, 0}, 0},
      // Backspace: nothing before the caret, a selection, the whole of a two-unit character.
      {"upper", "AB", {0, 0}, "\b", "AB", {0, 0}, 0},
      {"upper", "ABCD", {1, 2}, "\b", "AD", {1, 0}, 0},
      {"plain", "A" + kGrin, {3, 0}, "\b", "A", {1, 0}, 0},
      {"plain", "ABCDE", {5, 0}, "\b", "ABCD", {4, 0}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " " + r.start + " + " + r.typed);
    QorUICombView* v = openComb(r.field);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->isFirstResponder());
    v->setText(r.start);
    v->setSelectedTextRange(Range(r.selection.location, r.selection.length).get());
    gKeystrokes = 0;
    if (r.typed == "\b") driver->key(mira::ui::KeyPress{mira::ui::Key::Backspace});
    else driver->type(r.typed);
    EXPECT_EQ(v->combText(), r.shown);
    EXPECT_EQ(v->text(), r.shown);
    EXPECT_EQ(v->selection(), r.after);
    EXPECT_EQ(gKeystrokes, r.scripts);
  }
  // The typed text reaches the field when the editing ends.
  QorUICombView* v = openComb("upper");
  v->setText("");
  driver->type("ok");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("upper"), "OK");
}

TEST_F(QorUICombViewTest, ReplacingCutsToTheCombWithoutTheScript) {
  openForm(CombFormPdf({{"upper", "/MaxLen 5 " + Keystroke("upper")}}));
  QorUICombView* v = openComb("upper");
  ASSERT_TRUE(v);
  const struct {
    std::string start;
    QorCombRange range;
    std::string with, shown;
  } rows[] = {
      {"ABC", {1, 1}, "xyzw", "Axyzw"},
      {"ABC", {1, 1}, "x", "AxC"},
      // A range past the end is held to the text.
      {"ABC", {3, 4}, "de", "ABCde"},
      {"ABC", {9, 1}, "d", "ABCd"},
      // The cut keeps a two-unit character whole or leaves it out.
      {"ABC", {3, 0}, "D" + kGrin, "ABCD"},
      {"AB", {2, 0}, kGrin + "C", "AB" + kGrin + "C"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.start + " <- " + r.with);
    v->setText(r.start);
    v->replaceRange(Range(r.range.location, r.range.length).get(), r.with);
    EXPECT_EQ(v->combText(), r.shown);
    EXPECT_EQ(v->selection(), (QorCombRange{uint32_t(QorUtf16Length(r.shown)), 0}));
  }
  EXPECT_EQ(gKeystrokes, 0);
}

TEST_F(QorUICombViewTest, TheCaretStandsInTheCells) {
  openForm(CombFormPdf({{"comb", "/MaxLen 5"}}));
  QorUICombView* v = openComb("comb");
  ASSERT_TRUE(v);
  layOut(v, "AB");
  EXPECT_EQ(v->cellSize().width, 20);
  EXPECT_EQ(v->cellSize().height, 30);
  const double height = std::min(30.0, font->ascender() + std::fabs(std::trunc(font->descender())));
  const struct {
    std::string text;
    int32_t position;
    double x;
  } rows[] = {
      // In the middle of the third, empty cell; at the left edge of "B"; just right of "E".
      {"AB", 2, 50},
      {"AB", 1, 30 - widthOf("B") / 2},
      {"AB", 0, 10 - widthOf("A") / 2},
      {"ABCDE", 5, 90 + widthOf("E") / 2},
      // A two-cell character is centred over its cells; a position inside it is its start.
      {"A" + kGrin, 1, 40 - widthOf(kGrin) / 2},
      {"A" + kGrin, 2, 40 - widthOf(kGrin) / 2},
      {"A" + kGrin, 3, 70},
      // Positions outside the text are held to it.
      {"AB", 9, 50},
      {"AB", -3, 10 - widthOf("A") / 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text + " @ " + std::to_string(r.position));
    v->setText(r.text);
    const Rect c = v->caretRectForPosition(At(r.position).get());
    EXPECT_NEAR(c.origin.x, r.x, 1e-9);
    EXPECT_EQ(c.size.width, 3);
    EXPECT_EQ(c.size.height, height);
    EXPECT_EQ(c.origin.y, (30 - height) / 2);
  }
  // The caret view follows the selection; a selection's caret spans it.
  v->setText("ABC");
  v->setSelectedTextRange(Range(1, 0).get());
  v->layoutIfNeeded();
  EXPECT_EQ(v->caret()->frame(), v->caretRectForPosition(At(1).get()));
  v->setSelectedTextRange(Range(0, 2).get());
  EXPECT_EQ(v->caretRect().minX(), v->caretRectForPosition(At(0).get()).minX());
  EXPECT_EQ(v->caretRect().maxX(), v->caretRectForPosition(At(2).get()).maxX());
  // A character wider than its cell puts the end caret past the right edge: it becomes the last
  // point column.
  font = mira::platform::Font::systemFontOfSize(60);
  v->setFieldFont(*font);
  v->setText("WWWWW");
  ASSERT_GT(v->caretRectForPosition(At(5).get()).origin.x, 100);
  const Rect end = v->caretRect();
  EXPECT_EQ(end.origin.x, 99);
  EXPECT_EQ(end.size.width, 1);
}

TEST_F(QorUICombViewTest, TapsAndPointsPickCells) {
  openForm(CombFormPdf({{"comb", "/MaxLen 5"}}));
  QorUICombView* v = openComb("comb");
  ASSERT_TRUE(v);
  layOut(v, "AB");
  // A tap in the fourth cell puts the caret at the end, one in the first before "A".
  driver->tap(cell(v, 3));
  EXPECT_EQ(v->selection(), (QorCombRange{2, 0}));
  driver->tap(cell(v, 0));
  EXPECT_EQ(v->selection(), (QorCombRange{0, 0}));
  driver->tap(cell(v, 1));
  EXPECT_EQ(v->selection(), (QorCombRange{1, 0}));
  EXPECT_TRUE(v->isFirstResponder());

  // Hit testing: (cells, text, x, closest, closest within (2, 1), character range).
  const struct {
    int cells;
    std::string text;
    double x;
    int32_t closest, within;
    QorCombRange character;
  } rows[] = {
      {10, "ABCD", 190, 4, 3, {4, 1}},
      {5, "ABCDE", 10, 0, 2, {0, 1}},
      {10, "ABCDE", 170, 5, 3, {5, 1}},
      {5, "ABCDE", 50, 2, 2, {2, 1}},
      // Left of the view is the first cell.
      {5, "ABCDE", -30, 0, 2, {0, 1}},
      // The second cell of a two-unit character is the character's; so is a range inside it.
      {5, "A" + kGrin + "B", 50, 1, 1, {1, 2}},
      {5, "", 50, 0, 0, {0, 1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text + " x " + std::to_string(r.x));
    layOut(v, r.text, r.cells);
    const Point p{r.x, 15};
    EXPECT_EQ(Int(v->closestPositionToPoint(p)), r.closest);
    EXPECT_EQ(Int(v->closestPositionToPoint(p, Range(2, 1).get())), r.within);
    EXPECT_EQ(RangeOf(v->characterRangeAtPoint(p)), r.character);
  }
  // Cells are what firstRectForRange covers.
  layOut(v, "ABC");
  EXPECT_EQ(v->firstRectForRange(Range(2, 3).get()), Rect::make(40, 0, 60, 30));
  EXPECT_EQ(v->firstRectForRange(nullptr), Rect::make(0, 0, 0, 30));
  const auto rects = v->selectionRectsForRange(Range(1, 1).get());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0]->rect, Rect::make(20, 0, 20, 30));
  EXPECT_TRUE(rects[0]->containsStart && rects[0]->containsEnd);
  EXPECT_FALSE(rects[0]->isVertical);
  EXPECT_EQ(rects[0]->writingDirection, mira::ui::kWritingDirectionLeftToRight);
}

// The keys a person selects and moves with, from the caret at the end of "AB CD" in a ten-cell comb:
// each row's keys pressed in order, then the selection and its anchor's effect on the next key.
TEST_F(QorUICombViewTest, ShiftAndCtrlArrowsSelectAndMoveByCharacterAndWord) {
  openForm(CombFormPdf({{"comb", "/MaxLen 10"}}));
  QorUICombView* v = openComb("comb");
  ASSERT_TRUE(v);
  using mira::ui::Key;
  const unsigned S = mira::ui::KeyModifierShift, C = mira::ui::KeyModifierControl;
  const struct {
    const char* what;
    uint32_t caret;
    std::vector<mira::ui::KeyPress> keys;
    QorCombRange after;
  } rows[] = {
      {"shift left twice", 5, {{Key::Left, 0, S}, {Key::Left, 0, S}}, {3, 2}},
      {"and back by one: the anchor stays", 5, {{Key::Left, 0, S}, {Key::Left, 0, S}, {Key::Right, 0, S}}, {4, 1}},
      {"across the anchor", 1, {{Key::Left, 0, S}, {Key::Right, 0, S}, {Key::Right, 0, S}}, {1, 1}},
      {"shift home", 3, {{Key::Home, 0, S}}, {0, 3}},
      {"shift end", 1, {{Key::End, 0, S}}, {1, 4}},
      {"ctrl left to the word's start", 4, {{Key::Left, 0, C}}, {3, 0}},
      {"ctrl left over the gap", 3, {{Key::Left, 0, C}}, {0, 0}},
      {"ctrl right to the word's end", 0, {{Key::Right, 0, C}}, {2, 0}},
      {"ctrl right over the gap", 2, {{Key::Right, 0, C}}, {5, 0}},
      {"ctrl right at the end stays", 5, {{Key::Right, 0, C}}, {5, 0}},
      {"ctrl shift left selects a word", 5, {{Key::Left, 0, C | S}}, {3, 2}},
      {"two words", 5, {{Key::Left, 0, C | S}, {Key::Left, 0, C | S}}, {0, 5}},
      {"an arrow collapses a selection to its side", 5, {{Key::Left, 0, C | S}, {Key::Left}}, {3, 0}},
      {"right collapses to the end", 0, {{Key::Right, 0, C | S}, {Key::Right}}, {2, 0}},
      {"ctrl a", 2, {{Key::Character, 'a', C}}, {0, 5}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    layOut(v, "AB CD", 10);
    v->setSelectedTextRange(Range(r.caret, 0).get());
    for (const auto& k : r.keys) driver->key(k);
    EXPECT_EQ(v->selection(), r.after);
  }
  // Ctrl+C copies the selection; Ctrl+V types it back in at the caret through the script.
  layOut(v, "AB CD", 10);
  v->setSelectedTextRange(Range(5, 0).get());
  driver->key({Key::Left, 0, C | S});
  driver->key({Key::Character, 'c', C});
  EXPECT_EQ(mira::platform::Pasteboard::generalPasteboard()->string().value_or(""), "CD");
  driver->key({Key::End});
  driver->key({Key::Character, 'v', C});
  EXPECT_EQ(v->combText(), "AB CDCD");
  // Ctrl+X cuts.
  driver->key({Key::Left, 0, C | S});
  driver->key({Key::Character, 'x', C});
  EXPECT_EQ(v->combText(), "AB ");
  EXPECT_EQ(mira::platform::Pasteboard::generalPasteboard()->string().value_or(""), "CDCD");
}

// A drag over the cells selects from where it started to the character under the pointer, and the
// selected cells are drawn highlighted with no caret.
TEST_F(QorUICombViewTest, ADragSelectsCellsAndTheSelectionIsDrawn) {
  openForm(CombFormPdf({{"comb", "/MaxLen 5"}}));
  QorUICombView* v = openComb("comb");
  ASSERT_TRUE(v);
  layOut(v, "ABCD");
  const Ref<mira::platform::Image> before = v->snapshot();
  driver->drag(cell(v, 1), cell(v, 2));
  EXPECT_EQ(v->selection(), (QorCombRange{1, 2}));
  v->layoutIfNeeded();
  EXPECT_TRUE(v->caret()->isHidden());
  const Ref<mira::platform::Image> shot = v->snapshot();
  ASSERT_TRUE(before && shot);
  // Cell 1 is tinted, cell 4 (empty, unselected) is not.
  auto tinted = [&](const mira::platform::Image& img, double k) {
    const auto p = img.pixelAt(int((k * 20 + 2) * img.scale()), int(3 * img.scale()));
    return p.a > 0 && p.b > p.r;
  };
  EXPECT_FALSE(tinted(*before, 1));
  EXPECT_TRUE(tinted(*shot, 1));
  EXPECT_TRUE(tinted(*shot, 2));
  EXPECT_FALSE(tinted(*shot, 4));
  // Back to the left of where it started: the character the pointer is on and up to the start.
  driver->drag(cell(v, 3), cell(v, 0));
  EXPECT_EQ(v->selection(), (QorCombRange{0, 3}));
  // Past the text's end: to the end.
  driver->drag(cell(v, 0), cell(v, 4.5));
  EXPECT_EQ(v->selection(), (QorCombRange{0, 4}));
  // A tap then puts a caret again.
  driver->tap(cell(v, 1));
  EXPECT_EQ(v->selection(), (QorCombRange{1, 0}));
  v->layoutIfNeeded();
  EXPECT_FALSE(v->caret()->isHidden());
}

// The tokenizer over "AB  CD" plus a character beyond ASCII: (granularity, position, direction) to
// the boundary moved to, the unit enclosing it, whether it lies within a unit, and whether a unit
// ends (right) or starts (left) there.
TEST_F(QorUICombViewTest, TheTokenizerMovesAndMeasuresByWordAndWholeText) {
  openForm(CombFormPdf({{"comb", "/MaxLen 10"}}));
  QorUICombView* v = openComb("comb");
  ASSERT_TRUE(v);
  layOut(v, "AB  C\u00e9", 10);
  using G = mira::ui::TextGranularity;
  using D = mira::ui::TextLayoutDirection;
  const auto t = v->tokenizer();
  ASSERT_NE(t, v->tokenizer()) << "a new one on every call";
  const struct {
    G g;
    int32_t p;
    D d;
    int32_t to;  // -1: none
    QorCombRange enclosing;
    bool enclosed, boundary;
  } rows[] = {
      {G::Word, 0, D::Right, 2, {0, 2}, true, false},
      {G::Word, 1, D::Right, 2, {0, 2}, true, false},
      {G::Word, 2, D::Right, 6, {}, false, true},
      {G::Word, 2, D::Left, 0, {0, 2}, true, false},
      {G::Word, 4, D::Left, 0, {}, false, true},
      {G::Word, 4, D::Right, 6, {4, 2}, true, false},
      {G::Word, 6, D::Right, -1, {}, false, true},
      {G::Word, 6, D::Left, 4, {4, 2}, true, false},
      {G::Word, 0, D::Left, -1, {}, false, true},
      {G::Character, 5, D::Right, 6, {5, 1}, true, true},
      {G::Line, 3, D::Right, 6, {0, 6}, true, false},
      {G::Document, 3, D::Left, 0, {0, 6}, true, false},
      {G::Document, 0, D::Left, -1, {0, 6}, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(int(r.g)) + " at " + std::to_string(r.p) + " dir " + std::to_string(int(r.d)));
    const auto p = QorUICombPosition::positionWithInteger(r.p);
    const auto to = t->positionFromPositionToBoundary(p.get(), r.g, r.d);
    EXPECT_EQ(Int(to), r.to);
    const auto enclosing = t->rangeEnclosingPosition(p.get(), r.g, r.d);
    EXPECT_EQ(enclosing != nullptr, r.enclosed);
    if (enclosing) {
      EXPECT_EQ(RangeOf(enclosing), r.enclosing);
    }
    EXPECT_EQ(t->isPositionWithinTextUnit(p.get(), r.g, r.d), r.enclosed);
    EXPECT_EQ(t->isPositionAtBoundary(p.get(), r.g, r.d), r.boundary);
  }
  // Positions outside the text answer nothing.
  const auto outside = QorUICombPosition::positionWithInteger(9);
  EXPECT_EQ(t->positionFromPositionToBoundary(outside.get(), G::Word, D::Left), nullptr);
  EXPECT_EQ(t->rangeEnclosingPosition(outside.get(), G::Word, D::Left), nullptr);
}

TEST_F(QorUICombViewTest, PositionArithmeticStaysInTheText) {
  openForm(CombFormPdf({{"comb", "/MaxLen 10"}}));
  QorUICombView* v = openComb("comb");
  ASSERT_TRUE(v);
  layOut(v, "ABC", 10);
  const Ref<QorUICombPosition> one = At(1);
  using D = mira::ui::TextLayoutDirection;
  // (text, from, offset or direction step, answer; -1 for none)
  const struct {
    std::string text;
    int32_t from;
    int offset;
    bool byDirection;
    D direction;
    int32_t answer;
  } rows[] = {
      {"ABC", 1, 2, false, D::Right, 3},
      {"ABC", 1, 3, false, D::Right, -1},
      {"ABC", 1, -2, false, D::Right, -1},
      {"ABC", 3, -3, false, D::Right, 0},
      // One character whatever the offset; nothing past either end; up and down stay.
      {"ABC", 1, 5, true, D::Right, 2},
      {"ABC", 1, 5, true, D::Left, 0},
      {"ABC", 3, 1, true, D::Right, -1},
      {"ABC", 0, 1, true, D::Left, -1},
      {"ABC", 2, 1, true, D::Up, 2},
      {"ABC", 2, 1, true, D::Down, 2},
      // Over a two-unit character as a whole.
      {"A" + kGrin + "B", 1, 1, false, D::Right, 3},
      {"A" + kGrin + "B", 3, -1, false, D::Right, 1},
      {"A" + kGrin + "B", 1, 1, true, D::Right, 3},
      {"A" + kGrin + "B", 3, 1, true, D::Left, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text + " from " + std::to_string(r.from) + " by " + std::to_string(r.offset));
    v->setText(r.text);
    const Ref<QorUICombPosition> from = At(r.from);
    const Ref<mira::ui::TextPosition> to = r.byDirection ? v->positionFromPositionInDirection(from.get(), r.direction, r.offset)
                                                    : v->positionFromPosition(from.get(), r.offset);
    if (r.answer < 0) {
      EXPECT_FALSE(to);
    } else {
      ASSERT_TRUE(to);
      EXPECT_EQ(Int(to), r.answer);
    }
  }
  v->setText("ABC");
  // An offset of 0 answers the very position given; an absent one stands for the caret.
  EXPECT_EQ(v->positionFromPosition(one.get(), 0).get(), one.get());
  EXPECT_EQ(v->positionFromPositionInDirection(one.get(), D::Right, 0).get(), one.get());
  v->setSelectedTextRange(Range(2, 0).get());
  EXPECT_EQ(Int(v->positionFromPosition(nullptr, -1)), 1);
  EXPECT_EQ(Int(v->beginningOfDocument()), 0);
  EXPECT_EQ(Int(v->endOfDocument()), 3);
  EXPECT_EQ(v->comparePosition(At(1).get(), At(2).get()), mira::ui::ComparisonResult::Ascending);
  EXPECT_EQ(v->comparePosition(At(2).get(), At(2).get()), mira::ui::ComparisonResult::Same);
  EXPECT_EQ(v->comparePosition(At(3).get(), At(2).get()), mira::ui::ComparisonResult::Descending);
  EXPECT_EQ(v->offsetFromPosition(At(3).get(), At(1).get()), -2);
  // A reversed pair gives the range between them.
  EXPECT_EQ(RangeOf(v->textRangeFromPosition(At(3).get(), At(1).get())), (QorCombRange{1, 2}));
  EXPECT_EQ(RangeOf(v->textRangeFromPosition(At(1).get(), At(3).get())), (QorCombRange{1, 2}));
  EXPECT_EQ(Int(v->positionWithinRange(Range(2, 1).get(), D::Right)), 2);
  EXPECT_EQ(Int(v->positionWithinRange(nullptr, D::Left)), 0);
  EXPECT_EQ(RangeOf(v->characterRangeByExtendingPosition(At(2).get(), D::Left)), (QorCombRange{2, 0}));
  EXPECT_EQ(Int(Range(2, 3)->start()), 2);
  EXPECT_EQ(Int(Range(2, 3)->end()), 5);
  EXPECT_TRUE(Range(4, 0)->isEmpty());
  // Text of ranges: empty, at and past the end, never half a character.
  const struct {
    std::string text;
    QorCombRange range;
    std::string answer;
  } texts[] = {
      {"ABC", {0, 0}, ""}, {"ABC", {1, 5}, "BC"},  {"ABC", {3, 1}, ""},
      {"ABC", {7, 2}, ""}, {"A" + kGrin + "B", {2, 1}, kGrin}, {"A" + kGrin + "B", {0, 2}, "A" + kGrin},
  };
  for (const auto& t : texts) {
    v->setText(t.text);
    EXPECT_EQ(v->textInRange(Range(t.range.location, t.range.length).get()), t.answer)
        << t.text << " (" << t.range.location << ", " << t.range.length << ")";
  }
  EXPECT_EQ(v->textInRange(nullptr), "");
  EXPECT_FALSE(v->markedTextRange());
  // Keys move the caret through the same queries.
  v->setText("A" + kGrin + "B");
  driver->key(mira::ui::KeyPress{mira::ui::Key::Home});
  driver->key(mira::ui::KeyPress{mira::ui::Key::Right});
  driver->key(mira::ui::KeyPress{mira::ui::Key::Right});
  EXPECT_EQ(v->selection(), (QorCombRange{3, 0}));
  driver->key(mira::ui::KeyPress{mira::ui::Key::Left});
  EXPECT_EQ(v->selection(), (QorCombRange{1, 0}));
  driver->key(mira::ui::KeyPress{mira::ui::Key::End});
  EXPECT_EQ(v->selection(), (QorCombRange{4, 0}));
}

TEST_F(QorUICombViewTest, WithoutAMaximumLengthThereAreNoCells) {
  openForm(CombFormPdf({{"nocells", "/V (AB)"}}));
  QorUICombView* v = openComb("nocells");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->maxLen(), 0u);
  EXPECT_EQ(v->cellSize().width, 0);
  EXPECT_EQ(v->caretRect(), Rect{});
  EXPECT_EQ(v->caretRectForPosition(At(1).get()), Rect{});
  EXPECT_EQ(Int(v->closestPositionToPoint({50, 5})), 0);
  driver->type("C");
  EXPECT_EQ(v->text(), "AB");
  v->setSelectedTextRange(Range(2, 0).get());
  driver->tap(window->convertPointFromView({2, 2}, v));
  EXPECT_EQ(v->selection(), (QorCombRange{2, 0}));
  // Nor does a drag select.
  driver->drag(window->convertPointFromView({2, 2}, v), window->convertPointFromView({60, 2}, v));
  EXPECT_EQ(v->selection(), (QorCombRange{2, 0}));
  // Nothing is drawn.
  const Ref<mira::platform::Image> shot = v->snapshot();
  ASSERT_TRUE(shot);
  size_t inked = 0;
  const size_t count = size_t(shot->pixelWidth()) * size_t(shot->pixelHeight());
  for (size_t i = 0; i < count; ++i) inked += (shot->pixels()[i] >> 24) != 0;
  EXPECT_EQ(inked, 0u);
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("nocells"), "AB");
}

TEST_F(QorUICombViewTest, AValueLongerThanTheCombIsShownCutAndKeptUntilEdited) {
  openForm(CombFormPdf({{"long", "/MaxLen 5 /V (ABCDEFG)"}, {"last", "/MaxLen 5"}}));
  QorUICombView* v = openComb("long");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->combText(), "ABCDE");
  EXPECT_EQ(v->text(), "ABCDEFG");
  EXPECT_EQ(v->selection(), (QorCombRange{5, 0}));
  // Full: a keystroke is dropped and the value stays.
  driver->type("x");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("long"), "ABCDEFG");
  // A deletion is an edit: the shown text is the value from then on.
  v = openComb("long");
  ASSERT_TRUE(v);
  driver->key(mira::ui::KeyPress{mira::ui::Key::Backspace});
  EXPECT_EQ(v->text(), "ABCD");
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(value("long"), "ABCD");
}

TEST_F(QorUICombViewTest, ReturnAndTabMoveOnAndReturnEndsOnTheLastField) {
  openForm(CombFormPdf({{"first", "/MaxLen 4"}, {"second", "/MaxLen 4"}, {"last", "/MaxLen 4"}}));
  QorUICombView* v = openComb("first");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->returnKeyType, mira::ui::ReturnKeyType::Next);
  EXPECT_EQ(v->previousField()->superview(), v->superview());
  driver->type("12");
  driver->key(mira::ui::KeyPress{mira::ui::Key::Tab});
  QorUICombView* second = comb();
  ASSERT_TRUE(second && second != v);
  EXPECT_EQ(second->accessibilityLabel, "second");
  EXPECT_EQ(value("first"), "12");
  driver->type("34");
  driver->key(mira::ui::KeyPress{mira::ui::Key::Return});
  QorUICombView* last = comb();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->accessibilityLabel, "last");
  EXPECT_EQ(last->returnKeyType, mira::ui::ReturnKeyType::Done);
  EXPECT_EQ(value("second"), "34");
  // Tab on the last field does nothing; Return ends the editing.
  driver->type("56");
  driver->key(mira::ui::KeyPress{mira::ui::Key::Tab});
  EXPECT_EQ(comb(), last);
  EXPECT_EQ(toolkit_test::AccessibilityFaults(*window), std::vector<std::string>{});
  driver->key(mira::ui::KeyPress{mira::ui::Key::Return});
  EXPECT_FALSE(handler->getCurrentWidget());
  EXPECT_EQ(value("last"), "56");
}

TEST_F(QorUICombViewTest, ADateCombIsEditedWithThePickerAndShowsNoCaret) {
  // On a phone the date view takes the focus and shows the picker in the keyboard's place.
  mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription("phone"));
  openForm(CombFormPdf({{"date", "/MaxLen 10 /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >>"},
                        {"last", "/MaxLen 4"}}));
  QorUICombView* v = openComb("date");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->hasDateFormat());
  EXPECT_FALSE(v->canBecomeFirstResponder());
  EXPECT_FALSE(v->isFirstResponder());
  ASSERT_TRUE(v->dateView());
  EXPECT_TRUE(v->dateView()->isFirstResponder());
  EXPECT_FALSE(v->caret()->superview());
  EXPECT_TRUE(v->dateInput() && v->dateInput()->isInputVisible());
  handler->deactivateWidget();
  settle();
}

TEST_F(QorUICombViewTest, TheCaretBlinksOnTheClock) {
  openForm(CombFormPdf({{"comb", "/MaxLen 5"}}));
  QorUICombView* v = openComb("comb");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->caret()->superview() == v);
  // Each fade takes half a second: the caret is on its way out, then back in, and so on.
  const double first = v->caret()->alpha();
  advance(500);
  const double second = v->caret()->alpha();
  advance(500);
  EXPECT_NE(first, second);
  EXPECT_EQ(v->caret()->alpha(), first);
}

TEST_F(QorUICombViewTest, StoredNumbersAndColoursShapeTheCaret) {
  openForm(CombFormPdf({{"comb", "/MaxLen 5"}}));
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const std::string width = "QorUICombViewConstantscaretWidth", colour = "QorUICombViewConstantscaretColor";
  const mira::platform::Color green = mira::platform::Color::rgba(0, 1, 0, 1);
  // (stored width, the caret's width): only a number counts.
  const struct {
    mira::platform::Value stored;
    double caret;
  } rows[] = {{mira::platform::Value(5.0), 5}, {mira::platform::Value("5"), 3}, {mira::platform::Value(2), 2}};
  NSUserDefaults_BuildingBlocks::setColor(defaults, green, colour);
  for (const auto& r : rows) {
    defaults.setObject(width, r.stored);
    QorUICombView* v = openComb("comb");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->caret()->backgroundColor(), green);
    layOut(v, "AB");
    EXPECT_EQ(v->caretRect().size.width, r.caret);
    EXPECT_EQ(v->caret()->frame().size.width, r.caret);
    handler->deactivateWidget();
    settle();
  }
  defaults.removeObjectForKey(width);
  defaults.removeObjectForKey(colour);
}

}  // namespace
}  // namespace talvoreader::testing
