#include "platform/window/SdlWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"

namespace mira::window {

namespace {
// Whether anything in the tree is on its way somewhere (a frame is due even without input).
bool Animating(const ui::View& v) {
  if (v.layer()->hasAnimations() || v.layer()->transition) return true;
  for (const auto& sub : v.subviews())
    if (Animating(*sub)) return true;
  return false;
}

Uint32 WakeEvent() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}
}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::open(ui::Window& root, const std::string& title, std::string& error) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<SdlWindow> w(new SdlWindow(root));
  // A person is at the screen: shared files and URLs go to the desktop, print jobs to the spooler.
  ui::ExternalActions::setHeadless(false);
  // URLs the application opens go to the desktop's default application (xdg-open, one argument).
  platform::Application::shared().setURLOpener([](const platform::URL& url) {
    return ui::ExternalActions::perform({ui::ExternalAction::Kind::OpenURL, url.absoluteString(), ""});
  });
  const double scale = ui::Screen::mainScreen().scale();
  if (!w->fit(int(std::lround(root.bounds().size.width * scale)), int(std::lround(root.bounds().size.height * scale)))) {
    error = "the window has no drawable size";
    SDL_Quit();
    return nullptr;
  }
  w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->shownWidth(),
                                w->shownHeight(), SDL_WINDOW_SHOWN);
  if (!w->window_) {
    error = SDL_GetError();
    SDL_Quit();
    return nullptr;
  }
  WakeEvent();
  SDL_StopTextInput();
  return w;
}

SdlWindow::~SdlWindow() {
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

void SdlWindow::wake() {
  SDL_Event e{};
  e.type = WakeEvent();
  SDL_PushEvent(&e);
}

bool SdlWindow::fit(int pixelWidth, int pixelHeight) {
  if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > platform::Image::kMaxDimension ||
      pixelHeight > platform::Image::kMaxDimension)
    return false;
  pixelWidth_ = pixelWidth;
  pixelHeight_ = pixelHeight;
  // Frames larger than the display are shown scaled down.
  shownScale_ = 1;
  SDL_Rect usable{0, 0, pixelWidth_, pixelHeight_};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
    shownScale_ = std::min({1.0, double(usable.w) / pixelWidth_, double(usable.h) / pixelHeight_});
  return true;
}

int SdlWindow::shownWidth() const { return std::max(1, int(pixelWidth_ * shownScale_)); }
int SdlWindow::shownHeight() const { return std::max(1, int(pixelHeight_ * shownScale_)); }

bool SdlWindow::present() {
  auto frame = root_.snapshot();
  if (!frame) return false;
  // A turn of the device turns the window: it takes the frame's new shape.
  if ((frame->pixelWidth() != pixelWidth_ || frame->pixelHeight() != pixelHeight_) &&
      fit(frame->pixelWidth(), frame->pixelHeight()))
    SDL_SetWindowSize(window_, shownWidth(), shownHeight());
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!target) return false;
  // The compositor's pixels are premultiplied ARGB words; the window is opaque, so they are copied.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(frame->pixels()), frame->pixelWidth(),
                                                           frame->pixelHeight(), 32, frame->pixelWidth() * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
  if (!source) return false;
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  SDL_Rect dst{0, 0, target->w, target->h};
  const int rc = shownScale_ < 1 || frame->pixelWidth() != target->w || frame->pixelHeight() != target->h
                     ? SDL_BlitScaled(source, nullptr, target, &dst)
                     : SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  return rc == 0 && SDL_UpdateWindowSurface(window_) == 0;
}

platform::Ref<platform::Image> SdlWindow::shownFrame() const {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return nullptr;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_XRGB8888, 0);
  if (!argb) return nullptr;
  platform::Ref<platform::Image> image;
  if (SDL_LockSurface(argb) == 0) {
    const auto* bytes = static_cast<const uint8_t*>(argb->pixels);
    // Little-endian XRGB words are B, G, R, X in memory.
    image = platform::Image::fromRows({bytes, size_t(argb->pitch) * size_t(argb->h)}, argb->w, argb->h, size_t(argb->pitch),
                                      platform::PixelFormat::BGRX, ui::Screen::mainScreen().scale() * shownScale_);
    SDL_UnlockSurface(argb);
  }
  SDL_FreeSurface(argb);
  return image;
}

Point SdlWindow::toPoints(double x, double y) const {
  const double k = ui::Screen::mainScreen().scale() * shownScale_;
  return {x / k, y / k};
}

void SdlWindow::drain() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
}

bool SdlWindow::handle(const SDL_Event& e) {
  const bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
  switch (e.type) {
    case SDL_QUIT: return false;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
        translator_.mouseDown(toPoints(e.button.x, e.button.y), ctrl);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID) translator_.mouseMove(toPoints(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
        translator_.mouseUp(toPoints(e.button.x, e.button.y));
      break;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      translator_.wheel(toPoints(x, y), -double(e.wheel.x), double(e.wheel.y), ctrl);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      const Point p = toPoints(double(e.tfinger.x) * w, double(e.tfinger.y) * h);
      if (e.type == SDL_FINGERDOWN) translator_.fingerDown(e.tfinger.fingerId, p);
      else if (e.type == SDL_FINGERMOTION) translator_.fingerMove(e.tfinger.fingerId, p);
      else translator_.fingerUp(e.tfinger.fingerId, p);
      break;
    }
    case SDL_KEYDOWN:
      if (ctrl && e.key.keysym.sym >= 'a' && e.key.keysym.sym <= 'z') translator_.controlKey(char(e.key.keysym.sym));
      else if (e.key.keysym.sym == SDLK_BACKSPACE && textInput_) translator_.backspace();
      // The Return key reaches a text responder as the line break a keyboard types (a field answers
      // it, as the go-to-page field goes to the typed page).
      else if ((e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) && textInput_)
        translator_.text("\n");
      break;
    case SDL_TEXTINPUT:
      if (textInput_) translator_.text(e.text.text);
      break;
    default: break;
  }
  return true;
}

void SdlWindow::run(const std::string& screenshotDirectory) {
  int shots = 0;
  translator_.onScreenshot = [&] {
    auto frame = shownFrame();
    if (frame) frame->writePNG(screenshotDirectory + "/mira-" + std::to_string(++shots) + ".png");
  };
  bool open = true;
  present();
  while (open) {
    SDL_Event e;
    bool changed = false;
    // Waits for input or the next frame; other threads wake it through wake().
    if (SDL_WaitEventTimeout(&e, 16)) {
      changed = true;
      open = handle(e);
      while (open && SDL_PollEvent(&e)) open = handle(e);
    }
    changed |= platform::RunLoop::main().runMode(platform::RunLoopMode::Default, platform::Clock::shared().now());
    // Text input runs while a text responder is first.
    const ui::Responder* first = ui::Responder::currentFirstResponder();
    const bool wantsText = first && first->isTextInput();
    if (wantsText != textInput_) {
      textInput_ = wantsText;
      if (wantsText) SDL_StartTextInput();
      else SDL_StopTextInput();
    }
    // The screen saver stays off while the application asks the screen to stay awake.
    const bool awake = platform::Application::shared().isIdleTimerDisabled();
    if (awake == SDL_IsScreenSaverEnabled()) {
      if (awake) SDL_DisableScreenSaver();
      else SDL_EnableScreenSaver();
    }
    // A frame when something happened or moves; an idle window costs no compositing.
    if (changed || Animating(root_)) present();
  }
  translator_.onScreenshot = nullptr;
}

}  // namespace mira::window
