// Handing files and public links to other applications through the system activity sheet. One
// place shows it (MiraShareAction): as a popover on a tablet, presented from the root controller on
// a phone, with the completion tracked for analytics. The sheet closes when the application asks
// every modal screen to close and holds the document toolbars' fading while it shows. An item
// carries a file or link URL and gives a mail subject for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/SharingControllers.h"

class MiraUIPopoverController;

// The platform's activity types this code asks about.
constexpr const char* MiraActivityTypeMail = "com.apple.UIKit.activity.Mail";

class MiraShareServiceItem : public mira::platform::Object {
 public:
  explicit MiraShareServiceItem(mira::platform::URL url) : url(std::move(url)) {}
  static mira::platform::Ref<MiraShareServiceItem> initWithURL(mira::platform::URL url);

  mira::platform::URL url;

  // The URL, for every activity.
  const mira::platform::URL& activityViewControllerPlaceholderItem() const { return url; }
  const mira::platform::URL& itemForActivityType(const std::string& /*activityType*/) const { return url; }
  // A subject for the mail activity only: for a file, "IDS_EMAILING_STR" with the plain file name;
  // for a link, "IDS_SUBJECT_SEND_FILE_STR" with the signed-in user's name (none without one).
  std::optional<std::string> subjectForActivityType(const std::string& activityType) const;
  // The item as the platform's sheet takes it: a file path or a URL.
  mira::ui::ActivityItem activityItem() const;
};

class MiraShareUIActivityViewController : public mira::ui::ActivityViewController {
 public:
  using mira::ui::ActivityViewController::ActivityViewController;
  ~MiraShareUIActivityViewController() override;

  // A tablet: the sheet holds the toolbar fade while it shows, not from presentation to completion.
  static bool suffersFromRadar15298027();
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  mira::platform::Ref<mira::platform::Object> forceDismissModalsNotificationObserver;
  // The service items behind the sheet's items (for the mail subject).
  std::vector<mira::platform::Ref<MiraShareServiceItem>> serviceItems;

 private:
  void removeObserver();
};

class MiraShareAction : public mira::platform::Object {
 public:
  static MiraShareAction& shared();

  // Shows the sheet for the items; the two analytics words say what is shared ("PDF" or
  // "Non PDF") and how ("File" or "Public Link").
  void shareItems(std::vector<mira::platform::Ref<MiraShareServiceItem>> items,
                  std::vector<mira::platform::Ref<mira::ui::Activity>> customApplicationActivities,
                  std::vector<std::string> excludedActivityTypes, mira::platform::Rect fromRect, mira::ui::View* inView,
                  const std::string& fileTypeAnalytics, const std::string& urlTypeAnalytics);
  // Closes the sheet at once (no animation).
  void dismissShareViewController();

  mira::platform::Ref<MiraUIPopoverController> shareItemsPopoverController;
  // The sheet last shown, while it lives.
  mira::platform::Ref<MiraShareUIActivityViewController> activityViewController() const { return sheet_.lock(); }

 private:
  mira::platform::Weak<MiraShareUIActivityViewController> sheet_;
};
