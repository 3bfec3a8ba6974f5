// Where the path tessellators write their result: vertices, triangle indices, per-vertex attribute
// words and colour words, either into the `Tessellator`'s own chunked streams or, while the draw
// state has attached its vertex batch, straight into that batch. An attempt that fails is rolled
// back to a `TessOutputMark`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace BTESS {
class CBezierTessellator;
}

namespace gpu {

class gpuVertexBatch;
class ShapesTessellator;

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

// The per-path options the output reads (the tessellation entry fills the rest).
struct TessOptions {
  uint8_t hasColour = 0;
  float colour[4] = {0, 0, 0, 0};
  uint32_t fillRule = 0;
  uint32_t kindFlags = 0;
  uint32_t attributeWord = 0;
  uint32_t optionBits = 0;
  uint8_t thinAntiAlias = 0;
  int32_t paintKind = 0;
  uint32_t analysisFlags = 0;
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

  // The Bezier tessellator, created on first use and kept.
  BTESS::CBezierTessellator& BezierTessellator();
  // The client of the scanline polygon tessellator, created on first use and kept.
  ShapesTessellator& Shapes();

 private:
  TessChunkList vertices_, attributes_, colours_, indices_;
  uint32_t vertexCount_ = 0, attributeCount_ = 0, indexCount_ = 0;
  uint8_t hasAttributes_ = 0, hasColours_ = 0, secondColour_ = 0;
  int32_t format_ = kFormatUnset;
  int32_t stride_ = 0;
  int32_t mode_ = 0;
  std::unique_ptr<BTESS::CBezierTessellator> bezier_;
  std::unique_ptr<ShapesTessellator> shapes_;
  gpuVertexBatch* batch_ = nullptr;
};

// The painting thread's `Tessellator`: every GL context paints on its own thread, so each thread
// has its own, created on first use and destroyed when the thread ends.
Tessellator& GetTessellator();

}  // namespace gpu
