/*
 * Checks that tessellator output can be undone. Vertices, indices and attribute pairs go to three
 * separate streams, or to an attached batch, and a mark taken between writes records how far the
 * output had got. Rewinding to that mark must restore counts and bytes alike, and later writes
 * continue from there.
 */
#include "velloria/gpu/Tessellator.h"

#include <gtest/gtest.h>

#include <vector>

#include "velloria/gpu/gpuVertexBatch.h"

namespace {

using gpu::TessChunkList;
using gpu::Tessellator;

std::vector<unsigned char> Bytes(const TessChunkList& list) {
  std::vector<unsigned char> out(list.Size());
  list.CopyTo(out.data());
  return out;
}

TEST(TessellatorOutput, VertexNumbersAndRollBackAcrossBlocks) {
  Tessellator t;
  EXPECT_EQ(t.AddVertex(1, 2), 0u);
  EXPECT_EQ(t.AddVertex(3, 4), 1u);
  t.AddIndex(0);
  t.AddAttributePair(0, -20000);
  const auto vBefore = Bytes(t.vertexStream());
  const auto iBefore = Bytes(t.indexStream());
  const auto aBefore = Bytes(t.attributeStream());
  const gpu::TessOutputMark mark = t.Mark();
  // A failed attempt long enough to fill several blocks.
  for (uint32_t i = 0; i < 50000; ++i) {
    t.AddVertex(static_cast<float>(i), 1);
    t.AddIndex(i);
    t.AddAttributePair(1, 2);
  }
  // Shows that the loop really left the block the mark was taken in; otherwise the rewind would
  // not be tested across blocks.
  EXPECT_NE(t.vertexStream().first(), t.vertexStream().current());
  t.RewindTo(mark);
  EXPECT_EQ(t.vertexCount(), 2u);
  EXPECT_EQ(t.indexCount(), 1u);
  EXPECT_EQ(t.attributeCount(), 1u);
  EXPECT_EQ(Bytes(t.vertexStream()), vBefore);
  EXPECT_EQ(Bytes(t.indexStream()), iBefore);
  EXPECT_EQ(Bytes(t.attributeStream()), aBefore);
  // Writing after the rewind overwrites the discarded data.
  EXPECT_EQ(t.AddVertex(9, 9), 2u);
  // Three vertices of two floats give 3 × 8 = 24 bytes.
  EXPECT_EQ(t.vertexStream().Size(), 24u);
}

TEST(TessellatorOutput, RewindOnEmptyOutputKeepsTheFirstBlock) {
  Tessellator t;
  const gpu::TessOutputMark mark = t.Mark();
  t.AddVertex(1, 1);
  t.AddIndex(0);
  t.RewindTo(mark);
  EXPECT_NE(t.vertexStream().first(), nullptr);
  EXPECT_EQ(t.vertexStream().Size(), 0u);
  EXPECT_EQ(t.indexStream().Size(), 0u);
  EXPECT_EQ(t.AddVertex(2, 2), 0u);
}

TEST(TessellatorOutput, VertexFormatTable) {
  struct Case {
    int32_t kind;
    bool colour;
    int32_t mode;
    int32_t format, stride;
  };
  // In these rows the stride equals the kind, while the format depends on all three inputs: for
  // kind 2, colour adds 8 and mode 1 adds 2, giving 6, 8, 14 and 16.
  const Case cases[] = {{0, false, 0, 0, 0},  {0, false, 1, 1, 0},  {0, true, 0, 2, 0},   {1, false, 0, 4, 1},
                        {1, true, 1, 13, 1},  {2, false, 0, 6, 2},  {2, false, 1, 8, 2},  {2, true, 0, 14, 2},
                        {2, true, 1, 16, 2}};
  for (const Case& c : cases) {
    Tessellator t;
    t.SetMode(c.mode);
    gpu::TessOptions o;
    o.paintKind = c.kind;
    o.hasColour = c.colour;
    EXPECT_EQ(t.vertexFormat(), Tessellator::kFormatUnset);
    t.SetVertexFormat(o);
    EXPECT_EQ(t.vertexFormat(), c.format);
    EXPECT_EQ(t.attributeStride(), c.stride);
  }
}

TEST(TessellatorOutput, AttachedBatchTakesVerticesAndIsCutBackOnRewind) {
  gpu::gpuVertexBatch batch;
  batch.SetLayout(gpu::kAttrPosition | gpu::kAttrAAPosition);
  gpu::gpuPathElement element;
  gpu::gpuPaint paint;
  gpu::gpuBatchRaster raster;
  batch.BeginPathElement(&element, &paint, &raster);
  Tessellator t;
  t.AttachBatch(&batch);
  t.AddVertex(1, 2);
  t.AddAttributePair(0.5f, 0.25f);
  t.AddVertex(3, 4);
  t.AddIndex(0);
  t.AddIndex(1);
  const gpu::TessOutputMark mark = t.Mark();
  t.AddVertex(5, 6);
  t.AddIndex(2);
  // 12-byte vertices go to the vertex stream even with a batch.
  EXPECT_EQ(t.AddVertexWithWord(7, 8, 42), 3u);
  EXPECT_EQ(t.vertexStream().Size(), 12u);
  t.RewindTo(mark);
  float x = 0, y = 0;
  EXPECT_TRUE(t.GetBatchPosition(1, x, y));
  EXPECT_EQ(x, 3);
  EXPECT_FALSE(t.GetBatchPosition(2, x, y));
  batch.EndElement();
  EXPECT_EQ(batch.IndexCount(), 2u);
  ASSERT_GE(batch.VertexData().size(), 8u);
  // With this layout a vertex is four floats, so vertex 0 reads 1, 2, 0.5, 0.25: the pair belongs
  // to the vertex added just before it.
  EXPECT_EQ(batch.VertexData()[2], 0.5f);
  EXPECT_EQ(batch.VertexData()[3], 0.25f);
  t.Reset();
  EXPECT_EQ(t.batch(), nullptr);
  EXPECT_EQ(t.vertexCount(), 0u);
}

}  // namespace
