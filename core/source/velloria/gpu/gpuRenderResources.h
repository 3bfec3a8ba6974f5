// The GL buffers and helper textures every render context of a share group draws with: the shared
// quad index buffer (10,240 quads), the dynamic index buffer, the clip-bounds and screen-bounds
// vertex buffers, the buffer the display and copy programs fill for each textured quad, and the
// rings of colour-table and opacity-table textures (owned: whoever made the record deletes them).
#pragma once

#include <cstdint>
#include <vector>

namespace gpu {

class gpuTexture2D;

struct gpuRenderResources {
  uint32_t mQuadIndexBufferId = 0;
  uint32_t mDynamicIndexBufferId = 0;
  uint32_t mClipBoundsVBO = 0;
  std::vector<uint32_t> mScreenBoundsVBOs;
  uint32_t mLimitedPassThroughVBO = 0;
  std::vector<gpuTexture2D*> mMultiColorTextures;
  std::vector<gpuTexture2D*> mMultiOpacityTextures;
};

}  // namespace gpu
