// The page display's one OpenGL ES 2 owner. For now it only makes the user-interface context at
// launch when GPU page rendering may be used; when that context cannot be made, GPU rendering is
// off for the rest of the run.
#pragma once

#include <memory>

namespace mira::gles {
class GLContext;
}

namespace talvoreader {

class MiraGLES2Context {
 public:
  // The one context; null when GPU rendering is not supported or the context could not be made.
  static MiraGLES2Context* sharedInstance();

  mira::gles::GLContext& uiContext() { return *uiContext_; }

 private:
  explicit MiraGLES2Context(std::unique_ptr<mira::gles::GLContext> context);
  std::unique_ptr<mira::gles::GLContext> uiContext_;
};

}  // namespace talvoreader
