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

const std::vector<std::pair<const char*, const char*>>& StandardActions() {
  static const std::vector<std::pair<const char*, const char*>> actions = {
      {"Cut", "cut:"}, {"Copy", "copy:"}, {"Paste", "paste:"}, {"Select", "select:"}, {"Select All", "selectAll:"},
      {"Delete", "delete:"}};
  return actions;
}

// The bar of items.
class MenuView : public View {
 public:
  explicit MenuView(std::vector<std::string> titles) : titles_(std::move(titles)) {
    opaque = false;
    setBackgroundColor(Color::clearColor());
    double w = 0;
    for (const std::string& t : titles_) {
      widths_.push_back(platform::measureText(t, ItemStyle()).width + 2 * kItemPadding);
      w += widths_.back();
    }
    setFrame(Rect::make(0, 0, w, kHeight));
  }
  void drawRect(const Rect&) override {
    auto* ctx = platform::GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(Color::rgba(0.1, 0.1, 0.1, 0.92));
    ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(bounds(), 7));
    ctx->fillPath();
    double x = 0;
    for (size_t i = 0; i < titles_.size(); ++i) {
      if (i > 0) {
        ctx->setFillColor(Color::rgba(1, 1, 1, 0.3));
        ctx->fillRect(Rect::make(x, 0, 0.5, kHeight));
      }
      const Size s = platform::measureText(titles_[i], ItemStyle());
      platform::drawText(*ctx, titles_[i], Rect::make(x, (kHeight - s.height) / 2, widths_[i], s.height), ItemStyle());
      x += widths_[i];
    }
  }
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesCancelled(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet& touches, const Event&) override {
    if (touches.empty()) return;
    const Point p = touches[0]->locationInView(this);
    if (!pointInside(p)) return;
    double x = 0;
    for (size_t i = 0; i < widths_.size(); ++i) {
      if (p.x < x + widths_[i]) return MenuController::sharedMenuController().performItem(i);
      x += widths_[i];
    }
  }

 private:
  std::vector<std::string> titles_;
  std::vector<double> widths_;
};

void Post(const char* name) { platform::NotificationCenter::defaultCenter().postNotificationName(name); }

}  // namespace

MenuController& MenuController::sharedMenuController() {
  static MenuController* shared = new MenuController();
  return *shared;
}

MenuController::MenuController() = default;

void MenuController::setTargetRect(const Rect& rect, View* view) {
  targetRect_ = rect;
  targetView_ = view;
  if (visible_) update();
}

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
  shown_ = performable();
  if (!window || shown_.empty()) return setMenuVisible(false);
  std::vector<std::string> titles;
  for (const Ref<MenuItem>& i : shown_) titles.push_back(i->title);
  if (menuView_) menuView_->removeFromSuperview();
  menuView_ = make<MenuView>(titles);
  const Rect target = view->convertRectToView(targetRect_, nullptr);
  const Rect b = window->bounds();
  Rect f = menuView_->frame();
  f.size.width = std::min(f.size.width, b.size.width - 2 * kGap);
  f.origin.x = std::clamp(target.origin.x + target.size.width / 2 - f.size.width / 2, kGap,
                          std::max(kGap, b.size.width - kGap - f.size.width));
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
    if (performable().empty()) return;
    Post(kWillShowMenuNotification);
    visible_ = true;
    update();
    if (!visible_) return;
    if (animated && menuView_) {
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
  if (!visible_ || index >= shown_.size()) return;
  const std::string action = shown_[index]->action;
  Responder* target = targetFor(action);
  setMenuVisible(false, true);
  if (target) {
    Ref<Responder> keep(target);
    target->performAction(action, nullptr);
  }
}

}  // namespace mira::ui
