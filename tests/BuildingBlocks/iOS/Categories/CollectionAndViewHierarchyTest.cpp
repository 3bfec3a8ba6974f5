/*
 * Exercises array helpers that return new vectors, and view helpers that look up the superview
 * chain for a pan-and-zoom scroll view. The array test passes one constant vector through each
 * helper and checks near the end that it is unchanged. The view test builds a single window tree,
 * with a recording subclass in the place of the scroll view. Its steps run on that one tree in
 * order, so later ones rely on the scroll flag, the recorded requests and the first responder that
 * earlier ones left behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/Categories/NSArray+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "BuildingBlocks/iOS/MiraPanAndZoomScrollViewBase.h"
#include "BuildingBlocks/iOS/MiraPlatformView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"

namespace {

namespace A = NSArray_BuildingBlocks;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Value;
using mira::ui::View;
using Strings = std::vector<std::string>;

TEST(NSArrayBuildingBlocksTest, DerivedArraysLeaveTheReceiverAlone) {
  const Strings abacb{"a", "b", "a", "c", "b"};
  EXPECT_EQ(A::arrayWithoutDuplicates(abacb), (Strings{"a", "b", "c"}));
  EXPECT_EQ(A::arrayByRemovingObject(abacb, std::string("a")), (Strings{"b", "c", "b"})) << "every equal element";
  EXPECT_EQ(A::arrayByRemovingObjectAtIndex(abacb, 1), (Strings{"a", "a", "c", "b"}));
  EXPECT_EQ(A::arrayByRemovingObjectAtIndex(abacb, 5), abacb) << "an index at the end: an equal copy";
  EXPECT_EQ(A::arrayLimitedToCount(abacb, 2), (Strings{"a", "b"}));
  EXPECT_EQ(A::arrayLimitedToCount(abacb, 99), abacb);
  EXPECT_TRUE(A::arrayLimitedToCount(abacb, 0).empty());
  EXPECT_EQ(A::arrayByInsertingObject(abacb, std::string("z"), 5), (Strings{"a", "b", "a", "c", "b", "z"}));
  EXPECT_EQ(A::arrayByReplacingObjectsAtIndexes(abacb, {0, 4}, Strings{"x", "y"}), (Strings{"x", "b", "a", "c", "y"}));
  EXPECT_EQ(A::arrayByReplacingOccurencesOfObject(abacb, std::string("b"), std::string("q")),
            (Strings{"a", "q", "a", "c", "q"}));
  // The counter lives in the mutable lambda and counts accepted elements. The first "b" makes it
  // 1, "c" makes it 2 and sets stop, so the last "b" is not reached. Returning true together with
  // stop still keeps the element at hand.
  const auto firstTwoNotA = A::subarrayOfObjectsPassingTest<std::string>(
      abacb, [n = 0](const std::string& s, size_t, bool& stop) mutable {
        if (s == "a") return false;
        stop = ++n == 2;
        return true;
      });
  EXPECT_EQ(firstTwoNotA, (Strings{"b", "c"}));
  EXPECT_EQ(abacb, (Strings{"a", "b", "a", "c", "b"}));
  // The platform's values compare by content.
  EXPECT_EQ(A::arrayWithoutDuplicates(std::vector<Value>{Value(1), Value("1"), Value(1)}).size(), 2u);
  // What the platform's array operations refuse.
  EXPECT_THROW(A::arrayByInsertingObject(abacb, std::string("z"), 6), std::out_of_range);
  // Index 9 lies past the five elements, which is a range error. Two indexes with a single
  // replacement do not pair up, which is an argument error instead.
  EXPECT_THROW(A::arrayByReplacingObjectsAtIndexes(abacb, {9}, Strings{"x"}), std::out_of_range);
  EXPECT_THROW(A::arrayByReplacingObjectsAtIndexes(abacb, {0, 1}, Strings{"x"}), std::invalid_argument);
}

// Notes each request instead of scrolling, so a test can read which view and rectangle were asked
// for. The pointers in asked do not own their views; the test's own references keep those alive.
class RecordingPanAndZoomView : public MiraPanAndZoomScrollViewBase {
 public:
  RecordingPanAndZoomView() : MiraPanAndZoomScrollViewBase(Rect::make(0, 0, 320, 480)) {}
  void scrollViewToVisible(View* view, const Rect& rect) override { asked.push_back({view, rect}); }
  std::vector<std::pair<View*, Rect>> asked;
};

// A view that is also a MiraPlatformView, which is what the first responder search needs to find
// between the page and the field. The two overrides give fixed answers that play no part in the
// checks.
class FormWidget : public View, public MiraPlatformView {
 public:
  explicit FormWidget(const Rect& frame) : View(frame) {}
  IntegralRect getQorRect(talvoreader::QorDocViewManager*) override { return {}; }
  bool shouldHideDuringZoom() override { return false; }
};

TEST(UIViewMiraPanAndZoomScrollViewTest, CallsReachTheNearestPanAndZoomViewAbove) {
  using C = UIView_MiraPanAndZoomScrollView;
  // The tree is window, pages, page, and under page two branches: plain holding looseField, and
  // widget holding field. The branches differ only in whether a MiraPlatformView sits above the
  // text field.
  auto window = make<mira::ui::Window>(Rect::make(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto pages = make<RecordingPanAndZoomView>();
  window->addSubview(pages.get());
  auto page = make<View>(Rect::make(0, 0, 300, 400));
  pages->addSubview(page.get());
  auto plain = make<View>(Rect::make(0, 0, 50, 50));
  page->addSubview(plain.get());
  auto widget = make<FormWidget>(Rect::make(10, 200, 120, 30));
  page->addSubview(widget.get());
  auto field = make<mira::ui::TextField>(Rect::make(0, 0, 120, 30));
  widget->addSubview(field.get());
  auto looseField = make<mira::ui::TextField>(Rect::make(0, 0, 50, 30));
  plain->addSubview(looseField.get());

  // From plain the search climbs two levels to pages. In the second call it starts at pages, which
  // shows that the starting view itself counts.
  C::setScrollEnabledOnContainingPanAndZoomScrollView(*plain, false);
  EXPECT_FALSE(pages->scrollEnabled());
  C::setScrollEnabledOnContainingPanAndZoomScrollView(*pages, true);
  EXPECT_TRUE(pages->scrollEnabled());

  // Without a second argument the request carries the view's own bounds. With a null one it still
  // reaches the scroll view.
  C::scrollToVisibleInContainingPanAndZoomScrollView(*plain);
  C::scrollToVisibleInContainingPanAndZoomScrollView(*plain, nullptr);
  ASSERT_EQ(pages->asked.size(), 2u);
  EXPECT_EQ(pages->asked[0].first, plain.get());
  EXPECT_EQ(pages->asked[0].second, plain->bounds());
  EXPECT_EQ(pages->asked[1].second, Rect{}) << "a null view: a zero rectangle";
  // Emptied so that the sizes checked further down count from zero.
  pages->asked.clear();

  // No first responder: nothing found, nothing scrolled.
  EXPECT_FALSE(C::findFirstResponderAndMakeVisible(*window));
  // A first responder outside any view over a page is not found.
  ASSERT_TRUE(looseField->becomeFirstResponder());
  // Containing the first responder is the weaker condition: page does contain looseField, but only
  // the plain view lies between them, so the search below reports nothing.
  EXPECT_TRUE(C::containsFirstResponder(*page));
  EXPECT_FALSE(C::findFirstResponderAndMakeVisible(*window));
  EXPECT_TRUE(pages->asked.empty());
  // One inside a form widget: the widget is scrolled into sight.
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(C::findFirstResponderAndMakeVisible(*window));
  ASSERT_EQ(pages->asked.size(), 1u);
  // The request names the widget around the field and not the field that has the focus.
  EXPECT_EQ(pages->asked[0].first, widget.get());
  field->resignFirstResponder();

  // A view with no pan-and-zoom view above it does nothing.
  auto alone = make<View>(Rect::make(0, 0, 10, 10));
  // The flag is still true from the earlier step and the one recorded request is still the
  // widget's, so neither call reached pages.
  C::setScrollEnabledOnContainingPanAndZoomScrollView(*alone, false);
  C::scrollToVisibleInContainingPanAndZoomScrollView(*alone);
  EXPECT_TRUE(pages->scrollEnabled());
  EXPECT_EQ(pages->asked.size(), 1u);
}

}  // namespace
