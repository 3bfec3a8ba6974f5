#include "platform/window/SdlWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScreenInput.h"

namespace mira::window {

namespace {
// Whether anything in the tree is on its way somewhere (a frame is due even without input).
bool Animating(const ui::View& v) {
  if (v.layer()->hasAnimations() || v.layer()->transition) return true;
  for (const auto& sub : v.subviews())
    if (Animating(*sub)) return true;
  return false;
}

// The modifier bits of SDL's key modifiers.
unsigned Modifiers(Uint16 mod) {
  return ((mod & KMOD_CTRL) ? unsigned(ui::KeyModifierControl) : 0u) | ((mod & KMOD_SHIFT) ? unsigned(ui::KeyModifierShift) : 0u);
}

// The key event of an SDL key press; nothing for keys the reader has no use for, and for the
// characters a text field is taking as text.
std::optional<ui::KeyPress> KeyOf(SDL_Keycode sym, unsigned modifiers, bool typing) {
  ui::KeyPress k;
  k.modifiers = modifiers;
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: k.key = ui::Key::Return; return k;
    case SDLK_ESCAPE: k.key = ui::Key::Escape; return k;
    case SDLK_TAB: k.key = ui::Key::Tab; return k;
    case SDLK_LEFT: k.key = ui::Key::Left; return k;
    case SDLK_RIGHT: k.key = ui::Key::Right; return k;
    case SDLK_UP: k.key = ui::Key::Up; return k;
    case SDLK_DOWN: k.key = ui::Key::Down; return k;
    case SDLK_PAGEUP: k.key = ui::Key::PageUp; return k;
    case SDLK_PAGEDOWN: k.key = ui::Key::PageDown; return k;
    case SDLK_HOME: k.key = ui::Key::Home; return k;
    case SDLK_END: k.key = ui::Key::End; return k;
    case SDLK_DELETE: k.key = ui::Key::Delete; return k;
    case SDLK_BACKSPACE: k.key = ui::Key::Backspace; return k;
    case SDLK_SPACE:
      if (typing && !(modifiers & ui::KeyModifierControl)) return std::nullopt;
      k.key = ui::Key::Space;
      return k;
    case SDLK_KP_PLUS: k.character = '+'; break;
    case SDLK_KP_MINUS: k.character = '-'; break;
    default:
      if ((sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9') || sym == '=' || sym == '-' || sym == '+')
        k.character = char(sym);
      else
        return std::nullopt;
      break;
  }
  // Characters are text while typing; with Control they are commands (Ctrl+F, Ctrl+C, Ctrl+plus).
  if (!(modifiers & ui::KeyModifierControl)) return std::nullopt;
  // Ctrl+Shift+= is Ctrl+plus on most layouts.
  if (k.character == '=' && (modifiers & ui::KeyModifierShift)) k.character = '+', k.modifiers &= ~ui::KeyModifierShift;
  k.key = ui::Key::Character;
  return k;
}

// Whether any window on the screen moves (an alert fading in, a sheet sliding up).
bool AnyWindowAnimating() {
  for (ui::Window* w : ui::Window::windows())
    if (Animating(*w)) return true;
  return false;
}

// While the window is open the general pasteboard's text is the desktop's clipboard too, and the
// X primary selection (what a middle click pastes elsewhere).
void UseDesktopClipboard(bool use) {
  if (!use) return platform::Pasteboard::setSystemClipboard({});
  platform::Pasteboard::setSystemClipboard(
      {[](const std::string& text) {
         SDL_SetClipboardText(text.c_str());
         SDL_SetPrimarySelectionText(text.c_str());
       },
       []() -> std::optional<std::string> {
         if (!SDL_HasClipboardText()) return std::nullopt;
         char* text = SDL_GetClipboardText();
         if (!text) return std::nullopt;
         std::string out(text);
         SDL_free(text);
         return out;
       }});
}

// The X library's input method, which SDL opens at its start-up, reads the locale's compose table
// first: half a megabyte of text for the UTF-8 locales, some 10 ms on the way to the first frame at
// every start. It keeps a compiled copy in a cache folder where one is named (XCOMPOSECACHE, or an
// existing ~/.compose-cache) and checks it against the table each time; a person who named none gets
// one among the reader's caches. Set on the main thread before the display thread starts, ahead of
// the document and tile threads. The X library keeps no such cache for root.
void UseComposeCache() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (std::getenv("XCOMPOSECACHE") || geteuid() == 0) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    if (const char* home = std::getenv("HOME"); home && *home && fs::is_directory(fs::path(home) / ".compose-cache", ec))
      return;
    const fs::path dir = fs::path(platform::FileManager::cachesDirectory()) / "compose";
    fs::create_directories(dir, ec);
    // Its files are read only from a folder no one else can write to.
    if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (!ec) setenv("XCOMPOSECACHE", dir.c_str(), 0);
  });
}

// SDL's video start-up; false with the reason in `error`.
bool ConnectDisplay(std::string& error) {
  // The frames are made on the CPU and copied to the window as they are: SDL's own surface of the
  // window does that directly. Its accelerated surface would load a GL driver only to upload each
  // frame as a texture, and where the driver is a software one (a virtual display, a machine
  // without a GPU) starting it costs seconds before the first frame. SDL_FRAMEBUFFER_ACCELERATION
  // in the environment still decides.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
  error = SDL_GetError();
  return false;
}

// The share of a frame of `pixelWidth` x `pixelHeight` that the display shows it at: 1, or less
// for a frame larger than the display's usable area.
double ShownScale(int pixelWidth, int pixelHeight) {
  SDL_Rect usable{0, 0, pixelWidth, pixelHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
    return std::min({1.0, double(usable.w) / pixelWidth, double(usable.h) / pixelHeight});
  return 1;
}

int ShownLength(int pixels, double scale) { return std::max(1, int(pixels * scale)); }

// Brings in and clears `length` bytes from `bytes`. The kernel makes their pages present in one
// call, which costs less than a fault for each 4 KiB page as it is first written; kernels before
// 5.14 refuse the call, and the writing brings the pages in then.
void WritePages(uint8_t* bytes, size_t length) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // The pages that hold the bytes: the first and the last may hold other data too, which the call
  // keeps as it is.
  const uintptr_t first = uintptr_t(bytes) & ~(page - 1), end = (uintptr_t(bytes) + length + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
  std::memset(bytes, 0, length);
}

// Writes every page of a window surface: it is shared memory the display reads, and each page of
// it is brought in when first written, for a large window most of the first frame's time.
void WriteSurfacePages(SDL_Surface* surface) {
  if (surface && surface->pixels && surface->pitch > 0 && surface->h > 0)
    WritePages(static_cast<uint8_t*>(surface->pixels), size_t(surface->pitch) * size_t(surface->h));
}

// The processors this process may run on.
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Writes every page of a new window surface and shows it once as it is (black): the display reads
// the surface's pages in now rather than at the first frame. The surface goes in bands of rows,
// shown as soon as they and the bands above them are written, so the display reads the first bands
// in while the last are still being written; a second thread writes bands too. The display's
// reading is the slower part: more threads would only take processors from the painting of the
// first screen's tiles.
void ShowWrittenSurface(SDL_Window* window, SDL_Surface* surface) {
  if (!surface || !surface->pixels || surface->pitch <= 0 || surface->h <= 0) return;
  auto* bytes = static_cast<uint8_t*>(surface->pixels);
  const size_t pitch = size_t(surface->pitch);
  constexpr int kBands = 16;
  const int bandRows = (surface->h + kBands - 1) / kBands;
  const int bands = (surface->h + bandRows - 1) / bandRows;
  std::atomic<int> next{0};
  std::unique_ptr<std::atomic<bool>[]> written(new std::atomic<bool>[size_t(bands)]);
  for (int b = 0; b < bands; ++b) written[b].store(false);
  // Writes the next band nobody took yet; false once none is left.
  const auto writeNext = [&] {
    const int band = next.fetch_add(1);
    if (band >= bands) return false;
    const int rows = std::min(bandRows, surface->h - band * bandRows);
    WritePages(bytes + size_t(band) * size_t(bandRows) * pitch, size_t(rows) * pitch);
    written[band].store(true, std::memory_order_release);
    written[band].notify_one();
    return true;
  };
  // Below a megabyte a thread costs more than it saves.
  constexpr size_t kLeastForHelper = size_t(1) << 20;
  std::optional<std::thread> helper;
  if (pitch * size_t(surface->h) >= kLeastForHelper && UsableProcessors() > 1) {
    try {
      helper.emplace([&] {
        while (writeNext()) {
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: this one writes every band.
    }
  }
  for (int shown = 0; shown < bands;) {
    if (written[shown].load(std::memory_order_acquire)) {
      int end = shown + 1;
      while (end < bands && written[end].load(std::memory_order_acquire)) ++end;
      const SDL_Rect rows{0, shown * bandRows, surface->w, std::min(surface->h, end * bandRows) - shown * bandRows};
      SDL_UpdateWindowSurfaceRects(window, &rows, 1);
      shown = end;
    } else if (!writeNext()) {
      // The band is the helper's, being written.
      written[shown].wait(false, std::memory_order_acquire);
    }
  }
  if (helper) helper->join();
}

// The window connectAhead(title, width, height) makes.
struct MadeWindow {
  std::string title;
  int pixelWidth = 0, pixelHeight = 0;
  SDL_Window* window = nullptr;
};

// The start-up connectAhead() runs, until open() takes it. Left untaken (the program ended before
// its window), it is waited for and undone at exit. It runs on a thread SDL made: SDL keeps
// per-thread state (its error text among it) that it frees only at the end of its own threads.
// That thread is made from one of our own, because the programs that open SDL at run time (see
// lazy/SdlEntryPoints.cpp) load it at the first SDL call: the loading is then off the main thread.
struct Connecting {
  std::thread thread;
  bool connected = false;
  std::string error;
  MadeWindow made;  // asked for when its size is set; its window once made
  static int Run(void* self) {
    auto* c = static_cast<Connecting*>(self);
    c->connected = ConnectDisplay(c->error);
    if (c->connected && c->made.pixelWidth > 0 && c->made.pixelHeight > 0) {
      MadeWindow& m = c->made;
      const double scale = ShownScale(m.pixelWidth, m.pixelHeight);
      m.window = SDL_CreateWindow(m.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  ShownLength(m.pixelWidth, scale), ShownLength(m.pixelHeight, scale), SDL_WINDOW_SHOWN);
      if (SDL_Surface* surface = m.window ? SDL_GetWindowSurface(m.window) : nullptr) ShowWrittenSurface(m.window, surface);
    }
    return 0;
  }
  void start() {
    try {
      thread = std::thread([this] {
        if (SDL_Thread* sdl = SDL_CreateThread(&Connecting::Run, "display", this)) SDL_WaitThread(sdl, nullptr);
        else Run(this);
      });
    } catch (const std::system_error&) {
      // Without a thread the start-up waits for open(), which makes it then.
    }
  }
  bool take(std::string& why, MadeWindow& window) {
    thread.join();
    why = error;
    window = made;
    made = MadeWindow{};
    const bool was = connected;
    connected = false;
    return was;
  }
  ~Connecting() {
    if (!thread.joinable()) return;
    thread.join();
    if (made.window) SDL_DestroyWindow(made.window);
    if (connected) SDL_Quit();
  }
};
Connecting gConnecting;

Uint32 WakeEvent() {
  static const Uint32 type = SDL_RegisterEvents(1);
  return type;
}
}  // namespace

void SdlWindow::connectAhead() {
  if (gConnecting.thread.joinable()) return;
  UseComposeCache();
  gConnecting.start();
}

void SdlWindow::connectAhead(const std::string& title, int pixelWidth, int pixelHeight) {
  if (gConnecting.thread.joinable()) return;
  if (pixelWidth > 0 && pixelHeight > 0 && pixelWidth <= platform::Image::kMaxDimension &&
      pixelHeight <= platform::Image::kMaxDimension)
    gConnecting.made = MadeWindow{title, pixelWidth, pixelHeight, nullptr};
  connectAhead();
}

std::unique_ptr<SdlWindow> SdlWindow::open(ui::Window& root, const std::string& title, std::string& error) {
  MadeWindow made;
  if (!gConnecting.thread.joinable()) UseComposeCache();
  const bool connected = gConnecting.thread.joinable() ? gConnecting.take(error, made) : ConnectDisplay(error);
  if (!connected) return nullptr;
  std::unique_ptr<SdlWindow> w(new SdlWindow(root));
  // The person's input enters by the root and goes where the screen sends it.
  ui::SetReceivesScreenInput(root, true);
  // A person is at the screen: shared files and URLs go to the desktop, print jobs to the spooler.
  ui::ExternalActions::setHeadless(false);
  // And a real keyboard: the keys take no screen.
  ui::Keyboard::shared().setHardwareKeyboard(true);
  // URLs the application opens go to the desktop's default application (xdg-open, one argument).
  platform::Application::shared().setURLOpener([](const platform::URL& url) {
    return ui::ExternalActions::perform({ui::ExternalAction::Kind::OpenURL, url.absoluteString(), ""});
  });
  const double scale = ui::Screen::mainScreen().scale();
  if (!w->fit(int(std::lround(root.bounds().size.width * scale)), int(std::lround(root.bounds().size.height * scale)))) {
    if (made.window) SDL_DestroyWindow(made.window);
    error = "the window has no drawable size";
    SDL_Quit();
    return nullptr;
  }
  if (made.window && (made.title != title || made.pixelWidth != w->pixelWidth_ || made.pixelHeight != w->pixelHeight_)) {
    SDL_DestroyWindow(made.window);
    made.window = nullptr;
  }
  if (made.window) {
    // Made ahead at this size, its surface's pages written.
    w->window_ = made.window;
  } else {
    w->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w->shownWidth(),
                                  w->shownHeight(), SDL_WINDOW_SHOWN);
    if (!w->window_) {
      error = SDL_GetError();
      SDL_Quit();
      return nullptr;
    }
    // The surface is made now and its pages are written on a thread of their own while the
    // application lays out and draws its first frame; presenting waits for it.
    if (SDL_Surface* surface = SDL_GetWindowSurface(w->window_))
      w->surfacePages_ = std::thread([surface] { WriteSurfacePages(surface); });
  }
  WakeEvent();
  // Work queued on the main loop from another thread (a painted tile's redraw) ends the wait for
  // events at once rather than at the next frame's tick.
  platform::RunLoop::setMainWakeHandler(&SdlWindow::wake);
  SDL_StopTextInput();
  w->modifiers_ = Modifiers(Uint16(SDL_GetModState()));
  UseDesktopClipboard(true);
  return w;
}

SdlWindow::~SdlWindow() {
  ui::Window::setShownAt(std::nullopt);
  platform::RunLoop::setMainWakeHandler(nullptr);
  surfaceReady();
  UseDesktopClipboard(false);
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
  shownScale_ = ShownScale(pixelWidth_, pixelHeight_);
  return true;
}

int SdlWindow::shownWidth() const { return ShownLength(pixelWidth_, shownScale_); }
int SdlWindow::shownHeight() const { return ShownLength(pixelHeight_, shownScale_); }

void SdlWindow::resized(int width, int height) {
  if (width <= 0 || height <= 0 || pixelWidth_ <= 0 || pixelHeight_ <= 0) return;
  // The size the window was just given for the frame's own shape changes nothing.
  if (width == shownWidth() && height == shownHeight()) return;
  shownScale_ = std::min(double(width) / pixelWidth_, double(height) / pixelHeight_);
}

void SdlWindow::traceFrames(std::function<bool()> sharp) {
  tracing_ = true;
  sharp_ = std::move(sharp);
}

bool SdlWindow::present() {
  const auto began = std::chrono::steady_clock::now();
  // The moment the frame is drawn at: what a person presses on until the next one is shown.
  const double at = platform::Clock::shared().now();
  const bool shown = presentFrame();
  if (shown) ui::Window::setShownAt(at);
  if (tracing_) {
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "trace: frame %.1f %.2f\n", std::chrono::duration<double, std::milli>(now - opened_).count(),
                 std::chrono::duration<double, std::milli>(now - began).count());
  }
  return shown;
}

void SdlWindow::surfaceReady() const {
  if (surfacePages_.joinable()) surfacePages_.join();
}

bool SdlWindow::presentFrame() {
  // The screen: every visible window in its order, alerts and sheets over the application. Shown at
  // its own size in a window surface of its words (24-bit display), it is drawn there in place, once
  // the surface's pages are in: no frame-sized image comes between, nor a copy of it.
  surfaceReady();
  if (SDL_Surface* target = SDL_GetWindowSurface(window_);
      target && shownScale_ == 1 && target->w == pixelWidth_ && target->h == pixelHeight_ && target->pitch > 0 &&
      target->format->BytesPerPixel == 4 && target->format->Rmask == 0xFF0000 && target->format->Gmask == 0xFF00 &&
      target->format->Bmask == 0xFF && !SDL_MUSTLOCK(target)) {
    std::span<uint8_t> pixels(static_cast<uint8_t*>(target->pixels), size_t(target->pitch) * size_t(target->h));
    if (ui::Window::drawScreen(pixels, target->w, target->h, size_t(target->pitch)))
      return SDL_UpdateWindowSurface(window_) == 0;
  }
  auto frame = ui::Window::screenSnapshot();
  if (!frame) return false;
  surfaceReady();
  // A turn of the device turns the window: it takes the frame's new shape.
  if ((frame->pixelWidth() != pixelWidth_ || frame->pixelHeight() != pixelHeight_) &&
      fit(frame->pixelWidth(), frame->pixelHeight()))
    SDL_SetWindowSize(window_, shownWidth(), shownHeight());
  SDL_Surface* target = SDL_GetWindowSurface(window_);
  if (!target) return false;
  // The compositor's pixels are premultiplied ARGB words and the screen's frame is opaque: read as
  // words whose top byte is unused, they are in the window surface's own format on a 24-bit display,
  // and the blit is a copy of rows. The blit covers the whole surface unless a person made the window
  // of another shape, so nothing else is cleared first.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(frame->pixels()), frame->pixelWidth(),
                                                           frame->pixelHeight(), 32, frame->pixelWidth() * 4,
                                                           SDL_PIXELFORMAT_XRGB8888);
  if (!source) return false;
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  // The frame keeps its shape: a window resized to another one shows it at the top left, at the
  // scale the clicks are read with, and the rest of the window dark.
  SDL_Rect dst{0, 0, std::min(target->w, shownWidth()), std::min(target->h, shownHeight())};
  if (dst.w < target->w || dst.h < target->h) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  const int rc = frame->pixelWidth() != dst.w || frame->pixelHeight() != dst.h
                     ? SDL_BlitScaled(source, nullptr, target, &dst)
                     : SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  return rc == 0 && SDL_UpdateWindowSurface(window_) == 0;
}

platform::Ref<platform::Image> SdlWindow::shownFrame() const {
  surfaceReady();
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

void SdlWindow::raise() {
  if (window_) SDL_RaiseWindow(window_);
}

void SdlWindow::drain() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
}

bool SdlWindow::handle(const SDL_Event& e) {
  // The modifiers as of this event: SDL's own state runs ahead to the last event taken from the
  // system, so a quick Ctrl+F would lose its Ctrl by the time the F is handled.
  if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) modifiers_ = Modifiers(e.key.keysym.mod);
  const bool ctrl = (modifiers_ & ui::KeyModifierControl) != 0;
  switch (e.type) {
    case SDL_QUIT: return false;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) resized(e.window.data1, e.window.data2);
      break;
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
      // Precise wheels (touchpads) report fractions of a notch; a natural-scrolling desktop flips them.
      double right = e.wheel.preciseX, away = e.wheel.preciseY;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) right = -right, away = -away;
      translator_.wheel(toPoints(x, y), right, away, modifiers_);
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
    case SDL_KEYDOWN: {
      const SDL_Keycode sym = e.key.keysym.sym;
      if (ctrl && (sym == 'r' || sym == 'm' || sym == 's') && translator_.controlKey(char(sym))) break;
      // While a text field takes typing, characters and the space bar arrive as text.
      if (auto key = KeyOf(sym, modifiers_, textInput_)) translator_.key(*key);
      break;
    }
    case SDL_TEXTINPUT:
      if (textInput_) translator_.text(e.text.text);
      break;
    default: break;
  }
  return true;
}

void SdlWindow::waitForFirstFrame() {
  if (!firstFrameComplete_) return;
  platform::RunLoop& loop = platform::RunLoop::main();
  platform::Clock& clock = platform::Clock::shared();
  const double until = clock.now() + firstFrameBudgetMs_ / 1000;
  // Each turn waits for the next work (a painted tile's redraw) until the budget's end.
  while (!firstFrameComplete_() && clock.now() < until) loop.runMode(platform::RunLoopMode::Default, until);
  // What the last tiles queued (their views' redraws) runs before the frame that shows them.
  for (int turn = 0; turn < 10 && loop.runMode(platform::RunLoopMode::Default, 0); ++turn) {
  }
  firstFrameComplete_ = nullptr;
}

void SdlWindow::run(const std::string& screenshotDirectory) {
  int shots = 0;
  translator_.onScreenshot = [&] {
    auto frame = shownFrame();
    if (frame) frame->writePNG(screenshotDirectory + "/mira-" + std::to_string(++shots) + ".png");
  };
  bool open = true;
  bool reportedSharp = false;
  bool settling = true;  // the last frame showed a change; the next shows what its compositing changed
  bool moved = true;     // a frame was presented since the window last came to rest
  const auto reportSharp = [&] {
    reportedSharp = true;
    std::fprintf(stderr, "trace: sharp %.1f\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened_).count());
  };
  waitForFirstFrame();
  // A screen whose tiles were painted before the first frame is sharp from that frame on.
  const bool sharpAtOnce = sharp_ && sharp_();
  present();
  if (sharpAtOnce) {
    settling = false;
    reportSharp();
  }
  if (afterFirstFrame_) std::exchange(afterFirstFrame_, nullptr)();
  while (open) {
    SDL_Event e;
    bool changed = false;
    // Waits for input or the next frame; other threads wake it through wake().
    if (SDL_WaitEventTimeout(&e, 16)) {
      // A wake-up only says that the main loop has work: whether it changed anything is the turn's
      // answer below.
      do {
        if (e.type != WakeEvent()) changed = true;
        open = handle(e);
      } while (open && SDL_PollEvent(&e));
    }
    // Asked before the main loop's turn: the redraws of the tiles it counts are queued by now, so
    // the frame after this turn shows them.
    const bool sharp = sharp_ && sharp_();
    if (!sharp && reportedSharp) {
      reportedSharp = false;
      std::fprintf(stderr, "trace: blurred %.1f\n",
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened_).count());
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
    // A frame when something happened or moves, and one more once it rests: compositing lays the
    // windows out as it draws them, and what a window's layout changes in one drawn before it
    // shows only in the next frame. An idle window costs no compositing.
    const bool due = changed || AnyWindowAnimating();
    if (due || settling) {
      present();
      moved = true;
    } else if (moved && rest_) {
      moved = false;
      rest_();
    }
    settling = due;
    if (sharp && !reportedSharp) {
      // One more frame, so that the low-resolution stand-ins the last one let go are gone from it.
      present();
      reportSharp();
    }
  }
  translator_.onScreenshot = nullptr;
}

}  // namespace mira::window
