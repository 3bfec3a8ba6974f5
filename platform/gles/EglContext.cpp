/*
 * Opens one EGL display for the process, makes contexts on it and records per thread which of them
 * is current. Display::shared() runs open() once and keeps either the display or the reason it
 * failed. Each Context holds a reference to its display, so the handle is still there when the
 * destructor needs it. makeCurrent() and releaseCurrent() keep t_current in step with EGL, so
 * switching contexts by calling EGL directly would leave current() out of date. ReadPixelsRGBA()
 * and hasGLExtension() work on whatever context the thread has current.
 */
#include "platform/gles/EglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace gles {

namespace {

thread_local Context* t_current = nullptr;
// Counting starts at 1, so 0 is not the id of a group and a holder's field can start at 0 without
// matching one.
std::atomic<uint64_t> g_next_group{1};

std::once_flag g_display_once;
std::shared_ptr<Display> g_display;
std::string g_failure;

// Matches whole space-separated names, because strstr alone would also accept a prefix:
// "EGL_KHR_image" found inside "EGL_KHR_image_base" is followed by '_', so it is rejected and the
// search goes on past it. A null list, as from a failed query, contains nothing.
bool nameInList(const char* list, const char* name) {
  if (!list || !name || !*name) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<Display> Display::open(std::string& failure) {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  EGLDisplay display = EGL_NO_DISPLAY;
  if (nameInList(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    // Looked up only once the extension is known to be present, since eglGetProcAddress may return
    // a pointer even for a function the implementation does not support.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
  }
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) {
    failure = "no EGL display";
    return nullptr;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    failure = "eglInitialize failed";
    return nullptr;
  }
  if (!nameInList(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    eglTerminate(display);
    failure = "EGL display lacks EGL_KHR_surfaceless_context";
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    eglTerminate(display);
    failure = "EGL display has no OpenGL ES";
    return nullptr;
  }
  // EGL_SURFACE_TYPE has to be given: its default is EGL_WINDOW_BIT, which would rule out configs
  // that cannot draw to a window, though no surface is ever made here.
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE,
                               EGL_RED_SIZE,        8,                   EGL_GREEN_SIZE,   8,
                               EGL_BLUE_SIZE,       8,                   EGL_ALPHA_SIZE,   8,
                               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
    eglTerminate(display);
    failure = "no EGL config for OpenGL ES 2";
    return nullptr;
  }
  std::shared_ptr<Display> result(new Display());
  result->display_ = display;
  result->config_ = config;
  return result;
}

std::shared_ptr<Display> Display::shared() {
  std::call_once(g_display_once, [] { g_display = open(g_failure); });
  return g_display;
}

std::string Display::openFailure() {
  // Forces the one attempt to open, so the string has been written before it is read; it stays
  // empty after a success.
  shared();
  return g_failure;
}

Display::~Display() {
  // The display is shared by the process and outlives every context; EGL itself is torn down at
  // exit. Terminating here would pull the display from under contexts still current elsewhere.
}

bool Display::hasGLExtension(const char* extension) {
  return nameInList(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), extension);
}

std::string Display::rendererName() {
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display_, config_, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return {};
  std::string name;
  if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = renderer;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_current = nullptr;
  }
  eglDestroyContext(display_, context);
  return name;
}

bool IsSoftwareRenderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

ShareGroup::ShareGroup() : id_(g_next_group.fetch_add(1)) {}

std::unique_ptr<Context> Context::create(const std::shared_ptr<Display>& display, const Context* shareWith) {
  if (!display) return nullptr;
  if (shareWith && shareWith->display_ != display) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display->handle(), display->config(),
                                        shareWith ? shareWith->context_ : EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  std::unique_ptr<Context> result(new Context());
  result->display_ = display;
  result->context_ = context;
  result->group_ = shareWith ? shareWith->group_ : std::make_shared<ShareGroup>();
  return result;
}

Context::~Context() {
  // Only the calling thread's binding can be undone here. EGL puts off destroying a context that
  // is current on another thread until it is released there.
  if (t_current == this) releaseCurrent();
  eglDestroyContext(display_->handle(), context_);
}

bool Context::makeCurrent() {
  if (!eglMakeCurrent(display_->handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return false;
  t_current = this;
  return true;
}

void Context::releaseCurrent() {
  if (t_current) eglMakeCurrent(t_current->display_->handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  t_current = nullptr;
}

Context* Context::current() { return t_current; }

std::vector<uint8_t> ReadPixelsRGBA(int x, int y, int width, int height) {
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > 65536 || height > 65536) return {};
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
  // Rows must be packed without gaps to fit the vector. At width 3 a row is 12 bytes; an alignment
  // of 8 left by other code would pad it to 16 and write past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

}  // namespace gles
