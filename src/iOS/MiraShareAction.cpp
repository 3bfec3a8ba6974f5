/*
 * Turns files and links into items of the system activity sheet, shows the sheet and closes it
 * again. shareItems builds the sheet, remembers it weakly and shows it in a popover on a tablet or
 * from the root controller on a phone. Both the sheet's completion handler and the force-dismiss
 * notification, observed while the sheet is on screen, end in dismissShareViewController. Toolbar
 * fading is held by pairs of beginFor and endFor: the sheet's appearance callbacks do this on a
 * tablet, the share action on a phone.
 */
#include "reader_ios_src/MiraShareAction.h"

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/SVServicesAuthManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

using mira::platform::make;
using mira::platform::Ref;

namespace {

// Gives null without a key window, without a root controller or when the root is of another class,
// so callers must check the result.
mira::ui::ViewController* RootViewController() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  return window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
}

// The search goes on behind the inserted text, so a replacement that contains the searched word is
// not replaced again. With "ab" replaced by "cab", "xaby" becomes "xcaby" and the next search
// starts at 1 + 3 = 4, on the "y". The searched text must not be empty, because an empty string is
// found at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// ---- MiraShareServiceItem ----

Ref<MiraShareServiceItem> MiraShareServiceItem::initWithURL(mira::platform::URL url) {
  return make<MiraShareServiceItem>(std::move(url));
}

std::optional<std::string> MiraShareServiceItem::subjectForActivityType(const std::string& activityType) const {
  if (activityType != MiraActivityTypeMail) return std::nullopt;
  if (url.isFileURL()) {
    const std::string last = url.lastPathComponent();
    // A last component of "My%20Doc.pdf" gives the name "My Doc.pdf"; one that can't be decoded is
    // used as it stands.
    const std::string name = mira::platform::percentDecode(last).value_or(last);
    return talvoreader::FormatStringArgument(talvoreader::QorGetLocalizedString("IDS_EMAILING_STR"), name);
  }
  const std::optional<std::string> user = SVServicesAuthManager::shared().name();
  if (!user) return std::nullopt;
  return ReplaceAll(talvoreader::QorGetLocalizedString("IDS_SUBJECT_SEND_FILE_STR"), "$USERNAME$", *user);
}

// A file goes to the sheet as a plain path without its scheme, anything else as the complete URL
// text.
mira::ui::ActivityItem MiraShareServiceItem::activityItem() const {
  if (url.isFileURL()) return {mira::ui::ActivityItem::Kind::File, url.path()};
  return {mira::ui::ActivityItem::Kind::URL, url.absoluteString()};
}

// ---- MiraShareUIActivityViewController ----

MiraShareUIActivityViewController::~MiraShareUIActivityViewController() { removeObserver(); }

// Decides which pair holds the toolbars' fading. shareItems tests the same tablet condition with
// the opposite sense, so one sheet is not held by both.
bool MiraShareUIActivityViewController::suffersFromRadar15298027() { return UIApplication_QorUtils::isTablet(); }

void MiraShareUIActivityViewController::viewDidAppear(bool animated) {
  mira::ui::ActivityViewController::viewDidAppear(animated);
  // A sheet can appear again without having been destroyed; dropping the old observer first keeps
  // it to one registration. The block captures nothing, so the notification center doesn't keep
  // the sheet alive through it.
  removeObserver();
  forceDismissModalsNotificationObserver = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      UIApplicationConstants::notificationForceDismissModals(), nullptr,
      [](const mira::platform::Notification&) { MiraShareAction::shared().dismissShareViewController(); });
  if (suffersFromRadar15298027()) MiraPreventToolbarFade::beginFor(this);
}

void MiraShareUIActivityViewController::viewWillDisappear(bool animated) {
  mira::ui::ActivityViewController::viewWillDisappear(animated);
  if (suffersFromRadar15298027()) MiraPreventToolbarFade::endFor(this);
  removeObserver();
}

// Clearing the member makes a second call harmless. That matters because the destructor calls this
// again after viewWillDisappear, and also covers a sheet destroyed while still observing.
void MiraShareUIActivityViewController::removeObserver() {
  if (!forceDismissModalsNotificationObserver) return;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(forceDismissModalsNotificationObserver.get());
  forceDismissModalsNotificationObserver = nullptr;
}

// ---- MiraShareAction ----

MiraShareAction& MiraShareAction::shared() {
  // The only reference is leaked, so the instance lives until the process ends and no destructor
  // runs at exit.
  static MiraShareAction* instance = Ref<MiraShareAction>::adopt(new MiraShareAction).leak();
  return *instance;
}

void MiraShareAction::shareItems(std::vector<Ref<MiraShareServiceItem>> items,
                                 std::vector<Ref<mira::ui::Activity>> customApplicationActivities,
                                 std::vector<std::string> excludedActivityTypes, mira::platform::Rect fromRect,
                                 mira::ui::View* inView, const std::string& fileTypeAnalytics,
                                 const std::string& urlTypeAnalytics) {
  std::vector<mira::ui::ActivityItem> activityItems;
  // Null items are left out of the sheet but remain in serviceItems, so an index in one list need
  // not match the other.
  for (const auto& item : items)
    if (item) activityItems.push_back(item->activityItem());
  auto sheet = make<MiraShareUIActivityViewController>(std::move(activityItems), std::move(customApplicationActivities));
  sheet->excludedActivityTypes = std::move(excludedActivityTypes);
  sheet->serviceItems = std::move(items);
  const bool tablet = UIApplication_QorUtils::isTablet();
  // The sheet stores this handler, so a strong reference inside it would form a cycle and the
  // sheet would never be freed.
  mira::platform::Weak<MiraShareUIActivityViewController> weakSheet(sheet);
  sheet->completionHandler = [weakSheet, tablet, fileTypeAnalytics, urlTypeAnalytics](const std::string& activityType,
                                                                                      bool /*completed*/) {
    // A cancelled sheet has no activity type: the platform names it "(null)".
    const std::string activity = activityType.empty() ? "(null)" : activityType;
    // Cancelled sheets are tracked as well. Sharing a PDF file by mail gives "PDF File
    // com.apple.UIKit.activity.Mail", and cancelling gives "PDF File (null)".
    QorAnalyticsReader::shared().trackEventDataInDict(
        {{QorAnalyticsReader::shared().constants().get_EVENT_KEY_PAGENAME(),
          QorAnalyticsReader::shared().constants().get_EVENT_SHARE_VIA_NATIVE_ACTIVITY()},
         {QorAnalyticsReader::shared().constants().get_PROP_SHARE_VIA_NATIVE_ACTIVITY(), fileTypeAnalytics + " " + urlTypeAnalytics + " " + activity}});
    if (!tablet)
      if (auto s = weakSheet.lock()) MiraPreventToolbarFade::endFor(s.get());
    // The sheet goes once its activity is done or it is cancelled, as the system's sheet does; a
    // newer sheet shown meanwhile stays.
    auto s = weakSheet.lock();
    if (s && MiraShareAction::shared().activityViewController() == s) MiraShareAction::shared().dismissShareViewController();
  };
  // Set before the sheet is shown, so that the completion handler and dismissShareViewController
  // can find it. The reference is weak: the sheet's life depends on whoever shows it.
  sheet_ = sheet;
  if (!tablet) MiraPreventToolbarFade::beginFor(sheet.get());

  if (tablet) {
    // The popover holds the sheet's panel alone, sized to it.
    sheet->showsPanelOnly = true;
    // Kept in a member because dismissShareViewController closes the tablet's sheet through it;
    // the next share replaces it.
    shareItemsPopoverController = make<MiraUIPopoverController>(sheet.get());
    shareItemsPopoverController->setPopoverContentSize(sheet->panelSize());
    shareItemsPopoverController->orientationChangeBehavior = MiraBaseUIPopoverController::OrientationChangeNothing;
    shareItemsPopoverController->ignoreDismissVisiblePopover = true;
    shareItemsPopoverController->dontSuppressToolbarFading = true;
    shareItemsPopoverController->presentPopoverFromRect(fromRect, inView, mira::ui::PopoverArrowDirectionUp, true);
  } else if (mira::ui::ViewController* root = RootViewController()) {
    root->presentViewController(sheet.get(), true);
  }
}

// Reached from the completion handler and from the force-dismiss notification. After a completion
// on a phone the handler has already ended the fading hold, so endFor can run twice for one sheet
// and has to bear that.
void MiraShareAction::dismissShareViewController() {
  if (UIApplication_QorUtils::isTablet()) {
    if (shareItemsPopoverController) shareItemsPopoverController->dismissPopoverAnimated(false);
  } else {
    if (mira::ui::ViewController* root = RootViewController())
      if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    // A sheet closed from outside reports no completion: it lets the toolbars fade again here.
    if (auto sheet = sheet_.lock()) MiraPreventToolbarFade::endFor(sheet.get());
  }
}
