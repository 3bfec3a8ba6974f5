/*
 * Gives the conversion workflows an options screen and a network-error page, both driven by
 * notifications. Showing either one builds the screen, registers an observer block that holds it
 * weakly, puts it on display and records it in a process-wide weak slot, which the static accessor
 * reads. The destructors remove the observers. A workflow's callback is moved out of its screen
 * before the screen leaves and runs afterwards, so it is called at most once.
 */
#include "Services/QorConversionStandInScreens.h"

#include "Services/QorMKFLServicesManager.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"

using mira::platform::Notification;
using mira::platform::NotificationCenter;
using mira::platform::Ref;
using mira::platform::Value;

namespace {

mira::platform::Weak<QorExportOptionsStandInViewController>& StandInLastOptions() {
  static auto* last = new mira::platform::Weak<QorExportOptionsStandInViewController>;
  return *last;
}
mira::platform::Weak<QorNetworkErrorStandInPage>& StandInLastPage() {
  static auto* last = new mira::platform::Weak<QorNetworkErrorStandInPage>;
  return *last;
}

// Anything but an array gives an empty list, and elements that are not strings are dropped: ["a",
// 3, "b"] gives a and b.
std::vector<std::string> StandInStrings(const Value& value) {
  std::vector<std::string> out;
  if (const Value::Array* list = value.asArray())
    for (const Value& v : *list)
      if (const std::string* s = v.asString()) out.push_back(*s);
  return out;
}

// Null without a key window or when its root is of another type; the options screen is then
// created and returned but not presented.
mira::ui::ViewController* StandInRootController() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  return window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
}

}  // namespace

Ref<mira::ui::ViewController> QorExportOptionsStandInViewController::presentViewControllerWithLocales(
    const std::vector<std::string>& locales, const std::vector<std::string>& filenames, Confirm completion) {
  auto screen = mira::platform::make<QorExportOptionsStandInViewController>();
  screen->locales_ = locales;
  screen->filenames_ = filenames;
  screen->completion_ = std::move(completion);
  mira::platform::Weak<QorExportOptionsStandInViewController> weak(screen.get());
  // With a strong capture the registration would keep the screen alive, and the destructor that
  // removes the observer would not run.
  screen->observer_ = NotificationCenter::defaultCenter().addObserverForName(
      QorMKFLServicesManagerConstants::notificationExportOptionsReceived(), nullptr, [weak](const Notification& n) {
        auto self = weak.lock();
        if (!self) return;
        ++self->received_;
        const Value& locales = n.userInfo[QorMKFLServicesManager::exportOptionsLocalesKey()];
        self->lastHadLocales_ = locales.asArray() != nullptr;
        // A notification without locales keeps the list the screen was opened with, whereas the
        // formats are replaced each time, by an empty list when none came.
        if (self->lastHadLocales_) self->locales_ = StandInStrings(locales);
        self->formats_ = StandInStrings(n.userInfo[QorMKFLServicesManager::exportOptionsFormatsKey()]);
      });
  if (mira::ui::ViewController* root = StandInRootController()) root->presentViewController(screen.get(), false);
  StandInLastOptions() = weak;
  return screen;
}

QorExportOptionsStandInViewController* QorExportOptionsStandInViewController::lastPresented() {
  return StandInLastOptions().lock().get();
}

QorExportOptionsStandInViewController::~QorExportOptionsStandInViewController() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_.get());
}

void QorExportOptionsStandInViewController::confirm(const std::string& format, const std::string& language) {
  // Dismissing can drop the last outside reference; this one keeps the object alive until the
  // method returns.
  Ref<QorExportOptionsStandInViewController> keep(this);
  // Emptied first, so a second confirm() finds no completion, and a completion that opens another
  // screen runs after this one was dismissed.
  Confirm completion = std::move(completion_);
  completion_ = nullptr;
  if (presentingViewController()) dismissViewControllerAnimated(false);
  if (completion) completion(format, language);
}

void QorExportOptionsStandInViewController::cancel() {
  Ref<QorExportOptionsStandInViewController> keep(this);
  completion_ = nullptr;
  if (presentingViewController()) dismissViewControllerAnimated(false);
}

void QorNetworkErrorStandInPage::pushOn(mira::ui::ViewController* controller, const std::string& title,
                                        const std::string& hint, std::function<void()> networkAvailable) {
  auto page = mira::platform::make<QorNetworkErrorStandInPage>();
  page->setTitle(title);
  page->hint_ = hint;
  page->networkAvailable_ = std::move(networkAvailable);
  mira::platform::Weak<QorNetworkErrorStandInPage> weak(page.get());
  page->observer_ = NotificationCenter::defaultCenter().addObserverForName(
      mira::net::kReachabilityChangedNotification, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock()) self->reachabilityChanged();
      });
  // pushed_ records how the page came on screen, because leaving must take the same way back: a
  // pop or a dismissal.
  if (mira::ui::NavigationController* navigation = controller->navigationController()) {
    page->pushed_ = true;
    navigation->pushViewController(page.get(), false);
  } else {
    controller->presentViewController(page.get(), false);
  }
  StandInLastPage() = weak;
}

QorNetworkErrorStandInPage* QorNetworkErrorStandInPage::lastShown() { return StandInLastPage().lock().get(); }

QorNetworkErrorStandInPage::~QorNetworkErrorStandInPage() {
  if (observer_) NotificationCenter::defaultCenter().removeObserver(observer_.get());
}

void QorNetworkErrorStandInPage::reachabilityChanged() {
  // Notifications that come while the network is still down, or after the block was taken, change
  // nothing, so the block runs once however often reachability changes.
  if (!networkAvailable_ || !SVServicesAuthManager::shared().networkReachable()) return;
  Ref<QorNetworkErrorStandInPage> keep(this);
  std::function<void()> block = std::move(networkAvailable_);
  networkAvailable_ = nullptr;
  if (pushed_) {
    if (mira::ui::NavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(false);
  } else if (presentingViewController()) {
    dismissViewControllerAnimated(false);
  }
  block();
}
