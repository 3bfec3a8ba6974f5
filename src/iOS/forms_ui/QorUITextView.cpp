/*
 * Edits a multi-line form text in place over the page. The container holds the focus frame and
 * follows the field's placement, while the inner view filters edits, limits length and lines, and
 * hands the text back to the field. On entering a window the inner view takes the focus or passes
 * it to the date view, and then runs the field's focus action; leaving runs the blur action. The
 * field is a plain pointer that can be cleared, so the inner view tests it before use. Methods
 * whose calls may release the view hold a reference to it until they return.
 */
#include "forms_ui/QorUITextView.h"

#include <cmath>
#include <limits>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+MiraPanAndZoomScrollView.h"
#include "forms/QorTabField.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFieldResponder.h"
#include "forms_ui/QorKeystroke.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/graphics/Text.h"

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::TextRange;

namespace {

// Delegate callbacks need an editing view that still has its field; any other view, or one whose
// field was cleared, is a consistency failure.
QorUIInternalTextView& internalView(mira::ui::TextView& textView) {
  auto* view = dynamic_cast<QorUIInternalTextView*>(&textView);
  if (!view || !view->field()) MIRA_CONSISTENCY_FAILURE();
  return *view;
}

}  // namespace

// --- The delegate ---

bool QorUITextViewDelegate::shouldChangeTextInRange(mira::ui::TextView& textView, TextRange range,
                                                    const std::string& replacement) {
  return internalView(textView).shouldChangeText(range, replacement);
}

void QorUITextViewDelegate::didChange(mira::ui::TextView& textView) { internalView(textView).textDidChange(); }

void QorUITextViewDelegate::didChangeSelection(mira::ui::TextView& textView) {
  internalView(textView).selectionDidChange();
}

// --- The container ---

Ref<QorUITextView> QorUITextView::initWithFrame(const Rect& frame, Point hitPoint, QorTextField* field,
                                                bool required) {
  return mira::platform::make<QorUITextView>(frame, hitPoint, field, required);
}

QorUITextView::QorUITextView(const Rect& frame, Point hitPoint, QorTextField* field, bool required)
    : View(frame), required_(required), hitPoint_(hitPoint) {
  if (!field) MIRA_CONSISTENCY_FAILURE();
  isAccessibilityElement = true;
  accessibilityLabel = field->getFullyQualifiedName();
  setClipsToBounds(true);
  opaque = false;
  setBackgroundColor(mira::platform::Color::clearColor());
  // The inner view fills the container, so it takes the bounds, not the frame. The hit point goes
  // in unconverted, still in the coordinates of the container's superview; enterWindow converts it
  // once the view hierarchy exists.
  internal_ = mira::platform::make<QorUIInternalTextView>(bounds(), hitPoint, field);
  addSubview(internal_.get());
}

QorUITextView::~QorUITextView() {
  if (focusIndicator_) focusIndicator_->detach();
}

// The member is emptied before detach runs, so a nested call during the detach finds nothing left
// to take down.
void QorUITextView::detachFocusIndicator() {
  if (!focusIndicator_) return;
  Ref<QorUIFocusIndicator> indicator = std::move(focusIndicator_);
  focusIndicator_ = nullptr;
  indicator->detach();
}

// The text is handed over first, while the frame is still up. The local reference keeps the
// container alive if the field drops it during the commit.
void QorUITextView::commit() {
  Ref<QorUITextView> keep(this);
  internal_->commit();
  detachFocusIndicator();
}

// An empty selection gives the plain caret. Otherwise the box spans both ends: carets at (10, 0)
// and (50, 20), each 2 by 20, join to (10, 0) with size 42 by 40.
Rect QorUITextView::caretRect() const {
  const TextRange s = internal_->selectedRange();
  const Rect r = internal_->caretRectForPosition(s.location).unionWith(internal_->caretRectForPosition(s.end()));
  return convertRectFromView(r, internal_.get());
}

void QorUITextView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  if (focusIndicator_) focusIndicator_->fieldViewFrameDidChange();
}

void QorUITextView::layoutSubviews() { internal_->setFrame(bounds()); }

// This also runs after leaving a window, when there is nothing to set up. An earlier frame is
// detached first, so a move straight from one window to another does not leave two.
void QorUITextView::didMoveToWindow() {
  if (!window()) return;
  detachFocusIndicator();
  focusIndicator_ = QorUIFocusIndicator::initWithFieldView(this, required_);
}

void QorUITextView::willMoveToWindow(mira::ui::Window* window) {
  if (!window && this->window()) detachFocusIndicator();
}

MiraPlatformView::IntegralRect QorUITextView::getQorRect(talvoreader::QorDocViewManager* manager) {
  return internal_ ? internal_->getQorRect(manager) : IntegralRect{};
}

// --- The editing view ---

QorUIInternalTextView::QorUIInternalTextView(const Rect& frame, Point hitPoint, QorTextField* field)
    : TextView(frame), field_(field), hitPoint_(hitPoint) {
  if (!field_) MIRA_CONSISTENCY_FAILURE();
  // The member holds the reference that keeps the delegate alive for as long as the view uses it.
  retainedDelegate_ = mira::platform::make<QorUITextViewDelegate>();
  setDelegate(retainedDelegate_.get());
  inputAccessoryView = nullptr;
  setScrollEnabled(true);
  QorWidgetHandler* handler = field_->getWidgetHandler();
  toolbar_ = MiraFormsKeyboardToolbarViewController::initWithWidgetHandler(handler);
  inputAccessoryView = Ref<mira::ui::View>(toolbar_->view());
  // Without a date pattern both date members stay null, and later code tests them for that.
  if (hasDateFormat()) {
    dateInput_ = QorUIDateInput::dateInputWithDelegate(this);
    dateView_ = mira::platform::make<QorUIDateView>(this, toolbar_.get(), dateInput_.get());
  }
  setBackgroundColor(mira::platform::Color::clearColor());
  opaque = false;
  previousField_ = mira::platform::make<QorPreviousField>(handler);
}

// The delegate is cleared first so that no callback reaches a half-destroyed view.
QorUIInternalTextView::~QorUIInternalTextView() {
  setDelegate(nullptr);
  if (dateInput_) dateInput_->detach();
}

bool QorUIInternalTextView::isLastWidget() const {
  if (!field_) return true;
  return !field_->getWidgetHandler()->hasNextWidget();
}

std::string QorUIInternalTextView::pdfDateFormat() const {
  return field_ ? field_->getDateFormatString() : std::string();
}

// Before system version 7.1 the platform scroll flag is left as it was, and only the line test in
// shouldChangeText holds the text to the box.
void QorUIInternalTextView::setDoNotScroll(bool doNotScroll) {
  doNotScroll_ = doNotScroll;
  if (!UIDevice_BuildingBlocks::isSystemVersionLessThanVersion(UIDeviceConstants::iOSSystem7Point1()))
    setScrollEnabled(!doNotScroll);
}

void QorUIInternalTextView::setFont(Ref<mira::platform::Font> font) {
  TextView::setFont(std::move(font));
  setContentInset({});
}

// A margin padding of 4 on a screen of scale 2 gives m = 2, so the insets are top 4, left 2,
// bottom 0, right 2. Without a field they are all zero.
void QorUIInternalTextView::setContentInset(const mira::ui::EdgeInsets&) {
  const double m = field_ ? double(field_->getMarginPadding()) / zqdev::mainScreenScale() : 0;
  textContainerInset = {};
  textContainerInset = {2 * m, m, 0, m};
  setNeedsLayout();
}

void QorUIInternalTextView::commit() {
  Ref<QorUIInternalTextView> keep(this);
  if (field_) field_->commit(QorZqString(TextView::text()));
  if (dateInput_) dateInput_->detach();
}

// --- Keystrokes ---

bool QorUIInternalTextView::keyDown(const mira::ui::KeyPress& key) {
  // Only a bare Tab during editing is inserted as text, to be caught by the filter. Shift+Tab has
  // a modifier and goes to the base class.
  if (key.key == mira::ui::Key::Tab && key.modifiers == 0 && isEditing() && editable) {
    insertText("\t");
    return true;
  }
  return TextView::keyDown(key);
}

// Checks run in order: the lone Tab, the keystroke script, the line limit, then the length limit.
// A false result means the platform must leave the text alone, either because the change is
// refused or because it was already dealt with here.
bool QorUIInternalTextView::shouldChangeText(TextRange range, const std::string& replacement) {
  if (!field_) return false;
  Ref<QorUIInternalTextView> keep(this);
  // Only a replacement that is exactly one Tab moves the focus; a pasted text containing a Tab
  // goes on to the script.
  if (replacement == "\t") {
    QorWidgetHandler* handler = field_->getWidgetHandler();
    if (isLastWidget()) handler->deactivateWidget();
    else handler->nextWidget();
    return false;
  }
  const QorKeystroke k = QorRunKeystroke(*field_, TextView::text(), range, replacement);
  bool accepted = k.accepted;
  const bool modified = k.modified;
  const std::string& change = k.change;
  const std::string& proposed = k.proposed;
  // An edit that neither removes nor inserts anything skips both limits.
  if (accepted && (range.length != 0 || !change.empty())) {
    if (doNotScroll_) {
      // Lines are counted in the text container's width; the box is the view's height inside the
      // container's insets. A single line taller than the box is allowed.
      const mira::ui::EdgeInsets in = textContainerInset;
      const double width = std::max(1.0, bounds().size.width - in.left - in.right);
      const double height = frame().size.height - (in.top + in.bottom);
      mira::platform::TextStyle style{font(), textColor(), textAlignment(),
                                      mira::platform::LineBreakMode::ByWordWrapping, 0, isSecureTextEntry()};
      const double h = mira::platform::measureText(proposed, style, {width, 0}).height;
      const double lineHeight = font()->lineHeight();
      // Rounding absorbs small measuring differences: a height of 59 with a line height of 20
      // counts as 3 lines, and in a box 50 high it is refused.
      const double lines = lineHeight > 0 ? std::round(h / lineHeight) : 0;
      if (lines >= 2 && h > height) return false;
    }
    // The limit applies to the whole resulting text, not to the inserted part. With a limit of 5,
    // a text of 8 units cannot be shortened to 7, but can be to 5.
    if (maxLen_ != 0) accepted = QorUtf16Length(proposed) <= maxLen_;
  }
  // The rewritten text is set here, so the platform must be told no, or it would apply the
  // original replacement on top of it.
  if (accepted && modified) {
    TextView::setText(proposed);
    setSelectedRange({range.location + change.size(), 0});
    return false;
  }
  return accepted;
}

void QorUIInternalTextView::textDidChange() {
  if (!field_) return;
  Ref<QorUIInternalTextView> keep(this);
  field_->onTextDidChange(QorZqString(TextView::text()));
  scrollContainerToVisible();
}

// Two scrolls are needed: the first moves the text inside this view, the second moves the page so
// that the container shows.
void QorUIInternalTextView::selectionDidChange() {
  scrollRangeToVisible(selectedRange());
  scrollContainerToVisible();
}

void QorUIInternalTextView::scrollContainerToVisible() {
  auto* container = dynamic_cast<QorUITextView*>(superview());
  if (!container) return;
  UIView_MiraPanAndZoomScrollView::scrollToVisibleInContainingPanAndZoomScrollView(*container);
}

// --- The window sequence ---

void QorUIInternalTextView::willMoveToWindow(mira::ui::Window* window) {
  // Acts only on leaving the window, not on entering or on changing windows.
  if (window || !this->window()) return;
  Ref<QorUIInternalTextView> keep(this);
  if (field_) field_->executeBlurAction();
  if (previousField_ && previousField_->superview()) previousField_->removeFromSuperview();
}

void QorUIInternalTextView::didMoveToWindow() {
  if (window()) enterWindow();
}

// The insets are set before the focus is taken because the caret placement below subtracts them.
void QorUIInternalTextView::enterWindow() {
  Ref<QorUIInternalTextView> keep(this);
  toolbar_->updateButtonState();
  if (mira::ui::View* parent = superview()) parent->addSubview(previousField_.get());
  setContentInset({});
  if (canBecomeFirstResponder()) {
    // The caret follows the tap only if the focus was taken and neither coordinate is -1. The tap
    // is in the coordinates of the container's superview, hence two levels up.
    if (becomeFirstResponder() && hitPoint_.x != -1 && hitPoint_.y != -1 && superview() && superview()->superview()) {
      const Point p = convertPointFromView(hitPoint_, superview()->superview());
      const mira::ui::EdgeInsets in = textContainerInset;
      mira::platform::TextStyle style{font(), textColor(), textAlignment(),
                                      mira::platform::LineBreakMode::ByWordWrapping, 0, isSecureTextEntry()};
      // Width and style match the wrapping of the shown text, so the index falls on the tapped
      // character. With insets left 2 and top 4, a tap at (12, 30) is looked up at (10, 26).
      const double width = std::max(1.0, bounds().size.width - in.left - in.right);
      setSelectedRange({mira::platform::characterIndexAtPoint(TextView::text(), style, width,
                                                              {p.x - in.left, p.y - in.top}),
                        0});
    }
  } else if (dateView_) {
    dateView_->becomeFirstResponder();
  } else {
    scrollContainerToVisible();
  }
  if (field_) field_->executeFocusAction();
}

// Refusing the focus for a date field is what sends enterWindow to the date view.
bool QorUIInternalTextView::canBecomeFirstResponder() const {
  if (hasDateFormat()) return false;
  return TextView::canBecomeFirstResponder();
}

bool QorUIInternalTextView::becomeFirstResponder() {
  const bool became = QorTakeFocusInPlace(*this, [this] { return TextView::becomeFirstResponder(); });
  scrollContainerToVisible();
  return became;
}

bool QorUIInternalTextView::canResignFirstResponder() const {
  return QorFieldMayResign(TextView::canResignFirstResponder(), field_);
}

bool QorUIInternalTextView::resignFirstResponder() {
  Ref<QorUIInternalTextView> keep(this);
  return QorFieldResigned(TextView::resignFirstResponder(), field_);
}

// --- Over the page ---

MiraPlatformView::IntegralRect QorUIInternalTextView::getQorRect(talvoreader::QorDocViewManager*) {
  if (!field_) return {};
  // The scaled size is divided by the screen scale, so 24 on a scale of 2 becomes a 12-point font.
  // A size of zero or less keeps the present font. Going through setFont also recomputes the
  // insets.
  const float size = field_->getScaledFontSize(0) / zqdev::mainScreenScale();
  if (size > 0) setFont(font()->fontWithSize(size));
  const QorRect r = field_->getFieldScrollBounds();
  return {r.x0, r.y0, r.x1, r.y1};
}
