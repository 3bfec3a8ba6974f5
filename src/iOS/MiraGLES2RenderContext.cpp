/*
 * Draws the tiles of a page: textured and night-mode quads, region copies, and the hand-over of a
 * finished raster to the output framebuffer. updateTarget points the draw state at the top raster
 * of the transparency stack, setupViewportAndMatrices draws the queued batch, and finishPage
 * composites the target raster onto the output, so they run in that order with a raster already
 * pushed. In night mode resolveToOutput inverts a region of the output in place. The quad methods
 * share one vertex buffer and place their corners relative to bounds_. A paint off the UI thread
 * can also wait briefly for animations on old phones.
 */
#include "talvoreader/iOS/MiraGLES2RenderContext.h"

#include <GLES2/gl2.h>

#include <charconv>
#include <string>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuRenderResources.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/gpu/gpuVertexBatch.h"
#include "velloria/runtime/Error.h"

namespace talvoreader {

namespace {

// How long a paint on an old phone lets running animations go first.
constexpr double kAnimationYieldSeconds = 0.5;

// The number right after `prefix` in `model` ("iPhone3,1" → 3); -1 when none follows.
int ModelNumber(std::string_view model, std::string_view prefix) {
  // The model must start with the prefix, as both callers check first; substr throws if the prefix
  // is longer than the model.
  const std::string_view rest = model.substr(prefix.size());
  int number = -1;
  // from_chars stops at the first character that is no digit, so the comma in "iPhone3,1" ends the
  // number. A bare "iPhone" or a number too large for int gives an error and so -1.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (ec != std::errc() || end == rest.data()) return -1;
  return number;
}

}  // namespace

MiraGLES2RenderContext::MiraGLES2RenderContext(gpu::gpuGlobals* globals, gpu::gpuRenderResources* resources,
                                               bool nightMode, MiraGLES2Context* owner, bool framebufferFetch)
    : gpu::gpuRenderContext(globals, resources, nightMode), owner_(owner), framebufferFetch_(framebufferFetch) {}

// The new context shares the globals, resources and owner and takes the same bounds. The output
// framebuffer, draw state and scale are not passed on here, and the caller must delete the result.
gpu::gpuRenderContext* MiraGLES2RenderContext::newScopedContext() {
  auto* context = new MiraGLES2RenderContext(globals_, resources_, nightMode_, owner_, framebufferFetch_);
  context->setBounds(bounds_);
  return context;
}

// ---- Quads ----

void MiraGLES2RenderContext::drawStrip(gpu::gpuProgram& program, const float* vertices, int floatsPerVertex) {
  // Four floats per vertex make a stride of 16 bytes and an upload of 64; two floats make 8 and
  // 32.
  const GLsizei stride = static_cast<GLsizei>(floatsPerVertex * sizeof(float));
  glBindBuffer(GL_ARRAY_BUFFER, resources_->mLimitedPassThroughVBO);
  glBufferData(GL_ARRAY_BUFFER, 4 * stride, vertices, GL_DYNAMIC_DRAW);
  program.SetVertexAttribute("position", 2, GL_FLOAT, 0, stride);
  // Only four-float vertices carry texture coordinates; the two-float form serves the night-mode
  // program that has no texturePosition attribute.
  if (floatsPerVertex == 4) program.SetVertexAttribute("texturePosition", 2, GL_FLOAT, 2 * sizeof(float), stride);
  // GLES records the buffer when an attribute pointer is set, so unbinding it here does not affect
  // the draw.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  program.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program.Unuse();
}

void MiraGLES2RenderContext::drawTextureQuad(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float sourceX,
                                             float sourceY, float textureWidth, float textureHeight, float x, float y,
                                             float width, float height, bool nightMode) {
  target.Bind();
  texture.Bind(0);
  gpu::gpuProgram& program = *globals_->mBackdropDisplayProgram;
  program.Use();
  program.SetUniform1i("backdropTexture", 0);
  program.SetUniform1i("nightMode", nightMode ? 1 : 0);
  // Framebuffer pixels normalised by the bounds' size; the region is copied one to one.
  const float bw = static_cast<float>(bounds_.width()), bh = static_cast<float>(bounds_.height());
  // Maps pixels to clip space: with bounds 256 wide, x = 64 and width = 128 give x0 = -0.5 and x1
  // = 0.5. The bounds must not be empty, as their sizes are divisors.
  const float x0 = 2 * x / bw - 1, x1 = 2 * (x + width) / bw - 1;
  const float y0 = 2 * y / bh - 1, y1 = 2 * (y + height) / bh - 1;
  // The source is normalised by the texture's size, not the bounds': sourceX = 64 and width = 128
  // in a texture 512 wide give 0.125 to 0.375.
  const float u0 = sourceX / textureWidth, u1 = (sourceX + width) / textureWidth;
  const float v0 = sourceY / textureHeight, v1 = (sourceY + height) / textureHeight;
  const float vertices[16] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1};
  drawStrip(program, vertices, 4);
}

void MiraGLES2RenderContext::drawTexture(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float x, float y,
                                         float width, float height) {
  // The whole texture: source origin 0 and the texture's size as the destination's.
  drawTextureQuad(texture, target, 0, 0, width, height, x, y, width, height, false);
}

void MiraGLES2RenderContext::drawNightModeQuad(gpu::gpuTexture2D* texture, float x, float y, float width,
                                               float height) {
  // Draws into whatever framebuffer is bound. A null texture is for the framebuffer-fetch program,
  // which reads the pixel already there; the other variant needs a texture.
  gpu::gpuProgram& program = *globals_->mNightModeProgram;
  program.Use();
  const float bw = static_cast<float>(bounds_.width()), bh = static_cast<float>(bounds_.height());
  const float x0 = 2 * x / bw - 1, x1 = 2 * (x + width) / bw - 1;
  const float y0 = 2 * y / bh - 1, y1 = 2 * (y + height) / bh - 1;
  if (texture) {
    texture->Bind(0);
    program.SetUniform1i("backdropTexture", 0);
    // The coordinates run from 0 to 1, so the texture must hold exactly the region being redrawn.
    const float vertices[16] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
    drawStrip(program, vertices, 4);
  } else {
    const float vertices[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    drawStrip(program, vertices, 2);
  }
}

// ---- Copies ----

std::unique_ptr<gpu::gpuFramebuffer> MiraGLES2RenderContext::makeCopyFramebuffer(gpu::gpuTexture2D& destination) {
  return std::make_unique<gpu::gpuFramebuffer>(&destination, nullptr, nullptr);
}

void MiraGLES2RenderContext::copyTextureRegion(gpu::gpuFramebuffer& source, gpu::gpuTexture2D& destination, int32_t x,
                                               int32_t y, int32_t width, int32_t height, int32_t sourceX,
                                               int32_t sourceY) {
  // The drawn copy needs an RGBA destination to attach and a source texture to sample; anything
  // else goes to the GL copy below.
  if (destination.GetInternalFormat() == GL_RGBA && source.GetTexture()) {
    std::unique_ptr<gpu::gpuFramebuffer> temporary;
    try {
      temporary = makeCopyFramebuffer(destination);
    } catch (const velloria::error& e) {
      // An incomplete framebuffer: copy with the GL instead. Other errors are the caller's.
      if (e.code != velloria::kVellorRuntimeOperationErr) throw;
    }
    if (temporary) {
      gpu::gpuTexture2D& texture = *source.GetTexture();
      drawTextureQuad(texture, *temporary, static_cast<float>(sourceX), static_cast<float>(sourceY),
                      static_cast<float>(texture.GetWidth()), static_cast<float>(texture.GetHeight()),
                      static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                      static_cast<float>(height), false);
      // Both paths leave the source bound. resolveToOutput relies on it: its night-mode quad must
      // land in the output, not in the copy.
      source.Bind();
      return;  // the temporary framebuffer goes here, within the call: framebuffers are not shared
    }
  }
  source.Bind();
  destination.Bind(0);
  // Reads from the bound framebuffer and writes to the bound texture, hence the two binds above.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, sourceX, sourceY, width, height);
}

// ---- The page's end ----

void MiraGLES2RenderContext::resolveToOutput(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!nightMode_) return;
  if (outputFrameBuffer_ && width > 0 && height > 0) {
    outputFrameBuffer_->Bind();
    // With framebuffer fetch the shader reads the pixel it replaces. Without it, sampling a
    // texture while drawing into it is undefined in GLES, so the region is copied out first.
    if (framebufferFetch_) {
      drawNightModeQuad(nullptr, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                        static_cast<float>(height));
    } else {
      gpu::gpuTexture2D copy(width, height, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGBA,
                             GL_RGBA, nullptr);
      copyTextureRegion(*outputFrameBuffer_, copy, 0, 0, width, height, x, y);
      drawNightModeQuad(&copy, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                        static_cast<float>(height));
    }
  }
  // Later drawing expects the top raster's framebuffer, not the output's.
  bindTopRaster();
}

void MiraGLES2RenderContext::bindTopRaster() {
  if (gpu::gpuRaster* top = transparencyStack_ ? transparencyStack_->Top() : nullptr) top->BindFramebuffer();
}

gpu::gpuRaster& MiraGLES2RenderContext::topRaster() const {
  // The renderer pushes the page's raster before it draws: painting without one is our own bug.
  gpu::gpuRaster* top = transparencyStack_ ? transparencyStack_->Top() : nullptr;
  if (!top || !drawState_) MIRA_CONSISTENCY_FAILURE();
  return *top;
}

void MiraGLES2RenderContext::updateTarget(const gpu::gpuIntRect& area) {
  gpu::gpuRaster& raster = topRaster();
  // Holds two corners, not an origin and a size; finishPage reads the same four values back.
  const int32_t rect[4] = {area.x0, area.y0, area.x1, area.y1};
  drawState_->SetTarget(&raster, rect);
  // The raster starts with the tile's existing pixels.
  gpu::gpuTexture2D* existing = outputFrameBuffer_ ? outputFrameBuffer_->GetTexture() : nullptr;
  if (initializedTarget_ && existing) raster.BlitToFramebuffer(this, *existing, area.x0, area.y0, nightMode_);
}

void MiraGLES2RenderContext::setupViewportAndMatrices(gpu::gpuProgram* program) {
  const gpu::gpuRaster& raster = topRaster();
  const int32_t w = bounds_.width(), h = bounds_.height();
  const int32_t textureWidth = raster.TextureWidth(), textureHeight = raster.TextureHeight();
  // A target smaller than the raster's texture is drawn over the whole texture.
  const bool widened = h < textureHeight || w < textureWidth;
  // With bounds of 200 x 256 and a texture of 256 x 256, the width alone is smaller, yet both
  // dimensions come from the texture. The viewport and the matrix must use the same pair, or the
  // drawing is stretched.
  if (widened) glViewport(0, 0, textureWidth, textureHeight);
  const float width = static_cast<float>(widened ? textureWidth : w);
  const float height = static_cast<float>(widened ? textureHeight : h);
  // Both matrices are column by column, with the translation in the last three values. A raster at
  // X = 100 moves page x = 100 to 0; at scale 1 and width 256, the second matrix sends 0 to -1 and
  // 128 to 0.
  const float object[9] = {1, 0, 0, 0, 1, 0, -static_cast<float>(raster.X()), -static_cast<float>(raster.Y()), 1};
  const float transformation[9] = {2 * scaleX_ / width, 0, 0, 0, 2 * scaleY_ / height, 0, -1, -1, 1};
  program->SetUniformMatrix3("objectMatrix", object);
  program->SetUniformMatrix3("transformationMatrix", transformation);
  gpu::gpuBatchBuffers buffers;
  buffers.vertexBuffer = resources_->mScreenBoundsVBOs.empty() ? 0 : resources_->mScreenBoundsVBOs.front();
  buffers.pathIndexBuffer = resources_->mDynamicIndexBufferId;
  buffers.quadIndexBuffer = resources_->mQuadIndexBufferId;
  drawState_->GetVertexBatch()->Draw(buffers, *program);
  // Puts back the viewport of the bounds' size for the drawing that follows.
  if (widened) glViewport(0, 0, w, h);
  program->Unuse();
}

void MiraGLES2RenderContext::finishPage(bool blend) {
  // Takes the raster that updateTarget set, not the top of the stack, so updateTarget must have
  // run.
  gpu::gpuRaster* raster = drawState_ ? drawState_->GetTargetRaster() : nullptr;
  if (!raster || !outputFrameBuffer_) MIRA_CONSISTENCY_FAILURE();
  outputFrameBuffer_->SetViewport(bounds_.x0, bounds_.y0, bounds_.x1, bounds_.y1);
  const int32_t* area = drawState_->GetTargetRect();
  // The area is cleared to opaque white first, so transparent parts of the raster show white when
  // blended.
  outputFrameBuffer_->ClearRect(area[0], area[1], area[2], area[3], 1, 1, 1, 1);
  raster->CompositeToFramebuffer(this, *outputFrameBuffer_, area[0], area[1], blend, nightMode_);
  bindTopRaster();
}

// ---- The animation yield ----

bool MiraGLES2RenderContext::isOldModel(std::string_view model) {
  // Compared as the platform compares numbered names: a missing number sorts first.
  if (model.starts_with("iPhone")) return ModelNumber(model, "iPhone") < 4;
  // "iPod4,1" counts as old and "iPod5,1" does not. A bare "iPod" gives -1 and counts as old too.
  if (model.starts_with("iPod")) return ModelNumber(model, "iPod") < 5;
  return false;
}

bool MiraGLES2RenderContext::yieldsOnDevice(const mira::platform::DeviceProfile& device) {
  return device.idiom == mira::platform::UserInterfaceIdiom::Phone && isOldModel(device.model);
}

bool MiraGLES2RenderContext::yieldToAnimation() {
  // The UI thread never waits here, as blocking it would hold up the animations themselves.
  if (QorThreadManager::isUIThread()) return false;
  if (!owner_ || !yieldsOnDevice(mira::ui::Screen::mainScreen().profile())) return false;
  return owner_->YieldToAnimationWithTimeOut(kAnimationYieldSeconds);
}

}  // namespace talvoreader
