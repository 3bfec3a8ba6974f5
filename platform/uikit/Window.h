// Windows: the roots of view trees, with a level, the key window and a root view controller slot.
// A window's frame is in screen coordinates. snapshot() composites the window as it looks now.
#pragma once

#include <functional>

#include "platform/uikit/View.h"

namespace mira::ui {

using WindowLevel = double;
constexpr WindowLevel WindowLevelNormal = 0;
constexpr WindowLevel WindowLevelAlert = 2000;
constexpr WindowLevel WindowLevelStatusBar = 1000;

// An event as the window delivers it; observers see every event before the views do.
struct WindowEvent {
  enum class Phase : uint8_t { Began, Moved, Ended, Cancelled } phase = Phase::Began;
  Point location;  // window coordinates
  double timestamp = 0;
};

class Window : public View {
 public:
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  WindowLevel windowLevel = WindowLevelNormal;
  // The root view controller (held strongly; its view is added by the controller layer).
  Ref<platform::Object> rootViewController;

  void makeKeyWindow();
  void makeKeyAndVisible();
  bool isKeyWindow() const;
  static Window* keyWindow();
  // The visible windows from the lowest level up (equal levels in the order they were shown).
  static std::vector<Window*> windows();

  // Events: observers first (the touch visualizer's hook), then a hit test from the window.
  uint64_t addEventObserver(std::function<void(const WindowEvent&)> fn);
  void removeEventObserver(uint64_t id);
  View* sendEvent(const WindowEvent& e);

  // The window as it looks now, at the screen scale.
  Ref<Image> snapshot();

 private:
  std::vector<std::pair<uint64_t, std::function<void(const WindowEvent&)>>> observers_;
  uint64_t nextObserver_ = 1;
};

}  // namespace mira::ui
