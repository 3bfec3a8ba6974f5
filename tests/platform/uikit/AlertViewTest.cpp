#include "VirtualClockTest.h"
#include "platform/uikit/AlertView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/testing/TestDriver.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using Log = std::vector<std::string>;

class Recorder : public AlertViewDelegate {
 public:
  void clickedButtonAtIndex(AlertView&, int i) override { log.push_back("clicked " + std::to_string(i)); }
  void willPresentAlertView(AlertView&) override { log.push_back("willPresent"); }
  void didPresentAlertView(AlertView&) override { log.push_back("didPresent"); }
  void willDismissWithButtonIndex(AlertView&, int i) override { log.push_back("willDismiss " + std::to_string(i)); }
  void didDismissWithButtonIndex(AlertView&, int i) override { log.push_back("didDismiss " + std::to_string(i)); }
  bool alertViewShouldEnableFirstOtherButton(AlertView& a) override {
    log.push_back("shouldEnable");
    AlertTextField* login = a.textFieldAtIndex(0);
    AlertTextField* password = a.textFieldAtIndex(1);
    if (!login) return true;
    return password && !login->text().empty() && password->text().size() >= 3;
  }
  Log log;
};

class AlertViewTest : public ui_test::KeyWindowTest<> {
 protected:
  static void tapButton(AlertView& a, int index) {
    Button* b = a.buttonAtIndex(index);
    platform::TestDriver(*Window::keyWindow())
        .tap(b->convertPointToView({b->bounds().size.width / 2, b->bounds().size.height / 2}, nullptr));
  }
};

TEST_F(AlertViewTest, EveryDismissalPathCallsTheDelegateInOrder) {
  enum class Path { Button, Code, CodeAnimated, Forced };
  struct Case {
    Path path;
    Log expected;
  };
  const Case cases[] = {
      {Path::Button, {"willPresent", "shouldEnable", "didPresent", "clicked 1", "willDismiss 1", "didDismiss 1"}},
      {Path::Code, {"willPresent", "shouldEnable", "didPresent", "willDismiss 1", "didDismiss 1"}},
      {Path::CodeAnimated, {"willPresent", "shouldEnable", "didPresent", "willDismiss 1", "didDismiss 1"}},
      {Path::Forced, {"willPresent", "shouldEnable", "didPresent", "willDismiss 0", "didDismiss 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.path));
    Recorder rec;
    platform::Weak<AlertView> weak;
    {
      auto alert = make<AlertView>("Delete?", "The document goes to the trash.", &rec, "Cancel",
                                   std::vector<std::string>{"Delete"});
      weak = alert.get();
      alert->show();
    }
    // The alert keeps itself alive while shown.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(Window::keyWindow()->windowLevel, WindowLevelAlert);
    Clock::shared().advance(300);
    auto alert = weak.lock();
    switch (c.path) {
      case Path::Button: tapButton(*alert, 1); break;
      case Path::Code: alert->dismissWithClickedButtonIndex(1, false); break;
      case Path::CodeAnimated: alert->dismissWithClickedButtonIndex(1, true); break;
      case Path::Forced: alert->forceDismiss(); break;
    }
    if (c.path == Path::Button || c.path == Path::CodeAnimated) {
      EXPECT_EQ(rec.log.back(), "willDismiss 1");  // didDismiss waits for the fade
      EXPECT_TRUE(alert->isVisible());
    }
    Clock::shared().advance(300);
    EXPECT_EQ(rec.log, c.expected);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(Window::keyWindow(), window_.get());
    alert = nullptr;
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
  }
}

TEST_F(AlertViewTest, LoginAlertReasksTheFirstOtherButtonAsFieldsChangeAndWipesThePassword) {
  Recorder rec;
  auto alert = make<AlertView>("Sign In", "", &rec, "Cancel", std::vector<std::string>{"Sign In"});
  alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  alert->show();
  EXPECT_EQ(rec.log, (Log{"willPresent", "shouldEnable"}));
  EXPECT_FALSE(alert->isFirstOtherButtonEnabled());
  AlertTextField* login = alert->textFieldAtIndex(0);
  AlertTextField* password = alert->textFieldAtIndex(1);
  ASSERT_TRUE(login && password);
  EXPECT_EQ(alert->textFieldAtIndex(2), nullptr);
  EXPECT_TRUE(login->isFirstResponder());
  EXPECT_FALSE(login->isSecureTextEntry());
  EXPECT_TRUE(password->isSecureTextEntry());

  platform::TestDriver driver(*Window::keyWindow());
  driver.type("ann");
  password->becomeFirstResponder();
  driver.type("s\u00e9c");
  // Asked on show and once per change (typed text arrives as one run).
  EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "shouldEnable"), 3);
  EXPECT_TRUE(alert->isFirstOtherButtonEnabled());
  driver.type("\b\b");
  EXPECT_FALSE(alert->isFirstOtherButtonEnabled());
  driver.type("cr");
  EXPECT_EQ(password->text(), "scr");
  // The secret never reaches the label: it shows bullets.
  const auto* shown = dynamic_cast<Label*>(password->subviews().front().get());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "\u2022\u2022\u2022");

  const char* data = password->text().data();
  Clock::shared().advance(300);
  tapButton(*alert, 1);
  Clock::shared().advance(300);
  EXPECT_EQ(rec.log.back(), "didDismiss 1");
  EXPECT_TRUE(password->text().empty());
  EXPECT_EQ(data[0], 0);  // the bytes themselves are gone (the buffer is still the field's)
  EXPECT_TRUE(login->text().empty());
}

// An alert's field edits at its caret as a desktop field does: a name given selected is replaced by
// what is typed, the caret keys move and select, Ctrl+A, Ctrl+C and Ctrl+V select, copy and paste,
// and Backspace takes a selection away. A secure field gives nothing to copy.
TEST_F(AlertViewTest, AnAlertFieldEditsAtItsCaretAndSelection) {
  Recorder rec;
  auto alert = make<AlertView>("Rename", "", &rec, "Cancel", std::vector<std::string>{"Rename"});
  alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
  alert->show();
  Clock::shared().advance(300);
  AlertTextField* field = alert->textFieldAtIndex(0);
  ASSERT_TRUE(field && field->isFirstResponder());
  field->setText("annual report");
  field->setSelectedRange({0, field->text().size()});
  platform::TestDriver driver(*Window::keyWindow());
  const auto press = [](const char* name) {
    Window::keyWindow()->sendEvent(Event::key(*KeyPress::fromName(name), Clock::shared().now()));
  };
  driver.type("budget");
  EXPECT_EQ(field->text(), "budget");
  press("Home");
  driver.type("q1 ");
  EXPECT_EQ(field->text(), "q1 budget");
  press("End");
  press("ctrl+shift+Left");
  EXPECT_EQ(field->selectedRange(), (TextRange{3, 6}));
  press("ctrl+c");
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string(), "budget");
  driver.type("\b");
  EXPECT_EQ(field->text(), "q1 ");
  press("ctrl+v");
  press("ctrl+v");
  EXPECT_EQ(field->text(), "q1 budgetbudget");
  press("ctrl+a");
  EXPECT_EQ(field->selectedRange(), (TextRange{0, 15}));
  press("Left");
  press("Delete");
  EXPECT_EQ(field->text(), "1 budgetbudget");

  tapButton(*alert, 0);
  Clock::shared().advance(300);

  auto locked = make<AlertView>("Password", "", &rec, "Cancel", std::vector<std::string>{"Open"});
  locked->setAlertViewStyle(AlertViewStyle::SecureTextInput);
  locked->show();
  Clock::shared().advance(300);
  AlertTextField* secret = locked->textFieldAtIndex(0);
  ASSERT_TRUE(secret && secret->isFirstResponder() && secret->isSecureTextEntry());
  // The first alert's window went with it: the second is typed into through its own.
  platform::TestDriver(*Window::keyWindow()).type("hunter2");
  press("ctrl+a");
  EXPECT_EQ(secret->selectedRange(), (TextRange{0, 7}));
  EXPECT_FALSE(secret->canPerformAction("copy:", nullptr));
  press("ctrl+c");
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string(), "budget");
  tapButton(*locked, 0);
  Clock::shared().advance(300);
}

TEST_F(AlertViewTest, DisabledFirstOtherButtonIgnoresTaps) {
  Recorder rec;
  auto alert = make<AlertView>("Password", "", &rec, "Cancel", std::vector<std::string>{"OK"});
  alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  alert->show();
  Clock::shared().advance(300);
  tapButton(*alert, 1);
  Clock::shared().advance(300);
  EXPECT_TRUE(alert->isVisible());
  tapButton(*alert, 0);
  Clock::shared().advance(300);
  EXPECT_EQ(rec.log.back(), "didDismiss 0");
}

// The keyboard answers an alert as its buttons do: Return taps the first other button (a lone
// cancel button when there is no other), Escape the cancel button; while a disabled first other
// button waits, Return does nothing.
TEST_F(AlertViewTest, ReturnTapsTheDefaultButtonAndEscapeCancels) {
  struct Case {
    const char* name;
    std::vector<std::string> others;
    Key key;
    Log clicked;
  };
  const Case cases[] = {
      {"Return", {"Delete"}, Key::Return, {"clicked 1"}},
      {"Escape", {"Delete"}, Key::Escape, {"clicked 0"}},
      {"Return with the cancel button alone", {}, Key::Return, {"clicked 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    auto alert = make<AlertView>("Delete?", "", &rec, "Cancel", c.others);
    alert->show();
    Clock::shared().advance(1000);
    rec.log.clear();
    // Keys reach the alert whichever window they are sent to.
    platform::TestDriver(*window_).key({c.key});
    Log clicked;
    for (const std::string& line : rec.log)
      if (line.rfind("clicked", 0) == 0) clicked.push_back(line);
    EXPECT_EQ(clicked, c.clicked);
    Clock::shared().advance(1000);
    EXPECT_FALSE(alert->isVisible());
  }
  Recorder rec;
  auto login = make<AlertView>("Sign in", "", &rec, "Cancel", std::vector<std::string>{"OK"});
  login->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
  login->show();
  Clock::shared().advance(1000);
  rec.log.clear();
  platform::TestDriver(*window_).key({Key::Return});
  EXPECT_TRUE(login->isVisible()) << "the first other button is disabled until the fields are filled";
  login->dismissWithClickedButtonIndex(0, false);
}

}  // namespace
}  // namespace mira::ui
