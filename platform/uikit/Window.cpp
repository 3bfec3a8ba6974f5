#include "platform/uikit/Window.h"

#include <algorithm>

#include "platform/foundation/Application.h"
#include "platform/uikit/Compositor.h"
#include "platform/uikit/GestureArena.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {

namespace {
Window* gKeyWindow = nullptr;
std::vector<Window*> gVisible;
Window::DispatchHook& Hook() {
  static Window::DispatchHook hook;
  return hook;
}
}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame), arena_(std::make_unique<GestureArena>(*this)) {}

Window::~Window() {
  if (gKeyWindow == this) gKeyWindow = nullptr;
  std::erase(gVisible, this);
}

void Window::makeKeyWindow() { gKeyWindow = this; }

void Window::makeKeyAndVisible() {
  makeVisible();
  makeKeyWindow();
}

void Window::makeVisible() {
  setHidden(false);
  if (std::find(gVisible.begin(), gVisible.end(), this) == gVisible.end()) gVisible.push_back(this);
}

void Window::setDispatchHook(DispatchHook hook) { Hook() = std::move(hook); }
const Window::DispatchHook& Window::dispatchHook() { return Hook(); }

bool Window::isKeyWindow() const { return gKeyWindow == this; }
Window* Window::keyWindow() { return gKeyWindow; }

std::vector<Window*> Window::windows() {
  std::vector<Window*> w = gVisible;
  std::stable_sort(w.begin(), w.end(), [](Window* a, Window* b) { return a->windowLevel < b->windowLevel; });
  return w;
}

uint64_t Window::addEventObserver(std::function<void(const WindowEvent&)> fn) {
  observers_.emplace_back(nextObserver_, std::move(fn));
  return nextObserver_++;
}

void Window::removeEventObserver(uint64_t id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

View* Window::sendEvent(const WindowEvent& e) {
  for (const auto& o : std::vector(observers_)) o.second(e);
  return hitTest(e.location);
}

GestureArena& Window::gestureArena() { return *arena_; }

void Window::sendEvent(const Event& e) {
  const Ref<Window> keep(this);
  if (Hook()) {
    const DispatchHook hook = Hook();
    hook(*this, e);
  }
  switch (e.type()) {
    case Event::Type::Touches: {
      for (const TouchInput& in : e.inputs()) {
        WindowEvent we;
        we.phase = in.phase == TouchPhase::Began   ? WindowEvent::Phase::Began
                   : in.phase == TouchPhase::Ended ? WindowEvent::Phase::Ended
                   : in.phase == TouchPhase::Cancelled ? WindowEvent::Phase::Cancelled
                                                       : WindowEvent::Phase::Moved;
        we.location = in.location;
        we.timestamp = e.timestamp();
        for (const auto& o : std::vector(observers_)) o.second(we);
      }
      arena_->deliver(e);
      break;
    }
    case Event::Type::Text: {
      Responder* first = Responder::currentFirstResponder();
      if (!first || !first->isTextInput()) break;
      Ref<platform::Object> keepFirst(first);
      std::string run;
      for (char c : e.typedText()) {
        if (c == '\b') {
          if (!run.empty()) first->insertText(run), run.clear();
          first->deleteBackward();
        } else {
          run.push_back(c);
        }
      }
      if (!run.empty()) first->insertText(run);
      break;
    }
    case Event::Type::System: {
      auto& app = platform::Application::shared();
      switch (e.systemEvent()) {
        case SystemEvent::RotatePortrait:
        case SystemEvent::RotateLandscape: {
          // The controllers hear of the turn, the screen and the windows take the new bounds, then
          // the application tells.
          const bool portrait = e.systemEvent() == SystemEvent::RotatePortrait;
          app.rotateTo(portrait ? platform::InterfaceOrientation::Portrait : platform::InterfaceOrientation::LandscapeLeft);
          if (!isHidden() && std::find(gVisible.begin(), gVisible.end(), this) == gVisible.end())
            setFrame(Screen::mainScreen().bounds());
          break;
        }
        case SystemEvent::MemoryWarning: app.receiveMemoryWarning(); break;
        case SystemEvent::Background: app.enterBackground(); break;
        case SystemEvent::Foreground: app.enterForeground(); break;
      }
      break;
    }
  }
}

Ref<Image> Window::snapshot() { return Compositor::snapshotView(*this, Screen::mainScreen().scale()); }

Ref<Image> Window::screenSnapshot() {
  return Compositor::snapshotScreen(Screen::mainScreen().bounds(), Screen::mainScreen().scale());
}

}  // namespace mira::ui
