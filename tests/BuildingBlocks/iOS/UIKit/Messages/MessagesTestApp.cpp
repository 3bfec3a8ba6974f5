/*
 * Provides the application object behind sharedApp() and the DeviceScreen that message tests stand
 * on. A gtest environment, registered during static initialisation, looks after the application
 * through gApp, so sharedApp() must not be called before that environment is set up. A
 * DeviceScreen changes the process-wide screen profile, tablet setting and clock and undoes this
 * in its destructor, so use one at a time.
 */
#include "MessagesTestSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {
namespace {

// The application object: the viewer's strings come from the bundle in the source tree.
class MessagesApp : public TestApp {
 public:
  MessagesApp()
      : bundle_(mira::platform::Bundle::bundleWithPath(
            (mira::testkit::SourceDir() / "resources/app/RODEduravResources.bundle").string())) {}
  const mira::platform::Bundle* getResourceBundle() override { return bundle_.get(); }

 private:
  mira::platform::Ref<mira::platform::Bundle> bundle_;
};

TestApp* gApp = nullptr;
const bool kEnvironment = [] {
  ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<MessagesApp, TestApp>(gApp));
  return true;
}();

}  // namespace

TestApp& sharedApp() { return *gApp; }

}  // namespace talvoreader::testing

namespace messages_test {

// saved_ is read in the initialiser list, before the body changes the profile. The window takes
// its size from the new profile's bounds, so it comes after.
DeviceScreen::DeviceScreen(bool tablet) : tablet_(tablet), saved_(mira::ui::Screen::mainScreen().profile()) {
  mira::ui::Screen::mainScreen().setProfile(tablet ? mira::platform::DeviceProfile::tablet()
                                                   : mira::platform::DeviceProfile::phone());
  UIApplication_QorUtils::setTabletForTesting(tablet);
  mira::platform::Clock::shared().useVirtualTime();
  window = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());
  window->makeKeyAndVisible();
  root = mira::platform::make<mira::ui::ViewController>();
  root->view()->setBackgroundColor(mira::platform::Color::rgba(0.9, 0.93, 0.97, 1));
  mira::ui::SetRootViewController(*window, root.get());
  mira::platform::Clock::shared().settle();
}

// Ten seconds of virtual time let pending timers run out while the window still exists; real time
// returns only after that.
DeviceScreen::~DeviceScreen() {
  if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
  mira::platform::Clock::shared().advance(10000);
  window = nullptr;
  root = nullptr;
  mira::platform::Clock::shared().settle();
  mira::platform::Clock::shared().useRealTime();
  UIApplication_QorUtils::setTabletForTesting(std::nullopt);
  mira::ui::Screen::mainScreen().setProfile(saved_);
}

// Without a window given, the key window is compared; "toast" on a phone is checked against
// toast-phone.png.
void DeviceScreen::expectScreen(const std::string& name, mira::ui::Window* shot) const {
  mira::ui::Window* w = shot ? shot : mira::ui::Window::keyWindow();
  ASSERT_NE(w, nullptr);
  const auto image = w->snapshot();
  const std::string approved =
      (mira::testkit::SourceDir() / "tests/BuildingBlocks/iOS/UIKit/Messages/approved" /
       (name + "-" + profileName() + ".png"))
          .string();
  const auto r = mira::platform::CompareWithApproved(*image, approved);
  EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace messages_test
