/*
 * Runs closures as animation blocks on a per-thread stack, whose top entry tells CurrentAnimation
 * and CurrentGroup how a change is animated and which group it joins. A group ends in Complete,
 * reached from its timer, from a queued turn when nothing was animated, or through
 * AnimationInterrupted once none of its animations is left. Completions therefore run from the run
 * loop, not inside Animate.
 */
#include "platform/uikit/Animation.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Layer.h"

namespace mira::ui {

namespace {

struct OpenBlock {
  AnimationParameters params;
  std::shared_ptr<AnimationGroup> group;
  bool disabled = false;
};

thread_local std::vector<OpenBlock> tBlocks;

void Complete(const std::shared_ptr<AnimationGroup>& group) {
  if (group->done) return;
  // Set before the layers drop their animations, so an AnimationInterrupted call arriving
  // meanwhile, or a second queued Complete, returns early and the completion runs once.
  group->done = true;
  if (group->timer) group->timer->invalidate();
  group->timer = nullptr;
  for (const auto& w : group->layers)
    if (Ref<Layer> l = w.lock()) l->removeAnimationsOfGroup(group.get());
  group->layers.clear();
  if (auto fn = std::move(group->completion)) fn(group->finished);
}

void CompleteOnNextTurn(std::shared_ptr<AnimationGroup> group) {
  platform::RunLoop::current().perform([group] { Complete(group); });
}

}  // namespace

void Animate(const AnimationParameters& params, const std::function<void()>& animations,
             std::function<void(bool)> completion) {
  auto group = std::make_shared<AnimationGroup>();
  group->completion = std::move(completion);
  OpenBlock block{params, group};
  // The negated test turns NaN into 0 as well as negative values.
  if (!(block.params.duration > 0)) block.params.duration = 0;
  if (!(block.params.delay > 0)) block.params.delay = 0;
  tBlocks.push_back(block);
  if (animations) animations();
  tBlocks.pop_back();
  if (group->pending == 0) {
    CompleteOnNextTurn(group);
    return;
  }
  const double total = block.params.delay + block.params.duration;
  std::weak_ptr<AnimationGroup> weak = group;
  // The weak pointer avoids a cycle, since the group owns the timer that holds this block.
  group->timer = platform::Timer::scheduledTimerWithTimeInterval(total, false, [weak](platform::Timer&) {
    if (auto g = weak.lock()) Complete(g);
  });
  // The timer keeps the group alive through its block's capture of the layers' animations.
}

void PerformWithoutAnimation(const std::function<void()>& changes) {
  OpenBlock block;
  block.disabled = true;
  tBlocks.push_back(block);
  if (changes) changes();
  tBlocks.pop_back();
}

namespace detail {

// Only the innermost block counts: a disabled or zero-duration block inside an animated one yields
// nullptr.
const AnimationParameters* CurrentAnimation() {
  if (tBlocks.empty() || tBlocks.back().disabled || tBlocks.back().params.duration <= 0) return nullptr;
  return &tBlocks.back().params;
}

std::shared_ptr<AnimationGroup> CurrentGroup() { return tBlocks.empty() ? nullptr : tBlocks.back().group; }

void AnimationInterrupted(const std::shared_ptr<AnimationGroup>& group) {
  if (!group || group->done) return;
  // One interruption is enough: with two pending, losing one leaves 1 and the timer running, and
  // the completion still gets false when it fires.
  group->finished = false;
  if (--group->pending <= 0) {
    if (group->timer) group->timer->invalidate();
    group->timer = nullptr;
    CompleteOnNextTurn(group);
  }
}

void CurveControlPoints(unsigned options, double& x1, double& y1, double& x2, double& y2) {
  // Ease out is 2u << 16, so the shift gives 2.
  switch ((options & AnimationOptionCurveMask) >> 16) {
    case 1: x1 = 0.42, y1 = 0, x2 = 1, y2 = 1; break;        // ease in
    case 2: x1 = 0, y1 = 0, x2 = 0.58, y2 = 1; break;        // ease out
    case 3: x1 = 0, y1 = 0, x2 = 1, y2 = 1; break;           // linear
    case kKeyboardAnimationCurve: x1 = 0.38, y1 = 0.7, x2 = 0.125, y2 = 1; break;
    default: x1 = 0.42, y1 = 0, x2 = 0.58, y2 = 1; break;    // ease in and out
  }
}

}  // namespace detail

}  // namespace mira::ui
