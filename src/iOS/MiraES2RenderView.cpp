/*
 * Draws document tiles and page thumbnails through OpenGL ES. Tiles are first queued as pairs of
 * destination and texture rectangles, while plain fills go straight into the framebuffer;
 * displayOnScreen then draws the queue over the fills, empties it and presents. Each view owns one
 * drawing object with its own framebuffer, but the GL context is shared, so binding and viewport
 * are set again before drawing. A drawing object that fails gives up its framebuffer and draws
 * nothing from then on. Page views of screen size that leave their scroll view go to a pool and
 * are handed out again for the same controller.
 */
#include "reader_ios_src/MiraES2RenderView.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/gles/GLContext.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraTextureBasedTile.h"
#include "talvoreader/iOS/MiraTile.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace talvoreader {

using mira::platform::Rect;
using mira::platform::Ref;

namespace {

constexpr uint32_t kEraseGrey = 0xC0C0C0;

// Splits a colour with red in the high byte: 0xC0C0C0 gives 192 / 255, about 0.753, for each
// channel. Alpha is fixed at 1.
void clearColour(uint32_t rgb) {
  glClearColor(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f);
}

// The GL texture of a tile, or 0 when it holds none now.
uint32_t textureNameOf(const QorTileIOS& tile) { return tile.getTexture(); }

}  // namespace

// ---- MiraES2Impl ----

Ref<MiraES2Impl> MiraES2Impl::initWithLayer(mira::gles::GLLayer& layer, float scale, MiraGLES2Context* context) {
  // The object is returned even when a later step fails. Callers therefore can't take a non-null
  // result as success; a failed object simply ignores drawing.
  Ref<MiraES2Impl> impl = Ref<MiraES2Impl>::adopt(new MiraES2Impl());
  impl->scale_ = scale;
  impl->context_ = context ? context : MiraGLES2Context::sharedInstance();
  if (!impl->context_) {
    impl->fail("no GL context for the view");
    return impl;
  }
  impl->gles2context_ = &impl->context_->uiContext();
  if (!impl->makeCurrent()) {
    impl->fail("the view's GL context cannot be made current");
    return impl;
  }
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  if (!renderbuffer || !impl->gles2context_->renderbufferStorageFromDrawable(layer)) {
    // The name is not in renderbuffer_ yet, so the clean-up inside fail() would not find it and it
    // has to be deleted here.
    if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
    impl->fail("Failed to create the render buffer's storage");
    return impl;
  }
  // The layer decides the size of the storage, so the real pixel size is read back. It later
  // serves as the viewport and as the divisor for tile coordinates.
  GLint w = 0, h = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  // Stored before the completeness test, so that fail() can delete both names.
  impl->renderbuffer_ = renderbuffer;
  impl->framebuffer_ = framebuffer;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    impl->fail("the view's framebuffer is incomplete");
    return impl;
  }
  // Must be set before activateFramebuffer, which makes the viewport from them.
  impl->backingStoreWidth_ = w;
  impl->backingStoreHeight_ = h;
  impl->activateFramebuffer();
  return impl;
}

MiraES2Impl::~MiraES2Impl() { deleteFramebuffer(); }

bool MiraES2Impl::makeCurrent() {
  if (!gles2context_) return false;
  if (mira::gles::GLContext::currentContext() == gles2context_) return true;
  return gles2context_->setCurrent();
}

// Prints only the first failure of an object. It empties blitData_, so it must not be called from
// inside a loop over that map.
void MiraES2Impl::fail(const char* what) {
  if (!failed_) std::fprintf(stderr, "mira: %s; the view draws nothing\n", what);
  failed_ = true;
  deleteFramebuffer();
  blitData_.clear();
}

// Called before every draw, clear or fill, because another view on the same context may have left
// its own framebuffer and viewport in place.
bool MiraES2Impl::activateFramebuffer() {
  if (!framebuffer_ || !makeCurrent()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, backingStoreWidth_, backingStoreHeight_);
  return true;
}

void MiraES2Impl::deleteFramebuffer() {
  if (!framebuffer_ && !renderbuffer_) return;
  // Names of the share group go only with one of its contexts current.
  if (makeCurrent()) {
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  }
  // Zeroed even if the context could not be made current, so that a second call, such as the
  // destructor's after fail(), returns at once.
  renderbuffer_ = 0;
  framebuffer_ = 0;
}

// Stretches the whole tile over the whole view. Clip y 1, the top, is paired with texture y 0, and
// clip y -1 with texture y 1, so the first texture row lands at the top.
void MiraES2Impl::registerTileTexture(const QorTileIOS& tile) {
  blitData_[tile].push_back({gpu::gpuRect{-1, 1, 1, -1}, gpu::gpuRect{0, 0, 1, 1}});
}

void MiraES2Impl::registerTileTexture(const QorTileIOS& tile, zq::IntegralSize srcSize, const zq::IntegralRect& src,
                                      const zq::IntegralRect& dest) {
  // All four sizes are divisors below, and a zero would put infinite or undefined coordinates in
  // the queue.
  if (failed_ || srcSize.width <= 0 || srcSize.height <= 0 || backingStoreWidth_ <= 0 || backingStoreHeight_ <= 0)
    return;
  const float W = static_cast<float>(backingStoreWidth_), H = static_cast<float>(backingStoreHeight_);
  const float w = static_cast<float>(srcSize.width), h = static_cast<float>(srcSize.height);
  // Turns pixels with y pointing down into clip space with y pointing up. In an 800 by 600 store,
  // a destination from (0, 0) to (400, 300) becomes x -1 to 0 and y 0 to 1, the upper left
  // quarter.
  const gpu::gpuRect d{dest.left / W * 2 - 1, (H - dest.bottom) / H * 2 - 1, dest.right / W * 2 - 1,
                       (H - dest.top) / H * 2 - 1};
  // The bottom comes before the top here as in the destination, so the image stays upright. In a
  // texture 256 wide, source x 0 to 128 becomes 0 to 0.5.
  const gpu::gpuRect s{src.left / w, src.bottom / h, src.right / w, src.top / h};
  blitData_[tile].push_back({d, s});
}

// Draws all quads of one texture, at most kMaxQuadsPerDraw in each call, with the last call taking
// the rest. Three quads in one batch make 12 vertices, 192 bytes and 18 indices.
void MiraES2Impl::renderTileTexture(gpu::gpuTexture2D* texture, const std::vector<Quad>& quads) {
  if (!texture || quads.empty() || !context_ || !activateFramebuffer()) return;
  gpu::gpuProgram* program = context_->displayProgram_UIContext();
  if (!program) return;
  // Tiles replace what lies beneath them, and a scissor box left on by other drawing would cut
  // them off.
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  texture->Bind(0);
  program->Use();
  program->SetUniform1i("backdropTexture", 0);
  std::vector<float> vertices;
  for (size_t first = 0; first < quads.size(); first += kMaxQuadsPerDraw) {
    const size_t n = std::min(kMaxQuadsPerDraw, quads.size() - first);
    vertices.clear();
    vertices.reserve(n * 16);
    for (size_t i = first; i < first + n; ++i) {
      const gpu::gpuRect& d = quads[i].first;
      const gpu::gpuRect& t = quads[i].second;
      // Four corners of x, y and texture x, y, in the order (x0, y1), (x1, y1), (x0, y0), (x1,
      // y0). The indices of the shared quad buffer refer to the corners by position, so this order
      // can't change alone.
      const float v[16] = {d.x0, d.y1, t.x0, t.y1, d.x1, d.y1, t.x1, t.y1,
                           d.x0, d.y0, t.x0, t.y0, d.x1, d.y0, t.x1, t.y0};
      vertices.insert(vertices.end(), v, v + 16);
    }
    context_->activateLimitedPassThroughVBO_UIContext(static_cast<uint32_t>(vertices.size() * sizeof(float)),
                                                      vertices.data());
    // A vertex is four floats, hence the stride of 16 bytes, with the texture coordinates starting
    // at byte 8.
    program->SetVertexAttribute("position", 2, GL_FLOAT, 0, 16);
    program->SetVertexAttribute("texturePosition", 2, GL_FLOAT, 8, 16);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    context_->activateQuadIndexBuffer();
    // Six indices form the two triangles of a quad. The null pointer means offset 0 in the bound
    // index buffer.
    program->DrawElements(GL_TRIANGLES, static_cast<int32_t>(n * 6), GL_UNSIGNED_SHORT, nullptr);
    ++drawCalls_;
  }
  program->Unuse();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void MiraES2Impl::displayOnScreen() {
  if (failed_ || !activateFramebuffer()) {
    // The queue is dropped even though nothing was drawn; otherwise it would grow with every pass
    // on a view that can't draw.
    blitData_.clear();
    return;
  }
  try {
    for (auto& [tile, quads] : blitData_) {
      // The map's key is const, so a copy of the tile is locked around the draw.
      QorTileIOS held(tile);
      held.lock();
      auto* texture = dynamic_cast<MiraTextureBasedTile*>(held.platformTile());
      // A tile without a texture at this moment is skipped, and the fill or grey beneath it stays
      // visible.
      if (texture && textureNameOf(held)) renderTileTexture(texture->gpuTexture(), quads);
      held.unlock();
    }
    blitData_.clear();
    // Presenting shows the renderbuffer bound at that time, which may belong to another view until
    // this line.
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    if (!gles2context_->presentRenderbuffer()) {
      fail("DisplayOnScreen - failed to present render buffer");
      return;
    }
    ++presents_;
  } catch (const std::exception& e) {
    blitData_.clear();
    fail(e.what());
  }
}

void MiraES2Impl::fill(uint32_t rgb) {
  if (failed_ || !activateFramebuffer()) return;
  // glClear is limited by the scissor box while the test is on, so a full fill has to switch it
  // off.
  glDisable(GL_SCISSOR_TEST);
  clearColour(rgb);
  glClear(GL_COLOR_BUFFER_BIT);
}

void MiraES2Impl::fillRectWithColor(const zq::IntegralRect& rect, uint32_t rgb) {
  if (failed_ || !activateFramebuffer()) return;
  const int32_t H = backingStoreHeight_;
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Empty or inverted rectangles are ignored; glScissor rejects negative sizes.
  if (w <= 0 || h <= 0) return;
  glEnable(GL_SCISSOR_TEST);
  // The scissor box counts y from the bottom. With a height of 600, a rectangle from 100 down to
  // 150 starts at 450 and is 50 high.
  glScissor(rect.left, H - rect.bottom, w, h);
  clearColour(rgb);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

// ---- MiraES2RenderView ----

bool MiraES2RenderView::keepsNoBacking() {
  return mira::platform::DeviceProfile::current().idiom == mira::platform::UserInterfaceIdiom::Pad &&
         zqdev::mainScreenScale() > 1;
}

MiraES2RenderView::MiraES2RenderView(const Rect& frame, MiraWeakDocController controller, const QorTileKey& key)
    : MiraRenderView(frame, std::move(controller), key), glLayer_(*this) {
  opaque = true;
  retainedBacking_ = !keepsNoBacking();
  // One texel per device pixel.
  setContentScaleFactor(zqdev::mainScreenScale());
  // The order matters: first the scale, then the layer's size, then the drawing object, whose
  // renderbuffer takes its storage from the layer.
  glLayer_.updateSize();
  es2Impl_ = MiraES2Impl::initWithLayer(glLayer_, 1.0f);
  setPaintedState(0);
  // The view owns the canvas, so the canvas refers back weakly; a strong reference would keep both
  // alive for good.
  canvas_ = std::make_unique<QorDrawingCanvasIOS>(MiraWeakProtocol<MiraTileTextureViewProtocol>(this));
  maxY_ = 0;
  needsErase_ = true;
}

MiraES2RenderView::~MiraES2RenderView() {
  reset();
  canvas_.reset();
}

// Keeps the manager's answer as the painted state. At 2 further layouts draw nothing until
// requestCanvasRedraw or reconfigureWithParent sets it back to 0; with another answer the next
// layout tries again.
void MiraES2RenderView::drawFrame() {
  const auto controller = docController().lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  if (!manager || paintedState() == 2) return;
  const QorTileKey key = tileKey();
  setPaintedState(manager->drawTilesIntoCanvas(canvas_.get(), sourceArea(), destinationArea(), key.mZoomLevel,
                                               key.mPageNum, false));
}

void MiraES2RenderView::layoutSubviews() {
  MiraRenderView::layoutSubviews();
  drawFrame();
}

void MiraES2RenderView::requestCanvasRedraw(QorTileKey key) {
  if (!isAffectedByTile(key)) return;
  setPaintedState(0);
  drawFrame();
}

void MiraES2RenderView::setScale(float scale) {
  if (es2Impl_) es2Impl_->setScale(scale);
}

void MiraES2RenderView::eraseIfRequired() {
  if (needsErase_ && es2Impl_) es2Impl_->fill(kEraseGrey);
  // With a retained backing one grey fill after a reset is enough. Without it the flag stays up
  // and the next registration or fill clears again; queued tiles don't suffer, as they are drawn
  // later.
  if (retainedBacking_) needsErase_ = false;
}

void MiraES2RenderView::registerTileTexture(const QorTileObj& tile, zq::IntegralSize srcSize,
                                            const zq::IntegralRect& src, const zq::IntegralRect& dest) {
  eraseIfRequired();
  if (paintedState() != 2 && es2Impl_) es2Impl_->registerTileTexture(QorTileIOS(tile), srcSize, src, dest);
}

void MiraES2RenderView::fillRectWithColor(const zq::IntegralRect& rect, uint32_t rgb) {
  // Once the painted state has left 0, fills are accepted only for a key whose mPageNum is -1.
  if (paintedState() != 0 && tileKey().mPageNum != -1) return;
  // maxY_ is the lowest edge filled so far. After a fill down to 300, a rectangle ending at 300 or
  // above is skipped, while one ending at 500 is filled and moves the mark to 500.
  if (maxY_ >= static_cast<float>(rect.bottom)) return;
  maxY_ = static_cast<float>(rect.bottom);
  eraseIfRequired();
  if (es2Impl_) es2Impl_->fillRectWithColor(rect, rgb);
}

void MiraES2RenderView::displayOnScreen() {
  if (es2Impl_) es2Impl_->displayOnScreen();
}

// Gives up the tile key and wipes the framebuffer at once, so that a pooled view carries no pixels
// of its old page. The destructor goes through here too, which releases the key.
void MiraES2RenderView::reset() {
  removeInUseTileKey(tileKey());
  maxY_ = 0;
  needsErase_ = true;
  eraseIfRequired();
}

void MiraES2RenderView::reconfigureWithParent(mira::ui::View* parent, const Rect& frame, const QorTileKey& key) {
  maxY_ = 0;
  setFrame(Rect::make(0, 0, 0, 0));
  setFrame(frame);
  setTileKey(key);
  addInUseTileKey(key);
  // A pooled view may come back with state 2, and drawFrame would then skip its new page.
  setPaintedState(0);
  if (parent) parent->addSubview(this);
  if (es2Impl_) {
    es2Impl_->setScale(1.0f);
    es2Impl_->activateFramebuffer();
  }
  // Drawing is left to the next layout pass, which calls drawFrame.
  setNeedsLayout();
}

void MiraES2RenderView::didMoveToSuperview() {
  MiraRenderView::didMoveToSuperview();
  // Taken out of its scroll view: wiped, and spare for the next cell.
  if (!superview() && recyclesOnRemoval_) {
    // Lowered first, so that one removal recycles the view once; addTileViewForScrollView raises
    // it again when the view is handed out.
    recyclesOnRemoval_ = false;
    reset();
    // A transform alters a view's frame, and the pool accepts only an exact screen size, so this
    // comes before recycling.
    setTransform(mira::platform::AffineTransform::identity());
    setBaseTransformScale(1.0f);
    MiraES2RenderViewCache::sharedInstance().recycleTileView(this);
  }
}

// ---- MiraThumbnailES2RenderView ----

MiraThumbnailES2RenderView::MiraThumbnailES2RenderView(const Rect& frame, MiraWeakDocController controller,
                                                       const QorTileKey& key)
    : MiraThumbnailBaseRenderView(frame, std::move(controller), key), glLayer_(*this) {
  opaque = true;
  // The backing store is in points.
  setContentScaleFactor(1.0);
  glLayer_.updateSize();
  es2Impl_ = MiraES2Impl::initWithLayer(glLayer_, 1.0f);
}

void MiraThumbnailES2RenderView::layoutSubviews() {
  MiraThumbnailBaseRenderView::layoutSubviews();
  const auto controller = docController().lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  if (!manager) return;
  // A missing manager just means nothing to draw, but a manager without a thumbnail manager is a
  // programming error.
  if (!manager->getThumbnailManager()) MIRA_CONSISTENCY_FAILURE();
  drawRect(frame());
}

// Ignores the rectangle and redraws the whole thumbnail. One that is not painted yet shows as
// white, and requestCanvasRedraw comes back here when its tile changes.
void MiraThumbnailES2RenderView::drawRect(const Rect&) {
  const auto controller = docController().lock();
  QorDocViewManager* manager = MiraDocViewManagerOf(controller);
  QorThumbnailManager* thumbnails = manager ? manager->getThumbnailManager() : nullptr;
  if (!thumbnails || !es2Impl_) return;
  QorTileObj thumbnail = thumbnails->requestThumbnail(pageNum(), true);
  if (thumbnail.getState() == kTileStatePainted)
    es2Impl_->registerTileTexture(QorTileIOS(thumbnail));
  else
    es2Impl_->fill(0xFFFFFF);
  es2Impl_->displayOnScreen();
}

void MiraThumbnailES2RenderView::requestCanvasRedraw(QorTileKey key) {
  if (isAffectedByTile(key)) drawRect(frame());
}

// ---- MiraES2RenderViewCache ----

MiraES2RenderViewCache& MiraES2RenderViewCache::sharedInstance() {
  // Never destroyed, so a view torn down during program exit can still reach the pool.
  static MiraES2RenderViewCache* cache = new MiraES2RenderViewCache();
  return *cache;
}

// For example, 2048 by 1536 pixels at scale 2 give 1024 by 768 points.
mira::platform::Size MiraES2RenderViewCache::screenSizeInPoints() {
  const QorIntegralSize pixels = QorApp::Get().getScreenSize();
  const float s = zqdev::mainScreenScale();
  return {static_cast<float>(pixels.width) / s, static_cast<float>(pixels.height) / s};
}

namespace {
// Both sides are narrowed to float before the exact comparison, because the screen size is a float
// quotient: 2000 / 3 in float would not equal the same value in double.
bool screenSized(const Rect& frame) {
  const mira::platform::Size screen = MiraES2RenderViewCache::screenSizeInPoints();
  return static_cast<float>(frame.size.width) == static_cast<float>(screen.width) &&
         static_cast<float>(frame.size.height) == static_cast<float>(screen.height);
}
}  // namespace

bool MiraES2RenderViewCache::addTileViewForScrollView(mira::ui::View* scrollView, const Rect& frame,
                                                      const MiraWeakDocController& controller, const QorTileKey& key) {
  // Views of a controller that is gone can serve nobody.
  std::erase_if(renderViews_, [](const Ref<MiraES2RenderView>& v) { return v->docController().expired(); });
  Ref<MiraES2RenderView> view;
  if (screenSized(frame)) {
    const auto wanted = controller.lock();
    // Matched by controller because reconfigureWithParent replaces the frame and the key but not
    // the controller.
    const auto it = std::find_if(renderViews_.begin(), renderViews_.end(), [&](const Ref<MiraES2RenderView>& v) {
      return v->docController().lock().keep.get() == wanted.keep.get();
    });
    if (it != renderViews_.end()) {
      // The reference is taken before the erase, since the pool's may be the last one keeping the
      // view alive.
      view = *it;
      renderViews_.erase(it);
      view->reconfigureWithParent(scrollView, frame, key);
    }
  }
  if (!view) {
    view = mira::platform::make<MiraES2RenderView>(frame, controller, key);
    if (scrollView) scrollView->addSubview(view.get());
  }
  view->setRecyclesOnRemoval(true);
  // Adding a subview puts it in front, so it is moved behind the scroll view's other content.
  if (scrollView) scrollView->sendSubviewToBack(view.get());
  return true;
}

// Takes a strong reference, which keeps the view alive after its parent has let it go. A view
// still in a parent, already pooled or of another size is refused.
void MiraES2RenderViewCache::recycleTileView(MiraES2RenderView* view) {
  if (!view || view->superview() || contains(view) || !screenSized(view->frame())) return;
  renderViews_.emplace_back(view);
}

void MiraES2RenderViewCache::purgeAll() {
  // The views go after the list is empty: their tear-down may reach the pool.
  std::vector<Ref<MiraES2RenderView>> dropped;
  dropped.swap(renderViews_);
}

bool MiraES2RenderViewCache::contains(const MiraES2RenderView* view) const {
  return std::any_of(renderViews_.begin(), renderViews_.end(),
                     [view](const Ref<MiraES2RenderView>& v) { return v.get() == view; });
}

}  // namespace talvoreader
