/*
 * Checks how quads and paths become interleaved float vertices and indices, first in memory and
 * then through GL attribute pointers. SetLayout fixes the attributes and the stride, a begin call
 * opens an element, and EndElement commits it. Attributes follow a fixed order, and one that an
 * element cannot supply is filled with zeros so that later offsets stay right. Quads rely on a
 * prebuilt index pattern, while paths add their own indices, which start at 16 bits and widen when
 * needed.
 */
#include "velloria/gpu/gpuVertexBatch.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace {

using namespace gpu;

TEST(gpuElements, Defaults) {
  gpuPaint paint;
  EXPECT_EQ(paint.hasColor, 0);
  EXPECT_EQ(paint.hasClipRect, 0);
  EXPECT_EQ(paint.opaquePathHint, 1);
  EXPECT_EQ(paint.opacity, 255);
  EXPECT_EQ(paint.blendMode, 0);
  EXPECT_EQ(paint.groupTexture, nullptr);
  EXPECT_EQ(paint.patternTexture, nullptr);
  paint.SetColor(1, 2, 3);
  EXPECT_EQ(paint.hasColor, 1);
  gpuQuad quad;
  EXPECT_EQ(quad.colorIndex, -1);
  EXPECT_EQ(quad.opacityIndex, -1);
  EXPECT_EQ(quad.pending, 1);
  EXPECT_EQ(quad.Rect(gpuQuad::kClipRect).x1, 1.0f);
  EXPECT_EQ(quad.Rect(gpuQuad::kImageMaskRect).x1, 0.0f);
  // The texture rectangle and the colour index are alternative colour sources: whichever setter
  // ran last decides usesColorTexture.
  quad.SetColorTexRect({0, 0, 1, 1});
  EXPECT_EQ(quad.usesColorTexture, 1);
  quad.SetColorIndex(4);
  EXPECT_EQ(quad.usesColorTexture, 0);
}

// One quad written with a single attribute beside the position: the floats of its four vertices
// (lower-left, lower-right, upper-left, upper-right) after the position.
TEST(gpuVertexBatch, QuadLayoutForEveryAttribute) {
  gpuQuad quad;
  quad.SetCorners(10, 20, 13, 24);  // 3 wide, 4 high
  quad.SetClipTexRect({0.1f, 0.2f, 0.3f, 0.4f});
  quad.SetColorTexRect({0.5f, 0.25f, 0.75f, 1.0f});
  quad.SetImageMaskTexRect({0.0f, 0.5f, 0.5f, 1.0f});
  // Assigned as a plain field, because SetColorIndex would clear the usesColorTexture flag that
  // SetColorTexRect has just set.
  quad.colorIndex = 7;
  quad.opacityIndex = 3;
  // Origin and size of the raster, from which backdrop coordinates are derived: the corner (13,
  // 24) gives (13 - 10) / 100 = 0.03 and (24 - 20) / 50 = 0.08.
  gpuBatchRaster raster{10, 20, 100, 50};
  // The element kind is part of a case because it can change the value written: the sampler index
  // is 1 for an image and 0 for a group.
  struct Case {
    uint32_t bit;
    uint32_t kind;
    std::vector<std::vector<float>> perVertex;  // without the position
  };
  // Texture rectangles are given as min x, min y, max x, max y and spread over the corners. The
  // image mask adds a third float, 1, which says that a mask is present.
  const std::vector<Case> cases = {
      {0, kElementImage, {{}, {}, {}, {}}},
      // No anti-aliasing pair for quads: zeros keep the later attributes in place.
      {kAttrAAPosition, kElementImage, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {kAttrBackdropTexturePosition, kElementImage, {{0, 0}, {0.03f, 0}, {0, 0.08f}, {0.03f, 0.08f}}},
      {kAttrClipTexturePosition, kElementImage, {{0.1f, 0.2f}, {0.3f, 0.2f}, {0.1f, 0.4f}, {0.3f, 0.4f}}},
      {kAttrOpacityIndex, kElementText, {{3}, {3}, {3}, {3}}},
      {kAttrColorTexturePosition, kElementImage, {{0.5f, 0.25f}, {0.75f, 0.25f}, {0.5f, 1}, {0.75f, 1}}},
      {kAttrColorIndex, kElementText, {{7}, {7}, {7}, {7}}},
      {kAttrImageMask, kElementImage, {{0, 0.5f, 1}, {0.5f, 0.5f, 1}, {0, 1, 1}, {0.5f, 1, 1}}},
      {kAttrColorSamplerIndex, kElementImage, {{1}, {1}, {1}, {1}}},
      {kAttrColorSamplerIndex, kElementGroup, {{0}, {0}, {0}, {0}}},
      // Tiles without a texture: an empty texel rectangle, and the edge lengths 3 and 4.
      {kAttrImageTile, kElementImage, {{0, 0, 0, 0, 3, 4}, {0, 0, 0, 0, 3, 4}, {0, 0, 0, 0, 3, 4}, {0, 0, 0, 0, 3, 4}}},
  };
  for (const Case& c : cases) {
    gpuVertexBatch batch;
    batch.SetLayout(kAttrPosition | c.bit);
    gpuPaint paint;
    // Opening a quad is enough to produce all four vertices; no BeginVertex or AddIndex calls are
    // needed.
    batch.BeginQuadElement(&quad, c.kind, &paint, &raster);
    batch.EndElement();
    const size_t extra = c.perVertex[0].size();
    // The stride counts floats, not bytes: with the image mask it is 2 + 3 = 5, giving 20 floats
    // for the quad.
    ASSERT_EQ(batch.Stride(), 2 + extra) << c.bit;
    std::vector<float> expected;
    const float corners[4][2] = {{10, 20}, {13, 20}, {10, 24}, {13, 24}};
    for (int v = 0; v < 4; ++v) {
      expected.insert(expected.end(), corners[v], corners[v] + 2);
      expected.insert(expected.end(), c.perVertex[v].begin(), c.perVertex[v].end());
    }
    ASSERT_EQ(batch.VertexData().size(), expected.size()) << c.bit;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(batch.VertexData()[i], expected[i], 1e-5) << "bit " << c.bit << " kind " << c.kind << " float " << i;
    }
    EXPECT_EQ(batch.TriangleCount(), 2u);
  }
}

TEST(gpuVertexBatch, PathVerticesAndIndices) {
  gpuVertexBatch batch;
  batch.SetLayout(kAttrPosition | kAttrAAPosition | kAttrClipTexturePosition | kAttrColorIndex);
  // Two floats each for position, anti-aliasing and clip coordinate, and one for the colour index.
  EXPECT_EQ(batch.Stride(), 7u);
  gpuPathElement element;
  element.colorIndex = 5;
  gpuPaint paint;
  batch.BeginPathElement(&element, &paint, nullptr);
  // Each BeginVertex finishes the vertex before it, and the anti-aliasing setters act on the
  // latest one. The thin-stroke value therefore belongs to vertex 1 and the 0.25, 0.5 pair to
  // vertex 2.
  batch.BeginVertex(1, 2);
  batch.BeginVertex(3, 4);
  batch.SetThinStrokeAA(-1.5f);
  batch.BeginVertex(5, 6);
  batch.SetAA(0.25f, 0.5f);
  float x = 0, y = 0;
  ASSERT_TRUE(batch.GetVertexPosition(2, x, y));  // the pending vertex
  EXPECT_EQ(x, 5);
  batch.SetVertexPosition(0, 9, 9);
  // Only three vertices exist, so index 3 is refused through the return value.
  EXPECT_FALSE(batch.GetVertexPosition(3, x, y));
  for (uint32_t i : {0u, 1u, 2u}) batch.AddIndex(i);
  batch.EndElement();
  // The clip coordinate has no path meaning: zeros keep the colour index in its place.
  const std::vector<float> expected = {9, 9, 0, -20000, 0, 0, 5, 3, 4, -1.5f, -120000, 0, 0, 5,
                                       5, 6, 0.25f, 0.5f, 0, 0, 5};
  // Vertex 0 shows the edited position (9, 9) and the default pair 0, -20000. The thin stroke puts
  // its own value first and -120000 second, and SetAA stores both numbers as given.
  EXPECT_EQ(batch.VertexData(), expected);
  // A second element's indices are offset by the committed vertices.
  batch.BeginPathElement(&element, &paint, nullptr);
  // Indices are given relative to the element: with three vertices committed, each 0 is stored as
  // 3.
  batch.BeginVertex(0, 0);
  batch.AddIndex(0);
  batch.AddIndex(0);
  batch.AddIndex(0);
  batch.EndElement();
  EXPECT_EQ(batch.Indices16(), (std::vector<uint16_t>{0, 1, 2, 3, 3, 3}));
  EXPECT_EQ(batch.TriangleCount(), 2u);
  // An element left open is dropped by the next one.
  batch.BeginPathElement(&element, &paint, nullptr);
  batch.BeginVertex(1, 1);
  batch.BeginVertex(1, 1);
  batch.AddIndex(0);
  batch.BeginPathElement(&element, &paint, nullptr);
  // The two vertices and the index of the unfinished element are gone, leaving 3 + 1 vertices of
  // seven floats and 3 + 3 indices.
  EXPECT_EQ(batch.VertexData().size(), 4u * 7u);
  EXPECT_EQ(batch.IndexCount(), 6u);
  // SetElementCounts trims indices and resizes vertices.
  batch.BeginVertex(2, 2);
  for (int i = 0; i < 6; ++i) batch.AddIndex(0);
  // The open element has one vertex and six indices. It grows to three vertices and is cut to
  // three indices, so the totals become 4 + 3 = 7 and 6 + 3 = 9.
  batch.SetElementCounts(3, 3);
  EXPECT_EQ(batch.VertexData().size(), 7u * 7u);
  EXPECT_EQ(batch.IndexCount(), 9u);
  batch.EndElement();
  EXPECT_EQ(batch.CommittedVertexCount(), 7u);
}

TEST(gpuVertexBatch, IndexWidthAndQuadLimits) {
  struct Case {
    uint32_t indices;
    uint32_t base;  // vertices committed before the indices
    bool wide;
  };
  // Either limit forces 32-bit indices. A count of 65536 does so although the values stay below 3,
  // and three indices on base 65534 do so because the largest is 65534 + 2 = 65536. On base 65533
  // the largest is 65535, which still fits.
  const Case cases[] = {{65535, 0, false}, {65536, 0, true}, {3, 65534, true}, {3, 65533, false}};
  for (const Case& c : cases) {
    gpuVertexBatch batch;
    batch.SetLayout(kAttrPosition);
    gpuPathElement element;
    gpuPaint paint;
    if (c.base) {
      batch.BeginPathElement(&element, &paint, nullptr);
      // Creates the base vertices in one step, with no indices, so that only the offset of the
      // next element changes.
      batch.SetElementCounts(c.base, 0);
      batch.EndElement();
    }
    batch.BeginPathElement(&element, &paint, nullptr);
    for (uint32_t i = 0; i < c.indices; ++i) batch.AddIndex(i % 3);
    batch.EndElement();
    EXPECT_EQ(batch.UsesWideIndices(), c.wide) << c.indices << " " << c.base;
    ASSERT_EQ(batch.IndexCount(), c.indices);
    const uint32_t last = c.wide ? batch.Indices32().back() : batch.Indices16().back();
    // Both widths must give the same value: for three indices on base 65534 the last is 2 + 65534
    // = 65536.
    EXPECT_EQ(last, (c.indices - 1) % 3 + c.base);
    if (c.wide) {
      EXPECT_EQ(batch.Indices32()[1], 1u + c.base) << "earlier indices are kept";
    }
    batch.Reset();
    EXPECT_FALSE(batch.UsesWideIndices());
  }

  gpuVertexBatch quads;
  quads.SetLayout(kAttrPosition);
  gpuQuad quad;
  gpuPaint paint;
  for (uint32_t q = 0; q < gpuVertexBatch::kMaxQuads; ++q) {
    quads.BeginQuadElement(&quad, kElementText, &paint, nullptr);
    quads.EndElement();
  }
  EXPECT_EQ(quads.TriangleCount(), 2 * gpuVertexBatch::kMaxQuads);
  // The limit is enforced when a quad is opened, so the batch accepts exactly kMaxQuads and
  // refuses the next.
  EXPECT_THROW(quads.BeginQuadElement(&quad, kElementText, &paint, nullptr), GLES2UnimplementedException);
  const auto indices = MakeQuadIndices();
  ASSERT_EQ(indices.size(), 6u * gpuVertexBatch::kMaxQuads);
  // The last index is the upper-right vertex of the last quad.
  EXPECT_EQ(indices.back(), 4 * (gpuVertexBatch::kMaxQuads - 1) + 3);
  // The second quad uses vertices 4 to 7. Its two triangles share the diagonal from 5 to 6 and
  // wind the same way.
  EXPECT_EQ((std::vector<uint16_t>(indices.begin() + 6, indices.begin() + 12)),
            (std::vector<uint16_t>{4, 5, 6, 6, 5, 7}));
}

class VertexBatchGLTest : public gpu_test::GLTest {};

TEST_F(VertexBatchGLTest, DrawPointsEveryAttributeAtItsOffset) {
  GLint maxAttributes = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
  // The place of a name in this list is its attribute location, which the checks below rely on.
  // The image mask takes two attributes and the image tile six, so ten layout bits become sixteen
  // names.
  const std::vector<std::string> names = {
      "position",          "aaPosition",    "backdropTexturePosition", "clipTexturePosition",
      "opacityIndex",      "colorTexturePosition", "colorIndex",       "imageMaskTexturePosition",
      "hasImageMask",      "colorSamplerIndex",    "imageTileMinX",    "imageTileMinY",
      "imageTileMaxX",     "imageTileMaxY",        "imageTileDisplayWidth", "imageTileDisplayHeight"};
  // OpenGL ES 2 guarantees only eight vertex attributes, so a context may be unable to bind them
  // all.
  if (maxAttributes < static_cast<GLint>(names.size())) GTEST_SKIP() << maxAttributes << " attributes";
  gpuShader vertex(GL_VERTEX_SHADER, "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n");
  gpuShader fragment(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }\n");
  gpuShaderPair pair(&vertex, &fragment);
  gpuProgram program(&pair, names);
  program.Use();
  gpuRenderbuffer target(4, 4);
  gpuFramebuffer framebuffer(&target, nullptr, nullptr);
  GLuint buffers[3];
  glGenBuffers(3, buffers);
  const auto quadIndices = MakeQuadIndices();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
  // Quads draw from this shared index buffer, filled once here with two bytes per index. The other
  // two buffers are left without storage for Draw to use.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadIndices.size() * 2), quadIndices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const gpuBatchBuffers resources{buffers[0], buffers[1], buffers[2]};

  gpuVertexBatch batch;
  // All ten attribute bits: 2 + 2 + 2 + 2 + 1 + 2 + 1 + 3 + 1 + 6 = 22 floats, or 88 bytes per
  // vertex.
  batch.SetLayout(0x3ff);
  EXPECT_EQ(batch.Stride(), 22u);
  gpuQuad quad;
  gpuPaint paint;
  EXPECT_FALSE(batch.Draw(resources, program)) << "an empty batch draws nothing";
  batch.BeginQuadElement(&quad, kElementText, &paint, nullptr);
  batch.EndElement();
  EXPECT_TRUE(batch.Draw(resources, program));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Byte offsets are running sums of the sizes: opacityIndex at 32 is one float, so
  // colorTexturePosition starts at 36 and colorIndex at 44.
  const int expectedOffsets[16] = {0, 8, 16, 24, 32, 36, 44, 48, 56, 60, 64, 68, 72, 76, 80, 84};
  for (GLuint location = 0; location < 16; ++location) {
    void* pointer = nullptr;
    GLint stride = 0, size = 0;
    // With a vertex buffer bound, the attribute pointer is a byte offset into that buffer, not an
    // address.
    glGetVertexAttribPointerv(location, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    glGetVertexAttribiv(location, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), static_cast<uintptr_t>(expectedOffsets[location])) << names[location];
    EXPECT_EQ(stride, 88) << names[location];
  }
  // A text layout of position and colour index: stride 3 floats, colour index at byte 8.
  batch.SetLayout(kAttrPosition | kAttrColorIndex);
  batch.BeginQuadElement(&quad, kElementText, &paint, nullptr);
  batch.EndElement();
  EXPECT_TRUE(batch.Draw(resources, program));
  void* pointer = nullptr;
  GLint stride = 0;
  // colorIndex keeps location 6 in the smaller layout; only its offset and the stride change.
  glGetVertexAttribPointerv(6, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
  glGetVertexAttribiv(6, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), 8u);
  EXPECT_EQ(stride, 12);
  program.Unuse();
  glDeleteBuffers(3, buffers);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
