// The scene of the property picker and property menu tests: a window of the device profile on the
// virtual clock with a grey backdrop and an anchor view, the viewer's strings, a scratch store for
// constant overrides, a handler that records every value it is told, and the window's snapshot
// compared with an approved PNG beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ApprovedShot.h"
#include "../../../src/ReaderTestSupport.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/iOS/PVCommentsProperties.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

// Every value a handler is told, as text: "color 1 0.5 0 1", "opacity 0.25", "thickness 3",
// "fontSize 12".
class PropertiesRecorder : public PVCommentsPropertiesProtocol {
 public:
  void colorChanged(const mira::platform::Color& c) override {
    std::ostringstream s;
    s << "color " << c.red << ' ' << c.green << ' ' << c.blue << ' ' << c.alpha;
    told.push_back(s.str());
  }
  void opacityChanged(float v) override { record("opacity", v); }
  void thicknessChanged(float v) override { record("thickness", v); }
  void fontSizeChanged(float v) override { record("fontSize", v); }
  std::vector<std::string> told;

 private:
  void record(const char* what, float v) {
    std::ostringstream s;
    s << what << ' ' << v;
    told.push_back(s.str());
  }
};

// A handler recording what it is told.
class RecordingPropertiesHandler : public mira::platform::Object, public PropertiesRecorder {
 public:
  // What a real handler keeps: the popover that shows its picker.
  mira::platform::Ref<MiraBaseUIPopoverController> popover;
};

struct PickerProfile {
  const char* name;
  const char* description;
};
inline const PickerProfile kPickerProfiles[] = {{"tablet", "tablet"}, {"phone", "phone"}};

class PropertyPickerScene : public ReaderClockTest {
 protected:
  PropertyPickerScene()
      : dir_("mira-pickers-"), overrides_((dir_.path / "defaults.json").string()) {}
  void SetUp() override {
    ReaderClockTest::SetUp();
    bb::SetConstantsDefaults(&overrides_);
    savedProfile_ = mira::ui::Screen::mainScreen().profile();
    savedBundle_ = sharedApp().resourceBundle;
    sharedApp().resourceBundle =
        mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle");
  }
  void TearDown() override {
    close();
    sharedApp().resourceBundle = savedBundle_;
    mira::ui::Screen::mainScreen().setProfile(savedProfile_);
    bb::SetConstantsDefaults(nullptr);
    ReaderClockTest::TearDown();
  }
  void open(const char* description) {
    close();
    profile = description;
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(description));
    const bool tablet = mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
    UIApplication_QorUtils::setTabletForTesting(tablet);
    const mira::platform::Rect bounds = mira::ui::Screen::mainScreen().bounds();
    window = mira::platform::make<mira::ui::Window>(bounds);
    window->setBackgroundColor(mira::platform::Color::white(0.75));
    window->makeKeyAndVisible();
    anchor = mira::platform::make<mira::ui::View>(
        mira::platform::Rect::make(bounds.size.width / 2 - 20, 40, 40, 24));
    anchor->setBackgroundColor(mira::platform::Color::rgba(0.2, 0.4, 0.8, 1));
    window->addSubview(anchor.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
    advance(100);
  }
  void close() {
    MiraBaseUIPopoverController::dismissVisiblePopover();
    mira::ui::MenuController::sharedMenuController().setMenuVisible(false);
    mira::ui::MenuController::sharedMenuController().menuItems.clear();
    driver.reset();
    anchor = nullptr;
    window = nullptr;
    advance(2000);
    UIApplication_QorUtils::setTabletForTesting(std::nullopt);
  }
  // The picker in a popover under the anchor, kept by `handler` as the edit menu keeps it.
  void present(RecordingPropertiesHandler& handler, mira::ui::ViewController* picker, mira::platform::Size size) {
    handler.popover = mira::platform::make<MiraBaseUIPopoverController>(picker);
    handler.popover->setPopoverContentSize(size);
    handler.popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), mira::ui::PopoverArrowDirectionUp, false);
    advance(500);
  }
  void setOverride(const std::string& key, mira::platform::Value value) { overrides_.setObject(key, std::move(value)); }
  static mira::platform::Point centreInWindow(mira::ui::View& view) {
    const mira::platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }
  void check(const std::string& name) {
    window->layoutIfNeeded();
    advance(500);
    ExpectApprovedShot(*window, name);
  }

  std::string profile;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::View> anchor;
  std::unique_ptr<mira::platform::TestDriver> driver;

 private:
  mira::testkit::ScratchDir dir_;
  mira::platform::UserDefaults overrides_;
  mira::platform::DeviceProfile savedProfile_;
  mira::platform::Ref<mira::platform::Bundle> savedBundle_;
};

}  // namespace talvoreader::testing
