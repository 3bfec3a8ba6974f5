// A GL test drawing into a 64 × 64 root render context of the test programs, with glyph and image
// texture caches of its own; made after the GL context and gone before it.
#pragma once

#include <memory>

#include "GLTestSupport.h"
#include "TestRenderContext.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"

namespace gpu_test {

class RootContextTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    programs_ = std::make_unique<TestPrograms>();
    context_ = TestRenderContext::WithRoot(*programs_, 64, 64);
    state().glyphTextureCache = &glyphs_;
    state().imageTextureCache = &images_;
  }
  void TearDown() override {
    context_.reset();
    programs_.reset();
    GLTest::TearDown();
  }
  gpu::gpuDrawState& state() { return context_->state(); }

  gpu::GlyphTextureCache glyphs_;
  gpu::ImageTextureCache images_;
  std::unique_ptr<TestPrograms> programs_;
  std::unique_ptr<TestRenderContext> context_;
};

}  // namespace gpu_test
