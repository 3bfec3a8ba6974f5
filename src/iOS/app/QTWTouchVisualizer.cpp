/*
 * Draws rings under fingers by listening to the touch events that other windows dispatch. The hook
 * installed by show passes each event to update, which turns window and finger into an identity
 * number, finds or claims the ring tagged with it and moves that ring to the touch. Tag 0 marks a
 * free ring, so identities start at 1. One static window reference holds the state: set means
 * shown, null means hidden.
 */
#include "app/QTWTouchVisualizer.h"

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Touch.h"

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::TouchPhase;

namespace {
Ref<QTWVisualizerWindow>& VisualizerWindow() {
  static Ref<QTWVisualizerWindow> window;
  return window;
}
// Stays true after hide: a second installation would save the visualizer's own hook as the
// previous one and run update twice for an event.
bool gHookInstalled = false;
}  // namespace

// ---- The ring ----

QTWTouchMarkerView::QTWTouchMarkerView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clearColor());
  opaque = false;
}

// Both strokes follow one path, so the narrower white one leaves 1 point of grey on either side.
// In a 30 point frame the oval is 24 wide, and the grey stroke ends 1 point inside the edge.
void QTWTouchMarkerView::drawRect(const Rect&) {
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  const Rect b = bounds();
  const Rect oval = Rect::make(b.origin.x + 3, b.origin.y + 3, b.size.width - 6, b.size.height - 6);
  const auto path = mira::platform::BezierPath::bezierPathWithOvalInRect(oval);
  ctx->saveGState();
  ctx->setStrokeColor(Color::grayColor());
  ctx->setLineWidth(4);
  ctx->addPath(path);
  ctx->strokePath();
  ctx->setStrokeColor(Color::whiteColor());
  ctx->setLineWidth(2);
  ctx->addPath(path);
  ctx->strokePath();
  ctx->restoreGState();
}

// ---- The window ----

QTWVisualizerWindow::QTWVisualizerWindow(const Rect& frame) : Window(frame) {
  userInteractionEnabled = false;
  tag = 1;
  opaque = false;
  setBackgroundColor(Color::clearColor());
  rootViewController = make<QTWVisualizerViewController>();
  for (int i = 0; i < kMarkerCount; ++i) {
    auto marker = make<QTWTouchMarkerView>(Rect::make(0, 0, QTWTouchMarkerView::kSize, QTWTouchMarkerView::kSize));
    marker->setHidden(true);
    marker->setAlpha(1.0);
    marker->tag = 0;
    addSubview(marker.get());
  }
}

Ref<QTWVisualizerWindow> QTWVisualizerWindow::initWithFrame(const Rect& frame) {
  return make<QTWVisualizerWindow>(frame);
}

// Identity 0 finds the first free ring.
QTWTouchMarkerView* QTWVisualizerWindow::markerForIdentity(int identity) const {
  for (const auto& v : subviews()) {
    auto* marker = dynamic_cast<QTWTouchMarkerView*>(v.get());
    if (marker && marker->tag == identity) return marker;
  }
  return nullptr;
}

int QTWVisualizerWindow::identityFor(mira::ui::Window& source, int finger, TouchPhase phase) {
  const auto key = std::make_pair(&source, finger);
  auto it = identities_.find(key);
  if (it == identities_.end()) {
    // A finger that was never seen coming down is followed from its first movement.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) return 0;
    it = identities_.emplace(key, nextIdentity_).first;
    // Wraps to 1, since 0 is the tag of free rings.
    nextIdentity_ = nextIdentity_ == INT32_MAX ? 1 : nextIdentity_ + 1;
  }
  // Copied before the erase, which invalidates the iterator. A finger that comes down again gets a
  // new number, so it takes another ring while its old one still fades under the old tag.
  const int identity = it->second;
  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) identities_.erase(it);
  return identity;
}

void QTWVisualizerWindow::update(mira::ui::Window& source, const mira::ui::Event& event) {
  if (event.type() != mira::ui::Event::Type::Touches || &source == this) return;
  const Ref<QTWVisualizerWindow> keep(this);
  // The touch's place on the screen, then in this window.
  const Point offset{source.frame().origin.x - frame().origin.x, source.frame().origin.y - frame().origin.y};
  for (const mira::ui::TouchInput& in : event.inputs()) {
    const int identity = identityFor(source, in.finger, in.phase);
    if (identity == 0) continue;
    QTWTouchMarkerView* marker = markerForIdentity(identity);
    switch (in.phase) {
      case TouchPhase::Began:
      case TouchPhase::Moved:
        // Also true for a moving finger that found no free ring earlier: it gets one at its first
        // movement after a ring is freed.
        if (!marker) {
          // A free ring; with all ten following fingers this touch shows none.
          marker = markerForIdentity(0);
          if (!marker) continue;
          marker->setHidden(false);
          marker->setAlpha(1.0);
          marker->tag = identity;
        }
        break;
      case TouchPhase::Ended:
      case TouchPhase::Cancelled: {
        if (!marker) continue;
        mira::platform::Weak<QTWTouchMarkerView> weak(marker);
        // The tag is cleared only when the fade completes, so a fading ring can't be claimed by a
        // new touch. The weak reference covers a window let go by hide during the fade.
        mira::ui::View::animateWithDuration(
            kFadeDuration, 0, mira::ui::AnimationOptionCurveEaseOut,
            [weak] {
              if (auto m = weak.lock()) m->setAlpha(0);
            },
            [weak](bool) {
              if (auto m = weak.lock()) {
                m->setHidden(true);
                m->setAlpha(1.0);
                m->tag = 0;
              }
            });
        break;
      }
      case TouchPhase::Stationary:
        break;
    }
    // Runs for a lifted finger too, so its ring fades where the finger left the screen.
    if (marker) marker->setCenter({in.location.x + offset.x, in.location.y + offset.y});
  }
}

// ---- Showing ----

void QTWTouchVisualizer::show() {
  if (VisualizerWindow()) return;
  if (!gHookInstalled) {
    gHookInstalled = true;
    mira::ui::Window::DispatchHook saved = mira::ui::Window::dispatchHook();
    // The previously installed hook is captured and still runs, after the rings are updated.
    mira::ui::Window::setDispatchHook([saved](mira::ui::Window& window, const mira::ui::Event& event) {
      if (Ref<QTWVisualizerWindow> visualizer = VisualizerWindow()) visualizer->update(window, event);
      if (saved) saved(window, event);
    });
  }
  mira::ui::Window* key = mira::ui::Window::keyWindow();
  auto window = QTWVisualizerWindow::initWithFrame(key ? key->frame() : Rect{});
  window->windowLevel = mira::ui::WindowLevelAlert;
  window->makeVisible();
  VisualizerWindow() = window;
}

void QTWTouchVisualizer::hide() { VisualizerWindow() = nullptr; }

QTWVisualizerWindow* QTWTouchVisualizer::window() { return VisualizerWindow().get(); }
