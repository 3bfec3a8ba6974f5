/*
 * Keeps the model values of a layer together with the animations running over them, and computes
 * what is on screen at a given time. An animatable setter writes the model first, then hands the
 * old and new values to change, which adds an animation inside an animation block or drops the
 * running one outside it. presentationAt starts from the model and overwrites the animated
 * properties with interpolated values. Adding replaces an earlier animation of the same key, and
 * the groups' pending counts must be kept in step with this.
 */
#include "platform/uikit/Layer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/uikit/Animation.h"

namespace mira::ui {

namespace {

double Bezier(double a, double b, double s) {
  // A cubic from 0 to 1 with inner control values a and b.
  const double u = 1 - s;
  return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

// Halves the range to find the curve parameter whose x is t, then returns the y there. This relies
// on x rising with s, which holds for x1 and x2 within 0 to 1. Forty halvings narrow the range to
// less than 1e-12.
double SolveBezier(double x1, double y1, double x2, double y2, double t) {
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (Bezier(x1, x2, s) < t) lo = s; else hi = s;
  }
  return Bezier(y1, y2, s);
}

}  // namespace

double LayerAnimation::progress(double now) const {
  // During a delay the progress is 0, so the starting value stays on screen although the model
  // already holds the new one. This test comes first, so even a zero duration shows the start
  // until the clock has passed `begin`.
  if (now <= begin) return 0;
  if (duration <= 0 || now >= begin + duration) return 1;
  const double t = now - begin;
  if (damping > 0) {
    // A spring reaching its rest within the duration (its envelope down to 1/1000 there).
    const double zeta = std::min(damping, 1.0);
    // For damping 0.5 and a duration of 1 s, omega is about 13.8, so the envelope's exponent at
    // the end is about -6.9, which is 1/1000.
    const double omega = std::log(1000.0) / (zeta * duration);
    // Critical damping needs its own formula, as wd would be 0 and is a divisor below. In both
    // formulas the progress starts at 0 with a slope of `velocity`, in whole distances per second.
    if (zeta >= 1) return 1 - std::exp(-omega * t) * (1 + (omega - velocity) * t);
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + (zeta * omega - velocity) / wd * std::sin(wd * t));
  }
  return SolveBezier(c1x, c1y, c2x, c2y, t / duration);
}

// The order of the numbers must match SetValues. Slots a key doesn't use stay 0, so comparing or
// interpolating whole arrays does no harm.
LayerAnimation::Values ValuesOf(const LayerState& s, LayerKey key) {
  switch (key) {
    case LayerKey::Position: return {s.position.x, s.position.y};
    case LayerKey::Bounds: return {s.bounds.origin.x, s.bounds.origin.y, s.bounds.size.width, s.bounds.size.height};
    case LayerKey::Transform:
      return {s.transform.a, s.transform.b, s.transform.c, s.transform.d, s.transform.tx, s.transform.ty};
    case LayerKey::Opacity: return {s.opacity};
    case LayerKey::BackgroundColor:
      return {s.backgroundColor.red, s.backgroundColor.green, s.backgroundColor.blue, s.backgroundColor.alpha};
    case LayerKey::CornerRadius: return {s.cornerRadius};
  }
  return {};
}

void SetValues(LayerState& s, LayerKey key, const LayerAnimation::Values& v) {
  switch (key) {
    case LayerKey::Position: s.position = {v[0], v[1]}; break;
    case LayerKey::Bounds: s.bounds = Rect::make(v[0], v[1], v[2], v[3]); break;
    case LayerKey::Transform: s.transform = {v[0], v[1], v[2], v[3], v[4], v[5]}; break;
    // A spring may overshoot: fading from 0 to 1 at progress 1.05 would give 1.05. Opacity and
    // colours are held within 0 to 1, while a position may pass its target and come back.
    case LayerKey::Opacity: s.opacity = std::clamp(v[0], 0.0, 1.0); break;
    case LayerKey::BackgroundColor:
      s.backgroundColor = {std::clamp(v[0], 0.0, 1.0), std::clamp(v[1], 0.0, 1.0), std::clamp(v[2], 0.0, 1.0),
                           std::clamp(v[3], 0.0, 1.0)};
      break;
    case LayerKey::CornerRadius: s.cornerRadius = std::max(0.0, v[0]); break;
  }
}

LayerState Layer::presentation() const { return presentationAt(platform::Clock::shared().now()); }

LayerState Layer::presentationAt(double now) const {
  LayerState s = model_;
  for (const LayerAnimation& a : animations_) {
    const double p = a.progress(now);
    LayerAnimation::Values v;
    // From 10 to 30, a progress of 0.25 gives 15 and an overshoot of 1.1 gives 32.
    for (size_t i = 0; i < v.size(); ++i) v[i] = a.from[i] + (a.to[i] - a.from[i]) * p;
    SetValues(s, a.key, v);
  }
  return s;
}

void Layer::change(LayerKey key, const LayerAnimation::Values& from, const LayerAnimation::Values& to) {
  const AnimationParameters* params = detail::CurrentAnimation();
  // Inside a block, setting an equal value leaves a running animation alone. Outside a block even
  // an equal value ends it, so the model shows at once.
  if (!params || from == to) {
    if (params == nullptr) removeAnimationForKey(key);
    return;
  }
  LayerAnimation a;
  a.key = key;
  a.from = from;
  if (params->options & AnimationOptionBeginFromCurrentState) a.from = ValuesOf(presentation(), key);
  a.to = to;
  a.begin = platform::Clock::shared().now() + params->delay;
  a.duration = params->duration;
  detail::CurveControlPoints(params->options, a.c1x, a.c1y, a.c2x, a.c2y);
  a.damping = params->damping;
  a.velocity = params->velocity;
  a.allowsInteraction = (params->options & AnimationOptionAllowUserInteraction) != 0;
  a.group = detail::CurrentGroup();
  addAnimation(std::move(a));
}

void Layer::addAnimation(LayerAnimation a) {
  if (a.group) {
    // Counted before the old animation is taken out below. Setting one property twice in a block
    // takes the count from 1 to 2 and back to 1, never through 0.
    a.group->pending++;
    a.group->layers.emplace_back(this);
  }
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->key != a.key) continue;
    // Copied before the erase, which destroys the element and its hold on the group.
    std::shared_ptr<AnimationGroup> g = it->group;
    // A block that sets a property twice replaces its own animation without interrupting itself,
    // and the property still starts from where it stood before the block: a bounds whose size and
    // then origin change in one block moves both on the way, as the views around it do.
    if (g && g == a.group && it->begin == a.begin) a.from = it->from;
    animations_.erase(it);
    if (g && g == a.group)
      g->pending--;
    else
      detail::AnimationInterrupted(g);
    break;
  }
  animations_.push_back(std::move(a));
}

void Layer::removeAnimationForKey(LayerKey key) {
  for (auto it = animations_.begin(); it != animations_.end(); ++it) {
    if (it->key != key) continue;
    std::shared_ptr<AnimationGroup> g = it->group;
    animations_.erase(it);
    detail::AnimationInterrupted(g);
    return;
  }
}

void Layer::removeAllAnimations() {
  // The list is emptied before the groups are told, so the loop walks a vector of its own that no
  // change to animations_ can disturb.
  std::vector<LayerAnimation> gone;
  gone.swap(animations_);
  for (LayerAnimation& a : gone) detail::AnimationInterrupted(a.group);
}

// Unlike the other removals, this neither lowers the group's count nor reports an interruption.
void Layer::removeAnimationsOfGroup(const AnimationGroup* g) {
  std::erase_if(animations_, [g](const LayerAnimation& a) { return a.group.get() == g; });
}

// True as well when nothing is animating.
bool Layer::allowsInteractionWhileAnimating() const {
  return std::all_of(animations_.begin(), animations_.end(), [](const LayerAnimation& a) { return a.allowsInteraction; });
}

void Layer::setPosition(Point p) {
  // Taken before the model is written, as change needs the old value; the other setters keep the
  // same order.
  const auto from = ValuesOf(model_, LayerKey::Position);
  model_.position = p;
  change(LayerKey::Position, from, ValuesOf(model_, LayerKey::Position));
}

void Layer::setBounds(const Rect& b) {
  const auto from = ValuesOf(model_, LayerKey::Bounds);
  model_.bounds = b;
  change(LayerKey::Bounds, from, ValuesOf(model_, LayerKey::Bounds));
}

void Layer::setAffineTransform(const AffineTransform& t) {
  const auto from = ValuesOf(model_, LayerKey::Transform);
  model_.transform = t;
  change(LayerKey::Transform, from, ValuesOf(model_, LayerKey::Transform));
}

void Layer::setOpacity(double o) {
  const auto from = ValuesOf(model_, LayerKey::Opacity);
  // A clamp alone would let NaN through, so a value that isn't finite becomes fully opaque.
  model_.opacity = std::isfinite(o) ? std::clamp(o, 0.0, 1.0) : 1.0;
  change(LayerKey::Opacity, from, ValuesOf(model_, LayerKey::Opacity));
}

void Layer::setBackgroundColor(const Color& c) {
  const auto from = ValuesOf(model_, LayerKey::BackgroundColor);
  model_.backgroundColor = c;
  change(LayerKey::BackgroundColor, from, ValuesOf(model_, LayerKey::BackgroundColor));
}

void Layer::setCornerRadius(double r) {
  const auto from = ValuesOf(model_, LayerKey::CornerRadius);
  // With 0.0 as the first argument, NaN also ends up as 0.
  model_.cornerRadius = std::max(0.0, r);
  change(LayerKey::CornerRadius, from, ValuesOf(model_, LayerKey::CornerRadius));
}

}  // namespace mira::ui
