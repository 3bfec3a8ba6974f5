#include "BuildingBlocks/iOS/Categories/UITextField+QorUtils.h"

#include <cmath>
#include <memory>

#include <algorithm>

BB_DEFINE_CONSTANTS_CLASS(UITextField)
#define BB_CONSTANTS_CLASS UITextField
UITEXTFIELD_QORUTILS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {
struct Shake {
  mira::platform::Weak<mira::ui::View> field;
  mira::platform::Point centre;
  double offset, duration;
  int swings;
};

// Swing `index` runs from one side to the other; after the last the field is back at its centre.
void Swing(const std::shared_ptr<Shake>& shake, int index) {
  mira::platform::Ref<mira::ui::View> field = shake->field.lock();
  if (!field) return;
  const mira::platform::Point c = shake->centre;
  if (index == shake->swings) {
    mira::ui::View::performWithoutAnimation([&] { field->setCenter(c); });
    return;
  }
  const double to = index % 2 == 0 ? c.x + shake->offset : c.x - shake->offset;
  mira::ui::View::animateWithDuration(
      shake->duration, 0, mira::ui::AnimationOptionCurveLinear, [&] { field->setCenter({to, c.y}); },
      [shake, index](bool finished) {
        if (finished) return Swing(shake, index + 1);
        // Interrupted: the field goes back to its centre.
        if (auto f = shake->field.lock()) mira::ui::View::performWithoutAnimation([&] { f->setCenter(shake->centre); });
      });
}
}  // namespace

void UITextField_QorUtils::shake(mira::ui::View& field) {
  if (UITextField::errorFieldShakeAnimationKeyPath() != "position") return;
  const double duration = UITextField::errorFieldShakeDuration();
  const double repeats = UITextField::errorFieldShakeCount();
  // Auto-reversing: every repeat is a swing there and one back. Overrides are bounded.
  if (!std::isfinite(repeats) || repeats <= 0 || !std::isfinite(duration) || duration <= 0) return;
  auto shake = std::make_shared<Shake>();
  shake->field = &field;
  shake->centre = field.center();
  shake->offset = UITextField::errorFieldShakeXOffset();
  shake->duration = std::min(duration, 10.0);
  shake->swings = static_cast<int>(std::min(std::ceil(repeats * 2), 1000.0));
  mira::ui::View::performWithoutAnimation(
      [&] { field.setCenter({shake->centre.x - shake->offset, shake->centre.y}); });
  Swing(shake, 0);
}
