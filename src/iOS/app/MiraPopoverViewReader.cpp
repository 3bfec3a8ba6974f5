/*
 * Lays out a column of views in a bubble, decides which presses belong to it and closes it on the
 * others. showAtPoint stores the action rectangle and index, which takesPoint and tapped test
 * later. A press meets two checks: the window observer set in didMoveToWindow dismisses the bubble
 * when the press is elsewhere, and hitTest claims the bubble's own presses for the tap and pan
 * recognizers. These paths all close through dismissPopover, which tells the delegate. The action
 * rectangle is in the parent view's coordinates, so points are converted before they are compared
 * with it.
 */
#include "app/MiraPopoverViewReader.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/NSNotification+BuildingBlocks.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/Window.h"

using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::View;

namespace {
// Space around the column inside the bubble.
constexpr double kInset = 10;
}  // namespace

// Makes the column before the base class is built, so that the base and column_ get the same view.
MiraPopoverViewReader::MiraPopoverViewReader() : MiraPopoverViewReader(make<View>()) {}

// The base is initialised before the members, so column.get() is read before std::move empties the
// parameter.
MiraPopoverViewReader::MiraPopoverViewReader(Ref<View> column) : PopoverView(column.get()), column_(std::move(column)) {
  column_->opaque = false;
  column_->setBackgroundColor(mira::platform::Color::clearColor());
  // A dark bubble, so the white text of its labels shows.
  if (bubble()) bubble()->fillColor = mira::platform::Color::rgba(0.15, 0.15, 0.15, 0.92);
  mira::platform::Weak<MiraPopoverViewReader> weak(this);
  auto pan = make<mira::ui::PanGestureRecognizer>(this, [weak](mira::ui::GestureRecognizer* g) {
    auto self = weak.lock();
    // Only the start of a pan counts; its later moves would ask for the dismissal again.
    if (self && g->state() == mira::ui::GestureRecognizerState::Began) self->panGestureReceived();
  });
  addGestureRecognizer(pan.get());
  auto tap = make<mira::ui::TapGestureRecognizer>(this, [weak](mira::ui::GestureRecognizer* g) {
    auto self = weak.lock();
    if (self && g->state() == mira::ui::GestureRecognizerStateRecognized) self->tapped(g->locationInView(self.get()));
  });
  addGestureRecognizer(tap.get());
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::platform::Application::kDidChangeStatusBarOrientationNotification, nullptr,
      [weak](const mira::platform::Notification& n) {
        if (auto self = weak.lock()) self->didChangeOrientation(n);
      });
}

MiraPopoverViewReader::~MiraPopoverViewReader() {
  // The observer was registered under this object, so this one call removes it.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  stopWatchingPresses();
}

// An all-zero actionRect_ means there is no action rectangle, and then only the bubble's content
// takes presses. Without a parent view the point is compared unconverted.
bool MiraPopoverViewReader::takesPoint(Point point) const {
  const Rect content = bubble()->convertRectToView(bubble()->contentRect(), this);
  if (content.containsPoint(point)) return true;
  const Point inParent = superview() ? convertPointToView(point, superview()) : point;
  return actionRect_ != Rect{} && actionRect_.containsPoint(inParent);
}

void MiraPopoverViewReader::didMoveToWindow() {
  PopoverView::didMoveToWindow();
  // Runs on entering, changing and leaving a window. Dropping the old observer first leaves at
  // most one registered, and none once window() is null.
  stopWatchingPresses();
  mira::ui::Window* w = window();
  if (!w) return;
  // A press elsewhere takes the bubble away before the press is delivered, so it reaches what it
  // was aimed at.
  watched_ = mira::platform::Weak<mira::ui::Window>(w);
  mira::platform::Weak<MiraPopoverViewReader> weak(this);
  pressObserver_ = w->addEventObserver([weak](const mira::ui::WindowEvent& e) {
    auto self = weak.lock();
    // Acts only on the start of a press, and only while the bubble is shown and in a window, which
    // the conversion below needs.
    if (!self || e.phase != mira::ui::WindowEvent::Phase::Began || !self->isShown() || !self->window()) return;
    const Point p = self->convertPointFromView(e.location, self->window());
    if (!self->takesPoint(p)) self->dismissPopover(true);
  });
}

void MiraPopoverViewReader::stopWatchingPresses() {
  // The window may be gone already, in which case there is nothing to remove. A pressObserver_ of
  // 0 means none is registered, so calling this twice does no harm.
  if (auto w = watched_.lock(); w && pressObserver_) w->removeEventObserver(pressObserver_);
  watched_ = nullptr;
  pressObserver_ = 0;
}

Ref<MiraPopoverViewReader> MiraPopoverViewReader::showReaderPopoverAtPoint(Point point, View* view,
                                                                           const std::vector<Ref<View>>& views,
                                                                           Rect actionRect, int32_t actionIndex,
                                                                           MiraPopoverViewReaderDelegate* delegate) {
  auto popover = make<MiraPopoverViewReader>();
  // Set before showing, so the delegate is in place for anything that showing sets off.
  popover->delegate = delegate;
  popover->showAtPoint(point, view, views, actionRect, actionIndex);
  return popover;
}

void MiraPopoverViewReader::showAtPoint(Point point, View* view, const std::vector<Ref<View>>& views, Rect actionRect,
                                        int32_t actionIndex) {
  actionRect_ = actionRect;
  actionIndex_ = actionIndex;
  // The popover can be shown again with other views; those of the last showing must leave the
  // column first.
  for (const Ref<View>& v : views_) v->removeFromSuperview();
  views_.clear();
  // The views in a column, in order, each centred; a view of flexible width takes the widest.
  double widest = 0, height = 0;
  for (const Ref<View>& v : views) {
    // Null entries are skipped, so the index given to the delegate counts the views kept: of {a,
    // null, b}, a tap on b reports 1.
    if (!v) continue;
    widest = std::max(widest, v->frame().size.width);
    views_.push_back(v);
  }
  double y = kInset;
  for (const Ref<View>& v : views_) {
    // Views 100 and 60 wide and 20 and 30 high: the second, if not flexible, gets x = 10 + (100 -
    // 60) / 2 = 30 and y = 10 + 20 = 30. The column becomes 120 by 70, with kInset on all sides.
    Rect f = v->frame();
    if (v->autoresizingMask() & mira::ui::FlexibleWidth) f.size.width = widest;
    f.origin = {kInset + (widest - f.size.width) / 2, y};
    v->setFrame(f);
    column_->addSubview(v.get());
    y += f.size.height;
  }
  height = y + kInset;
  column_->setFrame(Rect::make(0, 0, widest + 2 * kInset, height));
  // A rectangle of no size makes the arrow point at the exact point.
  showAtRect(Rect::make(point.x, point.y, 0, 0), view, mira::ui::PopoverArrowDirectionAny, true);
}

Ref<mira::ui::Label> MiraPopoverViewReader::labelViewForPopoverWithText(const std::string& text, float fontSize,
                                                                       float maxWidth) {
  auto label = make<mira::ui::Label>();
  label->setText(text);
  label->setTextColor(mira::platform::Color::whiteColor());
  label->setBackgroundColor(mira::platform::Color::clearColor());
  label->opaque = false;
  label->setNumberOfLines(0);
  label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  label->setFont(mira::platform::Font::boldSystemFontOfSize(fontSize));
  mira::platform::TextStyle style;
  style.font = mira::platform::Font::boldSystemFontOfSize(fontSize);
  style.numberOfLines = 0;
  style.lineBreakMode = mira::platform::LineBreakMode::ByWordWrapping;
  const mira::platform::Size s = mira::platform::measureText(text, style, {maxWidth, 0});
  // Rounded up, so that 81.2 becomes 82; a frame a fraction too narrow could wrap the last word or
  // cut off a line.
  label->setFrame(Rect::make(0, 0, std::ceil(s.width), std::ceil(s.height)));
  label->accessibilityLabel = text;
  return label;
}

void MiraPopoverViewReader::dismissPopover(bool animated) {
  // A bubble that isn't shown is left alone, and its delegate isn't told again.
  if (!isShown()) return;
  // Dismissing can release the last reference to this object, which the delegate call below still
  // needs.
  Ref<MiraPopoverViewReader> keep(this);
  dismiss(animated);
  if (delegate) delegate->popoverViewDidDismiss(*this);
}

void MiraPopoverViewReader::panGestureReceived() { dismissPopover(true); }

void MiraPopoverViewReader::didChangeOrientation(const mira::platform::Notification& notification) {
  if (NSNotification_BuildingBlocks::orientationEffectivelyChanged(notification)) dismissPopover(true);
}

View* MiraPopoverViewReader::hitTest(Point point) {
  if (!isShown()) return nullptr;
  // Calls View's version directly, not PopoverView's, so the rules below alone decide what the
  // bubble takes.
  View* v = View::hitTest(point);
  // Buttons in the bubble handle their own taps; a tap on the bubble or on the button it points
  // at is the bubble's. Everything else (a click, the wheel) goes to what lies beneath.
  if (v && dynamic_cast<mira::ui::Control*>(v)) return v;
  // Remembered for keyDown, which has no point of its own. Points over a control in the bubble
  // return earlier and don't change it.
  if (v) lastPoint_ = point;
  return v && takesPoint(point) ? this : nullptr;
}

// Only the bubble's content keeps a key from the view beneath; over the action rectangle the key
// is still passed on.
bool MiraPopoverViewReader::keyDown(const mira::ui::KeyPress& key) {
  const Rect content = bubble()->convertRectToView(bubble()->contentRect(), this);
  if (content.containsPoint(lastPoint_)) return false;
  return keyDownBeneath(lastPoint_, key);
}

// A tap on a view of the column reports its index and leaves the bubble open, and one between the
// views does nothing. The reference held here covers a delegate that lets go of the popover in its
// callback.
void MiraPopoverViewReader::tapped(Point p) {
  Ref<MiraPopoverViewReader> keep(this);
  const Rect content = bubble()->convertRectToView(bubble()->contentRect(), this);
  if (content.containsPoint(p)) {
    for (size_t i = 0; i < views_.size(); ++i) {
      if (views_[i]->convertRectToView(views_[i]->bounds(), this).containsPoint(p)) {
        if (delegate) delegate->popoverViewDidSelectItemAtIndex(*this, static_cast<int32_t>(i));
        return;
      }
    }
    return;
  }
  // Outside the bubble: the action rectangle (in the parent view, whose bounds this view covers).
  const Point inParent = superview() ? convertPointToView(p, superview()) : p;
  // The choice is reported before the dismissal, so the delegate hears of the selection first and
  // of the closing second.
  if (actionRect_ != Rect{} && actionRect_.containsPoint(inParent) && delegate)
    delegate->popoverViewDidSelectItemAtIndex(*this, actionIndex_);
  dismissPopover(true);
}
