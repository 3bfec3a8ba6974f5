// A progress overlay over a view: a dimmed background that takes every touch, a box with a spinner
// or a determinate ring, a label and a detail line. show() makes it appear after `graceTime`
// (nothing shows when it is hidden before then); hide() fades it out and removes it.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/Label.h"

namespace mira::ui {

enum class ProgressOverlayMode : uint8_t { Indeterminate, Determinate };

class ProgressOverlay : public View {
 public:
  static constexpr double kFadeDuration = 0.2;

  explicit ProgressOverlay(View* over);
  ~ProgressOverlay() override;

  ProgressOverlayMode mode = ProgressOverlayMode::Indeterminate;
  double progress() const { return progress_; }
  // Clamped to 0…1.
  void setProgress(double p);
  void setLabelText(const std::string& text);
  void setDetailsLabelText(const std::string& text);
  const std::string& labelText() const { return label_->text(); }
  const std::string& detailsLabelText() const { return detail_->text(); }
  double graceTime = 0;  // seconds
  // The box's smallest size (its width never falls under the built-in minimum).
  Size minSize{};
  // The box, in the overlay's own coordinates (laid out when the overlay is).
  Rect boxFrame() const { return box_->frame(); }
  std::function<void()> completion;  // after hide() has removed it

  void show(bool animated);
  void hide(bool animated);
  bool isShowing() const { return superview() != nullptr; }
  // Whether `p` (in `referenceView`'s coordinates) falls inside the box, not the dimmed area.
  bool containsPoint(Point p, const View* referenceView) const;

  // Touches stop here.
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesMoved(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet&, const Event&) override {}
  void touchesCancelled(const TouchSet&, const Event&) override {}
  void layoutSubviews() override;

 private:
  class Box;
  void appear(bool animated);
  platform::Weak<View> over_;
  Ref<View> box_;
  Ref<ActivityIndicatorView> spinner_;
  Ref<Label> label_, detail_;
  Ref<platform::Timer> grace_;
  double progress_ = 0;
  bool hiding_ = false;
};

}  // namespace mira::ui
