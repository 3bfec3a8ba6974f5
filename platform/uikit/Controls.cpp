/*
 * Draws the value controls and indicators with the current graphics context and turns tracked
 * touches into value changes. The controls do their work in the tracking hooks that the Control
 * touch handlers call: a hook stores the new value first and sends value-changed afterwards, so an
 * action reads the new value. Setters send no event themselves, which lets the hooks reuse them.
 * Drawing reads the stored state afresh each time, so a change has to ask for a redraw to become
 * visible. The progress view differs in that its filled part is a subview, which lets its frame be
 * animated.
 */
#include "platform/uikit/Controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"

namespace mira::ui {

using platform::make;

namespace {
platform::GraphicsContext* Ctx() { return platform::GraphicsContext::current(); }

// Uses the context without a null check, as StrokeRounded does, so a drawRect has to test Ctx()
// before calling either.
void FillRounded(const Rect& r, double radius, const Color& c) {
  auto* ctx = Ctx();
  ctx->setFillColor(c);
  ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(r, radius));
  ctx->fillPath();
}

void StrokeRounded(const Rect& r, double radius, const Color& c, double width) {
  auto* ctx = Ctx();
  ctx->setStrokeColor(c);
  ctx->setLineWidth(width);
  ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(r, radius));
  ctx->strokePath();
}
}  // namespace

// ---- switch ----

Switch::Switch() : Switch(Rect::make(0, 0, kSize.width, kSize.height)) {}

// Only the origin of the frame is used; the size is fixed, and drawRect relies on that by
// measuring from kSize instead of the bounds.
Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, kSize}) {
  opaque = false;
  setBackgroundColor(Color::clearColor());
}

void Switch::setOn(bool on, bool animated) {
  if (on_ == on) return;
  // Stored before the transition starts, so the redraw inside it already shows the new position.
  on_ = on;
  if (animated) View::transitionWithView(this, 0.2, AnimationOptionTransitionCrossDissolve, [this] { setNeedsDisplay(); }, nullptr);
  else setNeedsDisplay();
}

// Every lift inside flips the switch, however the finger moved before, and inside includes the
// slack around the control.
void Switch::endTracking(Point, bool inside) {
  if (!inside) return;
  setOn(!on_, true);
  sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::drawRect(const Rect&) {
  if (!Ctx()) return;
  const Rect b = Rect::make(0.5, 0.5, kSize.width - 1, kSize.height - 1);
  const double r = b.size.height / 2;
  if (on_) FillRounded(b, r, isEnabled() ? onTintColor : onTintColor.withAlphaComponent(0.5));
  else {
    FillRounded(b, r, Color::whiteColor());
    StrokeRounded(b, r, Color::rgba(0.88, 0.88, 0.88, 1), 1);
  }
  // The knob is 31 - 3 = 28 points across with a margin of 1.5, so its left edge is at 1.5 when
  // off and at 51 - 28 - 1.5 = 21.5 when on.
  const double d = kSize.height - 3;
  const Rect knob = Rect::make(on_ ? kSize.width - d - 1.5 : 1.5, 1.5, d, d);
  Ctx()->setFillColor(Color::rgba(0, 0, 0, 0.15));
  Ctx()->fillEllipseInRect(Rect::make(knob.origin.x, knob.origin.y + 1, d, d));
  Ctx()->setFillColor(Color::whiteColor());
  Ctx()->fillEllipseInRect(knob);
}

// ---- slider ----

void Slider::setValue(double v, bool) {
  // std::clamp gives no usable result for NaN, so values that are not finite leave the slider as
  // it was.
  if (!std::isfinite(v)) return;
  // The limits are ordered first because std::clamp requires low ≤ high; a slider whose minimum is
  // the larger number then runs backwards.
  const double lo = std::min(minimumValue, maximumValue), hi = std::max(minimumValue, maximumValue);
  v = std::clamp(v, lo, hi);
  if (v == value_) return;
  value_ = v;
  setNeedsDisplay();
}

double Slider::valueAt(Point p) const {
  // The thumb's centre stays 14 points from either end. In a width of 128 the track is 100 long,
  // so x = 64 gives t = 0.5, which is 15 in a range of 10 to 20. Without room for a track the
  // answer is the minimum.
  const double track = bounds().size.width - 28;
  const double t = track > 0 ? std::clamp((p.x - 14) / track, 0.0, 1.0) : 0;
  return minimumValue + t * (maximumValue - minimumValue);
}

void Slider::track(Point p, bool send) {
  const double before = value_;
  setValue(valueAt(p));
  // Compared after setValue has clamped, so dragging on past an end of the range sends nothing
  // more.
  if (send && value_ != before) sendActionsForControlEvents(ControlEventValueChanged);
}

void Slider::beginTracking(Point p) { track(p, continuous); }
void Slider::continueTracking(Point p) { track(p, continuous); }
void Slider::endTracking(Point p, bool) {
  const double before = value_;
  track(p, continuous);
  // A slider that is not continuous sends its one event here even when the value ends where it
  // began.
  if (!continuous) {
    (void)before;
    sendActionsForControlEvents(ControlEventValueChanged);
  }
}

void Slider::drawRect(const Rect&) {
  if (!Ctx()) return;
  const Rect b = bounds();
  const double span = maximumValue - minimumValue;
  // An empty range would divide by zero; the thumb then rests at the left end.
  const double t = span != 0 ? (value_ - minimumValue) / span : 0;
  const double x0 = 14, x1 = b.size.width - 14, y = b.size.height / 2;
  const double x = x0 + t * std::max(0.0, x1 - x0);
  FillRounded(Rect::make(x0, y - 1, std::max(0.0, x1 - x0), 2), 1, Color::rgba(0.72, 0.72, 0.72, 1));
  FillRounded(Rect::make(x0, y - 1, std::max(0.0, x - x0), 2), 1, tintColor());
  Ctx()->setFillColor(Color::rgba(0, 0, 0, 0.15));
  Ctx()->fillEllipseInRect(Rect::make(x - 14, y - 13, 28, 28));
  Ctx()->setFillColor(Color::whiteColor());
  Ctx()->fillEllipseInRect(Rect::make(x - 13.5, y - 14, 27, 27));
}

// ---- segmented control ----

SegmentedControl::SegmentedControl(std::vector<std::string> items) : titles_(std::move(items)), enabled_(titles_.size(), true) {
  opaque = false;
  setBackgroundColor(Color::clearColor());
  sizeToFit();
}

void SegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index) {
  index = std::min(index, titles_.size());
  titles_.insert(titles_.begin() + std::ptrdiff_t(index), title);
  enabled_.insert(enabled_.begin() + std::ptrdiff_t(index), true);
  // Keeps the same segment selected as it shifts right: inserting at 1 while 2 is selected makes
  // it 3. kNoSegment is -1 and never reaches an index, so no selection stays none.
  if (selected_ >= int(index)) ++selected_;
  setNeedsDisplay();
}

void SegmentedControl::removeSegmentAtIndex(size_t index) {
  if (index >= titles_.size()) return;
  titles_.erase(titles_.begin() + std::ptrdiff_t(index));
  enabled_.erase(enabled_.begin() + std::ptrdiff_t(index));
  // Removing the selected segment leaves none selected instead of passing the selection to a
  // neighbour.
  if (selected_ == int(index)) selected_ = kNoSegment;
  else if (selected_ > int(index)) --selected_;
  setNeedsDisplay();
}

void SegmentedControl::setTitle(const std::string& title, size_t index) {
  if (index >= titles_.size()) return;
  titles_[index] = title;
  setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  if (index != kNoSegment && (index < 0 || size_t(index) >= titles_.size())) return;
  selected_ = index;
  setNeedsDisplay();
}

void SegmentedControl::setEnabledForSegment(bool enabled, size_t index) {
  if (index >= enabled_.size()) return;
  enabled_[index] = enabled;
  setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegment(size_t index) const { return index < enabled_.size() && enabled_[index]; }

Size SegmentedControl::sizeThatFits(Size) const {
  platform::TextStyle style{platform::Font::systemFontOfSize(13), Color::blackColor(), platform::TextAlignment::Center,
                            platform::LineBreakMode::ByTruncatingTail, 1, false};
  double widest = 0;
  for (const std::string& t : titles_) widest = std::max(widest, measureText(t, style).width);
  // All segments get the width of the widest title plus 20: three segments with a widest title of
  // 40 need 180 × 29.
  return {double(titles_.size()) * (widest + 20), 29};
}

void SegmentedControl::endTracking(Point p, bool inside) {
  if (!inside || titles_.empty()) return;
  const double w = bounds().size.width / double(titles_.size());
  // The inside flag includes the slack around the control, so a lift beside the segments has to be
  // ruled out here.
  if (p.x < 0 || p.x >= bounds().size.width || w <= 0) return;
  const size_t i = std::min(titles_.size() - 1, size_t(p.x / w));
  if (!enabled_[i]) return;
  const int before = selected_;
  selected_ = int(i);
  // The selection is set before the event, so the action can read which segment was touched, and a
  // momentary control clears it only afterwards. It also sends for the segment that was already
  // selected.
  if (selected_ != before || momentary) sendActionsForControlEvents(ControlEventValueChanged);
  if (momentary) selected_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::drawRect(const Rect&) {
  auto* ctx = Ctx();
  if (!ctx || titles_.empty()) return;
  const Rect b = Rect::make(0.5, 0.5, bounds().size.width - 1, bounds().size.height - 1);
  // isEnabled() speaks for the whole control, while this class's own `enabled_` holds one flag per
  // segment.
  const Color tint = isEnabled() ? tintColor() : Color::lightGrayColor();
  const double w = b.size.width / double(titles_.size());
  for (size_t i = 0; i < titles_.size(); ++i) {
    const Rect seg = Rect::make(b.origin.x + double(i) * w, b.origin.y, w, b.size.height);
    const bool sel = int(i) == selected_;
    if (sel) {
      ctx->saveGState();
      // The clip keeps the square fill of the first or last segment within the rounded corners;
      // restoring the state removes it before the titles are drawn.
      ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(b, 4));
      ctx->clip();
      ctx->setFillColor(tint);
      ctx->fillRect(seg);
      ctx->restoreGState();
    }
    if (i > 0) {
      ctx->setFillColor(tint);
      ctx->fillRect(Rect::make(seg.origin.x - 0.5, b.origin.y, 1, b.size.height));
    }
    platform::TextStyle style{platform::Font::systemFontOfSize(13),
                              sel ? Color::whiteColor() : (enabled_[i] ? tint : Color::lightGrayColor()),
                              platform::TextAlignment::Center, platform::LineBreakMode::ByTruncatingTail, 1, false};
    const Size ts = measureText(titles_[i], style, {w - 6, 0});
    drawText(*ctx, titles_[i], Rect::make(seg.origin.x + 3, seg.origin.y + (seg.size.height - ts.height) / 2, w - 6, ts.height),
             style);
  }
  // Stroked last so that the outline lies over the fills. The half point inset of the rectangle
  // keeps the line within the bounds.
  StrokeRounded(b, 4, tint, 1);
}

// ---- activity indicator ----

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(style == ActivityIndicatorViewStyle::WhiteLarge ? Rect::make(0, 0, 37, 37) : Rect::make(0, 0, 20, 20)),
      color(style == ActivityIndicatorViewStyle::Gray ? Color::grayColor() : Color::whiteColor()), style_(style) {
  opaque = false;
  setBackgroundColor(Color::clearColor());
  // The indicator begins stopped, and so hidden while hidesWhenStopped has its default.
  setHidden(hidesWhenStopped);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  color = style == ActivityIndicatorViewStyle::Gray ? Color::grayColor() : Color::whiteColor();
  setNeedsDisplay();
}

ActivityIndicatorView::~ActivityIndicatorView() {
  if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::startAnimating() {
  setHidden(false);
  // A second start keeps the running timer, so the spokes do not turn at double speed.
  if (timer_) return;
  // A strong reference in the timer's closure would keep the view alive through the timer it owns,
  // and the destructor that stops the timer would not run.
  platform::Weak<ActivityIndicatorView> weak(this);
  timer_ = platform::Timer::scheduledTimerWithTimeInterval(1.0 / 12, true, [weak](platform::Timer& t) {
    auto self = weak.lock();
    if (!self) return t.invalidate();
    self->phase_ = (self->phase_ + 1) % 12;
    self->setNeedsDisplay();
  });
}

void ActivityIndicatorView::stopAnimating() {
  if (timer_) timer_->invalidate();
  // isAnimating and the next startAnimating both go by this pointer. The phase stays, so a restart
  // goes on from the same spoke.
  timer_ = nullptr;
  if (hidesWhenStopped) setHidden(true);
}

void ActivityIndicatorView::drawRect(const Rect&) {
  auto* ctx = Ctx();
  if (!ctx) return;
  const Rect b = bounds();
  const Point c{b.size.width / 2, b.size.height / 2};
  const double r = std::min(b.size.width, b.size.height) / 2;
  ctx->setLineWidth(r * 0.18);
  ctx->setLineCap(platform::LineCap::Round);
  for (int i = 0; i < 12; ++i) {
    const double a = double(i) * std::numbers::pi / 6 - std::numbers::pi / 2;
    // Counts how many steps ago a spoke was the brightest: at phase 2, spoke 2 has age 0 and
    // opacity 1, spoke 1 has age 1 and 0.93, and spoke 3 has age 11 and 0.23. Adding 12 keeps the
    // remainder from going negative.
    const int age = (phase_ - i + 12) % 12;
    ctx->setStrokeColor(color.withAlphaComponent(1.0 - age * 0.07));
    platform::BezierPath spoke;
    spoke.moveToPoint({c.x + std::cos(a) * r * 0.45, c.y + std::sin(a) * r * 0.45});
    spoke.addLineToPoint({c.x + std::cos(a) * r * 0.9, c.y + std::sin(a) * r * 0.9});
    ctx->addPath(spoke);
    ctx->strokePath();
  }
}

// ---- progress view ----

ProgressView::ProgressView() : ProgressView(Rect::make(0, 0, 150, kHeight)) {}

ProgressView::ProgressView(const Rect& frame) : View(frame) {
  bar_ = make<View>(Rect::make(0, 0, 0, frame.size.height));
  bar_->setBackgroundColor(progressTintColor);
  addSubview(bar_.get());
}

void ProgressView::setProgress(double p, bool animated) {
  if (!std::isfinite(p)) return;
  progress_ = std::clamp(p, 0.0, 1.0);
  // The frame has to change inside the animation block for the bar to glide to its new width.
  if (animated) View::animateWithDuration(0.25, [this] { layoutBar(); });
  else layoutBar();
}

void ProgressView::layoutBar() {
  bar_->setBackgroundColor(progressTintColor);
  bar_->setFrame(Rect::make(0, 0, bounds().size.width * progress_, bounds().size.height));
}

void ProgressView::drawRect(const Rect&) {
  if (!Ctx()) return;
  Ctx()->setFillColor(trackTintColor);
  Ctx()->fillRect(bounds());
}

}  // namespace mira::ui
