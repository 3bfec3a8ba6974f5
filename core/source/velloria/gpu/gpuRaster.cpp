/*
 * Draws into offscreen textures and merges them back into what lies below. A raster is constructed
 * over its parent, then pushed on the stack, which binds it and fills its starting content; after
 * the drawing it is popped and composited. Blending and the colour mask are global GL state, so
 * they are switched back after use, and the raster's framebuffer is bound again after copies. The
 * scope at the end runs the same machinery in a separate context.
 */
#include "velloria/gpu/gpuRaster.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace gpu {

namespace {

// No pixels are passed, so the contents are undefined, and a recycled name may still hold its last
// user's image; callers must fill the texture before sampling it.
std::unique_ptr<gpuTexture2D> NewTexture(int32_t w, int32_t h, int32_t format, int32_t filter) {
  return std::make_unique<gpuTexture2D>(w, h, filter, filter, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, format, format,
                                        nullptr);
}

constexpr float F(int32_t v) { return static_cast<float>(v); }

// Restores the colour write mask on every way out.
class ColorMaskScope {
 public:
  ColorMaskScope(bool r, bool g, bool b, bool a) { glColorMask(r, g, b, a); }
  // All four channels are switched on rather than the earlier mask being put back, so scopes must
  // not be nested: the inner one's end would open channels the outer one still protects.
  ~ColorMaskScope() { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }
};

}  // namespace

gpuRaster::Target::~Target() = default;

std::unique_ptr<gpuRaster::Target> gpuRaster::NewTarget() const {
  auto t = std::make_unique<Target>();
  t->texture = NewTexture(textureWidth_, textureHeight_, GL_RGBA, GL_NEAREST);
  t->framebuffer = std::make_unique<gpuFramebuffer>(t->texture.get(), nullptr, nullptr);
  return t;
}

// Drawn size and storage differ for small rasters: width 10 gives width_ 10 and textureWidth_ 32,
// so code that samples the texture must tell the two apart. A negative size counts as 0, which
// leaves IsValid false and both pointers null.
gpuRaster::gpuRaster(gpuRenderContext* renderContext, gpuRaster* parent, int32_t x, int32_t y, int32_t width,
                     int32_t height, bool isolated)
    : parent_(parent),
      textureWidth_(std::max(32, width)),
      textureHeight_(std::max(32, height)),
      width_(std::max(0, width)),
      height_(std::max(0, height)),
      x_(x),
      y_(y),
      bounds_{x, y, x + std::max(0, width), y + std::max(0, height)},
      isolated_(isolated) {
  if (renderContext && renderContext->getDrawState()) renderContext->getDrawState()->Flush();
  if (IsValid()) {
    texture_ = NewTexture(textureWidth_, textureHeight_, GL_RGBA, GL_NEAREST);
    framebuffer_ = std::make_unique<gpuFramebuffer>(texture_.get(), nullptr, nullptr);
  }
}

gpuRaster::~gpuRaster() {
  // The framebuffers go before their textures.
  framebuffer_.reset();
  texture_.reset();
}

void gpuRaster::BindFramebuffer() const {
  if (framebuffer_) framebuffer_->Bind();
}

void gpuRaster::InitializeContent(gpuRenderContext* renderContext) {
  if (!framebuffer_) return;
  framebuffer_->Bind();
  if (isolated_ || !parent_ || !parent_->Texture()) {
    ClearColorBuffer(0, 0, 0, 0);
    return;
  }
  {
    // Alpha is masked out because the parent's coverage must not count as this group's own. The
    // source offset is the raster's position inside the parent: x_ 120 in a parent at 100 reads
    // from column 20.
    ColorMaskScope rgb(true, true, true, false);
    renderContext->drawTextureQuad(*parent_->Texture(), *framebuffer_, F(x_ - parent_->X()), F(y_ - parent_->Y()),
                                   F(parent_->TextureWidth()), F(parent_->TextureHeight()), F(0), F(0),
                                   F(textureWidth_), F(textureHeight_), false);
  }
  // The helper may have left another framebuffer bound. With just alpha writable, the clear resets
  // coverage to 0 and keeps the colours copied above.
  framebuffer_->Bind();
  ColorMaskScope alpha(false, false, false, true);
  ClearColorBuffer(0, 0, 0, 0);
}

void gpuRaster::Composite(gpuRenderContext* renderContext, gpuPaint& paint) {
  if (!texture_) return;
  gpuQuad quad;
  quad.SetCorners(static_cast<float>(x_), static_cast<float>(y_), static_cast<float>(x_ + width_),
                  static_cast<float>(y_ + height_));
  quad.SetColorTexRect({0, 0, static_cast<float>(width_) / static_cast<float>(textureWidth_),
                        static_cast<float>(height_) / static_cast<float>(textureHeight_)});
  quad.SetTexture(texture_.get());
  paint.groupTexture = texture_.get();
  gpuDrawState& state = *renderContext->getDrawState();
  state.AddQuad(quad, kElementGroup, paint);
  state.FlushGroupComposite(quad);
}

void gpuRaster::CompositeToFramebuffer(gpuRenderContext* renderContext, gpuFramebuffer& framebuffer, int32_t x,
                                       int32_t y, bool blend, bool nightMode) {
  if (!texture_) return;
  if (blend) {
    // Premultiplied source-over: colour 0.3 with alpha 0.5 on white gives 0.3 + 1 × 0.5 = 0.8.
    // Night mode is held back from the quad in this case, since resolveToOutput turns the blended
    // region gray afterwards.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  renderContext->drawTextureQuad(*texture_, framebuffer, F(0), F(0), F(textureWidth_), F(textureHeight_), F(x), F(y),
                                 F(width_), F(height_), nightMode && !blend);
  if (blend) {
    glDisable(GL_BLEND);
    renderContext->resolveToOutput(x, y, width_, height_);
  }
}

void gpuRaster::BlitToFramebuffer(gpuRenderContext* renderContext, gpuTexture2D& texture, int32_t x, int32_t y,
                                  bool nightMode) {
  if (!framebuffer_) return;
  renderContext->drawTextureQuad(texture, *framebuffer_, F(x), F(y), F(texture.GetWidth()), F(texture.GetHeight()),
                                 F(0), F(0), F(width_), F(height_), nightMode);
}

std::unique_ptr<gpuTexture2D> gpuRaster::CopyToTexture(gpuRenderContext* renderContext) {
  if (!framebuffer_) return nullptr;
  auto copy = NewTexture(width_, height_, GL_RGBA, GL_LINEAR);
  renderContext->copyTextureRegion(*framebuffer_, *copy, 0, 0, width_, height_, 0, 0);
  BindFramebuffer();
  return copy;
}

void gpuRaster::RemoveBackdrop(gpuRenderContext* renderContext) {
  if (!framebuffer_ || !parent_ || !parent_->Texture()) return;
  glEnable(GL_BLEND);
  {
    ColorMaskScope rgb(true, true, true, false);
    // Reverse subtract computes destination × 1 − source × (1 − destination alpha). Colour 0.7
    // with alpha 0.25 over parent colour 0.8 leaves 0.7 − 0.6 = 0.1, the group's own premultiplied
    // colour.
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    renderContext->drawTextureQuad(*parent_->Texture(), *framebuffer_, F(x_ - parent_->X()), F(y_ - parent_->Y()),
                                   F(parent_->TextureWidth()), F(parent_->TextureHeight()), F(0), F(0),
                                   F(textureWidth_), F(textureHeight_), false);
    BindFramebuffer();
    // CompositeToFramebuffer and FillColorUnderAlpha set just the blend function, so the equation
    // has to go back to addition here.
    glBlendEquation(GL_FUNC_ADD);
  }
  glDisable(GL_BLEND);
}

void gpuRaster::FillColorUnderAlpha(gpuRenderContext* renderContext, const uint8_t rgb[3]) {
  if (!framebuffer_) return;
  const uint8_t texel[4] = {rgb[0], rgb[1], rgb[2], 255};
  gpuTexture2D colour(1, 1, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_RGBA, GL_RGBA, texel);
  glEnable(GL_BLEND);
  {
    ColorMaskScope rgbOnly(true, true, true, false);
    // The old colour is dropped and the source scaled by the stored alpha: a channel of 200 over
    // alpha 0.5 becomes 100.
    glBlendFunc(GL_DST_ALPHA, GL_ZERO);
    renderContext->drawTextureQuad(colour, *framebuffer_, F(0), F(0), F(textureWidth_), F(textureHeight_), F(0), F(0),
                                   F(textureWidth_), F(textureHeight_), false);
    BindFramebuffer();
  }
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_BLEND);
}

gpuTexture2D* gpuRaster::CopyBackdropTexture(gpuRenderContext* renderContext, bool clipEnabled, const int32_t clip[4]) {
  if (!framebuffer_) return nullptr;
  if (!backdropCopy_) backdropCopy_ = NewTexture(textureWidth_, textureHeight_, GL_RGBA, GL_NEAREST);
  int32_t r[4] = {0, 0, textureWidth_, textureHeight_};
  // The clip is in texture pixels and is cut to the storage: {-5, 10, 50, 20} on 32 × 32 becomes
  // {0, 10, 32, 20}. An empty result copies nothing, and texels outside the region keep their
  // older contents.
  if (clipEnabled) {
    r[0] = std::max(clip[0], 0);
    r[1] = std::max(clip[1], 0);
    r[2] = std::min(clip[2], textureWidth_);
    r[3] = std::min(clip[3], textureHeight_);
  }
  if (r[2] > r[0] && r[3] > r[1])
    renderContext->copyTextureRegion(*framebuffer_, *backdropCopy_, r[0], r[1], r[2] - r[0], r[3] - r[1], r[0], r[1]);
  BindFramebuffer();
  return backdropCopy_.get();
}

gpuTexture2D* gpuRaster::BuildBackdropAlphaTexture(gpuRenderContext* renderContext) {
  // Built once and then kept, so the parent's alpha is captured at the first successful call and
  // later drawing into the parent does not show.
  if (backdropAlpha_) return backdropAlpha_.get();
  if (!parent_ || !parent_->Framebuffer() || !framebuffer_) return nullptr;
  if (!parent_->backdropAlpha_ && !parent_->isolated_) parent_->BuildBackdropAlphaTexture(renderContext);
  backdropAlpha_ = NewTexture(textureWidth_, textureHeight_, GL_ALPHA, GL_NEAREST);
  const int32_t sx = x_ - parent_->X(), sy = y_ - parent_->Y();
  {
    ColorMaskScope alpha(false, false, false, true);
    // The parent's own alpha is united with the alpha beneath it: parent 0.4 and above 0.5 give
    // 0.5 + 0.4 × (1 − 0.5) = 0.7. The temporary target exists because this needs blending.
    if (gpuTexture2D* above = parent_->backdropAlpha_.get()) {
      Target temp;
      temp.texture = NewTexture(textureWidth_, textureHeight_, GL_RGBA, GL_NEAREST);
      temp.framebuffer = std::make_unique<gpuFramebuffer>(temp.texture.get(), nullptr, nullptr);
      ClearColorBuffer(0, 0, 0, 0);
      renderContext->drawTextureQuad(*parent_->Texture(), *temp.framebuffer, F(sx), F(sy), F(parent_->TextureWidth()),
                                     F(parent_->TextureHeight()), F(0), F(0), F(textureWidth_), F(textureHeight_),
                                     false);
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      renderContext->drawTextureQuad(*above, *temp.framebuffer, F(sx), F(sy), F(above->GetWidth()),
                                     F(above->GetHeight()), F(0), F(0), F(textureWidth_), F(textureHeight_), false);
      glDisable(GL_BLEND);
      renderContext->copyTextureRegion(*temp.framebuffer, *backdropAlpha_, 0, 0, textureWidth_, textureHeight_, 0, 0);
    } else {
      // With no accumulated alpha beneath the parent, its own is copied directly, limited to its
      // storage: sx 80 in a parent 100 wide leaves 20 columns.
      const int32_t w = std::min(textureWidth_, parent_->TextureWidth() - sx);
      const int32_t h = std::min(textureHeight_, parent_->TextureHeight() - sy);
      if (w > 0 && h > 0 && sx >= 0 && sy >= 0)
        renderContext->copyTextureRegion(*parent_->Framebuffer(), *backdropAlpha_, 0, 0, w, h, sx, sy);
    }
  }
  BindFramebuffer();
  return backdropAlpha_.get();
}

std::unique_ptr<gpuTexture2D> gpuRaster::SaveClipMask(gpuRenderContext* renderContext) {
  std::unique_ptr<gpuTexture2D> saved;
  if (clipMask_) {
    saved = NewTexture(textureWidth_, textureHeight_, GL_ALPHA, GL_NEAREST);
    ColorMaskScope alpha(false, false, false, true);
    renderContext->copyTextureRegion(*clipMask_->framebuffer, *saved, 0, 0, textureWidth_, textureHeight_, 0, 0);
  } else {
    // A mask and a spare never exist together: the spare is used up before a new target is made,
    // and retiring the mask turns it into the spare. The flag is cleared because the mask does not
    // hold the clip yet.
    clipMask_ = spareClipMask_ ? std::move(spareClipMask_) : NewTarget();
    clipHoldsClip_ = false;
  }
  BindFramebuffer();
  return saved;
}

void gpuRaster::SetClipFromTexture(gpuRenderContext* renderContext, gpuTexture2D* texture) {
  if (texture) {
    if (!clipMask_) clipMask_ = spareClipMask_ ? std::move(spareClipMask_) : NewTarget();
    {
      ColorMaskScope alpha(false, false, false, true);
      renderContext->drawTexture(*texture, *clipMask_->framebuffer, F(0), F(0), F(textureWidth_), F(textureHeight_));
    }
    clipHoldsClip_ = true;
    BindFramebuffer();
    return;
  }
  if (clipMask_) spareClipMask_ = std::move(clipMask_);
  clipHoldsClip_ = false;
}

gpuRenderContextScope::gpuRenderContextScope(gpuRenderContext** handle)
    : handle_(handle), previous_(handle ? *handle : nullptr) {
  // A null handle, or one pointing at null, makes the whole scope do nothing, its destructor
  // included.
  if (!previous_) return;
  gpuDrawState* state = previous_->getDrawState();
  if (state) state->Flush();
  current_.reset(previous_->newScopedContext());
  stack_ = std::make_unique<gpuRasterStack>();
  drawState_ = std::make_unique<gpuDrawState>(current_.get());
  if (state) {
    drawState_->glyphTextureCache = state->glyphTextureCache;
    drawState_->imageTextureCache = state->imageTextureCache;
  }
  current_->setTransparencyStack(stack_.get());
  current_->setDrawState(drawState_.get());
  *handle_ = current_.get();
}

gpuRenderContextScope::~gpuRenderContextScope() {
  if (!previous_) return;
  // The draw state was built on the scoped context, so it goes first, then the stack, and the
  // context last.
  drawState_.reset();
  stack_.reset();
  current_.reset();
  if (gpuRasterStack* stack = previous_->getTransparencyStack(); stack && stack->Top()) stack->Top()->BindFramebuffer();
  *handle_ = previous_;
}

// The stack does not own the raster. An empty raster has no framebuffer, so pushing it leaves the
// earlier binding in place.
void gpuRasterStack::Push(gpuRenderContext* renderContext, gpuRaster* raster) {
  rasters_.push_back(raster);
  raster->BindFramebuffer();
  raster->InitializeContent(renderContext);
}

void gpuRasterStack::Pop() {
  if (rasters_.empty()) return;
  rasters_.pop_back();
  if (!rasters_.empty()) rasters_.back()->BindFramebuffer();
}

}  // namespace gpu
