// Windows: the roots of view trees, with a level, the key window and a root view controller slot.
// A window's frame is in screen coordinates. snapshot() composites the window as it looks now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "platform/uikit/Touch.h"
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

class GestureArena;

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
  // Shows the window among the visible ones without making it the key window.
  void makeVisible();
  bool isKeyWindow() const;
  static Window* keyWindow();
  // The visible windows from the lowest level up (equal levels in the order they were shown).
  static std::vector<Window*> windows();

  // Events: observers first (the touch visualizer's hook), then a hit test from the window.
  uint64_t addEventObserver(std::function<void(const WindowEvent&)> fn);
  void removeEventObserver(uint64_t id);
  View* sendEvent(const WindowEvent& e);
  // Delivers an event. Touches: observers, then the recognizers of the hit view and its ancestors,
  // then the view's touch methods (held back or cancelled as the recognizers say). Text: the first
  // responder's insertText (a backspace, U+0008, deletes backward). System events go to the
  // application (rotation, memory warning, background, foreground). Keys: the topmost alert on
  // screen (Return, Escape), then the chain from the first responder, then Escape closes the edit
  // menu or the topmost popover, then the edit actions of Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+A along
  // the chain, then the chain from the view under the pointer (or at the window's centre). Wheel turns: the view under the pointer and its superviews.
  void sendEvent(const Event& e);
  // A hook on every window's event dispatch: it runs first for every event any window is sent, with
  // that window. One hook at a time (a later hook that wants the earlier one calls it itself); an
  // empty function removes it.
  using DispatchHook = std::function<void(Window&, const Event&)>;
  static void setDispatchHook(DispatchHook hook);
  static const DispatchHook& dispatchHook();
  // The touch delivery of this window.
  GestureArena& gestureArena();

  // The window as it looks now, at the screen scale.
  Ref<Image> snapshot();
  // The whole screen as it looks now: every visible window (alerts and sheets in windows of their
  // own included) over black, at the screen scale.
  static Ref<Image> screenSnapshot();
  // The same screen drawn straight into caller memory of BGRX words (`height` rows `bytesPerRow`
  // apart): a window system's own frame buffer, so that no frame-sized image comes between. False,
  // with nothing drawn, unless the memory has the screen's size in pixels.
  static bool drawScreen(std::span<uint8_t> memory, int width, int height, size_t bytesPerRow);
  // The clock's time at which the frame on the screen now was drawn, told by the window a person
  // looks at each time it shows one; nothing where no frame is shown (headless). Hit tests place a
  // moving view where that frame showed it: a press goes where the person saw it, however late the
  // program takes it.
  static void setShownAt(std::optional<double> seconds);
  static std::optional<double> shownAt();

 private:
  std::vector<std::pair<uint64_t, std::function<void(const WindowEvent&)>>> observers_;
  uint64_t nextObserver_ = 1;
  // Where the pointer (a finger, the mouse) was last seen: keys no responder takes go to the view
  // there.
  std::optional<Point> lastPointer_;
  void deliverKey(const KeyPress& key);
  std::unique_ptr<GestureArena> arena_;
};

}  // namespace mira::ui
