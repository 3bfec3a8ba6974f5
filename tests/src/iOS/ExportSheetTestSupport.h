// The export options sheet as the conversion tests drive it: the sheet on screen, the option
// notifications seen, and a conversion through its rows (a format row, then the convert row).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Services/QorMKFLServicesManager.h"
#include "Services/QorServicesConversionOutbox.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraExportOptionsViewController.h"
#include "talvoreader/QorPrefs.h"

namespace export_sheet_test {

// Lets presentations and dismissals end and lays the windows out, on a virtual clock or a real one.
inline void Settle() {
  for (int i = 0; i < 3; ++i) {
    mira::platform::Clock::shared().advance(1000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until)
      mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, mira::platform::Clock::shared().now() + 0.005);
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
  }
}

// The sheet the key window's root presents (the first screen of its services navigation).
inline MiraExportOptionsViewController* PresentedSheet() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* root = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  auto* navigation = root ? dynamic_cast<mira::ui::NavigationController*>(root->presentedViewController()) : nullptr;
  if (!navigation || navigation->viewControllers().empty()) return nullptr;
  return dynamic_cast<MiraExportOptionsViewController*>(navigation->viewControllers().front());
}

// The option notifications posted while it lives, and whether the last one held languages.
struct OptionsWatch {
  OptionsWatch() {
    token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        QorMKFLServicesManagerConstants::notificationExportOptionsReceived(), nullptr,
        [this](const mira::platform::Notification& n) {
          ++received;
          lastHadLocales = n.userInfo.asDictionary() && n.userInfo[QorMKFLServicesManager::exportOptionsLocalesKey()].asArray();
        });
  }
  ~OptionsWatch() { mira::platform::NotificationCenter::defaultCenter().removeObserver(token.get()); }
  int received = 0;
  bool lastHadLocales = false;
  mira::platform::Ref<mira::platform::Object> token;
};

// Closes the sheet with its Cancel.
inline void Cancel(MiraExportOptionsViewController* sheet) {
  if (!sheet) return;
  sheet->cancelButtonTapped();
  Settle();
}

// Stores the language, taps the row of the format whose text ends in "(*.EXTENSION)" and then the
// convert row, and lets the sheet close. False when no row names that extension.
inline bool Convert(MiraExportOptionsViewController* sheet, const std::string& extension, const std::string& language) {
  if (!sheet) return false;
  talvoreader::QorPrefs::shared().set_exportLocale(language);
  Settle();
  mira::ui::TableView* table = sheet->optionsTableView();
  const std::string ending = "." + extension + ")";
  int row = -1;
  for (size_t i = 0; i < sheet->formats().size(); ++i) {
    const std::string& f = sheet->formats()[i];
    if (f.size() >= ending.size() && f.compare(f.size() - ending.size(), ending.size(), ending) == 0) row = int(i);
  }
  if (!table || row < 0) return false;
  sheet->didSelectRowAtIndexPath(*table, mira::ui::IndexPath::indexPathForRow(row, 0));
  if (sheet->formatIndex() != uint32_t(row)) return false;
  sheet->didSelectRowAtIndexPath(*table, mira::ui::IndexPath::indexPathForRow(0, 2));
  Settle();
  return true;
}

// In place of the application's conversion queue while it lives: each conversion asked of it is
// recorded as `describe` writes it, and none runs. The application's own queue comes back at the
// end: later tests of the process convert through it.
class RecordedConversions : public QorServicesConversionQueue {
 public:
  using Describe = std::function<std::string(const std::string& path, const std::optional<std::string>& assetID,
                                             int32_t type, const std::optional<std::string>& format,
                                             const std::optional<std::string>& language)>;
  explicit RecordedConversions(Describe describe) : describe_(std::move(describe)), appQueue_(sharedInstanceHook()) {
    setSharedInstanceHook([this]() -> QorServicesConversionQueue& { return *this; });
  }
  ~RecordedConversions() override { setSharedInstanceHook(appQueue_); }
  RecordedConversions(const RecordedConversions&) = delete;
  RecordedConversions& operator=(const RecordedConversions&) = delete;

  void queueConversion(const std::string& path, const std::optional<std::string>& assetID, int32_t type,
                       const std::optional<std::string>& format, const std::optional<std::string>& language) override {
    queued.push_back(describe_(path, assetID, type, format, language));
  }
  void fileTransferInterruptedForFileInfo(QorServicesConversionEntry&) override {}
  uint32_t numberOfPendingAndInProgressFiles() const override { return 0; }
  void executePendingQueue() override {}

  std::vector<std::string> queued;

 private:
  Describe describe_;
  std::function<QorServicesConversionQueue&()> appQueue_;
};

}  // namespace export_sheet_test
