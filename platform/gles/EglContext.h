// Headless OpenGL ES 2 on EGL. A Display is a surfaceless EGL display (no window system); a
// Context is an OpenGL ES 2 context on it. Contexts created with a share partner belong to the
// partner's ShareGroup, so textures, buffers and programs made in one are visible in the others.
// A context is current on at most one thread at a time and draws into framebuffer objects only.
//
// No EGL or GL header is included here: handles are kept as opaque pointers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gles {

class Display {
 public:
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // The process's display, opened on first use. Null when no EGL display with OpenGL ES 2 and
  // surfaceless contexts can be opened; `openFailure()` then says why.
  static std::shared_ptr<Display> shared();
  static std::string openFailure();

  void* handle() const { return display_; }
  void* config() const { return config_; }
  // True when the GL implementation's extension string names `extension` (needs a current context).
  static bool hasGLExtension(const char* extension);
  // GL_RENDERER of a context made on this display for the question and destroyed after it, leaving
  // no context current on the calling thread; empty when no context can be made.
  std::string rendererName();

 private:
  Display() = default;
  static std::shared_ptr<Display> open(std::string& failure);
  void* display_ = nullptr;
  void* config_ = nullptr;
};

// The object space shared by the contexts created from one another. Identified by a number that
// is never reused within the process.
class ShareGroup {
 public:
  ShareGroup();
  uint64_t id() const { return id_; }

 private:
  uint64_t id_;
};

class Context {
 public:
  // A new OpenGL ES 2 context; with `shareWith`, it joins that context's share group. Null when
  // EGL refuses the context.
  static std::unique_ptr<Context> create(const std::shared_ptr<Display>& display,
                                         const Context* shareWith = nullptr);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes this context current on the calling thread (no surface). False when EGL refuses,
  // for example because the context is current on another thread.
  bool makeCurrent();
  // Releases whatever context is current on the calling thread.
  static void releaseCurrent();
  // The context current on the calling thread through this class, or null.
  static Context* current();

  const std::shared_ptr<ShareGroup>& shareGroup() const { return group_; }
  const std::shared_ptr<Display>& display() const { return display_; }

 private:
  Context() = default;
  std::shared_ptr<Display> display_;
  std::shared_ptr<ShareGroup> group_;
  void* context_ = nullptr;
};

// Makes a context current for a scope and releases it afterwards.
class ScopedCurrent {
 public:
  explicit ScopedCurrent(Context& context) : ok_(context.makeCurrent()) {}
  ~ScopedCurrent() {
    if (ok_) Context::releaseCurrent();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Whether `renderer`, a GL_RENDERER string, names a rasteriser that draws on the processor rather
// than a GPU: Mesa's llvmpipe, softpipe and swrast ("Software Rasterizer"), in any case.
bool IsSoftwareRenderer(std::string_view renderer);

// Reads back the rectangle (x, y, width, height) of the bound framebuffer as RGBA bytes, rows
// bottom-up as GL stores them. Empty for a non-positive or oversized rectangle.
std::vector<uint8_t> ReadPixelsRGBA(int x, int y, int width, int height);

}  // namespace gles
