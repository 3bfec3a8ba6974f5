// Block animations. Inside an animation block, changes to animatable layer properties take their new
// model value at once and animate their presentation from the old value over the block's duration,
// read from the one clock. A group's completion runs when its duration has passed (finished true) or,
// on the run-loop turn after its last animation was replaced or removed (finished false). A block
// with nothing to animate or a zero duration completes on the next run-loop turn.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"

namespace mira::ui {

class Layer;

// Option bits as the screens pass them.
enum AnimationOptions : unsigned {
  AnimationOptionAllowUserInteraction = 1u << 1,
  AnimationOptionBeginFromCurrentState = 1u << 2,
  AnimationOptionCurveEaseInOut = 0u << 16,
  AnimationOptionCurveEaseIn = 1u << 16,
  AnimationOptionCurveEaseOut = 2u << 16,
  AnimationOptionCurveLinear = 3u << 16,
  AnimationOptionCurveMask = 15u << 16,
  AnimationOptionTransitionNone = 0u << 20,
  AnimationOptionTransitionCurlUp = 3u << 20,
  AnimationOptionTransitionCurlDown = 4u << 20,
  AnimationOptionTransitionCrossDissolve = 5u << 20,
  AnimationOptionTransitionMask = 15u << 20,
};

// The curve the keyboard animates with (bits 16–19 holding 7).
constexpr unsigned kKeyboardAnimationCurve = 7;

struct AnimationGroup {
  std::function<void(bool finished)> completion;
  std::vector<platform::Weak<Layer>> layers;
  int pending = 0;
  bool finished = true;
  bool done = false;
  platform::Ref<platform::Timer> timer;
};

struct AnimationParameters {
  double duration = 0.2, delay = 0;
  unsigned options = 0;
  double damping = 0, velocity = 0;  // a spring when damping > 0
};

// Runs `animations` as one animation block.
void Animate(const AnimationParameters& params, const std::function<void()>& animations,
             std::function<void(bool)> completion);
// Runs `changes` with animation turned off (also inside a block).
void PerformWithoutAnimation(const std::function<void()>& changes);

namespace detail {
// The parameters of the innermost open block, or nullptr outside blocks.
const AnimationParameters* CurrentAnimation();
std::shared_ptr<AnimationGroup> CurrentGroup();
// Called when an animation of `group` goes away before its end.
void AnimationInterrupted(const std::shared_ptr<AnimationGroup>& group);
// The timing function of option bits 16–19, as Bézier control points.
void CurveControlPoints(unsigned options, double& x1, double& y1, double& x2, double& y2);
}  // namespace detail

}  // namespace mira::ui
