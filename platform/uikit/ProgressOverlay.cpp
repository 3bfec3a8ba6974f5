/*
 * Dims a view and shows a box with a spinner or a progress ring above two lines of text. show()
 * either calls appear() at once or starts a grace timer that calls it later; hide() cancels a
 * waiting timer or takes the overlay off the screen. A set `grace_` therefore means "asked for but
 * not yet shown", while having a superview means "on screen". layoutSubviews sizes the box from
 * its texts and brings the spinner into line with `mode`.
 */
#include "platform/uikit/ProgressOverlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"

namespace mira::ui {

using platform::make;

namespace {
// The box's least width, and its least height for a ring without a label.
constexpr double kBoxMin = 120;
// The ring's diameter, and the height layout reserves for ring or spinner; drawing and layout must
// share it to stay aligned.
constexpr double kRing = 37;
}  // namespace

// The rounded box; draws the ring in determinate mode.
class ProgressOverlay::Box : public View {
 public:
  explicit Box(ProgressOverlay& owner) : owner_(&owner) {
    opaque = false;
    setBackgroundColor(Color::clearColor());
  }
  void drawRect(const Rect&) override {
    auto* ctx = platform::GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(Color::rgba(0, 0, 0, 0.8));
    ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(bounds(), 10));
    ctx->fillPath();
    if (owner_->mode != ProgressOverlayMode::Determinate) return;
    const Point c{bounds().size.width / 2, 16 + kRing / 2};
    ctx->setStrokeColor(Color::whiteColor());
    ctx->setLineWidth(2);
    ctx->addPath(platform::BezierPath::bezierPathWithOvalInRect(Rect::make(c.x - kRing / 2, c.y - kRing / 2, kRing, kRing)));
    ctx->strokePath();
    if (owner_->progress_ > 0) {
      platform::BezierPath pie;
      pie.moveToPoint(c);
      // The pie starts at the top and runs clockwise: a progress of 0.25 goes from -90 degrees to
      // 0, pointing right. Its radius of 18.5 - 3 = 15.5 leaves a gap inside the ring.
      pie.addArcWithCenter(c, kRing / 2 - 3, -std::numbers::pi / 2, -std::numbers::pi / 2 + 2 * std::numbers::pi * owner_->progress_,
                           true);
      pie.closePath();
      ctx->setFillColor(Color::whiteColor());
      ctx->addPath(pie);
      ctx->fillPath();
    }
  }
  // Not owned: the overlay holds the box, and a Ref back would keep both alive.
  ProgressOverlay* owner_;
};

ProgressOverlay::ProgressOverlay(View* over) : over_(over) {
  opaque = false;
  setBackgroundColor(Color::rgba(0, 0, 0, 0.3));
  setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  box_ = make<Box>(*this);
  spinner_ = make<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  label_ = make<Label>();
  label_->setFont(platform::Font::boldSystemFontOfSize(16));
  detail_ = make<Label>();
  detail_->setFont(platform::Font::boldSystemFontOfSize(12));
  detail_->setNumberOfLines(0);
  for (Label* l : {label_.get(), detail_.get()}) {
    l->opaque = false;
    l->setBackgroundColor(Color::clearColor());
    l->setTextColor(Color::whiteColor());
    l->setTextAlignment(platform::TextAlignment::Center);
    box_->addSubview(l);
  }
  box_->addSubview(spinner_.get());
  addSubview(box_.get());
}

// The timer's block holds the overlay weakly, so it can be destroyed during the grace time; the
// timer is stopped here.
ProgressOverlay::~ProgressOverlay() {
  if (grace_) grace_->invalidate();
}

void ProgressOverlay::setProgress(double p) {
  // NaN would pass through std::clamp and reach the arc's angle. Infinities are ignored too, and
  // the old progress stays.
  if (!std::isfinite(p)) return;
  progress_ = std::clamp(p, 0.0, 1.0);
  box_->setNeedsDisplay();
}

void ProgressOverlay::setLabelText(const std::string& text) {
  label_->setText(text);
  setNeedsLayout();
}

void ProgressOverlay::setDetailsLabelText(const std::string& text) {
  detail_->setText(text);
  setNeedsLayout();
}

void ProgressOverlay::layoutSubviews() {
  View::layoutSubviews();
  // Text may use the width less 80. The box adds 32 around it, so in a 320 wide view the widest
  // text gives a 272 box with 24 points free on each side.
  const double maxText = std::max(0.0, bounds().size.width - 80);
  const Size ls = label_->text().empty() ? Size{} : label_->sizeThatFits({maxText, 0});
  const Size ds = detail_->text().empty() ? Size{} : detail_->sizeThatFits({maxText, 0});
  const double w = std::max({kBoxMin, minSize.width, ls.width + 32, ds.width + 32});
  // Gaps are added only for texts that are there. A label of 80x20 alone gives a 120 wide box: the
  // label is at y = 63, its end at 83, and the box is 99 high.
  double y = 16 + kRing + (ls.height > 0 ? 10 : 0);
  label_->setFrame(Rect::make(16, y, w - 32, ls.height));
  y += ls.height + (ds.height > 0 ? 4 : 0);
  detail_->setFrame(Rect::make(16, y, w - 32, ds.height));
  y += ds.height + 16;
  // Without texts `y` is 16 + 37 + 16 = 69; determinate mode raises that to 120.
  const double h = std::max({y, minSize.height, mode == ProgressOverlayMode::Determinate && ls.height == 0 ? kBoxMin : y});
  box_->setFrame(Rect::make((bounds().size.width - w) / 2, (bounds().size.height - h) / 2, w, h));
  spinner_->setCenter({w / 2, 16 + kRing / 2});
  // `mode` is a plain field with no setter, so a change to it reaches the spinner at the next
  // layout. The superview test keeps the spinner still while the overlay is off screen.
  const bool spinning = mode == ProgressOverlayMode::Indeterminate;
  if (spinning && !spinner_->isAnimating() && superview()) spinner_->startAnimating();
  if (!spinning && spinner_->isAnimating()) spinner_->stopAnimating();
  box_->setNeedsDisplay();
}

void ProgressOverlay::show(bool animated) {
  auto over = over_.lock();
  if (!over) return;
  hiding_ = false;
  // One timer at most: a repeated call neither restarts the grace time nor adds the overlay twice.
  if (grace_ || superview()) return;
  if (graceTime <= 0) return appear(animated);
  platform::Weak<ProgressOverlay> weak(this);
  grace_ = platform::Timer::scheduledTimerWithTimeInterval(graceTime, false, [weak, animated](platform::Timer&) {
    if (auto self = weak.lock()) {
      // Cleared before appearing; otherwise hide() would take the visible overlay for one still
      // waiting.
      self->grace_ = nullptr;
      self->appear(animated);
    }
  });
}

void ProgressOverlay::appear(bool animated) {
  // Checked again because the view may have gone during the grace time.
  auto over = over_.lock();
  if (!over) return;
  setFrame(over->bounds());
  over->addSubview(this);
  // Laid out before the fade, so the box is in place from the start and its frame is not part of
  // the animation.
  layoutIfNeeded();
  if (mode == ProgressOverlayMode::Indeterminate) spinner_->startAnimating();
  if (animated) {
    PerformWithoutAnimation([&] { setAlpha(0); });
    View::animateWithDuration(kFadeDuration, [&] { setAlpha(1); });
  } else {
    setAlpha(1);
  }
}

void ProgressOverlay::hide(bool animated) {
  if (grace_) {
    // Never shown: nothing to fade.
    grace_->invalidate();
    // Cleared before the completion runs, so a show() called from it starts afresh. The completion
    // is called even though nothing appeared.
    grace_ = nullptr;
    if (completion) completion();
    return;
  }
  // With nothing on screen, or a fade already running, the call does nothing and adds no
  // completion.
  if (!superview() || hiding_) return;
  Ref<ProgressOverlay> keep(this);
  // The completion comes last, so it finds isShowing() false and may show the overlay again.
  auto done = [keep] {
    keep->hiding_ = false;
    keep->spinner_->stopAnimating();
    keep->removeFromSuperview();
    if (keep->completion) keep->completion();
  };
  if (!animated) return done();
  hiding_ = true;
  View::animateWithDuration(kFadeDuration, [&] { setAlpha(0); }, [keep, done](bool) {
    if (keep->hiding_) done();
  });
}

bool ProgressOverlay::containsPoint(Point p, const View* referenceView) const {
  if (!box_ || !referenceView) return false;
  // Tested in the box's own coordinates against its bounds, so the cut-off corners count as
  // inside.
  return box_->bounds().containsPoint(box_->convertPointFromView(p, referenceView));
}

}  // namespace mira::ui
