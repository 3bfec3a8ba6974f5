#include "forms_ui/QorUIFocusIndicator.h"

#include "forms_ui/QorUIFocusIndicatorConstants.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/graphics/GraphicsContext.h"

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
}

QorUIFocusIndicator::~QorUIFocusIndicator() { fieldView_ = nullptr; }

Rect QorUIFocusIndicator::frameFromFieldViewFrame(const Rect& frame) { return frame.insetBy(-1.0, -1.0); }

void QorUIFocusIndicator::fieldViewFrameDidChange() {
  if (!fieldView_) return;
  setFrame(frameFromFieldViewFrame(fieldView_->frame()));
  setNeedsDisplay();
}

void QorUIFocusIndicator::detach() {
  mira::platform::Ref<QorUIFocusIndicator> keep(this);
  if (superview()) removeFromSuperview();
  fieldView_ = nullptr;
}

void QorUIFocusIndicator::drawRect(const Rect&) {
  mira::platform::GraphicsContext* context = mira::platform::GraphicsContext::current();
  if (!context) return;
  context->setStrokeColor(frameColor_);
  context->setLineWidth(kLineWidth);
  context->strokeRect(bounds().insetBy(1.0, 1.0));
}
