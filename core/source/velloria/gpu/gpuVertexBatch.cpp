/*
 * Builds one batch of interleaved vertices, either quads or path triangles, and draws it with a
 * single indexed call. SetLayout fixes which attributes each vertex carries; each element is then
 * opened by a Begin call and counts only once EndElement adds its vertices to committedVertices_.
 * A quad element writes its four corners at EndElement, while a path element is filled vertex by
 * vertex and index by index in between. Opening another element, or drawing, while one is still
 * open throws the unfinished one away. The vertex writers and Draw walk the same mask in the same
 * bit order, which keeps data and attribute offsets in step.
 */
#include "velloria/gpu/gpuVertexBatch.h"

#include <GLES2/gl2.h>

#include <cmath>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace gpu {

namespace {

// Counts floats, not bytes: a mask with position, opacity index and color index gives 2 + 1 + 1 =
// 4.
uint32_t strideOf(uint32_t mask) {
  uint32_t stride = 0;
  for (int bit = 0; bit < 10; ++bit) {
    if (mask & (1u << bit)) stride += kVertexAttributeComponents[bit];
  }
  return stride;
}

}  // namespace

// Each quad becomes two triangles sharing the edge between its corners 1 and 2; quad 1 yields 4,
// 5, 6, 6, 5, 7. The largest value is 4 * 10239 + 3 = 40959, so raising kMaxQuads past 16384 would
// overflow the 16-bit indices.
std::vector<uint16_t> MakeQuadIndices() {
  std::vector<uint16_t> indices;
  indices.reserve(gpuVertexBatch::kMaxQuads * 6);
  for (uint32_t q = 0; q < gpuVertexBatch::kMaxQuads; ++q) {
    const auto b = static_cast<uint16_t>(4 * q);
    for (uint16_t offset : {0, 1, 2, 2, 1, 3}) indices.push_back(static_cast<uint16_t>(b + offset));
  }
  return indices;
}

// Empties the batch but keeps stride_ and the atlas textures. The attribute bits are cleared as
// well, so SetLayout has to run again before new elements are added.
void gpuVertexBatch::Reset() {
  pendingVertex_ = false;
  elementVertices_ = elementIndices_ = committedVertices_ = 0;
  closed_ = true;
  vertices_.clear();
  indices16_.clear();
  indices32_.clear();
  wide_ = false;
  mode_ = kElementNone;
  mask_ &= ~0x3ffu;
  quad_ = nullptr;
  path_ = nullptr;
  paint_ = nullptr;
  raster_ = nullptr;
}

void gpuVertexBatch::SetLayout(uint32_t mask) {
  // Must come before the assignment below, because Reset clears the attribute bits of mask_.
  Reset();
  mask_ = mask;
  stride_ = strideOf(mask);
}

// Rolls the arrays back to the last committed element. It relies on mode_ and the element counters
// still describing the open element, so the Begin methods call it before changing either.
void gpuVertexBatch::discardOpenElement() {
  if (closed_) return;
  vertices_.resize(static_cast<size_t>(committedVertices_) * stride_);
  if (mode_ == kElementPath) {
    // Path indices share one array across elements, so only the tail added by this element is cut:
    // 30 indices with 12 from the open element leaves 18.
    const size_t keep = IndexCount() >= elementIndices_ ? IndexCount() - elementIndices_ : 0;
    if (wide_) indices32_.resize(keep);
    else indices16_.resize(keep);
  } else {
    indices16_.clear();
    indices32_.clear();
  }
  pendingVertex_ = false;
  elementVertices_ = elementIndices_ = 0;
  closed_ = true;
}

// Only the pointers are stored, and the corners are read in EndElement, so quad and raster must
// stay alive and hold their final values until then.
void gpuVertexBatch::BeginQuadElement(const gpuQuad* quad, uint32_t kind, const gpuPaint* paint,
                                      const gpuBatchRaster* raster) {
  discardOpenElement();
  if (mode_ != kElementNone && mode_ != kind) {
    throw GLES2UnimplementedException("a batch holds elements of one kind");
  }
  if (committedVertices_ / 4 >= kMaxQuads) throw GLES2UnimplementedException("quad batch is full");
  elementVertices_ = elementIndices_ = 0;
  closed_ = false;
  quad_ = quad;
  path_ = nullptr;
  paint_ = paint;
  raster_ = raster;
  mode_ = kind;
}

// The record's opacity and color indices are read each time a vertex is written out, the last time
// in EndElement, so the record must outlive the element.
void gpuVertexBatch::BeginPathElement(const gpuPathElement* record, const gpuPaint* paint,
                                      const gpuBatchRaster* raster) {
  discardOpenElement();
  if (mode_ != kElementNone && mode_ != kElementPath) {
    throw GLES2UnimplementedException("a batch holds elements of one kind");
  }
  elementVertices_ = elementIndices_ = 0;
  closed_ = false;
  path_ = record;
  quad_ = nullptr;
  paint_ = paint;
  raster_ = raster;
  mode_ = kElementPath;
}

void gpuVertexBatch::EndElement() {
  if (closed_) return;
  if (mode_ == kElementPath) {
    // The last path vertex is still held in pending_ and would be lost if it were not written
    // before the count is committed.
    writePendingVertex();
  } else if (quad_) {
    writeQuadVertices();
  }
  committedVertices_ += elementVertices_;
  elementVertices_ = elementIndices_ = 0;
  closed_ = true;
}

// For paths this includes indices of an element still open; for quads only committed ones count,
// for example 8 vertices are 2 quads and 4 triangles.
uint32_t gpuVertexBatch::TriangleCount() const {
  if (mode_ == kElementPath) return static_cast<uint32_t>(IndexCount() / 3);
  return committedVertices_ / 4 * 2;
}

// Maps a position to texture coordinates relative to the raster: x = 150 with raster x = 100 and
// width 200 gives 0.25. With no raster the position passes through unchanged, and a size of zero
// or less is replaced by 1 to avoid dividing by it.
void gpuVertexBatch::backdrop(float x, float y) {
  const gpuBatchRaster fallback;
  const gpuBatchRaster& r = raster_ ? *raster_ : fallback;
  const float w = r.textureWidth > 0 ? static_cast<float>(r.textureWidth) : 1.0f;
  const float h = r.textureHeight > 0 ? static_cast<float>(r.textureHeight) : 1.0f;
  vertices_.push_back((x - static_cast<float>(r.x)) / w);
  vertices_.push_back((y - static_cast<float>(r.y)) / h);
}

void gpuVertexBatch::writeQuadVertices() {
  const gpuQuad& q = *quad_;
  // This corner order has to match the index pattern of MakeQuadIndices; the two tables below pick
  // the rectangle edge for each corner, so corner 1 takes (x1, y0).
  const float* corners[4] = {q.lowerLeft, q.lowerRight, q.upperLeft, q.upperRight};
  const bool useX1[4] = {false, true, false, true};
  const bool useY1[4] = {false, false, true, true};
  const gpuRect clip = q.Rect(gpuQuad::kClipRect);
  const gpuRect color = q.Rect(gpuQuad::kColorRect);
  const gpuRect mask = q.Rect(gpuQuad::kImageMaskRect);
  float sampler = 1.0f;
  // The null test on rgbAtlas_ keeps a quad without a texture from matching an atlas that was
  // never set.
  if ((rgbAtlas_ && q.texture == rgbAtlas_) || mode_ == kElementGroup) sampler = 0.0f;
  float tile[6] = {0, 0, 0, 0, 0, 0};
  if (mask_ & kAttrImageTile) {
    const gpuTexture2D* texture = mode_ == kElementShape ? coverageAtlas_ : q.texture;
    const gpuRect r = mode_ == kElementShape ? clip : color;
    const float tw = texture ? static_cast<float>(texture->GetWidth()) : 0.0f;
    const float th = texture ? static_cast<float>(texture->GetHeight()) : 0.0f;
    // Scales the rectangle by the texture size, so 0.25 across a 512 wide texture becomes 128;
    // without a texture the bounds are zero.
    tile[0] = r.x0 * tw, tile[1] = r.y0 * th, tile[2] = r.x1 * tw, tile[3] = r.y1 * th;
    // Edge lengths are measured between corners rather than taken from x and y differences, so
    // they hold for rotated quads too.
    tile[4] = std::hypot(q.lowerRight[0] - q.lowerLeft[0], q.lowerRight[1] - q.lowerLeft[1]);
    tile[5] = std::hypot(q.upperRight[0] - q.lowerRight[0], q.upperRight[1] - q.lowerRight[1]);
  }
  vertices_.reserve(vertices_.size() + 4 * static_cast<size_t>(stride_));
  for (int v = 0; v < 4; ++v) {
    auto pick = [&](const gpuRect& r) {
      vertices_.push_back(useX1[v] ? r.x1 : r.x0);
      vertices_.push_back(useY1[v] ? r.y1 : r.y0);
    };
    // The appends from here on follow ascending bit order, the order in which Draw advances its
    // offsets. Moving one would make the shader inputs read each other's data.
    if (mask_ & kAttrPosition) vertices_.insert(vertices_.end(), corners[v], corners[v] + 2);
    // Quads have no anti-aliasing pair; zeros keep the later attributes where the layout puts them.
    if (mask_ & kAttrAAPosition) vertices_.insert(vertices_.end(), 2, 0.0f);
    if (mask_ & kAttrBackdropTexturePosition) backdrop(corners[v][0], corners[v][1]);
    if (mask_ & kAttrClipTexturePosition) pick(clip);
    if (mask_ & kAttrOpacityIndex) vertices_.push_back(static_cast<float>(q.opacityIndex));
    if (mask_ & kAttrColorTexturePosition) pick(color);
    if (mask_ & kAttrColorIndex) vertices_.push_back(static_cast<float>(q.colorIndex));
    if (mask_ & kAttrImageMask) {
      pick(mask);
      vertices_.push_back(q.hasImageMask ? 1.0f : 0.0f);
    }
    if (mask_ & kAttrColorSamplerIndex) vertices_.push_back(sampler);
    if (mask_ & kAttrImageTile) vertices_.insert(vertices_.end(), tile, tile + 6);
  }
  elementVertices_ += 4;
}

// Appends the held vertex to the array. Holding it back one step lets SetAA, SetThinStrokeAA and
// SetVertexPosition still change it after BeginVertex.
void gpuVertexBatch::writePendingVertex() {
  if (!pendingVertex_) return;
  pendingVertex_ = false;
  for (int bit = 0; bit < 10; ++bit) {
    if (!(mask_ & (1u << bit))) continue;
    switch (1u << bit) {
      case kAttrPosition: vertices_.insert(vertices_.end(), pending_, pending_ + 2); break;
      case kAttrAAPosition: vertices_.insert(vertices_.end(), pending_ + 2, pending_ + 4); break;
      case kAttrBackdropTexturePosition: backdrop(pending_[0], pending_[1]); break;
      case kAttrOpacityIndex: vertices_.push_back(path_ ? static_cast<float>(path_->opacityIndex) : -1.0f); break;
      case kAttrColorIndex: vertices_.push_back(path_ ? static_cast<float>(path_->colorIndex) : -1.0f); break;
      default:
        // An attribute without a meaning for paths keeps its place in the vertex, as zeros, so
        // that the attributes after it stay where the layout puts them.
        vertices_.insert(vertices_.end(), kVertexAttributeComponents[bit], 0.0f);
        break;
    }
  }
  ++elementVertices_;
}

void gpuVertexBatch::BeginVertex(float x, float y) {
  writePendingVertex();
  pending_[0] = x;
  pending_[1] = y;
  // Default for a vertex that gets no SetAA call; the second value equals kInteriorCoordinate in
  // Fringes.h, meaning inside the fill with no ramp.
  if (mask_ & kAttrAAPosition) {
    pending_[2] = 0.0f;
    pending_[3] = -20000.0f;
  }
  pendingVertex_ = true;
}

// Like SetAA, this changes only the held vertex, so it belongs after that vertex's BeginVertex and
// before the next one, which writes it out and restores the defaults.
void gpuVertexBatch::SetThinStrokeAA(float u) {
  pending_[2] = u;
  pending_[3] = -120000.0f;
}

void gpuVertexBatch::SetAA(float u, float v) {
  pending_[2] = u;
  pending_[3] = v;
}

// Takes an index relative to the open element and shifts it by the committed vertices: with 8
// committed, index 2 is stored as 10. The sum is formed in 64 bits and clamped, so it cannot wrap
// around to a small index.
void gpuVertexBatch::AddIndex(uint32_t i) {
  ++elementIndices_;
  const uint64_t value = static_cast<uint64_t>(i) + committedVertices_;
  const auto index = static_cast<uint32_t>(value > UINT32_MAX ? UINT32_MAX : value);
  // Widen when the 16-bit array is full, and also when a value does not fit 16 bits.
  if (!wide_ && (indices16_.size() >= kMax16BitIndices || index > 0xffffu)) {
    // The earlier indices move over too, since a draw uses one index type; the batch then stays
    // wide until Reset.
    indices32_.assign(indices16_.begin(), indices16_.end());
    indices16_.clear();
    wide_ = true;
  }
  if (wide_) indices32_.push_back(index);
  else indices16_.push_back(static_cast<uint16_t>(index));
}

// Here i counts from the start of the open element, and i equal to elementVertices_ means the held
// vertex. Stored vertices are read from their first two floats, which are the position when
// kAttrPosition is in the layout. On false, x and y are left untouched.
bool gpuVertexBatch::GetVertexPosition(uint32_t i, float& x, float& y) const {
  if (i < elementVertices_) {
    const size_t at = static_cast<size_t>(i + committedVertices_) * stride_;
    if (at + 2 > vertices_.size() || stride_ < 2) return false;
    x = vertices_[at];
    y = vertices_[at + 1];
    return true;
  }
  if (pendingVertex_ && i == elementVertices_) {
    x = pending_[0];
    y = pending_[1];
    return true;
  }
  return false;
}

void gpuVertexBatch::SetVertexPosition(uint32_t i, float x, float y) {
  if (i < elementVertices_) {
    const size_t at = static_cast<size_t>(i + committedVertices_) * stride_;
    if (at + 2 > vertices_.size() || stride_ < 2) return;
    vertices_[at] = x;
    vertices_[at + 1] = y;
  } else if (pendingVertex_ && i == elementVertices_) {
    pending_[0] = x;
    pending_[1] = y;
  }
}

// Lets the caller roll the open element back to earlier counts. With 5 vertices written and one
// held, asking for 4 keeps 4 and drops the held one, while asking for 6 changes nothing. A larger
// vertex count is padded with zeros, but a larger index count is ignored.
void gpuVertexBatch::SetElementCounts(uint32_t vertices, uint32_t indices) {
  const uint32_t current = elementVertices_ + (pendingVertex_ ? 1 : 0);
  if (vertices != current) {
    vertices_.resize((static_cast<size_t>(committedVertices_) + vertices) * stride_, 0.0f);
    elementVertices_ = vertices;
    pendingVertex_ = false;
  }
  if (indices < elementIndices_) {
    const size_t drop = elementIndices_ - indices;
    const size_t keep = IndexCount() >= drop ? IndexCount() - drop : 0;
    if (wide_) indices32_.resize(keep);
    else indices16_.resize(keep);
    elementIndices_ = indices;
  }
}

bool gpuVertexBatch::Draw(const gpuBatchBuffers& buffers, gpuProgram& program) {
  discardOpenElement();
  GLsizei count = 0;
  GLenum type = GL_UNSIGNED_SHORT;
  if (mode_ == kElementPath) {
    count = static_cast<GLsizei>(IndexCount());
    // In OpenGL ES 2.0, 32-bit indices depend on the OES_element_index_uint extension.
    type = wide_ ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  } else {
    const uint32_t quads = committedVertices_ / 4;
    if (quads > kMaxQuads) throw GLES2UnimplementedException("quad batch exceeds the shared index buffer");
    count = static_cast<GLsizei>(quads * 6);
  }
  if (count == 0) return false;
  glBindBuffer(GL_ARRAY_BUFFER, buffers.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)), vertices_.data(),
               GL_DYNAMIC_DRAW);
  static const char* const kNames[10] = {"position",       "aaPosition",         "backdropTexturePosition",
                                         "clipTexturePosition", "opacityIndex", "colorTexturePosition",
                                         "colorIndex",     "imageMaskTexturePosition", "colorSamplerIndex",
                                         nullptr};
  static const char* const kTileNames[6] = {"imageTileMinX",         "imageTileMinY",
                                            "imageTileMaxX",         "imageTileMaxY",
                                            "imageTileDisplayWidth", "imageTileDisplayHeight"};
  const auto strideBytes = static_cast<int32_t>(stride_ * sizeof(float));
  // Byte offset of the current attribute within a vertex; position, opacity index and color index
  // land at 0, 8 and 12 with a stride of 16.
  uintptr_t offset = 0;
  for (int bit = 0; bit < 10; ++bit) {
    if (!(mask_ & (1u << bit))) continue;
    // Bits 7 and 9 each feed several shader inputs, so they are split up here; the mask flag sits
    // 8 bytes in, behind the two texture coordinates.
    if (bit == 7) {
      program.SetVertexAttribute("imageMaskTexturePosition", 2, GL_FLOAT, offset, strideBytes);
      program.SetVertexAttribute("hasImageMask", 1, GL_FLOAT, offset + 8, strideBytes);
    } else if (bit == 9) {
      for (int k = 0; k < 6; ++k) program.SetVertexAttribute(kTileNames[k], 1, GL_FLOAT, offset + 4u * k, strideBytes);
    } else {
      program.SetVertexAttribute(kNames[bit], kVertexAttributeComponents[bit], GL_FLOAT, offset, strideBytes);
    }
    offset += 4u * kVertexAttributeComponents[bit];
  }
  if (mode_ == kElementPath) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.pathIndexBuffer);
    if (wide_) {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices32_.size() * sizeof(uint32_t)),
                   indices32_.data(), GL_DYNAMIC_DRAW);
    } else {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices16_.size() * sizeof(uint16_t)),
                   indices16_.data(), GL_DYNAMIC_DRAW);
    }
  } else {
    // Nothing is uploaded for quads: the shared buffer must already hold the MakeQuadIndices
    // pattern.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.quadIndexBuffer);
  }
  // The null pointer is an offset of zero into the bound index buffer, so the buffers are unbound
  // only afterwards. The batch keeps its contents until Reset.
  program.DrawElements(GL_TRIANGLES, count, type, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return true;
}

}  // namespace gpu
