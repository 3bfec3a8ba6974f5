/*
 * Shows the account screen: a grouped table of services, a documents-streaming row, and rows for
 * signing in, or for the user's ID and signing out. Each appearance reloads the table and checks
 * the credentials; a successful check fetches the user's identity if it is not stored, reloads,
 * and then asks for the export formats named in one service's description. The rows are computed
 * from the live sign-in state, so a change of state must be followed by a reload, which the
 * notification observers do. On a tablet a container holds the table as its child and also carries
 * the progress view. The scenes registered at the end must be in place before they are asked for
 * by name.
 */
#include "reader_ios_src/MiraServicesAccountViewController.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVMKFLServicesManager.h"
#include "Services/SVServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "reader_ios_src/MiraCobaltfenWebViewController.h"
#include "reader_ios_src/MiraServicesQSFSettingsViewController.h"
#include "reader_ios_src/MiraServicesSignInWebViewController.h"
#include "services_app/QorServicesContants.h"
#include "strings/QorString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraServicesAccountViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraServicesAccountViewControllerConstants
MIRA_SERVICES_ACCOUNT_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraServicesAccountViewControllerConstants;
using T = MiraBaseUITableViewControllerConstants;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using mira::ui::IndexPath;

// Decides between the two layouts: the services header, the separator lines, the owner of the
// progress view and the segue name depend on it.
bool MiraServicesScreensOnTablet() { return talvoreader::QorApp::Get().isTablet(); }

namespace {

void Track(const std::string& event) { QorAnalyticsReader::shared().track(event); }
const QorConst_AnalyticsReader& Keys() { return QorAnalyticsReader::shared().constants(); }

// Asked afresh by the row counts, heights, footers and cells. They agree with each other only if
// the table is reloaded after the state changes.
bool SignedIn() { return SVServicesAuthManager::shared().isSignedIn(); }

Ref<mira::ui::View> ColourView(const mira::platform::Color& colour) { return UIView_BuildingBlocks::viewWithBackgroundColor(colour); }

// Drawn as a template in the application's tint colour.
void SetAppTintColor(mira::ui::ImageView& icon) {
  // The tint shows only on a template image, hence the rendering mode. imageIconForService can
  // answer null, and then only the colour is set.
  if (Ref<mira::platform::Image> image = icon.image())
    icon.setImage(image->imageWithRenderingMode(mira::platform::ImageRenderingMode::AlwaysTemplate));
  icon.setTintColor(UIApplication_BuildingBlocks::tintColor());
}

}  // namespace

// --- the service row ---

MiraMyAccountCellView::MiraMyAccountCellView(const std::string& reuseIdentifier)
    : TableViewCell(mira::ui::TableViewCellStyle::Default, reuseIdentifier),
      serviceLabel_(make<mira::ui::Label>()),
      serviceDescriptionLabel_(make<mira::ui::Label>()),
      serviceIcon_(make<mira::ui::ImageView>()) {
  serviceLabel_->setFont(mira::platform::Font::systemFontOfSize(17));
  serviceDescriptionLabel_->setFont(mira::platform::Font::systemFontOfSize(13));
  serviceDescriptionLabel_->setTextColor(mira::platform::Color::rgba(0.45, 0.45, 0.45, 1));
  // Two lines of this 13-point font are what the 34-point frame in layoutSubviews has room for.
  serviceDescriptionLabel_->setNumberOfLines(2);
  serviceDescriptionLabel_->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  serviceIcon_->contentMode = mira::ui::ContentMode::Center;
  // The casts give the braced list a single element type; with three different pointer types the
  // loop would not compile.
  for (mira::ui::View* v : {static_cast<mira::ui::View*>(serviceIcon_.get()), static_cast<mira::ui::View*>(serviceLabel_.get()),
                            static_cast<mira::ui::View*>(serviceDescriptionLabel_.get())})
    contentView()->addSubview(v);
}

// Takes the old line out before adding the new one, so a reused cell never carries two. Null just
// removes the line, which is how cellForRowAtIndexPath clears a cell before deciding whether it
// needs one.
void MiraMyAccountCellView::setSeparatorLine(Ref<mira::ui::View> line) {
  if (separatorLine_) separatorLine_->removeFromSuperview();
  separatorLine_ = std::move(line);
  if (separatorLine_) contentView()->addSubview(separatorLine_.get());
}

// Clears the texts and the icon only. The separator line, the accessory and the selected
// background keep their old values until cellForRowAtIndexPath, which sets all three for each
// service row.
void MiraMyAccountCellView::prepareForReuse() {
  TableViewCell::prepareForReuse();
  serviceLabel_->setText("");
  serviceDescriptionLabel_->setText("");
  serviceIcon_->setImage(nullptr);
}

void MiraMyAccountCellView::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  // Centred in the height: a content view 80 points high puts the 34-point icon at (80 - 34) / 2 =
  // 23.
  serviceIcon_->setFrame(Rect::make(8, (b.size.height - 34) / 2, 34, 34));
  // The text starts 8 points after the icon, which ends at 8 + 34 = 42, and stops 10 before the
  // right edge: 320 points leave 260. Below 60 points the width is held at 0 instead of turning
  // negative.
  const double x = 50, w = std::max(0.0, b.size.width - x - 10);
  serviceLabel_->setFrame(Rect::make(x, 12, w, 22));
  // Ends at 36 + 34 = 70, so a row lower than 70 points would cut the description off.
  serviceDescriptionLabel_->setFrame(Rect::make(x, 36, w, 34));
}

// --- the documents-streaming row ---

MiraServicesAccountQSFCellView::MiraServicesAccountQSFCellView(const std::string& reuseIdentifier)
    : TableViewCell(mira::ui::TableViewCellStyle::Default, reuseIdentifier),
      documentsStreamLabel_(make<mira::ui::Label>()),
      documentsStreamStatusLabel_(make<mira::ui::Label>()) {
  documentsStreamLabel_->setFont(mira::platform::Font::systemFontOfSize(16));
  documentsStreamStatusLabel_->setFont(mira::platform::Font::systemFontOfSize(16));
  documentsStreamStatusLabel_->setTextColor(mira::platform::Color::rgba(0.45, 0.45, 0.45, 1));
  documentsStreamStatusLabel_->setTextAlignment(mira::platform::TextAlignment::Right);
  contentView()->addSubview(documentsStreamLabel_.get());
  contentView()->addSubview(documentsStreamStatusLabel_.get());
  setAccessoryType(mira::ui::TableViewCellAccessoryType::DisclosureIndicator);
  // Called by hand because the cell is built in code by a factory. It comes last since it fills
  // the labels created above.
  awakeFromNib();
}

MiraServicesAccountQSFCellView::~MiraServicesAccountQSFCellView() {
  // The observer is registered with the shared notification center, which outlives the cell, so it
  // has to be taken out here.
  if (documentsStreamingStatusChangedNotificationObserver_)
    mira::platform::NotificationCenter::defaultCenter().removeObserver(documentsStreamingStatusChangedNotificationObserver_.get());
}

void MiraServicesAccountQSFCellView::awakeFromNib() {
  documentsStreamLabel_->setText(QorString::IDS_QSF_MARKETING_BANNER_TITLE());
  updateStatusLabel();
  // A strong reference in the block would let the center keep the cell alive, and the destructor
  // that removes the observer would not run.
  Weak<MiraServicesAccountQSFCellView> weak(this);
  documentsStreamingStatusChangedNotificationObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesManager::notificationDocumentsStreamingStatusChanged(), nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->updateStatusLabel();
      });
}

// A change in progress still shows the state it started from: disabling reads as on and enabling
// as off until the change is complete. A state not listed leaves the previous text in place.
void MiraServicesAccountQSFCellView::updateStatusLabel() {
  switch (SVServicesManager::shared().qsfDocumentsStreamingEnabledState()) {
    case SVServicesManager::Enabled:
    case SVServicesManager::DisablingInProgress:
      documentsStreamStatusLabel_->setText(QorString::IDS_SEAM_LINK_ON_STR());
      break;
    case SVServicesManager::EnablingInProgress:
    case SVServicesManager::Disabled:
      documentsStreamStatusLabel_->setText(QorString::IDS_SEAM_LINK_OFF_STR());
      break;
    default:
      break;
  }
  // Rebuilt from both labels at each update, so that the spoken text follows the visible status.
  accessibilityLabel = documentsStreamLabel_->text() + ", " + documentsStreamStatusLabel_->text();
}

void MiraServicesAccountQSFCellView::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  // For a width of 320 the title gets 320 - 15 - 60 - 8 = 237 points and ends at 252, and the
  // status runs from 256 to 316.
  const double statusWidth = 60;
  documentsStreamLabel_->setFrame(Rect::make(15, 0, std::max(0.0, b.size.width - 15 - statusWidth - 8), b.size.height));
  documentsStreamStatusLabel_->setFrame(Rect::make(b.size.width - statusWidth - 4, 0, statusWidth, b.size.height));
}

// --- the account table ---

MiraServicesAccountViewController::MiraServicesAccountViewController()
    : MiraBaseUITableViewController(mira::ui::TableViewStyle::Grouped) {
  // Before a navigation bar takes the screen's item (the phone's root is pushed before it loads).
  setTitle(QorString::IDS_MY_ACCOUNT_TITLE());
}

MiraServicesAccountViewController::~MiraServicesAccountViewController() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // The tokens gathered in viewDidLoad; if the view never loaded the list is empty and nothing
  // happens.
  for (const auto& token : observers_) center.removeObserver(token.get());
}

void MiraServicesAccountViewController::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // The observers hold the screen weakly, so being registered does not keep it alive. They stay
  // until the destructor rather than until the screen disappears, so a sign-in or sign-out that
  // happens while another page covers this one still reaches the table.
  Weak<MiraServicesAccountViewController> weak(this);
  observers_.push_back(center.addObserverForName(SVServicesAuthManager::notificationNBXSignedIn(), nullptr,
                                                 [weak](const mira::platform::Notification&) {
                                                   if (auto self = weak.lock()) self->signedIn();
                                                 }));
  observers_.push_back(center.addObserverForName(SVServicesAuthManager::notificationNBXSignedOut(), nullptr,
                                                 [weak](const mira::platform::Notification&) {
                                                   if (auto self = weak.lock()) self->signedOut();
                                                 }));
  auto item = make<MiraBaseNavigationItem>(this, MiraBaseNavigationItem::BarItems{}, MiraBaseNavigationItem::BarItems{},
                                           std::nullopt, MiraToolbarItemsAlignmentDistributed, std::string("m_navbar"),
                                           true);
  // The stack copies its item onto the screen at each appearance, title included.
  item->title = QorString::IDS_MY_ACCOUNT_TITLE();
  navigationItemStack_ = make<MiraBaseNavigationItemStack>(this, item.get());
  // The tablet draws its own lines between the service rows in cellForRowAtIndexPath, so the
  // table's separators are turned off.
  if (MiraServicesScreensOnTablet()) tableView()->separatorStyle = mira::ui::TableViewCellSeparatorStyle::None;
  setTitle(QorString::IDS_MY_ACCOUNT_TITLE());

  // The storyboard's four prototype cells.
  mira::ui::TableView* table = tableView();
  // The factories tie each identifier to a cell class. cellForRowAtIndexPath relies on this one
  // giving a MiraMyAccountCellView and treats anything else as a consistency failure.
  table->registerCellFactory(kServiceCell, [](const std::string& id) -> Ref<mira::ui::TableViewCell> {
    return make<MiraMyAccountCellView>(id);
  });
  table->registerCellFactory(kQSFCell, [](const std::string& id) -> Ref<mira::ui::TableViewCell> {
    return make<MiraServicesAccountQSFCellView>(id);
  });
  table->registerCellFactory(kDefaultCell, [](const std::string& id) -> Ref<mira::ui::TableViewCell> {
    return make<mira::ui::TableViewCell>(mira::ui::TableViewCellStyle::Default, id);
  });
  // Value1 is the style with a second label at the right, where the user's ID is shown.
  table->registerCellFactory(kUserIDCell, [](const std::string& id) -> Ref<mira::ui::TableViewCell> {
    return make<mira::ui::TableViewCell>(mira::ui::TableViewCellStyle::Value1, id);
  });
}

void MiraServicesAccountViewController::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  if (navigationItemStack_) navigationItemStack_->willAppear();
  // The progress view is put up here for the first appearance only. Later checks run behind the
  // visible table.
  if (!viewAppearedOnce_) {
    showProgressController();
    viewAppearedOnce_ = true;
  }
  // Runs at each appearance, so returning from the sign-in page checks again. The reload after it
  // draws what is known now, without waiting for the answer.
  validateUserCredentials();
  tableView()->reloadData();
}

// The row count, the header and footer heights and the footer view all ask this, so the section
// opens and closes as a whole.
bool MiraServicesAccountViewController::shouldShowDocumentsStream() {
  return QorServicesManager::shared().shouldShowDocumentsStreamUIWithStrictEnforcement(false, nullptr);
}

// The progress view put up here is taken down by the answer to a validateUserCredentials call,
// which viewWillAppear starts.
void MiraServicesAccountViewController::signedIn() {
  showProgressController();
  if (isViewLoaded()) tableView()->reloadData();
}

// Reached from the sign-out notification and also from validateUserCredentials when the service
// rejects the credentials.
void MiraServicesAccountViewController::signedOut() {
  // The next account's service may list other formats.
  exportFormatNames_.clear();
  if (isViewLoaded()) tableView()->reloadData();
}

void MiraServicesAccountViewController::validateUserCredentials() {
  Weak<MiraServicesAccountViewController> weak(this);
  // The common end of both success paths. The progress view goes first, the reload shows the
  // stored ID, and the formats are fetched last, as they bring their own reload. If the screen is
  // gone, nothing is done.
  auto finish = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->dismissProgressController();
    self->tableView()->reloadData();
    self->fetchExportFormats();
  };
  SVServicesAuthManager::shared().executeForService(
      -1,
      [finish] {
        SVServicesAuthManager& auth = SVServicesAuthManager::shared();
        // With an ID already stored there is no identity request, and the check ends here.
        if (auth.get_userTalvoID()) return finish();
        // The identity is stored whatever became of the screen.
        QorServicesManager::shared().getUsersIdentityWithCompletion(
            [finish](const std::optional<std::string>& email, const std::optional<std::string>& countryCode) {
              // Both values are stored before finish, because its reload reads the ID for the
              // account row.
              SVServicesAuthManager::shared().set_userTalvoID(email);
              SVServicesAuthManager::shared().set_userCountryCode(countryCode);
              finish();
            });
      },
      [weak](const mira::platform::Error& error) {
        auto self = weak.lock();
        if (!self) return;
        // The progress view comes down for any error, or the table would stay covered and unable
        // to scroll.
        self->dismissProgressController();
        // Codes have a meaning only within their domain, so the domain is compared first. Of the
        // network errors just the two authentication failures count as signed out; after the
        // others the rows and the fetched formats stay.
        if (error.domain != SVServicesConstants::servicesNetworkErrorDomain()) return;
        if (error.code == SVServicesConstants::servicesErrorCode_authenticationFailure() ||
            error.code == SVServicesConstants::servicesErrorCode_networkAuthenticationFailure())
          self->signedOut();
      });
}

// The numbers are the row indexes of the services section, whose count of 3 is set in
// numberOfRowsInSection. A new service needs a case here, in detailTextForService and in
// imageIconForService; only this method stops the program on an unknown one, while the other two
// answer nothing.
std::string MiraServicesAccountViewController::titleForService(int32_t service) {
  switch (service) {
    case 0: return QorString::IDS_COBALT_FEN_LABEL();
    case 1: return QorString::IDS_SEND_FOLIO_SERVICE();
    case 2: return QorString::IDS_MAKE_FOLIO_SERVICE();
    default: MIRA_CONSISTENCY_FAILURE();
  }
}

std::optional<std::string> MiraServicesAccountViewController::detailTextForService(int32_t service) {
  switch (service) {
    case 0: return QorString::IDS_COBALT_FEN_SERVICE_DESCRIPTION();
    // Uses the general description until fetchExportFormats has filled the list, and then one that
    // names the formats, joined with commas.
    case 1: {
      if (exportFormatNames_.empty()) return QorString::IDS_SNFL_SERVICE_DESCRIPTION();
      // "Plain Text (*.txt)" is listed as "Plain Text".
      std::string names;
      for (std::string name : exportFormatNames_) {
        // Cuts from the last " (" and only when the name ends in ")": "A (b) (c)" becomes "A (b)",
        // while "A (b) c" stays as it is. The names are loop copies, so the stored list keeps its
        // full text.
        if (const size_t open = name.rfind(" ("); open != std::string::npos && name.back() == ')') name.erase(open);
        if (!names.empty()) names += ", ";
        names += name;
      }
      return talvoreader::ReplaceStringToken(QorString::IDS_SNFL_SERVICE_FORMATS_DESCRIPTION(), "$FORMATS$", names);
    }
    case 2: return QorString::IDS_MKFL_SERVICE_DESCRIPTION();
    default: return std::nullopt;
  }
}

Ref<mira::platform::Image> MiraServicesAccountViewController::imageIconForService(int32_t service) {
  switch (service) {
    case 0: return UIImage_BuildingBlocks::imageNamed("d_savetoskelder");
    case 1: return UIImage_BuildingBlocks::imageNamed("d_sendfolio");
    case 2: return UIImage_BuildingBlocks::imageNamed("d_makefolio");
    default: return nullptr;
  }
}

// Asks only when signed in and while no list is held, so one successful answer serves until
// signedOut clears it.
void MiraServicesAccountViewController::fetchExportFormats() {
  if (!exportFormatNames_.empty() || !SVServicesAuthManager::shared().isSignedIn()) return;
  Weak<MiraServicesAccountViewController> weak(this);
  SVServicesManager::shared().mkflServicesManager().getSendFolioFormatsWithSuccess(
      [weak](const std::vector<std::string>& names) {
        auto self = weak.lock();
        // An empty answer is not stored, so the general description stays and the next successful
        // check asks again.
        if (!self || names.empty()) return;
        self->exportFormatNames_ = names;
        if (self->isViewLoaded()) self->tableView()->reloadData();
      },
      // Without the list the description stays the general one.
      [](const mira::platform::Error&) {});
}

void MiraServicesAccountViewController::showSignOutConfirmation() {
  Ref<QorAlertView> alert = QorAlertView::initWithTitle(QorString::IDS_SIGN_OUT_STR(), QorString::IDS_SIGN_OUT_DESCRIPTION_STR());
  // Cancelling has no handler: nothing changes, and the user stays signed in.
  alert->addCancelButtonWithTitle(QorString::IDS_CANCEL_STR(), nullptr);
  alert->addButtonWithTitle(QorString::IDS_SIGN_OUT_STR(), [](QorAlertView*) {
    // The table is not touched here; its rows change when the signed-out notification reaches
    // signedOut.
    SVServicesAuthManager::shared().signOut();
    Track(Keys().get_SKELDER_DOT_COM_SIGN_OUT_SUCCESS());
  });
  alert->show();
}

void MiraServicesAccountViewController::showProgressController() {
  // Removes an earlier progress view, so there is never more than one. It has to come before
  // scrolling is turned off, because dismissing turns it back on.
  dismissProgressController();
  tableView()->setScrollEnabled(false);
  mira::ui::ViewController* owner = this;
  MiraProgressCancelRequestProtocol* protocol = this;
  // On a tablet the progress view covers the container instead of the table, and the container
  // receives the cancel requests. The screen must therefore already be a child of a controller
  // with that protocol. With no parent the cast gives null, and the check stops before the owner
  // is used.
  if (MiraServicesScreensOnTablet()) {
    owner = parentViewController();
    protocol = dynamic_cast<MiraProgressCancelRequestProtocol*>(owner);
    if (!protocol) MIRA_CONSISTENCY_FAILURE();
  }
  progressController_ = make<MiraProgressViewController>(protocol, owner->view());
  progressController_->showProgressViewShowingBackground(true, 0);
}

// May be called with no progress view showing; it then only restores scrolling. The table is left
// alone while the view is not loaded.
void MiraServicesAccountViewController::dismissProgressController() {
  if (progressController_) progressController_->dismissProgressView();
  progressController_ = nullptr;
  if (isViewLoaded()) tableView()->setScrollEnabled(true);
}

void MiraServicesAccountViewController::performSegueWithIdentifier(const std::string& identifier, mira::platform::Object*) {
  // Both names lead to the same settings scene, and another name is a programming error. The scene
  // itself is found through registerServicesAccountStoryboard.
  if (identifier != kSettingsSegueTablet && identifier != kSettingsSeguePhone) MIRA_CONSISTENCY_FAILURE();
  Ref<mira::ui::ViewController> settings = mira::ui::Storyboard::storyboardWithName("MiraServicesAccount")
                                               ->instantiateViewControllerWithIdentifier("MiraServicesQSFSettingsViewController");
  // Without a navigation controller there is nowhere to push, and the call has no visible effect.
  if (mira::ui::NavigationController* nav = navigationController()) nav->pushViewController(settings.get(), true);
}

std::string MiraServicesAccountViewController::navigationItemTitle() { return QorString::IDS_MY_ACCOUNT_TITLE(); }
std::string MiraServicesAccountViewController::navigationItemAccessibilityHint() { return QorString::IDS_MY_ACCOUNT_TITLE(); }

// The sections stay and only their rows come and go. Signed out, the services, sign-in, account
// and sign-out sections have 3, 1, 0 and 0 rows; signed in, 3, 0, 1 and 1. The streaming row does
// not depend directly on the sign-in state.
int MiraServicesAccountViewController::numberOfRowsInSection(mira::ui::TableView&, int section) {
  switch (section) {
    case Services: return 3;
    case DocumentsStreaming: return shouldShowDocumentsStream() ? 1 : 0;
    case SignIn: return SignedIn() ? 0 : 1;
    case Account:
    case SignOut: return SignedIn() ? 1 : 0;
    default: return 0;
  }
}

Ref<mira::ui::TableViewCell> MiraServicesAccountViewController::cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                                     IndexPath indexPath) {
  // Made anew for each call, since a view can sit in only one cell at a time.
  const Ref<mira::ui::View> selected = ColourView(T::cellSelectedColor());
  switch (indexPath.section) {
    case Services: {
      Ref<mira::ui::TableViewCell> dequeued = tableView.dequeueReusableCellWithIdentifier(kServiceCell, indexPath);
      Ref<MiraMyAccountCellView> cell(dynamic_cast<MiraMyAccountCellView*>(dequeued.get()));
      if (!cell) MIRA_CONSISTENCY_FAILURE();
      const int32_t service = indexPath.row;
      cell->serviceLabel()->setText(titleForService(service));
      cell->serviceDescriptionLabel()->setText(detailTextForService(service).value_or(""));
      cell->serviceIcon()->setImage(imageIconForService(service));
      SetAppTintColor(*cell->serviceIcon());
      cell->serviceIcon()->setContentScaleFactor(mira::ui::Screen::mainScreen().scale());
      cell->setSelectedBackgroundView(selected);
      // The arrow marks a row that leads somewhere: only service 0, and only while signed out.
      // shouldHighlightRowAtIndexPath reads this accessory back, so changing it here also changes
      // which rows react to touch.
      cell->setAccessoryType(service == 0 && !SignedIn() ? mira::ui::TableViewCellAccessoryType::DisclosureIndicator
                                                         : mira::ui::TableViewCellAccessoryType::None);
      cell->accessibilityLabel = cell->serviceLabel()->text() + ", " + cell->serviceDescriptionLabel()->text();
      cell->setSeparatorLine(nullptr);
      // Lines go between rows, not under the last: of three services, rows 0 and 1 get one.
      if (MiraServicesScreensOnTablet() && indexPath.row < numberOfRowsInSection(tableView, Services) - 1) {
        const double inset = C::servicesAccountSeparatorLeftInset(), height = T::tableViewSeparatorHeight();
        auto line = ColourView(C::servicesAccountBackgroundColor());
        // The line lies along the bottom edge, starts at the inset and reaches the right side; the
        // flexible width keeps it there when the row is resized.
        line->setFrame(Rect::make(inset, C::servicesAccountServiceListCellHeight() - height,
                                  tableView.frame().size.width - inset, height));
        line->setAutoresizingMask(mira::ui::FlexibleWidth);
        cell->setSeparatorLine(line);
      }
      return cell;
    }
    case DocumentsStreaming: {
      auto cell = tableView.dequeueReusableCellWithIdentifier(kQSFCell, indexPath);
      cell->setSelectedBackgroundView(selected);
      return cell;
    }
    // Both buttons share one reusable cell, so every property that differs between them is set in
    // both cases; otherwise a reused cell could keep the other button's colours.
    case SignIn:
    case SignOut: {
      auto cell = tableView.dequeueReusableCellWithIdentifier(kDefaultCell, indexPath);
      const bool in = indexPath.section == SignIn;
      cell->textLabel()->setText(in ? QorString::IDS_SIGN_IN_STR() : QorString::IDS_SIGN_OUT_STR());
      cell->textLabel()->setTextColor(mira::platform::Color::whiteColor());
      cell->textLabel()->setTextAlignment(mira::platform::TextAlignment::Center);
      cell->setBackgroundColor(in ? QorServicesContants::initiateServiceButtonBackgroundColor()
                                  : QorServicesContants::exitServiceButtonBackgroundColor());
      cell->setSelectedBackgroundView(ColourView(in ? QorServicesContants::initiateServiceButtonBackgroundColorSelected()
                                                    : QorServicesContants::exitServiceButtonBackgroundColorSelected()));
      return cell;
    }
    // The account row. A user ID that is not known yet shows as empty text until the reload after
    // validateUserCredentials.
    default: {
      auto cell = tableView.dequeueReusableCellWithIdentifier(kUserIDCell, indexPath);
      cell->textLabel()->setText(QorString::IDS_TALVO_ID());
      cell->detailTextLabel()->setText(SVServicesAuthManager::shared().get_userTalvoID().value_or(""));
      // The row only informs, in step with shouldHighlightRowAtIndexPath, which refuses this
      // section.
      cell->selectionStyle = mira::ui::TableViewCellSelectionStyle::None;
      return cell;
    }
  }
}

// The phone takes this plain title and the tablet the view from viewForHeaderInSection. The two
// conditions are opposites, so the section does not get both.
std::optional<std::string> MiraServicesAccountViewController::titleForHeaderInSection(mira::ui::TableView&, int section) {
  if (MiraServicesScreensOnTablet() || section != Services) return std::nullopt;
  return QorString::IDS_MY_SERVICES_HEADER_STR();
}

Ref<mira::ui::View> MiraServicesAccountViewController::viewForHeaderInSection(mira::ui::TableView& tableView, int section) {
  if (!MiraServicesScreensOnTablet() || section != Services) return nullptr;
  const Rect frame = Rect::make(0, 0, tableView.frame().size.width, C::servicesAccountServiceListCellHeight());
  auto header = make<mira::ui::View>(frame);
  auto label = make<mira::ui::Label>(frame);
  label->setText(QorString::IDS_MY_SERVICES_HEADER_STR());
  label->setTextColor(mira::platform::Color::darkGrayColor());
  label->setFont(mira::platform::Font::systemFontOfSize(C::servicesAccountHeaderLabelFontSize()));
  label->setBackgroundColor(mira::platform::Color::clearColor());
  header->addSubview(label.get());
  return header;
}

Ref<mira::ui::View> MiraServicesAccountViewController::footerWithText(mira::ui::TableView& tableView, double height,
                                                                     const std::string& text, int lines) {
  const double width = tableView.frame().size.width;
  const double inset = C::serviceAccountQSFCellFooterLeftPadding();
  auto footer = make<mira::ui::View>(Rect::make(0, 0, width, height));
  // The inset is taken off on both sides: a width of 320 with an inset of 15 leaves 290.
  auto label = make<mira::ui::Label>(Rect::make(inset, 0, width - 2 * inset, height));
  label->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  label->setText(text);
  label->setTextColor(C::footerLabelTextColor());
  label->setBackgroundColor(mira::platform::Color::clearColor());
  label->setFont(mira::platform::Font::systemFontOfSize(C::serviceAccountTableViewFooterLabelFontSize()));
  label->setNumberOfLines(lines);
  // A line count of 0 means no limit, so the text has to wrap at words; the streaming footer uses
  // this, while the sign-in footer passes 1.
  if (lines == 0) label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  footer->addSubview(label.get());
  return footer;
}

// The conditions are the same as in heightForFooterInSection and must change together, or a footer
// would get no height or an empty gap would appear.
Ref<mira::ui::View> MiraServicesAccountViewController::viewForFooterInSection(mira::ui::TableView& tableView, int section) {
  if (section == DocumentsStreaming && shouldShowDocumentsStream())
    return footerWithText(tableView, C::serviceAccountQSFCellFooterHeight(), QorString::IDS_QSF_FOOTER_TEXT(), 0);
  if (section == SignIn && !SignedIn())
    return footerWithText(tableView, C::serviceAccountSignInCellFooterHeight(), QorString::IDS_CREATE_TALVO_ID(), 1);
  return nullptr;
}

double MiraServicesAccountViewController::heightForRowAtIndexPath(mira::ui::TableView&, IndexPath indexPath) {
  return indexPath.section == Services ? C::servicesAccountServiceListCellHeight() : C::servicesAccountSignInOutCellHeight();
}

// The headers of the streaming and sign-in sections collapse along with their rows, so an absent
// row leaves no gap there.
double MiraServicesAccountViewController::heightForHeaderInSection(mira::ui::TableView&, int section) {
  switch (section) {
    case Services: return C::servicesAccountServiceListHeaderHeight();
    case DocumentsStreaming: return shouldShowDocumentsStream() ? C::serviceAccountQSFCellHeaderHeight() : T::zeroHeightForHeaderFooter();
    case SignIn: return SignedIn() ? T::zeroHeightForHeaderFooter() : C::serviceAccountHeaderHeight();
    default: return C::serviceAccountHeaderHeight();
  }
}

double MiraServicesAccountViewController::heightForFooterInSection(mira::ui::TableView&, int section) {
  if (section == DocumentsStreaming && shouldShowDocumentsStream()) return C::serviceAccountQSFCellFooterHeight();
  if (section == SignIn && !SignedIn()) return C::serviceAccountSignInCellFooterHeight();
  return T::zeroHeightForHeaderFooter();
}

bool MiraServicesAccountViewController::shouldHighlightRowAtIndexPath(mira::ui::TableView& tableView, IndexPath indexPath) {
  if (indexPath.section == Services) {
    // The table may have no cell for a row that is not on screen, hence the null check. A service
    // row reacts only if it carries the arrow set in cellForRowAtIndexPath.
    mira::ui::TableViewCell* cell = tableView.cellForRowAtIndexPath(indexPath);
    return cell && cell->accessoryType() != mira::ui::TableViewCellAccessoryType::None;
  }
  return indexPath.section != Account;
}

void MiraServicesAccountViewController::didSelectRowAtIndexPath(mira::ui::TableView& tableView, IndexPath indexPath) {
  // Done first, so the row is no longer marked when the user comes back from the page opened
  // below.
  tableView.deselectRowAtIndexPath(indexPath, true);
  mira::ui::NavigationController* nav = navigationController();
  switch (indexPath.section) {
    case Services: {
      // Only the first service opens a page; the other two rows are there for information.
      if (indexPath.row != 0) return;
      auto page = make<MiraCobaltfenWebViewController>(false, true, nullptr, nullptr);
      Track(Keys().get_MY_ACCOUNTS_SKLM_TAPPED());
      if (nav) nav->pushViewController(page.get(), true);
      return;
    }
    case DocumentsStreaming:
      // The two segue names differ by device but end in the same settings page.
      performSegueWithIdentifier(MiraServicesScreensOnTablet() ? kSettingsSegueTablet : kSettingsSeguePhone, this);
      return;
    case SignIn: {
      auto page = make<MiraServicesSignInWebViewController>(false, nullptr, nullptr);
      if (nav) nav->pushViewController(page.get(), true);
      return;
    }
    case SignOut:
      // Nothing is signed out yet; that happens only in the alert's confirming button.
      showSignOutConfirmation();
      return;
    default:
      return;
  }
}

// --- the container ---

MiraServicesAccountContainerViewController::MiraServicesAccountContainerViewController()
    : account_(make<MiraServicesAccountViewController>()) {}

void MiraServicesAccountContainerViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  setTitle(QorString::IDS_MY_ACCOUNT_TITLE());
  // The child is added before its view is used, so that parentViewController already answers this
  // container when the table appears and showProgressController looks for it.
  addChildViewController(account_.get());
  mira::ui::View* table = account_->view();
  table->setFrame(view()->bounds());
  table->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  view()->addSubview(table);
  // Follows once the view is in place, which completes the usual order for adding a child
  // controller.
  account_->didMoveToParentViewController(this);
}

// --- the storyboard ---

void registerServicesAccountStoryboard() {
  using mira::ui::Storyboard;
  // The tablet scene wraps the table in the container and the phone scene below uses it directly;
  // both put it at the root of a navigation controller, which the pushes in
  // didSelectRowAtIndexPath need. The factories build new controllers for each request, so no
  // state is shared between two openings.
  Storyboard::registerScene("MiraServicesAccount", "servicesAccountNavigationControlleriPad",
                            [](mira::platform::UserInterfaceIdiom) -> Ref<mira::ui::ViewController> {
                              auto container = make<MiraServicesAccountContainerViewController>();
                              return make<MiraBaseUINavigationController>(container.get());
                            });
  Storyboard::registerScene("MiraServicesAccount", "servicesAccountNavigationControlleriPhone",
                            [](mira::platform::UserInterfaceIdiom) -> Ref<mira::ui::ViewController> {
                              auto account = make<MiraServicesAccountViewController>();
                              return make<MiraBaseUINavigationController>(account.get());
                            });
  // Comes without a navigation controller of its own, because performSegueWithIdentifier pushes it
  // onto the one already showing the account.
  Storyboard::registerScene("MiraServicesAccount", "MiraServicesQSFSettingsViewController",
                            [](mira::platform::UserInterfaceIdiom) -> Ref<mira::ui::ViewController> {
                              return make<MiraServicesQSFSettingsViewController>();
                            });
}
