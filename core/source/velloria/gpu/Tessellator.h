// Where the path tessellators write their result: vertices, triangle indices, per-vertex attribute
// words and colour words, either into the `Tessellator`'s own chunked streams or, while the draw
// state has attached its vertex batch, straight into that batch. An attempt that fails is rolled
// back to a `TessOutputMark`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "velloria/gpu/TessPath.h"

namespace BTESS {
class CBezierTessellator;
}

namespace gpu {

class ConvexOutset;
class HairlineStroker;
class SeidelTessellator;
class gpuVertexBatch;
class ShapesTessellator;
struct GPUQueueTessellateItem;

// The matrices of one path element as the painter gives them: the element's matrix, an optional
// second matrix (with the rectangle it maps to the stroke's clip rectangle) and, once computed,
// that rectangle's bounds through the second matrix (path units).
struct TessMatrixRecord {
  TessMatrix matrix;
  TessMatrix second;
  float rect[4] = {0, 0, 0, 0};
  float clip[4] = {0, 0, 0, 0};
  uint8_t hasSecond = 0;
  uint8_t clipComputed = 0;
};

// One output stream: a chain of 128 KiB blocks, kept for reuse until the list is released.
class TessChunkList {
 public:
  static constexpr size_t kBlockBytes = 131072;
  struct Block {
    Block* next = nullptr;
    size_t position = 0;  // bytes written
    alignas(8) unsigned char data[kBlockBytes];
  };

  TessChunkList() = default;
  TessChunkList(const TessChunkList&) = delete;
  TessChunkList& operator=(const TessChunkList&) = delete;
  ~TessChunkList() { Release(); }

  // Room for n bytes (n at most kBlockBytes); engine error 0 when no block can be had.
  void* Allocate(size_t n);
  void Rewind();
  void Release();

  Block* first() const { return first_; }
  Block* current() const { return current_; }
  void SetCurrent(Block* block, size_t position);
  // The bytes written so far, in order (for tests and read-back).
  size_t Size() const;
  void CopyTo(unsigned char* out) const;

 private:
  Block* first_ = nullptr;
  Block* current_ = nullptr;
};

struct TessOutputMark {
  struct Stream {
    TessChunkList::Block* head = nullptr;
    TessChunkList::Block* current = nullptr;
    size_t position = 0;
  };
  Stream vertices, indices, attributes;
  uint32_t vertexCount = 0, indexCount = 0, attributeCount = 0;
};

// The per-path options of the tessellation entry and the output.
struct TessOptions {
  // Kind flag bits.
  enum : uint32_t { kRectangle = 1, kPieces = 2, kNoSpread = 4, kForceAdjust = 8 };
  // Option bits that have an effect.
  enum : uint32_t { kMeasureFine = 1u << 1, kFirstThresholds = 1u << 17 };
  static constexpr uint32_t kDrawStateOptions = 0x20812017;

  static void Init(TessOptions& options, const TessMatrixRecord* matrixRecord, uint32_t fillRule, uint32_t optionBits,
                   uint32_t kindFlags, const float* colour, uint32_t attributeWord, int32_t paintKind,
                   uint32_t analysisFlags);

  uint8_t hasColour = 0;
  float colour[4] = {0, 0, 0, 0};
  uint32_t fillRule = 0;
  uint32_t kindFlags = 0;
  uint32_t attributeWord = 0;
  uint32_t optionBits = 0;
  uint8_t thinAntiAlias = 0;
  int32_t paintKind = 0;
  uint32_t analysisFlags = 0;
  const TessMatrixRecord* matrixRecord = nullptr;
};

class Tessellator {
 public:
  static constexpr int32_t kFormatUnset = 22;

  Tessellator();
  ~Tessellator();
  Tessellator(const Tessellator&) = delete;
  Tessellator& operator=(const Tessellator&) = delete;

  uint32_t AddVertex(float x, float y);
  uint32_t AddVertexWithWord(float x, float y, uint32_t word);
  int32_t GetVertexCount(uint32_t ignored, uint32_t* out) const;
  Tessellator& ReserveIndices(uint32_t) { return *this; }
  uint32_t AddIndex(uint32_t index);
  void AddAttributePair(float u, float w);
  void AddAttribute(float word);
  float* ReserveAttributes(uint32_t count);
  void AddColour(uint32_t word);
  uint32_t* ReserveColours(uint32_t count);
  bool GetBatchPosition(uint32_t vertex, float& x, float& y) const;
  void SetBatchPosition(uint32_t vertex, float x, float y);
  void SetVertexFormat(const TessOptions& options);

  TessOutputMark Mark() const;
  void RewindTo(const TessOutputMark& mark);
  // Only the vertex stream and count go back to the mark (an attached batch keeps its indices).
  void RewindVerticesTo(const TessOutputMark& mark);
  // After every path: counts 0, streams rewound, flags cleared, batch detached, format unset.
  void Reset();

  void AttachBatch(gpuVertexBatch* batch) { batch_ = batch; }
  gpuVertexBatch* batch() const { return batch_; }
  void SetMode(int32_t mode) { mode_ = mode; }
  int32_t mode() const { return mode_; }

  const TessChunkList& vertexStream() const { return vertices_; }
  const TessChunkList& indexStream() const { return indices_; }
  const TessChunkList& attributeStream() const { return attributes_; }
  const TessChunkList& colourStream() const { return colours_; }
  uint32_t vertexCount() const { return vertexCount_; }
  uint32_t indexCount() const { return indexCount_; }
  uint32_t attributeCount() const { return attributeCount_; }
  bool hasAttributes() const { return hasAttributes_ != 0; }
  bool hasColours() const { return hasColours_ != 0; }
  int32_t vertexFormat() const { return format_; }
  int32_t attributeStride() const { return stride_; }

  // The entry: fills or strokes one path element (`style` null for a fill) into the output.
  void TessellatePath(const TessOptions& options, const GPUQueueTessellateItem& element, uint32_t count,
                      const float* points, const uint32_t* ops, const TessStrokeStyle* style);
  // Fills a path given in path units under `matrix` (also the stroke outlines).
  void FillPath(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                const TessOptions& options);
  void FillConvexDirect(const TessMatrix& matrix, const float* points, uint32_t corners);
  bool FillConvexSpread(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                        const TessOptions& options);
  void FillGeneral(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                   const TessOptions& options);
  void FillWithBezierTessellator(const TessMatrix& first, const TessMatrix& second, uint32_t count,
                                 const float* points, const uint32_t* ops, const TessOptions& options);
  void FillWithSeidel(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                      const TessOptions& options);
  void FillWithScanlineEngine(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                              const TessOptions& options);

  // The Bezier tessellator, created on first use and kept.
  BTESS::CBezierTessellator& BezierTessellator();
  // The client of the scanline polygon tessellator, created on first use and kept.
  ShapesTessellator& Shapes();
  SeidelTessellator& SeidelFill();
  ConvexOutset& Outset();
  HairlineStroker& Hairline();

 private:
  TessChunkList vertices_, attributes_, colours_, indices_;
  uint32_t vertexCount_ = 0, attributeCount_ = 0, indexCount_ = 0;
  uint8_t hasAttributes_ = 0, hasColours_ = 0, secondColour_ = 0;
  int32_t format_ = kFormatUnset;
  int32_t stride_ = 0;
  int32_t mode_ = 0;
  std::unique_ptr<BTESS::CBezierTessellator> bezier_;
  std::unique_ptr<ShapesTessellator> shapes_;
  std::unique_ptr<SeidelTessellator> seidel_;
  std::unique_ptr<ConvexOutset> outset_;
  std::unique_ptr<HairlineStroker> hairline_;
  gpuVertexBatch* batch_ = nullptr;
};

// The painting thread's `Tessellator`: every GL context paints on its own thread, so each thread
// has its own, created on first use and destroyed when the thread ends.
Tessellator& GetTessellator();

// Flattens the cubic p0..p3 (device or path units) at `tolerance`, calling back with the end
// point of each flat piece in order.
using FlattenCallback = void (*)(void* context, double x, double y);
void FlattenCubic(FlattenCallback callback, void* context, const double p0[2], const double p1[2],
                  const double p2[2], const double p3[2], double tolerance, int depth);

// Whether a stroke of `width` under M is a hairline (threshold set 1 or 2).
bool IsThinStroke(int thresholdSet, float width, bool strokeAdjust, const TessMatrix& m);
// The stroke width snapped to whole device pixels when adjusting, never below the minimum device
// width; a matrix that collapses a direction gives 0 (nothing to draw), never an infinite width.
float AdjustStrokeWidth(bool strokeAdjust, float width, const TessMatrix& m, float minimumDeviceWidth,
                        int roundingMode);

}  // namespace gpu
