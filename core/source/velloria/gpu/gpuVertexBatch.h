// The interleaved vertex array behind one pending batch: quads written by the draw state, path
// vertices, anti-aliasing pairs and indices written by the tessellator, drawn with one indexed
// draw per batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velloria/gpu/gpuElements.h"

namespace gpu {

class gpuProgram;
class gpuTexture2D;

// Attribute bits of a batch's layout, in interleaving order.
enum gpuVertexAttributeBit : uint32_t {
  kAttrPosition = 1u << 0,
  kAttrAAPosition = 1u << 1,
  kAttrBackdropTexturePosition = 1u << 2,
  kAttrClipTexturePosition = 1u << 3,
  kAttrOpacityIndex = 1u << 4,
  kAttrColorTexturePosition = 1u << 5,
  kAttrColorIndex = 1u << 6,
  kAttrImageMask = 1u << 7,
  kAttrColorSamplerIndex = 1u << 8,
  kAttrImageTile = 1u << 9,
};
inline constexpr uint16_t kVertexAttributeComponents[10] = {2, 2, 2, 2, 1, 2, 1, 3, 1, 6};

// Where the target raster sits, for backdrop coordinates.
struct gpuBatchRaster {
  int32_t x = 0;
  int32_t y = 0;
  int32_t textureWidth = 1;
  int32_t textureHeight = 1;
};

// The GL buffers a batch draws with (made by the render context): the vertex buffer, the path
// index buffer and the shared quad index buffer (see MakeQuadIndices).
struct gpuBatchBuffers {
  unsigned int vertexBuffer = 0;
  unsigned int pathIndexBuffer = 0;
  unsigned int quadIndexBuffer = 0;
};

class gpuVertexBatch {
 public:
  static constexpr uint32_t kMaxQuads = 10240;
  static constexpr size_t kMax16BitIndices = 65535;

  gpuVertexBatch() = default;

  bool IsEmpty() const { return committedVertices_ == 0; }
  void Reset();
  void SetLayout(uint32_t mask);
  uint32_t Mask() const { return mask_; }
  uint32_t Stride() const { return stride_; }
  uint32_t Mode() const { return mode_; }

  // The image texture cache's coverage atlas (slot 0) and RGB atlas (slot 3) textures.
  void SetImageAtlasTextures(const gpuTexture2D* coverage, const gpuTexture2D* rgb) {
    coverageAtlas_ = coverage;
    rgbAtlas_ = rgb;
  }

  // A quad batch holds at most kMaxQuads quads; one more is refused with
  // GLES2UnimplementedException (the draw state flushes before that).
  void BeginQuadElement(const gpuQuad* quad, uint32_t kind, const gpuPaint* paint, const gpuBatchRaster* raster);
  void BeginPathElement(const gpuPathElement* record, const gpuPaint* paint, const gpuBatchRaster* raster);
  void EndElement();
  uint32_t TriangleCount() const;

  // Path sink.
  void BeginVertex(float x, float y);
  void SetThinStrokeAA(float u);
  void SetAA(float u, float v);
  void AddIndex(uint32_t i);
  bool GetVertexPosition(uint32_t i, float& x, float& y) const;
  void SetVertexPosition(uint32_t i, float x, float y);
  void SetElementCounts(uint32_t vertices, uint32_t indices);
  size_t IndexCount() const { return wide_ ? indices32_.size() : indices16_.size(); }
  bool UsesWideIndices() const { return wide_; }

  // Uploads and draws with `program` (current); false when there is nothing to draw.
  bool Draw(const gpuBatchBuffers& buffers, gpuProgram& program);

  const std::vector<float>& VertexData() const { return vertices_; }
  const std::vector<uint16_t>& Indices16() const { return indices16_; }
  const std::vector<uint32_t>& Indices32() const { return indices32_; }
  uint32_t CommittedVertexCount() const { return committedVertices_; }

 private:
  void discardOpenElement();
  void writeQuadVertices();
  void writePendingVertex();
  void backdrop(float x, float y);

  bool pendingVertex_ = false;
  std::vector<float> vertices_;
  std::vector<uint16_t> indices16_;
  std::vector<uint32_t> indices32_;
  bool wide_ = false;
  uint32_t mask_ = 0;
  float pending_[4] = {0, 0, 0, 0};
  const gpuQuad* quad_ = nullptr;
  const gpuPathElement* path_ = nullptr;
  const gpuPaint* paint_ = nullptr;
  const gpuBatchRaster* raster_ = nullptr;
  uint32_t mode_ = kElementNone;
  uint32_t elementVertices_ = 0;
  uint32_t elementIndices_ = 0;
  uint32_t committedVertices_ = 0;
  uint32_t stride_ = 0;
  bool closed_ = true;
  const gpuTexture2D* coverageAtlas_ = nullptr;
  const gpuTexture2D* rgbAtlas_ = nullptr;
};

// Indices of the shared quad index buffer: for q in 0 to 10239, 4q, 4q+1, 4q+2, 4q+2, 4q+1, 4q+3.
std::vector<uint16_t> MakeQuadIndices();

}  // namespace gpu
