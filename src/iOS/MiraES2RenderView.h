// The render views of the GPU path. A MiraES2RenderView shows the painted tiles of its tile-key area
// by drawing their textures with OpenGL ES into the renderbuffer of its own GL layer; a
// MiraThumbnailES2RenderView shows a page's thumbnail tile the same way. Their GL work goes through
// a MiraES2Impl: the layer's framebuffer, the textured quads of one frame per tile, the draws and
// the present. Screen-sized MiraES2RenderViews are reused through the process-wide
// MiraES2RenderViewCache, from which the pan-and-zoom scroll view takes its grid views: a view
// the scroll view removes is reset and goes back to the pool, and a view is never both in the pool
// and in a superview.
//
// A renderbuffer that cannot be given storage, or a present that fails, leaves the view drawing
// nothing; it says so once on stderr and no exception leaves the view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gles/layer/GLLayer.h"
#include "reader_ios_src/MiraRenderView.h"
#include "reader_ios_src/QorCanvasIOS.h"
#include "talvoreader/iOS/QorTileIOS.h"
#include "velloria/gpu/gpuElements.h"

namespace gpu {
class gpuTexture2D;
}
namespace mira::gles {
class GLContext;
}

namespace talvoreader {

class MiraGLES2Context;

// The GL side of one GL-backed view.
class MiraES2Impl : public mira::platform::Object {
 public:
  // Destination in normalised device coordinates (y up), then source in texture coordinates.
  using Quad = std::pair<gpu::gpuRect, gpu::gpuRect>;
  struct TileOrder {
    bool operator()(const QorTileIOS& a, const QorTileIOS& b) const { return compareTiles(a, b); }
  };
  using BlitData = std::map<QorTileIOS, std::vector<Quad>, TileOrder>;

  // The quads one indexed draw can carry: the shared quad index buffer's.
  static constexpr size_t kMaxQuadsPerDraw = 10240;

  // initWithLayer:andScale: — a framebuffer on a renderbuffer with storage from `layer` in the UI
  // context. Without a context, or when the storage cannot be made, the view draws nothing.
  static mira::platform::Ref<MiraES2Impl> initWithLayer(mira::gles::GLLayer& layer, float scale,
                                                        MiraGLES2Context* context = nullptr);
  ~MiraES2Impl() override;

  bool activateFramebuffer();
  void deleteFramebuffer();
  // The whole tile over the whole view.
  void registerTileTexture(const QorTileIOS& tile);
  void registerTileTexture(const QorTileIOS& tile, zq::IntegralSize srcSize, const zq::IntegralRect& src,
                           const zq::IntegralRect& dest);
  // Draws the tiles' quads (a texture at a time), presents and forgets them.
  void displayOnScreen();
  // One upload and one indexed draw per kMaxQuadsPerDraw quads.
  void renderTileTexture(gpu::gpuTexture2D* texture, const std::vector<Quad>& quads);
  // fill: — the whole backing store to 0xRRGGBB.
  void fill(uint32_t rgb);
  // A top-left rectangle of view pixels to 0xRRGGBB.
  void fillRectWithColor(const zq::IntegralRect& rect, uint32_t rgb);

  const BlitData& blitData() const { return blitData_; }
  int32_t backingStoreWidth() const { return backingStoreWidth_; }
  int32_t backingStoreHeight() const { return backingStoreHeight_; }
  float scale() const { return scale_; }
  void setScale(float scale) { scale_ = scale; }
  // Whether the framebuffer exists (storage was had and no present failed).
  bool usable() const { return framebuffer_ != 0; }
  // Draw calls and presents made so far.
  int drawCalls() const { return drawCalls_; }
  int presents() const { return presents_; }

 private:
  MiraES2Impl() = default;
  bool makeCurrent();
  // Logs the failure once for this view and stops its drawing.
  void fail(const char* what);

  MiraGLES2Context* context_ = nullptr;
  mira::gles::GLContext* gles2context_ = nullptr;
  uint32_t framebuffer_ = 0;
  uint32_t renderbuffer_ = 0;
  int32_t backingStoreWidth_ = 0;
  int32_t backingStoreHeight_ = 0;
  float scale_ = 1;
  bool failed_ = false;
  int drawCalls_ = 0;
  int presents_ = 0;
  BlitData blitData_;
};

class MiraES2RenderView : public MiraRenderView, public MiraTileTextureViewProtocol {
 public:
  // initWithFrame:docController:showingTile:
  MiraES2RenderView(const mira::platform::Rect& frame, MiraWeakDocController controller, const QorTileKey& key);
  ~MiraES2RenderView() override;

  void drawFrame();
  void layoutSubviews() override;
  void requestCanvasRedraw(QorTileKey key) override;
  void reset();
  void reconfigureWithParent(mira::ui::View* parent, const mira::platform::Rect& frame, const QorTileKey& key);
  void setScale(float scale);

  // The canvas's callbacks.
  void registerTileTexture(const QorTileObj& tile, zq::IntegralSize srcSize, const zq::IntegralRect& src,
                           const zq::IntegralRect& dest) override;
  void fillRectWithColor(const zq::IntegralRect& rect, uint32_t rgb) override;
  void displayOnScreen() override;
  void eraseIfRequired();

  MiraES2Impl* es2Impl() const { return es2Impl_.get(); }
  mira::gles::GLLayer& glLayer() { return glLayer_; }
  bool needsErase() const { return needsErase_; }
  float maxY() const { return maxY_; }
  // Set by the pool for the views it hands out: removal from the superview recycles them.
  void setRecyclesOnRemoval(bool recycles) { recyclesOnRemoval_ = recycles; }
  void didMoveToSuperview() override;

  // Whether erasing happens before every tile and fill (a tablet above scale 1 keeps no backing).
  static bool keepsNoBacking();

 private:
  mira::gles::GLLayer glLayer_;
  mira::platform::Ref<MiraES2Impl> es2Impl_;
  std::unique_ptr<QorCanvas> canvas_;
  bool needsErase_ = true;
  bool retainedBacking_ = true;
  bool recyclesOnRemoval_ = false;
  float maxY_ = 0;
};

class MiraThumbnailES2RenderView : public MiraThumbnailBaseRenderView {
 public:
  MiraThumbnailES2RenderView(const mira::platform::Rect& frame, MiraWeakDocController controller,
                             const QorTileKey& key);
  void layoutSubviews() override;
  void drawRect(const mira::platform::Rect& rect) override;
  void requestCanvasRedraw(QorTileKey key) override;
  MiraES2Impl* es2Impl() const { return es2Impl_.get(); }
  mira::gles::GLLayer& glLayer() { return glLayer_; }

 private:
  mira::gles::GLLayer glLayer_;
  mira::platform::Ref<MiraES2Impl> es2Impl_;
};

// The spare screen-sized GL views.
class MiraES2RenderViewCache {
 public:
  static MiraES2RenderViewCache& sharedInstance();

  // A spare view when the frame is screen-sized and one of the same controller is spare, else a new
  // view; added to the scroll view at the back. Always true.
  bool addTileViewForScrollView(mira::ui::View* scrollView, const mira::platform::Rect& frame,
                                const MiraWeakDocController& controller, const QorTileKey& key);
  // Keeps a screen-sized view that is in no superview; others are not kept.
  void recycleTileView(MiraES2RenderView* view);
  void purgeAll();
  size_t count() const { return renderViews_.size(); }
  bool contains(const MiraES2RenderView* view) const;
  // The screen's size in points.
  static mira::platform::Size screenSizeInPoints();

 private:
  std::vector<mira::platform::Ref<MiraES2RenderView>> renderViews_;
};

}  // namespace talvoreader
