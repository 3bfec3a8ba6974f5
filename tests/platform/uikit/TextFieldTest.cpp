#include "platform/uikit/TextField.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/testing/TestDriver.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/SearchBar.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"
#include "testkit/ScreenProfile.h"

namespace mira::ui {
namespace {

using platform::Clock;
using platform::make;
using platform::TestDriver;
using Log = std::vector<std::string>;

// A field delegate whose change filter is the test's, recording the calls.
struct FieldRecorder : TextFieldDelegate {
  Log log;
  std::function<bool(TextField&, TextRange, const std::string&)> filter;
  bool allowEnd = true, allowClear = true;
  bool shouldBeginEditing(TextField&) override { return log.push_back("shouldBegin"), true; }
  void didBeginEditing(TextField&) override { log.push_back("didBegin"); }
  bool shouldEndEditing(TextField&) override { return log.push_back("shouldEnd"), allowEnd; }
  void didEndEditing(TextField&) override { log.push_back("didEnd"); }
  bool shouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
    log.push_back("shouldChange(" + std::to_string(r.location) + "," + std::to_string(r.length) + "," + s + ")");
    return filter ? filter(f, r, s) : true;
  }
  bool shouldClear(TextField&) override { return log.push_back("shouldClear"), allowClear; }
  bool shouldReturn(TextField&) override { return log.push_back("shouldReturn"), true; }
};

class TextFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::shared().useVirtualTime();
    window = make<Window>(Rect::make(0, 0, 400, 600));
    window->makeKeyAndVisible();
    field = make<TextField>(Rect::make(20, 40, 300, 32));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->delegate = &rec;
    window->addSubview(field.get());
    token = platform::NotificationCenter::defaultCenter().addObserverForName(
        TextField::kTextDidChangeNotification, field.get(), [this](const platform::Notification&) { ++changes; });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(token.get());
    window->endEditing(true);
    field->delegate = nullptr;
    Clock::shared().advance(2000);
    Clock::shared().useRealTime();
  }
  FieldRecorder rec;
  Ref<Window> window;
  Ref<TextField> field;
  Ref<platform::Object> token;
  int changes = 0;
};

TEST_F(TextFieldTest, EditingCallOrderFromTapToResign) {
  TestDriver d(*window);
  d.tap({100, 56});
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(Keyboard::shared().isVisible());
  d.type("ab\b");
  d.type("\n");
  rec.allowEnd = false;
  EXPECT_FALSE(field->resignFirstResponder()) << "the delegate keeps the field editing";
  rec.allowEnd = true;
  EXPECT_TRUE(field->resignFirstResponder());
  EXPECT_EQ(rec.log, (Log{"shouldBegin", "didBegin", "shouldChange(0,0,ab)", "shouldChange(1,1,)", "shouldReturn", "shouldEnd",
                          "shouldEnd", "didEnd"}));
  EXPECT_EQ(field->text(), "a") << "the newline is never inserted";
  EXPECT_EQ(changes, 2);
  // A forced end of editing does not ask, but still ends.
  rec.log.clear();
  field->becomeFirstResponder();
  rec.allowEnd = false;
  EXPECT_TRUE(window->endEditing(true));
  EXPECT_EQ(rec.log, (Log{"shouldBegin", "didBegin", "didEnd"}));
  EXPECT_FALSE(field->isEditing());
}

// The delegate's filter decides every user edit: it may let it through, refuse it, or refuse it and
// put in text of its own (which, set by code, posts no change).
TEST_F(TextFieldTest, DelegateFiltersRefuseAndRewriteEdits) {
  struct Case {
    const char* name;
    std::function<bool(TextField&, TextRange, const std::string&)> filter;
    std::vector<std::string> bursts;  // typed one after another, as a person types
    std::string expected;
    int changes;
  };
  const std::vector<Case> cases = {
      {"accept all", nullptr, {"12", "ab"}, "12ab", 2},
      {"digits only",
       [](TextField&, TextRange, const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; },
       {"12", "ab", "34"}, "1234", 2},
      {"upper-case rewrite",
       [](TextField& f, TextRange r, const std::string& s) {
         std::string t = f.text();
         std::string up = s;
         for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
         t.replace(r.location, r.length, up);
         f.setText(t);
         return false;
       },
       {"p", "df"}, "PDF", 0},
      {"length limit of 4", [](TextField& f, TextRange r, const std::string& s) { return f.text().size() - r.length + s.size() <= 4; },
       {"abc", "de", "f"}, "abcf", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field->setText("");
    changes = 0;
    rec.filter = c.filter;
    field->becomeFirstResponder();
    TestDriver d(*window);
    for (const std::string& burst : c.bursts) d.type(burst);
    EXPECT_EQ(field->text(), c.expected);
    EXPECT_EQ(changes, c.changes);
    field->resignFirstResponder();
  }
}

TEST_F(TextFieldTest, SetTextPostsNoChangeWhileTypingDoes) {
  int events = 0;
  field->addTarget(ControlEventEditingChanged, [&](Control&) { ++events; });
  field->setText("set by code");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(rec.log, Log{}) << "setText asks nothing";
  field->becomeFirstResponder();
  TestDriver d(*window);
  d.type("!");
  EXPECT_EQ(field->text(), "set by code!");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(events, 1);
  // Control characters from outside are dropped, and invalid UTF-8 never reaches the text.
  field->insertText(std::string("x\x01\xff") + "é");
  EXPECT_EQ(field->text(), "set by code!xé");
  field->deleteBackward();
  EXPECT_EQ(field->text(), "set by code!x") << "one character, not one byte";
}

TEST_F(TextFieldTest, ClearButtonAsksAndClears) {
  field->setClearButtonMode(TextFieldViewMode::Always);
  field->setText("something");
  const Rect c = field->convertRectToView(field->clearButtonRectForBounds(field->bounds()), nullptr);
  TestDriver d(*window);
  rec.allowClear = false;
  d.tap({c.midX(), c.midY()});
  EXPECT_EQ(field->text(), "something");
  rec.allowClear = true;
  d.tap({c.midX(), c.midY()});
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(changes, 1);
}

TEST_F(TextFieldTest, SecureFieldsShowBullets) {
  auto secret = make<TextField>(Rect::make(0, 0, 200, 30));
  secret->setSecureTextEntry(true);
  secret->setText("hunter2");
  auto bullets = make<TextField>(Rect::make(0, 0, 200, 30));
  bullets->setText("•••••••");
  EXPECT_TRUE(secret->snapshot()->pngData() == bullets->snapshot()->pngData());
  EXPECT_EQ(secret->text(), "hunter2");
  // The caret after the secret stands where it stands after the bullets.
  EXPECT_EQ(secret->caretRectForPosition(7).minX(), bullets->caretRectForPosition(bullets->text().size()).minX());
}

TEST_F(TextFieldTest, CaretMovesWithTheText) {
  field->becomeFirstResponder();
  double last = field->caretRect().minX();
  for (const char* piece : {"W", "i", "d", "e", " ", "text"}) {
    field->insertText(piece);
    const double x = field->caretRect().minX();
    EXPECT_GT(x, last) << piece;
    last = x;
  }
  field->setSelectedRange({0, 0});
  EXPECT_LT(field->caretRect().minX(), last);
  // Past the field's end the text scrolls: the caret stays inside the text area.
  field->setSelectedRange({field->text().size(), 0});
  const Rect area = field->textRectForBounds(field->bounds());
  for (int i = 0; i < 6; ++i) field->insertText(" and more text");
  EXPECT_LE(field->caretRect().maxX(), area.maxX() + 0.5);
  EXPECT_GT(field->caretRect().minX(), area.maxX() - 10);
  field->setSelectedRange({0, 0});
  EXPECT_NEAR(field->caretRect().minX(), area.minX(), 1) << "back at the start the text is unscrolled";
  field->setText("Wide text");
  field->setTextAlignment(platform::TextAlignment::Right);
  EXPECT_NEAR(field->caretRectForPosition(field->text().size()).minX(), field->textRectForBounds(field->bounds()).maxX(), 2);
}

// The input accessory view stands on the keyboard band while the field is edited, an input view
// takes the band's place, and both follow the window when the screen turns either way.
TEST_F(TextFieldTest, AccessoryViewRidesTheKeyboardBand) {
  auto bar = make<View>(Rect::make(0, 0, 100, 44));
  auto input = make<View>(Rect::make(0, 0, 100, 100));
  field->inputAccessoryView = bar;
  field->inputView = input;
  field->becomeFirstResponder();
  ASSERT_EQ(bar->superview(), window.get());
  ASSERT_EQ(input->superview(), window.get());
  auto& app = platform::Application::shared();
  const platform::InterfaceOrientation saved = app.statusBarOrientation();
  // A turn changes the screen's shape; the tests after this one find it as it was.
  const platform::DeviceProfile savedProfile = Screen::mainScreen().profile();
  for (const auto orientation : {platform::InterfaceOrientation::LandscapeLeft, platform::InterfaceOrientation::Portrait,
                                 platform::InterfaceOrientation::LandscapeLeft}) {
    SCOPED_TRACE(int(orientation));
    const Rect band = window->convertRectFromView(Keyboard::shared().frame(), nullptr);
    EXPECT_EQ(input->frame(), Rect::make(0, window->bounds().maxY() - band.size.height, window->bounds().size.width,
                                         band.size.height));
    EXPECT_EQ(bar->frame(), Rect::make(0, window->bounds().maxY() - band.size.height - 44, window->bounds().size.width, 44));
    RotateTo(orientation);
    Clock::shared().advance(1000);
  }
  RotateTo(saved);
  field->resignFirstResponder();
  EXPECT_EQ(bar->superview(), nullptr);
  EXPECT_EQ(input->superview(), nullptr);
  // Hidden views no longer follow a turn.
  const Rect left = bar->frame();
  RotateTo(platform::InterfaceOrientation::LandscapeLeft);
  RotateTo(saved);
  EXPECT_EQ(bar->frame(), left);
  Screen::mainScreen().setProfile(savedProfile);
}

// With a hardware keyboard (a window at a desktop) no keys take the screen: the keyboard's frame is
// the accessory alone, docked at the bottom, and a field without one shows no band at all.
TEST_F(TextFieldTest, WithAHardwareKeyboardTheAccessoryAloneIsTheKeyboardAtTheBottom) {
  Keyboard::shared().setHardwareKeyboard(true);
  auto bar = make<View>(Rect::make(0, 0, 100, 44));
  field->inputAccessoryView = bar;
  std::vector<Rect> told;
  auto shown = platform::NotificationCenter::defaultCenter().addObserverForName(
      Keyboard::kWillShowNotification, nullptr,
      [&](const platform::Notification& n) { told.push_back(RectFromValue(n.userInfo[Keyboard::kFrameEndUserInfoKey])); });
  field->becomeFirstResponder();
  const Rect screen = Screen::mainScreen().bounds();
  EXPECT_EQ(Keyboard::shared().frame(), Rect::make(0, screen.size.height - 44, screen.size.width, 44));
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), Keyboard::shared().frame());
  EXPECT_EQ(bar->frame(), Rect::make(0, window->bounds().maxY() - 44, window->bounds().size.width, 44));
  field->resignFirstResponder();
  auto plain = make<TextField>(Rect::make(20, 100, 300, 32));
  window->addSubview(plain.get());
  plain->becomeFirstResponder();
  EXPECT_EQ(Keyboard::shared().frame().size.height, 0);
  plain->resignFirstResponder();
  platform::NotificationCenter::defaultCenter().removeObserver(shown.get());
  Keyboard::shared().setHardwareKeyboard(false);
}

// The caret keys of a desktop text field, from a caret or a selection ([a, c): a the anchor, c the
// caret end the keys move).
TEST(TextEditing, CaretKeysMoveAndSelectAsAtADesktop) {
  const std::string text = "one two, three\nfour five";
  using S = textediting::Selection;
  const struct {
    const char* key;
    S from;
    bool multiline;
    S to;
  } cases[] = {
      {"Left", {5, 5}, false, {4, 4}},
      {"Right", {5, 5}, false, {6, 6}},
      {"Left", {4, 7}, false, {4, 4}},          // a selection collapses to its start
      {"Right", {4, 7}, false, {7, 7}},         // and to its end
      {"shift+Right", {4, 5}, false, {4, 6}},   // grows at the caret end
      {"shift+Left", {4, 4}, false, {4, 3}},    // leftwards: the caret end is the start
      {"shift+Left", {4, 5}, false, {4, 4}},    // shrinks back to a caret
      {"ctrl+Right", {0, 0}, false, {3, 3}},    // the end of "one"
      {"ctrl+Right", {3, 3}, false, {7, 7}},    // over the space to the end of "two"
      {"ctrl+Left", {9, 9}, false, {4, 4}},     // from before "three" back over ", " to "two"
      {"ctrl+shift+Right", {4, 4}, false, {4, 7}},
      {"Home", {10, 10}, false, {0, 0}},
      {"End", {2, 2}, false, {24, 24}},
      {"shift+End", {2, 2}, false, {2, 24}},
      {"shift+Home", {6, 6}, false, {6, 0}},
      {"Home", {18, 18}, true, {15, 15}},        // the start of the caret's line
      {"End", {2, 2}, true, {14, 14}},           // its end, before the newline
      {"ctrl+End", {2, 2}, true, {24, 24}},      // the text's end
      {"Left", {0, 0}, false, {0, 0}},
      {"Right", {24, 24}, false, {24, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from [" + std::to_string(c.from.anchor) + ", " + std::to_string(c.from.caret) + ")");
    const auto key = KeyPress::fromName(c.key);
    ASSERT_TRUE(key);
    const auto moved = textediting::MoveCaret(text, c.from, *key, c.multiline);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->anchor, c.to.anchor);
    EXPECT_EQ(moved->caret, c.to.caret);
  }
  EXPECT_FALSE(textediting::MoveCaret(text, {1, 1}, *KeyPress::fromName("Up"), false));
  // The word moves step over characters beyond ASCII whole.
  EXPECT_EQ(textediting::NextWordEnd("ab \xc3\xa9t\xc3\xa9 x", 2), 8u);
  EXPECT_EQ(textediting::PreviousWordStart("ab \xc3\xa9t\xc3\xa9 x", 8), 3u);
}

// The keys reach a field through its window: Shift+End selects to the end, Ctrl+A selects all, and
// typing replaces the selection; Ctrl+C and Ctrl+V copy and paste; Ctrl+Left goes by words.
TEST_F(TextFieldTest, DesktopKeysSelectCopyAndPasteInAField) {
  field->becomeFirstResponder();
  field->insertText("report.pdf");
  const auto press = [&](const char* name) { window->sendEvent(Event::key(*KeyPress::fromName(name), Clock::shared().now())); };
  press("Home");
  press("shift+End");
  EXPECT_EQ(field->selectedRange(), (TextRange{0, 10}));
  press("ctrl+Left");
  EXPECT_EQ(field->selectedRange(), (TextRange{7, 0}));
  press("ctrl+a");
  EXPECT_EQ(field->selectedRange(), (TextRange{0, 10}));
  press("ctrl+c");
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string(), "report.pdf");
  field->insertText("x");
  EXPECT_EQ(field->text(), "x");
  press("ctrl+v");
  EXPECT_EQ(field->text(), "xreport.pdf");
  press("shift+Left");
  press("shift+Left");
  press("shift+Left");
  press("ctrl+x");
  EXPECT_EQ(field->text(), "xreport.");
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string(), "pdf");
}

struct ViewRecorder : TextViewDelegate {
  Log log;
  bool refuse = false;
  bool shouldBeginEditing(TextView&) override { return log.push_back("shouldBegin"), true; }
  void didBeginEditing(TextView&) override { log.push_back("didBegin"); }
  bool shouldChangeTextInRange(TextView&, TextRange r, const std::string& s) override {
    log.push_back("shouldChange(" + std::to_string(r.location) + "," + s + ")");
    return !refuse;
  }
  void didChange(TextView&) override { log.push_back("didChange"); }
  void didChangeSelection(TextView&) override { log.push_back("didChangeSelection"); }
  bool shouldEndEditing(TextView&) override { return log.push_back("shouldEnd"), true; }
  void didEndEditing(TextView&) override { log.push_back("didEnd"); }
};

TEST_F(TextFieldTest, TextViewEditsLinesAndPostsOnlyUserChanges) {
  auto tv = make<TextView>(Rect::make(20, 100, 300, 120));
  ViewRecorder vr;
  tv->setDelegate(&vr);
  window->addSubview(tv.get());
  int posted = 0;
  auto t = platform::NotificationCenter::defaultCenter().addObserverForName(
      TextView::kTextDidChangeNotification, tv.get(), [&](const platform::Notification&) { ++posted; });
  tv->setText("first");
  EXPECT_EQ(posted, 0);
  TestDriver d(*window);
  d.tap({150, 160});
  ASSERT_TRUE(tv->isFirstResponder());
  vr.log.clear();
  tv->setSelectedRange({5, 0});
  const Rect before = tv->caretRect();
  d.type("\nsecond");
  EXPECT_EQ(tv->text(), "first\nsecond");
  EXPECT_GT(tv->caretRect().minY(), before.minY()) << "a newline moves the caret down a line";
  EXPECT_EQ(vr.log, (Log{"shouldChange(5,\nsecond)", "didChange", "didChangeSelection"}));
  EXPECT_EQ(posted, 1);
  vr.refuse = true;
  d.type("x");
  EXPECT_EQ(tv->text(), "first\nsecond");
  EXPECT_EQ(posted, 1);
  // Long text grows the content and the caret is kept in view.
  vr.refuse = false;
  for (int i = 0; i < 12; ++i) d.type("\nline");
  tv->layoutIfNeeded();
  EXPECT_GT(tv->contentSize().height, tv->bounds().size.height);
  const Rect caret = tv->caretRect();
  EXPECT_GE(caret.minY(), tv->contentOffset().y);
  EXPECT_LE(caret.maxY(), tv->contentOffset().y + tv->bounds().size.height + 0.5);
  tv->resignFirstResponder();
  platform::NotificationCenter::defaultCenter().removeObserver(t.get());
  tv->setDelegate(nullptr);
}

// Text input as a person sees it: a search bar with its scope bar and cancel button, a field with
// its placeholder, an edited field with its caret and clear button, a secure field, and a text view
// of several lines.
class TextSnapshotTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    Clock::shared().useVirtualTime();
  }
  void TearDown() override {
    Clock::shared().advance(2000);
    Clock::shared().useRealTime();
  }
  testkit::ScreenProfile profile_{GetParam()};
};

TEST_P(TextSnapshotTest, TextInputMatchesItsApprovedImage) {
  auto window = make<Window>(Screen::mainScreen().bounds());
  window->setBackgroundColor(Color::groupTableViewBackgroundColor());
  window->makeKeyAndVisible();
  const double w = window->bounds().size.width;
  auto bar = make<SearchBar>(Rect::make(0, 20, w, 88));
  bar->setPlaceholder("Search documents");
  bar->setScopeButtonTitles({"All", "PDF", "Recent"});
  bar->setShowsScopeBar(true);
  bar->setShowsCancelButton(true);
  bar->setText("annual");
  window->addSubview(bar.get());
  auto add = [&](double y, std::function<void(TextField&)> setUp) {
    auto f = make<TextField>(Rect::make(16, y, w - 32, 36));
    f->setBorderStyle(TextBorderStyle::RoundedRect);
    setUp(*f);
    window->addSubview(f.get());
    return f;
  };
  add(124, [](TextField& f) { f.setPlaceholder("File name"); });
  auto edited = add(172, [](TextField& f) {
    f.setText("Contract draft");
    f.setClearButtonMode(TextFieldViewMode::WhileEditing);
  });
  add(220, [](TextField& f) {
    f.setSecureTextEntry(true);
    f.setText("hunter2");
  });
  auto tv = make<TextView>(Rect::make(16, 268, w - 32, 150));
  tv->setText("Notes on the annual report:\n- page 4 has the totals\n- the figures on page 12 need a second look before the meeting");
  window->addSubview(tv.get());
  edited->becomeFirstResponder();
  Clock::shared().advance(1000);
  window->layoutIfNeeded();
  Ref<Image> shot = window->snapshot();
  const std::string name = std::string("text-") + GetParam() + ".png";
  const auto r = platform::CompareWithApproved(*shot, (testkit::SourceDir() / "tests/platform/uikit/approved" / name).string());
  EXPECT_TRUE(r.matches) << r.message;
  edited->resignFirstResponder();
}

INSTANTIATE_TEST_SUITE_P(Devices, TextSnapshotTest, ::testing::Values("tablet", "phone"));

// Keys while a field edits: the caret moves, Backspace and Delete remove around it, Space types,
// Return asks the delegate and ends editing on exit as a typed newline does, and Tab goes to the
// next field of the window (Shift+Tab back).
TEST_F(TextFieldTest, KeysMoveTheCaretEditReturnAndTabToTheNextField) {
  auto second = make<TextField>(Rect::make(20, 100, 300, 32));
  window->addSubview(second.get());
  TestDriver d(*window);
  d.tap({100, 56});
  ASSERT_TRUE(field->isFirstResponder());
  d.type("abcd");
  d.key({Key::Left});
  d.key({Key::Left});
  d.key({Key::Backspace});
  d.key({Key::Delete});
  EXPECT_EQ(field->text(), "ad");
  d.key({Key::Home});
  d.type("x");
  d.key({Key::End});
  d.key({Key::Space});
  d.type("y");
  EXPECT_EQ(field->text(), "xad y");
  int exits = 0;
  field->addTarget(ControlEventEditingDidEndOnExit, [&](Control&) { ++exits; });
  rec.log.clear();
  d.key({Key::Return});
  EXPECT_EQ(rec.log, Log{"shouldReturn"});
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(field->text(), "xad y");
  d.key({Key::Tab});
  EXPECT_TRUE(second->isFirstResponder());
  d.key({Key::Tab, 0, KeyModifierShift});
  EXPECT_TRUE(field->isFirstResponder());
  second->removeFromSuperview();
}

}  // namespace
}  // namespace mira::ui
