/*
 * Draws a page with OpenGL ES 2 into an offscreen texture and copies the pixels back to the
 * caller. Create makes a context current, builds the shaders and fills State with the buffers and
 * textures that pages share. Draw sets up a texture, raster stack and render context for one page,
 * lets the engine draw through the overrides of OffscreenRenderContext, composites the result over
 * white and reads it back. Draw makes no context current itself, so it relies on the one from
 * Create still being current on the calling thread.
 */
#include "GpuPage.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gles/EglContext.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/ShaderSource.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuRenderResources.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/gpu/gpuVertexBatch.h"
#include "velloria/runtime/Error.h"

namespace mira {

namespace render = velloria::pdf::render;

namespace {

// The render context of one offscreen page: the page display's drawing helpers over one target,
// without its interface side (no animation to yield to, no night mode). The page display's own
// context is not used here: it reaches the UI toolkit, which `mira` does not load.
class OffscreenRenderContext final : public gpu::gpuRenderContext {
 public:
  OffscreenRenderContext(gpu::gpuGlobals* globals, gpu::gpuRenderResources* resources)
      : gpu::gpuRenderContext(globals, resources, false) {}

  void updateTarget(const gpu::gpuIntRect& area) override {
    const int32_t rect[4] = {area.x0, area.y0, area.x1, area.y1};
    drawState_->SetTarget(transparencyStack_->Top(), rect);
  }
  // Draws the batched vertices into the top raster. objectMatrix moves the origin to the raster's
  // corner, and transformationMatrix maps 0 to width and height onto -1 to 1: at scale 1 and width
  // 200, x 50 becomes 2 * 50 / 200 - 1 = -0.5. The y axis is not flipped, and the row copy in Draw
  // counts on that.
  void setupViewportAndMatrices(gpu::gpuProgram* program) override {
    const gpu::gpuRaster& raster = *transparencyStack_->Top();
    const int32_t w = bounds_.width(), h = bounds_.height();
    // The raster's texture can be larger than the page bounds. Viewport and divisor then both take
    // the texture's size, so that a unit is still a pixel: with bounds 600 and texture 1024, x 300
    // becomes -0.414 and lands on pixel 300 again.
    const bool widened = h < raster.TextureHeight() || w < raster.TextureWidth();
    if (widened) glViewport(0, 0, raster.TextureWidth(), raster.TextureHeight());
    const auto width = static_cast<float>(widened ? raster.TextureWidth() : w);
    const auto height = static_cast<float>(widened ? raster.TextureHeight() : h);
    const float object[9] = {1, 0, 0, 0, 1, 0, -static_cast<float>(raster.X()), -static_cast<float>(raster.Y()), 1};
    const float transformation[9] = {2 * scaleX_ / width, 0, 0, 0, 2 * scaleY_ / height, 0, -1, -1, 1};
    program->SetUniformMatrix3("objectMatrix", object);
    program->SetUniformMatrix3("transformationMatrix", transformation);
    gpu::gpuBatchBuffers buffers;
    buffers.vertexBuffer = resources_->mScreenBoundsVBOs.front();
    buffers.pathIndexBuffer = resources_->mDynamicIndexBufferId;
    buffers.quadIndexBuffer = resources_->mQuadIndexBufferId;
    drawState_->GetVertexBatch()->Draw(buffers, *program);
    if (widened) glViewport(0, 0, w, h);
    program->Unuse();
  }
  void copyTextureRegion(gpu::gpuFramebuffer& source, gpu::gpuTexture2D& destination, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) override {
    source.Bind();
    destination.Bind(0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, sourceX, sourceY, width, height);
  }
  // Positions are scaled by the page bounds into clip space, source coordinates by the texture's
  // size into 0 to 1. With bounds 200 wide, x 50 and width 100 run from -0.5 to 0.5; sourceX 0 in
  // a texture 400 wide runs from 0 to 0.25.
  void drawTextureQuad(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float sourceX, float sourceY,
                       float textureWidth, float textureHeight, float x, float y, float width, float height,
                       bool nightMode) override {
    target.Bind();
    texture.Bind(0);
    gpu::gpuProgram& program = *globals_->mBackdropDisplayProgram;
    program.Use();
    program.SetUniform1i("backdropTexture", 0);
    program.SetUniform1i("nightMode", nightMode ? 1 : 0);
    const auto bw = static_cast<float>(bounds_.width()), bh = static_cast<float>(bounds_.height());
    const float x0 = 2 * x / bw - 1, x1 = 2 * (x + width) / bw - 1;
    const float y0 = 2 * y / bh - 1, y1 = 2 * (y + height) / bh - 1;
    const float u0 = sourceX / textureWidth, u1 = (sourceX + width) / textureWidth;
    const float v0 = sourceY / textureHeight, v1 = (sourceY + height) / textureHeight;
    const float vertices[16] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1};
    glBindBuffer(GL_ARRAY_BUFFER, resources_->mLimitedPassThroughVBO);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW);
    program.SetVertexAttribute("position", 2, GL_FLOAT, 0, 4 * sizeof(float));
    program.SetVertexAttribute("texturePosition", 2, GL_FLOAT, 2 * sizeof(float), 4 * sizeof(float));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    program.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program.Unuse();
  }
  // Passing width and height as the texture's size too makes the coordinates run from 0 to 1, so
  // the whole texture fills the rectangle whatever its real size.
  void drawTexture(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float x, float y, float width,
                   float height) override {
    drawTextureQuad(texture, target, 0, 0, width, height, x, y, width, height, false);
  }
  // Copies nothing: it binds the top raster's framebuffer again, and does nothing when the stack
  // is empty. The page reaches the output in finishPage.
  void resolveToOutput(int32_t, int32_t, int32_t, int32_t) override {
    if (gpu::gpuRaster* top = transparencyStack_->Top()) top->BindFramebuffer();
  }
  // Clears the target rectangle to opaque white and composites the raster over it. The raster
  // comes from the draw state, so it must still be alive when this runs.
  void finishPage(bool blend) override {
    gpu::gpuRaster* raster = drawState_->GetTargetRaster();
    outputFrameBuffer_->SetViewport(bounds_.x0, bounds_.y0, bounds_.width(), bounds_.height());
    const int32_t* area = drawState_->GetTargetRect();
    outputFrameBuffer_->ClearRect(area[0], area[1], area[2], area[3], 1, 1, 1, 1);
    raster->CompositeToFramebuffer(this, *outputFrameBuffer_, area[0], area[1], blend, false);
  }
  bool yieldToAnimation() override { return false; }
  // The new context shares the programs and buffers and takes over the bounds; the transparency
  // stack, draw state and output framebuffer are not passed on here.
  gpu::gpuRenderContext* newScopedContext() override {
    auto* context = new OffscreenRenderContext(globals_, resources_);
    context->setBounds(bounds_);
    return context;
  }
};

}  // namespace

struct GpuPageRenderer::State {
  std::shared_ptr<::gles::Display> display;
  std::unique_ptr<::gles::Context> context;
  gpu::gpuGlobals globals;
  gpu::gpuRenderResources resources;
  bool framebufferFetch = false;

  // The GL calls need the context current, so they come before releaseCurrent; without a context
  // they are skipped. glDeleteBuffers ignores names that are 0. The ring textures are raw pointers
  // owned here.
  ~State() {
    if (!context) return;
    talvoreader::MiraGLES2Context::unloadShaders(globals);
    std::vector<GLuint> buffers = {resources.mQuadIndexBufferId, resources.mDynamicIndexBufferId,
                                   resources.mLimitedPassThroughVBO};
    buffers.insert(buffers.end(), resources.mScreenBoundsVBOs.begin(), resources.mScreenBoundsVBOs.end());
    glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    for (auto* ring : {&resources.mMultiColorTextures, &resources.mMultiOpacityTextures})
      for (gpu::gpuTexture2D* t : *ring) delete t;
    ::gles::Context::releaseCurrent();
  }
};

std::unique_ptr<GpuPageRenderer> GpuPageRenderer::Create(std::string& why) {
  auto state = std::make_unique<State>();
  state->display = ::gles::Display::shared();
  if (!state->display) {
    why = "no OpenGL ES 2 display (" + ::gles::Display::openFailure() + ")";
    return nullptr;
  }
  state->context = ::gles::Context::create(state->display);
  if (!state->context || !state->context->makeCurrent()) {
    // Dropping the context makes State's destructor return at once instead of making GL calls with
    // no context current.
    state->context.reset();
    why = "no OpenGL ES 2 context";
    return nullptr;
  }
  // If a step throws, the return destroys state, whose destructor frees what had been made while
  // the context is still current.
  try {
    state->framebufferFetch = gpu::SupportsFramebufferFetch();
    talvoreader::MiraGLES2Context::loadShaders(state->globals, state->framebufferFetch);
    gpu::gpuRenderResources& r = state->resources;
    GLuint b[4] = {0, 0, 0, 0};
    glGenBuffers(4, b);
    r.mQuadIndexBufferId = b[0];
    r.mDynamicIndexBufferId = b[1];
    // The list must not be empty: setupViewportAndMatrices takes its front.
    r.mScreenBoundsVBOs.assign(1, b[2]);
    r.mLimitedPassThroughVBO = b[3];
    const std::vector<uint16_t> indices = gpu::MakeQuadIndices();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.mQuadIndexBufferId);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    r.mMultiColorTextures.push_back(new gpu::gpuTexture2D(0, 0, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                                          GL_CLAMP_TO_EDGE, GL_RGB, GL_RGB, nullptr));
    r.mMultiOpacityTextures.push_back(new gpu::gpuTexture2D(0, 0, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                                            GL_CLAMP_TO_EDGE, GL_ALPHA, GL_ALPHA, nullptr));
  } catch (const velloria::error& e) {
    why = "the GPU programs cannot be built (engine error " + std::to_string(e.code) + ")";
    return nullptr;
  } catch (const std::exception& e) {
    why = std::string("the GPU programs cannot be built (") + e.what() + ")";
    return nullptr;
  }
  return std::unique_ptr<GpuPageRenderer>(new GpuPageRenderer(std::move(state)));
}

GpuPageRenderer::GpuPageRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete; unique_ptr needs that to delete it.
GpuPageRenderer::~GpuPageRenderer() = default;

void GpuPageRenderer::Draw(render::PaintClient* client, render::DocumentRecord& record, int32_t pageIndex,
                           const render::Matrix& matrix, int32_t width, int32_t height, uint8_t* bgrx,
                           size_t rowBytes, bool annotations) {
  // Errors left from earlier calls are cleared, so that the check after glReadPixels speaks for
  // this page alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The target: an offscreen texture of the page's size (a size the GL cannot hold is refused
  // here, and the page is drawn on the CPU).
  gpu::gpuTexture2D output(width, height, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGBA, GL_RGBA,
                           nullptr);
  gpu::gpuFramebuffer outputFramebuffer(&output, nullptr, nullptr);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  OffscreenRenderContext context(&state_->globals, &state_->resources);
  gpu::gpuRasterStack stack;
  gpu::gpuDrawState drawState(&context);
  // The page's own texture caches, gone with the page.
  gpu::GlyphTextureCache glyphs;
  gpu::ImageTextureCache images;
  drawState.glyphTextureCache = &glyphs;
  drawState.imageTextureCache = &images;
  context.setTransparencyStack(&stack);
  context.setDrawState(&drawState);
  context.setOutputFrameBuffer(&outputFramebuffer);
  context.setBounds({0, 0, width, height});
  {
    gpu::gpuRaster paper(&context, nullptr, 0, 0, width, height, true);
    stack.Push(&context, &paper);
    // Declared after paper, so it runs first at the end of the block, also when drawing throws:
    // the stack is emptied while the raster it points to still exists.
    struct PopAll {
      gpu::gpuRasterStack& s;
      ~PopAll() {
        while (s.Top()) s.Pop();
      }
    } popAll{stack};
    glViewport(0, 0, width, height);
    gpu::ClearColorBuffer(1, 1, 1, 1);
    context.updateTarget({0, 0, width, height});
    gpu::gpuRenderContext* cell = &context;
    render::DrawPageAccelerated(client, record, pageIndex, matrix, &cell, width, height, annotations);
    drawState.Flush();
    context.finishPage(false);
  }
  outputFramebuffer.Bind();
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // No padding between rows, as the offset y * width * 4 below assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Checked before the first byte of bgrx is written, so after a GL error the caller's pixels are
  // as they were.
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    char text[64];
    std::snprintf(text, sizeof text, "GL error 0x%04x", static_cast<unsigned>(error));
    throw gpu::GLES2UnimplementedException(text);
  }
  // GL rows run from device row 0 up, as the page's rows do from the top.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    uint8_t* d = bgrx + static_cast<size_t>(y) * rowBytes;
    // R and B change places: red 255, 0, 0 is stored as 0, 0, 255, with 255 in the unused byte.
    // Bytes past width * 4 in a row are left alone.
    for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
}

}  // namespace mira
