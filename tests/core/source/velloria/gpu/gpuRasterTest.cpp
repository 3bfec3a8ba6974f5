/*
 * Runs raster surfaces against a live GL context and checks their reported state or the pixels
 * read back from them. The tests cover sizing, the backdrop of a non-isolated raster, nested clip
 * masks and drawing in a separate context scope. A target is bound before it is cleared or read,
 * since GL works on whichever framebuffer is current. Rasters pushed on the transparency stack are
 * popped before they are destroyed, because the stack is given their address.
 */
#include "velloria/gpu/gpuRaster.h"

#include <gtest/gtest.h>

#include <vector>

#include "RootContextTest.h"
#include "GLTestSupport.h"
#include "TestRenderContext.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/TextureRecycler.h"

namespace gpu_test {
namespace {

class RasterTest : public RootContextTest {
 protected:
  gpu::gpuRasterStack& stack() { return *context_->getTransparencyStack(); }
  // Finds the four bytes of pixel (x, y) in a tightly packed readback: in a raster 20 wide, pixel
  // (3, 3) has index 63 and starts at byte 252. The pointer refers into px and lasts only as long
  // as that buffer; x and y are not range checked.
  static const uint8_t* At(const std::vector<uint8_t>& px, const gpu::gpuRaster& r, int x, int y) {
    return &px[(static_cast<size_t>(y) * static_cast<size_t>(r.Width()) + static_cast<size_t>(x)) * 4];
  }
};

TEST_F(RasterTest, SizesBoundsAndEmptyRasters) {
  gpu::gpuRaster small(context_.get(), context_->root(), 5, 7, 10, 10, true);
  EXPECT_EQ(small.TextureWidth(), 32);
  EXPECT_EQ(small.TextureHeight(), 32);
  const int32_t expected[4] = {5, 7, 15, 17};
  EXPECT_TRUE(std::equal(expected, expected + 4, small.DeviceBounds()));
  EXPECT_TRUE(small.IsValid());

  // One zero side is enough to make the raster empty. Construction does not throw, so validity has
  // to be tested before the framebuffer is used.
  gpu::gpuRaster empty(context_.get(), context_->root(), 0, 0, 0, 20, true);
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.Framebuffer(), nullptr);

  // Larger than the GL holds: refused so that the page is drawn on the CPU.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  EXPECT_THROW(gpu::gpuRaster(context_.get(), context_->root(), 0, 0, maxSize + 1, 4, true),
               gpu::GLES2UnimplementedException);
}

TEST_F(RasterTest, CreatingARasterDrawsWhatWasPendingForThePreviousTarget) {
  gpu::gpuPaint paint;
  paint.SetColor(1, 2, 3);
  gpu::gpuQuad quad;
  quad.SetCorners(0, 0, 4, 4);
  context_->state().AddQuad(quad, gpu::kElementText, paint);
  EXPECT_EQ(context_->state().DrawCount(), 0u);
  // Creating the child changes the target, so the queued quad has to be drawn first or it would
  // miss the raster it was meant for.
  gpu::gpuRaster child(context_.get(), context_->root(), 0, 0, 8, 8, true);
  EXPECT_EQ(context_->state().DrawCount(), 1u);
}

TEST_F(RasterTest, NonIsolatedRastersStartWithTheBackdropAndGiveItBack) {
  // Runs with a poisoned pool too: every texture is cleared or drawn whole before it is read.
  for (bool poisoned : {false, true}) {
    if (poisoned) gpu::TextureRecycler::SetPoisonColor(0xff00ffffu);
    gpu::gpuRaster* root = context_->root();
    root->BindFramebuffer();
    // The backdrop is opaque red, yet the child must start with alpha 0: its alpha records only
    // what is drawn into the child itself.
    gpu::ClearColorBuffer(1, 0, 0, 1);
    gpu::gpuRaster child(context_.get(), root, 16, 16, 20, 20, false);
    stack().Push(context_.get(), &child);
    std::vector<uint8_t> px = TestRenderContext::Read(child);
    EXPECT_EQ(At(px, child, 3, 3)[0], 255) << poisoned;
    EXPECT_EQ(At(px, child, 3, 3)[1], 0) << poisoned;
    EXPECT_EQ(At(px, child, 3, 3)[3], 0) << "alpha starts at 0";

    // Opaque green over the left half, then the backdrop taken back out.
    child.BindFramebuffer();
    // The scissor limits the clear to columns 0 to 9, so x = 2 is covered and x = 15 is not. It is
    // context-wide state and is switched off before further drawing.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 10, 20);
    gpu::ClearColorBuffer(0, 1, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    context_->state().Flush();
    child.RemoveBackdrop(context_.get());
    px = TestRenderContext::Read(child);
    EXPECT_EQ(At(px, child, 2, 5)[0], 0);
    EXPECT_EQ(At(px, child, 2, 5)[1], 255);
    EXPECT_EQ(At(px, child, 15, 5)[0], 0) << "uncovered: no colour left";
    EXPECT_EQ(At(px, child, 15, 5)[3], 0);
    stack().Pop();
    EXPECT_EQ(stack().Top(), root);
    // The poison colour is set through a static call and would otherwise carry over into later
    // tests.
    gpu::TextureRecycler::SetPoisonColor(std::nullopt);
  }
}

TEST_F(RasterTest, NestedClipMasksAreSavedAndRestored) {
  gpu::gpuRaster* root = context_->root();
  EXPECT_FALSE(root->HasClipMask());
  // Outer clip: a fresh mask, nothing saved.
  std::unique_ptr<gpu::gpuTexture2D> outer = root->SaveClipMask(context_.get());
  EXPECT_EQ(outer, nullptr);
  ASSERT_TRUE(root->HasClipMask());
  root->ClipMaskFramebuffer()->Bind();
  gpu::ClearColorBuffer(0, 0, 0, 0.5f);
  // Marks the mask as carrying a clip, so that the next save hands back a texture instead of null.
  root->SetClipMaskHoldsClip(true);
  gpu::gpuFramebuffer* mask = root->ClipMaskFramebuffer();

  // Inner clip: the outer coverage is saved, then changed, then restored.
  std::unique_ptr<gpu::gpuTexture2D> inner = root->SaveClipMask(context_.get());
  ASSERT_NE(inner, nullptr);
  root->ClipMaskFramebuffer()->Bind();
  // Full coverage replaces one half, so a restore that did nothing would read 255 below instead of
  // about 128.
  gpu::ClearColorBuffer(0, 0, 0, 1);
  root->SetClipFromTexture(context_.get(), inner.get());
  root->ClipMaskFramebuffer()->Bind();
  uint8_t rgba[4] = {0, 0, 0, 0};
  glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  EXPECT_NEAR(rgba[3], 128, 1);

  // The outer end retires the mask to the spare slot, and the next clip reuses it.
  root->SetClipFromTexture(context_.get(), nullptr);
  EXPECT_FALSE(root->HasClipMask());
  EXPECT_EQ(root->SaveClipMask(context_.get()), nullptr);
  EXPECT_EQ(root->ClipMaskFramebuffer(), mask);
  EXPECT_FALSE(root->ClipMaskHoldsClip());
  root->SetClipFromTexture(context_.get(), nullptr);
}

TEST_F(RasterTest, ScopesDrawInAContextOfTheirOwn) {
  // The scope swaps this local pointer and puts it back when it ends; context_ keeps pointing at
  // the outer context for comparison.
  gpu::gpuRenderContext* handle = context_.get();
  {
    gpu::gpuRenderContextScope scope(&handle);
    ASSERT_NE(handle, context_.get());
    EXPECT_NE(handle->getDrawState(), context_->getDrawState());
    // The draw state is new, but the glyph cache is shared with the outer context.
    EXPECT_EQ(handle->getDrawState()->glyphTextureCache, &glyphs_);
    EXPECT_EQ(handle->getTransparencyStack()->Top(), nullptr);
    gpu::gpuRaster offscreen(handle, nullptr, 0, 0, 8, 8, true);
    handle->getTransparencyStack()->Push(handle, &offscreen);
    offscreen.BindFramebuffer();
    gpu::ClearColorBuffer(0, 0, 1, 1);
    std::unique_ptr<gpu::gpuTexture2D> copy = offscreen.CopyToTexture(handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 8);
    // Popped while the raster is still alive. The copy and the raster are then destroyed before
    // the scope, so the inner context outlives them.
    handle->getTransparencyStack()->Pop();
  }
  EXPECT_EQ(handle, context_.get());
}

}  // namespace
}  // namespace gpu_test
