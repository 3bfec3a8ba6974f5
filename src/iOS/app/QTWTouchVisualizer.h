// The touch visualizer: a ring under every finger on the screen, drawn in a window that floats at
// the alert level above the application and takes no touch. A hook on every window's event
// dispatch feeds it before the window delivers the event as it would without it. Ten rings are made
// once and reused; while all ten follow fingers a new finger shows none. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

// One ring: a grey circle of width 4 under a white one of width 2, inset 3 points in its bounds.
class QTWTouchMarkerView : public mira::ui::View {
 public:
  static constexpr double kSize = 30;
  explicit QTWTouchMarkerView(const mira::platform::Rect& frame);
  void drawRect(const mira::platform::Rect& rect) override;
};

class QTWVisualizerViewController : public mira::ui::ViewController {
 public:
  bool prefersStatusBarHidden() const { return true; }
};

class QTWVisualizerWindow : public mira::ui::Window {
 public:
  static constexpr int kMarkerCount = 10;
  static constexpr double kFadeDuration = 0.4;

  explicit QTWVisualizerWindow(const mira::platform::Rect& frame);
  static mira::platform::Ref<QTWVisualizerWindow> initWithFrame(const mira::platform::Rect& frame);

  // Follows the touches of an event that `source` dispatches.
  void update(mira::ui::Window& source, const mira::ui::Event& event);

  // The ring following the touch of `identity`, or nullptr.
  QTWTouchMarkerView* markerForIdentity(int identity) const;

 private:
  int identityFor(mira::ui::Window& source, int finger, mira::ui::TouchPhase phase);
  // A touch's identity: a number given when its finger comes down in a window, never 0.
  std::map<std::pair<mira::ui::Window*, int>, int> identities_;
  int nextIdentity_ = 1;
};

class QTWTouchVisualizer {
 public:
  // Installs the dispatch hook the first time, then shows the window over the key window's frame.
  static void show();
  // Lets the window go; the hook stays and only forwards events from then on.
  static void hide();
  // The window while shown.
  static QTWVisualizerWindow* window();
};
