/*
 * Works out where a bubble and its arrow go, draws the two, and runs an overlay that shows such a
 * bubble inside another view. PlaceBubble does only geometry; its result enters BubbleView through
 * setPlacement, and contentRect then splits the frame into the box and the arrow's strip. Layout
 * and drawing both read contentRect, so the content and the painted box line up. PopoverView sizes
 * the content, asks for a placement and adds itself to the target view. Its `dismissing_` flag
 * ties showAtRect to the end of a fade begun by dismiss.
 */
#include "platform/uikit/PopoverView.h"

#include <algorithm>
#include <array>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"

namespace mira::ui {

using platform::make;

// Each direction names the side the arrow is on, so Up puts the bubble below the target. Example:
// content 320x480, target (100, 100, 50, 40), container 1024x768 at the origin, margin 10. The
// room below is 758 - 140 = 618 and 480 + 13 = 493 is needed, so Up wins. Centring on x = 125
// gives -35, which is moved to 10. The frame is (10, 140, 320, 493) and the arrow offset is 125 -
// 170 = -45.
BubblePlacement PlaceBubble(Size content, const Rect& target, const Rect& container, unsigned directions, double margin) {
  const double a = BubbleView::kArrowHeight;
  const double minX = container.origin.x + margin, maxX = container.origin.x + container.size.width - margin;
  const double minY = container.origin.y + margin, maxY = container.origin.y + container.size.height - margin;
  const double tx = target.origin.x, ty = target.origin.y;
  const double tr = tx + target.size.width, tb = ty + target.size.height;
  const double cx = tx + target.size.width / 2, cy = ty + target.size.height / 2;
  // A mask with none of the four bits counts as any direction, so the loop below has at least one
  // option to take and `roomiest` is set.
  if ((directions & PopoverArrowDirectionAny) == 0) directions = PopoverArrowDirectionAny;

  struct Option {
    unsigned dir;
    double room;  // along the arrow's axis
  };
  const std::array<Option, 4> options{{{PopoverArrowDirectionUp, maxY - tb},
                                       {PopoverArrowDirectionDown, ty - minY},
                                       {PopoverArrowDirectionLeft, maxX - tr},
                                       {PopoverArrowDirectionRight, tx - minX}}};
  const Option* chosen = nullptr;
  const Option* roomiest = nullptr;
  for (const Option& o : options) {
    if (!(directions & o.dir)) continue;
    const bool vertical = o.dir == PopoverArrowDirectionUp || o.dir == PopoverArrowDirectionDown;
    // The arrow's height is added along the axis it points; across that axis the size does not
    // affect the choice.
    const double need = (vertical ? content.height : content.width) + a;
    if (!chosen && o.room >= need) chosen = &o;
    // The strict comparison leaves a tie with the earlier option, in the same order as the fitting
    // test.
    if (!roomiest || o.room > roomiest->room) roomiest = &o;
  }
  // Nothing fits: the side with the most room is used and the box is cut down to that room below.
  if (!chosen) chosen = roomiest;
  BubblePlacement p;
  p.direction = chosen->dir;
  const bool vertical = chosen->dir == PopoverArrowDirectionUp || chosen->dir == PopoverArrowDirectionDown;
  auto clampSpan = [](double start, double length, double lo, double hi) {
    // A span as long as the range starts at its low end. This also keeps std::clamp from getting
    // an upper bound under its lower one, which it does not allow.
    if (length >= hi - lo) return lo;
    return std::clamp(start, lo, hi - length);
  };
  if (vertical) {
    const double w = std::min(content.width, std::max(0.0, maxX - minX));
    // The width is limited by the whole container, the height by the chosen side less the arrow. A
    // side with less room than the arrow needs gives a height of zero, not a negative one.
    const double h = std::min(content.height, std::max(0.0, chosen->room - a));
    const double x = clampSpan(cx - w / 2, w, minX, maxX);
    // The arrow's tip touches the target: the frame begins at the target's bottom edge for Up and
    // ends at its top edge for Down.
    const double y = chosen->dir == PopoverArrowDirectionUp ? tb : ty - h - a;
    p.frame = Rect::make(x, y, w, h + a);
    // The offset makes up for a box pushed sideways by the clamp, so the tip still aims at the
    // target's centre. It stops short of the rounded corners: a box 320 wide lets the tip move 160
    // - 8 - 13 = 139 points either way.
    p.arrowOffset = std::clamp(cx - (x + w / 2), -w / 2 + BubbleView::kCornerRadius + BubbleView::kArrowBase / 2,
                               w / 2 - BubbleView::kCornerRadius - BubbleView::kArrowBase / 2);
  } else {
    const double h = std::min(content.height, std::max(0.0, maxY - minY));
    const double w = std::min(content.width, std::max(0.0, chosen->room - a));
    const double y = clampSpan(cy - h / 2, h, minY, maxY);
    const double x = chosen->dir == PopoverArrowDirectionLeft ? tr : tx - w - a;
    p.frame = Rect::make(x, y, w + a, h);
    p.arrowOffset = std::clamp(cy - (y + h / 2), -h / 2 + BubbleView::kCornerRadius + BubbleView::kArrowBase / 2,
                               h / 2 - BubbleView::kCornerRadius - BubbleView::kArrowBase / 2);
  }
  return p;
}

// ---- bubble ----

BubbleView::BubbleView(const Rect& frame) : View(frame) {
  opaque = false;
  setBackgroundColor(Color::clearColor());
}

void BubbleView::setPlacement(const BubblePlacement& p) {
  placement_ = p;
  setFrame(p.frame);
  // A new direction or offset can come with an unchanged size, so layout and drawing are both
  // asked for here.
  setNeedsLayout();
  setNeedsDisplay();
}

// Takes the arrow's strip off the side the arrow is on. With Up and bounds of 320x493 the box is
// 320x480 starting at y = 13. Before a placement is set the direction is unknown and the box is
// the whole bounds.
Rect BubbleView::contentRect() const {
  Rect r = bounds();
  const double a = kArrowHeight;
  switch (placement_.direction) {
    case PopoverArrowDirectionUp: r.origin.y += a; r.size.height -= a; break;
    case PopoverArrowDirectionDown: r.size.height -= a; break;
    case PopoverArrowDirectionLeft: r.origin.x += a; r.size.width -= a; break;
    case PopoverArrowDirectionRight: r.size.width -= a; break;
    default: break;
  }
  r.size.width = std::max(0.0, r.size.width);
  r.size.height = std::max(0.0, r.size.height);
  return r;
}

// Passing the current content again is fine: `content_` holds it while it leaves its superview,
// and it is then added back. Null just empties the bubble.
void BubbleView::setContentView(View* v) {
  if (content_) content_->removeFromSuperview();
  content_ = Ref<View>(v);
  if (content_) {
    // Clipping with the box's own radius keeps square content from covering the rounded corners.
    content_->setClipsToBounds(true);
    content_->layer()->setCornerRadius(kCornerRadius);
    addSubview(content_.get());
  }
  setNeedsLayout();
}

void BubbleView::layoutSubviews() {
  View::layoutSubviews();
  if (content_) content_->setFrame(contentRect());
}

void BubbleView::drawRect(const Rect&) {
  auto* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  const Rect box = contentRect();
  const double half = kArrowBase / 2, a = kArrowHeight;
  // The box and the whole bubble share a centre along the arrow's side, so an offset measured from
  // the bubble's centre can be applied to the box. `mx` serves Up and Down, `my` Left and Right.
  const double mx = box.origin.x + box.size.width / 2 + placement_.arrowOffset;
  const double my = box.origin.y + box.size.height / 2 + placement_.arrowOffset;
  platform::BezierPath path = platform::BezierPath::bezierPathWithRoundedRect(box, kCornerRadius);
  platform::BezierPath arrow;
  switch (placement_.direction) {
    case PopoverArrowDirectionUp:
      // The base starts one point inside the box, so the arrow and the box overlap and no gap
      // shows between them.
      arrow.moveToPoint({mx - half, box.origin.y + 1});
      arrow.addLineToPoint({mx, box.origin.y - a});
      arrow.addLineToPoint({mx + half, box.origin.y + 1});
      break;
    case PopoverArrowDirectionDown: {
      const double b = box.origin.y + box.size.height;
      arrow.moveToPoint({mx - half, b - 1});
      arrow.addLineToPoint({mx, b + a});
      arrow.addLineToPoint({mx + half, b - 1});
      break;
    }
    case PopoverArrowDirectionLeft:
      arrow.moveToPoint({box.origin.x + 1, my - half});
      arrow.addLineToPoint({box.origin.x - a, my});
      arrow.addLineToPoint({box.origin.x + 1, my + half});
      break;
    case PopoverArrowDirectionRight: {
      const double r = box.origin.x + box.size.width;
      arrow.moveToPoint({r - 1, my - half});
      arrow.addLineToPoint({r + a, my});
      arrow.addLineToPoint({r - 1, my + half});
      break;
    }
    default: break;
  }
  // The arrow's two slanted sides, for the border (its base lies inside the box).
  platform::BezierPath sides = arrow;
  // Closed only after the copy, or stroking `sides` would draw a line across the base.
  arrow.closePath();
  // A soft shadow a little below: the outline grown by three, two and one points, faintly.
  for (int grow = 3; grow >= 1; --grow) {
    // The three faint layers add up, so the shadow is darkest near the box and fades outwards.
    // They are shifted by 2, 1.5 and 1 points.
    ctx->setFillColor(Color::rgba(0, 0, 0, 0.05));
    ctx->saveGState();
    ctx->translateCTM(0, 0.5 + 0.5 * grow);
    ctx->addPath(platform::BezierPath::bezierPathWithRoundedRect(box.insetBy(-grow, -grow), kCornerRadius + grow));
    ctx->addPath(arrow);
    ctx->fillPath();
    ctx->restoreGState();
  }
  ctx->setFillColor(fillColor);
  ctx->addPath(path);
  ctx->addPath(arrow);
  ctx->fillPath();
  // A thin border tells the bubble from a white page under it: round the box, then the arrow laid
  // over the box's edge where it leaves it and its sides drawn.
  ctx->setStrokeColor(Color::rgba(0, 0, 0, 0.28));
  ctx->setLineWidth(1);
  ctx->addPath(path);
  ctx->strokePath();
  if (placement_.direction == PopoverArrowDirectionUp || placement_.direction == PopoverArrowDirectionDown ||
      placement_.direction == PopoverArrowDirectionLeft || placement_.direction == PopoverArrowDirectionRight) {
    // This second fill hides the box's border between the arrow's feet; the one-point stroke
    // reaches half a point inwards and the base lies a full point in.
    ctx->setFillColor(fillColor);
    ctx->addPath(arrow);
    ctx->fillPath();
    ctx->addPath(sides);
    ctx->strokePath();
  }
}

// ---- popover view ----

PopoverView::PopoverView(const std::string& text) {
  label_ = make<Label>();
  label_->setText(text);
  label_->setNumberOfLines(0);
  label_->setFont(platform::Font::systemFontOfSize(14));
  label_->opaque = false;
  label_->setBackgroundColor(Color::clearColor());
  const Size s = label_->sizeThatFits({kMaxTextWidth, 0});
  // Padding goes on both sides: text measuring 100x17 makes a 120x37 box. That frame size is what
  // showAtRect later uses as the content size.
  auto box = make<View>(Rect::make(0, 0, s.width + 2 * kPadding, s.height + 2 * kPadding));
  box->opaque = false;
  box->setBackgroundColor(Color::clearColor());
  label_->setFrame(Rect::make(kPadding, kPadding, s.width, s.height));
  box->addSubview(label_.get());
  content_ = box;
  bubble_ = make<BubbleView>();
  opaque = false;
  setBackgroundColor(Color::clearColor());
  userInteractionEnabled = true;
}

// The content must have its size before showAtRect, which reads it from the content's frame.
PopoverView::PopoverView(View* content) : content_(content) {
  bubble_ = make<BubbleView>();
  opaque = false;
  setBackgroundColor(Color::clearColor());
}

void PopoverView::showAtRect(const Rect& rect, View* view, unsigned directions, bool animated) {
  if (!view) return;
  // Cancels the removal waiting at the end of a running fade: its completion finds the flag
  // cleared and leaves the view in place.
  dismissing_ = false;
  Ref<PopoverView> keep(this);
  setFrame(view->bounds());
  // The overlay follows the view's size, but the bubble is placed only by this call.
  setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  const Size size = content_ ? content_->frame().size : Size{};
  bubble_->setPlacement(PlaceBubble(size, rect, view->bounds(), directions));
  bubble_->setContentView(content_.get());
  if (bubble_->superview() != this) addSubview(bubble_.get());
  view->addSubview(this);
  if (animated) {
    // Zero is set outside any animation the caller may have open, so the fade has a definite
    // start.
    PerformWithoutAnimation([&] { setAlpha(0); });
    View::animateWithDuration(0.2, [&] { setAlpha(1); });
  } else {
    setAlpha(1);
  }
}

// A hit on the overlay itself becomes null, so the search can go on to the views behind. The
// bubble is a subview and is still returned.
View* PopoverView::hitTest(Point point) {
  View* v = View::hitTest(point);
  return v == this ? nullptr : v;
}

void PopoverView::dismiss(bool animated) {
  // A call during a fade is ignored, even one that asks for no animation.
  if (!superview() || dismissing_) return;
  Ref<PopoverView> keep(this);
  if (!animated) return removeFromSuperview();
  dismissing_ = true;
  // The captured reference keeps the view alive until the fade ends, even if its owner lets go
  // meanwhile.
  View::animateWithDuration(0.2, [&] { setAlpha(0); }, [keep](bool) {
    if (keep->dismissing_) keep->removeFromSuperview();
    keep->dismissing_ = false;
  });
}

}  // namespace mira::ui
