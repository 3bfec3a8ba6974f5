// Stand-ins for two screens the conversion workflows open that are not built yet: the export
// options screen and the services' network-error page. They have the operations the workflows call
// and nothing else a person could use; the real screens replace them through
// QorMKFLServicesManager::setScreens. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/ViewController.h"

// Presented over the key window's root screen; it keeps what the export options notification
// brings. confirm() hands the format's extension and the language to the workflow and closes it.
class QorExportOptionsStandInViewController : public mira::ui::ViewController {
 public:
  using Confirm = std::function<void(const std::string& format, const std::string& language)>;
  static mira::platform::Ref<mira::ui::ViewController> presentViewControllerWithLocales(
      const std::vector<std::string>& locales, const std::vector<std::string>& filenames, Confirm completion);
  // The screen presented last, while it lives.
  static QorExportOptionsStandInViewController* lastPresented();

  ~QorExportOptionsStandInViewController() override;
  const std::vector<std::string>& filenames() const { return filenames_; }
  const std::vector<std::string>& locales() const { return locales_; }
  const std::vector<std::string>& formats() const { return formats_; }
  // How many option notifications arrived, and whether the last one carried locales.
  int optionsReceived() const { return received_; }
  bool lastHadLocales() const { return lastHadLocales_; }
  void confirm(const std::string& format, const std::string& language);
  void cancel();

 private:
  std::vector<std::string> filenames_, locales_, formats_;
  Confirm completion_;
  mira::platform::Ref<mira::platform::Object> observer_;
  int received_ = 0;
  bool lastHadLocales_ = false;
};

// Pushed on the screen's navigation controller (presented when it has none); once the network is
// reachable again it runs its block once and leaves.
class QorNetworkErrorStandInPage : public mira::ui::ViewController {
 public:
  static void pushOn(mira::ui::ViewController* controller, const std::string& title, const std::string& hint,
                     std::function<void()> networkAvailable);
  static QorNetworkErrorStandInPage* lastShown();

  ~QorNetworkErrorStandInPage() override;
  const std::string& hint() const { return hint_; }
  bool modal() const { return true; }

 private:
  void reachabilityChanged();
  std::string hint_;
  std::function<void()> networkAvailable_;
  mira::platform::Ref<mira::platform::Object> observer_;
  bool pushed_ = false;
};
