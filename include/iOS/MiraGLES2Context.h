// The page display's one OpenGL ES 2 owner. For now it only makes the user-interface context at
// launch when GPU page rendering may be used; when that context cannot be made, GPU rendering is
// off for the rest of the run.
#pragma once

#include <memory>
#include <string>

namespace mira::gles {
class GLContext;
}
namespace gpu {
struct gpuGlobals;
class gpuProgram;
}  // namespace gpu

namespace talvoreader {

class MiraGLES2Context {
 public:
  // The one context; null when GPU rendering is not supported or the context could not be made.
  static MiraGLES2Context* sharedInstance();

  mira::gles::GLContext& uiContext() { return *uiContext_; }

  // The shader programs, built with a context of the share group current. `loadShaders` fills the
  // eight programs the page display and the GPU renderer draw with (reading the backdrop through
  // framebuffer fetch when `framebufferFetch`; the one-argument form asks the GL); a shader that
  // does not compile or a program that does not link raises the GPU renderer's engine error, the
  // programs made before it staying in place. `unloadShaders` deletes every program and may be
  // called again.
  static bool loadShaders(gpu::gpuGlobals& globals);
  static bool loadShaders(gpu::gpuGlobals& globals, bool framebufferFetch);
  static bool unloadShaders(gpu::gpuGlobals& globals);
  // Deletes a program with its shader pair and shaders and clears the field; a null field is left.
  static bool deleteProgram(gpu::gpuProgram** program);
  // Appends to `str` the blend-mode blocks of a deferred-blend level: 1 the simple separable modes,
  // 2 the piecewise ones, 3 the non-separable ones, 0 or below all sixteen.
  static void prepareBlendStrForLevel(int level, std::string* str);

 private:
  explicit MiraGLES2Context(std::unique_ptr<mira::gles::GLContext> context);
  std::unique_ptr<mira::gles::GLContext> uiContext_;
};

}  // namespace talvoreader
