#include "platform/testing/ScriptPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/GestureRecognizers.h"

namespace mira::platform {
namespace {

TEST(ScriptPlayer, BadLinesAreReportedWithTheirNumberBeforeAnythingRuns) {
  struct Case {
    const char* script;
    size_t line;
    const char* message;
  };
  const Case cases[] = {
      {"tap 10 10\n# fine\n\nexplode 1 2\n", 4, "unknown command \"explode\""},
      {"tap 10", 1, "tap takes 2 numbers"},
      {"tap 10 10 10", 1, "tap takes 2 numbers"},
      {"settle\ntap 400 10", 2, "the point is outside the window"},
      {"tap -1 10", 1, "the point is outside the window"},
      {"tap 1e400 10", 1, "\"1e400\" is not a number"},
      {"tap nan 10", 1, "\"nan\" is not a number"},
      {"wait 1e9", 1, "milliseconds must lie between 0 and 600000"},
      {"long-press 5 5 -3", 1, "milliseconds must lie between 0 and 600000"},
      {"pinch 5 5 0", 1, "the scale must lie between 0.05 and 20"},
      {"rotate sideways", 1, "rotate takes portrait or landscape"},
      {"screenshot ../../etc/passwd", 1, "screenshot takes one name of letters, digits, '-', '_' and '.'"},
      {"screenshot .hidden", 1, "screenshot takes one name of letters, digits, '-', '_' and '.'"},
      {"type", 1, "type needs the text to type"},
      {"$(reboot)", 1, "unknown command \"$(reboot)\""},
      // After turning to portrait the window is 300 wide and 400 high.
      {"rotate portrait\ntap 350 10", 2, "the point is outside the window"},
      {"path 10 10 20", 1, "path takes two points or more and an optional MS"},
      {"path 10 10 20 20 30 500 40", 1, "the point is outside the window"},
      {"path 10 10 20 20 -5", 1, "milliseconds must lie between 0 and 600000"},
      {"path 10 10 20 inf", 1, "\"inf\" is not a number"},
      {"key", 1, "key takes one key name"},
      {"key Return Escape", 1, "key takes one key name"},
      {"key alt+f", 1, "\"alt+f\" is not a key"},
      {"key ctrl+ctrl+f", 1, "\"ctrl+ctrl+f\" is not a key"},
      {"key F13", 1, "\"F13\" is not a key"},
      {"key ctrl+", 1, "\"ctrl+\" is not a key"},
      {"wheel 10 10", 1, "wheel takes 3 numbers"},
      {"wheel 10 10 0", 1, "the notches must be non-zero and lie between -50 and 50"},
      {"ctrl+wheel 10 10 51", 1, "the notches must be non-zero and lie between -50 and 50"},
      {"shift+wheel 500 10 1", 1, "the point is outside the window"},
      {"alt+wheel 10 10 1", 1, "unknown command \"alt+wheel\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::optional<ScriptError> error;
    auto commands = ScriptPlayer::parse(c.script, {400, 300}, error);
    ASSERT_TRUE(error);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->message, c.message);
  }
  std::optional<ScriptError> error;
  auto ok = ScriptPlayer::parse("rotate portrait\ntap 250 350\n  type hello  world\r\nscreenshot page-1.v2\n", {400, 300}, error);
  ASSERT_FALSE(error) << error->describe();
  ASSERT_EQ(ok.size(), 4u);
  EXPECT_EQ(ok[2].text, "hello  world");
  EXPECT_EQ(ok[3].line, 4u);
}

TEST(ScriptPlayer, PlaysThroughTheWindowOnTheVirtualClock) {
  Clock::shared().useVirtualTime();
  {
    auto window = make<ui::Window>(ui::Rect::make(0, 0, 400, 300));
    std::vector<std::string> log;
    auto tap = make<ui::TapGestureRecognizer>(nullptr, [&](ui::GestureRecognizer*) { log.push_back("tap"); });
    auto pan = make<ui::PanGestureRecognizer>(nullptr, [&](ui::GestureRecognizer* r) {
      if (r->state() == ui::GestureRecognizerState::Ended) log.push_back("pan");
    });
    window->addGestureRecognizer(tap.get());
    window->addGestureRecognizer(pan.get());
    TestDriver driver(*window);
    std::vector<std::string> shots;
    ScriptPlayer player(driver, [&](const std::string& name) {
      shots.push_back(name);
      return true;
    });
    std::optional<ScriptError> error;
    auto commands = ScriptPlayer::parse("tap 10 10\ndrag 10 10 200 10 300\nwait 100\nscreenshot one\n", {400, 300}, error);
    ASSERT_FALSE(error);
    const double before = Clock::shared().now();
    EXPECT_FALSE(player.run(commands));
    EXPECT_EQ(log, (std::vector<std::string>{"tap", "pan"}));
    EXPECT_EQ(shots, (std::vector<std::string>{"one"}));
    EXPECT_GT(Clock::shared().now() - before, 0.5);
  }
  Clock::shared().advance(1000);
  Clock::shared().useRealTime();
}

// tap-label presses the first visible view with the label (a hidden or transparent one is passed
// over, as is everything under a hidden parent); a label shown nowhere stops the script on its line.
TEST(ScriptPlayer, TapLabelPressesTheFirstVisibleViewWithTheLabel) {
  Clock::shared().useVirtualTime();
  {
    auto window = make<ui::Window>(ui::Rect::make(0, 0, 400, 300));
    std::vector<std::string> taps;
    const auto button = [&](const char* name, const std::string& label, ui::Rect frame, ui::View* parent) {
      auto b = make<ui::Button>(frame);
      b->accessibilityLabel = label;
      b->addTarget(ui::ControlEventTouchUpInside, [&taps, name](ui::Control&) { taps.push_back(name); });
      parent->addSubview(b.get());
      return b;
    };
    auto hiddenGroup = make<ui::View>(ui::Rect::make(0, 0, 400, 100));
    window->addSubview(hiddenGroup.get());
    hiddenGroup->setHidden(true);
    auto inHidden = button("in hidden group", "Highlight", ui::Rect::make(0, 0, 40, 40), hiddenGroup.get());
    auto faded = button("transparent", "Highlight", ui::Rect::make(0, 120, 40, 40), window.get());
    faded->setAlpha(0);
    auto shown = button("shown", "Highlight", ui::Rect::make(200, 200, 40, 40), window.get());
    auto other = button("other", "Underline", ui::Rect::make(300, 200, 40, 40), window.get());
    TestDriver driver(*window);
    ScriptPlayer player(driver, {});
    std::optional<ScriptError> error;
    auto commands = ScriptPlayer::parse("tap-label Highlight\nwait 500\ntap-label   Underline\nwait 500\n", {400, 300}, error);
    ASSERT_FALSE(error) << error->describe();
    EXPECT_FALSE(player.run(commands));
    EXPECT_EQ(taps, (std::vector<std::string>{"shown", "other"}));

    commands = ScriptPlayer::parse("wait 10\ntap-label Strike through\n", {400, 300}, error);
    ASSERT_FALSE(error);
    const auto missing = player.run(commands);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->line, 2u);
    EXPECT_NE(missing->message.find("Strike through"), std::string::npos);
    ScriptPlayer::parse("tap-label\n", {400, 300}, error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 1u);
  }
  Clock::shared().advance(1000);
  Clock::shared().useRealTime();
}

TEST(ScriptPlayer, PathMovesOneFingerThroughEveryPointOverItsDuration) {
  std::optional<ScriptError> error;
  auto parsed = ScriptPlayer::parse("path 10 10 50 10 50 50\npath 1 2 3 4 5 6 900\n", {400, 300}, error);
  ASSERT_FALSE(error) << error->describe();
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].numbers, (std::vector<double>{10, 10, 50, 10, 50, 50}));
  EXPECT_FALSE(parsed[0].ms);
  EXPECT_EQ(parsed[1].numbers, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(parsed[1].ms, 900);

  Clock::shared().useVirtualTime();
  {
    auto window = make<ui::Window>(ui::Rect::make(0, 0, 400, 300));
    std::vector<ui::Point> seen;
    ui::GestureRecognizerState last = ui::GestureRecognizerState::Possible;
    auto pan = make<ui::PanGestureRecognizer>(nullptr, [&](ui::GestureRecognizer* r) {
      seen.push_back(r->locationInView(window.get()));
      last = r->state();
    });
    window->addGestureRecognizer(pan.get());
    TestDriver driver(*window);
    ScriptPlayer player(driver, {});
    auto commands = ScriptPlayer::parse("path 10 10 100 10 100 100 10 100 600", {400, 300}, error);
    ASSERT_FALSE(error);
    const double before = Clock::shared().now();
    EXPECT_FALSE(player.run(commands));
    EXPECT_GE(Clock::shared().now() - before, 0.6);
    EXPECT_EQ(last, ui::GestureRecognizerState::Ended);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().x, 10);
    EXPECT_EQ(seen.back().y, 100);
    // The corners are passed through, not cut.
    bool corner = false;
    for (const ui::Point& p : seen) corner = corner || (p.x == 100 && p.y == 100);
    EXPECT_TRUE(corner);
  }
  Clock::shared().advance(1000);
  Clock::shared().useRealTime();
}

// Key names as scripts write them, and the key presses they stand for.
TEST(ScriptPlayer, KeyNamesWithTheirModifiers) {
  using ui::Key;
  struct Case {
    const char* name;
    Key key;
    char character;
    unsigned modifiers;
  };
  const Case cases[] = {
      {"Return", Key::Return, 0, 0},
      {"enter", Key::Return, 0, 0},
      {"Escape", Key::Escape, 0, 0},
      {"shift+Tab", Key::Tab, 0, ui::KeyModifierShift},
      {"PageDown", Key::PageDown, 0, 0},
      {"shift+Space", Key::Space, 0, ui::KeyModifierShift},
      {"ctrl+shift+End", Key::End, 0, ui::KeyModifierControl | ui::KeyModifierShift},
      {"Backspace", Key::Backspace, 0, 0},
      {"Delete", Key::Delete, 0, 0},
      {"ctrl+F", Key::Character, 'f', ui::KeyModifierControl},
      {"ctrl+plus", Key::Character, '+', ui::KeyModifierControl},
      {"ctrl+minus", Key::Character, '-', ui::KeyModifierControl},
      {"ctrl+0", Key::Character, '0', ui::KeyModifierControl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScriptError> error;
    const auto commands = ScriptPlayer::parse(std::string("key ") + c.name, {400, 300}, error);
    ASSERT_FALSE(error) << error->describe();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, ScriptCommand::Kind::Key);
    EXPECT_EQ(commands[0].key.key, c.key);
    EXPECT_EQ(commands[0].key.character, c.character);
    EXPECT_EQ(commands[0].key.modifiers, c.modifiers);
  }
  std::optional<ScriptError> error;
  const auto wheel = ScriptPlayer::parse("wheel 10 20 -1.5\nctrl+wheel 5 5 2\nshift+wheel 5 5 1", {400, 300}, error);
  ASSERT_FALSE(error);
  ASSERT_EQ(wheel.size(), 3u);
  EXPECT_EQ(wheel[0].numbers, (std::vector<double>{10, 20, -1.5}));
  EXPECT_EQ(wheel[0].key.modifiers, 0u);
  EXPECT_EQ(wheel[1].key.modifiers, ui::KeyModifierControl);
  EXPECT_EQ(wheel[2].key.modifiers, ui::KeyModifierShift);
}

TEST(CompareImages, MeanDifferenceShareOffAndSizes) {
  auto a = Image::blank(4, 2);
  auto b = Image::blank(4, 2);
  for (int i = 0; i < 8; ++i) a->mutablePixels()[i] = b->mutablePixels()[i] = 0xFF000000u;  // opaque black
  b->mutablePixels()[0] = 0xFFFF0000u;  // one pixel red instead of black
  b->mutablePixels()[1] = 0xFF040000u;  // one nearly black
  auto d = compareImages(*a, *b, 8);
  EXPECT_TRUE(d.sameSize);
  EXPECT_NEAR(d.shareOff, 1.0 / 8, 1e-12);
  EXPECT_NEAR(d.meanAbsoluteDifference, (255.0 + 4.0) / 32, 1e-12);
  EXPECT_FALSE(compareImages(*a, *Image::blank(2, 4), 8).sameSize);
}

}  // namespace
}  // namespace mira::platform
