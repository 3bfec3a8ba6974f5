/*
 * Builds the indicator from a layout registered in code, keeps its page number current and runs
 * the editing session on the number field. Page changes arrive from the document-view manager
 * through the bridge handler and from side-swipe notifications, and both end in updatePageNum,
 * which ignores a page already shown. Three flags tie the parts together: textFieldEditing_ blocks
 * fading and keeps typed digits from being overwritten, pageNavigatedOrCanceled_ decides whether
 * the field may give up focus, and previouslyScheduledFadeOut_ remembers a fade-out that was held
 * back. Several steps depend on order, above all that the field resigns focus before
 * textFieldEditing_ is cleared.
 */
#include "reader_ios_src/MiraPageIndicatorView.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/PVDismissingOverlayView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "reader_ios_src/MiraSideSwipeScrollView.h"
#include "strings/QorString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"

// The constant lists live in the header as X-macros. Each is expanded here with BB_CONSTANTS_CLASS
// naming the class it belongs to, and the name is undefined afterwards so that the next block can
// define it again.
BB_DEFINE_CONSTANTS_CLASS(MiraPageIndicatorTextFieldConstants)
#define BB_CONSTANTS_CLASS MiraPageIndicatorTextFieldConstants
MIRA_PAGE_INDICATOR_TEXT_FIELD_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

BB_DEFINE_CONSTANTS_CLASS(MiraPageIndicatorViewConstants)
#define BB_CONSTANTS_CLASS MiraPageIndicatorViewConstants
MIRA_PAGE_INDICATOR_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Value;
using mira::platform::Weak;
using C = MiraPageIndicatorViewConstants;

namespace {

constexpr const char* kLayoutName = "MiraPageIndicatorView";

// The document toolbar's notification names, read the way its constants class reads them (the class
// name followed by the constant's name unless the user defaults override it).
std::string navigationItemNotification(const char* constant) {
  // Built on the first call and shared by later ones.
  static const bb::ConstantsClass names("MiraPDFDocumentNavigationItemConstants");
  return names.readNotificationName(constant);
}

// The gesture notifications of gesture kind 0, the tap.
std::string disableGesturesNotification() { return "notificationDisableGestures_0"; }
std::string enableGesturesNotification() { return "notificationEnableGestures_0"; }

// The platform's VoiceOver status change.
constexpr const char* kVoiceOverStatusChanged = mira::ui::kUIAccessibilityVoiceOverStatusChanged;

// The layout resource: the indicator with its page number field (user interaction off) and its
// page-count label, the field's editing-changed event connected to the indicator.
void registerLayout() {
  // The static initializer runs the registration once per process, and a layout already registered
  // under this name is left in place.
  static const bool registered = [] {
    if (!mira::ui::Nib::hasNibNamed(kLayoutName)) {
      mira::ui::Nib::registerBuilder(kLayoutName, [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
        auto view = make<MiraPageIndicatorView>(Rect::make(10, 0, 90, 34));
        view->layer()->setCornerRadius(5);
        auto field = make<MiraPageIndicatorTextField>(Rect::make(5, 5, 40, 24));
        field->userInteractionEnabled = false;
        field->setFont(mira::platform::Font::systemFontOfSize(18));
        field->setTextAlignment(mira::platform::TextAlignment::Center);
        field->keyboardType = mira::ui::KeyboardType::NumberPad;
        field->layer()->setCornerRadius(3);
        auto label = make<mira::ui::Label>(Rect::make(49, 5, 34, 24));
        label->userInteractionEnabled = false;
        // The view keeps only weak references to its field and label, so adding them as subviews
        // is what keeps them alive once the local references go.
        view->addSubview(field.get());
        view->addSubview(label.get());
        view->setPageNumberField(field.get());
        view->setPageCountLabel(label.get());
        // The view owns the field and the field owns this handler, so a strong capture would form
        // a cycle and the indicator would never be freed.
        Weak<MiraPageIndicatorView> weak(view.get());
        field->addTarget(mira::ui::ControlEventEditingChanged, [weak](mira::ui::Control&) {
          if (auto self = weak.lock()) self->pageNumberField_EditingChanged();
        });
        return std::vector<Ref<mira::platform::Object>>{view};
      });
    }
    return true;
  }();
  (void)registered;
}

// The leading integer of the text as the platform's integerValue reads it: blanks, a sign, then
// digits, 0 when there are none; held to the 64-bit range.
int64_t integerValue(const std::string& text) {
  // Parsing stops at the first character that is no digit: " 12a" gives 12, while "" and "a" give
  // 0, which isValidPageNumber rejects.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, so the signed value never overflows. With v at 922337203685477580,
    // a next digit 7 still fits and gives the 64-bit maximum, while 8 lowers the limit to
    // 922337203685477579 and the result saturates. A saturated number is above any 32-bit page
    // count and so fails validation.
    if (v > (std::numeric_limits<int64_t>::max() - digit) / 10) return negative ? std::numeric_limits<int64_t>::min()
                                                                                : std::numeric_limits<int64_t>::max();
    v = v * 10 + digit;
  }
  return negative ? -v : v;
}

void setBorderColor(mira::ui::View* view, const Color& color) {
  if (view) view->layer()->borderColor = color;
}

// Falls back to the standard keyboard duration when the notification carries no number under the
// key.
double keyboardDuration(const Value& userInfo) {
  return userInfo[mira::ui::Keyboard::kAnimationDurationUserInfoKey].numberValue().value_or(
      mira::ui::Keyboard::kAnimationDuration);
}

}  // namespace

// ---- MiraPageIndicatorTextField ----

Rect MiraPageIndicatorTextField::textRectForBounds(const Rect& bounds) const {
  const double d = MiraPageIndicatorTextFieldConstants::textOutset();
  return bounds.insetBy(d, d);
}

Rect MiraPageIndicatorTextField::editingRectForBounds(const Rect& bounds) const {
  const double d = MiraPageIndicatorTextFieldConstants::textOutset();
  return bounds.insetBy(d, d);
}

// Must agree with the insets of textRectForBounds and editingRectForBounds, or sizeToFit would
// clip the number. With the default outset of 5, a text of 20 by 21 gives 32 by 31; the insets
// leave 22 across, the text plus 2 for the caret.
mira::platform::Size MiraPageIndicatorTextField::sizeThatFits(mira::platform::Size size) const {
  constexpr double kCaretRoom = 2;
  const double d = MiraPageIndicatorTextFieldConstants::textOutset();
  const mira::platform::Size text = mira::ui::TextField::sizeThatFits(size);
  return {text.width + 2 * d + kCaretRoom, text.height + 2 * d};
}

bool MiraPageIndicatorTextField::canPerformAction(const std::string& action, mira::platform::Object* sender) const {
  if (action == "paste:") return false;
  return mira::ui::TextField::canPerformAction(action, sender);
}

// ---- MiraPageIndicatorView ----

MiraPageIndicatorView::MiraPageIndicatorView(const Rect& frame) : PVPageIndicatorView(frame) {}

// The observer blocks and the delayed fade-out capture a raw this, so both must be gone before the
// object is. The field's delegate is cleared only if it is still this view, since the field may
// outlive it and may have been given another delegate.
MiraPageIndicatorView::~MiraPageIndicatorView() {
  mira::platform::cancelPreviousPerformRequests(this);
  NotificationCenter::defaultCenter().removeObserver(this);
  if (auto* field = pageNumberField(); field && field->delegate == this) field->delegate = nullptr;
  if (overlay_) overlay_->dismiss();
}

// Both null returns come before any handler or observer is registered, so a failed call leaves
// nothing behind that points at the discarded view.
Ref<MiraPageIndicatorView> MiraPageIndicatorView::initWithDocController(talvoreader::MiraWeakDocController docController,
                                                                       bool textFieldEditable) {
  registerLayout();
  const auto objects = mira::ui::Nib::loadNibNamed(kLayoutName, nullptr);
  Ref<MiraPageIndicatorView> self =
      objects.empty() ? nullptr : mira::platform::cast<MiraPageIndicatorView>(objects.front());
  if (!self) return nullptr;
  const auto controller = docController.lock();
  talvoreader::QorDocViewManager* manager = talvoreader::MiraDocViewManagerOf(controller);
  if (!manager) return nullptr;

  self->docController_ = docController;
  self->textFieldEditable_ = textFieldEditable;
  // The value -1 means that no page has been shown yet; it makes the first updatePageNum measure
  // the count and place the label.
  self->pageNum_ = -1;

  MiraPageIndicatorTextField* field = self->pageNumberField();
  mira::ui::Label* label = self->pageCountLabel();
  if (label) {
    label->setFont(mira::platform::Font::systemFontOfSize(C::fontSize()));
    label->setTextColor(Color::blackColor());
  }
  self->setBackgroundColor(C::containerColor());
  self->layer()->borderColor = C::borderColor();
  self->layer()->borderWidth = C::borderWidth();
  if (field) field->setTextColor(Color::blackColor());

  if (textFieldEditable && field) {
    field->userInteractionEnabled = true;
    // Typing starts from an empty field. If page 12 of 50 stayed in it, a typed 3 would be checked
    // as 123 and refused.
    field->clearsOnBeginEditing = true;
    field->delegate = self.get();
    field->setTextColor(UIApplication_BuildingBlocks::tintColor());
    self->setupPageNumberFieldBorderColor();
    field->layer()->borderWidth = C::borderWidth();
    Weak<MiraPageIndicatorView> weak(self.get());
    auto tap = make<mira::ui::TapGestureRecognizer>(self.get(), [weak](mira::ui::GestureRecognizer*) {
      if (auto s = weak.lock()) s->tappedOnPageIndicator();
    });
    self->addGestureRecognizer(tap.get());
  }

  const talvoreader::QorPageNum indicatorPage = manager->getNavigationState()->getIndicatorPage();
  // Shown before the handler is registered, so the field and label are already laid out when the
  // first callback arrives.
  self->updatePageNum(indicatorPage);

  self->docViewHandler_ = new talvoreader::MiraDocViewHandler(self.get());
  manager->addHandler(self->docViewHandler_);
  // The page is already set, so this call changes no number; it runs pageNumChanged for its
  // fadeIn, which also starts the first fade-out delay.
  self->docViewHandler_->PageNumChanged(indicatorPage, false);

  self->observeNotifications();
  return self;
}

talvoreader::QorDocViewManager* MiraPageIndicatorView::manager() const {
  return talvoreader::MiraDocViewManagerOf(docController_.lock());
}

mira::ui::Label* MiraPageIndicatorView::pageCountLabel() const {
  return dynamic_cast<mira::ui::Label*>(pageCountLabel_.lock().get());
}

void MiraPageIndicatorView::setPageCountLabel(mira::ui::Label* label) { pageCountLabel_ = label; }

// Each block captures a raw this, so every registration has to end before the view does. A name
// added here belongs in stopObservingNotifications too, or it would still be delivered after the
// view has left its superview.
void MiraPageIndicatorView::observeNotifications() {
  auto& center = NotificationCenter::defaultCenter();
  using N = mira::platform::Notification;
  center.addObserver(this, disableGesturesNotification(), nullptr, [this](const N&) { disableTouchGestures(); });
  center.addObserver(this, enableGesturesNotification(), nullptr, [this](const N&) { enableTouchGestures(); });
  center.addObserver(this, MiraPanAndZoomScrollViewConstants::notificationPanBegin(), nullptr,
                     [this](const N&) { fadeIn(); });
  center.addObserver(this, MiraPanAndZoomScrollViewConstants::notificationPanEnd(), nullptr,
                     [this](const N&) { scheduleFadeOut(); });
  center.addObserver(this, navigationItemNotification("notificationScrubberBegin"), nullptr,
                     [this](const N&) { fadeOut(); });
  center.addObserver(this, navigationItemNotification("notificationScrubberEnd"), nullptr,
                     [this](const N&) { fadeIn(); });
  center.addObserver(this, navigationItemNotification("notificationNavigationBarShown"), nullptr,
                     [this](const N&) { fadeIn(); });
  center.addObserver(this, navigationItemNotification("notificationNavigationBarHidden"), nullptr,
                     [this](const N&) { fadeOut(); });
  center.addObserver(this, MiraPreventToolbarFade::notificationPreventToolbarFadeBegin(), nullptr,
                     [this](const N&) { suppressPageIndicatorFade(); });
  center.addObserver(this, MiraPreventToolbarFade::notificationPreventToolbarFadeEnd(), nullptr,
                     [this](const N&) { allowPageIndicatorFade(); });
  center.addObserver(this, MiraSideSwipeScrollViewConstants::notificationSideSwipeScrollPageChanged(), nullptr,
                     [this](const N& n) { sideSwipeScrollPageChanged(n.userInfo); });
  center.addObserver(this, kVoiceOverStatusChanged, nullptr, [this](const N&) { voiceOverStatusChanged(); });
  // Without an editable field no editing session starts, so the keyboard notifications would have
  // nothing to move.
  if (textFieldEditable_) {
    center.addObserver(this, mira::ui::Keyboard::kWillShowNotification, nullptr,
                       [this](const N& n) { keyboardWillShow(n.userInfo); });
    center.addObserver(this, mira::ui::Keyboard::kWillHideNotification, nullptr,
                       [this](const N& n) { keyboardWillHide(n.userInfo); });
  }
}

// Removes by name, whatever the value of textFieldEditable_; for a view that is not editable the
// two keyboard names were simply never registered.
void MiraPageIndicatorView::stopObservingNotifications() {
  auto& center = NotificationCenter::defaultCenter();
  for (const std::string& name :
       {disableGesturesNotification(), enableGesturesNotification(),
        MiraPanAndZoomScrollViewConstants::notificationPanBegin(), MiraPanAndZoomScrollViewConstants::notificationPanEnd(),
        navigationItemNotification("notificationScrubberBegin"), navigationItemNotification("notificationScrubberEnd"),
        navigationItemNotification("notificationNavigationBarShown"),
        navigationItemNotification("notificationNavigationBarHidden"),
        MiraPreventToolbarFade::notificationPreventToolbarFadeBegin(),
        MiraPreventToolbarFade::notificationPreventToolbarFadeEnd(),
        MiraSideSwipeScrollViewConstants::notificationSideSwipeScrollPageChanged(), std::string(kVoiceOverStatusChanged),
        std::string(mira::ui::Keyboard::kWillShowNotification), std::string(mira::ui::Keyboard::kWillHideNotification)})
    center.removeObserver(this, name);
}

void MiraPageIndicatorView::willMoveToSuperview(mira::ui::View* newSuperview) {
  // Acts only on a real removal; a move straight from one superview to another keeps the observers
  // and a pending fade-out.
  if (!newSuperview && superview()) {
    // An edit in progress ends as a touch outside would end it, so that neither the keyboard nor
    // the toolbar-fade hold outlives the indicator.
    if (textFieldEditing_) cancelTextFieldEdit();
    // The order matters. Cancelling the edit can schedule a new fade-out through
    // allowPageIndicatorFade, so pending requests are cancelled after it. The observers go last,
    // because keyboardWillHide must still be received to release the toolbar-fade hold.
    mira::platform::cancelPreviousPerformRequests(this);
    stopObservingNotifications();
  }
  PVPageIndicatorView::willMoveToSuperview(newSuperview);
}

void MiraPageIndicatorView::didMoveToSuperview() {
  PVPageIndicatorView::didMoveToSuperview();
  if (superview()) adjustFrame();
}

void MiraPageIndicatorView::setupPageNumberFieldBorderColor() { setBorderColor(pageNumberField(), C::borderColor()); }

// ---- Fading ----

void MiraPageIndicatorView::fadeIn() {
  mira::ui::AnimationParameters params;
  params.duration = C::fadeInDuration();
  params.options = mira::ui::AnimationOptionAllowUserInteraction;
  mira::ui::Animate(params, [this] { setAlpha(1.0); }, nullptr);
  scheduleFadeOut();
}

// Cancelling first leaves a single pending fade-out, so the delay counts from the latest event:
// calls at 0 and 3 seconds fade at 7, with the default delay of 4.
void MiraPageIndicatorView::scheduleFadeOut() {
  if (mira::ui::UIAccessibilityIsVoiceOverRunning() || textFieldEditing_) return;
  mira::platform::cancelPreviousPerformRequests(this);
  mira::platform::performAfterDelay(this, [this] { fadeOut(); }, C::fadeDelay());
  previouslyScheduledFadeOut_ = true;
}

// The flag is cleared only past the guard. A delayed fade-out that fires during an edit or under
// VoiceOver therefore leaves it set, and allowPageIndicatorFade can later schedule it again.
void MiraPageIndicatorView::fadeOut() {
  if (mira::ui::UIAccessibilityIsVoiceOverRunning() || textFieldEditing_) return;
  previouslyScheduledFadeOut_ = false;
  mira::ui::AnimationParameters params;
  params.duration = C::fadeOutDuration();
  params.options = mira::ui::AnimationOptionAllowUserInteraction;
  mira::ui::Animate(params, [this] { setAlpha(0.0); }, nullptr);
}

// Leaves previouslyScheduledFadeOut_ as it is, which is how allowPageIndicatorFade knows that
// there was a fade-out to restore.
void MiraPageIndicatorView::suppressPageIndicatorFade() { mira::platform::cancelPreviousPerformRequests(this); }

// Restarts the full delay rather than the remainder, and does nothing if no fade-out was
// outstanding.
void MiraPageIndicatorView::allowPageIndicatorFade() {
  if (previouslyScheduledFadeOut_) scheduleFadeOut();
}

void MiraPageIndicatorView::voiceOverStatusChanged() {
  if (mira::ui::UIAccessibilityIsVoiceOverRunning()) {
    suppressPageIndicatorFade();
  } else {
    allowPageIndicatorFade();
  }
}

// ---- Content and place ----

void MiraPageIndicatorView::layoutSubviews() {
  PVPageIndicatorView::layoutSubviews();
  adjustFrame();
}

// Measures up from the superview's bottom edge: with the default constants, a parent 1000 high and
// a box 34 high give y = 1000 - 45 - 20 - 34 = 901. The width follows the label, so a label at 49
// that is 34 wide gives 49 + 34 + 7 = 90. Without a superview or label that part of the frame
// stays unchanged.
void MiraPageIndicatorView::adjustFrame() {
  mira::ui::View* parent = superview();
  mira::ui::Label* label = pageCountLabel();
  Rect f = frame();
  if (parent) f.origin.y = parent->bounds().size.height - C::offset() - C::distanceFromToolbar() - f.size.height;
  if (label) f.size.width = label->frame().origin.x + label->frame().size.width + C::padding();
  setFrame(f);
}

// Takes a zero-based page and shows it plus one. The sum is made in 64 bits so that the largest
// 32-bit page does not overflow.
void MiraPageIndicatorView::updatePageNum(int32_t page) {
  if (page == pageNum_) return;
  MiraPageIndicatorTextField* field = pageNumberField();
  mira::ui::Label* label = pageCountLabel();
  // Runs for the first page only. The count is read once here and reused from pageCountText_ for
  // the accessibility text.
  if (pageNum_ == -1 && field && label) {
    talvoreader::QorDocViewManager* m = manager();
    const std::string count = std::to_string(m ? m->getNumPages() : 0);
    if (textFieldEditable_) {
      // The count is put in the field only to measure it, since no valid page number has more
      // digits. For 120 pages the field is sized for "120" and the label needs no move as the
      // number changes; the real page replaces the text further down.
      field->setText(count);
      field->sizeToFit();
    } else {
      Rect ff = field->frame();
      ff.origin.x = 0;
      field->setFrame(ff);
      field->setText(std::to_string(static_cast<int64_t>(page) + 1));
      field->sizeToFit();
    }
    Rect lf = label->frame();
    lf.origin.x = field->frame().origin.x + field->frame().size.width + (textFieldEditable_ ? C::interGap() : 0);
    label->setFrame(lf);
    pageCountText_ = count;
    label->setText("/" + count);
    label->sizeToFit();
    // sizeToFit set the label's height from its font, so the height shared with the field is put
    // back before adjustFrame reads the label's frame.
    lf = label->frame();
    lf.size.height = C::textFieldHeight();
    label->setFrame(lf);
    adjustFrame();
  }
  // Stored even during an edit, so that cancelTextFieldEdit restores the page that is current by
  // then and not the one shown when the edit began.
  pageNum_ = page;
  if (!field) return;
  // While a number is being typed the field belongs to the user, and a page change must not
  // replace the digits.
  if (!textFieldEditing_) field->setText(std::to_string(static_cast<int64_t>(page) + 1));
  if (!textFieldEditable_) field->sizeToFit();
  field->accessibilityLabel = talvoreader::ReplaceStringToken(
      talvoreader::ReplaceStringToken(QorString::IDS_PAGE_ACCESSIBILITY_TEMPLATE(), "$PAGENUM$",
                                      std::to_string(static_cast<int64_t>(page) + 1)),
      "$PAGECOUNT$", pageCountText_);
  Rect ff = field->frame();
  ff.size.height = C::textFieldHeight();
  field->setFrame(ff);
}

// The page is taken over only in view mode 2, but the indicator fades in whatever the mode.
void MiraPageIndicatorView::pageNumChanged(talvoreader::QorPageNum page, bool /*animate*/) {
  if (talvoreader::QorDocViewManager* m = manager(); m && m->getViewMode() == 2) updatePageNum(page);
  fadeIn();
}

// This callback carries no page, so in view mode 1 the page is read from the navigation state;
// scrolling within the same page ends in updatePageNum's early return.
void MiraPageIndicatorView::updateZoom(double, zq::IntegralSize, zq::IntegralPoint, bool) {
  if (talvoreader::QorDocViewManager* m = manager(); m && m->getViewMode() == 1)
    updatePageNum(m->getNavigationState()->getIndicatorPage());
  fadeIn();
}

void MiraPageIndicatorView::sideSwipeScrollPageChanged(const Value& userInfo) {
  talvoreader::QorDocViewManager* m = manager();
  if (!m || m->getViewMode() != 2) return;
  // The bounds are those of the truncating cast below: -0.5 becomes 0 and 2147483647.5 becomes
  // 2147483647, both in range, while a cast from outside the range would be undefined. NaN passes
  // both comparisons, hence the isfinite test.
  const auto page = userInfo[talvoreader::MiraSideSwipeScrollView::kPageUserInfoKey].numberValue();
  // A page that is no number of the 32-bit range is not shown.
  if (!page || !std::isfinite(*page) || *page <= -1.0 || *page >= 2147483648.0) return;
  updatePageNum(static_cast<int32_t>(*page));
}

// ---- Editing ----

void MiraPageIndicatorView::tappedOnPageIndicator() {
  if (auto* field = pageNumberField()) field->becomeFirstResponder();
}

// Sets up the session once: a second call while editing returns true without creating another
// overlay. Clearing pageNavigatedOrCanceled_ makes shouldEndEditing refuse to release the focus
// until shouldReturn or cancelTextFieldEdit sets it.
bool MiraPageIndicatorView::shouldBeginEditing(mira::ui::TextField&) {
  if (!textFieldEditing_) {
    textFieldEditing_ = true;
    pageNavigatedOrCanceled_ = false;
    // The view holds the overlay and the overlay holds this block, so the capture has to be weak
    // to avoid a cycle.
    Weak<MiraPageIndicatorView> weak(this);
    overlay_ = PVDismissingOverlayView::overlayViewWithPassThruView(this, [weak] {
      if (auto self = weak.lock()) self->cancelTextFieldEdit();
    });
    if (talvoreader::QorDocViewManager* m = manager()) m->setAnalyticsFlagStatus(1, true);
  }
  return textFieldEditing_;
}

void MiraPageIndicatorView::keyboardWillShow(const Value& userInfo) {
  // Keyboard notifications are sent for any text input in the app, so those outside this field's
  // own session are ignored.
  if (!textFieldEditing_) return;
  MiraPreventToolbarFade::beginFor(this);
  const Rect end = mira::ui::RectFromValue(userInfo[mira::ui::Keyboard::kFrameEndUserInfoKey]);
  // The end frame is given in screen terms, so it is converted to this view's coordinates when
  // there is a window. Only its height is used: with the defaults, a parent 1000 high, a box 34
  // high and a keyboard of 300 give y = 1000 - 45 - 20 - 34 - 300 = 601.
  const Rect keyboard = window() ? convertRectFromView(end, window()) : end;
  mira::ui::View* parent = superview();
  Rect f = frame();
  if (parent)
    f.origin.y = parent->bounds().size.height - C::pageNumIndicatorOffset() - C::pageNumIndicatorDistanceFromToolbar() -
                 f.size.height - keyboard.size.height;
  mira::ui::AnimationParameters params;
  params.duration = keyboardDuration(userInfo);
  mira::ui::Animate(params, [&] {
    setFrame(f);
    setBorderColor(pageNumberField(), Color::whiteColor());
  }, nullptr);
}

// Checks the number as it would read after the keystroke. With 120 pages and "12" in the field, 0
// gives 120 and is taken, while 1 gives 121 and is refused; a leading 0 is refused because the
// value is below 1.
bool MiraPageIndicatorView::shouldChangeCharactersInRange(mira::ui::TextField& field, mira::ui::TextRange,
                                                          const std::string& replacement) {
  for (char c : replacement)
    if (c < '0' || c > '9') return false;
  return isValidPageNumber(field.text() + replacement);
}

// Without a manager no number is valid, so typing and Return are refused once the document is
// gone.
bool MiraPageIndicatorView::isValidPageNumber(const std::string& text) {
  talvoreader::QorDocViewManager* m = manager();
  const int64_t v = integerValue(text);
  return v >= 1 && m && v <= m->getNumPages();
}

void MiraPageIndicatorView::pageNumberField_EditingChanged() {
  MiraPageIndicatorTextField* field = pageNumberField();
  if (!field) return;
  // The border is normally white already from keyboardWillShow; the test avoids starting an
  // animation at each keystroke.
  if (!(field->layer()->borderColor == Color::whiteColor())) {
    mira::ui::AnimationParameters params;
    params.duration = C::animationDuration();
    mira::ui::Animate(params, [field] { setBorderColor(field, Color::whiteColor()); }, nullptr);
  }
  field->setBackgroundColor(Color::clearColor());
}

bool MiraPageIndicatorView::shouldReturn(mira::ui::TextField& field) {
  const bool valid = isValidPageNumber(field.text());
  pageNavigatedOrCanceled_ = true;
  if (valid) {
    // Resigning focus, navigating and dismissing the overlay all run other code that may drop the
    // last reference to this view, so one is held until the end.
    Ref<MiraPageIndicatorView> keep(this);
    talvoreader::QorDocViewManager* m = manager();
    if (m) m->setAnalyticsFlagStatus(16, true);
    // Needs pageNavigatedOrCanceled_ already set, or shouldEndEditing would refuse. It also comes
    // before textFieldEditing_ is cleared, so that keyboardWillHide still acts and moves the box
    // back down.
    field.resignFirstResponder();
    // The typed number counts from one and the manager's pages from zero: "12" goes to page 11.
    // Validation has bounded the value by the page count, so the narrowing cast keeps it.
    if (m) m->goToPage(static_cast<int32_t>(integerValue(field.text()) - 1), true);
    dismissOverlayAndResetEditing();
  }
  return valid;
}

bool MiraPageIndicatorView::shouldEndEditing(mira::ui::TextField&) { return pageNavigatedOrCanceled_; }

// Reached from a touch on the overlay and from removal from the superview. Like shouldReturn, it
// sets the flag first, then resigns, then resets the session.
void MiraPageIndicatorView::cancelTextFieldEdit() {
  Ref<MiraPageIndicatorView> keep(this);
  pageNavigatedOrCanceled_ = true;
  MiraPageIndicatorTextField* field = pageNumberField();
  if (field) {
    // pageNum_ holds the current page, so whatever was typed, even an empty field, gives way to a
    // real number.
    field->setText(std::to_string(static_cast<int64_t>(pageNum_) + 1));
    field->resignFirstResponder();
  }
  dismissOverlayAndResetEditing();
}

void MiraPageIndicatorView::dismissOverlayAndResetEditing() {
  // The reference moves to a local before the call, so the overlay stays alive while it is
  // dismissed, even when its own touch block led here, and the member no longer refers to it.
  if (auto overlay = std::move(overlay_)) overlay->dismiss();
  // Must precede allowPageIndicatorFade, since scheduleFadeOut returns at once while the flag is
  // set and the indicator would then stay visible.
  textFieldEditing_ = false;
  allowPageIndicatorFade();
}

void MiraPageIndicatorView::keyboardWillHide(const Value& userInfo) {
  if (!textFieldEditing_) return;
  // Releases the hold that keyboardWillShow took for this view. The guard above lets this happen
  // only while textFieldEditing_ is still set, which is why both ways of ending an edit resign
  // focus first.
  MiraPreventToolbarFade::endFor(this);
  mira::ui::View* parent = superview();
  Rect f = frame();
  // Back at its resting place, where adjustFrame puts it: the next click on the number finds it
  // where it was before the edit.
  if (parent) f.origin.y = parent->bounds().size.height - C::offset() - C::distanceFromToolbar() - f.size.height;
  mira::ui::AnimationParameters params;
  params.duration = keyboardDuration(userInfo);
  MiraPageIndicatorTextField* field = pageNumberField();
  mira::ui::Animate(params, [&] {
    setFrame(f);
    if (field) field->setBackgroundColor(Color::clearColor());
    setupPageNumberFieldBorderColor();
  }, nullptr);
}
