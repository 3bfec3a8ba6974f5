#include "platform/uikit/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Application.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Compositor.h"
#include "platform/uikit/GestureArena.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/PopoverController.h"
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
        lastPointer_ = in.location;
      }
      arena_->deliver(e);
      break;
    }
    case Event::Type::Key: deliverKey(e.keyPress()); break;
    case Event::Type::Wheel: {
      const WheelInput& in = e.wheelInput();
      if (!std::isfinite(in.location.x) || !std::isfinite(in.location.y) || !std::isfinite(in.notches.x) ||
          !std::isfinite(in.notches.y))
        break;
      lastPointer_ = in.location;
      // A view under the pointer that is on its way somewhere still takes the turn.
      View* hit = hitTest(in.location);
      for (Ref<View> v(hit); v; v = Ref<View>(v->superview()))
        if (v->wheel(in)) break;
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

void Window::deliverKey(const KeyPress& key) {
  // An alert on screen owns Return and Escape.
  const std::vector<AlertView*> alerts = AlertView::visibleAlerts();
  if (!alerts.empty() && Ref<AlertView>(alerts.back())->keyDown(key)) return;
  Ref<Responder> first(Responder::currentFirstResponder());
  if (first && first->keyDown(key)) return;
  // Escape that no responder took closes the edit menu, then the topmost popover, as a tap outside
  // them does.
  if (key.is(Key::Escape)) {
    MenuController& menu = MenuController::sharedMenuController();
    if (menu.isMenuVisible()) {
      menu.setMenuVisible(false, true);
      return;
    }
    const std::vector<PopoverController*> popovers = PopoverController::visiblePopovers();
    if (!popovers.empty()) {
      Ref<PopoverController>(popovers.back())->outsideTap();
      return;
    }
  }
  // The edit actions of the keyboard, asked along the chain from the first responder.
  if (key.key == Key::Character && key.modifiers == KeyModifierControl) {
    const char* action = key.character == 'c'   ? "copy:"
                         : key.character == 'x' ? "cut:"
                         : key.character == 'v' ? "paste:"
                         : key.character == 'a' ? "selectAll:"
                                                : nullptr;
    if (action) {
      for (Responder* r = first.get(); r; r = r->nextResponder())
        if (r->canPerformAction(action, nullptr)) {
          Ref<Responder> keep(r);
          r->performAction(action, nullptr);
          return;
        }
    }
  }
  // Then the view under the pointer, or at the centre: the page a person reads takes the arrows.
  const Rect b = bounds();
  for (const Point p : {lastPointer_.value_or(Point{b.midX(), b.midY()}), Point{b.midX(), b.midY()}}) {
    Ref<View> hit(hitTest(p));
    if (hit && hit->keyDown(key)) return;
  }
}

Ref<Image> Window::snapshot() { return Compositor::snapshotView(*this, Screen::mainScreen().scale()); }

Ref<Image> Window::screenSnapshot() {
  return Compositor::snapshotScreen(Screen::mainScreen().bounds(), Screen::mainScreen().scale());
}

}  // namespace mira::ui
