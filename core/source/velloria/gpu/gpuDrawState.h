// The draw state: every GPU painter hands its marks to it as elements (a quad, a list of quads or a
// path, each with a paint). It gathers consecutive compatible elements into one pending batch of
// the vertex batch, keeps the batch's colour and opacity tables, chooses how the batch is blended
// into the target raster, and on flush binds the textures, picks the program, sets the uniforms and
// draws once. In clip-building mode the batch is drawn into the target raster's clip mask instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "velloria/gpu/gpuElements.h"
#include "velloria/gpu/gpuVertexBatch.h"

namespace gpu {

class gpuProgram;
class gpuRaster;
class gpuRenderContext;
class gpuTexture2D;
class GlyphTextureCache;
class ImageTextureCache;
class TessPath;
struct TessMatrixRecord;

// How the pending batch meets the target.
enum gpuBlendPath : int32_t {
  kBlendReplace = 0,
  kBlendFixedFunction = 1,
  kBlendInShader = 2,
  kBlendTwoPass = 3,
  kBlendNotChosen = 4,
};

class gpuDrawState {
 public:
  explicit gpuDrawState(gpuRenderContext* renderContext);
  ~gpuDrawState();
  gpuDrawState(const gpuDrawState&) = delete;
  gpuDrawState& operator=(const gpuDrawState&) = delete;

  void SetPrewarming() { prewarming_ = 1; }
  gpuRenderContext* GetRenderContext() const { return renderContext_; }
  gpuVertexBatch* GetVertexBatch() { return &batch_; }

  void SetTarget(gpuRaster* raster, const int32_t rect[4]);
  gpuRaster* GetTargetRaster() const { return targetRaster_; }
  const int32_t* GetTargetRect() const { return targetRect_; }

  // One quad (text, image, group or shape); a group quad also comes from gpuRaster::Composite.
  void AddQuad(const gpuQuad& quad, uint32_t kind, gpuPaint& paint);
  // A list of quads with one paint (a text run).
  void AddQuads(const gpuQuad* quads, size_t count, uint32_t kind, gpuPaint& paint);
  // A path element: the path in *pathSlot under the record's matrices is tessellated at once into
  // the pending batch (fillFlags bit 0: thin strokes anti-aliased along their centre line; bit 1:
  // curve-exact fills). An empty path draws nothing.
  void AddPath(const TessMatrixRecord& matrixRecord, TessPath* const* pathSlot, uint32_t fillFlags, gpuPaint& paint);
  // Checks and admits an element before its vertices are written (may flush, may throw). `rects`
  // holds the element's device rectangles when the paint's blend mode is not Normal.
  void AddElementPrologue(uint32_t kind, const std::vector<gpuRect>& rects, gpuPaint& paint);

  void Flush();
  void FlushGroupComposite(const gpuQuad& quad);
  int BeginClip(bool drawEnabled);
  void EndClip();

  // The document's per-page texture caches, set by the owner of the render context.
  GlyphTextureCache* glyphTextureCache = nullptr;
  ImageTextureCache* imageTextureCache = nullptr;

  // What the pending batch is (for the painters and for tests).
  uint32_t Kind() const { return kind_; }
  int32_t BlendPath() const { return blendPath_; }
  int32_t BlendMode() const { return blendMode_; }
  int32_t ColorCount() const { return colorCount_; }
  int32_t OpacityCount() const { return opacityCount_; }
  bool InClipMode() const { return clipMode_ != 0; }
  bool HasPatternTexture() const { return patternTexture_ != nullptr; }
  // Draw calls issued since construction (colour, clip and composite draws alike).
  uint64_t DrawCount() const { return drawCount_; }

  // Batch flush threshold in triangles: 16384 on tablets, 8192 elsewhere (fixed once per process).
  static uint32_t TriangleThreshold();
  // Whether two rectangles share a point (touching counts).
  static bool Overlap(const gpuRect& a, const gpuRect& b) {
    return !(a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0);
  }

 private:
  gpuRaster* target() const;
  bool CanJoinBatch(uint32_t kind, const std::vector<gpuRect>& rects, const gpuPaint& paint) const;
  bool OpacityTableTrivial() const;
  void SelectBlendPath(const gpuPaint& paint);
  int32_t AddColor(const uint8_t color[3]);
  int32_t AddOpacity(uint8_t opacity);
  void AppendQuadVertices(const gpuQuad& quad, uint32_t kind, const gpuPaint& paint);
  void FinishElement(const std::vector<gpuRect>& rects);
  uint32_t ComputeAttributeMask() const;
  gpuProgram* SetupProgram();
  void SetBlendFunction();
  void DrawBatch(gpuProgram* program);
  void DrawBlendedBatch();
  void DrawBlendComposite(const int32_t rect[4], int32_t blendMode, bool fromPath, const gpuQuad& quad);
  void DrawClipMask();
  void DrawClipGeometry();
  void FillColorTexture(gpuTexture2D* texture);
  void FillOpacityTexture(gpuTexture2D* texture);
  void BatchRectangle(int32_t out[4]) const;
  void SetHardClipUniforms(gpuProgram& program) const;
  void Reset();

  gpuTexture2D* clipTexture_ = nullptr;
  gpuTexture2D* opacityTexture_ = nullptr;
  gpuTexture2D* colorTexture_ = nullptr;
  gpuTexture2D* secondaryColorTexture_ = nullptr;
  gpuTexture2D* imageMaskTexture_ = nullptr;
  gpuTexture2D* backdropTexture_ = nullptr;
  gpuTexture2D* backdropAlphaTexture_ = nullptr;
  std::unique_ptr<gpuTexture2D> patternTexture_;
  uint32_t kind_ = kElementNone;
  int32_t opacityCount_ = 0;
  std::map<uint8_t, int32_t> opacityIndex_;
  int32_t colorCount_ = 0;
  std::map<uint32_t, int32_t> colorIndex_;
  // The rectangles of a two-pass batch; a new element's rectangles are tested against each of them.
  std::vector<gpuRect> elementRects_;
  float batchBounds_[4] = {0, 0, 0, 0};
  uint8_t hasImageMask_ = 0;
  uint8_t sharpSamples_ = 0;  // the batch's images are magnified without filtering
  uint8_t sharpMask_ = 0;     // and so are their image masks
  uint8_t hardClipEnabled_ = 0;
  int32_t hardClip_[4] = {0, 0, 0, 0};
  uint8_t clipMode_ = 0;
  uint8_t clipDrawingEnabled_ = 0;
  int32_t blendPath_ = kBlendNotChosen;
  int32_t blendMode_ = 0;
  gpuRenderContext* renderContext_;
  gpuRaster* targetRaster_ = nullptr;
  int32_t targetRect_[4] = {0, 0, 0, 0};
  uint32_t colorRing_ = 0;
  uint32_t opacityRing_ = 0;
  uint8_t prewarming_ = 0;
  uint8_t pathsOpaque_ = 1;
  uint8_t blenderOpacity_ = 255;
  gpuVertexBatch batch_;
  gpuBatchRaster batchRaster_;
  float patternParameters_[4] = {0, 0, 0, 0};
  float patternMatrix_[6] = {0, 0, 0, 0, 0, 0};
  uint64_t drawCount_ = 0;
};

}  // namespace gpu
