// The checks that turn GL failures into engine errors, and the small device helpers.
#pragma once

#include <cstdint>

namespace gpu {

// Reads glGetError: invalid enum, value, operation and framebuffer operation raise engine error 6,
// out of memory raises 0, any other error raises 1.
void CheckGLError();
// Compile status of `shader`, then the GL error as above; a failed compile without a GL error
// raises engine error 1.
void CheckShaderCompiled(unsigned int shader);
// The bound framebuffer must be complete, else engine error 1.
void CheckFramebufferComplete();

// Refuses a texture, renderbuffer or framebuffer size the GL cannot hold (non-positive sizes are
// left to the caller) with GLES2UnimplementedException, before anything is created.
void CheckTextureSize(int32_t width, int32_t height, const char* what);
void CheckRenderbufferSize(int32_t width, int32_t height, const char* what);
// GL_MAX_TEXTURE_SIZE of the current context (read once per process; 2048 when the GL answers none).
int32_t MaxTextureSize();

// Atlas slot of a texture format code: 1→0, 2→1, 3→2, 4→5, 5→3, 6→4, else 5 (no slot).
int AtlasSlotForFormat(int code);

// The device the renderer runs for. Not a tablet unless set, so batches flush at 8192 triangles.
struct DeviceProfile {
  bool tablet = false;
  float screenWidth = 1024.0f;
  float screenHeight = 768.0f;
};
void SetDeviceProfile(const DeviceProfile& profile);
bool IsTablet();
struct ScreenSize {
  float width;
  float height;
};
ScreenSize GetScreenSize();

}  // namespace gpu
