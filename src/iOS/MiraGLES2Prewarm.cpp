// The page display's shader pre-warming: the text, image and blend programs drawn once through a
// temporary render context, so that the first page does not wait for the GL to finish them.
#include <GLES2/gl2.h>

#include <cstdio>
#include <functional>

#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraGLES2RenderContext.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/PathElement.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/runtime/Error.h"

namespace talvoreader {

// ---- Pre-warming ----

bool MiraGLES2Context::prewarm(bool prewarming, const std::function<void(MiraGLES2RenderContext&)>& draw) {
  // The target starts without pixel data, as nothing reads the result back. Its 32 x 32 size is
  // repeated in the bounds, the viewport and the rasters of both parts, so change them together.
  gpu::gpuTexture2D texture(32, 32, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGBA, GL_RGBA,
                            nullptr);
  gpu::gpuFramebuffer framebuffer(&texture, nullptr, nullptr);
  MiraGLES2RenderContext* render = acquireTempRenderContext(&framebuffer);
  if (prewarming) render->getDrawState()->SetPrewarming();
  render->setBounds({0, 0, 32, 32});
  framebuffer.SetViewport(0, 0, 32, 32);
  // Keeps updateTarget from blitting the texture's undefined pixels into the raster.
  render->setInitializedTarget(false);
  bool drawn = true;
  try {
    draw(*render);
  } catch (const gpu::GLES2UnimplementedException& e) {
    // Warming is an optimisation: what it cannot draw is compiled on first use instead.
    std::fprintf(stderr, "mira: shader warm-up skipped (%s)\n", e.what());
    drawn = false;
  } catch (const velloria::error& e) {
    std::fprintf(stderr, "mira: shader warm-up skipped (error %d)\n", static_cast<int>(e.code));
    drawn = false;
  }
  // A draw that throws skips its own Pop calls, so the stack is emptied here before the context is
  // released.
  gpu::gpuRasterStack& stack = *render->getTransparencyStack();
  while (stack.Top()) stack.Pop();
  framebuffer.AttachTexture(nullptr);
  releaseTempRenderContext(render);
  return drawn;
}

// Draws one triangle with blend mode 3, Overlay in the blend table, into a single raster.
bool MiraGLES2Context::prewarmShadersPart1(bool prewarming) {
  return prewarm(prewarming, [](MiraGLES2RenderContext& render) {
    gpu::gpuRasterStack& stack = *render.getTransparencyStack();
    gpu::gpuRaster raster(&render, nullptr, 0, 0, 32, 32, true);
    stack.Push(&render, &raster);
    gpu::gpuPaint overlay;
    overlay.SetColor(0, 0, 0);
    overlay.blendMode = 3;
    gpu::DrawPrewarmTriangle(&render, 32, 32, overlay);
    // Flush comes before Pop: setupViewportAndMatrices works on the top raster and fails when the
    // stack is empty.
    render.getDrawState()->Flush();
    stack.Pop();
  });
}

// Queues a text quad and an image quad in an inner raster, then composites that raster with
// Multiply, so one pass goes through both element kinds and a blend.
bool MiraGLES2Context::prewarmShadersPart2(bool prewarming) {
  return prewarm(prewarming, [](MiraGLES2RenderContext& render) {
    gpu::gpuRasterStack& stack = *render.getTransparencyStack();
    gpu::gpuDrawState& state = *render.getDrawState();
    gpu::gpuRaster outer(&render, nullptr, 0, 0, 32, 32, true);
    stack.Push(&render, &outer);
    gpu::gpuRaster inner(&render, &outer, 0, 0, 32, 32, true);
    stack.Push(&render, &inner);
    // The caches go with the warm-up.
    gpu::GlyphTextureCache glyphs;
    gpu::ImageTextureCache images;
    // The caches are locals, but the draw state is given pointers to them. This guard is declared
    // after them and so destroyed first, clearing both pointers on a normal return and on an
    // exception alike.
    struct Caches {
      gpu::gpuDrawState& state;
      ~Caches() { state.glyphTextureCache = nullptr, state.imageTextureCache = nullptr; }
    } caches{state};
    state.glyphTextureCache = &glyphs;
    gpu::gpuPaint black;
    black.SetColor(0, 0, 0);
    gpu::gpuQuad text;
    text.SetCorners(0, 0, 16, 16);
    state.AddQuad(text, gpu::kElementText, black);
    state.imageTextureCache = &images;
    gpu::gpuQuad image;
    image.SetCorners(0, 0, 16, 16);
    image.SetTexture(images.GetTexture(3));
    image.SetColorTexRect({0, 0, 1, 1});
    gpu::gpuPaint plain;
    state.AddQuad(image, gpu::kElementImage, plain);
    // The quads are flushed while inner is on top. After the Pop, outer is the top raster for the
    // composite, and inner is still alive as a local.
    state.Flush();
    stack.Pop();
    gpu::gpuPaint multiply;
    multiply.blendMode = 1;
    inner.Composite(&render, multiply);
    state.Flush();
    stack.Pop();
  });
}

}  // namespace talvoreader
