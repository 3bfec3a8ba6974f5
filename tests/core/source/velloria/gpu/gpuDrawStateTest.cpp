/*
 * Feeds quads to the draw state of a 64 × 64 root raster and counts draws to find out when a batch
 * ends. A quad's paint is checked first; then the quad joins the current batch or, if it does not
 * fit with what is there, that batch is drawn and a new one begun. Flush draws what is left.
 * Counts add up over a whole test, so the expected numbers depend on the order of calls.
 */
#include "velloria/gpu/gpuDrawState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RootContextTest.h"
#include "GLTestSupport.h"
#include "TestRenderContext.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"

namespace gpu_test {
namespace {

using gpu::gpuPaint;
using gpu::gpuQuad;

gpuQuad QuadAt(float x0, float y0, float x1, float y1) {
  gpuQuad q;
  q.SetCorners(x0, y0, x1, y1);
  return q;
}

gpuPaint Colored(uint8_t r, uint8_t g, uint8_t b, int32_t blendMode = 0) {
  gpuPaint p;
  p.SetColor(r, g, b);
  p.blendMode = blendMode;
  return p;
}

class DrawStateTest : public RootContextTest {
 protected:
  // Counts from the start of the test; checks on a single step save the value beforehand and
  // compare the difference.
  uint64_t draws() const { return context_->state().DrawCount(); }
};

TEST_F(DrawStateTest, RefusesWhatTheGpuDoesNotDraw) {
  struct Case {
    uint32_t kind;
    bool color, mask, group;
    const char* text;
  };
  gpu::gpuTexture2D* someTexture = context_->root()->Texture();
  // The messages are compared word for word, so rewording one in the draw state has to be repeated
  // here.
  const Case cases[] = {
      {gpu::kElementText, false, false, false, "AddElementPrologue - Text/Shape without color"},
      {gpu::kElementShape, false, false, false, "AddElementPrologue - Text/Shape without color"},
      {gpu::kElementText, true, true, false, "AddElementPrologue - Mask on text or path"},
      {gpu::kElementImage, false, false, true,
       "AddElementPrologue - Transparency group raster missing or invalid raster"},
      {gpu::kElementGroup, false, false, false,
       "AddElementPrologue - Transparency group raster missing or invalid raster"},
  };
  // Serves just as a non-null mask address, since an element with such a mask is refused for text.
  int marker = 0;
  for (const Case& c : cases) {
    gpuPaint paint;
    if (c.color) paint.SetColor(1, 2, 3);
    if (c.mask) paint.imageMask = &marker;
    if (c.group) paint.groupTexture = someTexture;
    try {
      state().AddQuad(QuadAt(0, 0, 4, 4), c.kind, paint);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const gpu::GLES2UnimplementedException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // A path without colour or pattern is refused outside clip building only.
  gpuPaint bare;
  EXPECT_THROW(state().AddElementPrologue(gpu::kElementPath, {}, bare), gpu::GLES2UnimplementedException);
  state().BeginClip(false);
  EXPECT_NO_THROW(state().AddElementPrologue(gpu::kElementPath, {}, bare));
  state().EndClip();
  EXPECT_EQ(draws(), 0u);
}

TEST_F(DrawStateTest, ClipRectanglesOutsideTheRasterMarkNothing) {
  // One rectangle for each side, as left, top, right, bottom, and one unit clear of the raster: a
  // right edge of -1 or a left edge of 65.
  const int32_t outside[][4] = {{-10, 0, -1, 10}, {65, 0, 70, 10}, {0, -9, 10, -1}, {0, 65, 10, 70}};
  for (const auto& r : outside) {
    gpuPaint p = Colored(9, 9, 9);
    p.hasClipRect = 1;
    std::copy(r, r + 4, p.clipRect);
    EXPECT_THROW(state().AddQuad(QuadAt(0, 0, 4, 4), gpu::kElementText, p), gpu::GLES2NonMarkingObjectException);
  }
  // Touching the edge is kept.
  gpuPaint p = Colored(9, 9, 9);
  p.hasClipRect = 1;
  // A left edge of exactly 64 covers no pixel of the raster, but the comparison is strict, so the
  // element is kept and costs a draw.
  const int32_t touching[4] = {64, 0, 70, 10};
  std::copy(touching, touching + 4, p.clipRect);
  EXPECT_NO_THROW(state().AddQuad(QuadAt(0, 0, 4, 4), gpu::kElementText, p));
  state().Flush();
  EXPECT_EQ(draws(), 1u);
}

TEST_F(DrawStateTest, CompatibleElementsShareOneDraw) {
  // Different colours: one draw, indices 0 and 1.
  gpuPaint red = Colored(255, 0, 0), blue = Colored(0, 0, 255);
  state().AddQuad(QuadAt(0, 0, 4, 4), gpu::kElementText, red);
  state().AddQuad(QuadAt(8, 0, 12, 4), gpu::kElementText, blue);
  EXPECT_EQ(state().ColorCount(), 2);
  state().Flush();
  EXPECT_EQ(draws(), 1u);
  // Two colours in cells of 2 × 2 texels make a table 4 wide and 2 high.
  EXPECT_EQ(programs_->colorRing->GetWidth(), 4);
  EXPECT_EQ(programs_->colorRing->GetHeight(), 2);

  struct Case {
    const char* what;
    gpuPaint second;
    uint32_t secondKind;
  };
  gpuPaint clipped = Colored(1, 1, 1);
  clipped.hasClipRect = 1;
  clipped.clipRect[2] = clipped.clipRect[3] = 30;
  gpuPaint half = Colored(1, 1, 1);
  half.opacity = 128;
  // Each row changes one property against the first quad, so a second draw can be put down to that
  // property.
  const Case cases[] = {
      {"another clip", clipped, gpu::kElementText},
      {"another blend mode", Colored(1, 1, 1, 2), gpu::kElementText},
      {"another kind", Colored(1, 1, 1), gpu::kElementShape},
      {"opacity after opaque elements", half, gpu::kElementText},
  };
  for (const Case& c : cases) {
    const uint64_t before = draws();
    gpuPaint first = Colored(1, 1, 1);
    gpuPaint second = c.second;
    state().AddQuad(QuadAt(0, 0, 4, 4), gpu::kElementText, first);
    // Placed well away from the first quad, so that overlap cannot be the reason for the second
    // draw.
    state().AddQuad(QuadAt(20, 20, 24, 24), c.secondKind, second);
    state().Flush();
    EXPECT_EQ(draws() - before, 2u) << c.what;
  }
  // An empty flush after a reset draws nothing.
  const uint64_t before = draws();
  state().Flush();
  state().Flush();
  EXPECT_EQ(draws(), before);
}

TEST_F(DrawStateTest, OverlappingElementsNeverShareATwoPassBatch) {
  // A = [0,10]x[0,1], C = [1,2]x[5,6] and N = [3,4]x[0,1]: N overlaps A though neither overlaps C.
  // A two-pass batch is drawn twice (into a temporary, then composited).
  gpuPaint overlay = Colored(10, 20, 30, 3);
  state().AddQuad(QuadAt(0, 0, 10, 1), gpu::kElementText, overlay);
  state().AddQuad(QuadAt(1, 5, 2, 6), gpu::kElementText, overlay);
  EXPECT_EQ(state().BlendPath(), gpu::kBlendTwoPass);
  EXPECT_EQ(draws(), 0u) << "disjoint rectangles share the batch";
  // The batch has to compare with its earlier rectangles too: a check against just the previous
  // one, C, would let this quad in. Adding it first draws A and C together, which accounts for the
  // two draws, and the quad itself waits for the next flush.
  state().AddQuad(QuadAt(3, 0, 4, 1), gpu::kElementText, overlay);
  EXPECT_EQ(draws(), 2u) << "an overlapping rectangle starts a new batch";
  state().Flush();
  EXPECT_EQ(draws(), 4u);

  // Rectangles that only share an edge count as overlapping; within a list too.
  const gpuQuad touching[2] = {QuadAt(20, 20, 30, 30), QuadAt(30, 20, 40, 30)};
  state().AddQuads(touching, 1, gpu::kElementText, overlay);
  state().AddQuads(touching + 1, 1, gpu::kElementText, overlay);
  // The shared edge at x = 30 ends the batch, so 4 + 2 = 6 draws; the flush brings the second
  // rectangle's two.
  EXPECT_EQ(draws(), 6u);
  state().Flush();
  EXPECT_EQ(draws(), 8u);
}

TEST_F(DrawStateTest, BatchesFlushAtTheTriangleThresholdAndTheQuadCap) {
  const uint32_t threshold = gpu::gpuDrawState::TriangleThreshold();
  gpuPaint paint = Colored(5, 5, 5);
  // A quad is two triangles, so this stops one quad short. With a threshold of 1000, for example,
  // it makes 499 quads or 998 triangles, and the three added below bring it to 1004.
  std::vector<gpuQuad> quads(threshold / 2 - 1, QuadAt(0, 0, 1, 1));
  state().AddQuads(quads.data(), quads.size(), gpu::kElementText, paint);
  EXPECT_EQ(draws(), 0u);
  // The element that reaches the threshold is drawn at once with its batch, not split.
  const gpuQuad more[3] = {QuadAt(0, 0, 1, 1), QuadAt(0, 0, 1, 1), QuadAt(0, 0, 1, 1)};
  state().AddQuads(more, 3, gpu::kElementText, paint);
  EXPECT_EQ(draws(), 1u);
  // Reaching the threshold draws the batch without a call to Flush, and nothing may be left over
  // to be drawn twice.
  EXPECT_TRUE(state().GetVertexBatch()->IsEmpty());
  // A list longer than the shared index buffer is drawn in parts instead of failing.
  std::vector<gpuQuad> many(gpu::gpuVertexBatch::kMaxQuads + 5, QuadAt(0, 0, 1, 1));
  EXPECT_NO_THROW(state().AddQuads(many.data(), many.size(), gpu::kElementText, paint));
  state().Flush();
  // One draw came from the threshold above, and a list longer than kMaxQuads needs at least two
  // more.
  EXPECT_GE(draws(), 3u);
}

TEST_F(DrawStateTest, ColourAndOpacityTablesGrowByRows) {
  for (int i = 0; i < 33; ++i) {
    gpuPaint p = Colored(static_cast<uint8_t>(i), 0, 0);
    // The values alternate between 100 and 101, so repeated opacities must share an entry for the
    // count to stay at 2. Opacity is present from the first quad on, which is why the quads stay
    // in one draw.
    p.opacity = static_cast<uint8_t>(100 + i % 2);
    state().AddQuad(QuadAt(0, 0, 1, 1), gpu::kElementText, p);
  }
  EXPECT_EQ(state().OpacityCount(), 2);
  state().Flush();
  EXPECT_EQ(draws(), 1u);
  EXPECT_EQ(programs_->opacityRing->GetWidth(), 4);
  EXPECT_EQ(programs_->opacityRing->GetHeight(), 2);
  // 33 colours: two rows of 32 cells of 2 x 2 texels.
  EXPECT_EQ(programs_->colorRing->GetWidth(), 64);
  EXPECT_EQ(programs_->colorRing->GetHeight(), 4);
}

TEST_F(DrawStateTest, GroupQuadsCompositeTheGroupOverItsParent) {
  gpu::gpuRaster* root = context_->root();
  root->BindFramebuffer();
  gpu::ClearColorBuffer(1, 0, 0, 1);
  {
    gpu::gpuRaster child(context_.get(), root, 8, 8, 16, 16, true);
    context_->getTransparencyStack()->Push(context_.get(), &child);
    // Half-transparent green, premultiplied.
    child.BindFramebuffer();
    gpu::ClearColorBuffer(0, 0.5f, 0, 0.5f);
    // The child leaves the stack before it is composited, so that the root is the target again.
    context_->getTransparencyStack()->Pop();
    gpuPaint paint;
    child.Composite(context_.get(), paint);
    // Has to happen inside this scope: the queued quad uses the child's texture, and the child is
    // destroyed at the closing brace.
    state().Flush();
  }
  const std::vector<uint8_t> px = TestRenderContext::Read(*root);
  // The root starts at the origin, so device coordinates index the bytes directly, 64 pixels to a
  // row and 4 bytes to a pixel.
  auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4]; };
  EXPECT_EQ(at(2, 2)[0], 255);
  EXPECT_EQ(at(2, 2)[1], 0);
  // Source over with premultiplied colour: red is 1 × (1 - 0.5) = 0.5 and green is 0.5 + 0, both
  // about 128. Multiplying green by alpha a second time would give about 64. Alpha is 0.5 + 1 ×
  // 0.5 = 1, hence 255.
  EXPECT_NEAR(at(12, 12)[0], 128, 2);
  EXPECT_NEAR(at(12, 12)[1], 128, 2);
  EXPECT_EQ(at(12, 12)[3], 255);
  EXPECT_EQ(at(30, 30)[0], 255) << "outside the group";
}

}  // namespace
}  // namespace gpu_test
