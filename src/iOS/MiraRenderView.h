// The views that put painted tiles on screen. Each covers one rectangle of one page (of the whole
// galley in continuous mode) at one zoom, named by its tile key. Every view derived from
// MiraBaseRenderView registers a bridge handler with the document-view manager, so that a redraw
// request for a tile overlapping its key marks it for display, and keeps its key in the registry of
// shown tile keys for as long as it lives.
//
// MiraDrawnRenderView draws its area's tiles on the CPU; MiraImageBackedRenderView shows a ready
// image its container sets; the thumbnail views show a page's thumbnail; MiraTransientZoomView draws
// the tiles that exist, scaled, while a zoom changes; MiraSinglePageScalingRenderView puts a page's
// thumbnail behind such a transient view.
#pragma once

#include <cstdint>

#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "talvoreader/QorTileKey.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

namespace talvoreader {

class MiraPanAndZoomScrollViewProtocol;

// The painted state of a view's last draw: 0 not drawn (or asked to redraw), 1 drawn with a tile of
// its area missing, 2 every tile of its area painted.
class MiraPaintedStateProtocol {
 public:
  virtual ~MiraPaintedStateProtocol() = default;
  virtual QorTileKey tileKey() const = 0;
  virtual void setTileKey(const QorTileKey& key) = 0;
  virtual int32_t paintedState() const = 0;
  virtual void setPaintedState(int32_t state) = 0;
};

class MiraBaseRenderView : public mira::ui::View, public QorDocViewHandlerProtocol {
 public:
  // initWithFrame:docController:showingTile:
  MiraBaseRenderView(const mira::platform::Rect& frame, MiraWeakDocController controller, const QorTileKey& key);
  // Removes every key equal to the view's from the registry of shown keys.
  ~MiraBaseRenderView() override;

  // The scale of the transform the pan-and-zoom view last applied.
  float baseTransformScale() const { return baseTransformScale_; }
  void setBaseTransformScale(float scale) { baseTransformScale_ = scale; }
  const MiraWeakDocController& docController() const { return controller_; }
  // Owned by the document-view manager; null when the controller had no manager.
  MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  QorTileKey tileKey() const { return tileKey_; }
  void setTileKey(const QorTileKey& key) { tileKey_ = key; }

  // The redraw test: the painted tile overlaps the view's key.
  bool isAffectedByTile(const QorTileKey& key) const { return tileKey_.overlaps(key); }

 protected:
  // The area of the key in galley pixels, and the view's own pixels it is drawn to.
  QorRect sourceArea() const;
  QorRect destinationArea() const;

 private:
  float baseTransformScale_ = 1.0f;
  MiraWeakDocController controller_;
  MiraDocViewHandler* docViewHandler_ = nullptr;
  QorTileKey tileKey_;
};

// Abstract: only its subclasses are made.
class MiraRenderView : public MiraBaseRenderView, public MiraPaintedStateProtocol {
 public:
  QorTileKey tileKey() const override { return MiraBaseRenderView::tileKey(); }
  void setTileKey(const QorTileKey& key) override { MiraBaseRenderView::setTileKey(key); }
  int32_t paintedState() const override { return paintedState_; }
  void setPaintedState(int32_t state) override { paintedState_ = state; }

 protected:
  MiraRenderView(const mira::platform::Rect& frame, MiraWeakDocController controller, const QorTileKey& key)
      : MiraBaseRenderView(frame, std::move(controller), key) {}

 private:
  int32_t paintedState_ = 0;
};

// Shows an image its container sets as the layer's contents; redraw requests do not concern it.
class MiraImageBackedRenderView : public MiraRenderView {
 public:
  MiraImageBackedRenderView(const mira::platform::Rect& frame, MiraWeakDocController controller, const QorTileKey& key)
      : MiraRenderView(frame, std::move(controller), key) {}
};

// Draws its area's tiles through the tile manager on the CPU.
class MiraDrawnRenderView : public MiraRenderView {
 public:
  MiraDrawnRenderView(const mira::platform::Rect& frame, MiraWeakDocController controller, const QorTileKey& key)
      : MiraRenderView(frame, std::move(controller), key) {}

  void drawRect(const mira::platform::Rect& rect) override;
  void requestCanvasRedraw(QorTileKey key) override;
  // The superview as the pan-and-zoom view; null without a superview. Any other superview is a
  // programming error.
  MiraPanAndZoomScrollViewProtocol* panAndZoomSuperview() const;
};

class MiraThumbnailBaseRenderView : public MiraBaseRenderView {
 public:
  MiraThumbnailBaseRenderView(const mira::platform::Rect& frame, MiraWeakDocController controller,
                              const QorTileKey& key)
      : MiraBaseRenderView(frame, std::move(controller), key) {}
  QorPageNum pageNum() const { return tileKey().mPageNum; }
};

// A page's thumbnail (its key is the page's thumbnail key), white until the thumbnail is painted.
class MiraThumbnailRenderView : public MiraThumbnailBaseRenderView {
 public:
  // Asks for the thumbnail at once, so that it starts painting early.
  MiraThumbnailRenderView(const mira::platform::Rect& frame, MiraWeakDocController controller, const QorTileKey& key);
  void drawRect(const mira::platform::Rect& rect) override;
  void requestCanvasRedraw(QorTileKey key) override;
};

// The existing tiles of its area, scaled to a zoom that is still changing. Not a handler.
class MiraTransientZoomView : public mira::ui::View {
 public:
  // initWithFrame:docController:tileKey:
  MiraTransientZoomView(const mira::platform::Rect& frame, MiraWeakDocController controller, const QorTileKey& key);
  void drawRect(const mira::platform::Rect& rect) override;
  const MiraWeakDocController& docController() const { return controller_; }
  QorTileKey tileKey() const { return tileKey_; }
  void setTileKey(const QorTileKey& key) { tileKey_ = key; }

 private:
  MiraWeakDocController controller_;
  QorTileKey tileKey_;
};

// What the pan-and-zoom view scales during a pinch in single-page modes on the CPU: the page's
// thumbnail across its width, with a transient zoom view over the image frame. Always complete.
class MiraSinglePageScalingRenderView : public mira::ui::View, public MiraPaintedStateProtocol {
 public:
  // initWithFrame:docController:tileKey:imageFrame:
  MiraSinglePageScalingRenderView(const mira::platform::Rect& frame, MiraWeakDocController controller,
                                  const QorTileKey& key, const mira::platform::Rect& imageFrame);

  QorTileKey tileKey() const override { return tileKey_; }
  void setTileKey(const QorTileKey& key) override { tileKey_ = key; }
  int32_t paintedState() const override { return 2; }
  void setPaintedState(int32_t) override {}
  MiraThumbnailRenderView* thumbnailView() const { return thumbnailView_.get(); }
  const MiraWeakDocController& docController() const { return controller_; }

 private:
  mira::platform::Ref<MiraThumbnailRenderView> thumbnailView_;
  MiraWeakDocController controller_;
  QorTileKey tileKey_;
};

}  // namespace talvoreader
