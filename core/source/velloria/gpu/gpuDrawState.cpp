/*
 * Gathers quads and paths into one vertex batch for as long as their state agrees, and draws the
 * batch when an element cannot join, when it grows too large or when Flush is called. Every
 * element passes through AddElementPrologue, which may flush and then records the state, then
 * writes its vertices, and ends in FinishElement. Flush takes one of three roads: the clip mask, a
 * two-pass blend through a temporary target, or a direct draw. Colours and opacities are kept in
 * index tables that SetupProgram turns into small textures. Reset returns the batch state to its
 * start, so whatever a later step needs must be read before it.
 */
#include "velloria/gpu/gpuDrawState.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/PathElement.h"
#include "velloria/gpu/ShaderSource.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuRenderResources.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace gpu {

namespace {

// Texture units of a flush.
enum Unit {
  // Each number is used twice in SetupProgram, as the value of a sampler uniform and as the unit
  // its texture is bound to, so the two uses must stay in step.
  kUnitClipMask = 0,
  kUnitClip,
  kUnitOpacity,
  kUnitColor,
  kUnitSecondary,
  kUnitImageMask,
  kUnitBackdrop,
  kUnitBackdropAlpha
};

constexpr float F(int32_t v) { return static_cast<float>(v); }

// Returns null for an unknown slot as well as for a program that is not there; both callers turn
// null into an exception.
gpuProgram* ProgramInSlot(const gpuGlobals& g, int slot) {
  switch (slot) {
    case 0:
      return g.mBackdropDisplayProgram;
    case 1:
      return g.mTextProgram;
    case 2:
      return g.mImageProgram;
    case 3:
      return g.mPathProgram;
    case 4:
      return g.mTextBlendProgram;
    case 5:
      return g.mImageBlendProgram;
    case 6:
      return g.mPathBlendProgram;
    case 7:
      return g.mNightModeProgram;
    case 8:
      return g.mDeferredBlendLevel1Program;
    case 9:
      return g.mDeferredBlendLevel2Program;
    case 10:
      return g.mDeferredBlendLevel3Program;
    default:
      return nullptr;
  }
}

// Takes the minimum and maximum over all four corners, since a rotated or mirrored quad can have
// its extremes at any of them.
gpuRect QuadBounds(const gpuQuad& q) {
  const float* c[4] = {q.lowerLeft, q.upperLeft, q.lowerRight, q.upperRight};
  gpuRect r{c[0][0], c[0][1], c[0][0], c[0][1]};
  for (const float* p : c) {
    r.x0 = std::min(r.x0, p[0]);
    r.y0 = std::min(r.y0, p[1]);
    r.x1 = std::max(r.x1, p[0]);
    r.y1 = std::max(r.y1, p[1]);
  }
  return r;
}

// A temporary RGBA target the size of a raster's texture, cleared whole: recycled textures hold
// old pixels.
struct TemporaryTarget {
  TemporaryTarget(int32_t w, int32_t h)
      : texture(std::make_unique<gpuTexture2D>(w, h, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                                               GL_RGBA, GL_RGBA, nullptr)),
        framebuffer(std::make_unique<gpuFramebuffer>(texture.get(), nullptr, nullptr)) {
    ClearColorBuffer(0, 0, 0, 0);
  }
  // The texture is declared before the framebuffer because the framebuffer is built from it;
  // members are destroyed in reverse order, so the framebuffer also goes first.
  std::unique_ptr<gpuTexture2D> texture;
  std::unique_ptr<gpuFramebuffer> framebuffer;
};

}  // namespace

// The device is asked once and the answer kept for the life of the process. FinishElement flushes
// as soon as a batch reaches this many triangles.
uint32_t gpuDrawState::TriangleThreshold() {
  static const uint32_t threshold = IsTablet() ? 16384u : 8192u;
  return threshold;
}

gpuDrawState::gpuDrawState(gpuRenderContext* renderContext) : renderContext_(renderContext) { Reset(); }

gpuDrawState::~gpuDrawState() = default;

void gpuDrawState::SetTarget(gpuRaster* raster, const int32_t rect[4]) {
  targetRaster_ = raster;
  std::copy(rect, rect + 4, targetRect_);
}

// Looks up the top of the transparency stack on each call, so the answer changes when a raster is
// pushed or popped. It throws instead of returning null, which is why callers use the result
// unchecked.
gpuRaster* gpuDrawState::target() const {
  gpuRasterStack* stack = renderContext_ ? renderContext_->getTransparencyStack() : nullptr;
  gpuRaster* top = stack ? stack->Top() : nullptr;
  if (!top) throw GLES2UnimplementedException("gpuDrawState - no target raster");
  return top;
}

// Trivial means that every opacity so far is 255, or that there is none: {255} is trivial, {128}
// and {255, 128} are not. A trivial table needs neither the opacity index attribute nor the
// opacity texture.
bool gpuDrawState::OpacityTableTrivial() const {
  return opacityIndex_.empty() || (opacityIndex_.size() == 1 && opacityIndex_.begin()->first == 255);
}

// The bounds are collected only for a blend mode other than 0, the one case in which the prologue
// may have to test for overlap.
void gpuDrawState::AddQuad(const gpuQuad& quad, uint32_t kind, gpuPaint& paint) {
  std::vector<gpuRect> rects;
  if (paint.blendMode != 0) rects.push_back(QuadBounds(quad));
  AddElementPrologue(kind, rects, paint);
  AppendQuadVertices(quad, kind, paint);
  FinishElement(rects);
}

void gpuDrawState::AddQuads(const gpuQuad* quads, size_t count, uint32_t kind, gpuPaint& paint) {
  // A list longer than the shared index buffer is taken in parts, so that no batch holds more
  // quads than the buffer indexes.
  constexpr size_t kMaxQuads = gpuVertexBatch::kMaxQuads;
  while (count > 0) {
    const size_t n = std::min(count, kMaxQuads);
    // Two triangles make a quad, so half the triangle count is the number of quads waiting.
    // Another kind needs no test here, because the prologue flushes on a change of kind.
    if (kind == kind_ && batch_.TriangleCount() / 2 + n > kMaxQuads - 1) Flush();
    std::vector<gpuRect> rects;
    if (paint.blendMode != 0) {
      rects.reserve(n);
      for (size_t i = 0; i < n; ++i) rects.push_back(QuadBounds(quads[i]));
    }
    AddElementPrologue(kind, rects, paint);
    for (size_t i = 0; i < n; ++i) AppendQuadVertices(quads[i], kind, paint);
    FinishElement(rects);
    quads += n;
    count -= n;
  }
}

void gpuDrawState::AddPath(const TessMatrixRecord& record, TessPath* const* pathSlot, uint32_t fillFlags,
                           gpuPaint& paint) {
  if (!pathSlot || !*pathSlot || !(*pathSlot)->BoundsValid()) return;
  const TessPath& path = **pathSlot;
  // The device rectangle holds all four corners of the path's bounds: under a rotation the two
  // diagonal corners alone leave parts of the path outside it.
  std::vector<gpuRect> rects;
  if (paint.blendMode != 0) {
    const float xs[2] = {path.bounds[0], path.bounds[2]}, ys[2] = {path.bounds[1], path.bounds[3]};
    gpuRect r{0, 0, 0, 0};
    // Bit 0 of i picks the x and bit 1 the y, so i = 0 to 3 visits (x0, y0), (x1, y0), (x0, y1)
    // and (x1, y1).
    for (int i = 0; i < 4; ++i) {
      float x = xs[i & 1], y = ys[i >> 1];
      if (record.matrix.type != 0) TessMatrix::TransformPoint(record.matrix, x, y, 1);
      if (i == 0) {
        r = {x, y, x, y};
      } else {
        r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
      }
    }
    rects.push_back(r);
  }
  // Must come before anything is written to the batch: it may flush, which resets the batch and
  // both tables, and indices taken earlier would then point into tables that are gone.
  AddElementPrologue(kElementPath, rects, paint);
  gpuPathElement element;
  if (!clipMode_) {
    if (paint.hasColor) element.colorIndex = AddColor(paint.color);
    element.opacityIndex = AddOpacity(paint.opacity);
  }
  batch_.BeginPathElement(&element, &paint, &batchRaster_);
  // Taken after the prologue, so that the difference covers this path alone: 30 indices before and
  // 48 after make 6 triangles.
  const size_t before = batch_.IndexCount();
  GPUQueueTessellateItem item;
  PrepareTessellation(record, pathSlot, TessMatrix::kIdentity, fillFlags, item);
  Tessellator& tessellator = GetTessellator();
  tessellator.Reset();
  tessellator.AttachBatch(&batch_);
  TessellateItem(record, item);
  // Filled in before EndElement, since the batch was given a pointer to this local element and not
  // its final values.
  element.triangleCount = static_cast<int32_t>((batch_.IndexCount() - before) / 3);
  // One path without the hint turns the flag off for the rest of the batch, and SelectBlendPath
  // then stops treating later paths as opaque.
  if (element.triangleCount > 0 && !clipMode_) pathsOpaque_ &= paint.opaquePathHint;
  batch_.EndElement();
  FinishElement(rects);
}

// Checks the element, decides whether it can join the pending batch, flushes if not, and then
// records its state. The checks come first, so an element refused by them leaves the pending batch
// as it was.
void gpuDrawState::AddElementPrologue(uint32_t kind, const std::vector<gpuRect>& rects, gpuPaint& paint) {
  if ((kind == kElementText || kind == kElementShape) && !paint.hasColor)
    throw GLES2UnimplementedException("AddElementPrologue - Text/Shape without color");
  if (kind == kElementPath && !paint.hasColor && !paint.patternTexture && !clipMode_)
    throw GLES2UnimplementedException("AddElementPrologue - Path without color/pattern");
  if (paint.imageMask && (kind == kElementText || kind == kElementPath || kind == kElementBlendComposite ||
                          kind == kElementBlendCompositeNonPm))
    throw GLES2UnimplementedException("AddElementPrologue - Mask on text or path");
  if ((paint.groupTexture && kind != kElementGroup) || (kind == kElementGroup && !paint.groupTexture))
    throw GLES2UnimplementedException("AddElementPrologue - Transparency group raster missing or invalid raster");

  gpuRaster* raster = target();
  int32_t clip[4] = {0, 0, 0, 0};
  if (paint.hasClipRect) {
    // Only a clip wholly beyond an edge is refused; one that just touches passes, such as a clip
    // ending at x = 100 on a raster that starts there.
    const int32_t* b = raster->DeviceBounds();
    if (paint.clipRect[2] < b[0] || paint.clipRect[0] > b[2] || paint.clipRect[3] < b[1] || paint.clipRect[1] > b[3])
      throw GLES2NonMarkingObjectException("clip rectangle outside the target raster");
    // From here on the clip is relative to the raster: with the raster at x = 100, a clip from 110
    // to 150 becomes 10 to 50. hardClip_ is kept in these coordinates too, so the comparison below
    // is direct.
    clip[0] = paint.clipRect[0] - raster->X();
    clip[1] = paint.clipRect[1] - raster->Y();
    clip[2] = paint.clipRect[2] - raster->X();
    clip[3] = paint.clipRect[3] - raster->Y();
  }

  // Whether the element can join the pending batch.
  bool join = true;
  // A fresh state accepts any element. In clip mode nothing joins a pending path, so each clip
  // path gets its own pass over the mask. The vertex layout is fixed by the first element, so one
  // that needs an opacity index or an image mask cannot join a batch without it: a batch at 255
  // refuses 128, while a batch begun at 128 takes 255. A batch with a pattern holds a single
  // element, since there is one pattern texture and one matrix.
  if (batch_.IsEmpty() && kind_ == kElementNone) {
    join = true;
  } else if (clipMode_ || kind != kind_ || (hardClipEnabled_ != 0) != (paint.hasClipRect != 0) ||
             (hardClipEnabled_ && !std::equal(clip, clip + 4, hardClip_)) ||
             (OpacityTableTrivial() && paint.opacity != 255) || (!hasImageMask_ && paint.imageMask) ||
             paint.blendMode != blendMode_ || patternTexture_ || paint.patternTexture ||
             ((kind == kElementImage || kind == kElementShape) && paint.sharpSamples != sharpSamples_) ||
             (paint.imageMask && hasImageMask_ && paint.sharpMask != sharpMask_)) {
    join = false;
  } else if (blendPath_ == kBlendTwoPass) {
    // Every rectangle of the batch is tested: overlapping elements must not share a two-pass batch.
    for (const gpuRect& n : rects) {
      for (const gpuRect& r : elementRects_) {
        if (Overlap(n, r)) {
          // The whole batch is blended with the raster in one step after it is drawn, so the upper
          // of two overlapping elements would not see the lower one as its backdrop.
          join = false;
          break;
        }
      }
      if (!join) break;
    }
  }
  // Flush ends in Reset, so the element's state may be stored only after this point.
  if (!join) Flush();

  // Without a clip nothing needs clearing: either the pending batch had none, or Reset has just
  // switched it off.
  if (paint.hasClipRect) {
    hardClipEnabled_ = 1;
    std::copy(clip, clip + 4, hardClip_);
  }
  // SelectBlendPath and ComputeAttributeMask both read kind_, so it is set before either is
  // called.
  kind_ = kind;
  if (kind == kElementImage || kind == kElementShape) sharpSamples_ = paint.sharpSamples;
  if (paint.imageMask) sharpMask_ = paint.sharpMask;
  SelectBlendPath(paint);
  // Entered before the layout is chosen, because ComputeAttributeMask looks at the tables to
  // decide on the colour and opacity indices.
  if (paint.hasColor) AddColor(paint.color);
  AddOpacity(paint.opacity);
  if (paint.groupTexture) {
    colorTexture_ = paint.groupTexture;
    colorTexture_->Bind();
  }
  if (paint.patternTexture) {
    // The pattern texture changes owner here: the state keeps it until Reset, and the paint's
    // pointer is cleared so that it is not taken a second time.
    if (patternTexture_.get() != paint.patternTexture) patternTexture_.reset(paint.patternTexture);
    paint.patternTexture = nullptr;
    std::copy(paint.patternParameters, paint.patternParameters + 4, patternParameters_);
    std::copy(paint.patternMatrix, paint.patternMatrix + 6, patternMatrix_);
  }
  if (paint.imageMask) hasImageMask_ = 1;
  // Raster placement and layout are fixed once, by the first element of a batch; vertices that
  // follow are written in that same layout.
  if (batch_.IsEmpty()) {
    batchRaster_ = gpuBatchRaster{raster->X(), raster->Y(), raster->TextureWidth(), raster->TextureHeight()};
    batch_.SetLayout(ComputeAttributeMask());
    if (imageTextureCache) {
      batch_.SetImageAtlasTextures(imageTextureCache->GetTexture(0), imageTextureCache->GetTexture(3));
    }
  }
}

// Chooses how the pending batch reaches the raster, from the blend mode, the element and the
// choice already made for earlier elements. It is called for each element, so a batch's path can
// still change as elements join.
void gpuDrawState::SelectBlendPath(const gpuPaint& paint) {
  if (clipMode_) {
    blendPath_ = kBlendReplace;
    return;
  }
  blendMode_ = paint.blendMode;
  // Opaque in the sense needed here: full opacity, no mask, and either an image or a path in a
  // batch whose paths have all carried the opaque hint.
  const bool opaque =
      paint.opacity == 255 && !paint.imageMask &&
      (kind_ == kElementImage || (kind_ == kElementPath && pathsOpaque_ && paint.opaquePathHint && !patternTexture_));
  const bool plain = opaque && !target()->HasClipMask();
  bool shader = false;
  switch (blendMode_) {
    case 0:
      // Replacing without blending is kept only while every element allows it. A first image at
      // opacity 128 chooses fixed-function blending, and an image at 255 that joins it stays with
      // that choice. Paths always blend, even when opaque.
      blendPath_ = (kind_ != kElementPath && plain && (blendPath_ == kBlendReplace || blendPath_ == kBlendNotChosen))
                       ? kBlendReplace
                       : kBlendFixedFunction;
      break;
    case 1:
      // Mode 1 can use fixed-function blending only for plain elements on an isolated raster;
      // otherwise the shader has to do it.
      if (target()->IsIsolated() && plain && (blendPath_ == kBlendFixedFunction || blendPath_ == kBlendNotChosen))
        blendPath_ = kBlendFixedFunction;
      else
        shader = true;
      break;
    case 2:
    case 11:
      // For these two modes quads always use fixed-function blending, while a path must be plain
      // and must not follow one that already needed the shader.
      if (kind_ != kElementPath || (plain && (blendPath_ == kBlendFixedFunction || blendPath_ == kBlendNotChosen)))
        blendPath_ = kBlendFixedFunction;
      else
        shader = true;
      break;
    default:
      shader = true;
      break;
  }
  // Normally the batch goes to a temporary target and is blended in a second draw; while
  // prewarming, the single-pass shader road is taken instead.
  if (shader) blendPath_ = prewarming_ ? kBlendInShader : kBlendTwoPass;
  if (kind_ == kElementPath && !paint.opaquePathHint) pathsOpaque_ = 0;
}

// Packs the colour into 24 bits, so (255, 128, 0) becomes 0xFF8000. emplace leaves an existing
// entry alone, so a repeated colour gets its first index back and the count grows only for a new
// one.
int32_t gpuDrawState::AddColor(const uint8_t color[3]) {
  const uint32_t key = (uint32_t{color[0]} << 16) | (uint32_t{color[1]} << 8) | color[2];
  auto [it, added] = colorIndex_.emplace(key, colorCount_);
  if (added) ++colorCount_;
  return it->second;
}

// Works like AddColor. The key is one byte, so the table never holds more than 256 entries.
int32_t gpuDrawState::AddOpacity(uint8_t opacity) {
  auto [it, added] = opacityIndex_.emplace(opacity, opacityCount_);
  if (added) ++opacityCount_;
  return it->second;
}

// Works on a copy, so the caller's quad stays unchanged. The prologue has already entered this
// colour and opacity, so the calls here just return their indices.
void gpuDrawState::AppendQuadVertices(const gpuQuad& quad, uint32_t kind, const gpuPaint& paint) {
  gpuQuad q = quad;
  if (paint.hasColor) q.SetColorIndex(AddColor(paint.color));
  q.opacityIndex = AddOpacity(paint.opacity);
  q.pending = 0;
  batch_.BeginQuadElement(&q, kind, &paint, &batchRaster_);
  batch_.EndElement();
}

void gpuDrawState::FinishElement(const std::vector<gpuRect>& rects) {
  // The rectangles are kept whenever the blend mode is not Normal, so that a batch whose path
  // becomes two-pass still knows every element it holds.
  for (const gpuRect& r : rects) {
    // The first rectangle replaces the bounds instead of widening them: Reset leaves zeros there,
    // and a union with those would stretch the batch to the origin.
    if (elementRects_.empty()) {
      batchBounds_[0] = r.x0, batchBounds_[1] = r.y0, batchBounds_[2] = r.x1, batchBounds_[3] = r.y1;
    } else {
      batchBounds_[0] = std::min(batchBounds_[0], r.x0);
      batchBounds_[1] = std::min(batchBounds_[1], r.y0);
      batchBounds_[2] = std::max(batchBounds_[2], r.x1);
      batchBounds_[3] = std::max(batchBounds_[3], r.y1);
    }
    elementRects_.push_back(r);
  }
  // Tested only once the element is complete, so the last element may carry a batch past the
  // threshold but is never split here.
  if (batch_.TriangleCount() >= TriangleThreshold()) Flush();
}

// Derives the vertex layout from the kind, the blend path and the tables, so all of these must be
// set before the call. The early returns matter: a clip path gets positions only, and paths and
// shapes leave before the image mask attribute is added.
uint32_t gpuDrawState::ComputeAttributeMask() const {
  uint32_t mask = kAttrPosition;
  if (kind_ == kElementPath) mask |= kAttrAAPosition;
  if (clipMode_) return mask;
  const gpuRaster* raster = target();
  // Mode 16 is left out here just as in SetupProgram's shaderBlend; the two conditions have to
  // change together.
  if ((blendPath_ == kBlendInShader && blendMode_ != 16) || raster->HasClipMask()) mask |= kAttrBackdropTexturePosition;
  if (kind_ == kElementText || kind_ == kElementShape) mask |= kAttrClipTexturePosition;
  if (!OpacityTableTrivial()) mask |= kAttrOpacityIndex;
  if (!colorIndex_.empty()) mask |= kAttrColorIndex;
  if (kind_ == kElementImage || kind_ == kElementGroup || kind_ == kElementBlendComposite ||
      kind_ == kElementBlendCompositeNonPm)
    mask |= kAttrColorTexturePosition;
  if (kind_ == kElementPath) return mask;
  if (kind_ == kElementShape) return mask | kAttrImageTile;
  if (hasImageMask_) mask |= kAttrImageMask;
  if (kind_ == kElementImage || kind_ == kElementGroup) mask |= kAttrColorSamplerIndex;
  if (kind_ == kElementImage) mask |= kAttrImageTile;
  return mask;
}

// Draws what is pending and resets the state, whether the draw succeeds or throws.
void gpuDrawState::Flush() {
  if (batch_.IsEmpty()) {
    // A prologue may have recorded a kind without any geometry following; outside clip mode that
    // state is dropped, so it cannot influence the next element.
    if (kind_ != kElementNone && !clipMode_) Reset();
    return;
  }
  try {
    renderContext_->yieldToAnimation();
    if (clipMode_) {
      DrawClipMask();
    } else if (blendPath_ == kBlendTwoPass) {
      // This road resets the state halfway and fills it again for the second draw, which the Reset
      // below then clears.
      DrawBlendedBatch();
    } else {
      gpuProgram* program = SetupProgram();
      SetBlendFunction();
      DrawBatch(program);
      if (blendPath_ == kBlendFixedFunction || (blendPath_ == kBlendTwoPass && kind_ == kElementPath))
        glDisable(GL_BLEND);
    }
    Reset();
  } catch (...) {
    // A failed batch is thrown away instead of being kept for another try, and blending is
    // switched off because the failure may have come after it was enabled.
    glDisable(GL_BLEND);
    Reset();
    throw;
  }
}

void gpuDrawState::DrawBatch(gpuProgram* program) {
  renderContext_->setupViewportAndMatrices(program);
  ++drawCount_;
}

// Writes each colour as a block of 2 by 2 texels, 32 blocks to a row. With 40 colours there are 2
// rows, the texture is 64 by 4, and index 35 lands at x = 6, y = 2. With 5 colours it is only 10
// by 2. Since the size varies, SetupProgram passes it to the shader.
void gpuDrawState::FillColorTexture(gpuTexture2D* texture) {
  colorTexture_ = texture;
  texture->Bind(kUnitColor);
  const int32_t n = colorCount_;
  const int32_t rows = (n + 31) / 32;
  const int32_t w = n < 32 ? 2 * n : 64, h = 2 * rows;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
  for (const auto& [color, i] : colorIndex_) {
    const int32_t x = 2 * (i % 32), y = 2 * (i / 32);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) {
        uint8_t* p = &pixels[(static_cast<size_t>(y + dy) * static_cast<size_t>(w) + static_cast<size_t>(x + dx)) * 3];
        p[0] = static_cast<uint8_t>(color >> 16), p[1] = static_cast<uint8_t>(color >> 8),
        p[2] = static_cast<uint8_t>(color);
      }
  }
  texture->Respecify(0, 0, texture->GetInternalFormat(), nullptr);
  texture->Respecify(w, h, texture->GetInternalFormat(), pixels.data());
}

// The same scheme with one byte per texel and 128 blocks to a row: 130 opacities give 256 by 4
// texels, and index 129 lands at x = 2, y = 2.
void gpuDrawState::FillOpacityTexture(gpuTexture2D* texture) {
  opacityTexture_ = texture;
  texture->Bind(kUnitOpacity);
  const int32_t n = opacityCount_;
  const int32_t rows = (n + 127) / 128;
  const int32_t w = n < 128 ? 2 * n : 256, h = 2 * rows;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (const auto& [opacity, i] : opacityIndex_) {
    const int32_t x = 2 * (i % 128), y = 2 * (i / 128);
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx)
        pixels[static_cast<size_t>(y + dy) * static_cast<size_t>(w) + static_cast<size_t>(x + dx)] = opacity;
  }
  texture->Respecify(0, 0, texture->GetInternalFormat(), nullptr);
  texture->Respecify(w, h, texture->GetInternalFormat(), pixels.data());
}

void gpuDrawState::SetHardClipUniforms(gpuProgram& program) const {
  program.SetUniform1i("enableHardClip", hardClipEnabled_);
  if (!hardClipEnabled_) return;
  const gpuRaster* raster = target();
  int32_t clip[4] = {hardClip_[0], hardClip_[1], hardClip_[2], hardClip_[3]};
  // A clip that ends exactly at the far side of the texture is moved out by one, so 512 becomes
  // 513 on a texture 512 wide; any other edge is passed on unchanged.
  if (clip[2] == raster->TextureWidth()) clip[2] += 1;
  if (clip[3] == raster->TextureHeight()) clip[3] += 1;
  const int32_t location = program.GetUniformLocation("hardClip");
  if (location != -1) glUniform4iv(location, 1, clip);
}

// Prepares everything for a draw except the blend function and returns the program in use.
// Textures are filled and backdrops built first, because those steps bind things of their own; the
// program, its uniforms and the final bindings follow. Callers must fill the batch beforehand.
gpuProgram* gpuDrawState::SetupProgram() {
  gpuRaster* raster = target();
  const bool constantMask = !OpacityTableTrivial();
  const bool imageMask = hasImageMask_ && kind_ != kElementShape;
  const bool shaderBlend = blendPath_ == kBlendInShader && blendMode_ != 16;
  gpuRenderResources* resources = renderContext_->getRenderResources();
  if (!colorIndex_.empty()) {
    auto& ring = resources->mMultiColorTextures;
    if (ring.empty()) throw GLES2UnimplementedException("gpuDrawState - no colour table texture");
    // The textures are used in turn, and Reset does not touch the counter: with four in the ring,
    // the fifth batch that has colours writes to the first texture again.
    FillColorTexture(ring[colorRing_++ % ring.size()]);
  }
  if (constantMask) {
    auto& ring = resources->mMultiOpacityTextures;
    if (ring.empty()) throw GLES2UnimplementedException("gpuDrawState - no opacity table texture");
    FillOpacityTexture(ring[opacityRing_++ % ring.size()]);
  }
  auto needImageCache = [&] {
    if (!imageTextureCache) throw GLES2UnimplementedException("gpuDrawState - no image texture cache");
    return imageTextureCache;
  };
  if (imageMask) {
    imageMaskTexture_ = needImageCache()->GetTexture(0);
    needImageCache()->Flush();
  }
  const gpuGlobals& globals = *renderContext_->getGlobals();
  int slot = 1;
  switch (kind_) {
    case kElementText:
      if (!glyphTextureCache) throw GLES2UnimplementedException("gpuDrawState - no glyph texture cache");
      clipTexture_ = glyphTextureCache->GetTexture(0);
      glyphTextureCache->Flush();
      slot = 1;
      break;
    case kElementImage:
      colorTexture_ = needImageCache()->GetTexture(3);
      secondaryColorTexture_ = needImageCache()->GetTexture(2);
      needImageCache()->Flush();
      slot = 2;
      break;
    case kElementPath:
      slot = 3;
      break;
    case kElementGroup:
      slot = 2;
      break;
    case kElementShape:
      clipTexture_ = needImageCache()->GetTexture(0);
      needImageCache()->Flush();
      slot = 1;
      break;
    case kElementBlendComposite:
    case kElementBlendCompositeNonPm:
      // Composite programs are split by blend mode: group 1 uses slot 8, group 2 slot 9, and every
      // other mode slot 10.
      slot = BlendModeInProgramGroup(blendMode_, 1) ? 8 : BlendModeInProgramGroup(blendMode_, 2) ? 9 : 10;
      break;
    default:
      throw GLES2UnimplementedException("CompositeInternal - unknown object type");
  }
  gpuProgram* program = ProgramInSlot(globals, slot);
  if (!program) throw GLES2UnimplementedException("gpuDrawState - program not built");

  if (shaderBlend) {
    // With framebuffer fetch the shader can read the destination itself, so no copy of the
    // backdrop is made and the sampler below is left unset.
    backdropTexture_ = SupportsFramebufferFetch()
                           ? nullptr
                           : raster->CopyBackdropTexture(renderContext_, hardClipEnabled_ != 0, hardClip_);
    if (!raster->IsIsolated()) backdropAlphaTexture_ = raster->BuildBackdropAlphaTexture(renderContext_);
    // Building the backdrop textures may leave another framebuffer bound, so the raster is made
    // the target again.
    raster->BindFramebuffer();
  }

  program->Use();
  const bool blendSlot = slot >= 8 && slot <= 10;
  program->SetUniform1i("normalizeColorTexture", colorIndex_.empty() ? 0 : 1);
  if (!colorIndex_.empty()) {
    program->SetUniform1i("colorTextureWidth", colorTexture_->GetWidth());
    program->SetUniform1i("colorTextureHeight", colorTexture_->GetHeight());
  }
  program->SetUniform1i("normalizeOpacityTexture", constantMask ? 1 : 0);
  if (constantMask) {
    program->SetUniform1i("opacityTextureWidth", opacityTexture_->GetWidth());
    program->SetUniform1i("opacityTextureHeight", opacityTexture_->GetHeight());
  }
  SetHardClipUniforms(*program);
  if (kind_ == kElementBlendComposite || kind_ == kElementBlendCompositeNonPm)
    program->SetUniform1i("isNonPmObject", kind_ == kElementBlendCompositeNonPm ? 1 : 0);
  // The opacity goes to the shader as a fraction, so 128 becomes about 0.5. Only
  // FlushGroupComposite sets it to something other than 255.
  if (kind_ == kElementBlendComposite) program->SetUniform1f("blenderOpacity", blenderOpacity_ / 255.0f);
  if (!blendSlot) {
    program->SetUniform1i("enableConstantMask", constantMask ? 1 : 0);
    program->SetUniform1i("enableImageMask", imageMask ? 1 : 0);
  }
  if (slot >= 4 && slot <= 6) program->SetUniform1i("enableBlend", shaderBlend ? 1 : 0);
  if (shaderBlend) {
    if (backdropTexture_) program->SetUniform1i("backdropTexture", kUnitBackdrop);
    program->SetUniform1i("shaderBlendMode", blendMode_);
    program->SetUniform1i("isNonIsolatedBackdrop", raster->IsIsolated() ? 0 : 1);
    if (backdropAlphaTexture_) program->SetUniform1i("backdropAlphaTexture", kUnitBackdropAlpha);
  }
  if (!blendSlot) {
    program->SetUniform1i("stencilBufferAA", raster->HasClipMask() ? 1 : 0);
    if (raster->HasClipMask()) program->SetUniform1i("stencilBufferAATexture", kUnitClipMask);
  }
  if (kind_ == kElementText || kind_ == kElementImage || kind_ == kElementGroup || kind_ == kElementShape)
    program->SetUniform1i("enableSampling", (kind_ == kElementImage || kind_ == kElementShape) ? 1 : 0);
  if (kind_ == kElementPath) {
    program->SetUniform1i("isSoftClip", 0);
    program->SetUniform1i("enableAA", 1);
    // Must agree with the second pass, which sets the same uniform through
    // kElementBlendCompositeNonPm when the batch came from paths.
    program->SetUniform1i("isNonPmObject", blendPath_ == kBlendTwoPass ? 1 : 0);
    program->SetUniform1i("isPattern", patternTexture_ ? 1 : 0);
  }
  if (clipTexture_) program->SetUniform1i("clipTexture", kUnitClip);
  if (opacityTexture_) program->SetUniform1i("maskTexture", kUnitOpacity);
  if (colorTexture_) program->SetUniform1i("colorTexture", kUnitColor);
  if (secondaryColorTexture_) program->SetUniform1i("secondaryColorTexture", kUnitSecondary);
  if (imageMaskTexture_) program->SetUniform1i("imageMaskTexture", kUnitImageMask);
  if (patternTexture_) {
    program->SetUniform1i("colorTexture", kUnitColor);
    program->SetUniform4f("patternParameters", patternParameters_[0], patternParameters_[1], patternParameters_[2],
                          patternParameters_[3]);
    const float* m = patternMatrix_;
    // Widens the six-number matrix to three columns of three, with the translation m[4], m[5] in
    // the last one.
    const float columns[9] = {m[0], m[1], 0, m[2], m[3], 0, m[4], m[5], 1};
    program->SetUniformMatrix3("patternTransformationMatrix", columns);
  }

  // Bindings, one unit each.
  if (raster->HasClipMask() && raster->ClipMaskFramebuffer()->GetTexture())
    raster->ClipMaskFramebuffer()->GetTexture()->Bind(kUnitClipMask);
  if (clipTexture_) clipTexture_->Bind(kUnitClip);
  if (opacityTexture_) opacityTexture_->Bind(kUnitOpacity);
  // The pattern and the colour table share one unit, so only one of them can be bound; the pattern
  // wins.
  if (patternTexture_)
    patternTexture_->Bind(kUnitColor);
  else if (colorTexture_)
    colorTexture_->Bind(kUnitColor);
  if (secondaryColorTexture_) secondaryColorTexture_->Bind(kUnitSecondary);
  if (imageMaskTexture_) imageMaskTexture_->Bind(kUnitImageMask);
  // The image atlases are shared by every image: each batch of images says how they are sampled.
  const auto magnify = [](gpuTexture2D* texture, int unit, bool sharp) {
    if (!texture) return;
    // glTexParameteri changes the texture that is bound to the active unit, so the bind has to
    // come first. The filter stays with the texture, which is why a batch cannot rely on what the
    // previous one left.
    texture->Bind(unit);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sharp ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sharp ? GL_NEAREST : GL_LINEAR);
  };
  if (kind_ == kElementImage && !patternTexture_) {
    magnify(colorTexture_, kUnitColor, sharpSamples_);
    magnify(secondaryColorTexture_, kUnitSecondary, sharpSamples_);
    if (imageMask) magnify(imageMaskTexture_, kUnitImageMask, sharpMask_);
  } else if (kind_ == kElementShape) {
    magnify(clipTexture_, kUnitClip, sharpSamples_);
  }
  if (backdropTexture_) backdropTexture_->Bind(kUnitBackdrop);
  if (backdropAlphaTexture_) backdropAlphaTexture_->Bind(kUnitBackdropAlpha);
  glActiveTexture(GL_TEXTURE0);
  return program;
}

void gpuDrawState::SetBlendFunction() {
  if (blendPath_ == kBlendFixedFunction) {
    glEnable(GL_BLEND);
    switch (blendMode_) {
      case 1:
        // Gives source * (1 - destination alpha) + destination * source: on an opaque backdrop the
        // first term vanishes, and 0.5 on 0.5 leaves 0.25.
        glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case 2:
        // Gives source + destination * (1 - source), so 0.5 on 0.5 becomes 0.75.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case 11:
        // Gives source * (1 - destination) + destination * (1 - source), so 1 on 1 becomes 0 and 1
        // on 0 stays 1.
        glBlendFuncSeparate(GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
      default:
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
  } else if (blendPath_ == kBlendTwoPass && kind_ == kElementPath) {
    glEnable(GL_BLEND);
    // In the temporary target the path's colour replaces what is there, while its alpha
    // accumulates: 0.5 over 0.5 makes 0.75.
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
}

// Turns the batch bounds into whole pixels relative to the raster, rounding outwards so that no
// partly covered pixel is lost. With the raster at x = 4, bounds of 10.4 to 20.2 become 6 to 17.
// The result is then cut to the hard clip.
void gpuDrawState::BatchRectangle(int32_t out[4]) const {
  const gpuRaster* raster = target();
  const auto ox = static_cast<float>(raster->X()), oy = static_cast<float>(raster->Y());
  int32_t r[4] = {
      static_cast<int32_t>(std::floor(batchBounds_[0] - ox)), static_cast<int32_t>(std::floor(batchBounds_[1] - oy)),
      static_cast<int32_t>(std::ceil(batchBounds_[2] - ox)), static_cast<int32_t>(std::ceil(batchBounds_[3] - oy))};
  if (hardClipEnabled_) {
    const int32_t x0 = std::max(r[0], hardClip_[0]), y0 = std::max(r[1], hardClip_[1]);
    const int32_t x1 = std::min(r[2], hardClip_[2]), y1 = std::min(r[3], hardClip_[3]);
    if (x0 >= x1 || y0 >= y1) {
      // A clip that misses the batch gives an all-zero rectangle, which both callers recognise as
      // empty.
      r[0] = r[1] = r[2] = r[3] = 0;
    } else {
      r[0] = x0, r[1] = y0, r[2] = x1, r[3] = y1;
    }
  }
  std::copy(r, r + 4, out);
}

// First pass: draws the batch into a cleared temporary target. Second pass: blends the covered
// rectangle of that target into the raster with a single quad.
void gpuDrawState::DrawBlendedBatch() {
  gpuRaster* raster = target();
  TemporaryTarget temp(raster->TextureWidth(), raster->TextureHeight());
  gpuProgram* program = SetupProgram();
  SetBlendFunction();
  // Bound after SetupProgram and right before the draw, so that nothing done during the setup can
  // redirect the output.
  temp.framebuffer->Bind();
  DrawBatch(program);
  if (kind_ == kElementPath) glDisable(GL_BLEND);
  int32_t rect[4];
  // The rectangle, the kind and the mode are read before Reset, which clears the bounds, the clip
  // and the mode they come from.
  BatchRectangle(rect);
  const bool fromPath = kind_ == kElementPath;
  const int32_t mode = blendMode_;
  Reset();
  if (rect[2] <= rect[0] || rect[3] <= rect[1]) return;
  gpuQuad quad;
  // The rectangle is relative to the raster, so its origin is added back for the corners. The
  // texture coordinates are fractions of the texture: 50 to 100 on a width of 200 becomes 0.25 to
  // 0.5.
  quad.SetCorners(static_cast<float>(rect[0] + raster->X()), static_cast<float>(rect[1] + raster->Y()),
                  static_cast<float>(rect[2] + raster->X()), static_cast<float>(rect[3] + raster->Y()));
  const auto tw = static_cast<float>(raster->TextureWidth()), th = static_cast<float>(raster->TextureHeight());
  quad.SetColorTexRect({rect[0] / tw, rect[1] / th, rect[2] / tw, rect[3] / th});
  quad.SetTexture(temp.texture.get());
  DrawBlendComposite(rect, mode, fromPath, quad);
}

// Expects a state that was just reset, since it writes only the fields it needs, and leaves the
// clean-up to its caller. The quad's texture must stay alive until the draw is done.
void gpuDrawState::DrawBlendComposite(const int32_t rect[4], int32_t blendMode, bool fromPath, const gpuQuad& quad) {
  gpuRaster* raster = target();
  raster->BindFramebuffer();
  // The hard clip limits both the draw and the backdrop copy to the rectangle being blended.
  hardClipEnabled_ = 1;
  std::copy(rect, rect + 4, hardClip_);
  blendPath_ = kBlendInShader;
  blendMode_ = blendMode;
  kind_ = fromPath ? kElementBlendCompositeNonPm : kElementBlendComposite;
  colorTexture_ = quad.texture;
  batchRaster_ = gpuBatchRaster{raster->X(), raster->Y(), raster->TextureWidth(), raster->TextureHeight()};
  batch_.SetLayout(ComputeAttributeMask());
  const gpuPaint paint;
  gpuQuad q = quad;
  q.pending = 0;
  batch_.BeginQuadElement(&q, kElementGroup, &paint, &batchRaster_);
  batch_.EndElement();
  gpuProgram* program = SetupProgram();
  SetBlendFunction();
  DrawBatch(program);
}

// A shortcut for a group that is already a texture: it is blended straight from there, without
// being copied to a temporary target first. It holds only for a two-pass batch without image mask
// or clip mask; anything else takes the ordinary Flush.
void gpuDrawState::FlushGroupComposite(const gpuQuad& quad) {
  const gpuRaster* raster = target();
  if (blendPath_ != kBlendTwoPass || hasImageMask_ || raster->HasClipMask()) {
    Flush();
    return;
  }
  const uint8_t opacity = opacityIndex_.empty() ? 255 : opacityIndex_.begin()->first;
  int32_t rect[4];
  BatchRectangle(rect);
  const int32_t mode = blendMode_;
  Reset();
  try {
    // Set after Reset, which would put it back to 255.
    blenderOpacity_ = opacity;
    if (rect[2] > rect[0] && rect[3] > rect[1]) DrawBlendComposite(rect, mode, false, quad);
  } catch (...) {
    Reset();
    throw;
  }
  Reset();
}

int gpuDrawState::BeginClip(bool drawEnabled) {
  // Elements still pending belong to normal drawing, so they are drawn before the mode changes.
  Flush();
  clipMode_ = 1;
  clipDrawingEnabled_ = drawEnabled ? 1 : 0;
  return 0;
}

void gpuDrawState::EndClip() {
  // The last clip path is still pending here and must be drawn while clipMode_ is set, or Flush
  // would draw it as an ordinary path.
  Flush();
  clipMode_ = 0;
}

void gpuDrawState::DrawClipGeometry() {
  gpuProgram* program = ProgramInSlot(*renderContext_->getGlobals(), 3);
  if (!program) throw GLES2UnimplementedException("gpuDrawState - program not built");
  program->Use();
  SetHardClipUniforms(*program);
  program->SetUniform1i("isSoftClip", 1);
  program->SetUniform1i("enableAA", 1);
  // Overlapping coverage adds up without passing 1. Blending itself must already be enabled, which
  // DrawClipMask does.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  DrawBatch(program);
}

// Adds the pending clip path to the raster's mask. The first path is drawn into a cleared mask;
// each later one is drawn on its own and multiplied in, so the mask holds the intersection.
void gpuDrawState::DrawClipMask() {
  if (!clipDrawingEnabled_) return;
  if (kind_ != kElementPath) throw GLES2UnimplementedException("gpuDrawState - clip geometry other than paths");
  gpuRaster* raster = target();
  gpuFramebuffer* mask = raster->ClipMaskFramebuffer();
  if (!mask) throw GLES2UnimplementedException("gpuDrawState - clip without a clip mask");
  // The coverage lives in the alpha channel, so colour writes stay off until the mask is finished.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glEnable(GL_BLEND);
  try {
    if (raster->ClipMaskHoldsClip()) {
      TemporaryTarget temp(raster->TextureWidth(), raster->TextureHeight());
      DrawClipGeometry();
      mask->Bind();
      // Multiplies the mask by the new path's alpha: 0.5 in the mask and 0.5 in the path leave
      // 0.25.
      glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
      int32_t r[4] = {0, 0, raster->TextureWidth(), raster->TextureHeight()};
      if (hardClipEnabled_) {
        // The clip may reach beyond the texture, so it is cut to it: -5 to 600 becomes 0 to 512 on
        // a width of 512.
        r[0] = std::clamp(hardClip_[0], 0, raster->TextureWidth());
        r[1] = std::clamp(hardClip_[1], 0, raster->TextureHeight());
        r[2] = std::clamp(hardClip_[2], 0, raster->TextureWidth());
        r[3] = std::clamp(hardClip_[3], 0, raster->TextureHeight());
      }
      if (r[2] > r[0] && r[3] > r[1]) {
        renderContext_->drawTextureQuad(*temp.texture, *mask, F(r[0]), F(r[1]), F(raster->TextureWidth()),
                                        F(raster->TextureHeight()), F(r[0]), F(r[1]), F(r[2] - r[0]), F(r[3] - r[1]),
                                        false);
      }
    } else {
      mask->Bind();
      // Whole: a recycled or spare mask holds old coverage outside any hard clip.
      ClearColorBuffer(0, 0, 0, 0);
      DrawClipGeometry();
      // Set only after the draw: if drawing throws, the mask still counts as empty and the next
      // clip path clears it again.
      raster->SetClipMaskHoldsClip(true);
    }
  } catch (...) {
    glDisable(GL_BLEND);
    // The colour mask is global GL state; left as it was, later drawing would write nothing but
    // alpha.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    raster->BindFramebuffer();
    throw;
  }
  glDisable(GL_BLEND);
  raster->BindFramebuffer();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Clears what belongs to one batch. The ring counters and the clip mode are left alone because
// they span several batches. Of the textures only the pattern is owned and released here.
void gpuDrawState::Reset() {
  colorCount_ = 0;
  colorIndex_.clear();
  kind_ = kElementNone;
  clipTexture_ = opacityTexture_ = colorTexture_ = secondaryColorTexture_ = imageMaskTexture_ = nullptr;
  backdropTexture_ = backdropAlphaTexture_ = nullptr;
  patternTexture_.reset();
  opacityCount_ = 0;
  opacityIndex_.clear();
  elementRects_.clear();
  std::fill(batchBounds_, batchBounds_ + 4, 0.0f);
  hasImageMask_ = 0;
  sharpSamples_ = sharpMask_ = 0;
  hardClipEnabled_ = 0;
  // Starts at 1 because each path can only clear it; likewise the unchosen blend path lets the
  // first element pick freely.
  pathsOpaque_ = 1;
  blendPath_ = kBlendNotChosen;
  blendMode_ = 0;
  blenderOpacity_ = 255;
  std::fill(patternParameters_, patternParameters_ + 4, 0.0f);
  std::fill(patternMatrix_, patternMatrix_ + 6, 0.0f);
  batch_.Reset();
}

}  // namespace gpu
