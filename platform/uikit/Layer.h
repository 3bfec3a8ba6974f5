// The layer behind every view: its geometry (position of the centre, bounds, 2-D transform), opacity,
// background, corner radius, border, shadow and contents image. The model values change at once;
// animations (Animation.h) hold the values on their way, and presentation() gives what is on screen
// at the clock's current time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace mira::ui {

using platform::AffineTransform;
using platform::Color;
using platform::EdgeInsets;
using platform::Image;
using platform::Point;
using platform::Rect;
using platform::Ref;
using platform::Size;
using platform::Weak;

class View;
struct AnimationGroup;

enum class ContentsGravity : uint8_t {
  Resize, ResizeAspect, ResizeAspectFill, Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight
};

// The animatable properties.
enum class LayerKey : uint8_t { Position, Bounds, Transform, Opacity, BackgroundColor, CornerRadius };

// What a layer shows: its model values, or those of a moment of its animations.
struct LayerState {
  Point position;
  Rect bounds;
  AffineTransform transform;
  double opacity = 1;
  Color backgroundColor = Color::clearColor();
  double cornerRadius = 0;
  bool hidden = false;
};

// One property animating from one value to another.
struct LayerAnimation {
  using Values = std::array<double, 6>;
  LayerKey key;
  Values from{}, to{};
  double begin = 0, duration = 0;
  // Timing: a cubic Bézier (x1, y1, x2, y2), or a spring when damping > 0.
  double c1x = 0.42, c1y = 0, c2x = 0.58, c2y = 1;
  double damping = 0, velocity = 0;
  bool allowsInteraction = false;
  std::shared_ptr<AnimationGroup> group;

  // The progress (0 at the start, 1 at the end, beyond 1 for an overshooting spring) at `now`.
  double progress(double now) const;
};

class Layer : public platform::Object {
 public:
  Layer() = default;

  const LayerState& model() const { return model_; }
  // The state on screen at the clock's current time.
  LayerState presentation() const;
  LayerState presentationAt(double now) const;

  Point position() const { return model_.position; }
  void setPosition(Point p);
  Rect bounds() const { return model_.bounds; }
  void setBounds(const Rect& b);
  AffineTransform affineTransform() const { return model_.transform; }
  void setAffineTransform(const AffineTransform& t);
  double opacity() const { return model_.opacity; }
  void setOpacity(double o);
  Color backgroundColor() const { return model_.backgroundColor; }
  void setBackgroundColor(const Color& c);
  double cornerRadius() const { return model_.cornerRadius; }
  void setCornerRadius(double r);
  bool isHidden() const { return model_.hidden; }
  void setHidden(bool h) { model_.hidden = h; }

  bool masksToBounds = false;
  double borderWidth = 0;
  Color borderColor = Color::blackColor();
  Color shadowColor = Color::blackColor();
  double shadowOpacity = 0;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  // Whether the layer is drawn once into a bitmap and reused (a hint; frames look the same).
  bool shouldRasterize = false;
  Ref<Image> contents;
  ContentsGravity contentsGravity = ContentsGravity::Resize;
  double contentsScale = 1;
  // Template contents are drawn in this colour when set.
  std::optional<Color> contentsTint;

  // A transition in flight: the old content drawn over the new one, fading (cross-dissolve) or
  // wiped away (curl up towards the top, curl down towards the bottom).
  struct Transition {
    Ref<Image> from;
    double begin = 0, duration = 0;
    unsigned kind = 0;  // AnimationOptionTransition… >> 20
    std::shared_ptr<AnimationGroup> group;
  };
  std::optional<Transition> transition;

  // The view this layer belongs to.
  View* delegate() const { return delegate_; }

  // Animations in flight.
  const std::vector<LayerAnimation>& animations() const { return animations_; }
  bool hasAnimations() const { return !animations_.empty(); }
  // Whether every animation in flight lets touches through.
  bool allowsInteractionWhileAnimating() const;
  // Stops every animation: their completions report finished false.
  void removeAllAnimations();

  // Used by the animation machinery.
  void addAnimation(LayerAnimation a);
  void removeAnimationsOfGroup(const AnimationGroup* g);

 private:
  friend class View;
  void change(LayerKey key, const LayerAnimation::Values& from, const LayerAnimation::Values& to);
  void removeAnimationForKey(LayerKey key);

  LayerState model_;
  std::vector<LayerAnimation> animations_;
  View* delegate_ = nullptr;
};

// Values of a key as numbers, for interpolation.
LayerAnimation::Values ValuesOf(const LayerState& s, LayerKey key);
void SetValues(LayerState& s, LayerKey key, const LayerAnimation::Values& v);

}  // namespace mira::ui
