/*
 * Lays out and draws two bars: a navigation bar showing the top item of a stack, and a toolbar
 * showing a row of items. Both get their item views from MakeBarItemView, whose label and image
 * views turn a finished touch into the item's action or a given callback. A change to the
 * navigation stack goes through rebuild, which discards the old views and makes new ones;
 * layoutSubviews then positions them by the sizes they were made with. Pushing and popping ask the
 * delegate first and tell it afterwards, while setItems replaces the stack without asking.
 */
#include "platform/uikit/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Value.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

using platform::make;

namespace {

constexpr double kMargin = 8;
constexpr double kItemSpacing = 8;
const Color kBarColor = Color::rgba(0.97, 0.97, 0.97, 1);
const Color kBlackBarColor = Color::rgba(0.11, 0.11, 0.12, 1);
const Color kHairline = Color::rgba(0.7, 0.7, 0.7, 1);

// The view of a titled or image item: sends the item's action when a touch ends inside it.
template <class Base>
class BarItemView : public Base {
 public:
  // `tapped`, when given, takes the place of the item's own action. The item is held weakly, so
  // the view does not keep it alive.
  BarItemView(BarButtonItem* item, std::function<void()> tapped) : item_(item), tapped_(std::move(tapped)) {}
  void touchesBegan(const TouchSet& touches, const Event&) override {
    if (!touches.empty()) pressedAt_ = touches[0]->locationInWindow();
  }
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesCancelled(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet& touches, const Event&) override {
    // Released over the item as the person sees it (the bar may be sliding in or out), or where it
    // was pressed: a bar that slides away under a still pointer does not take the press back.
    if (touches.empty() || !touches[0]->window()) return;
    const Point at = touches[0]->locationInWindow();
    View* over = touches[0]->window()->hitTest(at);
    // A release 6 points across and 8 down from the press is 10 away and still counts as still.
    // Window coordinates are used because the bar itself may be moving.
    const bool still = std::hypot(at.x - pressedAt_.x, at.y - pressedAt_.y) <= kStillDistance;
    if (!still && (!over || (over != this && !over->isDescendantOfView(this)))) return;
    // The back button depends on this: its item may be a temporary that is gone once rebuild
    // returns, and then the callback is all that is left.
    if (tapped_) return tapped_();
    if (auto item = item_.lock()) item->sendAction();
  }

 private:
  // How far a press may wander and still be where it began, in points.
  static constexpr double kStillDistance = 10;
  platform::Weak<BarButtonItem> item_;
  std::function<void()> tapped_;
  Point pressedAt_;
};
using BarItemLabel = BarItemView<Label>;
using BarItemImage = BarItemView<ImageView>;

void DrawBarBackground(const Rect& bounds, bool hairlineAtBottom, const Color& fill = kBarColor) {
  auto* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  ctx->setFillColor(fill);
  ctx->fillRect(bounds);
  ctx->setFillColor(kHairline);
  // The line is half a point high; the flag puts it along the bottom edge, otherwise it runs along
  // the top.
  ctx->fillRect(Rect::make(0, hairlineAtBottom ? bounds.size.height - 0.5 : 0, bounds.size.width, 0.5));
}

}  // namespace

void ShowBarItemEnabled(const BarButtonItem& item, View& view) {
  // Custom views keep the look their owner gave them, and spaces have nothing to show.
  if (item.customView() || item.isSpace()) return;
  if (auto* label = dynamic_cast<Label*>(&view)) {
    label->setTextColor(item.enabled ? Color::rgba(0, 0.48, 1, 1) : Color::lightGrayColor());
  } else {
    // An image has no text colour to change, so it is dimmed as a whole.
    view.setAlpha(item.enabled ? 1 : 0.35);
  }
  // A disabled button is left out of the accessibility tree.
  view.isAccessibilityElement = item.enabled;
}

// Returns the view for one item, unframed by any bar: its size is set here and its position by the
// bar's layoutSubviews. `tapped` has no effect for a custom view or a space.
Ref<View> MakeBarItemView(BarButtonItem& item, std::function<void()> tapped) {
  if (item.customView()) {
    // A label the custom view already has wins over the item's.
    if (item.customView()->accessibilityLabel.empty()) item.customView()->accessibilityLabel = item.accessibilityLabel;
    return Ref<View>(item.customView());
  }
  if (item.isSpace()) {
    // A space is a clear view of the item's width. Toolbar's layout replaces that width for a
    // flexible one.
    auto v = make<View>(Rect::make(0, 0, item.width, 1));
    v->opaque = false;
    v->setBackgroundColor(Color::clearColor());
    return v;
  }
  Ref<View> view;
  // A title takes precedence: the image is used when there is no title to display.
  if (item.image && item.displayTitle().empty()) {
    auto image = make<BarItemImage>(&item, std::move(tapped));
    image->setImage(item.image);
    image->sizeToFit();
    view = image;
  } else {
    auto label = make<BarItemLabel>(&item, std::move(tapped));
    label->setText(item.displayTitle());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->sizeToFit();
    view = label;
  }
  view->opaque = false;
  view->setBackgroundColor(Color::clearColor());
  view->accessibilityLabel = item.accessibilityLabel;
  ShowBarItemEnabled(item, *view);
  // Comes after sizeToFit, which would otherwise undo the fixed width. A width of 0 leaves the
  // natural size.
  if (item.width > 0) view->setFrame(Rect::make(0, 0, item.width, view->frame().size.height));
  return view;
}

// ---- navigation bar ----

NavigationBar::NavigationBar() : NavigationBar(Rect::make(0, 0, 320, kHeight)) {}

// The flexible bottom margin keeps the bar at the top of its superview when that grows.
NavigationBar::NavigationBar(const Rect& frame) : View(frame) { setAutoresizingMask(FlexibleWidth | FlexibleBottomMargin); }

void NavigationBar::setItems(std::vector<Ref<NavigationItem>> items) {
  items_ = std::move(items);
  rebuild();
}

bool NavigationBar::pushNavigationItem(Ref<NavigationItem> item, bool) {
  if (!item) return false;
  // The delegate may release the bar during its calls; this reference keeps it valid until the
  // method returns.
  Ref<NavigationBar> keep(this);
  if (delegate && !delegate->shouldPushItem(*this, item.get())) return false;
  items_.push_back(item);
  rebuild();
  if (delegate) delegate->didPushItem(*this, item.get());
  return true;
}

Ref<NavigationItem> NavigationBar::popNavigationItem(bool) {
  // The bottom item stays: with one item or none there is nothing to go back to, and null is
  // returned, as it is when the delegate refuses.
  if (items_.size() < 2) return nullptr;
  Ref<NavigationBar> keep(this);
  Ref<NavigationItem> top = items_.back();
  if (delegate && !delegate->shouldPopItem(*this, top.get())) return nullptr;
  // The delegate may have changed the items meanwhile: pop what is on top only if it still is.
  if (items_.empty() || items_.back() != top) return nullptr;
  items_.pop_back();
  rebuild();
  if (delegate) delegate->didPopItem(*this, top.get());
  return top;
}

void NavigationBar::rebuild() {
  // The old views leave the bar before new ones are made, since a title view or custom view may be
  // the same object and is then added again.
  for (Ref<View>* v : {&title_, &back_}) {
    if (*v) (*v)->removeFromSuperview();
    *v = nullptr;
  }
  for (auto* list : {&left_, &right_}) {
    for (const Ref<View>& v : *list) v->removeFromSuperview();
    list->clear();
  }
  NavigationItem* top = topItem();
  // With an empty stack the bar is left without views.
  if (!top) return setNeedsLayout();
  if (top->titleView) {
    title_ = top->titleView;
  } else {
    auto label = make<Label>();
    label->opaque = false;
    label->setBackgroundColor(Color::clearColor());
    label->setFont(platform::Font::boldSystemFontOfSize(17));
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setText(top->title);
    label->sizeToFit();
    title_ = label;
  }
  addSubview(title_.get());
  // Left items of the top item take the place of the back button, even when there is an item
  // below.
  if (!top->leftBarButtonItems.empty()) {
    for (const Ref<BarButtonItem>& i : top->leftBarButtonItems) {
      left_.push_back(MakeBarItemView(*i));
      i->setView(left_.back().get());
    }
  } else if (NavigationItem* below = backItem(); below && !top->hidesBackButton) {
    Ref<BarButtonItem> item = below->backBarButtonItem;
    // The back button is named after the item it leads to, or "Back" if that has no title.
    if (!item) item = make<BarButtonItem>(below->title.empty() ? std::string("Back") : below->title, nullptr);
    back_ = MakeBarItemView(*item, [this] {
      // An owner that sets onBack takes over the whole step, and the bar does not pop by itself.
      if (onBack) onBack();
      else popNavigationItem(true);
    });
    // A text button gets an arrow in front and must be measured again, as it is now wider. An
    // image back button is not a Label and stays as it is.
    if (auto* l = dynamic_cast<Label*>(back_.get())) {
      l->setText("\u2039 " + l->text());
      l->sizeToFit();
    }
    addSubview(back_.get());
  }
  for (const Ref<BarButtonItem>& i : top->rightBarButtonItems) {
    right_.push_back(MakeBarItemView(*i));
    i->setView(right_.back().get());
  }
  for (auto* list : {&left_, &right_})
    for (const Ref<View>& v : *list) addSubview(v.get());
  setNeedsLayout();
  setNeedsDisplay();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // Sets the position and keeps the size, centring the view vertically.
  auto centreY = [&](View* v, double x) {
    const Size s = v->frame().size;
    v->setFrame(Rect::make(x, (b.size.height - s.height) / 2, s.width, s.height));
  };
  // `left` and `right` close in on the room for the title. In a 320-point bar, a back button of 60
  // moves left to 8 + 60 + 8 = 76, and a right item of 40 moves right to 312 - 40 - 8 = 264.
  double left = kMargin;
  if (back_) {
    centreY(back_.get(), left);
    left += back_->frame().size.width + kItemSpacing;
  }
  for (const Ref<View>& v : left_) {
    centreY(v.get(), left);
    left += v->frame().size.width + kItemSpacing;
  }
  double right = b.size.width - kMargin;
  // Placed from the right edge inwards, so the first right item is the outermost.
  for (const Ref<View>& v : right_) {
    right -= v->frame().size.width;
    centreY(v.get(), right);
    right -= kItemSpacing;
  }
  if (title_) {
    // Centred in the bar when it fits between the items, else centred in the room left.
    double w = std::min(title_->frame().size.width, std::max(0.0, right - left));
    double x = (b.size.width - w) / 2;
    // With 76 and 264 as limits, a title of 100 stays centred at 110, while one of 180 would start
    // at 70 and is moved to 76. The inner max keeps the bounds in order when there is no room.
    x = std::clamp(x, left, std::max(left, right - w));
    const double h = title_->frame().size.height;
    title_->setFrame(Rect::make(x, (b.size.height - h) / 2, w, h));
  }
}

void NavigationBar::setBarStyle(BarStyle style) {
  // Key-value observers need the write enclosed by this call and didChangeValueForKey below.
  willChangeValueForKey("barStyle");
  barStyle_ = style;
  setNeedsDisplay();
  didChangeValueForKey("barStyle");
}

platform::Value NavigationBar::valueForKey(const std::string& key) const {
  // The style is handed out as an integer; other keys go to View.
  if (key == "barStyle") return platform::Value(int64_t(barStyle_));
  return View::valueForKey(key);
}

void NavigationBar::drawRect(const Rect&) {
  auto* ctx = platform::GraphicsContext::current();
  // A background image replaces both fill and hairline. Without one, barTintColor goes before the
  // colour of the bar style.
  if (!backgroundImage || !ctx)
    return DrawBarBackground(bounds(), !shadowImage,
                             barTintColor.value_or(barStyle_ == BarStyle::Black ? kBlackBarColor : kBarColor));
  ctx->drawImageInRect(bounds(), *backgroundImage);
}

// ---- toolbar ----

Toolbar::Toolbar() : Toolbar(Rect::make(0, 0, 320, kHeight)) {}

// The flexible top margin keeps the toolbar at the bottom of its superview.
Toolbar::Toolbar(const Rect& frame) : View(frame) { setAutoresizingMask(FlexibleWidth | FlexibleTopMargin); }

void Toolbar::setItems(std::vector<Ref<BarButtonItem>> items, bool animated) {
  // Has to run before items_ is replaced, because the old views are reached through the old items.
  for (const Ref<BarButtonItem>& i : items_)
    if (i->view()) i->view()->removeFromSuperview();
  items_ = std::move(items);
  for (const Ref<BarButtonItem>& i : items_) {
    Ref<View> v = MakeBarItemView(*i);
    i->setView(v.get());
    addSubview(v.get());
    if (animated) {
      // Fades in to the item's own look: a disabled item stays dimmed.
      const double rest = v->alpha();
      PerformWithoutAnimation([&] { v->setAlpha(0); });
      View::animateWithDuration(0.25, [&] { v->setAlpha(rest); });
    }
  }
  setNeedsLayout();
}

void Toolbar::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // Fixed widths first, then the room left is shared by the flexible spaces.
  double used = 0;
  size_t flexible = 0;
  for (const Ref<BarButtonItem>& i : items_) {
    if (i->isFlexibleSpace()) ++flexible;
    else if (i->view()) used += i->view()->frame().size.width;
  }
  // Spaces count as items here, so a flexible space has a gap on both sides when it stands between
  // two buttons.
  const double gaps = items_.empty() ? 0 : kItemSpacing * double(items_.size() - 1);
  // In a 320-point bar with buttons of 60 and 40 around one flexible space, used is 100 and gaps
  // 16, so room is 320 - 16 - 100 - 16 = 188. The second button then starts at 272 and ends at
  // 312, the right margin. Several flexible spaces share the room equally, and it is 0 when the
  // items fill the bar.
  const double room = std::max(0.0, b.size.width - 2 * kMargin - used - gaps);
  const double flex = flexible ? room / double(flexible) : 0;
  double x = kMargin;
  for (const Ref<BarButtonItem>& i : items_) {
    View* v = i->view();
    if (!v) continue;
    const double w = i->isFlexibleSpace() ? flex : v->frame().size.width;
    const double h = v->frame().size.height;
    v->setFrame(Rect::make(x, (b.size.height - h) / 2, w, h));
    x += w + kItemSpacing;
  }
}

void Toolbar::setBarStyle(BarStyle style) {
  willChangeValueForKey("barStyle");
  barStyle_ = style;
  setNeedsDisplay();
  didChangeValueForKey("barStyle");
}

platform::Value Toolbar::valueForKey(const std::string& key) const {
  if (key == "barStyle") return platform::Value(int64_t(barStyle_));
  return View::valueForKey(key);
}

void Toolbar::drawRect(const Rect&) {
  // The toolbar has its hairline on top, facing the content above it.
  DrawBarBackground(bounds(), false, barTintColor.value_or(barStyle_ == BarStyle::Black ? kBlackBarColor : kBarColor));
}

}  // namespace mira::ui
