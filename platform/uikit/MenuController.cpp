/*
 * Shows one shared bar of edit actions near a target rectangle and sends the tapped action to a
 * responder. setMenuVisible drives it: update asks performable which items have a responder,
 * builds a MenuView from their titles and places it in the target's window. A tap goes from the
 * bar to performItem as an index into shown_, so titles and shown_ must keep the same order. While
 * the menu is up, a new target or another show request runs update again, which replaces the bar
 * and hides the menu if its view has left the window or no item applies.
 */
#include "platform/uikit/MenuController.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Touch.h"
#include "platform/uikit/Window.h"

namespace mira::ui {

using platform::make;

namespace {

constexpr double kHeight = 36;
constexpr double kItemPadding = 12;
constexpr double kGap = 8;

platform::TextStyle ItemStyle() {
  return {platform::Font::systemFontOfSize(14), Color::whiteColor(), platform::TextAlignment::Center,
          platform::LineBreakMode::ByTruncatingTail, 1, false};
}

// The order here is the order on the bar, ahead of the application's items.
const std::vector<std::pair<const char*, const char*>>& StandardActions() {
  static const std::vector<std::pair<const char*, const char*>> actions = {
      {"Cut", "cut:"}, {"Copy", "copy:"}, {"Paste", "paste:"}, {"Select", "select:"}, {"Select All", "selectAll:"},
      {"Delete", "delete:"}};
  return actions;
}

// The bar of items. Items that do not fit the width it is given are shown a page at a time, with an
// arrow at the end of a page that leads to the next one and one at the start that leads back.
class MenuView : public View {
 public:
  MenuView(std::vector<std::string> titles, double maxWidth) : titles_(std::move(titles)) {
    opaque = false;
    setBackgroundColor(Color::clearColor());
    double total = 0;
    for (const std::string& t : titles_) {
      widths_.push_back(platform::measureText(t, ItemStyle()).width + 2 * kItemPadding);
      total += widths_.back();
    }
    size_t first = 0;
    // Splits the items into pages of index ranges, end excluded. With a width of 304 and six items
    // of 70, the first page has 304 - 32 for items and takes three (242 with the arrow). The
    // second needs 32 + 210 = 242 for the rest, so it takes the other three and has no forward
    // arrow.
    while (first < titles_.size()) {
      // Room for the back arrow on later pages and the forward arrow unless the rest fits.
      const double back = first > 0 ? kArrowWidth : 0;
      double rest = 0;
      for (size_t i = first; i < titles_.size(); ++i) rest += widths_[i];
      if (total <= maxWidth || back + rest <= maxWidth) {
        pages_.push_back({first, titles_.size()});
        break;
      }
      size_t last = first;
      // The `last == first` test below puts at least one item on a page, however wide, so the
      // outer loop advances; layoutPage then narrows an item that is too wide.
      double w = back + kArrowWidth;
      while (last < titles_.size() && (last == first || w + widths_[last] <= maxWidth)) w += widths_[last++];
      pages_.push_back({first, last});
      first = last;
    }
    // Without titles there is still one empty page, because layoutPage indexes pages_
    // unconditionally.
    if (pages_.empty()) pages_.push_back({0, 0});
    // Must be set before layoutPage, which limits item widths by it.
    maxWidth_ = maxWidth;
    layoutPage();
  }
  void drawRect(const Rect&) override {
    auto* ctx = platform::GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(Color::rgba(0.1, 0.1, 0.1, 0.92));
    ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(bounds(), 7));
    ctx->fillPath();
    for (const Segment& seg : segments_) {
      // A separator stands at the left edge of each segment except the first.
      if (seg.x > 0) {
        ctx->setFillColor(Color::rgba(1, 1, 1, 0.3));
        ctx->fillRect(Rect::make(seg.x, 0, 0.5, kHeight));
      }
      if (seg.item < 0) {
        drawArrow(*ctx, seg, seg.item == kForward);
        continue;
      }
      const std::string& title = titles_[size_t(seg.item)];
      const Size s = platform::measureText(title, ItemStyle());
      platform::drawText(*ctx, title, Rect::make(seg.x, (kHeight - s.height) / 2, seg.width, s.height), ItemStyle());
    }
  }
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesCancelled(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet& touches, const Event&) override {
    if (touches.empty()) return;
    const Point p = touches[0]->locationInView(this);
    if (!pointInside(p)) return;
    for (const Segment& seg : segments_) {
      // Segments lie side by side from left to right, so the first one whose right edge is beyond
      // the touch is the one hit. Where the touch ended decides, not where it began.
      if (p.x >= seg.x + seg.width) continue;
      if (seg.item == kForward || seg.item == kBack) {
        page_ += seg.item == kForward ? 1 : -1;
        // This rebuilds segments_, the list being walked, so the method has to return straight
        // after it.
        layoutPage();
        return;
      }
      return MenuController::sharedMenuController().performItem(size_t(seg.item));
    }
  }

 private:
  static constexpr int kForward = -1, kBack = -2;
  static constexpr double kArrowWidth = 32;
  struct Segment {
    int item;  // an index into the titles, or an arrow
    double x, width;
  };

  // The current page's segments and the width they take, keeping the bar inside its superview.
  void layoutPage() {
    const auto [first, last] = pages_[page_];
    segments_.clear();
    double x = 0;
    if (page_ > 0) segments_.push_back({kBack, x, kArrowWidth}), x += kArrowWidth;
    for (size_t i = first; i < last; ++i) {
      // The item gets at most what is left after the segments before it and a forward arrow, if
      // the page has one. A title cut short this way is drawn with an ellipsis.
      const double w = std::min(widths_[i], maxWidth_ - x - (page_ + 1 < pages_.size() ? kArrowWidth : 0));
      segments_.push_back({int(i), x, std::max(w, 0.0)});
      x += std::max(w, 0.0);
    }
    if (page_ + 1 < pages_.size()) segments_.push_back({kForward, x, kArrowWidth}), x += kArrowWidth;
    labelItems();
    Rect f = frame();
    f.size = Size{x, kHeight};
    // Pages differ in width, so a turn may push the bar over the right edge: one at x 200 that
    // grows to 150 in a 320-point parent moves to 170. In the constructor there is no superview
    // yet, and update does the placing.
    if (View* parent = superview()) f.origin.x = std::clamp(f.origin.x, 0.0, std::max(0.0, parent->bounds().size.width - x));
    setFrame(f);
    setNeedsDisplay();
  }
  // Each item of the page shown is an accessibility element named by its title, over its place in
  // the bar; touches pass through to the bar, which tells the items apart.
  void labelItems() {
    for (const Ref<View>& label : itemLabels_) label->removeFromSuperview();
    itemLabels_.clear();
    for (const Segment& seg : segments_) {
      if (seg.item < 0) continue;
      auto label = make<View>(Rect::make(seg.x, 0, seg.width, kHeight));
      label->opaque = false;
      label->setBackgroundColor(Color::clearColor());
      label->userInteractionEnabled = false;
      label->isAccessibilityElement = true;
      label->accessibilityLabel = titles_[size_t(seg.item)];
      addSubview(label.get());
      itemLabels_.push_back(label);
    }
  }
  static void drawArrow(platform::GraphicsContext& ctx, const Segment& seg, bool forward) {
    // The triangle is 6 points wide and 12 high, centred in its segment, with its tip on the right
    // for forward and on the left for back.
    const double cx = seg.x + seg.width / 2, cy = kHeight / 2, h = 6;
    platform::BezierPath path;
    path.moveToPoint({forward ? cx - h / 2 : cx + h / 2, cy - h});
    path.addLineToPoint({forward ? cx + h / 2 : cx - h / 2, cy});
    path.addLineToPoint({forward ? cx - h / 2 : cx + h / 2, cy + h});
    path.closePath();
    ctx.setFillColor(Color::whiteColor());
    ctx.addPath(path);
    ctx.fillPath();
  }

  std::vector<std::string> titles_;
  std::vector<double> widths_;
  std::vector<std::pair<size_t, size_t>> pages_;
  std::vector<Segment> segments_;
  std::vector<Ref<View>> itemLabels_;
  size_t page_ = 0;
  double maxWidth_ = 0;
};

void Post(const char* name) { platform::NotificationCenter::defaultCenter().postNotificationName(name); }

}  // namespace

MenuController& MenuController::sharedMenuController() {
  // Created on first use and not deleted, so it stays usable while other static objects are
  // destroyed at exit.
  static MenuController* shared = new MenuController();
  return *shared;
}

MenuController::MenuController() = default;

void MenuController::setTargetRect(const Rect& rect, View* view) {
  targetRect_ = rect;
  targetView_ = view;
  if (visible_) update();
}

// Walks up the chain from the first responder and returns the nearest one that accepts the action,
// or null, also when there is no first responder. The pointer is not owning.
Responder* MenuController::targetFor(const std::string& action) {
  for (Responder* r = Responder::currentFirstResponder(); r; r = r->nextResponder())
    if (r->canPerformAction(action, nullptr)) return r;
  return nullptr;
}

std::vector<Ref<MenuItem>> MenuController::performable() const {
  std::vector<Ref<MenuItem>> out;
  for (const auto& [title, action] : StandardActions())
    if (targetFor(action)) out.push_back(make<MenuItem>(title, action));
  for (const Ref<MenuItem>& item : menuItems)
    if (targetFor(item->action)) out.push_back(item);
  return out;
}

Rect MenuController::menuFrame() const { return menuView_ && visible_ ? menuView_->frame() : Rect{}; }

void MenuController::update() {
  if (!visible_) return;
  auto view = targetView_.lock();
  Window* window = view ? view->window() : nullptr;
  // Worked out afresh on each update, since the first responder and what it can do may have
  // changed.
  shown_ = performable();
  // Covers a target view that is gone, one that is in no window, and a list with nothing to offer.
  if (!window || shown_.empty()) return setMenuVisible(false);
  std::vector<std::string> titles;
  for (const Ref<MenuItem>& i : shown_) titles.push_back(i->title);
  if (menuView_) menuView_->removeFromSuperview();
  // A null view means window coordinates, which the bar needs as a subview of the window.
  const Rect target = view->convertRectToView(targetRect_, nullptr);
  const Rect b = window->bounds();
  menuView_ = make<MenuView>(titles, b.size.width - 2 * kGap);
  Rect f = menuView_->frame();
  f.size.width = std::min(f.size.width, b.size.width - 2 * kGap);
  // Centres the bar on the target, then keeps it kGap from both sides. The inner max keeps the
  // upper bound from falling below the lower one, which std::clamp does not allow.
  f.origin.x = std::clamp(target.origin.x + target.size.width / 2 - f.size.width / 2, kGap,
                          std::max(kGap, b.size.width - kGap - f.size.width));
  // For a target at y 30 with height 20, above is 30 - 8 - 36 = -14, less than the gap, so the
  // default direction uses below, 30 + 20 + 8 = 58.
  const double above = target.origin.y - kGap - kHeight;
  const double below = target.origin.y + target.size.height + kGap;
  if (arrowDirection_ == ArrowUp) f.origin.y = below;
  else if (arrowDirection_ == ArrowDown) f.origin.y = above;
  else f.origin.y = above < kGap ? below : above;  // no room above
  f.origin.y = std::clamp(f.origin.y, kGap, std::max(kGap, b.size.height - kGap - kHeight));
  menuView_->setFrame(f);
  window->addSubview(menuView_.get());
}

void MenuController::setMenuVisible(bool visible, bool animated) {
  if (visible == visible_) {
    if (visible) update();
    return;
  }
  if (visible) {
    // Checked before the first notification, so a menu with nothing to show posts none.
    if (performable().empty()) return;
    Post(kWillShowMenuNotification);
    // Set before update, which returns at once while the menu is hidden.
    visible_ = true;
    update();
    // update may have hidden the menu again, for instance when the target has no window. The hide
    // notifications are out by then, and the did-show one is left out.
    if (!visible_) return;
    if (animated && menuView_) {
      // The start value is set outside the animation so that the fade runs from 0 to 1.
      PerformWithoutAnimation([&] { menuView_->setAlpha(0); });
      View::animateWithDuration(kFadeDuration, [&] { menuView_->setAlpha(1); }, [](bool) { Post(kDidShowMenuNotification); });
    } else {
      Post(kDidShowMenuNotification);
    }
    return;
  }
  Post(kWillHideMenuNotification);
  visible_ = false;
  shown_.clear();
  // Emptying the member first lets a new show build its own bar while this one fades. The
  // completion block holds the old bar until it has been removed.
  Ref<View> menu = std::move(menuView_);
  if (animated && menu) {
    View::animateWithDuration(kFadeDuration, [&] { menu->setAlpha(0); }, [menu](bool) {
      menu->removeFromSuperview();
      Post(kDidHideMenuNotification);
    });
  } else {
    if (menu) menu->removeFromSuperview();
    Post(kDidHideMenuNotification);
  }
}

void MenuController::performItem(size_t index) {
  // visible_ is already false during the fade-out, so a second tap on the fading bar does nothing.
  if (!visible_ || index >= shown_.size()) return;
  // The action is copied and its target looked up before hiding, because setMenuVisible clears
  // shown_.
  const std::string action = shown_[index]->action;
  Responder* target = targetFor(action);
  setMenuVisible(false, true);
  if (target) {
    Ref<Responder> keep(target);
    target->performAction(action, nullptr);
  }
}

}  // namespace mira::ui
