// The export options sheet the export workflow shows before it queues an export: the target
// formats the conversion service lists (pending, with a progress overlay once on screen, until a
// format list arrives in the options notification), the recognition language, and the convert row
// that hands the chosen format's extension and the stored language back. Cancel hands nothing
// back. The language list it pushes stores the choice in the reader's exportLocale preference.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraSimpleNavigationItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraServicesContainerViewController.h"

#define MIRA_EXPORT_OPTIONS_CONSTANTS(X)            \
  X(string, exportOptionsLocalesKey, "localesKey") \
  X(string, exportOptionsFormatsKey, "formatsKey") \
  X(float, modalViewHeight, 530.0f)                \
  X(float, baseModalViewWidth, 500.0f)
BB_DECLARE_CONSTANTS(MiraExportOptionsViewControllerConstants, MIRA_EXPORT_OPTIONS_CONSTANTS);

// The language list: one row per language code, the stored one checked.
class MiraExportLocaleViewController : public MiraBaseUITableViewController, public MiraSimpleNavigationItemProtocol {
 public:
  // The table is always plain, whatever style is asked for.
  MiraExportLocaleViewController(mira::ui::TableViewStyle style, std::vector<std::string> locales);
  ~MiraExportLocaleViewController() override;

  const std::vector<std::string>& locales() const { return locales_; }
  // The stored language's row; 0 when it is not listed.
  uint32_t localeIndex() const;
  void exportOptionsReceived(const mira::platform::Notification& notification);

  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                     mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& table, mira::ui::IndexPath indexPath) override;

  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override { return navigationItemTitle(); }
  bool showsCancelButton() override { return true; }
  bool showsBackButton() override { return true; }
  bool showsFileBrowserToggleButton() override { return false; }
  // Closes the whole sheet; nothing is handed back.
  void cancelButtonTapped() override;

 private:
  std::vector<std::string> locales_;
  mira::platform::Ref<MiraBaseNavigationItemStack> navigationItemStack_;
  mira::platform::Ref<mira::platform::Object> observer_;
};

class MiraExportOptionsViewController : public MiraServicesContainerViewController,
                                        public mira::ui::TableViewDataSource,
                                        public mira::ui::TableViewDelegate,
                                        public MiraProgressCancelRequestProtocol,
                                        public MiraSimpleNavigationItemProtocol {
 public:
  // (format extension, language code)
  using Completion = std::function<void(const std::string&, const std::string&)>;

  // Presents a new sheet as a services screen and answers it (the workflow hands it to the
  // option fetch).
  static mira::platform::Ref<MiraExportOptionsViewController> presentViewControllerWithLocales(
      const std::vector<std::string>& locales, const std::vector<std::string>& filenames, Completion completion);

  MiraExportOptionsViewController(const std::vector<std::string>& locales, const std::vector<std::string>& filenames,
                                  Completion completion);
  ~MiraExportOptionsViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void exportOptionsReceived(const mira::platform::Notification& notification);
  // The chosen format text; empty when the choice lies outside the list.
  std::string format() const;
  // The extension in a format text ("Plain Text (*.txt)" gives "txt"); nullopt unless the text
  // splits at "." into exactly two pieces.
  static std::optional<std::string> extensionOfFormat(const std::string& format);
  void convert();
  void dismissProgressView();
  unsigned supportedInterfaceOrientations() const override { return mira::ui::InterfaceOrientationMaskAll; }

  int numberOfSectionsInTableView(mira::ui::TableView&) override;
  int numberOfRowsInSection(mira::ui::TableView&, int section) override;
  std::optional<std::string> titleForHeaderInSection(mira::ui::TableView&, int section) override;
  mira::platform::Ref<mira::ui::TableViewCell> cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                     mira::ui::IndexPath indexPath) override;
  void didSelectRowAtIndexPath(mira::ui::TableView& table, mira::ui::IndexPath indexPath) override;

  std::string navigationItemTitle() override;
  std::string navigationItemAccessibilityHint() override { return navigationItemTitle(); }
  bool showsCancelButton() override { return true; }
  bool showsBackButton() override { return false; }
  bool showsFileBrowserToggleButton() override { return false; }
  // Closes the sheet; the completion does not run.
  void cancelButtonTapped() override;

  mira::ui::TableView* optionsTableView() const { return optionsTableView_.lock().get(); }
  uint32_t numFiles() const { return numFiles_; }
  const std::vector<std::string>& formats() const { return formats_; }
  uint32_t formatIndex() const { return formatIndex_; }
  bool exportOptionsPending() const { return exportOptionsPending_; }
  MiraExportLocaleViewController* detailsViewController() const { return detailsViewController_.get(); }
  MiraProgressViewController* progressViewController() const { return progressViewController_.get(); }

 private:
  mira::platform::Weak<mira::ui::TableView> optionsTableView_;
  Completion completionBlock_;
  uint32_t numFiles_ = 0;
  std::vector<std::string> formats_;
  uint32_t formatIndex_ = 0;
  mira::platform::Ref<MiraExportLocaleViewController> detailsViewController_;
  mira::platform::Ref<MiraProgressViewController> progressViewController_;
  bool exportOptionsPending_ = true;
  mira::platform::Ref<mira::platform::Object> observer_;
};
