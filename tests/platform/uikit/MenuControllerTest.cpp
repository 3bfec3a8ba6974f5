/*
 * Shows the shared edit menu over views that answer for chosen actions, then checks its items, its
 * place and the action a tap sends. A view must be first responder before the menu will show,
 * since the items are chosen by what the responder chain can perform. The menu controller is
 * shared between tests, so each one empties the items or restores the arrow direction it set.
 * Virtual time lets animations and delayed work finish on demand.
 */
#include "platform/uikit/MenuController.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using Log = std::vector<std::string>;

// A view answering for a fixed set of actions.
class ActionView : public View {
 public:
  // The log is kept by reference and must outlive the view. Passing true for first lets the view
  // become first responder; otherwise it only answers as part of the chain.
  ActionView(const Rect& frame, std::set<std::string> actions, Log& log, bool first = false)
      : View(frame), actions_(std::move(actions)), log_(log), first_(first) {}
  bool canBecomeFirstResponder() const override { return first_; }
  bool canPerformAction(const std::string& a, platform::Object*) const override { return actions_.count(a) > 0; }
  void performAction(const std::string& a, platform::Object*) override { log_.push_back(a); }

 private:
  std::set<std::string> actions_;
  Log& log_;
  bool first_;
};

TEST(MenuControllerTest, ShowsWhatTheChainCanPerformAndSendsTheTappedAction) {
  Clock::shared().useVirtualTime();
  auto window = make<Window>(Rect::make(0, 0, 768, 1024));
  window->makeKeyAndVisible();
  Log performed, notes;
  // The two views split the actions: the inner one copies, while paste and highlight are found
  // only by going up to its superview. Nobody answers for "define:".
  auto outer = make<ActionView>(Rect::make(0, 0, 768, 1024), std::set<std::string>{"paste:", "highlight:"}, performed);
  auto text = make<ActionView>(Rect::make(100, 20, 300, 300), std::set<std::string>{"copy:"}, performed, true);
  window->addSubview(outer.get());
  outer->addSubview(text.get());
  auto& menu = MenuController::sharedMenuController();
  menu.menuItems = {make<MenuItem>("Highlight", "highlight:"), make<MenuItem>("Define", "define:")};
  std::vector<Ref<platform::Object>> tokens;
  // The observer drops the first 16 characters of each name, so the log holds the short forms
  // compared below.
  for (const char* n : {MenuController::kWillShowMenuNotification, MenuController::kDidShowMenuNotification,
                        MenuController::kWillHideMenuNotification, MenuController::kDidHideMenuNotification})
    tokens.push_back(platform::NotificationCenter::defaultCenter().addObserverForName(
        n, nullptr, [&](const platform::Notification& note) { notes.push_back(note.name.substr(16)); }));

  // Without a first responder nothing can be performed: no menu.
  menu.setTargetRect(Rect::make(10, 10, 50, 20), text.get());
  menu.setMenuVisible(true);
  EXPECT_FALSE(menu.isMenuVisible());

  ASSERT_TRUE(text->becomeFirstResponder());
  menu.setMenuVisible(true, true);
  Clock::shared().advance(200);
  ASSERT_TRUE(menu.isMenuVisible());
  std::vector<std::string> titles;
  for (const auto& i : menu.visibleItems()) titles.push_back(i->title);
  // Copy comes from the first responder, Paste and Highlight from the view around it. Define is
  // left out because no view in the chain performs it. The built-in items precede the custom ones.
  EXPECT_EQ(titles, (std::vector<std::string>{"Copy", "Paste", "Highlight"}));
  // Above the target (it is near the window's top edge: below it instead).
  const Rect f = menu.menuFrame();
  // The target's bottom edge in the window: the view starts at 20, the target 10 below that, and
  // it is 20 high, which gives 50.
  EXPECT_GT(f.origin.y, 20 + 10 + 20);

  platform::TestDriver driver(*window);
  // Ten points in from the right edge falls inside the last item whatever the widths of the
  // titles.
  driver.tap({f.origin.x + f.size.width - 10, f.origin.y + f.size.height / 2});  // the last item
  Clock::shared().advance(200);
  EXPECT_EQ(performed, (Log{"highlight:"}));
  EXPECT_FALSE(menu.isMenuVisible());
  // One complete show and hide: the earlier attempt without a first responder posted nothing.
  EXPECT_EQ(notes, (Log{"WillShowMenuNotification", "DidShowMenuNotification", "WillHideMenuNotification",
                        "DidHideMenuNotification"}));
  text->resignFirstResponder();
  menu.menuItems.clear();
  for (const auto& t : tokens) platform::NotificationCenter::defaultCenter().removeObserver(t.get());
  // Runs whatever is still scheduled before real time returns, so nothing is left over for the
  // next test.
  Clock::shared().advance(10000);
  Clock::shared().useRealTime();
}

// Items that do not fit a phone's width are shown a page at a time: the bar stays inside the window,
// its last segment leads to the next page, whose items are tapped like the first page's.
TEST(MenuControllerTest, ItemsWiderThanTheWindowArePagedBehindAnArrow) {
  Clock::shared().useVirtualTime();
  auto window = make<Window>(Rect::make(0, 0, 320, 568));
  window->makeKeyAndVisible();
  Log performed;
  // Every custom action is answered for, so it is the width of the items and not a missing action
  // that splits the menu into pages.
  auto text = make<ActionView>(Rect::make(0, 100, 320, 300),
                               std::set<std::string>{"copy:", "highlight:", "strike:", "underline:", "define:"},
                               performed, true);
  window->addSubview(text.get());
  ASSERT_TRUE(text->becomeFirstResponder());
  auto& menu = MenuController::sharedMenuController();
  menu.menuItems = {make<MenuItem>("Highlight", "highlight:"), make<MenuItem>("Strike through", "strike:"),
                    make<MenuItem>("Underline", "underline:"), make<MenuItem>("Look up", "define:")};
  menu.setTargetRect(Rect::make(40, 100, 120, 20), text.get());
  menu.setMenuVisible(true);
  ASSERT_TRUE(menu.isMenuVisible());
  Rect f = menu.menuFrame();
  EXPECT_GE(f.origin.x, 0);
  EXPECT_LE(f.origin.x + f.size.width, 320);

  // Forward through the pages until the last item is shown, then tap it.
  platform::TestDriver driver(*window);
  // A tap at the right edge either turns the page or, on the last page, performs the item and
  // hides the menu, which ends the loop. The bound stops a menu that never closes from looping
  // forever.
  for (int page = 0; page < 4; ++page) {
    driver.tap({f.origin.x + f.size.width - 10, f.origin.y + f.size.height / 2});
    Clock::shared().advance(200);
    if (!menu.isMenuVisible()) break;
    // Pages can differ in width, so the next tap has to be aimed from the new frame.
    f = menu.menuFrame();
    EXPECT_LE(f.origin.x + f.size.width, 320);
  }
  // A single entry shows that the taps on the arrow turned pages without performing an action.
  EXPECT_EQ(performed, (Log{"define:"}));
  text->resignFirstResponder();
  menu.menuItems.clear();
  Clock::shared().advance(10000);
  Clock::shared().useRealTime();
}

TEST(MenuControllerTest, ArrowDirectionPutsTheMenuAboveOrBelowTheTarget) {
  Clock::shared().useVirtualTime();
  auto window = make<Window>(Rect::make(0, 0, 768, 1024));
  window->makeKeyAndVisible();
  Log performed;
  auto text = make<ActionView>(Rect::make(100, 400, 300, 100), std::set<std::string>{"copy:"}, performed, true);
  window->addSubview(text.get());
  ASSERT_TRUE(text->becomeFirstResponder());
  auto& menu = MenuController::sharedMenuController();
  // The view's top is at 400, so the target runs from 400 + 10 = 410 to 410 + 20 = 430.
  const Rect target = Rect::make(10, 10, 50, 20);  // 410..430 in the window
  struct Case {
    int32_t arrow;
    bool above;
  };
  // The arrow points at the target: down means the menu sits above it, up means below. There is
  // room on both sides here, so the default also goes above.
  for (const Case& c : {Case{MenuController::ArrowDefault, true}, Case{MenuController::ArrowDown, true},
                        Case{MenuController::ArrowUp, false}}) {
    SCOPED_TRACE(c.arrow);
    menu.setArrowDirection(c.arrow);
    menu.setTargetRect(target, text.get());
    menu.setMenuVisible(true);
    ASSERT_TRUE(menu.isMenuVisible());
    const Rect f = menu.menuFrame();
    // Above, the menu's bottom edge may reach 410 at most; below, its top edge starts at 430 or
    // later.
    if (c.above) EXPECT_LE(f.origin.y + f.size.height, 410);
    else EXPECT_GE(f.origin.y, 430);
    // Hidden again so that the next case is placed afresh with its own direction.
    menu.setMenuVisible(false);
  }
  menu.setArrowDirection(MenuController::ArrowDefault);
  text->resignFirstResponder();
  Clock::shared().advance(10000);
  Clock::shared().useRealTime();
}

}  // namespace
}  // namespace mira::ui
