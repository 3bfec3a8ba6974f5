/*
 * Builds a list of buttons, shows it in a window of its own or in a popover, and takes it down
 * while telling the delegate. Showing ends in begin(), which marks the sheet visible and stores a
 * strong reference; a tap runs through buttonTapped and dismissWithClickedButtonIndex to finish(),
 * which drops that reference. A showing starts only while visible_ is clear, and a dismissal only
 * while visible_ is set and dismissing_ is clear. Button views last from one showing to its
 * finish(), while titles, disabled indices and added subviews stay for the next.
 */
#include "platform/uikit/ActionSheet.h"

#include <algorithm>

#include "platform/foundation/Timer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {

using platform::make;

namespace {
// These strong references keep a shown sheet alive when its caller lets go of it. begin() adds one
// and finish() removes it.
std::vector<Ref<ActionSheet>>& Visible() {
  static std::vector<Ref<ActionSheet>> sheets;
  return sheets;
}
bool OnTablet() { return Screen::mainScreen().profile().idiom == platform::UserInterfaceIdiom::Pad; }
constexpr double kPopoverWidth = 272;
}  // namespace

ActionSheet::ActionSheet(std::string title, ActionSheetDelegate* delegate, const std::string& cancelButtonTitle,
                         const std::string& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : delegate(delegate), title_(std::move(title)) {
  // Indices follow the order in which titles are pushed. "Delete" with "Copy" and "Share" and then
  // "Cancel" gives 0, 1, 2 and 3; without a destructive title the others start at 0. An empty
  // title adds no button and leaves its index at -1.
  if (!destructiveButtonTitle.empty()) {
    destructiveIndex_ = int(titles_.size());
    titles_.push_back(destructiveButtonTitle);
  }
  for (const std::string& t : otherButtonTitles) titles_.push_back(t);
  if (!cancelButtonTitle.empty()) {
    cancelIndex_ = int(titles_.size());
    titles_.push_back(cancelButtonTitle);
  }
}

ActionSheet::~ActionSheet() = default;

std::string ActionSheet::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? titles_[size_t(index)] : std::string();
}

Button* ActionSheet::buttonAtIndex(int index) const {
  // Tests the views rather than the titles, because buttons_ is empty while nothing is shown and
  // holds null for a cancel button left out of a popover.
  return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)].get() : nullptr;
}

View* ActionSheet::sheetView() const {
  if (sheet_) return sheet_.get();
  return popover_ && popover_->contentViewController() ? popover_->contentViewController()->view() : nullptr;
}

// Makes a fresh list for each showing, stacking from the top and taking the final height from the
// running y. A title 16 points high moves y to 40, and three buttons then end at 172.
Ref<View> ActionSheet::buildList(double width, bool includeCancel) {
  auto list = make<View>(Rect::make(0, 0, width, 0));
  list->setBackgroundColor(blackTranslucent ? Color::rgba(0.1, 0.1, 0.1, 0.92) : Color::rgba(0.97, 0.97, 0.97, 1));
  double y = 0;
  if (!title_.empty()) {
    auto label = make<Label>();
    label->setText(title_);
    label->setFont(platform::Font::systemFontOfSize(13));
    label->setTextColor(Color::grayColor());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setNumberOfLines(0);
    label->opaque = false;
    label->setBackgroundColor(Color::clearColor());
    const Size s = label->sizeThatFits({width - 32, 0});
    label->setFrame(Rect::make(16, 12, width - 32, s.height));
    label->setAutoresizingMask(FlexibleWidth);
    list->addSubview(label.get());
    y = s.height + 24;
  }
  // Sized for the full set of titles, so a skipped cancel button leaves a null entry and the other
  // indices still match titles_.
  buttons_.assign(titles_.size(), nullptr);
  for (int i = 0; i < numberOfButtons(); ++i) {
    if (i == cancelIndex_ && !includeCancel) continue;
    auto b = Button::buttonWithType(ButtonType::System);
    b->setTitle(titles_[size_t(i)], ControlStateNormal);
    b->accessibilityLabel = titles_[size_t(i)];
    if (i == destructiveIndex_) b->setTitleColor(Color::rgba(1, 0.23, 0.19, 1), ControlStateNormal);
    else if (blackTranslucent) b->setTitleColor(Color::whiteColor(), ControlStateNormal);
    b->font = i == cancelIndex_ ? platform::Font::boldSystemFontOfSize(18) : platform::Font::systemFontOfSize(18);
    b->setTitleColor(Color::grayColor(), ControlStateDisabled);
    b->setEnabled(isButtonEnabled(i));
    b->setFrame(Rect::make(0, y, width, kButtonHeight));
    b->setAutoresizingMask(FlexibleWidth);
    // The sheet owns the button and the button owns this handler, so a strong reference here would
    // form a cycle.
    platform::Weak<ActionSheet> weak(this);
    b->addTarget(ControlEventTouchUpInside, [weak, i](Control&) {
      if (auto self = weak.lock()) self->buttonTapped(i);
    });
    list->addSubview(b.get());
    buttons_[size_t(i)] = b;
    y += kButtonHeight;
  }
  list->setFrame(Rect::make(0, 0, width, y));
  // Added after the buttons so that they lie on top, and after the height is fixed so that they do
  // not change it.
  for (const Ref<View>& v : extraSubviews_) list->addSubview(v.get());
  return list;
}

// disabled_ holds each index at most once. It is the lasting record from which buildList sets up
// new buttons; the view, if one exists, is updated as well.
void ActionSheet::setButtonEnabled(int index, bool enabled) {
  if (index < 0 || index >= numberOfButtons()) return;
  const auto at = std::find(disabled_.begin(), disabled_.end(), index);
  if (enabled && at != disabled_.end()) disabled_.erase(at);
  if (!enabled && at == disabled_.end()) disabled_.push_back(index);
  if (Button* b = buttonAtIndex(index)) b->setEnabled(enabled);
}

bool ActionSheet::isButtonEnabled(int index) const {
  return std::find(disabled_.begin(), disabled_.end(), index) == disabled_.end();
}

std::vector<ActionSheet*> ActionSheet::visibleSheets() {
  std::vector<ActionSheet*> out;
  for (const Ref<ActionSheet>& s : Visible()) out.push_back(s.get());
  return out;
}

bool ActionSheet::keyDown(const KeyPress& key) {
  // A popover's sheet leaves the key alone, as does any modifier or a dismissal already under way.
  if (!visible_ || dismissing_ || popover_ || key.modifiers != 0 || !key.is(Key::Escape)) return false;
  if (cancelIndex_ >= 0) buttonTapped(cancelIndex_);
  else dismissWithClickedButtonIndex(-1, true);
  return true;
}

void ActionSheet::begin() {
  visible_ = true;
  dismissing_ = false;
  Visible().emplace_back(this);
}

void ActionSheet::addSubview(View* view) {
  if (!view) return;
  // The reference kept here lets buildList add the view again at the next showing.
  extraSubviews_.emplace_back(view);
  if (View* shown = sheetView()) shown->addSubview(view);
}

// Only the size counts, and on a phone only the height, cut to the window's. In a window 480 high,
// a height of 200 puts the top at 280, and 600 is cut to 480 with the top at 0.
void ActionSheet::setBounds(const Rect& bounds) {
  if (popover_) return popover_->setPopoverContentSize(bounds.size);
  if (!sheet_ || !window_) return;
  const Rect b = window_->bounds();
  const double h = std::min(bounds.size.height, b.size.height);
  sheet_->setFrame(Rect::make(0, b.size.height - h, b.size.width, h));
}

void ActionSheet::showInView(View* view) {
  if (!view) return;
  if (OnTablet()) {
    const Rect b = view->bounds();
    // A one-point rectangle in the middle makes the popover point at the view's centre.
    return showFromRect(Rect::make(b.size.width / 2, b.size.height / 2, 1, 1), view, true);
  }
  showFromRect(view->bounds(), view, true);
}

// Does nothing when the sheet is already up or the view is in no window. The rectangle matters
// only to the popover; the phone's sheet spans the screen's width.
void ActionSheet::showFromRect(const Rect& rect, View* view, bool animated) {
  if (visible_ || !view || !view->window()) return;
  if (OnTablet()) {
    auto content = make<ViewController>();
    Ref<View> list = buildList(kPopoverWidth, false);
    content->setView(list.get());
    popover_ = make<PopoverController>(content.get());
    popover_->delegate = this;
    popover_->setPopoverContentSize(list->frame().size);
    begin();
    popover_->presentPopoverFromRect(rect, view, PopoverArrowDirectionAny, animated);
    return;
  }
  // From the bottom of the screen, over a dimmed background in a window of its own.
  previousKey_ = Window::keyWindow();
  window_ = make<Window>(Screen::mainScreen().bounds());
  window_->windowLevel = WindowLevelAlert;
  window_->opaque = false;
  window_->setBackgroundColor(Color::rgba(0, 0, 0, 0.4));
  const Rect b = window_->bounds();
  sheet_ = buildList(b.size.width, true);
  const double h = sheet_->frame().size.height;
  sheet_->setFrame(Rect::make(0, b.size.height - h, b.size.width, h));
  sheet_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
  window_->addSubview(sheet_.get());
  window_->makeKeyAndVisible();
  begin();
  if (!animated) return;
  const Point c = sheet_->center();
  // The sheet is put one height lower without animation and then slides to its place. On a screen
  // 480 high, a sheet of 172 has its centre at 394 and starts from 566, with its top just at the
  // screen's edge.
  PerformWithoutAnimation([&] { sheet_->setCenter({c.x, c.y + h}); });
  View::animateWithDuration(kSlideDuration, [&] { sheet_->setCenter(c); });
}

void ActionSheet::showFromBarButtonItem(BarButtonItem* item, bool animated) {
  View* v = item ? item->view() : nullptr;
  if (!v) return;
  // The popover is tied to the item itself here, not to a rectangle. When the sheet is already
  // visible or the item's view is in no window, the call falls through to showFromRect, which
  // returns.
  if (OnTablet() && !visible_ && v->window()) {
    auto content = make<ViewController>();
    Ref<View> list = buildList(kPopoverWidth, false);
    content->setView(list.get());
    popover_ = make<PopoverController>(content.get());
    popover_->delegate = this;
    popover_->setPopoverContentSize(list->frame().size);
    begin();
    popover_->presentPopoverFromBarButtonItem(item, PopoverArrowDirectionAny, animated);
    return;
  }
  showFromRect(v->bounds(), v, animated);
}

void ActionSheet::showFromToolbar(Toolbar* toolbar) {
  if (!toolbar) return;
  if (OnTablet()) return showFromRect(toolbar->bounds(), toolbar, true);
  showInView(toolbar);
}

void ActionSheet::buttonTapped(int index) {
  if (!visible_ || dismissing_ || !isButtonEnabled(index)) return;
  // The delegate may drop its last reference to the sheet inside the callback. If it dismisses the
  // sheet itself, the call below finds the dismissal begun or done and returns.
  Ref<ActionSheet> keep(this);
  if (delegate) delegate->clickedButtonAtIndex(*this, index);
  dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated) {
  if (!visible_ || dismissing_) return;
  Ref<ActionSheet> keep(this);
  // Set before the delegate is told, so a dismissal asked for from within the callback is ignored.
  dismissing_ = true;
  if (delegate) delegate->willDismissWithButtonIndex(*this, index);
  if (popover_) {
    popover_->dismissPopoverAnimated(animated);
    if (!animated) return finish(index);
    // finish() waits for the popover's fade. The timer's block holds the sheet alive until then.
    platform::Timer::scheduledTimerWithTimeInterval(PopoverController::kFadeDuration, false,
                                                    [keep, index](platform::Timer&) { keep->finish(index); });
    return;
  }
  if (!animated || !sheet_) return finish(index);
  const double h = sheet_->frame().size.height;
  View::animateWithDuration(kSlideDuration, [&] {
    sheet_->setCenter({sheet_->center().x, sheet_->center().y + h});
    window_->setBackgroundColor(Color::clearColor());
  }, [keep, index](bool) { keep->finish(index); });
}

// For a dismissal begun by the popover itself, tells the delegate the click and the coming
// dismissal; finish() follows from the did-dismiss call. During a dismissal by code it only
// agrees, so the delegate is not told twice.
bool ActionSheet::popoverControllerShouldDismissPopover(PopoverController&) {
  if (!visible_ || dismissing_) return true;
  Ref<ActionSheet> keep(this);
  dismissing_ = true;
  if (delegate) delegate->clickedButtonAtIndex(*this, cancelIndex_);
  if (delegate) delegate->willDismissWithButtonIndex(*this, cancelIndex_);
  return true;
}

void ActionSheet::popoverControllerDidDismissPopover(PopoverController&) {
  if (visible_) finish(cancelIndex_);
}

// The visible_ test makes a second call for the same showing harmless, as when both the popover
// and the timer report the end.
void ActionSheet::finish(int index) {
  if (!visible_) return;
  Ref<ActionSheet> keep(this);
  if (sheet_) sheet_->removeFromSuperview();
  sheet_ = nullptr;
  window_ = nullptr;
  const std::vector<Window*> windows = Window::windows();
  // previousKey_ is a bare pointer whose window may have gone meanwhile, so it is used only if the
  // list of windows still has it.
  if (previousKey_ && std::find(windows.begin(), windows.end(), previousKey_) != windows.end()) previousKey_->makeKeyWindow();
  previousKey_ = nullptr;
  // Cut first, so a popover still held elsewhere no longer calls into this sheet.
  if (popover_) popover_->delegate = nullptr;
  popover_ = nullptr;
  buttons_.clear();
  visible_ = false;
  dismissing_ = false;
  // The state is cleared by now, so the delegate sees isVisible() false and no button views. The
  // reference in Visible() goes last, and keep carries the object to the end of the function.
  if (delegate) delegate->didDismissWithButtonIndex(*this, index);
  std::erase_if(Visible(), [this](const Ref<ActionSheet>& s) { return s.get() == this; });
}

}  // namespace mira::ui
