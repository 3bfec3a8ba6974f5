// A participant in one document view: platform views (through their bridge), the edge-tap page
// turner, the search-hit highlight and the link, selection, comment and form handlers. The
// document-view manager keeps the handlers in gesture-priority order, broadcasts view and document
// events to them and offers each gesture to them. Every operation has a default, so a handler
// overrides only what it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorTileKey.h"
#include "zq/Geometry.h"

namespace zq {
struct SelectionRangeBounds;
}
namespace mira::platform {
struct Rect;
}
namespace mira::ui {
class View;
class PopoverController;
}  // namespace mira::ui

namespace talvoreader {

class QorDocViewManager;

// Names one gesture from its first callback to its last.
using GestureID = int32_t;

enum GesturePhase : int32_t {
  kGesturePhaseBegan = 1,
  kGesturePhaseChanged = 2,
  kGesturePhaseEnded = 3,
  kGesturePhaseCancelled = 4,
};

// 0 not handled; 1 handled, later handlers still get it; 2 handled, no later handler gets it.
enum GestureResponse : int32_t {
  kGestureNotHandled = 0,
  kGestureHandled = 1,
  kGestureHandledStop = 2,
};

// The manager's gesture kinds.
enum QorGestureKind : int32_t {
  kGestureKindTap = 0,
  kGestureKindDoubleTap = 1,
  kGestureKindDrag = 2,
  kGestureKindLongPress = 3,
};

class QorDocViewHandler {
 public:
  using RePresentBlock = std::function<void()>;

  QorDocViewHandler() = default;
  QorDocViewHandler(const QorDocViewHandler&) = delete;
  QorDocViewHandler& operator=(const QorDocViewHandler&) = delete;
  // Unhooks the handler from its manager: no longer active there, no longer in its list.
  virtual ~QorDocViewHandler();

  virtual void willBeDestroyed() {}
  virtual void screenSizeChanged(zq::IntegralSize /*size*/) {}
  virtual void requestCanvasRedraw(QorTileKey /*key*/) {}
  virtual void updateTextHighlightView(const zq::SelectionRangeBounds* /*bounds*/, uint32_t /*color*/) {}
  virtual void updateZoom(double /*zoom*/, zq::IntegralSize /*galleySize*/, zq::IntegralPoint /*scrollOffset*/,
                          bool /*animate*/) {}
  virtual void PageNumChanged(QorPageNum /*page*/, bool /*animate*/) {}
  virtual void viewModeChanged(int /*viewMode*/) {}
  virtual int gesturePriority() { return 0; }
  virtual bool WantsDragGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse HandleDragGesture(bool /*handledPreviously*/, GestureID, GesturePhase, QorPageNum, QorPoint) {
    return kGestureNotHandled;
  }
  virtual bool executeDragInUIThread() { return true; }
  virtual bool WantsTapGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse HandleTapGesture(bool /*handledPreviously*/, GestureID, QorPageNum, QorPoint) {
    return kGestureNotHandled;
  }
  virtual bool executeTapInUIThread() { return true; }
  virtual bool WantsDoubleTapGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse HandleDoubleTapGesture(bool /*handledPreviously*/, GestureID, QorPageNum, QorPoint) {
    return kGestureNotHandled;
  }
  virtual bool executeDoubleTapInUIThread() { return true; }
  virtual bool WantsLongPressGesture(GestureID, QorPageNum, QorPoint) { return false; }
  virtual GestureResponse HandleLongPressGesture(bool /*handledPreviously*/, GestureID, GesturePhase, QorPageNum,
                                                 QorPoint) {
    return kGestureNotHandled;
  }
  virtual bool executeLongPressInUIThread() { return true; }
  virtual void attachPlatformView(mira::ui::View* /*view*/) {}
  virtual void updatePlatformViewBounds(mira::ui::View* /*view*/) {}
  virtual void detachPlatformView(mira::ui::View* /*view*/) {}
  virtual void updateUndoRedoState(bool /*canUndo*/, bool /*canRedo*/, const std::vector<std::string>& /*undoTitles*/,
                                   const std::vector<std::string>& /*redoTitles*/) {}
  virtual void docDidOpen() {}
  virtual void docWillSave() {}
  virtual void docDidSave() {}
  virtual void docWillClose() {}
  virtual void docFilePathChanged() {}
  virtual void appPause() {}
  virtual void appResume() {}
  // True: neither asked nor given gestures while the visible area is still painting and no
  // handler is active.
  virtual bool ignoreGesturesDuringOnScreenRendering() { return true; }
  virtual bool canDeactivate() { return true; }
  virtual void deactivate() {}
  virtual void presentPopover(mira::ui::PopoverController* /*popover*/, const mira::platform::Rect& /*fromRect*/,
                              uint32_t /*arrowDirections*/, bool /*animated*/, const RePresentBlock& /*rePresent*/) {}

  // True once whatever the handler stands for is gone (a bridge whose platform object was
  // deallocated): the manager then deletes it between walks.
  virtual bool isOrphaned() const { return false; }

  QorDocViewManager* getManager() const { return manager; }

 protected:
  friend class QorDocViewManager;
  QorDocViewManager* manager = nullptr;
};

}  // namespace talvoreader
