// Shared pieces of the toolkit's controller tests: a log of notifications by name, a tablet or
// phone pinned for the test, a window on the virtual clock with a root controller.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace toolkit_test {

using Log = std::vector<std::string>;

// Writes the short name of every notification it watches into a log.
class NotificationLog {
 public:
  NotificationLog(Log& log, std::vector<std::pair<std::string, std::string>> watched) {
    for (auto& [name, shortName] : watched) {
      tokens_.push_back(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
          name, nullptr, [&log, s = shortName](const mira::platform::Notification&) { log.push_back(s); }));
    }
  }
  ~NotificationLog() {
    for (auto& t : tokens_) mira::platform::NotificationCenter::defaultCenter().removeObserver(t.get());
  }

 private:
  std::vector<mira::platform::Ref<mira::platform::Object>> tokens_;
};

// A key window on the virtual clock with a plain root controller, on the given idiom.
class Screen {
 public:
  explicit Screen(bool tablet) {
    UIApplication_QorUtils::setTabletForTesting(tablet);
    mira::platform::Clock::shared().useVirtualTime();
    const auto size = tablet ? mira::platform::Size{1024, 768} : mira::platform::Size{320, 568};
    window = mira::platform::make<mira::ui::Window>(mira::platform::Rect::make(0, 0, size.width, size.height));
    window->makeKeyAndVisible();
    root = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window, root.get());
  }
  ~Screen() {
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    mira::platform::Clock::shared().advance(10000);
    mira::platform::Clock::shared().useRealTime();
    UIApplication_QorUtils::setTabletForTesting(std::nullopt);
  }
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> root;
};

}  // namespace toolkit_test
