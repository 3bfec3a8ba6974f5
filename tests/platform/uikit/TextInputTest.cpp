// The platform's text input driving a view that adopts the protocol and knows nothing of keys or
// drags: lines of ASCII text, a position a byte offset, each character a 10 x 20 point cell. The
// caret keys move within lines and by word through the platform's string tokenizer, Shift extends
// from the end that stays, a right-to-left input turns the arrows round, the edit commands go
// through the general pasteboard, and a drag selects while the view holds the keyboard focus, its
// rectangles drawn.
#include "platform/uikit/TextInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::make;

// Positions are handed out as fresh objects, so two of them for the same place are different
// pointers; compare them by offset, through At or comparePosition.
struct Position : TextPosition {
  explicit Position(int at) : at(at) {}
  int at;
};

// Half-open: from is the first byte covered, to the one after the last, and from == to is a caret.
// The fields stay plain so that the tests can read the offsets back without asking for start and
// end objects.
struct Range : TextInputRange {
  Range(int from, int to) : from(from), to(to) {}
  int from, to;
  bool isEmpty() const override { return from == to; }
  Ref<TextPosition> start() const override { return make<Position>(from); }
  Ref<TextPosition> end() const override { return make<Position>(to); }
};

// The cast is unchecked, so a position passed in has to be a Position. Null reads as -1, an offset
// no place in the text has, so a missing answer cannot be mistaken for the text's beginning.
int At(const TextPosition* p) { return p ? static_cast<const Position*>(p)->at : -1; }
int At(const Ref<TextPosition>& p) { return At(p.get()); }

class LinesInput : public View, public TextInput {
 public:
  explicit LinesInput(std::string text) : View(Rect::make(0, 0, 300, 100)), text(std::move(text)) {}
  std::string text;
  // The selection lives here as bare offsets, with no record of which end is the anchor; whoever
  // extends it has to remember that.
  int from = 0, to = 0;
  bool rightToLeft = false;

  bool canBecomeFirstResponder() const override { return true; }
  bool isTextInput() const override { return true; }
  bool hasText() const override { return !text.empty(); }
  // Replaces the selection and leaves a caret after the new text: with 0 to 2 selected in "ab cd",
  // inserting "xyz" gives "xyz cd" and a caret at 3.
  void insertText(const std::string& t) override {
    text.replace(size_t(from), size_t(to - from), t);
    from = to = from + int(t.size());
  }
  void deleteBackward() override {
    // A caret is first widened by one to the left, so that the erase below serves both cases. At
    // offset 0 it stays empty and nothing is erased.
    if (from == to && from > 0) --from;
    text.erase(size_t(from), size_t(to - from));
    to = from;
  }
  // The size itself is allowed, since the position after the last character is a valid one.
  int clamp(int p) const { return std::clamp(p, 0, int(text.size())); }
  std::string textInRange(const TextInputRange* r) const override {
    if (!r) return "";
    const auto* g = static_cast<const Range*>(r);
    // Both ends are clamped before they are subtracted, so an ordered range reaching past the text
    // gives the part that exists: 9 to 20 in eleven characters gives the last two.
    return text.substr(size_t(clamp(g->from)), size_t(clamp(g->to) - clamp(g->from)));
  }
  void replaceRange(const TextInputRange*, const std::string&) override {}
  Ref<TextInputRange> selectedTextRange() const override { return make<Range>(from, to); }
  void setSelectedTextRange(const TextInputRange* r) override {
    const auto* g = static_cast<const Range*>(r);
    from = clamp(g->from);
    to = clamp(g->to);
  }
  Ref<TextPosition> beginningOfDocument() const override { return make<Position>(0); }
  Ref<TextPosition> endOfDocument() const override { return make<Position>(int(text.size())); }
  Ref<TextInputRange> textRangeFromPosition(const TextPosition* a, const TextPosition* b) const override {
    // Takes the ends in either order, as an extension leftwards past the anchor needs: 4 and 2
    // give the range 2 to 4.
    return make<Range>(std::min(At(a), At(b)), std::max(At(a), At(b)));
  }
  Ref<TextPosition> positionFromPosition(const TextPosition* p, int offset) const override {
    const int q = At(p) + offset;
    // Null tells the caller that the move would leave the text. With eleven characters, 11 is
    // still a position and 12 is not.
    return q < 0 || q > int(text.size()) ? nullptr : make<Position>(q);
  }
  Ref<TextPosition> positionFromPositionInDirection(const TextPosition* p, TextLayoutDirection d,
                                                    int offset) const override {
    // Directions other than Right count backwards. The writing direction plays no part here; the
    // caller turns the arrows round after asking baseWritingDirectionForPosition.
    return positionFromPosition(p, d == TextLayoutDirection::Right ? offset : -offset);
  }
  ComparisonResult comparePosition(const TextPosition* a, const TextPosition* b) const override {
    return At(a) < At(b) ? ComparisonResult::Ascending : At(a) > At(b) ? ComparisonResult::Descending : ComparisonResult::Same;
  }
  // Signed: positive when b comes after a.
  int offsetFromPosition(const TextPosition* a, const TextPosition* b) const override { return At(b) - At(a); }
  // A new tokenizer for each call, reading the text back through this object's protocol methods.
  // It may outlive the input, which the last test relies on.
  Ref<TextInputTokenizer> tokenizer() const override { return make<TextInputStringTokenizer>(*this); }
  Ref<TextPosition> positionWithinRange(const TextInputRange* r, TextLayoutDirection) const override {
    return r->start();
  }
  Ref<TextInputRange> characterRangeByExtendingPosition(const TextPosition* p, TextLayoutDirection) const override {
    return make<Range>(At(p), At(p));
  }
  int baseWritingDirectionForPosition(const TextPosition*, TextLayoutDirection) const override {
    // The one place where rightToLeft is read, so setting it changes nothing but what the platform
    // makes of the arrow keys.
    return rightToLeft ? kWritingDirectionRightToLeft : kWritingDirectionLeftToRight;
  }
  void setBaseWritingDirection(int, const TextInputRange*) override {}
  // Line and column of a position.
  Point place(int p) const {
    // Counts the breaks before p, so the position just before a line break is still on the line it
    // ends, and the one after it begins the next.
    const int line = int(std::count(text.begin(), text.begin() + clamp(p), '\n'));
    // Looks for the last break strictly before p. Offset 0 is handled apart because 0 - 1 would
    // wrap round and search the whole text. For p = 8 the break is at 5, so the column is 8 - 6 =
    // 2 and the point (20, 20).
    const size_t nl = p == 0 ? std::string::npos : text.rfind('\n', size_t(clamp(p)) - 1);
    return {10.0 * (p - (nl == std::string::npos ? 0 : int(nl) + 1)), 20.0 * line};
  }
  Rect firstRectForRange(const TextInputRange* r) const override {
    const auto* g = static_cast<const Range*>(r);
    const Point a = place(g->from), b = place(g->to);
    // A range that ends on another line runs to the view's right edge, 300: 3 to 8 starts at x =
    // 30 and is 270 wide, while 1 to 4 is 30 wide.
    return Rect::make(a.x, a.y, b.y == a.y ? b.x - a.x : 300 - a.x, 20);
  }
  Rect caretRectForPosition(const TextPosition* p) const override {
    const Point a = place(At(p));
    return Rect::make(a.x, a.y, 2, 20);
  }
  std::vector<Ref<TextSelectionRect>> selectionRectsForRange(const TextInputRange* r) const override {
    // One rectangle whatever the range, so a selection over two lines is reported by its first
    // line alone.
    return {make<TextSelectionRect>(firstRectForRange(r))};
  }
  // The first line only: a column's position, at most its end.
  Ref<TextPosition> closestPositionToPoint(Point point) const override {
    // npos is the largest size_t, so a text without a line break yields its size.
    const int line = int(std::min(text.find('\n'), text.size()));
    // Adding a half rounds to the nearest gap between characters: x = 12 gives 1.7 and so 1, x =
    // 38 gives 4.3 and so 4. The point's y is not looked at.
    return make<Position>(std::clamp(int(point.x / 10 + 0.5), 0, line));
  }
  Ref<TextPosition> closestPositionToPoint(Point point, const TextInputRange*) const override {
    return closestPositionToPoint(point);
  }
  Ref<TextInputRange> characterRangeAtPoint(Point point) const override {
    // Moving the point half a cell to the left turns the rounding into the cell under the point: x
    // = 32 becomes 27, which gives 3.2 and so the character 3 to 4.
    const int k = At(closestPositionToPoint({point.x - 5, point.y}));
    return make<Range>(k, k + 1);
  }
};

// One window with one focused input, and the interaction that turns the driver's keys and drags
// into calls on it. Tests set and read the input's fields directly.
class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before anything is built, so that whatever the window or the interaction schedules
    // runs on the virtual clock.
    platform::Clock::shared().useVirtualTime();
    window = make<Window>(Rect::make(0, 0, 400, 300));
    window->makeKeyAndVisible();
    // The offsets used throughout: "ab" is 0 to 2, "cd" 3 to 5, the line break is at 5, "ef" is 6
    // to 8, "gh" 9 to 11, and 11 is the end.
    input = make<LinesInput>("ab cd\nef gh");
    window->addSubview(input.get());
    // The same object is passed twice, once as the view and once as the text input.
    interaction = TextInteraction::install(*input, *input);
    driver = std::make_unique<platform::TestDriver>(*window);
    // Keys and drags reach the input while it has the focus, so without it a test would fail for
    // the wrong reason; a fatal failure here skips the test body.
    ASSERT_TRUE(input->becomeFirstResponder());
  }
  void TearDown() override {
    // The tokenizer test gives its input away and leaves this null.
    if (input) {
      input->resignFirstResponder();
      input->removeFromSuperview();
    }
    window->setHidden(true);
  }
  // Writes the offsets without setSelectedTextRange, so the interaction has to notice the new
  // selection by reading it.
  void select(int from, int to) {
    input->from = from;
    input->to = to;
  }

  Ref<Window> window;
  Ref<LinesInput> input;
  Ref<TextInteraction> interaction;
  std::unique_ptr<platform::TestDriver> driver;
};

// From a caret (or the selection given), the keys in order, then the selection.
TEST_F(TextInputTest, CaretKeysMoveWithinLinesAndByWordsAndShiftExtends) {
  const unsigned S = KeyModifierShift, C = KeyModifierControl;
  // from and to are the selection before the keys, after and afterTo the one expected. Rows that
  // leave rightToLeft out run left to right.
  const struct {
    const char* what;
    int from, to;
    std::vector<KeyPress> keys;
    int after, afterTo;
    bool rightToLeft = false;
  } rows[] = {
      {"home within the second line", 8, 8, {{Key::Home}}, 6, 6},
      {"home at a line's start stays", 6, 6, {{Key::Home}}, 6, 6},
      {"end within the first line", 1, 1, {{Key::End}}, 5, 5},
      {"end at a line's end stays", 5, 5, {{Key::End}}, 5, 5},
      {"ctrl home and end: the text's ends", 8, 8, {{Key::Home, 0, C}}, 0, 0},
      {"ctrl end", 1, 1, {{Key::End, 0, C}}, 11, 11},
      {"ctrl right to a word's end", 0, 0, {{Key::Right, 0, C}}, 2, 2},
      {"ctrl right over the line break", 5, 5, {{Key::Right, 0, C}}, 8, 8},
      {"ctrl left over the line break", 6, 6, {{Key::Left, 0, C}}, 3, 3},
      {"ctrl right at the end stays", 11, 11, {{Key::Right, 0, C}}, 11, 11},
      {"shift end selects to the line's end", 1, 1, {{Key::End, 0, S}}, 1, 5},
      {"shift left twice, then back: the anchor stays", 4, 4,
       {{Key::Left, 0, S}, {Key::Left, 0, S}, {Key::Right, 0, S}}, 3, 4},
      {"across the anchor", 2, 2, {{Key::Left, 0, S}, {Key::Right, 0, S}, {Key::Right, 0, S}}, 2, 3},
      {"ctrl shift left selects words", 11, 11, {{Key::Left, 0, C | S}, {Key::Left, 0, C | S}}, 6, 11},
      {"an arrow collapses a selection to its side", 1, 4, {{Key::Left}}, 1, 1},
      {"and right to the other", 1, 4, {{Key::Right}}, 4, 4},
      {"right to left: Right goes back", 3, 3, {{Key::Right}}, 2, 2, true},
      {"and Left on", 3, 3, {{Key::Left}}, 4, 4, true},
  };
  // The rows share one input and interaction, so an anchor left by an earlier row must not carry
  // over once the selection has been set anew.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    select(r.from, r.to);
    input->rightToLeft = r.rightToLeft;
    // For "across the anchor" the selection goes from 2, 2 to 1, 2, back to the caret 2, 2 and on
    // to 2, 3: the anchor 2 survives the moment when nothing is selected.
    for (const KeyPress& k : r.keys) driver->key(k);
    EXPECT_EQ(input->from, r.after);
    EXPECT_EQ(input->to, r.afterTo);
  }
  // Without the keyboard focus the keys go elsewhere.
  input->resignFirstResponder();
  select(8, 8);
  driver->key({Key::Home});
  // Home would have moved the caret to 6, the start of the second line.
  EXPECT_EQ(input->from, 8);
}

TEST_F(TextInputTest, EditCommandsGoThroughThePasteboard) {
  driver->key({Key::Character, 'a', KeyModifierControl});
  EXPECT_EQ(input->from, 0);
  EXPECT_EQ(input->to, 11);
  select(3, 5);
  driver->key({Key::Character, 'c', KeyModifierControl});
  // The pasteboard's string is optional; a missing one is compared as empty and fails here instead
  // of throwing.
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string().value_or(""), "cd");
  select(0, 2);
  driver->key({Key::Character, 'x', KeyModifierControl});
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string().value_or(""), "ab");
  // The space after "ab" stays, as the cut takes exactly the selected bytes.
  EXPECT_EQ(input->text, " cd\nef gh");
  // Pasted lines are typed as one.
  platform::Pasteboard::generalPasteboard()->setString("x\ty\nz");
  select(0, 0);
  driver->key({Key::Character, 'v', KeyModifierControl});
  // The tab and the line break each arrive as a space, so "x y z" lands before the " cd" that the
  // cut left.
  EXPECT_EQ(input->text, "x y z cd\nef gh");
}

TEST_F(TextInputTest, ADragSelectsAndItsRectanglesAreDrawn) {
  // A y of 10 is the middle of the first line. Converting to window coordinates keeps the drags
  // right wherever the input sits.
  const Point origin = window->convertPointFromView({0, 10}, input.get());
  driver->drag({origin.x + 12, origin.y}, {origin.x + 38, origin.y});
  EXPECT_EQ(input->from, 1);
  EXPECT_EQ(input->to, 4);
  // Brings the drawn rectangles up to date with the selection before they are read.
  interaction->update();
  ASSERT_EQ(interaction->drawnRects().size(), 1u);
  // Offsets 1 to 4 on the first line: x from 10 to 40, one cell high.
  EXPECT_EQ(interaction->drawnRects()[0], Rect::make(10, 0, 30, 20));
  // Back past where it started: from the character under the pointer.
  driver->drag({origin.x + 32, origin.y}, {origin.x + 12, origin.y});
  // The drag began at x = 32, in the cell of character 3, and ended nearest to offset 1, so 3 is
  // the anchor and 1 the moving end.
  EXPECT_EQ(input->from, 1);
  EXPECT_EQ(input->to, 3);
  // Shift extends from the drag's anchor.
  driver->key({Key::Left, 0, KeyModifierShift});
  // The moving end goes from 1 to 0 while 3 stays. Had the left end been the anchor, the result
  // would have been 1 to 2.
  EXPECT_EQ(input->from, 0);
  EXPECT_EQ(input->to, 3);
  select(2, 2);
  interaction->update();
  // A caret has no selection rectangles.
  EXPECT_TRUE(interaction->drawnRects().empty());
  // Without the keyboard focus a drag selects nothing.
  input->resignFirstResponder();
  driver->drag({origin.x + 12, origin.y}, {origin.x + 38, origin.y});
  // The same drag gave 1 to 4 while the input had the focus.
  EXPECT_EQ(input->from, 2);
  EXPECT_EQ(input->to, 2);
}

TEST_F(TextInputTest, TheStringTokenizerReadsLinesAndWordsThroughTheProtocol) {
  const Ref<TextInputTokenizer> t = input->tokenizer();
  using G = TextGranularity;
  using D = TextLayoutDirection;
  // The position made by each call lives until the end of the full expression, long enough for the
  // raw pointer taken from it.
  const auto p = [](int at) { return make<Position>(at); };
  auto range = [](const Ref<TextInputRange>& r) {
    const auto* g = static_cast<const Range*>(r.get());
    // A null range becomes -1, -1, which shows up as an ordinary mismatch instead of a crash.
    return g ? std::pair{g->from, g->to} : std::pair{-1, -1};
  };
  EXPECT_EQ(range(t->rangeEnclosingPosition(p(7).get(), G::Line, D::Right)), std::pair(6, 11));
  // At an edge the direction decides which side is asked about: to the left of 5 lies the first
  // line, to its right the line break.
  EXPECT_EQ(range(t->rangeEnclosingPosition(p(5).get(), G::Line, D::Left)), std::pair(0, 5));
  EXPECT_EQ(t->rangeEnclosingPosition(p(5).get(), G::Line, D::Right), nullptr) << "the line break is in no line";
  EXPECT_EQ(range(t->rangeEnclosingPosition(p(7).get(), G::Word, D::Right)), std::pair(6, 8));
  EXPECT_EQ(range(t->rangeEnclosingPosition(p(0).get(), G::Document, D::Left)), std::pair(0, 11));
  EXPECT_TRUE(t->isPositionAtBoundary(p(6).get(), G::Line, D::Left));
  EXPECT_TRUE(t->isPositionAtBoundary(p(5).get(), G::Line, D::Right));
  // 7 is between the two letters of "ef", whose edges are 6 and 8.
  EXPECT_FALSE(t->isPositionAtBoundary(p(7).get(), G::Word, D::Right));
  // Stops before the line break, not after it.
  EXPECT_EQ(At(t->positionFromPositionToBoundary(p(2).get(), G::Paragraph, D::Right)), 5);
  EXPECT_EQ(At(t->positionFromPositionToBoundary(p(2).get(), G::Character, D::Left)), 1);
  EXPECT_EQ(t->positionFromPositionToBoundary(p(12).get(), G::Word, D::Left), nullptr) << "outside the text";
  // With its input gone the tokenizer answers nothing.
  input->removeFromSuperview();
  // Released before the input, so that the interaction cannot keep it in use.
  interaction = nullptr;
  // Moving it out leaves the fixture's reference null, and clearing the local one then drops the
  // test's last hold on the input while t is still held.
  Ref<LinesInput> gone = std::move(input);
  gone = nullptr;
  EXPECT_EQ(t->rangeEnclosingPosition(p(1).get(), G::Word, D::Right), nullptr);
}

}  // namespace
}  // namespace mira::ui
