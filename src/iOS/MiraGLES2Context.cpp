#include "talvoreader/iOS/MiraGLES2Context.h"

#include <mutex>
#include <utility>

#include "platform/gles/GLContext.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/iOS/MiraApp.h"

namespace talvoreader {

MiraGLES2Context::MiraGLES2Context(std::unique_ptr<mira::gles::GLContext> context) : uiContext_(std::move(context)) {}

MiraGLES2Context* MiraGLES2Context::sharedInstance() {
  // Made once and kept for the life of the process.
  static MiraGLES2Context* instance = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    if (!QorApp::Get().isGPURenderingSupported()) return;
    std::unique_ptr<mira::gles::GLContext> context = mira::gles::GLContext::create();
    if (!context) {
      MiraApp::gpuContextUnavailable();
      return;
    }
    instance = new MiraGLES2Context(std::move(context));
  });
  return instance;
}

}  // namespace talvoreader
