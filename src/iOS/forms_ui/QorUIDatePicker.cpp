#include "forms_ui/QorUIDatePicker.h"

#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"

BB_DEFINE_CONSTANTS_CLASS(QorUIDatePickerViewControllerConstants)
#define BB_CONSTANTS_CLASS QorUIDatePickerViewControllerConstants
QOR_UI_DATE_PICKER_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::DatePickerMode;

namespace {
std::string checkedPattern(QorUIDateInputDelegate* delegate) {
  const std::string pattern = delegate ? delegate->pdfDateFormat() : std::string();
  if (pattern.empty()) MIRA_CONSISTENCY_FAILURE();
  return pattern;
}

size_t characterCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
}  // namespace

bool QorUIDateInputDelegate::usablePattern(const std::string& pattern) {
  if (pattern.empty() || characterCount(pattern) > kMaxPatternLength) return false;
  return mira::platform::DateFormatter::isValidPattern(pattern);
}

bool QorUIDatePicker::isTimePattern(const std::string& pattern) {
  return !pattern.empty() && (pattern[0] == 'H' || pattern[0] == 'h');
}

DatePickerMode QorUIDatePicker::modeForPattern(const std::string& pattern) {
  if (isTimePattern(pattern)) return DatePickerMode::Time;
  if (pattern.find_first_of("hH") != std::string::npos) return DatePickerMode::DateAndTime;
  return DatePickerMode::Date;
}

Ref<MiraInputViewContainerView> QorUIDatePicker::inputViewWithDelegate(QorUIDateInputDelegate* delegate) {
  Ref<MiraInputViewContainerView> container = MiraInputViewContainerView::initWithOverlayPortraitImage(nullptr, nullptr);
  auto picker = make<QorUIDatePicker>(container->bounds(), delegate);
  container->addSubview(picker.get());
  return container;
}

Ref<MiraBaseUIPopoverController> QorUIDatePicker::popoverControllerWidthDelegate(QorUIDateInputDelegate* delegate) {
  auto content = make<QorUIDatePickerViewController>(delegate);
  auto popover = make<MiraBaseUIPopoverController>(content.get());
  popover->setPopoverContentSize(content->view()->frame().size, false);
  return popover;
}

QorUIDatePicker::QorUIDatePicker(const Rect& frame, QorUIDateInputDelegate* delegate)
    : mira::ui::DatePicker(frame), delegate_(delegate) {
  setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  setDatePickerMode(DatePickerMode::Date);
  setDatePickerMode(modeForPattern(checkedPattern(delegate)));
  // A tap rewrites the text too, also one that leaves the wheels where they are.
  addTarget(mira::ui::ControlEventValueChanged | mira::ui::ControlEventTouchUpInside,
            [this](mira::ui::Control&) { datePickerValueChanged(); });
  NotificationCenter::defaultCenter().addObserver(
      this, MiraFormsKeyboardToolbarViewControllerConstants::notificationFormsClearFieldButtonPressed(), nullptr,
      [this](const mira::platform::Notification&) { setDateFromDelegate(); });
  observing_ = true;
}

QorUIDatePicker::~QorUIDatePicker() { stopObserving(); }

void QorUIDatePicker::stopObserving() {
  if (!observing_) return;
  observing_ = false;
  NotificationCenter::defaultCenter().removeObserver(this);
}

std::unique_ptr<mira::platform::DateFormatter> QorUIDatePicker::dateFormatter() const {
  QorUIDateInputDelegate* delegate = delegate_.get();
  return std::make_unique<mira::platform::DateFormatter>(delegate ? delegate->pdfDateFormat() : std::string());
}

void QorUIDatePicker::setDateFromDelegate() {
  QorUIDateInputDelegate* delegate = delegate_.get();
  if (!delegate) return;
  const std::optional<mira::platform::Date> date = dateFormatter()->dateFromString(delegate->text());
  setDate(date ? *date : mira::platform::Date::now());
}

void QorUIDatePicker::datePickerValueChanged() {
  QorUIDateInputDelegate* delegate = delegate_.get();
  if (!delegate) return;
  Ref<mira::ui::View> keep = delegate_.view();
  delegate->setText(dateFormatter()->stringFromDate(date()));
  delegate->datePickerValueChanged();
}

// Showing the picker writes nothing: a field looked at and closed keeps its value (an empty one
// too). The text changes when the person turns a column or taps the picker.
void QorUIDatePicker::willMoveToWindow(mira::ui::Window* window) {
  if (window) setDateFromDelegate();
  else stopObserving();
}


QorUIDatePickerViewController::QorUIDatePickerViewController(QorUIDateInputDelegate* delegate) : delegate_(delegate) {}

void QorUIDatePickerViewController::loadView() {
  QorUIDateInputDelegate* delegate = delegate_.get();
  const std::string pattern = checkedPattern(delegate);
  const Rect frame = QorUIDatePicker::isTimePattern(pattern) ? QorUIDatePickerViewControllerConstants::timePickerRect()
                                                            : QorUIDatePickerViewControllerConstants::datePickerRect();
  auto picker = make<QorUIDatePicker>(frame, delegate);
  setView(picker.get());
}
