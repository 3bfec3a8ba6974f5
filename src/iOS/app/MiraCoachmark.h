// The coachmark policy shared by the toolbars that point a hint at one of their buttons: a hint is
// scheduled `delay` after its toolbar is built while it has been shown fewer than `maxShowCount`
// times and the screen says it may be; at show time it is skipped (nothing counted) while another
// controller is presented; shown, it marks the screen and raises its counter once. A tap on it (on
// the bubble or on the button through it) runs the toolbar's action. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "app/MiraPopoverViewReader.h"

class MiraCoachmarkProtocol;

#define MIRA_COACHMARK_CONSTANTS(X) \
  X(double, delay, 0.5)             \
  X(float, labelFontSize, 16.0f)    \
  X(float, labelMaxWidth, 250.0f)   \
  X(integer, maxShowCount, 3)
BB_DECLARE_CONSTANTS(MiraCoachmarkConstants, MIRA_COACHMARK_CONSTANTS);

class MiraCoachmark : public mira::platform::Object, public MiraPopoverViewReaderDelegate {
 public:
  struct Settings {
    std::string textKey;                          // the string key of the hint
    std::function<int32_t()> count;               // the show counter
    std::function<void(int32_t)> setCount;
    std::function<mira::ui::View*()> buttonView;  // the view the hint points at
    std::function<void()> tapped;                 // the toolbar's action for a tap on the hint
    std::function<void()> shown, dismissed;       // optional: around the hint's time on screen
  };
  // `screen` may be null (a screen without the protocol): nothing is ever scheduled.
  MiraCoachmark(MiraCoachmarkProtocol* screen, Settings settings) : screen_(screen), settings_(std::move(settings)) {}
  ~MiraCoachmark() override;

  // Scheduling when the toolbar is built; answers whether a show was scheduled.
  bool schedule();
  // The scheduled show.
  void show();
  // The toolbar goes: a pending show is cancelled, a hint that is up goes without animation.
  void cancel();

  MiraPopoverViewReader* coachmarkView() const { return view_.get(); }

  void popoverViewDidSelectItemAtIndex(MiraPopoverViewReader&, int32_t index) override;
  void popoverViewDidDismiss(MiraPopoverViewReader&) override;

 private:
  MiraCoachmarkProtocol* screen_;  // not owned; the screen owns the toolbar that owns this
  Settings settings_;
  mira::platform::Ref<MiraPopoverViewReader> view_;
  bool holding_ = false;
};
