/*
 * Moves first responder status between small test views in a window and checks how the shared
 * keyboard follows. Observers record each notification's name and end frame, and the test reads
 * those two lists by position, so the order of the steps matters. Time is virtual: the
 * notification that ends a slide arrives only when the test advances the clock.
 */
#include "platform/uikit/Keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using platform::Notification;
using platform::NotificationCenter;

class Field : public View {
 public:
  using View::View;
  bool canBecomeFirstResponder() const override { return true; }
  bool canResignFirstResponder() const override { return resignable; }
  bool isTextInput() const override { return true; }
  void insertText(const std::string& t) override { text += t; }
  void deleteBackward() override {
    // pop_back on an empty string is undefined, so a backspace with nothing typed is ignored. It
    // removes one byte, which is one character only for ASCII text such as the test sends.
    if (!text.empty()) text.pop_back();
  }
  // Cleared by the test to make the field refuse to give up first responder status.
  bool resignable = true;
  std::string text;
};

// Can become first responder but does not override isTextInput, which is what keeps the keyboard
// hidden for it.
class Plain : public View {
 public:
  using View::View;
  bool canBecomeFirstResponder() const override { return true; }
};

TEST(Keyboard, FirstResponderShowsAndHidesTheBandWithItsNotifications) {
  Clock::shared().useVirtualTime();
  {
    // Declared inside the inner block so that the window and views are released before the closing
    // clock advance, while time is still virtual.
    std::vector<std::string> log;
    std::vector<Rect> frames;
    auto& nc = NotificationCenter::defaultCenter();
    std::vector<Ref<platform::Object>> tokens;
    for (const char* name : {Keyboard::kWillShowNotification, Keyboard::kWillHideNotification, Keyboard::kDidChangeFrameNotification})
      tokens.push_back(nc.addObserverForName(name, nullptr, [&](const Notification& n) {
        log.push_back(n.name);
        // Pushed together with the name, so log[i] and frames[i] describe the same notification.
        frames.push_back(RectFromValue(n.userInfo[Keyboard::kFrameEndUserInfoKey]));
        EXPECT_EQ(n.userInfo[Keyboard::kAnimationDurationUserInfoKey].numberValue(), Keyboard::kAnimationDuration);
        EXPECT_EQ(n.userInfo[Keyboard::kAnimationCurveUserInfoKey].numberValue(), 7.0);
      }));

    auto window = make<Window>(Screen::mainScreen().bounds());
    auto field = make<Field>(Rect::make(0, 0, 100, 30));
    auto plain = make<Plain>(Rect::make(0, 40, 100, 30));
    auto inert = make<View>(Rect::make(0, 80, 100, 30));
    window->addSubview(field.get());
    window->addSubview(plain.get());
    window->addSubview(inert.get());

    EXPECT_FALSE(inert->becomeFirstResponder());
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(Keyboard::shared().isVisible());
    const Rect screen = Screen::mainScreen().bounds();
    const double h = Screen::mainScreen().profile().keyboardHeightLandscape;
    EXPECT_EQ(log, (std::vector<std::string>{Keyboard::kWillShowNotification}));
    // The end frame sits on the screen's bottom edge: its top is the screen height less the
    // keyboard height, at full width.
    EXPECT_EQ(frames.back(), Rect::make(0, screen.size.height - h, screen.size.width, h));
    Clock::shared().advance(300);
    EXPECT_EQ(log.back(), Keyboard::kDidChangeFrameNotification);

    // Typed text reaches the first responder through the window; a backspace deletes.
    window->sendEvent(Event::text("abc\bd", Clock::shared().now()));
    // Handled in order: "abc", then the backspace leaves "ab", then "d" gives "abd".
    EXPECT_EQ(field->text, "abd");

    // A field that will not resign keeps its place unless editing ends by force.
    field->resignable = false;
    EXPECT_FALSE(plain->becomeFirstResponder());
    EXPECT_FALSE(window->endEditing(false));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
    // Entries 0 and 1 came from showing, so index 2 is the first one from hiding. The refused
    // attempts above added nothing.
    EXPECT_EQ(log[2], Keyboard::kWillHideNotification);
    EXPECT_EQ(frames[2].origin.y, screen.size.height);
    Clock::shared().advance(300);
    // Two for showing and two for hiding, each pair closed by the frame change.
    EXPECT_EQ(log.size(), 4u);

    // A responder that takes no text is first without a keyboard.
    EXPECT_TRUE(plain->becomeFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    plain->resignFirstResponder();
    // The observer blocks hold references to log and frames, so they must go before those vectors
    // do.
    for (auto& t : tokens) nc.removeObserver(t.get());
  }
  Clock::shared().advance(1000);
  Clock::shared().useRealTime();
}

}  // namespace
}  // namespace mira::ui
