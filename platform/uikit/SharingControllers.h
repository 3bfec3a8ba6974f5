// The sharing screens of this machine: the activity sheet (copy a link or text to the clipboard,
// copy to a folder, open with the default application, print, and the caller's own activities;
// a link or text shared is shown on the sheet as it stands), the Open In menu of a document
// (one entry: the default application) and the print panel (the printing item and a page range).
// What they hand outside goes through ExternalActions: recorded, and carried out only in the
// window build. Files are always copied, never moved, so a failed share loses nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {

// ---- the activity sheet ----

constexpr const char* ActivityTypePrint = "com.apple.UIKit.activity.Print";
constexpr const char* ActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
constexpr const char* ActivityTypeCopyToFolder = "com.mira.activity.CopyToFolder";
constexpr const char* ActivityTypeOpenInDefaultApplication = "com.mira.activity.OpenInDefaultApplication";

// An item shared: a file path, a URL or a text.
struct ActivityItem {
  enum class Kind : uint8_t { File, URL, Text };
  Kind kind = Kind::File;
  std::string value;
};

// A caller's own activity.
class Activity : public platform::Object {
 public:
  virtual std::string activityType() const = 0;
  virtual std::string activityTitle() const = 0;
  virtual bool canPerformWithActivityItems(const std::vector<ActivityItem>&) const { return true; }
  virtual void prepareWithActivityItems(const std::vector<ActivityItem>&) {}
  // Performs the activity; calls `done(completed)` when finished.
  virtual void performActivity(std::function<void(bool completed)> done) { done(true); }
};

class ActivityViewController : public ViewController {
 public:
  using CompletionHandler = std::function<void(const std::string& activityType, bool completed)>;

  ActivityViewController(std::vector<ActivityItem> items, std::vector<Ref<Activity>> applicationActivities);
  ~ActivityViewController() override;

  std::vector<std::string> excludedActivityTypes;
  // Called once: with the chosen activity, or with an empty type and false when cancelled.
  CompletionHandler completionHandler;
  // Where "copy to a folder" copies the files (default: Documents).
  std::string copyDestinationFolder;

  // The activities offered for the items, in order: the caller's, then copy to the clipboard (the
  // links and texts), copy to a folder (the files), open and print.
  std::vector<std::string> availableActivityTypes() const;
  std::string titleForActivityType(const std::string& type) const;
  // What a tap on the activity's button (or on Cancel) does.
  void performActivityOfType(const std::string& type);
  void cancel();
  // The files the last copy wrote.
  const std::vector<std::string>& copiedFiles() const { return copied_; }
  // The links and texts among the items, one a line, as the sheet shows them and the clipboard
  // copy takes them; empty when the items are files only.
  std::string sharedText() const;
  // In a popover the sheet is its panel alone (no dimmed screen around it): set before it loads,
  // and size the popover to panelSize().
  bool showsPanelOnly = false;
  Size panelSize() const;

  void loadView() override;

 private:
  void complete(const std::string& type, bool completed);
  std::vector<ActivityItem> items_;
  std::vector<Ref<Activity>> activities_;
  std::vector<std::string> copied_;
  bool completed_ = false;
};

// ---- Open In ----

class DocumentInteractionController;

class DocumentInteractionControllerDelegate {
 public:
  virtual ~DocumentInteractionControllerDelegate() = default;
  virtual void willPresentOpenInMenu(DocumentInteractionController&) {}
  virtual void didDismissOpenInMenu(DocumentInteractionController&) {}
  virtual void willBeginSendingToApplication(DocumentInteractionController&, const std::string& /*application*/) {}
  virtual void didEndSendingToApplication(DocumentInteractionController&, const std::string& /*application*/) {}
};

class DocumentInteractionController : public platform::Object, private ActionSheetDelegate {
 public:
  static constexpr const char* kDefaultApplication = "Default Application";

  static Ref<DocumentInteractionController> interactionControllerWithURL(std::string fileURL);
  explicit DocumentInteractionController(std::string fileURL);
  ~DocumentInteractionController() override;

  const std::string& URL() const { return url_; }
  // Retargets the controller at another file (its name follows).
  void setURL(std::string fileURL);
  // The file's path (a "file://" URL or a plain path), empty when it is no local file.
  std::string path() const;
  std::string name;
  // Not owned.
  DocumentInteractionControllerDelegate* delegate = nullptr;

  // Shows the menu; false (and nothing shown) when no application can open the file (it is
  // missing, or the window build has no default application).
  bool presentOpenInMenuFromRect(const Rect& rect, View* view, bool animated);
  void dismissMenuAnimated(bool animated);
  bool isMenuVisible() const { return sheet_ && sheet_->isVisible(); }
  // What the menu's entry does.
  void openInDefaultApplication();

 private:
  void clickedButtonAtIndex(ActionSheet&, int index) override;
  void didDismissWithButtonIndex(ActionSheet&, int index) override;
  std::string url_;
  Ref<ActionSheet> sheet_;
};

// ---- printing ----

class PrintInteractionController;

class PrintInteractionControllerDelegate {
 public:
  virtual ~PrintInteractionControllerDelegate() = default;
  virtual void willPresentPrinterOptions(PrintInteractionController&) {}
  virtual void didDismissPrinterOptions(PrintInteractionController&) {}
  virtual void willStartJob(PrintInteractionController&) {}
  virtual void didFinishJob(PrintInteractionController&) {}
};

struct PrintInfo {
  std::string jobName;
  enum class OutputType : uint8_t { General, Photo, Grayscale } outputType = OutputType::General;
};

class PrintInteractionController : public platform::Object {
 public:
  using Completion = std::function<void(PrintInteractionController&, bool completed, const std::string& error)>;

  static PrintInteractionController& sharedPrintController();
  static bool isPrintingAvailable() { return true; }
  // A readable local PDF or picture.
  static bool canPrintURL(const std::string& fileURL);

  std::string printingItem;  // a file URL or path
  PrintInfo printInfo;
  bool showsPageRange = false;
  // Pages chosen in the panel, 1-based and inclusive; nullopt: all pages.
  std::optional<std::pair<int, int>> pageRange;
  // Not owned.
  PrintInteractionControllerDelegate* delegate = nullptr;

  // Shows the panel (Print and Cancel, and the page range when showsPageRange).
  bool presentAnimated(bool animated, Completion completion);
  bool presentFromRect(const Rect& rect, View* view, bool animated, Completion completion);
  void dismissAnimated(bool animated);
  bool isPresented() const { return panel_ != nullptr; }
  // What the panel's buttons do.
  void print();
  void cancel();

 private:
  PrintInteractionController() = default;
  void finish(bool completed, const std::string& error);
  Ref<View> panel_;
  Completion completion_;
};

}  // namespace mira::ui
