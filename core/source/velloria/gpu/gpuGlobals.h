// The shader programs a GPU paint draws with, made once per share group by the page display and
// read by the draw state (element programs, the deferred blends) and the render context (display
// and night-mode quads). The three *BlendProgram fields stay null: blending goes through the
// deferred-blend programs.
#pragma once

namespace gpu {

class gpuProgram;

struct gpuGlobals {
  gpuProgram* mBackdropDisplayProgram = nullptr;
  gpuProgram* mTextProgram = nullptr;
  gpuProgram* mImageProgram = nullptr;
  gpuProgram* mPathProgram = nullptr;
  gpuProgram* mTextBlendProgram = nullptr;
  gpuProgram* mImageBlendProgram = nullptr;
  gpuProgram* mPathBlendProgram = nullptr;
  gpuProgram* mNightModeProgram = nullptr;
  gpuProgram* mDeferredBlendLevel1Program = nullptr;
  gpuProgram* mDeferredBlendLevel2Program = nullptr;
  gpuProgram* mDeferredBlendLevel3Program = nullptr;
};

}  // namespace gpu
