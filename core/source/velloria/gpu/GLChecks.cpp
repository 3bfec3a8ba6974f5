/*
 * Turns GL error codes, failed status queries and oversized dimensions into exceptions, and keeps
 * a process-wide device profile. The checks query GL, so they need a current context; the profile
 * functions only share a struct behind a mutex.
 */
#include "velloria/gpu/GLChecks.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <mutex>
#include <string>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/runtime/Error.h"

namespace gpu {

namespace {

// The cases have no break: each relies on ThrowRuntimeError leaving by exception.
[[noreturn]] void raiseForGLError(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
    case GL_INVALID_VALUE:
    case GL_INVALID_OPERATION:
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr, "GL error");
    case GL_OUT_OF_MEMORY:
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr, "GL out of memory");
    default:
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "GL failure");
  }
}

// Guards the whole profile, so a reader gets width and height from the same SetDeviceProfile call.
std::mutex g_profile_mutex;
DeviceProfile g_profile;

void checkSize(int32_t width, int32_t height, GLenum limitName, const char* what) {
  GLint limit = 0;
  glGetIntegerv(limitName, &limit);
  if (limit <= 0) limit = 2048;  // the smallest maximum OpenGL ES 2 allows
  // A side equal to the limit passes; with a limit of 4096, 5000 x 10 throws although its area is
  // small.
  if (width > limit || height > limit) {
    throw GLES2UnimplementedException(std::string(what ? what : "texture") + " of " + std::to_string(width) +
                                      " x " + std::to_string(height) + " exceeds the GL limit of " +
                                      std::to_string(limit));
  }
}

}  // namespace

void CheckGLError() {
  // Reading an error also clears it, and it may stem from any earlier GL call, not just the
  // latest.
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return;
  raiseForGLError(error);
}

void CheckShaderCompiled(unsigned int shader) {
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  // Runs before the status test so that a GL error, such as one from an invalid shader name, is
  // reported ahead of the general compile failure. Status starts as GL_FALSE in case the query
  // writes nothing.
  CheckGLError();
  if (status != GL_TRUE) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "shader did not compile");
}

void CheckFramebufferComplete() {
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "framebuffer incomplete");
  }
}

void CheckTextureSize(int32_t width, int32_t height, const char* what) {
  checkSize(width, height, GL_MAX_TEXTURE_SIZE, what);
}

void CheckRenderbufferSize(int32_t width, int32_t height, const char* what) {
  checkSize(width, height, GL_MAX_RENDERBUFFER_SIZE, what);
}

int32_t MaxTextureSize() {
  // The first call fixes the answer for the process, the 2048 fallback included, so a context must
  // be current by then. checkSize asks GL afresh each time.
  static const int32_t limit = [] {
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    return value > 0 ? static_cast<int32_t>(value) : 2048;
  }();
  return limit;
}

int AtlasSlotForFormat(int code) {
  switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 5;
    case 5: return 3;
    case 6: return 4;
    default: return 5;
  }
}

void SetDeviceProfile(const DeviceProfile& profile) {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  g_profile = profile;
}

bool IsTablet() {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  return g_profile.tablet;
}

ScreenSize GetScreenSize() {
  std::lock_guard<std::mutex> lock(g_profile_mutex);
  return {g_profile.screenWidth, g_profile.screenHeight};
}

}  // namespace gpu
