// The SDL2 entry points the window calls, each forwarding to the system library opened on the first
// call. libSDL2 brings about forty libraries of its own (sound servers, codecs, Wayland, D-Bus) that
// the loader would otherwise map and bind before `main`, on the way to every frame. `mira-view` and
// `mira-app` link these in place of it: the first call is the display thread's start-up, so the
// library is loaded there, while the main thread is already opening the document.
//
// Until the library can be opened, SDL_Init fails with the loader's reason as its error, and every
// other function does nothing and returns zero or a null pointer, as SDL does before its start-up.
// The list holds every SDL function the window calls; a call to one not listed binds to the system
// library at link time as before.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <string>

namespace {

constexpr const char* kLibrary = "libSDL2-2.0.so.0";

struct Opened {
  void* handle = nullptr;
  std::string failure;  // why it could not be opened
};

const Opened& Library() {
  // Opened once per process and kept. Its own functions are bound as they are first called.
  static const Opened opened = [] {
    Opened o;
    o.handle = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (!o.handle) {
      const char* why = dlerror();
      o.failure = std::string("cannot open ") + kLibrary + (why ? std::string(": ") + why : std::string());
    }
    return o;
  }();
  return opened;
}

void* Resolve(const char* name) {
  const Opened& library = Library();
  return library.handle ? dlsym(library.handle, name) : nullptr;
}

}  // namespace

#define MIRA_SDL_ENTRY_POINTS(X) \
  X(SDL_Surface*, SDL_ConvertSurfaceFormat, (SDL_Surface* src, Uint32 pixel_format, Uint32 flags), (src, pixel_format, flags)) \
  X(SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom, (void* pixels, int width, int height, int depth, int pitch, Uint32 format), (pixels, width, height, depth, pitch, format)) \
  X(SDL_Thread*, SDL_CreateThread, (SDL_ThreadFunction fn, const char* name, void* data), (fn, name, data)) \
  X(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags), (title, x, y, w, h, flags)) \
  X(void, SDL_DestroyWindow, (SDL_Window* window), (window)) \
  X(void, SDL_DisableScreenSaver, (void), ()) \
  X(void, SDL_EnableScreenSaver, (void), ()) \
  X(int, SDL_FillRect, (SDL_Surface* dst, const SDL_Rect* rect, Uint32 color), (dst, rect, color)) \
  X(void, SDL_FreeSurface, (SDL_Surface* surface), (surface)) \
  X(char*, SDL_GetClipboardText, (void), ()) \
  X(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect)) \
  X(SDL_Keymod, SDL_GetModState, (void), ()) \
  X(Uint32, SDL_GetMouseState, (int* x, int* y), (x, y)) \
  X(void, SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h)) \
  X(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window* window), (window)) \
  X(SDL_bool, SDL_HasClipboardText, (void), ()) \
  X(SDL_bool, SDL_IsScreenSaverEnabled, (void), ()) \
  X(int, SDL_LockSurface, (SDL_Surface* surface), (surface)) \
  X(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b), (format, r, g, b)) \
  X(int, SDL_PollEvent, (SDL_Event* event), (event)) \
  X(int, SDL_PushEvent, (SDL_Event* event), (event)) \
  X(void, SDL_Quit, (void), ()) \
  X(void, SDL_RaiseWindow, (SDL_Window* window), (window)) \
  X(Uint32, SDL_RegisterEvents, (int numevents), (numevents)) \
  X(int, SDL_SetClipboardText, (const char* text), (text)) \
  X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value)) \
  X(int, SDL_SetPrimarySelectionText, (const char* text), (text)) \
  X(int, SDL_SetSurfaceBlendMode, (SDL_Surface* surface, SDL_BlendMode blendMode), (surface, blendMode)) \
  X(void, SDL_SetWindowSize, (SDL_Window* window, int w, int h), (window, w, h)) \
  X(void, SDL_StartTextInput, (void), ()) \
  X(void, SDL_StopTextInput, (void), ()) \
  X(void, SDL_UnlockSurface, (SDL_Surface* surface), (surface)) \
  X(int, SDL_UpdateWindowSurface, (SDL_Window* window), (window)) \
  X(int, SDL_UpdateWindowSurfaceRects, (SDL_Window* window, const SDL_Rect* rects, int numrects), (window, rects, numrects)) \
  X(int, SDL_UpperBlit, (SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect), (src, srcrect, dst, dstrect)) \
  X(int, SDL_UpperBlitScaled, (SDL_Surface* src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect), (src, srcrect, dst, dstrect)) \
  X(int, SDL_WaitEventTimeout, (SDL_Event* event, int timeout), (event, timeout)) \
  X(void, SDL_WaitThread, (SDL_Thread* thread, int* status), (thread, status)) \
  X(void, SDL_free, (void* mem), (mem))

#define MIRA_SDL_FORWARD(ret, name, params, args)                                      \
  extern "C" ret SDLCALL name params {                                                 \
    using Result = ret;                                                                \
    using Entry = Result(SDLCALL*) params;                                             \
    static const Entry entry = reinterpret_cast<Entry>(Resolve(#name));                \
    if (!entry) return Result();                                                       \
    return entry args;                                                                 \
  }

MIRA_SDL_ENTRY_POINTS(MIRA_SDL_FORWARD)

// The two whose answer tells a failed start-up apart: -1 and the reason, as SDL gives them.
extern "C" int SDLCALL SDL_Init(Uint32 flags) {
  using Entry = int(SDLCALL*)(Uint32);
  static const Entry entry = reinterpret_cast<Entry>(Resolve("SDL_Init"));
  return entry ? entry(flags) : -1;
}

extern "C" const char* SDLCALL SDL_GetError(void) {
  using Entry = const char*(SDLCALL*)(void);
  static const Entry entry = reinterpret_cast<Entry>(Resolve("SDL_GetError"));
  if (entry) return entry();
  const Opened& library = Library();
  return library.handle ? "SDL_GetError is missing from the SDL library" : library.failure.c_str();
}
