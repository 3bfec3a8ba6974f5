#include "platform/uikit/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/foundation/Application.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Compositor.h"
#include "platform/uikit/GestureArena.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScreenInput.h"

namespace mira::ui {

namespace {
// A point of window `from` in window `to` (windows are framed in screen coordinates).
Point Between(Point p, const Window& from, const Window& to) {
  const Rect a = from.frame(), b = to.frame(), ba = from.bounds(), bb = to.bounds();
  return {p.x - ba.origin.x + a.origin.x - b.origin.x + bb.origin.x, p.y - ba.origin.y + a.origin.y - b.origin.y + bb.origin.y};
}

Window* gKeyWindow = nullptr;
std::vector<Window*> gVisible;
// The window the touch sequence under way on the screen goes to, and its fingers still down.
platform::Weak<Window> gTouchTarget;
bool gTouchTargetChosen = false;
// The windows that take the screen's input, and whether an event routed from them is on its way.
std::vector<const Window*> gScreenInput;
bool gRouting = false;
std::vector<int> gFingersDown;
std::optional<double> gShownAt;
Window::DispatchHook& Hook() {
  static Window::DispatchHook hook;
  return hook;
}
}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame), arena_(std::make_unique<GestureArena>(*this)) {}

Window::~Window() {
  if (gKeyWindow == this) gKeyWindow = nullptr;
  std::erase(gScreenInput, this);
  std::erase(gVisible, this);
}

void Window::makeKeyWindow() {
  // A window not on the screen never becomes the key window: keys would go where no one sees.
  if (isHidden() || std::find(gVisible.begin(), gVisible.end(), this) == gVisible.end()) return;
  gKeyWindow = this;
}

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

void Window::setShownAt(std::optional<double> seconds) { gShownAt = seconds; }
std::optional<double> Window::shownAt() { return gShownAt; }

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

void SetReceivesScreenInput(Window& window, bool receives) {
  std::erase(gScreenInput, &window);
  if (receives) gScreenInput.push_back(&window);
}

bool ReceivesScreenInput(const Window& window) {
  return std::find(gScreenInput.begin(), gScreenInput.end(), &window) != gScreenInput.end();
}

void SendScreenEvent(Window& entry, const Event& e) {
  const Ref<Window> keepEntry(&entry);
  Ref<Window> target;
  switch (e.type()) {
    case Event::Type::Touches: {
      // A sequence begins when a finger comes down with none down: the topmost window under it
      // that takes touches has it (a dimmed alert or sheet window takes all of the screen).
      // A sequence whose window went away mid-way ends there; its later touches are dropped.
      if (!gFingersDown.empty() && gTouchTargetChosen && !gTouchTarget.lock()) {
        bool begins = false;
        for (const TouchInput& in : e.inputs()) begins |= in.phase == TouchPhase::Began;
        if (!begins) {
          for (const TouchInput& in : e.inputs())
            if (in.phase == TouchPhase::Ended || in.phase == TouchPhase::Cancelled) std::erase(gFingersDown, in.finger);
          return;
        }
        gFingersDown.clear();
      }
      if (gFingersDown.empty()) {
        gTouchTarget = nullptr;
        gTouchTargetChosen = false;
        for (const TouchInput& in : e.inputs()) {
          if (in.phase != TouchPhase::Began) continue;
          const std::vector<Window*> visible = Window::windows();
          for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
            Window* w = *it;
            if (w->isHidden() || !w->userInteractionEnabled || w->alpha() < 0.01) continue;
            if (!w->pointInside(Between(in.location, entry, *w))) continue;
            gTouchTarget = w;
            gTouchTargetChosen = true;
            break;
          }
          break;
        }
      }
      for (const TouchInput& in : e.inputs()) {
        if (in.phase == TouchPhase::Began) {
          if (std::find(gFingersDown.begin(), gFingersDown.end(), in.finger) == gFingersDown.end())
            gFingersDown.push_back(in.finger);
        } else if (in.phase == TouchPhase::Ended || in.phase == TouchPhase::Cancelled) {
          std::erase(gFingersDown, in.finger);
        }
      }
      target = gTouchTarget.lock();
      break;
    }
    case Event::Type::System: break;
    default:
      // Keys and text go to the key window (the first responder is in it).
      if (gKeyWindow && !gKeyWindow->isHidden()) target = Ref<Window>(gKeyWindow);
      break;
  }
  if (!target) target = keepEntry;
  // The window takes the event itself (not routed again, should it take screen input too).
  struct Routing {
    bool was = std::exchange(gRouting, true);
    ~Routing() { gRouting = was; }
  } routing;
  if (e.type() != Event::Type::Touches || target.get() == &entry) {
    target->sendEvent(e);
  } else {
    // Touch locations are in the entry window's coordinates; the target takes them in its own.
    std::vector<TouchInput> inputs = e.inputs();
    for (TouchInput& in : inputs) in.location = Between(in.location, entry, *target);
    target->sendEvent(Event::touches(std::move(inputs), e.timestamp()));
  }
}

void Window::sendEvent(const Event& e) {
  if (!gRouting && ReceivesScreenInput(*this)) return SendScreenEvent(*this, e);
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
  // So does a sheet over the screen its Escape.
  const std::vector<ActionSheet*> sheets = ActionSheet::visibleSheets();
  if (!sheets.empty() && Ref<ActionSheet>(sheets.back())->keyDown(key)) return;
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

bool Window::drawScreen(std::span<uint8_t> memory, int width, int height, size_t bytesPerRow) {
  const double scale = Screen::mainScreen().scale();
  const Size size = Screen::mainScreen().bounds().size;
  // The pixels an image context of the screen would have.
  if (!(scale > 0) || std::ceil(size.width * scale) != width || std::ceil(size.height * scale) != height) return false;
  auto ctx = platform::GraphicsContext::opaqueContextOver(memory, width, height, bytesPerRow, scale);
  if (!ctx) return false;
  // Black where no window covers the screen, as a new opaque image context starts.
  for (int y = 0; y < height; ++y) std::memset(memory.data() + size_t(y) * bytesPerRow, 0, size_t(width) * 4);
  Compositor::drawScreen(*ctx);
  ctx->flush();
  return true;
}

}  // namespace mira::ui
