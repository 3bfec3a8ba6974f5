#include "forms_ui/QorUIDateInput.h"

#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "forms_ui/QorFieldResponder.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Window.h"
#include "talvoreader/iOS/MiraApp.h"

using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Rect;
using mira::platform::Ref;

Ref<QorUIDateInput> QorUIDateInput::dateInputWithDelegate(QorUIDateInputDelegate* delegate) {
  return make<QorUIDateInput>(delegate);
}

QorUIDateInput::QorUIDateInput(QorUIDateInputDelegate* delegate) : delegate_(delegate) {
  if (inKeyboardArea() && delegate && delegate->hasDateFormat()) {
    delegate->setDateInputView(QorUIDatePicker::inputViewWithDelegate(delegate).get());
    phoneInput_ = true;
  }
  NotificationCenter::defaultCenter().addObserver(
      this, MiraFormsKeyboardToolbarViewControllerConstants::notificationFormsClearFieldButtonPressed(), nullptr,
      [this](const mira::platform::Notification&) { clearFieldPressed(); });
  observing_ = true;
}

QorUIDateInput::~QorUIDateInput() {
  stopObserving();
  if (popover_) popover_->dismissPopoverAnimated(false);
}

void QorUIDateInput::stopObserving() {
  if (!observing_) return;
  observing_ = false;
  NotificationCenter::defaultCenter().removeObserver(
      this, MiraFormsKeyboardToolbarViewControllerConstants::notificationFormsClearFieldButtonPressed());
}

void QorUIDateInput::presentNow() {
  Ref<QorUIDateInput> keep(this);
  dismissNow();
  QorUIDateInputDelegate* delegate = delegate_.get();
  if (!delegate || !delegate->hasDateFormat()) return;
  mira::ui::View* spawning = delegate->dateSpawningView();
  popover_ = QorUIDatePicker::popoverControllerWidthDelegate(delegate);
  popover_->presentPopoverFromRect(spawning->bounds(), spawning,
                                   mira::ui::PopoverArrowDirectionLeft | mira::ui::PopoverArrowDirectionRight, true);
  // The entry shows itself again after a turn; the popover does nothing of its own.
  popover_->orientationChangeBehavior = MiraBaseUIPopoverController::OrientationChangeNothing;
}

bool QorUIDateInput::dismissNow() {
  if (!popover_) return false;
  Ref<MiraBaseUIPopoverController> popover = std::move(popover_);
  popover_ = nullptr;
  const bool shown = popover->isPopoverVisible();
  popover->dismissPopoverAnimated(false);
  return shown;
}

bool QorUIDateInput::isInputVisible() {
  if (inPopover()) return popover_ && popover_->isPopoverVisible();
  QorUIDateInputDelegate* delegate = delegate_.get();
  mira::ui::View* input = delegate ? delegate->dateInputView() : nullptr;
  return input && input->window();
}

bool QorUIDateInput::isTargetVisible() {
  QorUIDateInputDelegate* delegate = delegate_.get();
  mira::ui::View* spawning = delegate ? delegate->dateSpawningView() : nullptr;
  mira::ui::Window* window = spawning ? spawning->window() : nullptr;
  if (!window) return false;
  const Rect r = spawning->convertRectToView(spawning->bounds(), nullptr);
  return r.intersects(window->bounds());
}

void QorUIDateInput::clearFieldPressed() {
  if (!popover_ || !popover_->isPopoverVisible()) return;
  QorUIDateInputDelegate* delegate = delegate_.get();
  if (delegate && !delegate->text().empty()) presentNow();
  else dismissNow();
}

void QorUIDateInput::detach() {
  Ref<QorUIDateInput> keep(this);
  stopObserving();
  if (popover_) {
    Ref<MiraBaseUIPopoverController> popover = std::move(popover_);
    popover_ = nullptr;
    popover->dismissPopoverAnimated(false);
  }
  if (phoneInput_) {
    if (QorUIDateInputDelegate* delegate = delegate_.get()) delegate->setDateInputView(nullptr);
    phoneInput_ = false;
  }
  delegate_.reset();
  QorUIAutoscrollAwareInput::detach();
}

// --- The date view ---

QorUIDateView::QorUIDateView(mira::ui::View* parent, MiraFormsKeyboardToolbarViewController* toolbar,
                             QorUIDateInput* dateInput)
    : toolbar_(toolbar), dateInput_(dateInput) {
  if (!parent || !toolbar || !toolbar->view() || !dateInput) MIRA_CONSISTENCY_FAILURE();
  setFrame(parent->bounds());
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
  auto tap = make<mira::ui::TapGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* recognizer) { handleTap(recognizer); });
  addGestureRecognizer(tap.get());
  parent->addSubview(this);
}

QorUIDateView::~QorUIDateView() { inputViews_.hide(); }

bool QorUIDateView::canBecomeFirstResponder() const {
  if (QorUIAutoscrollAwareInput::inKeyboardArea()) return true;
  return talvoreader::MiraApp::keyboardVisible();
}

bool QorUIDateView::becomeFirstResponder() {
  Ref<QorUIDateView> keep(this);
  const bool became = QorTakeFocusInPlace(*this, [this] { return View::becomeFirstResponder(); });
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*this);
  if (became) {
    // On a phone the picker is shown in the keyboard's place.
    QorUIDateInputDelegate* delegate = dateInput_->dateInputDelegate();
    mira::ui::View* input =
        QorUIAutoscrollAwareInput::inKeyboardArea() && delegate ? delegate->dateInputView() : nullptr;
    inputViews_.show(this, inputAccessoryView(), input);
  }
  dateInput_->present();
  return became;
}

void QorUIDateView::didResignFirstResponder() { inputViews_.hide(); }

void QorUIDateView::handleTap(mira::ui::GestureRecognizer*) { dateInput_->present(); }
