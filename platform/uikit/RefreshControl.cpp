/*
 * Watches the scroll view it sits in and starts a refresh when a drag pulls the content far enough
 * past its top. Each offset change updates `pulled_`, which sets how many spokes are drawn and
 * whether the threshold is reached. While refreshing, the top inset is enlarged by the control's
 * height to hold a band open, until endRefreshing() closes it.
 */
#include "platform/uikit/RefreshControl.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/ScrollView.h"

namespace mira::ui {

RefreshControl::RefreshControl() : Control(Rect::make(0, -kHeight, 320, kHeight)) {
  setBackgroundColor(Color::clearColor());
  opaque = false;
}

RefreshControl::~RefreshControl() = default;

ScrollView* RefreshControl::scrollView() const { return dynamic_cast<ScrollView*>(superview()); }

void RefreshControl::willMoveToSuperview(View*) {
  // Done before the move, while the superview is still the old scroll view that holds the
  // observation.
  if (ScrollView* sv = scrollView(); sv && observation_) sv->removeObservation(observation_);
  observation_ = 0;
}

void RefreshControl::didMoveToSuperview() {
  ScrollView* sv = scrollView();
  if (!sv) return;
  setFrame(Rect::make(0, -kHeight, sv->bounds().size.width, kHeight));
  setAutoresizingMask(FlexibleWidth);
  sv->sendSubviewToBack(this);
  // Weak, so that the observer stored with the scroll view does not keep the control alive.
  Weak<RefreshControl> self(this);
  observation_ = sv->observe("contentOffset", [self](const platform::Value&, const platform::Value&) {
    if (Ref<RefreshControl> rc = self.lock()) rc->offsetChanged();
  });
}

void RefreshControl::offsetChanged() {
  ScrollView* sv = scrollView();
  if (!sv) return;
  // The offset at rest is minus the top inset: with an inset of 64, an offset of -100 means a pull
  // of 36.
  const double rest = -sv->contentInset().top;
  pulled_ = std::max(0.0, rest - sv->contentOffset().y);
  setNeedsDisplay();
  if (!sv->isDragging()) {
    // The pull is over: the next one may trigger again once the rows are back.
    if (pulled_ <= 0) armed_ = true;
    return;
  }
  if (!refreshing_ && armed_ && pulled_ >= kThreshold) {
    // Disarmed first, since opening the band changes the inset and may report a new offset. One
    // drag thus triggers once, even if the refresh ends before the finger lifts.
    armed_ = false;
    beginRefreshing();
    sendActionsForControlEvents(ControlEventValueChanged);
  }
}

void RefreshControl::setBandOpen(bool open) {
  ScrollView* sv = scrollView();
  if (!sv || open == bandOpen_) return;
  bandOpen_ = open;
  EdgeInsets in = sv->contentInset();
  // Changed by a difference, so the rest of the inset is kept; the `bandOpen_` test stops it being
  // added or removed twice.
  in.top += open ? kHeight : -kHeight;
  sv->setContentInset(in);
  // Content left above its new resting place is scrolled back, but not under a finger that is
  // still dragging.
  if (!open && !sv->isDragging()) {
    const Point o = sv->contentOffset();
    if (o.y < -in.top) sv->setContentOffset({o.x, -in.top}, true);
  }
}

// Called directly, this sends no event; only a pull does.
void RefreshControl::beginRefreshing() {
  if (refreshing_) return;
  refreshing_ = true;
  setBandOpen(true);
  setNeedsDisplay();
}

void RefreshControl::endRefreshing() {
  if (!refreshing_) return;
  refreshing_ = false;
  setBandOpen(false);
  setNeedsDisplay();
}

void RefreshControl::drawRect(const Rect&) {
  platform::GraphicsContext* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  const Rect b = bounds();
  const double share = refreshing_ ? 1 : std::min(1.0, pulled_ / kThreshold);
  if (share <= 0) return;
  // Spokes of a spinner, as many as the pull has reached.
  const int spokes = std::max(1, int(std::round(12 * share)));
  const Point c{b.midX(), b.midY()};
  platform::GraphicsContextScope scope(*ctx);
  for (int i = 0; i < spokes; ++i) {
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 6;
    platform::BezierPath p;
    p.moveToPoint({c.x + 6 * std::cos(a), c.y + 6 * std::sin(a)});
    p.addLineToPoint({c.x + 12 * std::cos(a), c.y + 12 * std::sin(a)});
    p.lineWidth = 2;
    p.lineCapStyle = platform::LineCap::Round;
    // Spokes grow stronger clockwise from the top, from about 0.36 for the first to 1 for the
    // twelfth.
    ctx->setStrokeColor(tintColorOverride.withAlphaComponent(0.3 + 0.7 * (i + 1) / 12.0));
    p.stroke();
  }
}

}  // namespace mira::ui
