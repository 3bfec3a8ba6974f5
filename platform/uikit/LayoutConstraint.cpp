/*
 * Builds equalities between the edges, sizes and centres of views and turns them into frames. A
 * constraint holds its views weakly and is passed over once one of them is gone. The solver
 * collects the views it may move, improves scratch frames by repeated substitution and then writes
 * back those that differ. Changing a constant solves nothing by itself; it only marks views for
 * layout.
 */
#include "platform/uikit/LayoutConstraint.h"

#include <cmath>
#include <map>
#include <optional>

#include "platform/uikit/View.h"

namespace mira::ui {

platform::Ref<LayoutConstraint> LayoutConstraint::constraintWithItem(View* first, LayoutAttribute firstAttribute,
                                                                     LayoutRelation, View* second,
                                                                     LayoutAttribute secondAttribute,
                                                                     double multiplier, double constant) {
  if (!first || firstAttribute == LayoutAttribute::NotAnAttribute) return nullptr;
  auto c = platform::Ref<LayoutConstraint>::adopt(new LayoutConstraint);
  c->first_ = platform::Weak<View>(first);
  c->firstAttribute_ = firstAttribute;
  // The second view and its attribute are stored together or not at all. isAlive depends on this:
  // an attribute without a live view means the view is gone, while no attribute means a constant
  // alone.
  if (second && secondAttribute != LayoutAttribute::NotAnAttribute) {
    c->second_ = platform::Weak<View>(second);
    c->secondAttribute_ = secondAttribute;
  }
  // Values that aren't finite fall back to 1 and 0, which keeps NaN and infinity from spreading
  // into the frames.
  c->multiplier_ = std::isfinite(multiplier) ? multiplier : 1;
  c->constant_ = std::isfinite(constant) ? constant : 0;
  return c;
}

bool LayoutConstraint::isAlive() const {
  return !first_.expired() && (secondAttribute_ == LayoutAttribute::NotAnAttribute || !second_.expired());
}

void LayoutConstraint::setConstant(double c) {
  constant_ = std::isfinite(c) ? c : 0;
  if (platform::Ref<View> h = holder_.lock()) h->setNeedsLayout();
  // The views it places are laid out by their superviews.
  for (const platform::Weak<View>* w : {&first_, &second_})
    if (platform::Ref<View> v = w->lock())
      if (View* sup = v->superview()) sup->setNeedsLayout();
}

namespace {

using Attr = LayoutAttribute;

// Leading and Left share one slot, as do Trailing and Right, whatever the direction of the text.
Attr Normal(Attr a) {
  if (a == Attr::Leading) return Attr::Left;
  if (a == Attr::Trailing) return Attr::Right;
  return a;
}

double ValueOf(const Rect& r, Attr a) {
  switch (Normal(a)) {
    case Attr::Left: return r.minX();
    case Attr::Right: return r.maxX();
    case Attr::Top: return r.minY();
    case Attr::Bottom: return r.maxY();
    case Attr::Width: return r.size.width;
    case Attr::Height: return r.size.height;
    case Attr::CenterX: return r.midX();
    case Attr::CenterY: return r.midY();
    default: return 0;
  }
}

struct Known {
  // Indexed by the enum's value, from NotAnAttribute at 0 to CenterY at 10; a new attribute needs
  // a longer array.
  std::optional<double> v[11];
  std::optional<double>& operator[](Attr a) { return v[size_t(Normal(a))]; }
};

// One axis from what is known: the size, then the position.
void Resolve(std::optional<double> lo, std::optional<double> hi, std::optional<double> mid, std::optional<double> size,
             double& origin, double& length) {
  // A known size wins over a pair of positions: lo 10, hi 110 and size 50 give origin 10 and
  // length 50. With hi 110 and mid 60 alone, the length is 100 and the origin 10. If nothing fixes
  // the length or the origin, the earlier value stays.
  if (size) length = *size;
  else if (lo && hi) length = *hi - *lo;
  else if (lo && mid) length = 2 * (*mid - *lo);
  else if (hi && mid) length = 2 * (*hi - *mid);
  // Edges that cross give a length of 0, not a negative one.
  length = std::max(0.0, length);
  if (lo) origin = *lo;
  else if (hi) origin = *hi - length;
  else if (mid) origin = *mid - length / 2;
}

}  // namespace

void SolveConstraints(View& holder, const std::vector<platform::Ref<LayoutConstraint>>& constraints) {
  // Frames in the holder's bounds coordinates, solved on a scratch copy and set once at the end so
  // that a layout pass inside an animation block animates from the old frames.
  std::map<View*, Rect> frames;
  // A frame is in its superview's coordinates, so it is converted from there; a view without a
  // superview gives its frame as it is.
  auto inHolder = [&holder](View* v) -> Rect {
    if (v == &holder) return holder.bounds();
    return v->superview() ? v->superview()->convertRectToView(v->frame(), &holder) : v->frame();
  };
  for (const auto& c : constraints) {
    if (!c->isAlive()) continue;
    // Only views below the holder that don't translate their autoresizing mask are solved for. The
    // others, and the holder itself, serve as fixed references.
    for (View* v : {c->firstItem(), c->secondItem()})
      if (v && v != &holder && !v->translatesAutoresizingMaskIntoConstraints && v->isDescendantOfView(&holder))
        frames.emplace(v, inHolder(v));
  }
  if (frames.empty()) return;
  auto value = [&](View* v, Attr a) {
    auto it = frames.find(v);
    return ValueOf(it != frames.end() ? it->second : inHolder(v), a);
  };
  // A pass reads the frames left by the pass before, so a value moves one link along a chain of
  // views each time. Three views get five passes, and the fixed bound also ends constraints that
  // refer to each other in a circle.
  for (size_t pass = 0; pass <= frames.size() + 1; ++pass) {
    std::map<View*, Known> known;
    for (const auto& c : constraints) {
      if (!c->isAlive()) continue;
      View* a = c->firstItem();
      View* b = c->secondItem();
      const bool solveA = frames.count(a) != 0;
      // The first view is the one placed when it can be, even if the second could move too. When
      // two constraints set the same attribute of a view, the later one in the list wins.
      if (solveA) {
        known[a][c->firstAttribute()] =
            b ? value(b, c->secondAttribute()) * c->multiplier() + c->constant() : c->constant();
      } else if (b && frames.count(b) && c->multiplier() != 0) {
        // The equation turned round for a fixed first view: if its right edge is 300, the
        // multiplier 1 and the constant 20, the second view's right edge is 280. A multiplier of 0
        // can't be divided by and is skipped above.
        known[b][c->secondAttribute()] = (value(a, c->firstAttribute()) - c->constant()) / c->multiplier();
      }
    }
    for (auto& [v, k] : known) {
      Rect& r = frames[v];
      Resolve(k[Attr::Left], k[Attr::Right], k[Attr::CenterX], k[Attr::Width], r.origin.x, r.size.width);
      Resolve(k[Attr::Top], k[Attr::Bottom], k[Attr::CenterY], k[Attr::Height], r.origin.y, r.size.height);
    }
  }
  for (auto& [v, r] : frames) {
    const Rect f = v->superview() ? v->superview()->convertRectFromView(r, &holder) : r;
    // A view whose solved frame equals its present one isn't touched.
    if (f != v->frame()) v->setFrame(f);
  }
}

}  // namespace mira::ui
