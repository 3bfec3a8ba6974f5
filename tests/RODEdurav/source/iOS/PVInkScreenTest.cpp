// What a person sees of freehand drawing, in both device profiles: the drawing view over the pages
// view with a circle, a zigzag, a short line and a dot, drawn smoothed with round ends in the ink
// colour at the ink opacity, then the same after the zigzag is undone.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ApprovedShot.h"
#include "InkTestSupport.h"
#include "ToolkitNames.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/Screen.h"

namespace talvoreader::testing {
namespace {

class PVInkScreenTest : public InkFixture {
 protected:
  void SetUp() override {
    InkFixture::SetUp();
    previousProfile = mira::ui::Screen::mainScreen().profile();
  }
  void TearDown() override {
    driver.reset();
    mira::ui::Screen::mainScreen().setProfile(previousProfile);
    InkFixture::TearDown();
  }
  void check(const std::string& name) {
    shotWindow->layoutIfNeeded();
    ExpectApprovedShot(*shotWindow, name);
  }

  mira::platform::DeviceProfile previousProfile;
  mira::platform::Ref<mira::ui::Window> shotWindow;
};

TEST_F(PVInkScreenTest, StrokesOnTheDrawingViewAndAfterAnUndo) {
  const struct {
    const char* name;
    mira::platform::DeviceProfile profile;
  } profiles[] = {{"tablet", mira::platform::DeviceProfile::tablet()}, {"phone", mira::platform::DeviceProfile::phone()}};
  for (const auto& p : profiles) {
    SCOPED_TRACE(p.name);
    mira::ui::Screen::mainScreen().setProfile(p.profile);
    const mira::platform::Rect screen = mira::ui::Screen::mainScreen().bounds();
    showInk(AnnotatedPdf({{}}), kViewModeSinglePage, int32_t(screen.size.width * scale),
            int32_t(screen.size.height * scale));
    // A window of the profile's screen holding the pages view.
    shotWindow = make<mira::ui::Window>(screen);
    shotWindow->makeKeyAndVisible();
    pages->removeFromSuperview();
    pages->setBackgroundColor(mira::platform::Color::white(1));
    shotWindow->addSubview(pages.get());
    driver = std::make_unique<mira::platform::TestDriver>(*shotWindow);
    startFreehand();

    const double w = screen.size.width, h = screen.size.height, r = std::min(w, h) * 0.25;
    std::ostringstream script;
    script << "path";
    for (int i = 0; i < 60; ++i) {
      const double t = 2 * M_PI * i / 59;
      script << " " << std::lround(w * 0.5 + r * std::cos(t)) << " " << std::lround(h * 0.5 + r * std::sin(t));
    }
    script << " 600\npath";
    for (int i = 0; i < 7; ++i) script << " " << std::lround(w * (0.1 + 0.12 * i)) << " " << std::lround(h * (i % 2 ? 0.12 : 0.08));
    script << " 300\npath " << std::lround(w * 0.2) << " " << std::lround(h * 0.8) << " " << std::lround(w * 0.5) << " "
           << std::lround(h * 0.82) << " 200\ntap " << std::lround(w * 0.8) << " " << std::lround(h * 0.8) << "\n";
    std::optional<mira::platform::ScriptError> error;
    const auto commands = mira::platform::ScriptPlayer::parse(script.str(), screen.size, error);
    ASSERT_FALSE(error) << error->describe();
    mira::platform::ScriptPlayer player(*driver, {});
    ASSERT_FALSE(player.run(commands));
    ASSERT_EQ(ink().inkView()->inkList().size(), 4u);
    check(std::string("ink-drawing-") + p.name);

    // Undo the dot and the line, redo the line: the zigzag and the circle stay.
    ink().undoStroke();
    ink().undoStroke();
    ink().redoStroke();
    ink().undoStroke();
    check(std::string("ink-undone-") + p.name);
    ink().toolbarController()->cancel();
    driver.reset();
    shotWindow = nullptr;
  }
}

}  // namespace
}  // namespace talvoreader::testing
