/*
 * Shows the document-streaming switch and, while streaming is enabled, a second section with the
 * cellular-data switch. A toggle travels from the cell through its block to the screen, which asks
 * the services manager for the change; the result returns through the status notification, not
 * through the switch. Each streaming cell listens to that notification to lock its switch and spin
 * while a change runs, and the screen listens to reload once the state has settled. An
 * authentication failure leads to the sign-in page, after which the same change is tried once
 * more.
 */
#include "reader_ios_src/MiraServicesQSFSettingsViewController.h"

#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/MiraServicesSignInWebViewController.h"
#include "reader_ios_src/QorServicesQSFQueueManager.h"
#include "strings/QorString.h"

BB_DEFINE_CONSTANTS_CLASS(MiraServicesQSFSettingsViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraServicesQSFSettingsViewControllerConstants
MIRA_SERVICES_QSF_SETTINGS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraServicesQSFSettingsViewControllerConstants;
using mira::platform::Error;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

// Read afresh at each use, since the state can move between a toggle, its notification and its
// completion block.
int StreamingState() { return SVServicesManager::shared().qsfDocumentsStreamingEnabledState(); }
// Settled means that no change is under way. The two in-progress states are not settled, and
// neither is any other value.
bool Settled(int state) { return state == SVServicesManager::Enabled || state == SVServicesManager::Disabled; }
void Track(const std::string& event) { QorAnalyticsReader::shared().track(event); }
const QorConst_AnalyticsReader& Keys() { return QorAnalyticsReader::shared().constants(); }

// Looks at the code alone, whatever the error's domain. A match sends the user to the sign-in page
// instead of showing a message.
bool IsAuthenticationFailure(const Error& error) {
  return error.code == SVServicesConstants::servicesErrorCode_authenticationFailure() ||
         error.code == SVServicesConstants::servicesErrorCode_networkAuthenticationFailure();
}

bool IsOffline(const Error& error) {
  // Any URL-loading error counts as offline, but in the services' network domain only the
  // network-failure code does; its other codes get the general activation or deactivation message.
  return error.domain == mira::net::kURLErrorDomain ||
         (error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
          error.code == SVServicesConstants::servicesErrorCode_networkFailure());
}

}  // namespace

// --- the switch cell ---

MiraServicesQSFSettingsCellView::MiraServicesQSFSettingsCellView(const std::string& reuseIdentifier)
    : TableViewCell(mira::ui::TableViewCellStyle::Default, reuseIdentifier),
      label_(make<mira::ui::Label>()),
      switch_(make<mira::ui::Switch>()),
      indicator_(make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray)) {
  // The switch's target is not added here but in setCellType, and the positions come from
  // layoutSubviews.
  label_->setFont(mira::platform::Font::systemFontOfSize(16));
  indicator_->setFrame(Rect::make(0, 0, 20, 20));
  contentView()->addSubview(label_.get());
  contentView()->addSubview(indicator_.get());
  contentView()->addSubview(switch_.get());
  // The row itself does nothing when tapped, so it shows no highlight; only the switch acts.
  selectionStyle = mira::ui::TableViewCellSelectionStyle::None;
}

MiraServicesQSFSettingsCellView::~MiraServicesQSFSettingsCellView() { removeStatusObserver(); }

// Can be called repeatedly: the token is cleared after removal, so the destructor finds nothing to
// do when reuse has already removed the observer.
void MiraServicesQSFSettingsCellView::removeStatusObserver() {
  if (!documentsStreamingStatusChangedNotificationObserver_) return;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(documentsStreamingStatusChangedNotificationObserver_.get());
  documentsStreamingStatusChangedNotificationObserver_ = nullptr;
}

// Fills the row for its type and, for the streaming row, begins following the status. An unknown
// type is recorded but changes nothing else in the cell.
void MiraServicesQSFSettingsCellView::setCellType(int32_t type) {
  cellType_ = type;
  if (type != CellularData && type != Streaming) return;
  if (!targetAdded_) {
    // One target for the cell's life: reuse gives the same switch another row.
    Weak<MiraServicesQSFSettingsCellView> weak(this);
    switch_->addTarget(mira::ui::ControlEventValueChanged, [weak](mira::ui::Control& sender) {
      if (auto self = weak.lock()) self->switchToggled(&sender);
    });
    targetAdded_ = true;
  }
  if (type == CellularData) {
    label_->setText(QorString::IDS_CELLULAR_DATA_LABEL_STR());
    switch_->setOn(QorServicesManager::shared().qsfCellularDataEnabled());
  } else {
    label_->setText(QorString::IDS_QSF_MARKETING_BANNER_TITLE());
    const int state = StreamingState();
    switch_->setOn(state == SVServicesManager::Enabled);
    // The table reloads within the settled state's notification, before this cell's new observer
    // could hear it: a settled state frees the switch here, as that notification would have.
    if (Settled(state)) {
      switch_->setEnabled(true);
      indicator_->stopAnimating();
    }
    // The type can be set again without a reuse in between. Overwriting the token would lose the
    // earlier observer, which could then no longer be removed.
    removeStatusObserver();
    Weak<MiraServicesQSFSettingsCellView> weak(this);
    documentsStreamingStatusChangedNotificationObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
        SVServicesManager::notificationDocumentsStreamingStatusChanged(), nullptr, [weak](const mira::platform::Notification&) {
          auto self = weak.lock();
          if (!self) return;
          // The notification only says that something changed, so the state is read again here;
          // the value read above belongs to the time the row was filled.
          const int state = StreamingState();
          if (state == SVServicesManager::EnablingInProgress || state == SVServicesManager::DisablingInProgress) {
            // Locks the switch while a change runs, so that a second toggle cannot start an
            // opposite change on top of it.
            self->switch_->setEnabled(false);
            self->indicator_->startAnimating();
          } else if (Settled(state)) {
            self->switch_->setEnabled(true);
            self->indicator_->stopAnimating();
          }
        });
  }
  // Set after both branches, once the label has its text. The label is a separate view, and
  // without this VoiceOver would have no row name for the switch.
  switch_->accessibilityLabel = label_->text();
}

// A null sender is passed on as a null switch, which both of the screen's handlers ignore. A
// sender of any other class is a consistency stop.
void MiraServicesQSFSettingsCellView::switchToggled(mira::platform::Object* sender) {
  mira::ui::Switch* toggled = nullptr;
  if (sender) {
    toggled = dynamic_cast<mira::ui::Switch*>(sender);
    if (!toggled) MIRA_CONSISTENCY_FAILURE();
  }
  if (switchBlock_) switchBlock_(toggled);
}

void MiraServicesQSFSettingsCellView::prepareForReuse() {
  TableViewCell::prepareForReuse();
  // The cell may come back as the cellular row, where a streaming status change must not lock its
  // switch. The old switch block stays until cellForRowAtIndexPath replaces it.
  removeStatusObserver();
  label_->setText("");
}

void MiraServicesQSFSettingsCellView::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  const mira::platform::Size s = mira::ui::Switch::kSize;
  // Laid out from the right edge. With a content width of 320 and a switch 51 wide, the switch
  // starts at 257, the indicator at 227, and the label runs from 15 for 204 points, ending 8
  // before the indicator.
  const double switchX = b.size.width - s.width - 12;
  switch_->setFrame(Rect::make(switchX, (b.size.height - s.height) / 2, s.width, s.height));
  indicator_->setFrame(Rect::make(switchX - 30, (b.size.height - 20) / 2, 20, 20));
  // In a very narrow cell the subtraction goes below zero, so the label's width is held at 0.
  label_->setFrame(Rect::make(15, 0, std::max(0.0, switchX - 30 - 15 - 8), b.size.height));
}

// --- the screen ---

MiraServicesQSFSettingsViewController::MiraServicesQSFSettingsViewController()
    : MiraBaseUITableViewController(mira::ui::TableViewStyle::Grouped) {
  // Before the navigation bar takes the screen's item.
  setTitle(QorString::IDS_QSF_MARKETING_BANNER_TITLE());
}

MiraServicesQSFSettingsViewController::~MiraServicesQSFSettingsViewController() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // Both observers are added in viewDidLoad, so a screen whose view never loaded has none to
  // remove.
  if (qsfVisibilityChangedNotificationObserver_) center.removeObserver(qsfVisibilityChangedNotificationObserver_.get());
  if (documentsStreamingStatusChangedObserver_) center.removeObserver(documentsStreamingStatusChangedObserver_.get());
}

// True only for the settled enabled state: while a change is in progress the cellular section
// counts as hidden.
bool MiraServicesQSFSettingsViewController::streamingEnabled() { return StreamingState() == SVServicesManager::Enabled; }

void MiraServicesQSFSettingsViewController::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  mira::ui::TableView* table = tableView();
  if (MiraServicesScreensOnTablet()) table->separatorStyle = mira::ui::TableViewCellSeparatorStyle::None;
  table->setBackgroundColor(C::servicesQSFSettingsBackgroundColor());
  // Must come before the first reload: dequeuing by index path relies on this factory to build a
  // cell when none is free.
  table->registerCellFactory(kCell, [](const std::string& id) -> Ref<mira::ui::TableViewCell> {
    return make<MiraServicesQSFSettingsCellView>(id);
  });
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraServicesQSFSettingsViewController> weak(this);
  qsfVisibilityChangedNotificationObserver_ = center.addObserverForName(
      SVServicesManager::notificationQsfVisibilityChanged(), nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->tableView()->reloadData();
      });
  documentsStreamingStatusChangedObserver_ = center.addObserverForName(
      SVServicesManager::notificationDocumentsStreamingStatusChanged(), nullptr, [weak](const mira::platform::Notification&) {
        auto self = weak.lock();
        // In-progress states are left to the cell's own observer, which shows the spinner. A
        // settled state can add or remove the cellular row, so the whole table is read again.
        if (self && Settled(StreamingState())) self->tableView()->reloadData();
      });
}

void MiraServicesQSFSettingsViewController::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  // Picks up a state that changed while the screen was covered, for example by the sign-in page.
  tableView()->reloadData();
}

int MiraServicesQSFSettingsViewController::numberOfRowsInSection(mira::ui::TableView&, int section) {
  if (section == 0) return 1;
  // The condition covers both tests: section 1 has one row if streaming is enabled, else none. The
  // header, footer and footer-view methods use the same test, and the four have to stay in
  // agreement.
  return section == 1 && streamingEnabled() ? 1 : 0;
}

double MiraServicesQSFSettingsViewController::heightForHeaderInSection(mira::ui::TableView&, int section) {
  if (section == 0) return C::documentsStreamHeaderHeight();
  return streamingEnabled() ? C::cellularDataHeaderHeight() : 0.0;
}

double MiraServicesQSFSettingsViewController::heightForFooterInSection(mira::ui::TableView&, int section) {
  if (section == 0) return C::documentsStreamFooterHeight();
  return streamingEnabled() ? C::cellularDataFooterHeight() : MiraBaseUITableViewControllerConstants::zeroHeightForHeaderFooter();
}

Ref<mira::ui::View> MiraServicesQSFSettingsViewController::viewForFooterInSection(mira::ui::TableView& tableView, int section) {
  // The hidden cellular section gets no footer view, matching its collapsed height.
  if (section != 0 && !streamingEnabled()) return nullptr;
  const double width = tableView.frame().size.width;
  // The same constants as in heightForFooterInSection, so the view fills the space reserved for
  // it. Change them together.
  const double height = section == 0 ? C::documentsStreamFooterHeight() : C::cellularDataFooterHeight();
  const double left = C::footerLeftPadding(), right = C::footerRightPadding();
  auto footer = make<mira::ui::View>(Rect::make(0, 0, width, height));
  // The paddings come off the width: at 320 wide with 15 on each side, the text gets 290.
  auto label = make<mira::ui::Label>(Rect::make(left, 0, width - left - right, height));
  label->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  label->setTextColor(C::servicesQSFSettingsTableViewFooterColor());
  label->setBackgroundColor(mira::platform::Color::clearColor());
  label->setFont(mira::platform::Font::systemFontOfSize(C::servicesQSFSettingsTableViewFooterLabelFontSize()));
  // Zero means no line limit, so the explanation wraps over as many lines as the height allows.
  label->setNumberOfLines(0);
  label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  label->setText(section == 0 ? QorString::IDS_QSF_FOOTER_TEXT() : QorString::IDS_CELLULAR_DATA_FOOTER_TEXT());
  footer->addSubview(label.get());
  return footer;
}

Ref<mira::ui::TableViewCell> MiraServicesQSFSettingsViewController::cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                                         mira::ui::IndexPath indexPath) {
  Ref<mira::ui::TableViewCell> dequeued = tableView.dequeueReusableCellWithIdentifier(kCell, indexPath);
  auto* cell = dynamic_cast<MiraServicesQSFSettingsCellView*>(dequeued.get());
  if (!cell) MIRA_CONSISTENCY_FAILURE();
  // The screen owns the table, which holds the cells and their blocks; a strong reference here
  // would close a cycle.
  Weak<MiraServicesQSFSettingsViewController> weak(this);
  if (indexPath.section == 0) {
    // Type and block are set together each time, because a reused cell may have served the other
    // section and still hold its block.
    cell->setCellType(MiraServicesQSFSettingsCellView::Streaming);
    cell->setSwitchBlock([weak](mira::ui::Switch* sender) {
      if (auto self = weak.lock()) self->documentsStreamingSwitchToggled(sender);
    });
  } else {
    cell->setCellType(MiraServicesQSFSettingsCellView::CellularData);
    cell->setSwitchBlock([weak](mira::ui::Switch* sender) {
      if (auto self = weak.lock()) self->cellularDataSwitchToggled(sender);
    });
  }
  return dequeued;
}

void MiraServicesQSFSettingsViewController::documentsStreamingSwitchToggled(mira::ui::Switch* sender) {
  if (!sender) return;
  // Captured by value for all the blocks below, so a failed attempt to turn streaming on is still
  // reported as an activation failure, even after the switch has gone back to off.
  const bool on = sender->isOn();
  // The direction is the one the user asked for: by the time a failure is reported the settled
  // state's reload has already put the switch back.
  auto errorBlock = [on](const Error& error) {
    std::string message;
    if (IsOffline(error)) message = QorString::IDS_CLOUD_OFFLINE();
    else message = on ? QorString::IDS_CLOUD_QSF_ACTIVATION_FAILED_ERROR() : QorString::IDS_CLOUD_QSF_DEACTIVATION_FAILED_ERROR();
    QorAlertView::showAlertWithTitle("", message);
  };
  auto successBlock = [] {
    // The event follows the state reached, not the direction asked for; anything but enabled is
    // tracked as disabled.
    Track(StreamingState() == SVServicesManager::Enabled ? Keys().get_QSF_ENABLED_FROM_ACCOUNTS_VIEW()
                                                         : Keys().get_QSF_DISABLED_FROM_ACCOUNTS_VIEW());
  };
  Weak<MiraServicesQSFSettingsViewController> weak(this);
  auto failureBlock = [weak, on, errorBlock, successBlock](const Error& error) {
    // Other failures show their message even if the screen has gone, since errorBlock does not use
    // it. Only the sign-in route needs the screen, for its navigation controller.
    if (!IsAuthenticationFailure(error)) return errorBlock(error);
    auto self = weak.lock();
    if (!self) return;
    auto page = make<MiraServicesSignInWebViewController>(
        false,
        [on, errorBlock, successBlock](MiraServicesBaseWebViewController*) {
          // The same change once more (the failure's reload has put the switch back, so its
          // position no longer says what was asked); a second failure only shows its message.
          QorServicesManager::shared().updateDocumentsStreamingStatus(on, successBlock, errorBlock);
        },
        [weak] {
          // Makes no further attempt; the reload just sets the switch to the manager's current
          // state.
          if (auto self = weak.lock()) self->tableView()->reloadData();
        });
    // Without a navigation controller the page is not shown, and the change is not repeated.
    if (mira::ui::NavigationController* nav = self->navigationController()) nav->pushViewController(page.get(), true);
  };
  // Only this first attempt gets failureBlock. The repeat after sign-in gets errorBlock, which
  // keeps repeated authentication failures from stacking sign-in pages.
  QorServicesManager::shared().updateDocumentsStreamingStatus(on, successBlock, failureBlock);
}

void MiraServicesQSFSettingsViewController::cellularDataSwitchToggled(mira::ui::Switch* sender) {
  if (!sender) return;
  const bool on = sender->isOn();
  // Stored before the queue runs, so that the run below already finds cellular data allowed.
  QorServicesManager::shared().setQsfCellularDataEnabled(on);
  if (on) {
    // Files held back until now get their chance at once. Turning the switch off only stores the
    // setting and tracks the event; this method does not touch the queue then.
    QorServicesQSFQueueManager::shared().executePendingQueue();
    Track(Keys().get_QSF_ENABLED_OVER_DATA_PLAN());
  } else {
    Track(Keys().get_QSF_DISABLED_OVER_DATA_PLAN());
  }
}
