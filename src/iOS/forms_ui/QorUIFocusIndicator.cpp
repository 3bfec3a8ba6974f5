#include "forms_ui/QorUIFocusIndicator.h"

#include "forms_ui/QorUIFocusIndicatorConstants.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"

BB_DEFINE_CONSTANTS_CLASS(QorUIFocusIndicatorConstants)
#define BB_CONSTANTS_CLASS QorUIFocusIndicatorConstants
QOR_UI_FOCUS_INDICATOR_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Rect;

namespace {
constexpr double kLineWidth = 2.0;
}

mira::platform::Ref<QorUIFocusIndicator> QorUIFocusIndicator::initWithFieldView(mira::ui::View* fieldView,
                                                                                 bool required) {
  if (!fieldView || !fieldView->superview()) MIRA_CONSISTENCY_FAILURE();
  auto indicator = mira::platform::make<QorUIFocusIndicator>(fieldView, required);
  fieldView->superview()->insertSubviewAboveSubview(indicator.get(), fieldView);
  return indicator;
}

QorUIFocusIndicator::QorUIFocusIndicator(mira::ui::View* fieldView, bool required)
    : fieldView_(fieldView),
      frameColor_(required ? QorUIFocusIndicatorConstants::requiredColor()
                           : QorUIFocusIndicatorConstants::optionalColor()) {
  setFrame(frameFromFieldViewFrame(fieldView->frame()));
  userInteractionEnabled = false;
  opaque = false;
  setBackgroundColor(mira::platform::Color::clearColor());
  // The page view moves its field view at the end of a zoom without setting the field view's frame.
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, MiraPanAndZoomScrollViewConstants::notificationZoomEnd(), nullptr,
      [this](const mira::platform::Notification&) { fieldViewFrameDidChange(); });
}

QorUIFocusIndicator::~QorUIFocusIndicator() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  fieldView_ = nullptr;
}

Rect QorUIFocusIndicator::frameFromFieldViewFrame(const Rect& frame) { return frame.insetBy(-1.0, -1.0); }

void QorUIFocusIndicator::fieldViewFrameDidChange() {
  if (!fieldView_) return;
  // The page view may have scaled the frame with the content while it zoomed: it stands unscaled
  // around the field view's frame as the field view now shows it, at its own line width.
  setTransform(mira::platform::AffineTransform::identity());
  setFrame(frameFromFieldViewFrame(fieldView_->frame()));
  setNeedsDisplay();
}

void QorUIFocusIndicator::detach() {
  mira::platform::Ref<QorUIFocusIndicator> keep(this);
  if (superview()) removeFromSuperview();
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  fieldView_ = nullptr;
}

void QorUIFocusIndicator::drawRect(const Rect&) {
  mira::platform::GraphicsContext* context = mira::platform::GraphicsContext::current();
  if (!context) return;
  context->setStrokeColor(frameColor_);
  context->setLineWidth(kLineWidth);
  context->strokeRect(bounds().insetBy(1.0, 1.0));
}
