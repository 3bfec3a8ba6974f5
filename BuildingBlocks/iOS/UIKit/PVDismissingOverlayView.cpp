/*
 * Lays a clear view over a window so that a touch outside one chosen view runs a block and removes
 * the overlay. hitTest decides who gets a touch, and touchesBegan handles those the overlay keeps.
 * The menu view below is separate: it turns numbered selector names back into an index and passes
 * that to execute.
 */
#include "BuildingBlocks/iOS/UIKit/PVDismissingOverlayView.h"

#include <optional>

#include "platform/uikit/Window.h"

using mira::platform::Point;
using mira::platform::Ref;
using mira::ui::View;
using mira::ui::Window;

namespace {

// The application's own window: the first normal-level window, else the key window.
Window* ApplicationWindow() {
  for (Window* w : Window::windows()) {
    if (w->windowLevel == mira::ui::WindowLevelNormal) return w;
  }
  return Window::keyWindow();
}

// The index of an indexed action, or nullopt.
std::optional<unsigned> IndexOf(const std::string& action) {
  for (unsigned i = 0; i < MiraUIMenuControllerView::kActionCount; ++i) {
    if (action == MiraUIMenuControllerView::selectorName(i)) return i;
  }
  return std::nullopt;
}

}  // namespace

PVDismissingOverlayView::PVDismissingOverlayView(View* passThruView, std::function<void()> block)
    : dismissBlock(std::move(block)), passThruView_(passThruView) {
  opaque = false;
  setBackgroundColor(mira::platform::Color::clearColor());
  // Lets the overlay keep covering the window when its bounds change.
  setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
}

Ref<PVDismissingOverlayView> PVDismissingOverlayView::initWithPassThruView(View* passThruView,
                                                                          std::function<void()> block) {
  return mira::platform::make<PVDismissingOverlayView>(passThruView, std::move(block));
}

Ref<PVDismissingOverlayView> PVDismissingOverlayView::overlayViewWithPassThruView(View* passThruView,
                                                                                 std::function<void()> block) {
  auto overlay = initWithPassThruView(passThruView, std::move(block));
  // The window of the pass-through view is preferred. If no window is found, the overlay is
  // returned without being attached.
  Window* window = passThruView && passThruView->window() ? passThruView->window() : ApplicationWindow();
  if (window) {
    overlay->setFrame(window->bounds());
    window->addSubview(overlay.get());
  }
  return overlay;
}

View* PVDismissingOverlayView::hitTest(Point point) {
  if (isHidden() || !pointInside(point)) return nullptr;
  // The point is converted to the other view's coordinates before asking it. When that view is
  // gone or declines the point, the overlay takes the touch itself.
  if (Ref<View> through = passThruView_.lock()) {
    if (View* hit = through->hitTest(through->convertPointFromView(point, this))) return hit;
  }
  return this;
}

void PVDismissingOverlayView::touchesBegan(const mira::ui::TouchSet&, const mira::ui::Event&) {
  // Once removed, the overlay ignores further touches, so they do not run the block again.
  if (!superview()) return;
  // The block may drop the last outside reference, and dismiss still needs the object afterwards.
  Ref<PVDismissingOverlayView> keep(this);
  if (dismissBlock) dismissBlock();
  dismiss();
}

void PVDismissingOverlayView::dismiss() { removeFromSuperview(); }

// Index 2 gives "selectorMiraUIMenuControllerView2:". IndexOf compares against these same strings,
// so both directions follow this one format.
std::string MiraUIMenuControllerView::selectorName(unsigned index) {
  return "selectorMiraUIMenuControllerView" + std::to_string(index) + ":";
}

bool MiraUIMenuControllerView::canPerformAction(const std::string& action, mira::platform::Object*) const {
  return IndexOf(action).has_value();
}

void MiraUIMenuControllerView::performAction(const std::string& action, mira::platform::Object* sender) {
  // An action outside the numbered set is silently ignored.
  if (const std::optional<unsigned> index = IndexOf(action)) execute(sender, *index);
}

void MiraUIMenuControllerView::execute(mira::platform::Object*, unsigned) {}
