#include "platform/uikit/Window.h"

#include <algorithm>

#include "platform/uikit/Compositor.h"
#include "platform/uikit/Screen.h"

namespace mira::ui {

namespace {
Window* gKeyWindow = nullptr;
std::vector<Window*> gVisible;
}  // namespace

Window::Window() : Window(Screen::mainScreen().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {}

Window::~Window() {
  if (gKeyWindow == this) gKeyWindow = nullptr;
  std::erase(gVisible, this);
}

void Window::makeKeyWindow() { gKeyWindow = this; }

void Window::makeKeyAndVisible() {
  setHidden(false);
  if (std::find(gVisible.begin(), gVisible.end(), this) == gVisible.end()) gVisible.push_back(this);
  makeKeyWindow();
}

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

Ref<Image> Window::snapshot() { return Compositor::snapshotView(*this, Screen::mainScreen().scale()); }

}  // namespace mira::ui
