/*
 * Shows a wrapped text label that takes itself away. showInView puts the toast on the shared list,
 * makes and styles the label, hides earlier toasts in the same place, measures and places the
 * text, then starts the fade-in and the timer. The timer and hideNow go through hide, which fades
 * and then calls dismiss; a turn of the interface calls dismiss directly. dismiss drops the list's
 * reference, which may be the last one.
 */
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "strings/ErrorStrings.h"

BB_DEFINE_CONSTANTS_CLASS(MiraToastConstants)
#define BB_CONSTANTS_CLASS MiraToastConstants
MIRA_TOAST_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;

namespace {

mira::ui::View* RootView() {
  // A root controller of another type gives null just as a missing window does; show then neither
  // lists the toast nor starts its timer.
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* root = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  return root ? root->view() : nullptr;
}

}  // namespace

void MiraToastLabel::drawTextInRect(const Rect& rect) {
  Label::drawTextInRect(Rect::make(rect.origin.x, rect.origin.y - 1.0, rect.size.width, rect.size.height));
}

Ref<MiraToast> MiraToast::initWithText(std::string text) {
  auto toast = Ref<MiraToast>::adopt(new MiraToast);
  toast->text = std::move(text);
  // The observer gets a bare pointer: a counted reference would let the notification centre keep
  // the toast alive, and its destructor, which removes the observer, would not run.
  MiraToast* raw = toast.get();
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      raw, mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
      [raw](const mira::platform::Notification& n) { raw->didChangeOrientation(n); });
  return toast;
}

Ref<MiraToast> MiraToast::initWithErrorID(int32_t errorID) {
  const zq::String message = talvoreader::utils::getErrorStringID(errorID);
  return initWithText(std::string(message.view()));
}

MiraToast::~MiraToast() {
  mira::platform::cancelPreviousPerformRequests(this);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::vector<Ref<MiraToast>>& MiraToast::activeToasts() {
  // The list is allocated once and not freed, so toasts still in it at exit are not destroyed
  // along with the static objects.
  static auto* list = new std::vector<Ref<MiraToast>>;
  return *list;
}

void MiraToast::show() {
  if (mira::ui::View* root = RootView()) showInView(root);
}

// Needs label_ to exist, so showInView makes the label first. Styles 0 and 1 overwrite any
// gravity, padding and duration the caller has set; another style keeps the caller's values.
void MiraToast::setupForStyle() {
  using C = MiraToastConstants;
  if (style == kStyleInstructional) {
    gravity = kGravityCentre;
    textInsetVPad = C::instructionalToastMessageTextInsetVPadding();
    textInsetHPad = C::instructionalToastMessageTextInsetHPadding();
    duration = C::instructionalToastMessageDisplayInterval();
    label_->setFont(mira::platform::Font::boldSystemFontOfSize(C::fontSize()));
    label_->setBackgroundColor(Color::white(0, C::backgroundColorAlpha()));
    mira::ui::Layer* layer = label_->layer();
    layer->setCornerRadius(C::instructionalToastMessageCornerRadius());
    layer->borderColor = Color::white(1, C::borderColorAlpha());
    layer->borderWidth = C::borderWidth();
  } else if (style == kStyleStandard) {
    gravity = kGravityBottom;
    duration = C::longDisplayInterval();
    textInsetVPad = textInsetHPad = C::textInsetPadding();
    label_->setFont(mira::platform::Font::boldSystemFontOfSize(C::fontSize()));
    label_->shadowColor = Color::darkGrayColor();
    label_->shadowOffset = Size{1, 1};
    label_->setBackgroundColor(C::backgroundColor());
    label_->layer()->setCornerRadius(C::cornerRadius());
  }
}

void MiraToast::showInView(mira::ui::View* view) {
  using C = MiraToastConstants;
  mira::ui::View* root = RootView();
  activeToasts().push_back(Ref<MiraToast>(this));
  label_ = mira::platform::make<MiraToastLabel>(Rect{});
  label_->setTextColor(Color::whiteColor());
  label_->setText(text);
  label_->setTextAlignment(mira::platform::TextAlignment::Center);
  label_->setNumberOfLines(0);
  // The platform's label keeps a tail-truncated text on one line; the toast's text wraps as measured.
  label_->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  // Must come before the two steps below: the test for earlier toasts compares the gravity set
  // here, and the measuring uses the font and padding.
  setupForStyle();
  // A toast takes the place of the ones shown before it in the same place, which go at once:
  // two texts laid over each other could not be read.
  dismissActiveToastsPassingTest([&](MiraToast& other, size_t, bool&) {
    // This toast is already on the list, so it has to exclude itself. A toast not yet shown has no
    // label to compare.
    return &other != this && other.style == style && other.gravity == gravity && other.label_ &&
           other.label_->superview() == view;
  });
  view->addSubview(label_.get());

  // The size as the turned interface sees it when the toast sits in the root view.
  Size area;
  // The root view's frame is converted from window coordinates into its own, so a view turned a
  // quarter in a 320 × 480 window counts as 480 × 320. Without a window the size is zero.
  if (view == root) area = view->window() ? view->convertRectFromView(view->frame(), nullptr).size : Size{};
  else area = view->frame().size;
  // With the default constants, a phone view 320 wide leaves a standard toast 320 − 2 × 10 − 2 ×
  // 10 = 280 points for text, and an instructional one 320 − 20 − 30 = 270.
  const double edge = UIApplication_QorUtils::isTablet() ? C::edgeOffset_iPad() : C::edgeOffset_iPhone();

  // Word-wrapped within the width left by the margins and padding. A view too narrow for any text
  // (a root view outside a window) measures the text as nothing, so the label is the padding.
  const double width = area.width - 2 * edge - 2 * textInsetHPad;
  Size measured;
  if (!text.empty() && width > 0) {
    mira::platform::TextStyle st;
    st.font = label_->font();
    st.lineBreakMode = mira::platform::LineBreakMode::ByWordWrapping;
    st.numberOfLines = 0;
    measured = mira::platform::measureText(text, st, {width, 0});  // height 0: unbounded
  }
  // Text measured at 100 × 20 with padding 10 gives a label of 120 × 40. The negative origin lasts
  // only when no gravity case below moves the centre.
  label_->setFrame(Rect::make(-textInsetHPad, -textInsetVPad, measured.width + 2 * textInsetHPad,
                              measured.height + 2 * textInsetVPad));

  const double h = label_->frame().size.height;
  switch (gravity) {
    case kGravityTop:
      label_->setCenter({area.width / 2, C::statusBarHeight() + edge + C::toolbarStandardHeight() + h / 2});
      break;
    case kGravityBottom:
      // In a phone view 460 high, a label 40 high gets its centre at 460 − 10 − 44 − 20 = 386, so
      // its lower edge lies at 406, clear of a bottom toolbar and the margin.
      label_->setCenter({area.width / 2, area.height - edge - C::toolbarStandardHeight() - h / 2});
      break;
    case kGravityCentre: label_->setCenter({area.width / 2, area.height / 2}); break;
    default: break;
  }
  // Centring can leave the edges between whole points, which blurs text. A label 121 wide centred
  // at 160 starts at 99.5; rounding outward makes it run from 99 to 221.
  label_->setFrame(label_->frame().integral());

  label_->setAlpha(0);
  Ref<MiraToastLabel> shown = label_;
  mira::ui::View::animateWithDuration(C::animateInDuration(), [&shown] { shown->setAlpha(1); });
  // The delayed perform holds the toast until it fires.
  Ref<MiraToast> self(this);
  mira::platform::performAfterDelay(this, [self] { self->hideAfterTimout(); }, duration);
}

void MiraToast::hide(double seconds) {
  Ref<MiraToast> self(this);
  Ref<MiraToastLabel> shown = label_;
  // A toast that was never shown has nothing to fade, so it is dismissed at once and the seconds
  // are ignored.
  if (!shown) return dismiss();
  // The first block uses the local by reference and relies on running before the call returns. The
  // completion runs later, so it holds the toast itself.
  mira::ui::View::animateWithDuration(seconds, [&shown] { shown->setAlpha(0); }, [self](bool) { self->dismiss(); });
}

void MiraToast::hideAfterTimout() { hide(MiraToastConstants::animateOutTimeoutDuration()); }

void MiraToast::hideNow() { hide(MiraToastConstants::animateOutNowDuration()); }

void MiraToast::dismiss() {
  // Erasing the list entry may drop the last other reference; this one keeps the object alive
  // until the method returns. A second call, as when the timer fires after an early hideNow, finds
  // no list entry left.
  Ref<MiraToast> keep(this);
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (label_) label_->removeFromSuperview();
  std::erase_if(activeToasts(), [this](const Ref<MiraToast>& t) { return t.get() == this; });
}

void MiraToast::didChangeOrientation(const mira::platform::Notification& notification) {
  if (NSNotification_BuildingBlocks::orientationEffectivelyChanged(notification)) dismiss();
}

void MiraToast::dismissActiveToastsPassingTest(const std::function<bool(MiraToast&, size_t, bool&)>& test) {
  // Hiding leads to dismiss, which erases from the live list. The copy keeps the indexes valid and
  // the toasts alive, and testing ends before the first toast is hidden.
  const std::vector<Ref<MiraToast>> copy = activeToasts();
  std::vector<size_t> picked;
  bool stop = false;
  for (size_t i = 0; i < copy.size() && !stop; ++i)
    if (test(*copy[i], i, stop)) picked.push_back(i);
  for (size_t i : picked) copy[i]->hideNow();
}

void MiraToast::dismissActiveToastsOfStyle(int32_t style) {
  dismissActiveToastsPassingTest([style](MiraToast& t, size_t, bool&) { return t.style == style; });
}

void MiraToast::dismissActiveToastsOfAllStyles() {
  dismissActiveToastsPassingTest([](MiraToast&, size_t, bool&) { return true; });
}
