// Two small views other parts of the interface build on. PVDismissingOverlayView covers a window,
// lets every touch on its pass-through view reach that view, and on any other touch runs its dismiss
// block once and removes itself (the touch goes no further). MiraUIMenuControllerView can become
// first responder for the edit menu and claims exactly twenty indexed actions, each reporting its
// index to execute(). Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/uikit/View.h"

class PVDismissingOverlayView : public mira::ui::View {
 public:
  PVDismissingOverlayView(mira::ui::View* passThruView, std::function<void()> dismissBlock);
  // A new overlay already showing: over the window the pass-through view lies in (a sheet may lie
  // in a window of its own above the application's), else over the application's window, as its
  // topmost subview with that window's bounds.
  static mira::platform::Ref<PVDismissingOverlayView> overlayViewWithPassThruView(mira::ui::View* passThruView,
                                                                                 std::function<void()> dismissBlock);
  static mira::platform::Ref<PVDismissingOverlayView> initWithPassThruView(mira::ui::View* passThruView,
                                                                          std::function<void()> dismissBlock);

  mira::ui::View* passThruView() const { return passThruView_.lock().get(); }
  void setPassThruView(mira::ui::View* view) { passThruView_ = view; }
  std::function<void()> dismissBlock;

  mira::ui::View* hitTest(mira::platform::Point point) override;
  void touchesBegan(const mira::ui::TouchSet& touches, const mira::ui::Event& event) override;
  // Removes the overlay without running the block.
  void dismiss();

 private:
  mira::platform::Weak<mira::ui::View> passThruView_;
};

class MiraUIMenuControllerView : public mira::ui::View {
 public:
  static constexpr unsigned kActionCount = 20;
  using mira::ui::View::View;

  // "selectorMiraUIMenuControllerView0:" ... "selectorMiraUIMenuControllerView19:".
  static std::string selectorName(unsigned index);

  bool canBecomeFirstResponder() const override { return true; }
  // Yes for the twenty indexed actions, no for every other (the standard edit actions too).
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void performAction(const std::string& action, mira::platform::Object* sender) override;
  // The single override point of the twenty actions; does nothing here.
  virtual void execute(mira::platform::Object* sender, unsigned index);
};
