#include "velloria/imaging_model/AcceleratedTransparencyGroup.h"

#include <gtest/gtest.h>

#include <vector>

#include "../gpu/GLTestSupport.h"
#include "../gpu/TestRenderContext.h"
#include "PaintHelpers.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"

namespace velloria::imaging_model {
namespace {

class AcceleratedGroupTest : public gpu_test::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    programs_ = std::make_unique<gpu_test::TestPrograms>();
    context_ = gpu_test::TestRenderContext::WithRoot(*programs_, 64, 64);
    context_->state().glyphTextureCache = &glyphs_;
    context_->state().imageTextureCache = &images_;
  }
  void TearDown() override {
    context_.reset();
    programs_.reset();
    GLTest::TearDown();
  }
  AcceleratedTransparencyGroup* Group(TestHeap& heap, const IntRect& r, bool isolated, bool knockout = false) {
    return heap.New<AcceleratedTransparencyGroup>(context_.get(), color::ColorSpaceRef(), DeviceRegion::FromRect(r),
                                                  PlaneTriple{}, PixelLayout{}, nullptr, isolated, knockout);
  }
  gpu::gpuRasterStack& stack() { return *context_->getTransparencyStack(); }

  gpu::GlyphTextureCache glyphs_;
  gpu::ImageTextureCache images_;
  std::unique_ptr<gpu_test::TestPrograms> programs_;
  std::unique_ptr<gpu_test::TestRenderContext> context_;
};

TEST_F(AcceleratedGroupTest, KnockoutAndEmptyGroups) {
  TestHeap heap;
  try {
    Group(heap, IntRect{0, 0, 10, 10}, true, true);
    ADD_FAILURE() << "a knockout group was made";
  } catch (const gpu::GLES2UnimplementedException& e) {
    EXPECT_STREQ(e.what(), "AcceleratedTransparencyGroup - knockout group");
  }
  EXPECT_EQ(stack().Size(), 1u);

  // An empty group is not pushed, and nothing composites into or out of it.
  AcceleratedTransparencyGroup* empty = Group(heap, IntRect{5, 5, 5, 20}, true);
  EXPECT_EQ(stack().Size(), 1u);
  FastPixelBufferRasterPainter* full = FastPixelBufferRasterPainter::CreateConstantOpacity({}, 1.0f, heap);
  EXPECT_NO_THROW(empty->Composite(DeviceRegion::FromRect(IntRect{0, 0, 4, 4}), nullptr, full, nullptr, full, nullptr));
  AcceleratedTransparencyGroup* page = Group(heap, IntRect{0, 0, 64, 64}, true);
  EXPECT_EQ(stack().Size(), 2u);
  EXPECT_NO_THROW(page->CompositeGroup(page->bounds(), nullptr, nullptr, nullptr, empty, nullptr));
  EXPECT_EQ(context_->state().DrawCount(), 0u);

  // An element none of whose painters draws on the GPU is refused, not left out.
  try {
    page->Composite(DeviceRegion::FromRect(IntRect{0, 0, 4, 4}), nullptr, full, nullptr, full, nullptr);
    ADD_FAILURE() << "an element without GPU painters was accepted";
  } catch (const gpu::GLES2UnimplementedException& e) {
    EXPECT_STREQ(e.what(), "Composite - element without a GPU painter");
  }
  // Groups ask for no backdrop painters on the GPU.
  EXPECT_THROW(page->MakeBlendingBackdropPainter(page->bounds()), gpu::GLES2UnimplementedException);
}

TEST_F(AcceleratedGroupTest, NonIsolatedChildrenComeBackWithoutTheirBackdrop) {
  TestHeap heap;
  gpu::gpuRaster* root = context_->root();
  root->BindFramebuffer();
  gpu::ClearColorBuffer(0, 0, 1, 1);
  // The page holds half-transparent red (premultiplied) where the child will be.
  AcceleratedTransparencyGroup* page = Group(heap, IntRect{0, 0, 64, 64}, true);
  ASSERT_EQ(stack().Top(), &page->raster());
  page->raster().BindFramebuffer();
  gpu::ClearColorBuffer(0.5f, 0, 0, 0.5f);
  // A non-isolated child starts with that red and alpha 0, and paints opaque green on its left half.
  AcceleratedTransparencyGroup* child = Group(heap, IntRect{8, 8, 40, 40}, false);
  ASSERT_EQ(stack().Top(), &child->raster());
  child->raster().BindFramebuffer();
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 16, 32);
  gpu::ClearColorBuffer(0, 1, 0, 1);
  glDisable(GL_SCISSOR_TEST);
  page->CompositeGroup(child->bounds(), nullptr, nullptr, nullptr, child, nullptr);
  EXPECT_EQ(stack().Top(), &page->raster());
  page->CompositeIntoParent();
  EXPECT_EQ(stack().Top(), root);

  const std::vector<uint8_t> px = gpu_test::TestRenderContext::Read(*root);
  auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 4]; };
  EXPECT_EQ(at(12, 20)[0], 0);
  EXPECT_EQ(at(12, 20)[1], 255) << "the child's green";
  // The child's empty half gives nothing back: the page's red over the blue, counted once.
  EXPECT_NEAR(at(30, 20)[0], 128, 2);
  EXPECT_NEAR(at(30, 20)[2], 127, 2);
  EXPECT_NEAR(at(50, 50)[0], 128, 2);
}

}  // namespace
}  // namespace velloria::imaging_model
