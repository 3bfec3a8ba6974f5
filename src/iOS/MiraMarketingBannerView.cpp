/*
 * Draws the two documents-streaming banners and sends the switch requests their buttons start. The
 * promotion's shouldShow() combines saved preferences with one process-wide flag, and the status
 * banner's shouldShow() is derived from it, so the two are never both true at one moment. Taps go
 * to SwitchStreaming(), which picks the direction from the current state, tracks an event on
 * success and shows an alert on failure. The views get no result from the request itself: they
 * observe the status notification and read the state again in updateUI().
 */
#include "reader_ios_src/MiraMarketingBannerView.h"

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIButton+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraServicesSignInWebViewController.h"
#include "strings/QorString.h"
#include "talvoreader/QorPrefs.h"

// The header's constant list is expanded a second time here to define what it declares there, so a
// new constant is added to that list alone. BB_CONSTANTS_CLASS has to stay defined until the
// expansion is done.
BB_DEFINE_CONSTANTS_CLASS(MiraMarketingBannerViewConstants)
#define BB_CONSTANTS_CLASS MiraMarketingBannerViewConstants
MIRA_MARKETING_BANNER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraMarketingBannerViewConstants;
using mira::platform::Error;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

// Set by the close button, never cleared: the promotion stays away for the rest of the run.
bool gDismissedInThisRun = false;

// Read afresh on each call and not cached, so every caller decides on the state of that moment.
int StreamingState() { return SVServicesManager::shared().qsfDocumentsStreamingEnabledState(); }
void Track(const std::string& event) { QorAnalyticsReader::shared().track(event); }
const QorConst_AnalyticsReader& Keys() { return QorAnalyticsReader::shared().constants(); }

// Two kinds of error count as being offline: one from the URL layer, whatever its code, and the
// services' own network failure, which needs both domain and code to match. Anything else gets the
// general activation message.
void ShowSwitchingAlert(const Error& error) {
  const bool offline = error.domain == mira::net::kURLErrorDomain ||
                       (error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
                        error.code == SVServicesConstants::servicesErrorCode_networkFailure());
  QorAlertView::showAlertWithTitle("", offline ? QorString::IDS_CLOUD_OFFLINE() : QorString::IDS_CLOUD_QSF_ACTIVATION_FAILED_ERROR());
}

// The switching request of both banners: streaming the other way from the state now. A request
// that needs a sign-in offers the sign-in page and, once signed in, is sent once more with the same
// value (a switch-off stays a switch-off); that second request only reports its failure.
void SwitchStreaming(const std::string& event) {
  // The direction is fixed once, before the request, and captured by value. Reading the state
  // again for the second request could reverse what the user asked for if the state changed during
  // the sign-in.
  const bool enable = StreamingState() != SVServicesManager::Enabled;
  auto success = [event] { Track(event); };
  // The event is tracked by the success callback, so a failed or abandoned switch records nothing.
  QorServicesManager::shared().updateDocumentsStreamingStatus(enable, success, [enable, success](const Error& error) {
    // Only the code is compared here, not the error's domain.
    const bool signInNeeded = error.code == SVServicesConstants::servicesErrorCode_authenticationFailure() ||
                              error.code == SVServicesConstants::servicesErrorCode_networkAuthenticationFailure();
    if (!signInNeeded) return ShowSwitchingAlert(error);
    // The second request gets ShowSwitchingAlert as its failure handler instead of this lambda, so
    // a repeated authentication error ends in an alert and cannot open the sign-in page in a loop.
    MiraServicesSignInWebViewController::presentViewControllerWithCompletion(
        [enable, success] { QorServicesManager::shared().updateDocumentsStreamingStatus(enable, success, ShowSwitchingAlert); },
        nullptr);
  });
}

Ref<mira::ui::Label> BannerLabel(double size, bool bold, int lines) {
  auto label = make<mira::ui::Label>();
  label->setFont(bold ? mira::platform::Font::boldSystemFontOfSize(size) : mira::platform::Font::systemFontOfSize(size));
  label->setNumberOfLines(lines);
  if (lines != 1) label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  label->setBackgroundColor(mira::platform::Color::clearColor());
  return label;
}

// The result is in the view's own coordinates: the y origin of the frame is not used. On a screen
// of scale 2 a height of 112 gives a line at y 111.5 that is 0.5 points high, which is one device
// pixel.
mira::platform::Rect Bottom1PixelLine(const Rect& frame) {
  const double pixel = 1.0 / mira::ui::Screen::mainScreen().scale();
  return Rect::make(frame.origin.x, frame.size.height - pixel, frame.size.width, pixel);
}

}  // namespace

std::optional<mira::platform::URL> MiraLearnMoreURLForAddress(const std::string& address) {
  // Text with "://" anywhere in it is taken as a complete address and skips the name checks below.
  if (address.find("://") != std::string::npos) return mira::platform::URL::URLWithString(address);
  // A name: the bundled help page of that name; a path that leaves the folder forms no address.
  if (address.empty() || address.find('/') != std::string::npos || address.find("..") != std::string::npos) return std::nullopt;
  // The last dot separates the extension, so "a.b.html" is looked up as "a.b" with type "html". A
  // name without a dot, or with its only dot in front as in ".html", gives no address.
  const size_t dot = address.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  auto path = mira::platform::Bundle::main().pathForResource(address.substr(0, dot), address.substr(dot + 1), "help");
  if (!path) return std::nullopt;
  return mira::platform::URL::fileURLWithPath(*path);
}

// --- the promotion banner ---

bool MiraMarketingBannerView::shouldShow() {
  // The checks run from the general to the particular, and the first that fails hides the banner.
  // Nothing is written here, so it can be asked as often as needed.
  if (!QorServicesManager::shared().shouldShowDocumentsStreamUIWithStrictEnforcement(false, nullptr)) return false;
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  const int32_t closes = prefs.get_activateQSFReminderTappedCount();
  if (closes > C::maximumReminderTapCount()) return false;
  if (BBPrefs::shared().get_qsfDocumentsStreamingEnabledEver()) return false;
  if (gDismissedInThisRun) return false;
  // A banner that was never closed needs no waiting time, so the saved time is not looked at.
  if (closes == 0) return true;
  const std::optional<mira::platform::Date> closed = prefs.get_activateQSFReminderTimeStamp();
  // A count without a saved time shows the banner. Otherwise 604800 seconds must have passed:
  // closed six days ago is 518400 seconds, so it stays hidden. A clock set back before the closing
  // time gives a negative interval, which hides it as well.
  return !closed || mira::platform::Date::now().timeIntervalSinceDate(*closed) >= C::minimumReminderIntervalSinceLastTapped();
}

bool MiraMarketingBannerView::dismissedInThisRun() { return gDismissedInThisRun; }
void MiraMarketingBannerView::resetDismissalForTesting() { gDismissedInThisRun = false; }

MiraMarketingBannerView::MiraMarketingBannerView()
    : View(Rect::make(0, 0, 320, kHeight)),
      titleLabel_(BannerLabel(16, true, 1)),
      descriptionLabel_(BannerLabel(13, false, 2)),
      reminderButton_(make<BBNoSlopUIButton>()),
      activateButton_(make<mira::ui::Button>()),
      learnMoreButton_(make<mira::ui::Button>()),
      indicator_(make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray)) {
  setBackgroundColor(mira::platform::Color::whiteColor());
  // The handlers hold the view weakly. The view owns its buttons and the buttons keep the
  // handlers, so a strong reference would form a cycle and the destructor, which removes the
  // observer, would never run.
  Weak<MiraMarketingBannerView> weak(this);
  // Learn more.
  learnMoreButton_->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->learnMoreTapped();
  });
  learnMoreButton_->setTitle(QorString::IDS_LEARN_MORE_BUTTON_STR(), mira::ui::ControlStateNormal);
  learnMoreButton_->setTitleColor(C::learnMoreButtonTextColor(), mira::ui::ControlStateNormal);
  learnMoreButton_->accessibilityLabel = QorString::IDS_LEARN_MORE_BUTTON_STR();
  // Activate.
  activateButton_->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->activateDocumentsStreaming();
  });
  activateButton_->setTitle(QorString::IDS_QSF_ACTIVATE_BUTTON_STR(), mira::ui::ControlStateNormal);
  activateButton_->setTitleColor(mira::platform::Color::whiteColor(), mira::ui::ControlStateNormal);
  Ref<mira::platform::Image> normal = UIImage_BuildingBlocks::stretchableImageNamed("mp_g_btnstickyblue_ios_n");
  Ref<mira::platform::Image> pressed = UIImage_BuildingBlocks::stretchableImageNamed("mp_g_btnstickyblue_ios_pressed_n");
  UIButton_BuildingBlocks::setBackgroundImageForNormalState(*activateButton_, normal, pressed, pressed);
  activateButton_->setBackgroundImage(pressed, mira::ui::ControlStateHighlighted);
  activateButton_->accessibilityLabel = QorString::IDS_QSF_ACTIVATE_BUTTON_STR();
  // Texts.
  titleLabel_->setText(QorString::IDS_QSF_MARKETING_BANNER_TITLE());
  descriptionLabel_->setText(QorString::IDS_QSF_MARKETING_BANNER_DESCRIPTION());
  // Close.
  reminderButton_->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->reminderButtonTapped();
  });
  reminderButton_->setBackgroundImage(UIImage_BuildingBlocks::imageNamed("m_xclose"), mira::ui::ControlStateNormal);
  reminderButton_->accessibilityLabel = QorString::IDS_QSF_BANNER_CLOSE_STR();
  // The line along the bottom edge.
  bottomLine_ = UIView_BuildingBlocks::viewWithBackgroundColor(C::separatorColor());
  bottomLine_->setFrame(Bottom1PixelLine(frame()));
  // The flexible width lets the line follow a resize; layoutSubviews() sets the whole frame again,
  // including the y position.
  bottomLine_->setAutoresizingMask(mira::ui::FlexibleWidth);
  for (mira::ui::View* v : std::initializer_list<mira::ui::View*>{titleLabel_.get(), descriptionLabel_.get(), activateButton_.get(),
                                                                 indicator_.get(), learnMoreButton_.get(), reminderButton_.get(),
                                                                 bottomLine_.get()})
    addSubview(v);
  // The first showing of this installation is recorded once.
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  // The flag is saved in the preferences, so later banners and later runs skip the event. Making
  // the view counts as showing it, so it should be made only when it will be displayed.
  if (!prefs.get_qsfMarketingBannerShownAnalyticsLogged()) {
    Track(Keys().get_QSF_MARKETING_BANNER_SHOWN());
    prefs.set_qsfMarketingBannerShownAnalyticsLogged(true);
  }
  // The returned observer object is kept because the destructor needs it to end the registration.
  documentsStreamingStatusChangedNotificationObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesManager::notificationDocumentsStreamingStatusChanged(), nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->updateUI();
      });
}

MiraMarketingBannerView::~MiraMarketingBannerView() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(documentsStreamingStatusChangedNotificationObserver_.get());
}

void MiraMarketingBannerView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  const double close = 30;
  reminderButton_->setFrame(Rect::make(b.size.width - close - 6, 6, close, close));
  // At a width of 320 the texts get 320 - 15 - 30 - 12 = 263 points and end at 278, six points
  // before the close button at 284. The lower bound of 0 keeps a very narrow view from producing a
  // negative width.
  const double textWidth = std::max(0.0, b.size.width - 15 - close - 12);
  titleLabel_->setFrame(Rect::make(15, 10, textWidth, 22));
  descriptionLabel_->setFrame(Rect::make(15, 32, textWidth, 34));
  activateButton_->setFrame(Rect::make(15, 72, 110, 30));
  // The spinner sits between the two buttons: activate ends at 125, the spinner covers 133 to 153
  // and learn more starts at 160.
  indicator_->setFrame(Rect::make(133, 77, 20, 20));
  learnMoreButton_->setFrame(Rect::make(160, 72, std::max(0.0, b.size.width - 160 - 10), 30));
  bottomLine_->setFrame(Bottom1PixelLine(Rect::make(0, 0, b.size.width, b.size.height)));
}

// The button can be used only in the Disabled state. A value outside the four cases changes
// nothing, so the spinner and the button stay as they were last set.
void MiraMarketingBannerView::updateUI() {
  switch (StreamingState()) {
    case SVServicesManager::EnablingInProgress:
    case SVServicesManager::Enabled:
    case SVServicesManager::DisablingInProgress:
      indicator_->startAnimating();
      activateButton_->setEnabled(false);
      break;
    case SVServicesManager::Disabled:
      indicator_->stopAnimating();
      activateButton_->setEnabled(true);
      break;
    default:
      break;
  }
}

void MiraMarketingBannerView::reminderButtonTapped() {
  // The flag, the count and the time are all stored before the notification is posted, so an
  // observer that asks shouldShow() while handling it already gets false. Posting first could
  // bring the banner straight back.
  gDismissedInThisRun = true;
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  const int32_t closes = prefs.get_activateQSFReminderTappedCount() + 1;
  prefs.set_activateQSFReminderTappedCount(closes);
  // The count rises by one per close, so the equality records this event when it reaches the limit
  // and not again on later closes.
  if (closes == C::maximumReminderTapCount()) Track(Keys().get_QSF_BANNER_MAX_DISMISSED());
  prefs.set_activateQSFReminderTimeStamp(mira::platform::Date::now());
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::documentsStreamingBannerDismissed());
}

// The shared request is a toggle and would switch streaming off if the state were Enabled;
// updateUI() disables the button in that state.
void MiraMarketingBannerView::activateDocumentsStreaming() { SwitchStreaming(Keys().get_QSF_ENABLED_FROM_BANNER()); }

void MiraMarketingBannerView::learnMoreTapped() {
  // When no address can be formed, the tap does nothing.
  if (auto url = MiraLearnMoreURLForAddress(QorString::IDS_LEARN_MORE_URL())) mira::platform::Application::shared().openURL(*url);
}

// --- the status banner ---

void MiraSeamLinkStatusButton::setStatusTitle(std::string before, std::string word, std::string after,
                                              const mira::platform::Color& wordColor) {
  // The parts must be stored before fullTitle() is called, since it joins the members. The joined
  // text goes to the plain title and to accessibility, while drawRect() paints the parts
  // separately.
  before_ = std::move(before);
  word_ = std::move(word);
  after_ = std::move(after);
  wordColor_ = wordColor;
  setTitle(fullTitle(), mira::ui::ControlStateNormal);
  accessibilityLabel = fullTitle();
  setNeedsDisplay();
}

// The proposed size is ignored: the button wants its text on one line. An advance of 100.4 is
// rounded up to 101 and gets 2 points of room, giving a width of 103. The fallback font must stay
// the same as in drawRect(), or the text would be measured in one font and drawn in another.
mira::platform::Size MiraSeamLinkStatusButton::sizeThatFits(mira::platform::Size) const {
  Ref<mira::platform::Font> f = font ? font : mira::platform::Font::systemFontOfSize(15);
  return {std::ceil(mira::platform::measureTextAdvance(fullTitle(), *f)) + 2, 30};
}

// Paints the title without calling the base class, because the status word has a colour of its
// own.
void MiraSeamLinkStatusButton::drawRect(const Rect&) {
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  Ref<mira::platform::Font> f = font ? font : mira::platform::Font::systemFontOfSize(15);
  const Rect b = bounds();
  // Adding 2 takes the extra room of sizeThatFits() out again, so the bare text is centred: a
  // fitted width of 103 in bounds of 103 starts at x = 1. Bounds narrower than the text start at
  // the left edge.
  double x = b.minX() + std::max(0.0, (b.size.width - sizeThatFits({}).width + 2) / 2);
  const std::pair<const std::string*, mira::platform::Color> runs[] = {
      {&before_, mira::platform::Color::blackColor()}, {&word_, wordColor_}, {&after_, mira::platform::Color::blackColor()}};
  for (const auto& [text, colour] : runs) {
    if (text->empty()) continue;
    mira::platform::TextStyle style{f, colour, mira::platform::TextAlignment::Left,
                                    mira::platform::LineBreakMode::ByClipping, 1, false};
    const double advance = mira::platform::measureTextAdvance(*text, *f);
    const mira::platform::Size s = mira::platform::measureText(*text, style);
    // The rectangle is one point wider than the advance to leave room for rounding under clipping.
    // The next run starts after the bare advance, so this point opens no gap between the parts.
    mira::platform::drawText(*ctx, *text, Rect::make(x, b.minY() + (b.size.height - s.height) / 2, advance + 1, s.height), style);
    x += advance;
  }
}

// When the streaming interface is not offered, neither banner shows. When it is, this one fills in
// whenever the promotion is held back, for example during the waiting time after a close.
bool MiraSeamLinkStatusBannerView::shouldShow() {
  return QorServicesManager::shared().shouldShowDocumentsStreamUIWithStrictEnforcement(false, nullptr) &&
         !MiraMarketingBannerView::shouldShow();
}

MiraSeamLinkStatusBannerView::MiraSeamLinkStatusBannerView()
    : View(Rect::make(0, 0, 320, kHeight)), statusButton_(make<MiraSeamLinkStatusButton>()) {
  setBackgroundColor(C::statusBannerBackgroundColor());
  Weak<MiraSeamLinkStatusBannerView> weak(this);
  statusButton_->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control&) {
    if (auto self = weak.lock()) self->statusTapped();
  });
  addSubview(statusButton_.get());
  documentsStreamingStatusChangedNotificationObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesManager::notificationDocumentsStreamingStatusChanged(), nullptr, [weak](const mira::platform::Notification&) {
        if (auto self = weak.lock()) self->updateUI();
      });
  // The button needs its title and size before the first layout, because layoutSubviews() only
  // centres the size set here.
  updateUI();
}

MiraSeamLinkStatusBannerView::~MiraSeamLinkStatusBannerView() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(documentsStreamingStatusChangedNotificationObserver_.get());
}

void MiraSeamLinkStatusBannerView::updateUI() {
  const int state = StreamingState();
  // A change in progress still shows the state being left: DisablingInProgress reads as on,
  // EnablingInProgress as off.
  const bool on = state == SVServicesManager::Enabled || state == SVServicesManager::DisablingInProgress;
  const std::string word = on ? QorString::IDS_SEAM_LINK_ON_STR() : QorString::IDS_SEAM_LINK_OFF_STR();
  const mira::platform::Color colour = on ? C::statusBannerOnColor() : UIApplication_BuildingBlocks::tintColor();
  const std::string title = QorString::IDS_QSF_STATUS_BANNER_TITLE();
  // The placeholder is 8 characters long, hence the at + 8 below. For "A $STATUS$ B" it is found
  // at 2, so the parts are "A ", the word and " B" from position 10.
  const size_t at = title.find("$STATUS$");
  // A title without the placeholder shows the word after it.
  if (at == std::string::npos) statusButton_->setStatusTitle(title + " ", word, "", colour);
  else statusButton_->setStatusTitle(title.substr(0, at), word, title.substr(at + 8), colour);
  // While a change is in progress the button is dimmed and takes no touches, so a tap cannot send
  // a second request against the first. An unknown state is treated the same way.
  const bool settled = state == SVServicesManager::Enabled || state == SVServicesManager::Disabled;
  statusButton_->userInteractionEnabled = settled;
  statusButton_->setAlpha(settled ? 1.0 : C::statusBannerViewDisabledAlpha());
  const mira::platform::Size fit = statusButton_->sizeThatFits({});
  // The width depends on the word, so the button is resized here and the layout requested below
  // centres it again.
  statusButton_->setFrame(Rect::make(statusButton_->frame().origin.x, statusButton_->frame().origin.y, fit.width, fit.height));
  setNeedsLayout();
}

void MiraSeamLinkStatusBannerView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  const mira::platform::Size s = statusButton_->frame().size;
  // With a height of 44 the 30-point button lies at y = 7. A button wider than the view starts at
  // x = 0 instead of a negative position.
  statusButton_->setFrame(Rect::make(std::max(0.0, (b.size.width - s.width) / 2), (b.size.height - s.height) / 2, s.width, s.height));
}

void MiraSeamLinkStatusBannerView::statusTapped() {
  // The event is chosen from the state before the request, by the same reading that sets the
  // direction in SwitchStreaming(). Once the switch has succeeded, the state would name the
  // opposite event.
  SwitchStreaming(StreamingState() == SVServicesManager::Disabled ? Keys().get_QSF_ENABLED_FROM_SMALL_BANNER()
                                                                 : Keys().get_QSF_DISABLED_FROM_SMALL_BANNER());
}
