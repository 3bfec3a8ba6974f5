/*
 * Lets the user pick from a choice field's options, through a table popover or a list in the
 * keyboard area, and writes the pick back to the delegate. The picker's constructor settles which
 * of the two it is. A pick comes in through tableResultProc or didTapRow and goes out through
 * setSelectedIndexes with reporting_ raised, so that a selectionDidChange it causes does not
 * rebuild what the user is touching. Changes made elsewhere arrive at selectionDidChange, and the
 * Clear notification reaches both the picker and the list. Once detach has run, the picker has no
 * delegate and its callbacks do nothing.
 */
#include "forms_ui/QorUIChoiceInput.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "BuildingBlocks/iOS/Categories/NSArray+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/PVTextSelectionProperties.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIDisplayTable.h"
#include "forms_ui/MiraFormsKeyboardToolbarViewController.h"
#include "forms_ui/QorUIWidgetView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Window.h"
#include "talvoreader/iOS/MiraApp.h"

using mira::platform::Color;
using mira::platform::make;
using mira::platform::NotificationCenter;
using mira::platform::Rect;
using mira::platform::Ref;

namespace {

// The picker and the list both add and remove their observers under this name; a removal under
// another name would leave the observer in place.
std::string ClearNotification() {
  return MiraFormsKeyboardToolbarViewControllerConstants::notificationFormsClearFieldButtonPressed();
}

// The list's background: white of brightness 0.99 at the top to 0.66 at the bottom.
class GradientBackground : public mira::ui::View {
 public:
  void drawRect(const Rect&) override {
    mira::platform::GraphicsContext* context = mira::platform::GraphicsContext::current();
    if (!context) return;
    const Rect b = bounds();
    // One band per two points of height, and at least one, so that the step below does not divide
    // by zero: 200 points give 100 bands of 2 points.
    const int bands = std::max(1, int(b.size.height / 2));
    const double step = b.size.height / bands;
    for (int i = 0; i < bands; ++i) {
      // The first band has t = 0 and the last t = 1; a single band would divide by zero and takes
      // the top brightness. Halfway, t = 0.5 gives 0.825.
      const double t = bands == 1 ? 0 : double(i) / (bands - 1);
      context->setFillColor(Color::white(0.99 + (0.66 - 0.99) * t));
      // The extra half point runs under the next band, which is painted over it, so no seam shows
      // between two bands.
      context->fillRect(Rect::make(b.origin.x, b.origin.y + i * step, b.size.width, step + 0.5));
    }
  }
};

// Null without a resource bundle; inputViewWithDelegate then does without overlays.
Ref<mira::platform::Image> ResourceImage(const char* name) {
  const mira::platform::Bundle* bundle = talvoreader::MiraApp::resourceBundle();
  return bundle ? UIImage_BuildingBlocks::imageNamedBundle(name, *bundle) : nullptr;
}

}  // namespace

// --- The picker ---

Ref<QorUIChoiceInput> QorUIChoiceInput::choiceInputWithDelegate(QorUIChoiceInputDelegate* delegate) {
  return make<QorUIChoiceInput>(delegate);
}

QorUIChoiceInput::QorUIChoiceInput(QorUIChoiceInputDelegate* delegate)
    : delegate_(delegate), delegateView_(delegate ? delegate->choiceSpawningView() : nullptr) {
  // The list asks this picker for its rows. The reference returned here ends with the statement,
  // so the container lives on only if the delegate holds it.
  if (inKeyboardArea() && delegate) {
    delegate->setChoiceInputView(QorUIChoiceInputView::inputViewWithDelegate(this).get());
    phoneInput_ = true;
  }
  // The callback holds a bare pointer to the picker, so stopObserving has to run before the picker
  // is gone.
  NotificationCenter::defaultCenter().addObserver(this, ClearNotification(), nullptr,
                                                  [this](const mira::platform::Notification&) { clearFieldPressed(); });
  observing_ = true;
}

QorUIChoiceInput::~QorUIChoiceInput() {
  stopObserving();
  if (popover_) popover_->dismissPopoverAnimated(false);
}

// delegate_ is a bare pointer, and the weak view stands in for its lifetime. A delegate that had
// no spawning view at construction counts as absent from the start.
QorUIChoiceInputDelegate* QorUIChoiceInput::choiceInputDelegate() const {
  return delegateView_.lock() ? delegate_ : nullptr;
}

// Both detach and the destructor come here; the flag turns the second call into a no-op.
void QorUIChoiceInput::stopObserving() {
  if (!observing_) return;
  observing_ = false;
  NotificationCenter::defaultCenter().removeObserver(this, ClearNotification());
}

void QorUIChoiceInput::presentNow() {
  // Closing the old popover and asking the delegate run code outside the picker, which could drop
  // its last reference midway.
  Ref<QorUIChoiceInput> keep(this);
  // The old popover goes first, even when the delegate turns out to be gone, so there is at most
  // one. Its replacement reads the options and the selection as they are now.
  dismissNow();
  QorUIChoiceInputDelegate* delegate = choiceInputDelegate();
  if (!delegate) return;
  std::vector<std::string> options = delegate->options();
  const std::vector<unsigned> selected = delegate->selectedIndexes();
  mira::ui::View* spawning = delegate->choiceSpawningView();
  const Rect where = spawning ? spawning->bounds() : Rect::make(0, 0, 0, 0);
  popover_ = TablePopover::displayTableUsingUIPopover(std::move(options), std::nullopt, delegate->multiSelect(),
                                                      std::vector<uint64_t>(selected.begin(), selected.end()), where,
                                                      spawning, &QorUIChoiceInput::tableResultProc, this);
  // A new popover has not been closed by a pick yet, so a Clear may show it again.
  closedByPick_ = false;
  // The forms bar over the keyboard stays in reach while the popover is shown (its Clear shows the
  // popover again).
  if (auto* widget = dynamic_cast<QorUIWidgetView*>(spawning)) {
    if (mira::ui::View* bar = widget->inputAccessoryView(); bar && bar->window())
      popover_->passthroughViews.push_back(Ref<mira::ui::View>(bar));
  }
  // The picker shows itself again after a turn; the popover does nothing of its own.
  popover_->orientationChangeBehavior = MiraBaseUIPopoverController::OrientationChangeNothing;
}

// The result object is the picker that presentNow handed to the popover. With the picker or its
// delegate gone, the answer is dropped.
void QorUIChoiceInput::tableResultProc(const std::vector<uint32_t>& chosen, mira::platform::Object* resultObject) {
  Ref<QorUIChoiceInput> input(dynamic_cast<QorUIChoiceInput*>(resultObject));
  QorUIChoiceInputDelegate* delegate = input ? input->choiceInputDelegate() : nullptr;
  if (!delegate) return;
  // Set before the delegate hears of the pick, so that a Clear handled from then on finds the
  // popover closed for good. Multiple selection leaves it unset.
  if (!delegate->multiSelect()) input->closedByPick_ = true;
  input->reporting_ = true;
  delegate->setSelectedIndexes(std::vector<unsigned>(chosen.begin(), chosen.end()));
  input->reporting_ = false;
}

bool QorUIChoiceInput::dismissNow() {
  if (!popover_) return false;
  // The member is emptied before the dismissal, so code that the dismissal runs finds no popover
  // here and cannot close it twice.
  Ref<MiraBaseUIPopoverController> popover = std::move(popover_);
  popover_ = nullptr;
  // Asked before the dismissal, which would make the answer false.
  const bool shown = popover->isPopoverVisible();
  popover->dismissPopoverAnimated(false);
  return shown;
}

// A popover answers for itself; the list counts as visible while its container is in a window.
bool QorUIChoiceInput::isInputVisible() {
  if (inPopover()) return popover_ && popover_->isPopoverVisible();
  QorUIChoiceInputDelegate* delegate = choiceInputDelegate();
  mira::ui::View* input = delegate ? delegate->choiceInputView() : nullptr;
  return input && input->window();
}

bool QorUIChoiceInput::isTargetVisible() {
  QorUIChoiceInputDelegate* delegate = choiceInputDelegate();
  mira::ui::View* spawning = delegate ? delegate->choiceSpawningView() : nullptr;
  mira::ui::Window* window = spawning ? spawning->window() : nullptr;
  if (!window) return false;
  // Both rectangles are in window coordinates (a null view stands for the window), so a field
  // scrolled wholly outside the window is not visible.
  return spawning->convertRectToView(spawning->bounds(), nullptr).intersects(window->bounds());
}

// A popover closed by the Clear's question is still held with closedByPick_ false, and comes back.
// One closed by a single-choice pick is held with the flag true and stays closed. After dismissNow
// none is held and nothing is shown.
void QorUIChoiceInput::clearFieldPressed() {
  // The phone list reloads itself on the same notification.
  if (popover_ && (popover_->isPopoverVisible() || !closedByPick_)) presentNow();
}

void QorUIChoiceInput::selectionDidChange() {
  // The change is the picker's own: the popover has its marks already, and the list reloads itself
  // in didSelectRowAtIndexPath.
  if (reporting_) return;
  if (popover_ && popover_->isPopoverVisible()) {
    // The popover took its options and marks when it was made, so a new selection needs a new
    // popover.
    presentNow();
    return;
  }
  QorUIChoiceInputDelegate* delegate = phoneInput_ ? choiceInputDelegate() : nullptr;
  mira::ui::View* container = delegate ? delegate->choiceInputView() : nullptr;
  // A list outside a window needs nothing now, as it reloads when it enters one.
  if (!container || !container->window()) return;
  for (const Ref<mira::ui::View>& sub : container->subviews())
    if (auto* list = dynamic_cast<QorUIChoiceInputView*>(sub.get())) list->reloadData();
}

void QorUIChoiceInput::detach() {
  Ref<QorUIChoiceInput> keep(this);
  stopObserving();
  if (popover_) {
    Ref<MiraBaseUIPopoverController> popover = std::move(popover_);
    popover_ = nullptr;
    popover->dismissPopoverAnimated(true);
  }
  if (phoneInput_) {
    if (QorUIChoiceInputDelegate* delegate = choiceInputDelegate()) {
      // The list holds a bare pointer to this picker and may outlive it in the view tree, so the
      // pointer is cleared before the container is let go.
      if (auto* container = delegate->choiceInputView()) {
        for (const Ref<mira::ui::View>& sub : container->subviews())
          if (auto* list = dynamic_cast<QorUIChoiceInputView*>(sub.get())) list->clearChoiceDelegate();
      }
      delegate->setChoiceInputView(nullptr);
    }
    phoneInput_ = false;
  }
  // Cleared last, because the steps above still reach the delegate through choiceInputDelegate.
  delegate_ = nullptr;
  delegateView_ = nullptr;
  QorUIAutoscrollAwareInput::detach();
}

int QorUIChoiceInput::numberOfRowsInChoiceInputView() {
  QorUIChoiceInputDelegate* delegate = choiceInputDelegate();
  // The cap keeps the conversion to int from turning negative.
  return delegate ? int(std::min<size_t>(delegate->options().size(), INT32_MAX)) : 0;
}

// A row outside the options, such as one asked for after they shrank, gets an empty title.
std::string QorUIChoiceInput::titleForRow(int row) {
  QorUIChoiceInputDelegate* delegate = choiceInputDelegate();
  if (!delegate || row < 0 || size_t(row) >= delegate->options().size()) return {};
  return delegate->options()[size_t(row)];
}

bool QorUIChoiceInput::rowIsChecked(int row) {
  QorUIChoiceInputDelegate* delegate = choiceInputDelegate();
  if (!delegate || row < 0) return false;
  const std::vector<unsigned> selected = delegate->selectedIndexes();
  return std::find(selected.begin(), selected.end(), unsigned(row)) != selected.end();
}

// In multiple selection a new row is appended and a marked one removed: with {4}, a tap on 1 gives
// {4, 1}, and a tap on 4 then gives {1}. In single selection a tap on the chosen row sets it again
// and does not clear it.
void QorUIChoiceInput::didTapRow(int row) {
  QorUIChoiceInputDelegate* delegate = choiceInputDelegate();
  if (!delegate || row < 0) return;
  const unsigned r = unsigned(row);
  Ref<QorUIChoiceInput> keep(this);
  reporting_ = true;
  if (delegate->multiSelect()) {
    const std::vector<unsigned> selected = delegate->selectedIndexes();
    if (std::find(selected.begin(), selected.end(), r) != selected.end()) {
      delegate->setSelectedIndexes(NSArray_BuildingBlocks::arrayByRemovingObject(selected, r));
    } else {
      std::vector<unsigned> more = selected;
      more.push_back(r);
      delegate->setSelectedIndexes(more);
    }
  } else {
    delegate->setSelectedIndexes({r});
  }
  reporting_ = false;
}

// --- The cell ---

void MyUITableViewCell::drawRect(const Rect& rect) {
  mira::platform::GraphicsContext* context = mira::platform::GraphicsContext::current();
  if (!context) return;
  // The cell's own drawing carries its check mark here.
  TableViewCell::drawRect(rect);
  // Drawn after the cell's own look so that both lines lie over it. In a rectangle 44 high, the
  // grey line takes 42 to 43 and the white one 43 to 44.
  context->setFillColor(Color::white(0.6, 0.6));
  context->fillRect(Rect::make(rect.origin.x, rect.size.height - 2, rect.size.width, 1));
  context->setFillColor(Color::white(1, 0.75));
  context->fillRect(Rect::make(rect.origin.x, rect.size.height - 1, rect.size.width, 1));
}

// --- The phone list ---

Ref<MiraInputViewContainerView> QorUIChoiceInputView::inputViewWithDelegate(QorUIChoiceInputViewDelegate* delegate) {
  Ref<mira::platform::Image> portrait = ResourceImage("mp_g_listview_portrait_ios");
  Ref<mira::platform::Image> landscape = ResourceImage("mp_g_listview_landscape_ios");
  // The container takes both overlays or neither.
  if (!portrait || !landscape) portrait = landscape = nullptr;
  Ref<MiraInputViewContainerView> container =
      MiraInputViewContainerView::initWithOverlayPortraitImage(std::move(portrait), std::move(landscape));
  const Rect b = container->bounds();
  // Eight points are left free above and below. The width is replaced next, which leaves the list
  // off centre until setCenter moves it.
  Rect frame = b.insetBy(0, 8);
  frame.size.width = kWidth;
  auto list = make<QorUIChoiceInputView>(frame, delegate);
  list->setAutoresizingMask(mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin |
                            mira::ui::FlexibleHeight);
  list->setCenter({b.midX(), b.midY()});
  // The light gradient behind the list.
  auto gradient = make<GradientBackground>();
  // Copied after the list has been centred, so the two cover the same area.
  gradient->setFrame(list->frame());
  gradient->setAutoresizingMask(list->autoresizingMask());
  // Added before the list so that it lies behind it; the list's clear background lets it show.
  container->addSubview(gradient.get());
  container->addSubview(list.get());
  return container;
}

QorUIChoiceInputView::QorUIChoiceInputView(const Rect& frame, QorUIChoiceInputViewDelegate* delegate)
    : TableView(frame, mira::ui::TableViewStyle::Plain), choiceDelegate_(delegate) {
  // The table is its own delegate and data source; the destructor takes both back before the
  // object goes.
  setDelegate(this);
  setDataSource(this);
  setBackgroundColor(Color::clearColor());
  separatorStyle = mira::ui::TableViewCellSeparatorStyle::None;
  setAutoresizingMask(mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin |
                      mira::ui::FlexibleHeight);
  registerCellFactory(kCellIdentifier, [](const std::string& identifier) -> Ref<mira::ui::TableViewCell> {
    return make<MyUITableViewCell>(mira::ui::TableViewCellStyle::Default, identifier);
  });
  NotificationCenter::defaultCenter().addObserver(this, ClearNotification(), nullptr,
                                                  [this](const mira::platform::Notification&) { reloadData(); });
  observing_ = true;
}

QorUIChoiceInputView::~QorUIChoiceInputView() {
  stopObserving();
  setDelegate(nullptr);
  setDataSource(nullptr);
}

void QorUIChoiceInputView::stopObserving() {
  if (!observing_) return;
  observing_ = false;
  NotificationCenter::defaultCenter().removeObserver(this, ClearNotification());
}

void QorUIChoiceInputView::willMoveToWindow(mira::ui::Window* window) {
  TableView::willMoveToWindow(window);
  // Off screen the rows need no reload on a Clear, since entering a window reloads them.
  if (!window) stopObserving();
}

void QorUIChoiceInputView::didMoveToWindow() {
  TableView::didMoveToWindow();
  // Loaded once in the window, at the size the keyboard area gives it.
  if (window()) reloadData();
}

int QorUIChoiceInputView::numberOfRowsInSection(mira::ui::TableView&, int) {
  return choiceDelegate_ ? choiceDelegate_->numberOfRowsInChoiceInputView() : 0;
}

Ref<mira::ui::TableViewCell> QorUIChoiceInputView::cellForRowAtIndexPath(mira::ui::TableView&,
                                                                        mira::ui::IndexPath indexPath) {
  // A reused cell still carries its last row's look, so the text, check mark and colour are set
  // for unmarked rows too.
  Ref<mira::ui::TableViewCell> cell = dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
  const bool checked = choiceDelegate_ && choiceDelegate_->rowIsChecked(indexPath.row);
  mira::ui::Label* label = cell->textLabel();
  label->setText(choiceDelegate_ ? choiceDelegate_->titleForRow(indexPath.row) : std::string());
  label->setFont(mira::platform::Font::boldSystemFontOfSize(18));
  // One line, cut with an ellipsis.
  label->setNumberOfLines(1);
  label->setLineBreakMode(mira::platform::LineBreakMode::ByTruncatingTail);
  label->accessibilityLabel = label->text();
  cell->setAccessoryType(checked ? mira::ui::TableViewCellAccessoryType::Checkmark
                                 : mira::ui::TableViewCellAccessoryType::None);
  label->setTextColor(checked ? PVTextSelectionProperties::selectedChoiceTextColor() : Color::blackColor());
  return cell;
}

void QorUIChoiceInputView::didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) {
  // The tap reaches the delegate, whose reaction may take this list off the screen while it is
  // still working.
  Ref<QorUIChoiceInputView> keep(this);
  if (choiceDelegate_) choiceDelegate_->didTapRow(indexPath.row);
  // Moves the check marks, since selectionDidChange passes over the picker's own changes.
  reloadData();
}
